// The library's detail pages: the walk through the grid's items, the screenshot page with its
// full picture, keys and actions, and the player page over a real movie.
#include "app/library/LibraryDetail.h"
#include "app/library/LibraryView.h"

#include "../window/WindowFixture.h"
#include "LibraryFixtures.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Workspace.h"
#include "platform/media/Player.h"
#include "app/kit/PlayerView.h"
#include "support/MediaFixtures.h"
#include "support/ScratchDir.h"

#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

using Tab = LibraryModel::Tab;
using Sort = LibraryModel::Sort;

// The size is also taken off the time in seconds, so items of the same day get distinct times and
// a smaller file is the newer one: 10 bytes today is ten seconds ago, 40 bytes forty seconds ago.
MediaItem itemAt(const QString& path, int daysAgo, qint64 bytes)
{
    return MediaItem(path, QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-bytes), bytes);
}

// Joins the base names into one string, so that a whole order can be compared at once; the names
// used must hold no spaces for the result to be unambiguous.
QString names(const std::vector<MediaItem>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << QFileInfo(item.url).completeBaseName();
    return list.join(' ');
}

TEST(LibraryWalk, StepsFollowTheGridsOrderAcrossSectionsAndStopAtTheEnds)
{
    // a, b today; c, d weeks ago: two sections under newest first.
    LibraryModel library({ { itemAt("/x/a.mp4", 0, 10), QImage(), 1, {} }, { itemAt("/x/b.mp4", 0, 40), QImage(), 1, {} },
                           { itemAt("/x/c.mp4", 60, 20), QImage(), 1, {} }, { itemAt("/x/d.mp4", 60, 30), QImage(), 1, {} } },
                         { { itemAt("/x/s.png", 0, 5), QImage(), {} } });
    // Takes the item the library holds instead of building it again, because itemAt reads the
    // clock and a second call would give another time. An unknown name gives a default item.
    const auto item = [&](const QString& name) {
        for (const auto& i : library.items())
            if (QFileInfo(i.url).completeBaseName() == name)
                return i;
        return MediaItem();
    };
    // Without two sections the step from b to c would not cross a section boundary, and the cases
    // below would prove less than they seem to.
    ASSERT_GE(library.visibleSections().size(), 2u);
    EXPECT_EQ(names(LibraryWalk::flat(library)), "a b c d");
    struct Case {
        Sort sort;
        QString query;
        QString from;
        int offset;
        QString to; // empty: none
    };
    // Newest first gives a b c d. By size the order is b 40, d 30, c 20, a 10, so b steps to d and
    // a is the last. Oldest first starts with d, thirty seconds older than its day against twenty
    // for c. The query "c" leaves c alone: a is then not in the grid, and c has nothing after it.
    const Case cases[] = {
        { Sort::newest, "", "a", -1, "" },  { Sort::newest, "", "a", 1, "b" }, { Sort::newest, "", "b", 1, "c" },
        { Sort::newest, "", "d", 1, "" },   { Sort::largest, "", "b", 1, "d" }, { Sort::largest, "", "a", 1, "" },
        { Sort::oldest, "", "d", 1, "c" }, { Sort::oldest, "", "d", -1, "" }, { Sort::newest, "c", "a", 1, "" }, { Sort::newest, "c", "c", 1, "" },
    };
    // Sort and query are both set in every round, so no case depends on what the one before it
    // left behind.
    for (const Case& c : cases) {
        library.setSort(c.sort);
        library.setQuery(c.query);
        const auto to = LibraryWalk::neighbour(library, item(c.from), c.offset);
        // No neighbour becomes a null string, which compares equal to the empty string in the
        // table.
        EXPECT_EQ(to ? QFileInfo(to->url).completeBaseName() : QString(), c.to) << c.from.toStdString() << c.offset;
    }
    // The last case left the query "c", which hides a; the checks below would then pass whatever
    // the tab or the size.
    library.setQuery("");
    library.setSort(Sort::newest);
    // The other tab does not show it; a changed size no longer matches.
    library.setTab(Tab::screenshots);
    EXPECT_FALSE(LibraryWalk::neighbour(library, item("a"), 1));
    // Back on the tab that shows a, so that the size, 11 instead of 10, is the one thing that
    // keeps the item from being found.
    library.setTab(Tab::videos);
    MediaItem resized = item("a");
    resized.bytes += 1;
    EXPECT_FALSE(LibraryWalk::neighbour(library, resized, 1));
}

