// The command table: every editor action that can be run by name, with its title, key and
// whether it can run now; and play/pause, which the table, the window's button and its key share.
#include "app/editor/EditorModel.h"

namespace kestrine {

} // namespace kestrine
