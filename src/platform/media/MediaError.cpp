/*
 * Stores the message as UTF-8 too, so what() can return a lasting pointer.
 */
#include "platform/media/MediaError.h"

namespace kestrine::platform::media {

MediaError::MediaError(Code code, QString message)
    : code_(code)
    , message_(std::move(message))
    , utf8_(message_.toStdString())
{
}

} // namespace kestrine::platform::media
