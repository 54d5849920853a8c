#include "app/bar/BarPanels.h"

#include "app/bar/CameraBubblePanel.h"
#include "app/bar/RecordingHUDPanel.h"

namespace kestrine {

RecorderPanels BarPanels::make(std::shared_ptr<platform::capture::CaptureSession> session)
{
    RecorderPanels panels = RecorderPanels::standIns();
    panels.makeBubble = [session] { return std::make_unique<CameraBubblePanel>(session); };
    panels.makeHUD = [] { return std::make_unique<RecordingHUDPanel>(); };
    return panels;
}

} // namespace kestrine
