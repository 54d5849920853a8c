#include "app/bar/BarPanels.h"

#include "app/bar/CameraBubblePanel.h"
#include "app/bar/RecordingHUDPanel.h"

namespace kestrine {

RecorderPanels BarPanels::make(std::shared_ptr<platform::capture::CaptureSession> session)
{
    RecorderPanels panels;
    panels.makeZoomSelector = [] { return std::make_unique<StandInZoomSelector>(); };
    panels.makeBubble = [session] { return std::make_unique<CameraBubblePanel>(session); };
    panels.makeHUD = [] { return std::make_unique<RecordingHUDPanel>(); };
    return panels;
}

} // namespace kestrine
