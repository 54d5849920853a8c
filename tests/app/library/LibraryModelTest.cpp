// The library's lists, the grid's sections, the free space, the folder opened, and the demo
// library.
#include "app/library/LibraryModel.h"
#include "app/kit/Kit.h"
#include "platform/log/AppLog.h"

#include "LibraryFixtures.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/Workspace.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kestrine {
namespace {

using namespace test;

// Noon by default, in the local zone, which keeps a date well away from the edge of its day and
// month.
QDateTime at(int y, int mo, int d, int h = 12)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::systemTimeZone());
}

// The watcher is found as a child object of the model. A model without one gives the same empty
// list as a watcher with nothing to watch.
QStringList watchedFolders(const LibraryModel& model)
{
    const auto* watcher = model.findChild<QFileSystemWatcher*>();
    return watcher ? watcher->directories() : QStringList();
}

// Beside the files that count, the folders hold ones that must be left out: hidden files, other
// types, a folder and a symbolic link named like movies, and a movie among the screenshots.
TEST(LibraryModel, ListsTheMoviesAndScreenshotsOfItsFoldersNewestFirst)
{
    LibraryFolders folders;
    // Made one after another, so the creation dates rise in this order.
    writeFile(folders.movie("A.MOV"), "a");
    QThread::msleep(20);
    // The three movies hold one, two and three bytes, so the size checked below also tells which
    // file was read.
    writeFile(folders.movie("b.mp4"), "bb");
    QThread::msleep(20);
    writeFile(folders.movie("c.m4v"), "ccc");
    writeFile(folders.movie(".hidden.mov"), "h");
    writeFile(folders.movie("notes.txt"), "t");
    writeFile(folders.movie("picture.png"), "p"); // pictures are listed from the screenshots folder only
    ASSERT_TRUE(QDir().mkpath(folders.movie("folder.mov")));
    // The target is relative, so the link points at the movie beside it and is not broken: it is
    // left out for being a link.
    ASSERT_EQ(::symlink("A.MOV", QFile::encodeName(folders.movie("link.mov")).constData()), 0);
    writeFile(folders.screenshots() + "/s1.png", "1");
    QThread::msleep(20);
    writeFile(folders.screenshots() + "/S2.PNG", "2");
    writeFile(folders.screenshots() + "/.s3.png", "3");
    // A movie, but in the screenshots folder: it must appear in neither list.
    writeFile(folders.screenshots() + "/clip.mov", "m");

    LibraryModel model(folders.recordings(), folders.screenshots());
    EXPECT_TRUE(model.items().empty()) << "nothing is read before start()";
    ScanCounter scans(model);
    // Both spies are in place before start(), so the first scan's signals are counted.
    QSignalSpy items(&model, &LibraryModel::itemsChanged);
    QSignalSpy screenshots(&model, &LibraryModel::screenshotsChanged);
    test::startAndSettle(model, scans);

    EXPECT_EQ(namesOf(model.items()), "c.m4v | b.mp4 | A.MOV");
    EXPECT_EQ(namesOf(model.screenshots()), "S2.PNG | s1.png");
    // One signal for the first scan. startAndSettle() has waited until the scans came to rest, so
    // a further scan that found the same files would have shown up here as a second one.
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(screenshots.count(), 1);
    EXPECT_EQ(model.items()[0].bytes, 3);
    EXPECT_EQ(model.items()[0].url, folders.movie("c.m4v"));

    EXPECT_EQ(namesOf(model.current()), "c.m4v | b.mp4 | A.MOV");
    // current() follows the tab: the movies before this line, the screenshots after it.
    model.setTab(LibraryModel::Tab::screenshots);
    EXPECT_EQ(namesOf(model.current()), "S2.PNG | s1.png");
}

