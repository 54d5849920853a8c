/*
 * Picks the pointer source in a fixed order, synthetic, then X11, then one without a picture, so
 * callers need no null check.
 */
#include "platform/capture/SystemCursorSource.h"

#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/x11/X11CursorSource.h"

namespace kestrine::platform::capture {

namespace {

class NoCursorSource final : public SystemCursorSource {
public:
    std::optional<SystemCursorImage> current() override { return std::nullopt; }
};

} // namespace

std::shared_ptr<SystemCursorSource> SystemCursorSource::system()
{
    // Asked first, so with a synthetic screen no connection to a display is tried here.
    if (SyntheticChoice::current().screen)
        return std::make_shared<SyntheticCursorSource>();
    if (auto x11 = X11CursorSource::connect())
        return x11;
    return std::make_shared<NoCursorSource>();
}

} // namespace kestrine::platform::capture
