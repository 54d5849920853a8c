/*
 * Builds the editing errors through one factory per case and words their messages.
 */
#include "core/render/EditorError.h"

namespace kestrine {

// The message is built from kind_ and reason_, so what_ must stay declared after both; storing it
// keeps the pointer from what() valid for the object's lifetime.
EditorError::EditorError(Kind kind, QString reason)
    : kind_(kind), reason_(std::move(reason)), what_(message().toStdString())
{
}

EditorError EditorError::cannotExport(QString reason)
{
    return EditorError(Kind::cannotExport, std::move(reason));
}

EditorError EditorError::noVideoTrack()
{
    return EditorError(Kind::noVideoTrack, {});
}

EditorError EditorError::emptyRange()
{
    return EditorError(Kind::emptyRange, {});
}

QString EditorError::message() const
{
    switch (kind_) {
    case Kind::cannotExport:
        return QStringLiteral("Export failed: ") + reason_;
    case Kind::noVideoTrack:
        return QStringLiteral("This file has no video.");
    case Kind::emptyRange:
        return QStringLiteral("The trimmed part is empty. Move the trim handles further apart.");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

} // namespace kestrine