// All the names lead to one file on disk, so a model that told files apart by their inode would
// fold them into one item. The number also tries the scan on a large folder.
TEST(LibraryModel, FiveThousandHardLinksOfOneMovieAreFiveThousandItems)
{
    LibraryFolders folders;
    const QString first = folders.movie("clip 0000.mov");
    test::writeMovie(first, 3);
    const qint64 size = QFileInfo(first).size();
    // Starts at 1 because the movie itself is number 0: 4999 links and the original make 5000
    // names. The padding gives "clip 0001.mov".
    for (int i = 1; i < 5000; ++i) {
        const QString name = folders.movie(QStringLiteral("clip %1.mov").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()), 0);
    }
    LibraryModel model(folders.recordings(), folders.screenshots());
    ScanCounter scans(model);
    test::startAndSettle(model, scans);
    ASSERT_EQ(model.items().size(), 5000u);
    QSet<QString> urls;
    for (const MediaItem& item : model.items()) {
        EXPECT_EQ(item.bytes, size);
        urls.insert(item.url);
    }
    EXPECT_EQ(urls.size(), 5000) << "each name is an item of its own";

    // Each link has facts of its own.
    model.loadDetails(model.items()[0]);
    model.loadDetails(model.items()[4999]);
    // The facts are loaded in the background, so both items are waited for.
    ASSERT_TRUE(waitFor([&] { return !model.isLoading(model.items()[0].url) && !model.isLoading(model.items()[4999].url); }));
    EXPECT_TRUE(model.details(model.items()[0].url));
    EXPECT_TRUE(model.details(model.items()[4999].url));
    // Item 1 is the same file on disk but was not asked for. Facts are kept by path, so it has
    // none.
    EXPECT_FALSE(model.details(model.items()[1].url));
}

// The listed path must lead back to the exact bytes on disk, while the title shows a readable form
// of them.
TEST(LibraryModel, NamesWithLineBreaksQuotesAmpersandsAndBadBytesAreListed)
{
    LibraryFolders folders;
    const QByteArray folder = platform::FileNames::encode(folders.recordings());
    const QByteArray names[] = { "line\nbreak.mov", "say \"hi\" & 'bye'.mov", "caf\xe9 \xff.mov" };
    for (const QByteArray& name : names)
        test::makeFile(folder + '/' + name, "movie");

    LibraryModel model(folders.recordings(), folders.screenshots());
    ScanCounter scans(model);
    test::startAndSettle(model, scans);
    ASSERT_EQ(model.items().size(), 3u);
    QSet<QByteArray> listed;
    QStringList titles;
    for (const MediaItem& item : model.items()) {
        // The URL reaches the file by its bytes.
        EXPECT_TRUE(platform::FileNames::status(item.url)) << item.url.toStdString();
        // Encoded back to bytes, to be compared with the names the files were made with.
        listed.insert(platform::FileNames::encode(item.url));
        titles.append(item.title(QTimeZone::systemTimeZone()));
    }
    for (const QByteArray& name : names)
        EXPECT_TRUE(listed.contains(folder + '/' + name)) << name.constData();
    // The list is ordered by creation date, which is not what this test is about, so the titles
    // are sorted before they are compared.
    titles.sort();
    // Each byte that is not valid UTF-8 becomes one replacement character, so the third name shows
    // two of them.
    EXPECT_EQ(titles, QStringList({ QStringLiteral("caf\uFFFD \uFFFD"), "line\nbreak", "say \"hi\" & 'bye'" }));
}

// The scan must still finish with empty lists, since startAndSettle() waits for its end, and the
// model must not create the folder that the link names.
TEST(LibraryModel, ARecordingsFolderThatIsABrokenLinkGivesEmptyListsAndNoWatch)
{
    for (const char* kind : { "dangling", "loop" }) {
        SCOPED_TRACE(kind);
        test::ScratchDir root(QDir::homePath() + "/broken-XXXXXX");
        const QString recordings = root.filePath("Kestrine");
        if (QByteArray(kind) == "dangling") {
            ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("missing")).constData(), QFile::encodeName(recordings).constData()), 0);
        } else {
            // "Kestrine" points to "Other" and "Other" back to "Kestrine", so resolving the path
            // never arrives at a folder.
            ASSERT_EQ(::symlink("Other", QFile::encodeName(recordings).constData()), 0);
            ASSERT_EQ(::symlink("Kestrine", QFile::encodeName(root.filePath("Other")).constData()), 0);
        }
        LibraryModel model(recordings, recordings + "/Screenshots");
        ScanCounter scans(model);
        test::startAndSettle(model, scans);
        EXPECT_TRUE(model.items().empty());
        EXPECT_TRUE(model.screenshots().empty());
        EXPECT_EQ(watchedFolders(model), QStringList());
        EXPECT_FALSE(QFileInfo::exists(root.filePath("missing"))) << "nothing is made through the link";
    }
}

