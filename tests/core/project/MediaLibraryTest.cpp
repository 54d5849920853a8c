/*
 * Follows MediaLibrary from a folder on disk to the texts shown for its files. The scan tests
 * create real files and check which become MediaItem values and in what order; the later tests
 * build items from names and dates alone, since title, kind, filter and sections need no file on
 * disk. Time zones and the calendar are passed in explicitly, and some tests switch the process to
 * a German locale and another zone to show that the results do not depend on them.
 */
#include "core/project/MediaLibrary.h"

#include "platform/foundation/FileNames.h"
#include "support/ForeignLocale.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <unistd.h>

using namespace kestrine;

namespace {

// Noon is the default hour because it keeps the same calendar date in zones several hours either
// side of UTC.
QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

void write(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    // The bytes must reach the file before its time is set; buffered data written out on closing
    // would move the modification time again.
    f.flush();
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

std::string namesOf(const std::vector<MediaItem>& items)
{
    QStringList names;
    for (const MediaItem& item : items)
        names.append(QFileInfo(item.url).fileName());
    return names.join(" | ").toStdString();
}

// The path need not exist. The default date is the same for each item, so differences between
// titles can come from the names alone.
MediaItem item(const QString& name, const QDateTime& created = utc(2026, 3, 5))
{
    return MediaItem("/movies/" + name, created, 1000);
}

} // namespace

TEST(MediaLibrary, ScanKeepsTheRegularFilesOfTheKindsAskedNewestFirst)
{
    QTemporaryDir dir;
    const QDateTime base = utc(2026, 3, 5, 14);
    // Made one after another: creation dates rise in this order.
    write(dir.filePath("Kestrine 2026-03-05 at 14.07.09.mov"), QByteArray(1234, 'm'), base);
    // The pause keeps the creation times apart even where the file system's clock advances in
    // steps of several milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write(dir.filePath("A.MOV"), "a", base);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write(dir.filePath("export.mp4"), "e", base);
    write(dir.filePath(".recovering-1.mov"), "hidden", base);
    write(dir.filePath("notes.txt"), "text", base);
    write(dir.filePath("B.PNG"), "png", base);
    // A folder with a movie's extension, and below it a link to a real movie, both have to be left
    // out: matching the extension is not enough.
    ASSERT_TRUE(QDir(dir.path()).mkdir("clip.mov"));
    ASSERT_EQ(::symlink("A.MOV", QFile::encodeName(dir.filePath("link.mov")).constData()), 0);

    const std::vector<MediaItem> movies = MediaLibrary::scan(dir.path(), MediaLibrary::videoExtensions());
    EXPECT_EQ(namesOf(movies), "export.mp4 | A.MOV | Kestrine 2026-03-05 at 14.07.09.mov");
    // Stops the test before the indexed checks if an entry is missing. The list is newest first,
    // so index 2 is the first file written.
    ASSERT_EQ(movies.size(), 3u);
    EXPECT_EQ(movies[2].bytes, 1234);
    EXPECT_EQ(movies[2].url, dir.filePath("Kestrine 2026-03-05 at 14.07.09.mov"));
    EXPECT_EQ(movies[2].kind(), MediaItem::Kind::recording);
    // The upper-case extension counts as .mov, and the kind follows from it even though the name
    // does not have the library's form.
    EXPECT_EQ(movies[1].kind(), MediaItem::Kind::recording);
    EXPECT_EQ(movies[0].kind(), MediaItem::Kind::export_);
    EXPECT_GE(movies[0].created, movies[1].created);
    EXPECT_GE(movies[1].created, movies[2].created);
    EXPECT_GT(movies[2].created, utc(2000, 1, 1)); // a real date, not the distant past

    const std::vector<MediaItem> pictures = MediaLibrary::scanScreenshots(dir.path());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(QFileInfo(pictures[0].url).fileName(), "B.PNG");
    EXPECT_EQ(pictures[0].kind(), MediaItem::Kind::screenshot);

    // A folder that is missing, or a path that is really a file, gives an empty list and no
    // exception.
    EXPECT_TRUE(MediaLibrary::scan(dir.filePath("missing"), MediaLibrary::videoExtensions()).empty());
    EXPECT_TRUE(MediaLibrary::scan(dir.filePath("notes.txt"), MediaLibrary::videoExtensions()).empty());
}

// File names on Linux are plain bytes and need not be valid UTF-8. These names are made from raw
// bytes, because a QString could not spell them directly.
TEST(MediaLibrary, ScanFindsAFileWhoseNameIsNotUtf8)
{
    test::ScratchDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    test::makeFile(folder + "/take-\xff\xfe.mov", "12345");
    test::makeFile(folder + "/caf\xe9.png", "12345");

    const std::vector<MediaItem> movies = MediaLibrary::scan(dir.path(), MediaLibrary::videoExtensions());
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(platform::FileNames::encode(movies[0].url), folder + "/take-\xff\xfe.mov") << "its url reaches it";
    // The five bytes and the real creation date show that the scan could look the file up under
    // its odd name, not merely list it.
    EXPECT_EQ(movies[0].bytes, 5);
    EXPECT_GT(movies[0].created, utc(2000, 1, 1));
    EXPECT_EQ(movies[0].kind(), MediaItem::Kind::recording);
    // For display, each undecodable byte turns into the replacement character U+FFFD (ef bf bd in
    // UTF-8), so two bad bytes give two of them. The url keeps the original bytes.
    EXPECT_EQ(movies[0].title(QTimeZone::utc()), QString::fromUtf8("take-\xef\xbf\xbd\xef\xbf\xbd"));

    const std::vector<MediaItem> pictures = MediaLibrary::scanScreenshots(dir.path());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(platform::FileNames::encode(pictures[0].url), folder + "/caf\xe9.png");
    EXPECT_EQ(pictures[0].title(QTimeZone::utc()), QString::fromUtf8("caf\xef\xbf\xbd"));
}

TEST(MediaLibrary, TitlesReadTheNameInTheFixedLocale)
{
    // A number in brackets is dropped from the title, while a word is kept and capitalised: "(3)
    // (portrait 9x16)" becomes "(Portrait 9x16)". Screenshots take a bare trailing number instead.
    // Impossible dates such as month 13 or February 30 fall back to the plain name without its
    // extension.
    const struct {
        const char* name;
        const char* title;
        MediaItem::Kind kind;
    } cases[] = {
        {"Kestrine 2026-03-05 at 14.07.09.mov", "Recording · Mar 5, 2:07 PM", MediaItem::Kind::recording},
        {"Kestrine 2026-03-05 at 14.07.09 (2).mov", "Recording · Mar 5, 2:07 PM", MediaItem::Kind::recording},
        {"Kestrine 2026-03-05 at 14.07.09 (trimmed).mp4", "Recording · Mar 5, 2:07 PM (Trimmed)", MediaItem::Kind::export_},
        {"Kestrine 2026-03-05 at 14.07.09 (3) (portrait 9x16).mp4", "Recording · Mar 5, 2:07 PM (Portrait 9x16)",
         MediaItem::Kind::export_},
        {"Fenwary 2024-11-02 at 09.15.00.mov", "Recording · Nov 2, 9:15 AM", MediaItem::Kind::recording},
        {"Kestrine 2026-12-01 at 00.30.00.gif", "Recording · Dec 1, 12:30 AM", MediaItem::Kind::export_},
        {"Screenshot 2026-03-05 at 14.07.09.png", "Screenshot · Mar 5, 2:07 PM", MediaItem::Kind::screenshot},
        {"Screenshot 2026-03-05 at 14.07.09 2.png", "Screenshot · Mar 5, 2:07 PM", MediaItem::Kind::screenshot},
        // Not the library's forms: the name itself.
        {"Screenshot 2026-03-05 at 14.07.09 (2).png", "Screenshot 2026-03-05 at 14.07.09 (2)", MediaItem::Kind::screenshot},
        {"my clip.mp4", "my clip", MediaItem::Kind::export_},
        {"kestrine 2026-03-05 at 14.07.09.mov", "kestrine 2026-03-05 at 14.07.09", MediaItem::Kind::recording},
        {"Kestrine 2026-13-05 at 14.07.09.mov", "Kestrine 2026-13-05 at 14.07.09", MediaItem::Kind::recording},
        {"Kestrine 2026-02-30 at 25.07.09.mov", "Kestrine 2026-02-30 at 25.07.09", MediaItem::Kind::recording},
        {"Kestrine 2026-03-05 at 14.07.09 (1x).mp4", "Kestrine 2026-03-05 at 14.07.09 (1x)", MediaItem::Kind::export_},
        {"archive.tar.m4v", "archive.tar", MediaItem::Kind::export_},
    };
    // The title shows the name's clock time whatever the zone, as long as one zone reads and writes.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/Los_Angeles"}) {
        // Under a German locale, month names and a 24-hour clock would differ from the expected
        // texts if the title used the system's settings.
        test::ForeignLocale foreign("de_DE.UTF-8", "Asia/Kolkata");
        for (const auto& c : cases) {
            const MediaItem it = item(QString::fromUtf8(c.name));
            // The name's 14.07 is read and written in the same zone, so it comes out as 2:07 PM
            // for each of the three.
            EXPECT_EQ(it.title(QTimeZone(zone)).toStdString(), c.title) << c.name << " in " << zone;
            EXPECT_EQ(it.kind(), c.kind) << c.name;
        }
    }
}

