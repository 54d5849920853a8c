#pragma once
// The checks that drive the program's own models and windows on the main thread: the editor
// model through its timeline script, and the editor's clip lane and the recorder window's mode
// switch through mouse events the program makes itself and hands to an offscreen window, the
// way the window system would deliver a person's mouse. Each prints its lines and gives its
// verdict; the entry prints the verdict line.
#include <QString>

namespace kestrine::Screenshots {

// Opens `movie` in an editor model without a window, waits for it to load (at most 8 s) and
// runs the editor script, printing "PASS <name>" or "FAIL <name>" per check; "not loaded:
// <movie>" first when it did not load. True when every check passed.
bool checkEditor(const QString& movie);

} // namespace kestrine::Screenshots
