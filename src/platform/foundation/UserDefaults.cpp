#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/NumberText.h"
#include "platform/foundation/UserFolders.h"
#include "platform/log/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <cmath>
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

} // namespace

struct UserDefaults::Impl {
    explicit Impl(const QString& path)
        : settings(path, QSettings::IniFormat)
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