// Sections of the demo library, whose items are given as they stand.
TEST(LibraryModel, VisibleSectionsFilterThenGroupOrSort)
{
    // The sections depend on the item alone, so the picture, the length and the size in points are
    // fillers.
    const auto video = [](const char* name, QDateTime created, qint64 bytes) {
        return LibraryModel::DemoVideo { MediaItem(QStringLiteral("/m/") + name, created, bytes), QImage(), 1, QSizeF(1, 1) };
    };
    // Newest first, as a scan gives them; b and c have the same size.
    const std::vector<LibraryModel::DemoVideo> videos {
        video("Kestrine 2024-03-20 at 10.00.00.mov", at(2024, 3, 20), 300),
        video("b.mp4", at(2024, 3, 10), 500),
        video("c.mov", at(2024, 2, 5), 500),
        video("d.m4v", at(2024, 2, 1), 100),
    };
    const std::vector<LibraryModel::DemoScreenshot> shots {
        { MediaItem("/m/Screenshots/Screenshot 2024-03-21 at 09.00.00.png", at(2024, 3, 21), 10), QImage(), QSizeF(1, 1) },
        { MediaItem("/m/Screenshots/diagram.png", at(2024, 1, 2), 20), QImage(), QSizeF(1, 1) },
    };
    // Nothing is read from disk, so the dates and sizes are exactly those given above.
    LibraryModel model(videos, shots);

    using Tab = LibraryModel::Tab;
    using Sort = LibraryModel::Sort;
    // Newest groups by month and gives no section when nothing matches; the other orders give one
    // section, even an empty one. The query is trimmed and its case ignored, so "  .MP4 " finds
    // "b.mp4" and blanks alone find everything. For largest, b and c tie at 500 bytes and keep the
    // order they were given in, ahead of 300 and 100.
    const struct {
        Tab tab;
        const char* query;
        Sort sort;
        const char* sections;
    } cases[] = {
        { Tab::videos, "", Sort::newest, "March 2024: Kestrine 2024-03-20 at 10.00.00.mov, b.mp4 / February 2024: c.mov, d.m4v" },
        { Tab::videos, " \t ", Sort::newest, "March 2024: Kestrine 2024-03-20 at 10.00.00.mov, b.mp4 / February 2024: c.mov, d.m4v" },
        { Tab::videos, "", Sort::oldest, "All Videos: d.m4v, c.mov, b.mp4, Kestrine 2024-03-20 at 10.00.00.mov" },
        { Tab::videos, "", Sort::largest, "All Videos: b.mp4, c.mov, Kestrine 2024-03-20 at 10.00.00.mov, d.m4v" },
        { Tab::videos, "RECORDING", Sort::newest, "March 2024: Kestrine 2024-03-20 at 10.00.00.mov" }, // by its title
        { Tab::videos, "  .MP4 ", Sort::newest, "March 2024: b.mp4" },
        { Tab::videos, "zzz", Sort::newest, "" },
        { Tab::videos, "zzz", Sort::oldest, "All Videos: " },
        { Tab::videos, "zzz", Sort::largest, "All Videos: " },
        { Tab::screenshots, "ScreenShot", Sort::newest, "March 2024: Screenshot 2024-03-21 at 09.00.00.png" },
        { Tab::screenshots, "", Sort::largest, "All Screenshots: diagram.png, Screenshot 2024-03-21 at 09.00.00.png" },
        { Tab::screenshots, "zzz", Sort::oldest, "All Screenshots: " },
    };
    // One model serves all rows, so each row sets the tab, the query and the order, leaving
    // nothing over from the row before.
    for (const auto& c : cases) {
        model.setTab(c.tab);
        model.setQuery(QString::fromUtf8(c.query));
        model.setSort(c.sort);
        QStringList sections;
        // The separator is changed to a comma, giving "March 2024: a.mov, b.mp4", with " / "
        // between the sections.
        for (const MediaLibrary::Section& s : model.visibleSections())
            sections.append(s.title + ": " + namesOf(s.items).replace(" | ", ", "));
        EXPECT_EQ(sections.join(" / ").toStdString(), c.sections) << c.query << " " << int(c.sort);
    }
}

