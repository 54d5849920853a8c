// The editor window mapped on the X display, over a real model of a generated 20 s movie (its
// frame numbers in its picture), its lanes exactly 1000 points wide
// (50 points a second): the lanes driven by QTest's mouse, the player's picture, its controls,
// scrubbing and full screen.
#include "app/editor/BlurPage.h"
#include "app/editor/CommandMenu.h"
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorToolbar.h"
#include "app/editor/LookPage.h"
#include "app/editor/ZoomPage.h"
#include "app/editor/EditorView.h"
#include "app/editor/LaneMouse.h"
#include "app/kit/Kit.h"
#include "app/kit/PlayerView.h"
#include "app/kit/Theme.h"
#include "support/MediaFixtures.h"
#include "support/PrivatePulse.h"
#include "support/SharedDisplayLock.h"
#include "support/TestPictures.h"

#include "../app/editor/EditorTestSupport.h"
#include "XDisplay.h"

#include <QApplication>
#include <QDir>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace kestrine;
using namespace kestrine::test;
using Lane = EditorTimeline::Lane;

namespace {

class EditorWindowOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onXDisplay()) {
            if (missingComponentFails())
                FAIL() << "no X display reachable";
            GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";
        }
        lock = std::make_unique<SharedDisplayLock>(qEnvironmentVariable("DISPLAY"));
        Animations::setEnabled(false);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Theme::darkPalette());
        movie = dir.filePath("Talk.mov");
        writeMovieWithSound(movie, 20);
        model = rig.open(movie);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        ASSERT_TRUE(waitForPreview(*model, *rig.clock));
        ASSERT_TRUE(processEventsUntil([&] { return !model->thumbnails().empty() && !model->waveform().empty(); }));
        view = std::make_unique<EditorView>(model);
        view->resize(1088, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(view->timeline()->laneWidth(), 1000);
    }

    void TearDown() override
    {
        view.reset();
        model.reset();
        Animations::setEnabled(true);
    }

    LaneMouseView* mouse(Lane lane) const { return view->timeline()->lane(lane)->mouse(); }
    void drag(Lane lane, int from, int to)
    {
        QTest::mousePress(mouse(lane), Qt::LeftButton, {}, QPoint(from, 10));
        QTest::mouseMove(mouse(lane), QPoint((from + to) / 2, 10));
        QTest::mouseMove(mouse(lane), QPoint(to, 10));
        QTest::mouseRelease(mouse(lane), Qt::LeftButton, {}, QPoint(to, 10));
    }
    // The player's seeks, over.
    void settle()
    {
        ASSERT_TRUE(processEventsUntil([&] { return model->player()->currentFrame().buffer != nullptr; }));
        QTest::qWait(50);
    }

    std::unique_ptr<SharedDisplayLock> lock;
    QTemporaryDir dir;
    QString movie;
    EditorRig rig;
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<EditorView> view;
};

TEST_F(EditorWindowOnX, TrimCutAndTheClipLaneOnARealWindow)
{
    // The trim start follows a drag, the playhead with it.
    drag(Lane::clip, 2, 200);
    EXPECT_DOUBLE_EQ(model->trimStart(), 4);
    EXPECT_DOUBLE_EQ(model->currentTime(), 4);

    // A cut's body snaps to the playhead as it was at the press.
    model->seek(10);
    const QUuid cut = QUuid::createUuid();
    model->setCuts({CutRange{cut, 14, 16}});
    drag(Lane::clip, 750, 553); // start 10.06: within 0.16 s of the playhead
    ASSERT_EQ(model->cuts().size(), 1u);
    EXPECT_DOUBLE_EQ(model->cuts()[0].start, 10);
    EXPECT_DOUBLE_EQ(model->cuts()[0].end, 12);
    EXPECT_EQ(model->selectedCutID(), cut);

    // Hover shapes on the mapped window.
    const auto shapeAt = [&](int x) {
        // The pointer really moves: its event comes back from the server.
        QTest::mouseMove(mouse(Lane::clip), QPoint(x, 20));
        QTest::qWait(150);
        return mouse(Lane::clip)->cursor().shape();
    };
    EXPECT_EQ(shapeAt(550), Qt::OpenHandCursor);
    EXPECT_EQ(shapeAt(503), Qt::SizeHorCursor);
    EXPECT_EQ(shapeAt(800), Qt::ArrowCursor);
    EXPECT_EQ(shapeAt(996), Qt::SizeHorCursor);
}