// Stands in for the system's trash: it moves nothing and throws on each call, with a text the test
// can look for in the dialog.
class RefusingTrash : public platform::FileOps::Trash {
public:
    void moveToTrash(const QString& path) override
    {
        throw platform::FileOps::FileError(QStringLiteral("move"), path, EACCES, QStringLiteral("The disk said no"));
    }
};

// Screenshots written as real pictures in a scratch folder, listed by a demo library.
class DetailPages : public test::WindowFixture {
protected:
    DetailPages() { platform::setWorkspace(workspace); }
    // The view goes before the library it was built on. Both are reset here because members are
    // destroyed only after this body, which would leave them alive once the workspace is unset.
    ~DetailPages() override
    {
        view.reset();
        library.reset();
        platform::setWorkspace(nullptr);
    }
    // Green with a white upper left quarter, so a turned or mirrored picture would look different.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QString writePicture(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(30, 140, 90));
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved.
        QPainter(&image).fillRect(QRect(QPoint(), size / 2), Qt::white);
        const QString path = folder.path() + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Meant to be called once in a test: a second call would free the first library while the
    // first view still refers to it.
    void make(std::vector<LibraryModel::DemoVideo> videos, std::vector<LibraryModel::DemoScreenshot> shots)
    {
        library = std::make_unique<LibraryModel>(std::move(videos), std::move(shots));
        view = std::make_unique<LibraryView>(*library);
        view->resize(1100, 760);
        view->show();
        // Lets the pending show and layout events run before a test sends input to the view.
        QCoreApplication::processEvents();
    }
    // Null both when no page is open and when the open page is of the other kind, so tests check
    // the result before using it.
    template <class Page>
    Page* page() const
    {
        return qobject_cast<Page*>(view->detailPage());
    }

    test::ScratchDir folder;
    // Made before the constructor's body runs, which already hands it to the platform.
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>();
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<LibraryView> view;
};

// The page is driven by real key and mouse events, and each step is checked both on the page and
// in the library's playing item, which decides what the page shows.
TEST_F(DetailPages, TheScreenshotPageStepsCopiesOpensAndGoesBack)
{
    const QString first = writePicture("first.png", QSize(640, 400));
    const QString second = writePicture("second.png", QSize(300, 500));
    const MediaItem a = itemAt(first, 0, 100), b = itemAt(second, 0, 200);
    QImage thumbnail(64, 40, QImage::Format_RGB32);
    thumbnail.fill(QColor(30, 140, 90));
    make({}, { { a, thumbnail, QSizeF(640, 400) }, { b, QImage(), QSizeF() } });
    library->setTab(Tab::screenshots);
    // A blank query still lists both pictures. It is set so that the end of the test can tell a
    // query that was kept from one that was cleared.
    library->setQuery(" ");
    // 200 bytes against 100 puts the second picture first, the reverse of their order by time.
    library->setSort(Sort::largest);
    ASSERT_EQ(names(LibraryWalk::flat(*library)), "second first");

    library->setPlaying(b);
    ScreenshotPage* shot = page<ScreenshotPage>();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->titleLabel()->text(), "second");
    // The first item of the grid: no previous, and Up does nothing.
    EXPECT_FALSE(shot->previousButton()->isEnabled());
    EXPECT_TRUE(shot->nextButton()->isEnabled());
    QTest::keyClick(shot, Qt::Key_Up);
    EXPECT_EQ(library->playing(), b);
    // No thumbnail yet: the spinner, then the full picture, upright, from the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shot->image().isNull(); }, 10000));
    EXPECT_EQ(shot->image().size(), QSize(300, 500));
    EXPECT_FALSE(shot->spinning());
    EXPECT_EQ(shot->row("Resolution")->value(), QString::fromUtf8("\u2014")) << "the demo holds no size for it";

    // Copy → Copied; Ctrl+C copies too; a step brings "Copy" back on the same page.
    QTest::mouseClick(shot->mainButton(), Qt::LeftButton);
    EXPECT_TRUE(shot->copied());
    EXPECT_EQ(shot->mainButton()->text(), "Copied");
    // Emptied so that the file found next can have come only from the shortcut and not from the
    // click before it.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(shot, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasUrls());
    QTest::keyClick(shot, Qt::Key_Down);
    EXPECT_EQ(library->playing(), a);
    EXPECT_EQ(page<ScreenshotPage>(), shot) << "a step keeps the page";
    EXPECT_FALSE(shot->copied());
    EXPECT_EQ(shot->mainButton()->text(), "Copy");
    EXPECT_EQ(shot->row("Resolution")->value(), QString::fromUtf8("640 \u00D7 400"));
    EXPECT_FALSE(shot->nextButton()->isEnabled());
    QTest::keyClick(shot, Qt::Key_Down);
    EXPECT_EQ(library->playing(), a);

    // A picture read for the previous screenshot, arriving late, is dropped.
    const QImage before = shot->image();
    shot->applyPicture(shot->generation() - 1, QImage(10, 10, QImage::Format_RGB32));
    // An image keeps its cache key until it is replaced or altered. No events run between the two
    // reads, so only the late picture could have changed it.
    EXPECT_EQ(shot->image().cacheKey(), before.cacheKey());

    // A double click opens the file in the desktop's program.
    QTest::mouseDClick(shot->pictureArea(), Qt::LeftButton);
    EXPECT_EQ(workspace->opened, QList<QUrl>{ QUrl::fromLocalFile(first) });
    // Share offers copying only; the path goes as plain text.
    QMenu* share = shot->shareMenu();
    ASSERT_EQ(share->actions().size(), 2);
    EXPECT_EQ(share->actions()[0]->text(), "Copy File");
    EXPECT_EQ(share->actions()[1]->text(), "Copy Path");
    share->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());

    QCoreApplication::processEvents();
    keep(view->grab().toImage(), "library-screenshot-page");
    keep(render(*view, 2), "library-screenshot-page@2x");

    // Esc goes back, with tab, query and sort as they were.
    QTest::keyClick(shot, Qt::Key_Escape);
    EXPECT_FALSE(library->playing());
    // The library forgets the item at once; the page is looked for only after the pending events
    // have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->detailPage(), nullptr);
    EXPECT_EQ(library->tab(), Tab::screenshots);
    EXPECT_EQ(library->query(), " ");
    EXPECT_EQ(library->sort(), Sort::largest);
}