TEST(LibraryModel, TheChoicesAnnounceEachChangeOnce)
{
    // The vector's type is written out so that the call picks the demo library and not the
    // constructor that takes two folders.
    LibraryModel model(std::vector<LibraryModel::DemoVideo> {}, {});
    EXPECT_EQ(model.tab(), LibraryModel::Tab::videos);
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(model.sort(), LibraryModel::Sort::newest);
    EXPECT_FALSE(model.playing());
    QSignalSpy tab(&model, &LibraryModel::tabChanged);
    QSignalSpy query(&model, &LibraryModel::queryChanged);
    QSignalSpy sort(&model, &LibraryModel::sortChanged);
    QSignalSpy playing(&model, &LibraryModel::playingChanged);
    // The second round sets the same values again and must announce nothing, which is why each
    // count below is 1.
    for (int twice = 0; twice < 2; ++twice) {
        model.setTab(LibraryModel::Tab::screenshots);
        model.setQuery("x");
        model.setSort(LibraryModel::Sort::largest);
        model.setPlaying(MediaItem("/m/a.mov", at(2024, 1, 1), 1));
    }
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(query.count(), 1);
    EXPECT_EQ(sort.count(), 1);
    EXPECT_EQ(playing.count(), 1);
    // The same state through the property system, as a view binds it.
    EXPECT_EQ(model.property("query").toString(), "x");
    // Writing the property goes through the same announcement as the setter: "x" becomes "y", and
    // the count rises to 2.
    EXPECT_TRUE(model.setProperty("query", QStringLiteral("y")));
    EXPECT_EQ(query.count(), 2);
    EXPECT_EQ(model.property("tab").value<LibraryModel::Tab>(), LibraryModel::Tab::screenshots);
    EXPECT_EQ(model.property("sort").value<LibraryModel::Sort>(), LibraryModel::Sort::largest);
    EXPECT_EQ(model.property("playing").value<std::optional<MediaItem>>(), model.playing());
    EXPECT_TRUE(model.property("items").value<std::vector<MediaItem>>().empty());
    // An empty optional closes the page, which counts as the second change of playing.
    EXPECT_TRUE(model.setProperty("playing", QVariant::fromValue(std::optional<MediaItem>())));
    EXPECT_FALSE(model.playing());
    EXPECT_EQ(playing.count(), 2);
}