TEST_F(EditorWindowOnX, PartLanesSpeedZoomAndBlur)
{
    const QUuid speed = QUuid::createUuid();
    model->setSpeeds({SpeedRange{speed, 5, 8, 2}});
    drag(Lane::speed, 398, 255); // the end edge to 5.1 s
    ASSERT_EQ(model->speeds().size(), 1u);
    EXPECT_NEAR(model->speeds()[0].end, 5.3, 1e-9);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::edit);

    const QUuid zoom = QUuid::createUuid();
    model->setZooms({ZoomSegment{zoom, 10, 13, 2, std::nullopt}});
    QTest::mouseClick(mouse(Lane::zoom), Qt::LeftButton, {}, QPoint(575, 10));
    EXPECT_EQ(model->selectedZoomID(), zoom);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::zoom);
    EXPECT_NEAR(model->currentTime(), 10.55, 1e-9);

    // The right button does nothing; a drag far left clamps the block to 0.
    const double before = model->currentTime();
    QTest::mouseClick(mouse(Lane::blur), Qt::RightButton, {}, QPoint(100, 10));
    EXPECT_EQ(model->currentTime(), before);
    const QUuid blur = QUuid::createUuid();
    model->setBlurs({BlurRegion{blur, 4, 6, QRectF(0.1, 0.1, 0.3, 0.2), BlurRegion::Style::blur, std::nullopt}});
    drag(Lane::blur, 250, -80);
    EXPECT_DOUBLE_EQ(model->blurs()[0].start, 0);
    EXPECT_DOUBLE_EQ(model->blurs()[0].end, 2);

    // An empty stretch of the speed lane clears the selection and seeks.
    QTest::mouseClick(mouse(Lane::speed), Qt::LeftButton, {}, QPoint(900, 10));
    EXPECT_FALSE(model->hasSelection());
    EXPECT_DOUBLE_EQ(model->currentTime(), 18);
}

TEST_F(EditorWindowOnX, PinchWheelAndRuler)
{
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 10),
                              QPointF(100, 10), mouse(Lane::sound)->mapToGlobal(QPointF(100, 10)), 0.1, QPointF(), 0);
    QApplication::sendEvent(mouse(Lane::sound), &pinch);
    EXPECT_NEAR(model->timelineScale(), 1.1, 1e-9);
    QWheelEvent up(QPointF(100, 10), mouse(Lane::zoom)->mapToGlobal(QPointF(100, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(mouse(Lane::zoom), &up);
    EXPECT_NEAR(model->timelineScale(), 1.21, 1e-9);

    // The ruler seeks, clamped to the movie.
    model->setTimelineScale(1);
    QApplication::processEvents();
    TimelineRuler* ruler = view->timeline()->ruler();
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_DOUBLE_EQ(model->currentTime(), 10);
    QTest::mouseMove(ruler, QPoint(1500, 5));
    EXPECT_DOUBLE_EQ(model->currentTime(), 20);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(1500, 5));
}

TEST_F(EditorWindowOnX, ThePlayerShowsThePictureFittedAndScrubsToTheExactFrame)
{
    PlayerView* player = view->playerView();
    ASSERT_TRUE(player);
    settle();
    const QRectF fitted = player->pictureRect();
    // 320 × 240 in the region: fitted by height, centred, black beside it.
    EXPECT_NEAR(fitted.height(), player->height(), 1);
    EXPECT_NEAR(fitted.center().x(), player->width() / 2.0, 1);
    const QImage picture = player->grab().toImage();
    EXPECT_EQ(picture.pixelColor(3, player->height() / 2), QColor(Qt::black));

    // The controls show while the pointer is over the view.
    QTest::mouseMove(player, QPoint(player->width() / 2, player->height() / 2));
    EXPECT_TRUE(processEventsUntil([&] { return player->controlsShown(); }, 5));

    // A scrub: the key frame's picture at once, then the exact frame.
    std::vector<int> shown;
    QObject::connect(player->player(), &platform::media::Player::frameChanged, player, [&] {
        if (const auto buffer = player->player()->currentFrame().buffer)
            shown.push_back(readFrameNumber(*buffer));
    });
    player->scrub(2.5);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.empty() && shown.back() == 75; }, 30));
    // First the key frame at or before 2.5 s (the encoder places them), then the exact one.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_LT(shown.front(), 75);
    EXPECT_NEAR(*player->shownTime(), 2.5, 1e-6);
    EXPECT_NEAR(model->currentTime(), 2.5, 1e-6);

    // Full screen is a window of its own; Esc leaves it.
    player->toggleFullScreen();
    QWidget* full = player->fullScreenWindow();
    ASSERT_TRUE(full);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(full));
    QTest::keyClick(full, Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return !player->fullScreenWindow(); }, 10));
}