// Covers both answers to the question and shows that a confirmed move that fails leaves the file,
// the playing item and the page as they were.
TEST_F(DetailPages, AFailedTrashSaysWhyAndKeepsThePageOpen)
{
    platform::FileOps::setTrash(std::make_shared<RefusingTrash>());
    const QString path = writePicture("kept.png", QSize(64, 40));
    const MediaItem item = itemAt(path, 0, 10);
    make({}, { { item, QImage(), QSizeF(64, 40) } });
    library->setPlaying(item);
    ASSERT_NE(page<ScreenshotPage>(), nullptr);

    // Cancel, then confirm: the refusal shows its reason.
    test::DialogAnswerer answers({ "Cancel", "Move to Trash", "OK" });
    // The answerer is set up first because the call returns only once its dialogs are closed. The
    // result tells whether the user confirmed, not whether the file moved: the second call is true
    // although the trash refuses.
    EXPECT_FALSE(confirmTrash(view.get(), item, *library));
    EXPECT_TRUE(confirmTrash(view.get(), item, *library));
    ASSERT_TRUE(answers.done());
    const QStringList& seen = answers.seen();
    // One question for the cancelled call, then a question and the failure for the confirmed one.
    ASSERT_EQ(seen.size(), 3);
    // Titled with the program's name, not the executable's.
    EXPECT_EQ(answers.titles(), QStringList({ "Kestrine", "Kestrine", "Kestrine" }));
    EXPECT_EQ(seen[0], QString::fromUtf8("Move \u201Ckept\u201D to the Trash? | You can put it back from the Trash in Files."));
    EXPECT_TRUE(seen[2].startsWith(QString::fromUtf8("Couldn\u2019t move \u201Ckept\u201D to the Trash. | "))) << seen[2].toStdString();
    EXPECT_TRUE(seen[2].contains("The disk said no")) << seen[2].toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(library->playing(), item);
    EXPECT_NE(page<ScreenshotPage>(), nullptr);
    // The trash is set for the whole process, so the refusing one must not stay in place for later
    // tests.
    platform::FileOps::setTrash(nullptr);
}