// The texts must match exactly, capitals included, and lead back to the same value. Text that
// matches nothing gives no value instead of a default.
TEST(LibraryModel, TabsAndSortsByTheirTexts)
{
    const struct {
        const char* text;
        std::optional<LibraryModel::Tab> tab;
        std::optional<LibraryModel::Sort> sort;
    } cases[] = {
        { "Videos", LibraryModel::Tab::videos, std::nullopt },
        { "Screenshots", LibraryModel::Tab::screenshots, std::nullopt },
        { "Newest First", std::nullopt, LibraryModel::Sort::newest },
        { "Oldest First", std::nullopt, LibraryModel::Sort::oldest },
        { "Largest First", std::nullopt, LibraryModel::Sort::largest },
        { "videos", std::nullopt, std::nullopt },
        { "Newest first", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(fromRaw<LibraryModel::Tab>(text), c.tab) << c.text;
        EXPECT_EQ(fromRaw<LibraryModel::Sort>(text), c.sort) << c.text;
        if (c.tab) {
            EXPECT_EQ(rawValue(*c.tab), text);
        }
        if (c.sort) {
            EXPECT_EQ(rawValue(*c.sort), text);
        }
    }
    // A tab or an order added later changes these counts, a reminder to give it a row above.
    EXPECT_EQ(LibraryModel::allTabs.size(), 2u);
    EXPECT_EQ(LibraryModel::allSorts.size(), 3u);
}

TEST(LibraryModel, FreeSpaceOfTheRecordingsVolume)
{
    LibraryFolders folders;
    // The recordings folder does not exist here, so the free space has to be asked of the nearest
    // folder that does.
    LibraryModel model(folders.recordings() + "/not made yet", folders.screenshots());
    QStringList probed;
    std::optional<qint64> figure = 214'000'000'000;
    // The probe holds the figure by reference, so changing the variable below changes what the
    // next call reports.
    RecordingLibrary::setFreeSpaceProbe([&](const QString& probe) {
        probed.append(probe);
        return figure;
    });
    EXPECT_EQ(model.freeSpace(), QStringLiteral("214 GB free"));
    EXPECT_EQ(probed.value(0), folders.recordings()) << "the parent of a folder not made yet";
    // The units are decimal and three digits are kept: 1,234,567,890 bytes are 1.23 GB, as
    // 214,000,000,000 are 214 GB.
    figure = 1'234'567'890;
    EXPECT_EQ(model.freeSpace(), QStringLiteral("1.23 GB free"));
    // No figure from the probe gives no text at all, rather than "0 GB free".
    figure.reset();
    EXPECT_EQ(model.freeSpace(), std::nullopt);
    // The probe refers to local variables of this test, so it must be taken out before they are
    // gone.
    RecordingLibrary::setFreeSpaceProbe(nullptr);

    // The demo library shows a fixed text: the probe has been removed, and the figure stays the
    // same.
    const LibraryModel demo(std::vector<LibraryModel::DemoVideo> {}, {});
    EXPECT_EQ(demo.freeSpace(), QStringLiteral("214 GB free"));
}

TEST(LibraryModel, OpenFolderOpensTheCurrentTabsFolderWithoutMakingIt)
{
    auto workspace = std::make_shared<test::RecordingWorkspace>();
    // Set for the whole process, as is the handler below, so both are put back before the test
    // ends.
    platform::setWorkspace(workspace);
    test::ScratchDir root(QDir::homePath() + "/open-XXXXXX");
    LibraryModel model(root.filePath("Kestrine"), root.filePath("Kestrine/Screenshots"));
    // This workspace opens nothing: each folder it could not open is reported.
    QList<QUrl> failed;
    platform::setFolderFailureHandler([&](const QUrl& folder) { failed.append(folder); });
    model.openFolder();
    model.setTab(LibraryModel::Tab::screenshots);
    model.openFolder();
    // Cleared before the checks, because an ASSERT that fails returns at once and would leave a
    // handler that refers to the local list.
    platform::setFolderFailureHandler({});
    platform::setWorkspace(nullptr);
    // One report for each folder that was tried, in the same order.
    EXPECT_EQ(failed, workspace->opened);
    ASSERT_EQ(workspace->opened.size(), 2);
    EXPECT_EQ(workspace->opened[0], QUrl::fromLocalFile(root.filePath("Kestrine")));
    EXPECT_EQ(workspace->opened[1], QUrl::fromLocalFile(root.filePath("Kestrine/Screenshots")));
    // Opening must not create the folder, even though it was asked for and is missing.
    EXPECT_FALSE(QFileInfo::exists(root.filePath("Kestrine")));
    EXPECT_TRUE(workspace->revealed.isEmpty());
}

// The application's answer to such a failure: a notice naming the folder, and a log line.
TEST(LibraryModel, AFolderThatCouldNotBeOpenedGivesANoticeAndALogLine)
{
    const QUrl folder = QUrl::fromLocalFile(QDir::homePath() + "/Videos/Kestrine");
    // Lines still waiting are written out first, so that the size taken next lies before the
    // notice's own line.
    AppLog::flush();
    QFile log(AppLog::url());
    const qint64 before = log.exists() ? log.size() : 0;
    // A QPointer turns null when the box is deleted, which the last check relies on.
    QPointer<QWidget> notice = showFolderFailure(folder);
    ASSERT_TRUE(notice);
    auto* box = qobject_cast<QMessageBox*>(notice.data());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Kestrine");
    EXPECT_EQ(box->text(), QString::fromUtf8("Couldn\u2019t open the folder."));
    EXPECT_EQ(box->informativeText(), folder.toLocalFile());
    AppLog::flush();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(before);
    EXPECT_TRUE(log.readAll().contains("files: couldn't open the folder " + folder.toLocalFile().toUtf8()));
    box->close();
    // The closed box is deleted by a posted event, and no event loop runs here to deliver it, so
    // it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(notice);
}

TEST(LibraryModel, TheDemoLibraryHoldsWhatItWasGivenAndIgnoresTheDisk)
{
    // The two pictures differ in size and colour, so a thumbnail taken from the wrong entry would
    // be noticed.
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QImage shot(20, 10, QImage::Format_RGB32);
    shot.fill(Qt::blue);
    const MediaItem movie("/nowhere/Kestrine 2024-03-20 at 10.00.00.mov", at(2024, 3, 20), 1000);
    // Listed both as a video and as a screenshot, under one path, to show which entry wins.
    const MediaItem both("/nowhere/both.png", at(2024, 3, 19), 10);
    const MediaItem screenshot("/nowhere/Screenshots/s.png", at(2024, 3, 18), 10);
    LibraryModel model({ { movie, picture, 75.5, QSizeF(1920, 1080) }, { both, picture, 3, QSizeF(4, 3) } },
                       { { screenshot, shot, QSizeF(2880, 1800) }, { both, shot, QSizeF(8, 8) } });

    EXPECT_TRUE(model.isDemo());
    EXPECT_EQ(model.directory(), RecordingLibrary::defaultDirectory());
    EXPECT_EQ(model.screenshotDirectory(), Snapshot::defaultDirectory());
    EXPECT_EQ(namesOf(model.items()), "Kestrine 2024-03-20 at 10.00.00.mov | both.png");
    EXPECT_EQ(namesOf(model.screenshots()), "s.png | both.png");
    EXPECT_EQ(model.details(movie.url), (LibraryModel::Details { 75.5, QSizeF(1920, 1080) }));
    // A screenshot has a size but no length.
    EXPECT_EQ(model.details(screenshot.url), (LibraryModel::Details { std::nullopt, QSizeF(2880, 1800) }));
    EXPECT_EQ(model.details(both.url), (LibraryModel::Details { 3.0, QSizeF(4, 3) })) << "the video's entry, written last";
    EXPECT_EQ(model.thumbnail(both.url), picture);
    EXPECT_EQ(model.thumbnail(screenshot.url), shot);

    // Its folders may hold anything: it never reads them.
    writeFile(RecordingLibrary::defaultDirectory() + "/real.mov", "m");
    QSignalSpy items(&model, &LibraryModel::itemsChanged);
    QSignalSpy details(&model, &LibraryModel::detailsChanged);
    model.start();
    model.reload();
    model.loadDetails(movie);
    // On disk but not part of the demo: even asked for by its path, its facts are not loaded.
    model.loadDetails(MediaItem(RecordingLibrary::defaultDirectory() + "/real.mov", at(2024, 1, 1), 1));
    EXPECT_FALSE(model.isLoading(movie.url));
    // Time for a scan or a load that was wrongly started to send its signal before the counts are
    // checked.
    QTest::qWait(300);
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(details.count(), 0);
    EXPECT_EQ(model.items().size(), 2u);
    EXPECT_EQ(watchedFolders(model), QStringList());
    model.setTab(LibraryModel::Tab::screenshots);
    EXPECT_EQ(namesOf(model.current()), "s.png | both.png");
    // The default folder is not a scratch folder that goes away with the test, so the file is
    // removed by hand.
    QFile::remove(RecordingLibrary::defaultDirectory() + "/real.mov");
}

} // namespace
} // namespace kestrine
