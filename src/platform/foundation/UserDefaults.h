#pragma once
// The user's settings: individual keys in an INI file of the XDG config home, each written when
// it is set. The file keeps text only, so every read says what type it wants and gets nothing
// for a value that is not plainly of that type: a Bool is exactly "true" or "false", a number a
// whole finite C-locale number (NumberText), a text a single unquoted or quoted string.
//
// A damaged file never stops the program: its unreadable lines read as absent, and since the
// next write drops them from the file, a copy of it is kept first beside it (NAME.damaged.conf)
// and one line logged. A missing folder is made by the first write; a write that fails is
// logged once and the value still holds for the rest of the run.
//
// Nothing else in the program opens QSettings. Safe to use from any thread.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace kestrine::platform {

class UserDefaults {
public:
    // The settings in the file at `path`; nothing is created until the first write.
    explicit UserDefaults(const QString& path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Ours, the domain "com.kestrine.app", opened on first use.
    static UserDefaults& standard();
    static QString standardPath();
    // The file of a settings domain ("com.kestrine.app"): DOMAIN.conf in the XDG config home.
    static QString pathOf(const QString& domain);

    QString path() const;
    // Whether the file is there (the settings domain exists).
    bool exists() const;

    QStringList keys() const;
    bool contains(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    // The value as the file holds it, of whatever kind: for copying keys from one file to another.
    std::optional<QVariant> value(const QString& key) const;

    void setBool(const QString& key, bool value);
    // A non-finite number cannot be read back, so it is not written.
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Where the copy of a damaged file is kept: "NAME.damaged.conf" beside "NAME.conf".
    static QString damagedCopyPath(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrine::platform
