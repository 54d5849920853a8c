#pragma once
// The script of the editor model's self-check: the edits a person makes on the timeline
// (splitting the clip, picking a part, speeding it up, deleting it, undoing and redoing it all,
// running rows of the command table, asking for the drag snap points), each ending in a named
// check. The self-check option and the
// tests run this one script on an opened model; each says how the model's delayed work gets to
// run between the steps.
#include <QString>

#include <functional>

namespace kestrine {
class EditorModel;
}

namespace kestrine::EditorCheck {

// Lets the model's delayed work (preview rebuild, undo commit, saving) run for `seconds`.
using RunFor = std::function<void(double seconds)>;
// One check's outcome, in script order.
using Report = std::function<void(const QString& name, bool passed)>;

// Drives `model`, whose movie has opened (or failed to within the caller's limit), through the
// script; a failed check does not stop it. Ends by undoing every step and setting the timeline
// scale back to 1. True when every check passed.
bool run(EditorModel& model, const RunFor& runFor, const Report& report);

} // namespace kestrine::EditorCheck
