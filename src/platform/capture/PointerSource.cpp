/*
 * Picks the pointer backend once per call, so a caller keeps the source it got even if a display
 * becomes reachable later.
 */
#include "platform/capture/PointerSource.h"

#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticPointer.h"
#include "platform/capture/x11/X11PointerSource.h"

namespace kestrine::platform::capture {

namespace {

class NoPointer final : public PointerSource {
public:
    std::optional<QPointF> location() const override { return std::nullopt; }
    bool isLeftButtonDown() const override { return false; }
};

} // namespace

std::shared_ptr<PointerSource> PointerSource::system()
{
    if (SyntheticChoice::current().screen)
        return std::make_shared<SyntheticPointer>();
    if (auto x11 = X11PointerSource::connect())
        return x11;
    // Callers get a non-null source even without a display; its location is none and its button is
    // up.
    return std::make_shared<NoPointer>();
}

} // namespace kestrine::platform::capture
