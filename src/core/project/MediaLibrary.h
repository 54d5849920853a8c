#pragma once
// What the media library page shows of the recordings and screenshots folders: one item per
// movie or picture, a title read from the file name, dated sections, a search filter, and the
// duration and size texts of the cards. Stateless apart from the two name patterns, compiled
// once; every operation may run on any thread.
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace kestrine {

// A file of the library, identified by its path.
struct MediaItem {
    enum class Kind { recording, export_ /* "export" is a keyword */, screenshot };

    QString url;
    QDateTime created; // when the file was made; MediaItem::distantPast() when unknown
    qint64 bytes = 0;

    MediaItem() = default;
    MediaItem(QString url, QDateTime created, qint64 bytes)
        : url(std::move(url)), created(std::move(created)), bytes(bytes) {}

    // The date of an item whose file has no readable date: it sorts after every other.
    static QDateTime distantPast();

    // By the extension alone: a picture is a screenshot, "mov" a recording, anything else an
    // export.
    Kind kind() const;
    // "Recording · Mar 5, 2:07 PM (Trimmed)" for a name of the library's own forms, read and
    // written in `timeZone`; otherwise the file name without its extension (bytes of it that
    // are not valid UTF-8 shown as U+FFFD).
    QString title(const QTimeZone& timeZone) const;

    friend bool operator==(const MediaItem&, const MediaItem&) = default;
};

size_t qHash(const MediaItem& item, size_t seed = 0) noexcept;

namespace MediaLibrary {

// The calendar that dated sections are reckoned in.
struct Calendar {
    QTimeZone timeZone;
    Qt::DayOfWeek firstWeekday = Qt::Sunday;

    // The system's time zone and the user's locale's first day of the week.
    static Calendar current();
};

struct Section {
    QString title; // "Today", "Yesterday", "Earlier This Week" or a month, "March 2026"
    std::vector<MediaItem> items; // newest first

    friend bool operator==(const Section&, const Section&) = default;
};

const QSet<QString>& videoExtensions(); // "mov", "mp4", "m4v"
const QSet<QString>& imageExtensions(); // "png"

// A recording or an export under the current or the former product name: 1 date, 2 time,
// 3 clash number, 4 tag.
const QRegularExpression& namePattern();
// A screenshot: 1 date, 2 time, 3 clash number.
const QRegularExpression& screenshotPattern();

// The regular files directly in `folder` (hidden ones skipped) whose lower-cased extension is
// in `extensions`, newest first; a url holds its name as platform::FileNames::decode gives it. An unreadable folder gives no items; an entry that cannot be
// read is left out.
std::vector<MediaItem> scan(const QString& folder, const QSet<QString>& extensions);
std::vector<MediaItem> scanScreenshots(const QString& folder);

// The items newest first, grouped under "Today", "Yesterday", "Earlier This Week" and months,
// in the order the titles first occur.
std::vector<Section> sections(const std::vector<MediaItem>& items, const QDateTime& now, const Calendar& calendar);

// The items whose title or file name contains the trimmed, lower-cased query, in their order;
// all of them for an empty query.
std::vector<MediaItem> filter(const std::vector<MediaItem>& items, const QString& query, const QTimeZone& timeZone);

// "1:15" under an hour, "1:06:40" from an hour on. Negative, non-finite and out-of-range
// lengths show "0:00".
QString duration(double seconds);

// The byte count as the user reads it, "1.2 GB".
QString size(qint64 bytes);

} // namespace MediaLibrary

} // namespace kestrine
