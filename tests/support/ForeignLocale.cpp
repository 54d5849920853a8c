/*
 * Switches the locale variables, the time zone and Qt's default locale together, and puts them
 * back on destruction. The old values are captured in the member initializers, before the
 * constructor's body changes anything.
 */
#include "support/ForeignLocale.h"

#include <QString>

#include <cstdlib>
#include <ctime>

namespace kestrine::test {

namespace {

std::optional<QByteArray> get(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<QByteArray>(QByteArray(value)) : std::nullopt;
}

void put(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        setenv(name, value->constData(), 1);
    else
        unsetenv(name);
}

} // namespace

ForeignLocale::ForeignLocale(const char* locale, const char* timeZone)
    : lang_(get("LANG")), lcAll_(get("LC_ALL")), tz_(get("TZ"))
{
    setenv("LANG", locale, 1);
    setenv("LC_ALL", locale, 1);
    setenv("TZ", timeZone, 1);
    // The C library rereads TZ only on request for some of its time functions.
    tzset();
    QString name = QString::fromLatin1(locale);
    // Cuts off the encoding: "de_DE.UTF-8" has its dot at 5 and becomes "de_DE".
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    QLocale::setDefault(QLocale(name));
}

ForeignLocale::~ForeignLocale()
{
    put("LANG", lang_);
    put("LC_ALL", lcAll_);
    put("TZ", tz_);
    tzset();
    QLocale::setDefault(previous_);
}

} // namespace kestrine::test