TEST_F(DetailPages, ThePlayerPagePlaysFromTheStartAndPausesWhenLeft)
{
    const QString path = folder.path() + "/Clip.mp4";
    test::TestMovie movie;
    movie.type = platform::media::FileType::mpeg4;
    movie.frames = 90;
    test::writeTestMovie(path, movie);
    const MediaItem clip = itemAt(path, 0, 1000);
    // Listed but never written to disk, so opening it below shows the page for a movie that cannot
    // play.
    const MediaItem other = itemAt(folder.path() + "/Other.mov", 1, 500);
    QStringList editors;
    make({ { clip, QImage(), 3, QSizeF(320, 240) }, { other, QImage(), 3, QSizeF(320, 240) } }, {});
    view->setOpenEditor([&](const QString& p) { editors << p; });

    library->setPlaying(clip);
    PlayerPage* player = page<PlayerPage>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->kindLabel()->text(), "EXPORT");
    EXPECT_EQ(player->row("Length")->value(), MediaLibrary::duration(3));
    EXPECT_EQ(player->row("Resolution")->value(), QString::fromUtf8("320 \u00D7 240"));
    EXPECT_GT(player->player()->rate(), 0);
    // A surface without a frame counts as time 0. Passing 0.2 seconds shows that the picture
    // advances, and gives the reopening check below a position to differ from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->surface()->shownTime().value_or(0) > 0.2; }, 10000));
    keep(view->grab().toImage(), "library-player-page");
    keep(render(*view, 2), "library-player-page@2x");
    // The player's frame: rounded corners in the page's colour, a hairline inside the edge over
    // the black of the picture's bars.
    const QImage frame = player->area()->grab().toImage();
    EXPECT_TRUE(test::near(frame.pixelColor(0, 0), Theme::canvas())) << frame.pixelColor(0, 0).name().toStdString();
    const QColor hairline = Theme::hairline();
    // The hairline is partly transparent and lies over black, so each channel is just scaled by
    // the alpha: 200 at an alpha of 0.5 comes out as 100.
    const QColor edge(qRound(hairline.red() * hairline.alphaF()), qRound(hairline.green() * hairline.alphaF()),
                      qRound(hairline.blue() * hairline.alphaF()));
    EXPECT_TRUE(test::near(frame.pixelColor(frame.width() / 2, 0), edge, 4))
        << frame.pixelColor(frame.width() / 2, 0).name().toStdString();
    // The arrows do nothing here.
    QTest::keyClick(player, Qt::Key_Down);
    EXPECT_EQ(library->playing(), clip);

    QTest::mouseClick(player->mainButton(), Qt::LeftButton);
    EXPECT_EQ(player->player()->rate(), 0);
    EXPECT_EQ(editors, QStringList{ path });
    EXPECT_EQ(library->playing(), clip) << "the page stays open, paused";

    // Taken before Esc, so that the rate is read afterwards from the very player that was running.
    platform::media::Player* first = player->player();
    QTest::keyClick(player, Qt::Key_Escape);
    EXPECT_FALSE(library->playing());
    EXPECT_EQ(first->rate(), 0);
    // Opened again: from the start.
    library->setPlaying(clip);
    PlayerPage* again = page<PlayerPage>();
    ASSERT_NE(again, nullptr);
    // The first showing had passed 0.2 seconds, so a position kept from it would fail here.
    EXPECT_LT(again->player()->currentTime().seconds(), 0.2);
    // A recording reads RECORDING; a file that cannot play leaves the facts shown.
    library->setPlaying(other);
    EXPECT_EQ(page<PlayerPage>(), again);
    EXPECT_EQ(again->kindLabel()->text(), "RECORDING");
    EXPECT_EQ(again->row("File")->value(), "Other.mov");
}

// A damaged movie opens a player that cannot play; its controls, shown under the pointer, draw
// without a length rather than failing in the middle of a paint.
TEST_F(DetailPages, ADamagedMovieShowsItsControlsUnderThePointer)
{
    const QString path = folder.path() + "/Broken.mov";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie at all");
    file.close();
    const MediaItem broken = itemAt(path, 0, 18);
    // The demo claims a length and a size that the file itself cannot supply.
    make({ { broken, QImage(), 3, QSizeF(320, 240) } }, {});
    library->setPlaying(broken);
    PlayerPage* player = page<PlayerPage>();
    ASSERT_NE(player, nullptr);
    QTest::mouseMove(player->surface(), player->surface()->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->surface()->controlsShown(); }, 2000));
    QImage shown;
    // The grab paints within this call, so an exception thrown while drawing the controls is
    // caught here.
    EXPECT_NO_THROW(shown = player->surface()->grab().toImage());
    EXPECT_FALSE(shown.isNull());
    keep(view->grab().toImage(), "library-player-page-damaged");
}

