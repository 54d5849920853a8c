/*
 * Sends each question about displays and windows to the synthetic screen or to X11, as the
 * choice's screen flag says, and keeps no state between calls.
 */
#include "platform/capture/ScreenContent.h"

#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "platform/capture/x11/X11Screens.h"

#include <algorithm>

namespace kestrine::platform::capture {

ShareableContent ShareableContent::current(Options options, const SyntheticChoice& choice)
{
    if (choice.screen)
        return SyntheticDisplays::content(options);
    return X11Screens::content(options);
}

namespace Screens {

std::vector<ScreenInfo> all(const SyntheticChoice& choice)
{
    if (choice.screen)
        return SyntheticDisplays::layout().screens;
    return X11Screens::screens();
}

std::uint32_t mainDisplayID(const SyntheticChoice& choice)
{
    if (choice.screen)
        return SyntheticDisplays::layout().mainDisplayID;
    return X11Screens::mainDisplayID();
}

} // namespace Screens

// Windows without an owner are skipped. Owners match only when process, identifier and name are
// all equal, so two processes of one program both stay; owners A, B, A give A, B.
std::vector<RunningApplication> owningApplications(const std::vector<ScreenWindow>& windows)
{
    std::vector<RunningApplication> applications;
    for (const ScreenWindow& w : windows)
        if (w.owningApplication
            && std::find(applications.begin(), applications.end(), *w.owningApplication) == applications.end())
            applications.push_back(*w.owningApplication);
    return applications;
}

} // namespace kestrine::platform::capture
