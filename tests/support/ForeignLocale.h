#pragma once
// Runs a test under another locale and time zone: LANG, LC_ALL and TZ are set (with tzset) and
// Qt's default locale follows, for as long as the object lives; everything is restored after.
#include <QByteArray>
#include <QLocale>

#include <optional>

namespace kestrine::test {

class ForeignLocale {
public:
    // For example ("de_DE.UTF-8", "Asia/Kolkata").
    ForeignLocale(const char* locale, const char* timeZone);
    ~ForeignLocale();
    ForeignLocale(const ForeignLocale&) = delete;
    ForeignLocale& operator=(const ForeignLocale&) = delete;

private:
    std::optional<QByteArray> lang_, lcAll_, tz_;
    QLocale previous_;
};

} // namespace kestrine::test