TEST_F(EditorWindowOnX, APictureOfTheMappedWindow)
{
    model->setCuts({CutRange{QUuid::createUuid(), 12, 14}});
    model->setSplits({6});
    model->setZooms({ZoomSegment{QUuid::createUuid(), 2, 5, 2, QPointF(0.4, 0.4)}});
    model->setExportState(EditorModel::ExportState::done(dir.filePath("Talk edited.mp4")));
    model->seek(8);
    settle();
    QApplication::processEvents();
    const QImage picture = view->grab().toImage();
    if (const QString folder = qEnvironmentVariable("KESTRINE_WINDOW_PICTURES"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(folder + "/editor-on-x.png");
    }
    // The film strip under the clip lane's tint: the pattern's colours, not the bare blue lane.
    TimelineLane* clip = view->timeline()->lane(Lane::clip);
    std::set<QRgb> colours;
    for (int x = 20; x < 980; x += 7)
        colours.insert(picture.pixel(clip->mapTo(view.get(), QPoint(x, 30))));
    EXPECT_GT(colours.size(), 8u);
    // The player's picture in the middle of its region is the movie's, not black.
    const QPoint middle = view->playerRegion()->geometry().center();
    EXPECT_NE(picture.pixelColor(middle), QColor(Qt::black));
}

TEST_F(EditorWindowOnX, ThePlayIconFollowsThePlayersRateAndPlaybackRebuildsNoPage)
{
    model->seek(18.8);
    settle();
    EditorToolbar* bar = view->toolbar();
    QPointer<QWidget> page = view->page()->widget();
    QPointer<QWidget> trimCard = page->findChild<QWidget*>("trimCard");
    ASSERT_TRUE(trimCard);
    int published = 0;
    QObject::connect(model.get(), &EditorModel::currentTimeChanged, view.get(), [&] { ++published; });

    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    EXPECT_NE(model->playerRate(), 0);
    EXPECT_EQ(bar->playSymbol(), "pause.fill");
    // The movie plays to its end and the player stops by itself: the icon follows its rate.
    ASSERT_TRUE(processEventsUntil([&] { return model->playerRate() == 0; }, 15));
    QApplication::processEvents();
    EXPECT_EQ(bar->playSymbol(), "play.fill");
    EXPECT_GT(published, 10);
    EXPECT_GT(model->currentTime(), 19.5);
    // The playhead moved thirty times a second; the page was never built again.
    EXPECT_EQ(view->page()->widget(), page.data());
    EXPECT_TRUE(trimCard);
}

TEST_F(EditorWindowOnX, EveryTabFromTheStripOnTheMappedWindow)
{
    const QUuid zoom = QUuid::createUuid();
    const QUuid blur = QUuid::createUuid();
    model->setZooms({ZoomSegment{zoom, 2, 5, 2, QPointF(0.4, 0.4)}});
    model->setBlurs({BlurRegion{blur, 6, 9, QRectF(0.3, 0.3, 0.3, 0.2), BlurRegion::Style::blur, std::nullopt}});
    const struct {
        InspectorTab tab;
        const char* page;
    } tabs[] = {{InspectorTab::zoom, "page-zoom"}, {InspectorTab::blur, "page-blur"}, {InspectorTab::look, "page-look"},
                {InspectorTab::sound, "page-sound"}, {InspectorTab::edit, "page-edit"}};
    for (const auto& t : tabs) {
        QTest::mouseClick(view->tabs(), Qt::LeftButton, {}, view->tabs()->tabRect(t.tab).center().toPoint());
        EXPECT_EQ(model->inspectorTab(), t.tab);
        if (t.tab == InspectorTab::zoom)
            model->select(zoom);
        if (t.tab == InspectorTab::blur)
            model->setSelectedBlurID(blur);
        ASSERT_TRUE(processEventsUntil([&] {
            QWidget* shown = view->page()->widget();
            return shown && shown->objectName() == t.page
                && (t.tab != InspectorTab::zoom || model->aimImage().has_value())
                && (t.tab != InspectorTab::blur || model->blurImage().has_value());
        }, 30)) << t.page;
        QTest::qWait(100);
        QWidget* shown = view->page()->widget();
        EXPECT_TRUE(shown->isVisible());
        if (t.tab == InspectorTab::zoom) {
            // The real still of the movie under the aim pad, not the spinner.
            auto* pad = shown->findChild<AimPad*>();
            ASSERT_TRUE(pad);
            EXPECT_TRUE(pad->hasImage());
        }
        if (t.tab == InspectorTab::blur) {
            auto* pad = shown->findChild<BlurPad*>();
            ASSERT_TRUE(pad);
            EXPECT_TRUE(pad->hasImage());
            // A real click on the mapped pad places the region there.
            QTest::mouseClick(pad, Qt::LeftButton, {}, pad->pictureRect().center().toPoint());
            EXPECT_NEAR(model->blurs()[0].rect.center().x(), 0.5, 0.01);
        }
        keepPicture(view->grab().toImage(), "editor-on-x-" + rawValue(t.tab));
    }
}

TEST_F(EditorWindowOnX, ClosingPausesAtOnce)
{
    model->player()->play();
    ASSERT_NE(model->player()->rate(), 0);
    auto* player = model->player();
    view->closeContent();
    EXPECT_EQ(player->rate(), 0);
}

} // namespace

