#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/UserFolders.h"
#include "platform/log/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace kestrine::platform {

namespace {

const QString ourDomain = QStringLiteral("com.kestrine.app");

// A plain text value: QSettings gives a list for an unquoted text with a comma, and keeps other
// kinds only when a file written by another program says so ("@Variant(…)").
std::optional<QString> textOf(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// A settings file is a few kilobytes; what is not a regular file (a pipe, which would hold the
// start for ever, or a device such as /dev/zero, which would fill the memory) or is far larger
// is moved aside, as a damaged file is kept, and the settings start empty.
constexpr qint64 largestSettingsFile = 16 * 1024 * 1024;

QString usablePath(const QString& path)
{
    const auto refused = BoundedFile::check(path, largestSettingsFile);
    if (!refused || *refused == BoundedFile::Refused::missing)
        return path;
    const QString name = QFileInfo(path).fileName();
    const QString why = BoundedFile::reason(*refused, largestSettingsFile);
    const QString aside = UserDefaults::damagedCopyPath(path);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        AppLog::write(QStringLiteral("settings: %1 is %2; moved it aside as %3").arg(name, why, QFileInfo(aside).fileName()));
        return path;
    }
    // It cannot be moved: the settings hold in memory, read from nothing and written nowhere.
    AppLog::write(QStringLiteral("settings: %1 is %2 and cannot be moved aside; settings are not kept").arg(name, why));
    return QStringLiteral("/dev/null");
}

} // namespace

struct UserDefaults::Impl {
    explicit Impl(const QString& path)
        : settings(usablePath(path), QSettings::IniFormat)
        // Read when the file is first opened; QSettings keeps the status once set.
        , damaged(settings.status() == QSettings::FormatError)
    {
    }

    mutable std::mutex mutex;
    QSettings settings;
    const bool damaged;
    bool damagedCopyKept = false;
    bool writeFailureLogged = false;

    // Runs before every change, under the lock.
    void beforeWrite()
    {
        if (!damaged || damagedCopyKept)
            return;
        damagedCopyKept = true;
        const QString path = settings.fileName();
        const QString copy = damagedCopyPath(path);
        QFile::remove(copy);
        if (QFile::copy(path, copy))
            AppLog::write(QStringLiteral("settings: %1 was damaged; kept a copy as %2")
                              .arg(QFileInfo(path).fileName(), QFileInfo(copy).fileName()));
        else
            AppLog::write(QStringLiteral("settings: %1 was damaged and no copy of it could be kept")
                              .arg(QFileInfo(path).fileName()));
    }

    // Runs after every change, under the lock. QSettings keeps the value in memory whether or
    // not the file could be written, and tries again on the next write.
    void afterWrite()
    {
        settings.sync();
        if (settings.status() == QSettings::AccessError && !writeFailureLogged) {
            writeFailureLogged = true;
            AppLog::write(QStringLiteral("settings: cannot write %1; changes hold until the program ends")
                              .arg(settings.fileName()));
        }
    }
};

UserDefaults::UserDefaults(const QString& path) : impl_(std::make_unique<Impl>(path)) {}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: a thread that reads a setting while the process ends finds it intact.
    static UserDefaults* const defaults = new UserDefaults(standardPath());
    return *defaults;
}

QString UserDefaults::standardPath() { return pathOf(ourDomain); }

QString UserDefaults::pathOf(const QString& domain)
{
    return UserFolders::preferences() + QLatin1Char('/') + domain + QStringLiteral(".conf");
}

QString UserDefaults::damagedCopyPath(const QString& path)
{
    const QFileInfo info(path);
    const QString base = path.endsWith(QLatin1String(".conf")) ? info.completeBaseName() : info.fileName();
    return info.dir().filePath(base + QStringLiteral(".damaged.conf"));
}

QString UserDefaults::path() const { return impl_->settings.fileName(); }

bool UserDefaults::exists() const { return QFileInfo(path()).isFile(); }

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->settings.allKeys();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->settings.contains(key);
}

std::optional<QVariant> UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(impl_->mutex);
    if (!impl_->settings.contains(key))
        return std::nullopt;
    return impl_->settings.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const auto v = value(key);
    const auto text = v ? textOf(*v) : std::nullopt;
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const auto v = value(key);
    const auto text = v ? textOf(*v) : std::nullopt;
    return text ? readNumber(*text) : std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const auto v = value(key);
    return v ? textOf(*v) : std::nullopt;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(impl_->mutex);
    impl_->beforeWrite();
    impl_->settings.setValue(key, value);
    impl_->afterWrite();
}

void UserDefaults::setBool(const QString& key, bool value)
{
    setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void UserDefaults::setDouble(const QString& key, double value)
{
    if (!std::isfinite(value))
        return;
    // The shortest text that reads back as the same double, in the C locale's form.
    setValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void UserDefaults::setString(const QString& key, const QString& value) { setValue(key, value); }

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(impl_->mutex);
    impl_->beforeWrite();
    impl_->settings.remove(key);
    impl_->afterWrite();
}

} // namespace kestrine::platform
