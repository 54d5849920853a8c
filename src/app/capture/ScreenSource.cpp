/*
 * Hashes a capture source and its menu entry so they can be keys in Qt's hash containers, and
 * builds the capture error with the text the user reads.
 */
#include "app/capture/ScreenSource.h"

#include <QHashFunctions>

namespace kestrine {

std::size_t qHash(const ScreenSource& source, std::size_t seed) noexcept
{
    if (const auto* d = source.asDisplay())
        return qHashMulti(seed, 0, d->id);
    if (const auto* w = source.asWindow())
        return qHashMulti(seed, 1, w->id);
    // The variant has three cases, so only a device is left here. The leading tag sets display 7
    // apart from window 7.
    return qHashMulti(seed, 2, source.asDevice()->id);
}

std::size_t qHash(const ScreenSourceOption& option, std::size_t seed) noexcept
{
    return qHashMulti(seed, option.source, option.title);
}

// message() reads kind_, so kind_ must stay declared before what_; what() then returns stored text
// and builds nothing.
ScreenCaptureError::ScreenCaptureError(Kind kind) : kind_(kind), what_(message().toStdString()) {}

QString ScreenCaptureError::message() const
{
    switch (kind_) {
    case Kind::notAllowed:
        return QStringLiteral("Kestrine needs Screen Recording permission. Turn it on in Settings → Privacy & "
                              "Security → Screen & System Audio Recording, then quit and reopen Kestrine.");
    case Kind::noDisplay:
        return QStringLiteral("No display found to record.");
    case Kind::sourceGone:
        return QStringLiteral("The window you picked is closed or off-screen. Pick another in the menu at the top of "
                              "the preview.");
    }
    return {};
}

} // namespace kestrine
