/*
 * Finds the USB device behind a /dev/videoN camera: it resolves the node's `device` link under the
 * sysfs root and climbs from there until a folder holds both ids. Those ids become the model, and
 * that same folder's `removable` attribute decides between built in and external. Whatever fails
 * on the way ends in one answer, external without a model.
 */
#include "platform/capture/qt/CameraSysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestrine::platform::capture::CameraSysfs {

namespace {

// USB devices sit a few levels above the interface a video node belongs to.
constexpr int maxLevels = 6;
constexpr qint64 maxAttributeBytes = 64;

QString attribute(const QString& folder, const QString& name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that cannot be opened reads as empty, which isHex4 rejects; trimming turns "1a2b\n"
    // into "1a2b".
    return QString::fromLatin1(file.read(maxAttributeBytes)).trimmed();
}

bool isHex4(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{4}$"));
    return hex.match(text).hasMatch();
}

} // namespace

Facts classify(const QString& cameraID, const QString& root)
{
    const Facts unknown{DeviceType::external, {}};
    static const QRegularExpression v4l2(QStringLiteral("^/dev/(video[0-9]+)$"));
    const auto match = v4l2.match(cameraID);
    if (!match.hasMatch())
        return unknown;
    // The link is resolved first because cdUp below must climb the real device path, not the
    // folders holding the link. A missing target gives an empty path.
    const QString device = QFileInfo(root + QStringLiteral("/class/video4linux/") + match.captured(1)
                                     + QStringLiteral("/device"))
                               .canonicalFilePath();
    if (device.isEmpty())
        return unknown;
    QDir folder(device);
    for (int level = 0; level < maxLevels; ++level) {
        const QString vendor = attribute(folder.path(), QStringLiteral("idVendor"));
        const QString product = attribute(folder.path(), QStringLiteral("idProduct"));
        if (isHex4(vendor) && isHex4(product)) {
            const bool fixed = attribute(folder.path(), QStringLiteral("removable")) == QLatin1String("fixed");
            return {fixed ? QString(DeviceType::builtInWideAngleCamera) : QString(DeviceType::external),
                    vendor.toLower() + QLatin1Char(':') + product.toLower()};
        }
        if (!folder.cdUp())
            break;
    }
    return unknown;
}

} // namespace kestrine::platform::capture::CameraSysfs
