#pragma once
// The checks that drive the program's own models and windows on the main thread: the editor
// model through its timeline script, and the editor's clip lane and the recorder window's mode
// switch through mouse events the program makes itself and hands to an offscreen window, the
// way the window system would deliver a person's mouse. Each prints its lines and gives its
// verdict; the entry prints the verdict line.
#include <QPointF>
#include <QString>

#include <vector>

class QWidget;

namespace kestrine {
class LaneMouseView;
}

namespace kestrine::Screenshots {

// Opens `movie` in an editor model without a window, waits for it to load (at most 8 s) and
// runs the editor script, printing "PASS <name>" or "FAIL <name>" per check; "not loaded:
// <movie>" first when it did not load. True when every check passed.
bool checkEditor(const QString& movie);

// Shows the editor on `movie` at 1100 × 720, adds a cut at 14 s, drags its right edge
// ("KESTRINE_DRAG_AT" = "mid": its middle) 120 points to the right, then drops the edge four
// points before the playhead at 30 s. True when the drag lengthened the cut by more than 1 s and
// the drop ended it on the playhead.
bool checkCutDrag(const QString& movie);

// Shows the recorder window in screen mode with demonstration state at 1280 × 800 and clicks
// the Camera segment of its mode switch. True when the model's mode became camera.
bool checkModeTabClick();

// The lane mouse views under `view`, depth first in child order, `view` itself when it is one;
// a lane's own children are not searched.
std::vector<LaneMouseView*> lanes(QWidget* view);
// The first of them whose configuration has a trim range (the clip lane); none without one.
LaneMouseView* clipLane(QWidget* view);

// A point given from the bottom left of a window `height` high, from its top left.
QPointF fromBottomLeft(QPointF point, double height);

} // namespace kestrine::Screenshots
