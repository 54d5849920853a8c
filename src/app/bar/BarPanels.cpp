/*
 * Fills the set of factories the recorder model makes its panels with; each call makes a new
 * panel, and every bubble made shares the one capture engine.
 */
#include "app/bar/BarPanels.h"

#include "app/bar/CameraBubblePanel.h"
#include "app/bar/RecordingHUDPanel.h"
#include "app/bar/ZoomSelectorPanel.h"

namespace kestrine {

RecorderPanels BarPanels::make(std::shared_ptr<CaptureEngine> engine)
{
    RecorderPanels panels;
    panels.makeZoomSelector = [] { return std::make_unique<ZoomSelectorPanel>(); };
    // Captured by value, so the factory itself keeps the engine alive for as long as the returned
    // set is held.
    panels.makeBubble = [engine] { return std::make_unique<CameraBubblePanel>(engine); };
    panels.makeHUD = [] { return std::make_unique<RecordingHUDPanel>(); };
    return panels;
}

} // namespace kestrine