// A live library in the test home: a screenshot and a movie, each deleted under its open page.
class DeletedUnderPage : public test::WindowFixture {
protected:
    DeletedUnderPage() { platform::setWorkspace(workspace); }
    ~DeletedUnderPage() override
    {
        view.reset();
        platform::setWorkspace(nullptr);
    }
    // The files are written before the model starts, so its first scan finds them. This is not
    // done in the constructor because ASSERT cannot be used there.
    void SetUp() override
    {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(200, 90, 40));
        ASSERT_TRUE(picture.save(folders.screenshots() + "/Shot.png"));
        test::writeMovie(folders.movie("Take.mov"), 60);
        test::startAndSettle(model, scans);
        ASSERT_EQ(model.items().size(), 1u);
        ASSERT_EQ(model.screenshots().size(), 1u);
        view = std::make_unique<LibraryView>(model);
        view->setOpenEditor([this](const QString& path) { editors << path; });
        view->resize(1100, 760);
        view->show();
        QCoreApplication::processEvents();
    }
    // The page closes once the reload finds the file gone.
    bool closed() { return test::waitFor([&] { return !model.playing() && view->detailPage() == nullptr; }); }

    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>();
    test::LibraryFolders folders;
    // Declared after the folders it reads and before the view built on it, so that it is also
    // destroyed between the two.
    LibraryModel model { folders.recordings(), folders.screenshots() };
    test::ScanCounter scans { model };
    std::unique_ptr<LibraryView> view;
    QStringList editors;
};

TEST_F(DeletedUnderPage, TheScreenshotPagesActionsFailHarmlesslyAndTheReloadClosesIt)
{
    // A copy, since the reload later empties the list it comes from.
    const MediaItem shot = model.screenshots()[0];
    model.setTab(Tab::screenshots);
    model.setPlaying(shot);
    auto* page = qobject_cast<ScreenshotPage*>(view->detailPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QFile::remove(shot.url));

    // Before the reload: every action runs on a file that is no longer there.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(page->copied());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{ QUrl::fromLocalFile(shot.url) });
    QTest::mouseDClick(page->pictureArea(), Qt::LeftButton);
    EXPECT_EQ(workspace->opened, QList<QUrl>{ QUrl::fromLocalFile(shot.url) });
    page->shareMenu()->actions()[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shot.url);
    // The page's own button: the reload may close the page while the dialogs are up.
    test::DialogAnswerer answers({ "Move to Trash", "OK" });
    // Looked up by its text among the page's children. The page is not touched again after the
    // click, as it may be gone by then.
    FilledButton* trash = nullptr;
    for (FilledButton* button : page->findChildren<FilledButton*>())
        if (button->text() == "Move to Trash")
            trash = button;
    ASSERT_NE(trash, nullptr);
    QTest::mouseClick(trash, Qt::LeftButton);
    ASSERT_TRUE(answers.done());
    ASSERT_EQ(answers.seen().size(), 2);
    EXPECT_TRUE(answers.seen()[1].startsWith(QString::fromUtf8("Couldn\u2019t move \u201CShot\u201D to the Trash. | ")))
        << answers.seen()[1].toStdString();

    EXPECT_TRUE(closed());
    EXPECT_TRUE(model.screenshots().empty());
    // The movie is still in the library; the view is empty because the screenshots tab has nothing
    // left to show.
    EXPECT_EQ(view->content(), LibraryView::Content::empty);
}

TEST_F(DeletedUnderPage, ThePlayerPageKeepsItsFactsAndTheReloadClosesIt)
{
    const MediaItem take = model.items()[0];
    model.setPlaying(take);
    auto* page = qobject_cast<PlayerPage*>(view->detailPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QFile::remove(take.url));

    // The facts come from the listed item, so they remain readable after the file is gone.
    EXPECT_EQ(page->row("File")->value(), "Take.mov");
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    // The editor is still given the path, and playback pauses just as it does for a file that
    // exists.
    EXPECT_EQ(editors, QStringList{ take.url });
    EXPECT_EQ(page->player()->rate(), 0);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(model.items().empty());
}

} // namespace
} // namespace kestrine
