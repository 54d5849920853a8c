#pragma once
// Views that are built again from the editor model: one rebuild per turn of the event loop
// however many changes the model announces in it. The playhead, the strips of pictures, the
// waveform, the pads' stills and the player's starting and stopping are left out: they change
// during playback and loading, and the views that show them follow them themselves. The export's progress is left out too: only
// a change of the export's state from one kind to another counts.
#include <QObject>

#include <functional>

namespace kestrine {

class EditorModel;

// Calls `rebuild` after the model's changes while `owner` lives.
void rebuildOnModelChanges(EditorModel& model, QObject* owner, std::function<void()> rebuild);

} // namespace kestrine