namespace {

// What the screen shows of `widget`, as a person sees it (the X server's picture).
QImage onScreen(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

} // namespace

// Typing narrows the command menu's list: the card shrinks, and the screen shows exactly what
// a full repaint shows (no outline or shadow of the taller card left behind); the card's bottom
// corners are round.
// Compares what the X server shows with a repaint: no other test's window may pass over it.
class EditorWindowOnXRealTime : public EditorWindowOnX {};

TEST_F(EditorWindowOnXRealTime, TheCommandMenuLeavesNoGhostWhenItsCardShrinks)
{
    model->setCommandMenuOpen(true);
    QApplication::processEvents();
    CommandMenu* menu = view->commandMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QTest::qWait(100);
    const QRect tall = menu->panel()->geometry();
    QTest::keyClicks(menu->findChild<QLineEdit*>(QStringLiteral("commandSearch")), QStringLiteral("zoom"));
    QTest::qWait(200);
    const QRect shortened = menu->panel()->geometry();
    ASSERT_LT(shortened.height(), tall.height());
    const QImage typed = onScreen(menu);
    keepPicture(typed, QStringLiteral("command-menu-after-typing"));
    menu->repaint();
    QTest::qWait(200);
    const QImage repainted = onScreen(menu);
    ASSERT_EQ(typed.size(), repainted.size());
    // The search field's blinking caret aside.
    QLineEdit* search = menu->findChild<QLineEdit*>(QStringLiteral("commandSearch"));
    const QRect field(search->mapTo(menu, QPoint(0, 0)), search->size());
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < typed.height(); ++y)
        for (int x = 0; x < typed.width(); ++x) {
            if (field.contains(x, y))
                continue;
            const QColor a = typed.pixelColor(x, y), b = repainted.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 6) {
                if (!differing)
                    first = QPoint(x, y);
                ++differing;
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y() << " (card now " << shortened.y() << "+"
                            << shortened.height() << ", was " << tall.height() << ")";
    // Round bottom corners: the very corner shows what lies around the card, not its fill.
    const QPoint corner = shortened.bottomLeft() + QPoint(1, -1);
    const QPoint inside = shortened.bottomLeft() + QPoint(24, -4);
    const QColor cornerColour = repainted.pixelColor(corner), fill = repainted.pixelColor(inside);
    EXPECT_GT(std::abs(cornerColour.lightness() - fill.lightness()), 4)
        << cornerColour.name().toStdString() << " " << fill.name().toStdString();
    model->setCommandMenuOpen(false);
}
