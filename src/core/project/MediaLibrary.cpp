/*
 * Turns the files of a folder into what the library page shows. A scan reads names, dates and
 * sizes from the disk into items; sections and filter then work on such a list without reading the
 * disk again, and an item's kind and title are worked out from its path on each call. The two name
 * patterns tie the parts together: title takes date, time and tag out of the file name through
 * them, and filter searches that title as well as the name. The shared state is function-local
 * statics built on first use, so no order of calls is needed.
 */
#include "core/project/MediaLibrary.h"

#include "platform/foundation/ByteCount.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/FileOps.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kestrine {

namespace {

QDateTime inZone(const QDateTime& date, const QTimeZone& timeZone)
{
    // The instant stays the same and only the clock reading changes, so date() on the result is
    // the calendar day in that zone.
    return date.toTimeZone(timeZone);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MediaItem

QDateTime MediaItem::distantPast()
{
    // A valid date rather than a null one, so the sorts below can compare it like any other.
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

MediaItem::Kind MediaItem::kind() const
{
    const QString extension = QFileInfo(url).suffix().toLower();
    if (MediaLibrary::imageExtensions().contains(extension))
        return Kind::screenshot;
    if (extension == QLatin1String("mov"))
        return Kind::recording;
    // "mp4" and "m4v" end here, and so does a name without an extension.
    return Kind::export_;
}

QString MediaItem::title(const QTimeZone& timeZone) const
{
    // Only the last extension may go: the time in a name has dots of its own, and cutting at the
    // first one would leave "Kestrine 2026-03-05 at 14".
    const QString name = platform::FileNames::display(QFileInfo(url).completeBaseName());

    QString kindWord = QStringLiteral("Recording");
    QRegularExpressionMatch match = MediaLibrary::namePattern().match(name);
    // Remembered because `match` may be replaced below, and only the recording pattern has a
    // fourth group.
    const bool isName = match.hasMatch();
    if (!isName) {
        match = MediaLibrary::screenshotPattern().match(name);
        if (!match.hasMatch())
            return name;
        kindWord = QStringLiteral("Screenshot");
    }

    if (!match.hasCaptured(1) || !match.hasCaptured(2))
        return name;
    // Read in the zone the name was written in: the title shows the clock time of the name.
    const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(match.captured(2), QStringLiteral("HH.mm.ss"));
    // The patterns check digits, not ranges: "2026-13-40" matches but is no date, so such a name
    // is shown as it stands.
    if (!day.isValid() || !time.isValid())
        return name;
    const QDateTime date(day, time, timeZone);
    if (!date.isValid())
        return name;

    QString title = kindWord + QStringLiteral(" \u00B7 ")
        + QLocale::c().toString(date, QStringLiteral("MMM d, h:mm AP"));
    // "Kestrine 2026-03-05 at 14.07.09 (2) (trimmed)" captures "2" and "trimmed" and becomes
    // "Recording · Mar 5, 2:07 PM (Trimmed)". The clash number is not shown.
    if (isName && match.hasCaptured(4)) {
        QString tag = match.captured(4);
        tag.replace(0, 1, tag.left(1).toUpper());
        title += QStringLiteral(" (") + tag + QLatin1Char(')');
    }
    return title;
}

size_t qHash(const MediaItem& item, size_t seed) noexcept
{
    // The same three fields that the defaulted equality compares, so equal items hash alike; a
    // field added to one belongs in the other.
    return qHashMulti(seed, item.url, item.created, item.bytes);
}

// ---------------------------------------------------------------------------------------------
// MediaLibrary

MediaLibrary::Calendar MediaLibrary::Calendar::current()
{
    return {QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()};
}

const QSet<QString>& MediaLibrary::videoExtensions()
{
    static const QSet<QString> set{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return set;
}

const QSet<QString>& MediaLibrary::imageExtensions()
{
    static const QSet<QString> set{QStringLiteral("png")};
    return set;
}

const QRegularExpression& MediaLibrary::namePattern()
{
    // A tag must start with a letter, which keeps a clash number such as "(2)" from being read as
    // one. Both parts are optional, but the number comes first.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:Kestrine|Fenwary) (\d{4}-\d{2}-\d{2}) at (\d{2}\.\d{2}\.\d{2})(?: \((\d+)\))?(?: \(([A-Za-z][^)]*)\))?$)"));
    return pattern;
}

const QRegularExpression& MediaLibrary::screenshotPattern()
{
    // The clash number is bare here, as Snapshot::newURL writes it.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^Screenshot (\d{4}-\d{2}-\d{2}) at (\d{2}\.\d{2}\.\d{2})(?: (\d+))?$)"));
    return pattern;
}

std::vector<MediaItem> MediaLibrary::scan(const QString& folder, const QSet<QString>& extensions)
{
    QStringList names;
    try {
        names = platform::FileOps::list(folder, /*includeHidden=*/false);
    } catch (const platform::FileOps::FileError&) {
        return {};
    }

    std::vector<MediaItem> items;
    for (const QString& name : names) {
        // The name is tested first, so files of other kinds cost no status read.
        if (!extensions.contains(QFileInfo(name).suffix().toLower()))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        // By the name's own bytes, so a name that is not valid UTF-8 is found like any other.
        const auto status = platform::FileNames::status(path);
        // Gone since the listing, a folder, a package or a link: not a file of the library.
        if (!status || status->type != platform::FileNames::Status::Type::file)
            continue;
        // Falls back from creation to modification date and then to the distant past, so each item
        // leaves with a valid date to sort by.
        QDateTime created = status->created;
        if (!created.isValid())
            created = status->modified;
        if (!created.isValid())
            created = MediaItem::distantPast();
        items.emplace_back(path, created, status->bytes);
    }
    // Stable, so files with equal dates keep the order of the listing.
    std::stable_sort(items.begin(), items.end(),
                     [](const MediaItem& a, const MediaItem& b) { return a.created > b.created; });
    return items;
}

std::vector<MediaItem> MediaLibrary::scanScreenshots(const QString& folder)
{
    return scan(folder, imageExtensions());
}

std::vector<MediaLibrary::Section> MediaLibrary::sections(const std::vector<MediaItem>& items, const QDateTime& now,
                                                          const Calendar& calendar)
{
    // A sorted copy: the caller's list may come in any order and is left alone.
    std::vector<MediaItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MediaItem& a, const MediaItem& b) { return a.created > b.created; });

    const QDate today = inZone(now, calendar.timeZone).date();
    const QDate yesterday = today.addDays(-1);
    const auto weekStart = [&](const QDate& day) {
        // Days back to the start of the week. For a Wednesday (3) in a week from Sunday (7), (3 -
        // 7 + 7) % 7 is 3. Adding 7 keeps the remainder from going negative.
        return day.addDays(-((day.dayOfWeek() - int(calendar.firstWeekday) + 7) % 7));
    };
    const QDate thisWeek = weekStart(today);

    std::vector<Section> result;
    for (const MediaItem& item : sorted) {
        const QDateTime local = inZone(item.created, calendar.timeZone);
        const QDate day = local.date();
        QString title;
        // The order of the tests matters: today and often yesterday also lie in this week, and the
        // more exact title must win.
        if (day == today)
            title = QStringLiteral("Today");
        else if (yesterday.isValid() && day == yesterday)
            title = QStringLiteral("Yesterday");
        else if (day.isValid() && weekStart(day) == thisWeek)
            title = QStringLiteral("Earlier This Week");
        else
            title = QLocale::c().toString(local, QStringLiteral("MMMM yyyy"));

        // Sections are found by title. Month titles carry the year, so March 2025 and March 2026
        // stay apart.
        const auto section = std::find_if(result.begin(), result.end(),
                                          [&](const Section& s) { return s.title == title; });
        if (section == result.end())
            result.push_back({title, {item}});
        else
            section->items.push_back(item);
    }
    return result;
}

std::vector<MediaItem> MediaLibrary::filter(const std::vector<MediaItem>& items, const QString& query,
                                            const QTimeZone& timeZone)
{
    // Blanks and tabs only: a line break is part of the query.
    qsizetype first = 0;
    qsizetype last = query.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // For "  mar 5 " first stops at 2 and last at 7, leaving "mar 5". A query of blanks alone ends
    // with both equal, which counts as empty.
    while (first < last && blank(query[first]))
        ++first;
    while (last > first && blank(query[last - 1]))
        --last;
    const QString q = query.mid(first, last - first).toLower();
    if (q.isEmpty())
        return items;

    std::vector<MediaItem> kept;
    for (const MediaItem& item : items) {
        // The file name adds what the title drops, such as the extension: "mp4" finds exports by
        // it.
        if (item.title(timeZone).toLower().contains(q) || QFileInfo(item.url).fileName().toLower().contains(q))
            kept.push_back(item);
    }
    return kept;
}

QString MediaLibrary::duration(double seconds)
{
    // 2^63 as a double: every finite value below it fits in a signed 64-bit count.
    constexpr double limit = 9223372036854775808.0;
    // Must come before the cast, since converting a double outside the integer's range is
    // undefined behaviour.
    if (!std::isfinite(seconds) || seconds >= limit || seconds < 0)
        seconds = 0;
    const qint64 s = static_cast<qint64>(std::floor(seconds));
    // Fractions are cut, not rounded: 75.9 gives "1:15". From 3600 on hours lead: 4000 gives
    // "1:06:40".
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

QString MediaLibrary::size(qint64 bytes)
{
    return platform::formatByteCount(bytes);
}

} // namespace kestrine