TEST(MediaLibrary, FilterMatchesTitlesAndFileNames)
{
    const std::vector<MediaItem> items = {
        item("Kestrine 2026-03-05 at 14.07.09.mov"),
        item("Kestrine 2026-03-05 at 09.00.00 (trimmed).mp4"),
        item("Screenshot 2026-03-15 at 14.07.09.png"),
        item("holiday MAR 5.mov"),
        item("other.mp4"),
    };
    const QTimeZone zone("UTC");
    // Title and file name are both searched, ignoring case. "2:07 pm" can match only a title,
    // since the names say 14.07, and "mp4" only a file name, since titles drop the extension. "mar
    // 5" does not match the screenshot, whose title says Mar 15.
    const struct {
        const char* query;
        const char* kept;
    } cases[] = {
        {"  MAR 5 ", "Kestrine 2026-03-05 at 14.07.09.mov | Kestrine 2026-03-05 at 09.00.00 (trimmed).mp4 | holiday MAR 5.mov"},
        {"mp4", "Kestrine 2026-03-05 at 09.00.00 (trimmed).mp4 | other.mp4"},
        {"\t2:07 pm\t", "Kestrine 2026-03-05 at 14.07.09.mov | Screenshot 2026-03-15 at 14.07.09.png"},
        {"(trimmed)", "Kestrine 2026-03-05 at 09.00.00 (trimmed).mp4"},
        {"screenshot ·", "Screenshot 2026-03-15 at 14.07.09.png"},
        {"mar 5\n", ""}, // a line break is not trimmed
        {"nothing like it", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(MediaLibrary::filter(items, QString::fromUtf8(c.query), zone)), c.kept) << c.query;

    // A query that is blank after trimming is no filter at all: the items come back complete and
    // in their original order.
    for (const char* everything : {"", "   ", "\t "})
        EXPECT_EQ(MediaLibrary::filter(items, everything, zone), items);
}

TEST(MediaLibrary, SectionsByDayWeekAndMonthInTheCalendarsZone)
{
    test::ForeignLocale foreign("de_DE.UTF-8", "Asia/Kolkata");
    const QDateTime now = utc(2026, 3, 18, 12); // a Wednesday
    // The items are out of order on purpose, so the sorting within and between sections is tested
    // too. The one without a known date uses distantPast, which lands in January of year 1.
    const std::vector<MediaItem> items = {
        item("last-year", utc(2025, 12, 24)),
        item("saturday", utc(2026, 3, 14, 18)),
        item("today", utc(2026, 3, 18, 9)),
        item("sunday", utc(2026, 3, 15, 10)),
        item("yesterday", utc(2026, 3, 17, 8)),
        item("last-month", utc(2026, 2, 10)),
        item("today-early", utc(2026, 3, 18, 0, 5)),
        item("unknown", MediaItem::distantPast()),
    };

    const auto render = [](const std::vector<MediaLibrary::Section>& sections) {
        std::string text;
        for (const auto& s : sections)
            text += s.title.toStdString() + ": " + namesOf(s.items) + "\n";
        return text;
    };

    const MediaLibrary::Calendar sundayWeeks{QTimeZone::utc(), Qt::Sunday};
    // With weeks starting on Sunday, the current one began on March 15. That puts Sunday's item in
    // "Earlier This Week" and Saturday's, a day older, under its month.
    EXPECT_EQ(render(MediaLibrary::sections(items, now, sundayWeeks)),
              "Today: today | today-early\n"
              "Yesterday: yesterday\n"
              "Earlier This Week: sunday\n"
              "March 2026: saturday\n"
              "February 2026: last-month\n"
              "December 2025: last-year\n"
              "January 0001: unknown\n");

    // Weeks from Monday: Sunday belongs to the week before.
    const MediaLibrary::Calendar mondayWeeks{QTimeZone::utc(), Qt::Monday};
    // Now the week began on March 16. Nothing is left for "Earlier This Week", and the empty
    // section is omitted rather than shown with no items.
    EXPECT_EQ(render(MediaLibrary::sections(items, now, mondayWeeks)),
              "Today: today | today-early\n"
              "Yesterday: yesterday\n"
              "March 2026: sunday | saturday\n"
              "February 2026: last-month\n"
              "December 2025: last-year\n"
              "January 0001: unknown\n");

    // Days are the calendar zone's days: 20:00 UTC on the 17th is already the 18th in Kolkata.
    const std::vector<MediaItem> late = {item("late", utc(2026, 3, 17, 20)), item("early", utc(2026, 3, 17, 1))};
    // Kolkata is 5:30 ahead of UTC, so the late item falls at 01:30 on the 18th, the early one at
    // 06:30 on the 17th, and the present moment at 17:30 on the 18th.
    EXPECT_EQ(render(MediaLibrary::sections(late, now, {QTimeZone("Asia/Kolkata"), Qt::Sunday})),
              "Today: late\nYesterday: early\n");
    // In UTC both items belong to the 17th, so they share one section with the later one first.
    EXPECT_EQ(render(MediaLibrary::sections(late, now, sundayWeeks)), "Yesterday: late | early\n");

    EXPECT_TRUE(MediaLibrary::sections({}, now, sundayWeeks).empty());
}

TEST(MediaLibrary, DurationAndSizeTexts)
{
    // Seconds are cut, not rounded: 75.9 gives 1:15, and 3599.5 stays below the hour. 4000 s is 1
    // h, 6 min and 40 s. Negative, non-finite and absurdly large values read as 0:00, since
    // converting such doubles to an integer could be undefined.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {59.99, "0:59"},
        {75.9, "1:15"},
        {3599.5, "59:59"},
        {3600, "1:00:00"},
        {4000, "1:06:40"},
        {360000, "100:00:00"},
        {-3, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaLibrary::duration(c.seconds).toStdString(), c.text) << c.seconds;

    // Zero has a wording of its own. The other sizes use decimal units, so 1,234,567 bytes are 1.2
    // MB, and a whole number such as 2 GB is shown without a decimal place.
    EXPECT_EQ(MediaLibrary::size(0).toStdString(), "Zero KB");
    EXPECT_EQ(MediaLibrary::size(1'234'567).toStdString(), "1.2 MB");
    EXPECT_EQ(MediaLibrary::size(2'000'000'000).toStdString(), "2 GB");
}
