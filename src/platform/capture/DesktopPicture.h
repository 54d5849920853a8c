#pragma once
// The desktop's picture. Only GNOME's setting is read: org.gnome.desktop.background's
// picture-uri (picture-uri-dark while org.gnome.desktop.interface's color-scheme prefers dark),
// through GIO once the schema is known to be installed. The same picture shows on every screen.
// Pictures are read from local files only, at a reduced size where the format allows; a
// desktop-base XML background (a slide show of sized pictures) gives its first static picture,
// in the size nearest the one asked for. Anything damaged, huge, remote or not a picture gives
// none.
#include "platform/capture/ScreenContent.h"
#include "platform/image/Bitmap.h"

#include <QUrl>

#include <optional>

namespace kestrine::platform::capture::DesktopPicture {

// The picture the desktop shows on `screen`; none when the setting cannot be read or names none.
std::optional<QUrl> desktopImageURL(const ScreenInfo& screen);

// The picture at `url`, upright, at most `maxSide` pixels on its longer side (never enlarged).
std::optional<image::Bitmap> thumbnail(const QUrl& url, int maxSide);

} // namespace kestrine::platform::capture::DesktopPicture
