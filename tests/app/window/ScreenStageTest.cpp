/*
 * Tests the screen stage on its own, without the page around it. State goes in through the
 * recorder model, and the tests read back the card's geometry, the hint, the menus and the painted
 * pixels; menu entries and clicks are then triggered to see the model change in turn. Looks are
 * placed in the model before the stage is asked for its card or background. The later tests cover
 * side effects: the presets file on disk, the timer that runs while the stage is shown, pictures
 * read in the background, and which widget repaints for a new still.
 */
#include "WindowFixture.h"

#include "app/looks/BackgroundFill.h"
#include "app/window/RecordControls.h"
#include "app/window/ScreenStage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <sys/stat.h>

namespace kestrine::test {
namespace {

class Stage : public WindowFixture {
protected:
    ScreenStage& stage(QSize size = { 960, 540 })
    {
        // The size counts only on the first call; later calls return the same widget and ignore
        // their argument.
        if (!stage_) {
            stage_ = std::make_unique<ScreenStage>(model());
            stage_->resize(size);
        }
        return *stage_;
    }
    ~Stage() override { stage_.reset(); }

    // Replaces the model's whole preset library with one that has only a start preset. That preset
    // is a copy of the standard one, so anything besides the card and the background keeps its
    // standard value.
    void withLook(CardStyle card, BackgroundKind background = BackgroundKind::wallpaper())
    {
        PresetLibrary looks;
        LookPreset start = PresetLibrary::standardStart();
        start.look.card = card;
        start.look.background = background;
        looks.start = start;
        model().setLooks(looks);
    }

    // The texts of a menu's entries; checked ones end in " ✓", sections are "[title]".
    static QStringList entries(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions()) {
            // Section headers are separators that carry a text, so the empty ones are sorted out
            // first. The texts are the raw ones of the actions, in which a literal ampersand is
            // doubled.
            if (a->isSeparator() && a->text().isEmpty())
                out << "---";
            else if (a->isSeparator())
                out << "[" + a->text() + "]";
            else
                out << a->text() + (a->isChecked() ? " ✓" : "");
        }
        return out;
    }

    // Null until stage() is called; StillTimerStopsWhenTheStageLeaves resets it early to watch the
    // stage being destroyed.
    std::unique_ptr<ScreenStage> stage_;
};

TEST_F(Stage, CardRectangles)
{
    // The device row worked out: 0.07 of 540 is 37.8, leaving 464.4 of height; times 1170 / 2532
    // that is 214.6 of width, and centring in 960 puts x at 372.7. Rounded, this is (373, 38, 215,
    // 464). In the last row 54 off the top and bottom leaves 432, which at 16:9 is 768 wide and
    // starts at x = 96.
    const struct {
        bool backdrop;
        bool device;
        std::optional<QSizeF> still;
        double padding;
        QRectF card;
    } table[] = {
        // Background off, display: the whole stage.
        { false, false, QSizeF(1280, 800), 0.07, QRectF(0, 0, 960, 540) },
        // Background off, device: still a card with the look's padding.
        { false, true, QSizeF(1170, 2532), 0.07, QRectF(373, 38, 215, 464) },
        // Padding 0 with a still of the stage's aspect: the whole stage.
        { true, false, QSizeF(1920, 1080), 0, QRectF(0, 0, 960, 540) },
        // Before any still: the stage's own aspect inside the margin.
        { true, false, std::nullopt, 0.1, QRectF(96, 54, 768, 432) },
    };
    for (const auto& row : table) {
        withLook(CardStyle{ row.padding, 0.025, 0.55, false });
        model().setScreenBackdrop(row.backdrop);
        model().assignScreenSource(row.device ? ScreenSource::device("pad") : ScreenSource::display(1));
        // The last row has to clear the still that the row before it set, so that the card falls
        // back to the stage's own aspect.
        if (row.still)
            model().setSourcePreview(QImage(row.still->toSize(), QImage::Format_RGB32));
        else
            model().setSourcePreview(std::nullopt);
        // The size is passed in, so the result does not depend on the stage being shown or laid
        // out.
        EXPECT_EQ(stage().screenCard(QSizeF(960, 540)), row.card)
            << row.backdrop << row.device << " " << row.padding;
    }
}

TEST_F(Stage, BubblePreviewDiameter)
{
    // The preset size shrinks with the card: 756 / 1512 is one half and gives 170, while a medium
    // bubble at full scale is 240. For the small one 100 / 1512 is about 0.07, so the lower limit
    // of 44 applies. A screen width that is missing, 0 or NaN gives the same 170 as a width of
    // 1512.
    const struct {
        BubbleSize size;
        double card;
        std::optional<double> screen;
        double diameter;
    } table[] = {
        { BubbleSize::large, 756, 1512, 170 },
        { BubbleSize::small, 100, 1512, 44 },       // never below 44
        { BubbleSize::large, 756, 0, 170 },         // a width of 0 is no main screen
        { BubbleSize::large, 756, std::nullopt, 170 },
        { BubbleSize::medium, 1920, 1920, 240 },
        { BubbleSize::large, 756, std::nan(""), 170 },
    };
    for (const auto& row : table)
        EXPECT_DOUBLE_EQ(ScreenStage::bubbleDiameter(row.size, row.card, row.screen), row.diameter)
            << int(row.size) << " " << row.card << " " << row.screen.value_or(-1);

    // Shown only before a still and with the camera on; centred at the normalised centre.
    model().setCameraEnabled(true);
    model().setBubbleCenter(QPointF(0, 0));
    model().loadDemoState(demoPicture(), true, true);
    // Set again after the demo state is loaded, so that the test does not depend on the centre
    // that state brings.
    model().setBubbleCenter(QPointF(0, 0));
    model().setSourcePreview(std::nullopt);
    ScreenStage& s = stage();
    s.show();
    ASSERT_TRUE(s.bubblePreview()->isVisible());
    // (0, 0) is the card's bottom-left corner.
    EXPECT_EQ(s.bubblePreview()->geometry().center(), QPoint(0, 539));
    model().setSourcePreview(QImage(1280, 720, QImage::Format_RGB32));
    EXPECT_FALSE(s.bubblePreview()->isVisible());
}

TEST_F(Stage, Hints)
{
    model().setScreenDisplays({ option(ScreenSource::display(1), "Built-in Display"), option(ScreenSource::display(2), "Studio") });
    model().setScreenWindows({ option(ScreenSource::window(7), "Notes — Draft") });
    model().setScreenDevices({ option(ScreenSource::device("pad"), "Anna's iPad") });
    // An empty hint is expected in two cases: without the permission, where the permission card
    // speaks instead, and while a display is being recorded. For a window, only the camera setting
    // separates the two texts.
    const struct {
        bool permission;
        ScreenSource source;
        bool recording;
        bool camera;
        const char* hint;
    } table[] = {
        { false, ScreenSource::display(1), false, true, "" },
        { true, ScreenSource::device("pad"), true, true, "Recording Anna's iPad. Use the phone as normal; it shows here live." },
        { true, ScreenSource::device("pad"), false, false,
          "Use your Anna's iPad as normal: everything on it is recorded, with its sound if Computer audio is on. This "
          "window stays open and shows it live." },
        { true, ScreenSource::display(1), true, true, "" },
        { true, ScreenSource::window(7), false, true,
          "Only this window's area is recorded. Drag the round bubble over it to include your camera." },
        { true, ScreenSource::display(2), false, true,
          "Drag the bubble on your desktop to place it. While recording, the bar at the bottom zooms, takes "
          "screenshots and switches to your face." },
        { true, ScreenSource::window(7), false, false,
          "Camera is off: only your screen is recorded. This window hides while you record." },
    };
    ScreenStage& s = stage();
    for (const auto& row : table) {
        // Recording is ended first and set last, so a row's source, camera and permission never
        // change in the middle of the previous row's take.
        model().setIsRecording(false);
        model().setCameraEnabled(row.camera);
        model().assignScreenSource(row.source);
        permissions->screen = row.permission;
        model().setScreenPermission(row.permission);
        model().setIsRecording(row.recording);
        EXPECT_EQ(s.hint(), row.hint);
        // isHidden() reports the widget's own flag, which works here although the stage is never
        // shown; isVisible() would be false throughout.
        EXPECT_EQ(s.permissionCard()->isHidden(), row.permission);
        // The source menu: disabled while recording or without the permission.
        EXPECT_EQ(s.sourceMenu()->isEnabled(), row.permission && !row.recording);
    }
}

TEST_F(Stage, SourceZoomAndBackgroundMenus)
{
    model().setScreenDisplays({ option(ScreenSource::display(1), "Built-in & <b>Display</b>"), option(ScreenSource::display(2), "Studio") });
    model().setScreenWindows({});
    model().setScreenDevices({ option(ScreenSource::device("pad"), "iPad") });
    model().assignScreenSource(ScreenSource::display(2));
    ScreenStage& s = stage();
    // The ampersand is doubled because Qt menus would otherwise take it as a shortcut mark. With
    // no windows the section keeps a line saying so, and the connected iPad is not listed while a
    // display is the source.
    EXPECT_EQ(entries(s.sourceMenu()->menu()),
              QStringList({ "[Screens]", "Built-in && <b>Display</b>", "Studio ✓", "[Windows]", "No app windows open", "---",
                            "Refresh list" }));
    EXPECT_EQ(s.sourceMenu()->labelSymbol(), "display");
    EXPECT_EQ(s.sourceMenu()->labelText(), "Studio");
    // Choosing an entry sets the source.
    s.sourceMenu()->menu()->actions()[1]->trigger();
    // Index 0 is the "[Screens]" header, so index 1 is the first display.
    EXPECT_EQ(model().screenSource(), ScreenSource::display(1));
    model().assignScreenSource(ScreenSource::device("pad"));
    // With a device as the source the menu changes its content: the two displays are gone and only
    // devices are listed.
    EXPECT_EQ(entries(s.sourceMenu()->menu()), QStringList({ "[iPhone && iPad (by cable)]", "iPad ✓", "---", "Refresh list" }));
    EXPECT_EQ(s.sourceMenu()->labelSymbol(), "iphone");

    model().setMouseZoom(MouseZoom::gentle);
    model().setZoomLevel(2);
    EXPECT_EQ(s.zoomMenu()->labelText(), "Zoom 1.5×");
    // One menu serves two independent settings, each with its own check mark. The button's label
    // follows the click zoom, so it reads 1.5× although the recording bar's level is 2.
    EXPECT_EQ(entries(s.zoomMenu()->menu()), QStringList({ "[Zoom where you click]", "Off", "1.5× ✓", "2×",
                                                           "[Zoom in from the recording bar]", "1×", "1.5×", "2× ✓", "3×" }));
    // Index 8 is the last entry, "3×": the first header and its three choices take 0 to 3, the
    // second header 4, and its choices 5 to 8.
    s.zoomMenu()->menu()->actions()[8]->trigger();
    EXPECT_EQ(model().zoomLevel(), 3);
    EXPECT_EQ(defaults->doubleValue("zoomAreaLevel"), 3);
    model().setMouseZoom(MouseZoom::off);
    EXPECT_EQ(s.zoomMenu()->labelText(), "Zoom");

    // "As recorded" in the look: the label reads "Wallpaper" and "Blurred wallpaper" is checked.
    withLook(CardStyle{}, BackgroundKind::recorded());
    model().setScreenBackdrop(true);
    EXPECT_EQ(s.backgroundMenu()->labelText(), "Wallpaper");
    EXPECT_EQ(s.backgroundMenu()->labelSymbol(), "photo.fill");
    QStringList background = entries(s.backgroundMenu()->menu());
    EXPECT_EQ(background.mid(0, 3), QStringList({ "Off: the screen fills the video", "[Screen on a background]", "Blurred wallpaper ✓" }));
    EXPECT_EQ(background.last(), "Colours, pictures, padding and shadow… (Looks)");
    // The sum is 22 and includes headers and separators, as entries() lists those too.
    EXPECT_EQ(background.size(), 1 + 1 + 1 + 8 + 1 + 8 + 1 + 1);
    // A colour from the Looks page is offered as one more entry, checked.
    withLook(CardStyle{}, BackgroundKind::color(RGB{ 1, 0, 0 }));
    background = entries(s.backgroundMenu()->menu());
    // Index 0 is "Off", 1 the header, 2 the blurred wallpaper and 3 to 10 the first group of
    // eight, so the extra entry lands at 11.
    EXPECT_EQ(background[11], "Colour ✓");
    EXPECT_EQ(s.backgroundMenu()->labelText(), "Colour");
    model().setScreenBackdrop(false);
    // The look still holds the colour; only the switch is off, and the label follows the switch.
    EXPECT_EQ(s.backgroundMenu()->labelText(), "No background");
    EXPECT_EQ(s.backgroundMenu()->labelSymbol(), "photo");
    EXPECT_EQ(entries(s.backgroundMenu()->menu())[0], "Off: the screen fills the video ✓");
    // The Looks entry asks for the Looks page.
    s.backgroundMenu()->menu()->actions().last()->trigger();
    EXPECT_TRUE(model().showLooksPage());

    // With the camera off the bar holds only the two menus; while recording the bubble size stays usable.
    model().setCameraEnabled(false);
    // The stage is not shown in this test, so the hidden flag of the surrounding widget is read
    // instead of its visibility.
    EXPECT_TRUE(s.bubbleSizes()->parentWidget()->isHidden());
    model().setCameraEnabled(true);
    model().setIsRecording(true);
    EXPECT_FALSE(s.zoomMenu()->isEnabled());
    EXPECT_FALSE(s.backgroundMenu()->isEnabled());
    EXPECT_TRUE(s.bubbleSizes()->isEnabled());
    // Clicks the third option at its drawn place, which tests the control's hit areas along with
    // the change in the model.
    QTest::mouseClick(s.bubbleSizes(), Qt::LeftButton, {}, s.bubbleSizes()->optionRect(2).center());
    EXPECT_EQ(model().bubbleSize(), BubbleSize::large);
}

TEST_F(Stage, PickBackgroundWritesThePresetsFile)
{
    ScreenStage& s = stage();
    model().setScreenBackdrop(false);
    // With no start preset yet, the one found after the pick must have been made by it.
    ASSERT_FALSE(model().looks().start.has_value());
    // A gradient chosen while the background is off sets it and turns it on.
    s.pickBackground(BackgroundKind::gradient(3));
    EXPECT_TRUE(model().screenBackdrop());
    ASSERT_TRUE(model().looks().start.has_value());
    EXPECT_EQ(model().looks().newRecordings().look.background, BackgroundKind::gradient(3));
    // A copy of the built-in look, with the new background.
    EXPECT_EQ(model().looks().start->look.card, PresetLibrary::standardStart().look.card);
    // Read back from disk into a new library, since the model alone could be right without
    // anything having been written.
    const PresetLibrary saved = PresetLibrary::load(model().presetsURL());
    ASSERT_TRUE(saved.start.has_value());
    EXPECT_EQ(saved.start->look.background, BackgroundKind::gradient(3));
    // "Off" leaves the look unchanged.
    entries(s.backgroundMenu()->menu());
    s.backgroundMenu()->menu()->actions()[0]->trigger();
    // Only the switch changes, so the gradient is still there when the background is turned on
    // again.
    EXPECT_FALSE(model().screenBackdrop());
    EXPECT_EQ(model().looks().newRecordings().look.background, BackgroundKind::gradient(3));

    // An unwritable presets file: the choice is kept for the run.
    QFile::remove(model().presetsURL());
    QDir().mkpath(model().presetsURL()); // a folder where the file should be
    s.pickBackground(BackgroundKind::photo("dunes"));
    // Saving cannot succeed here, so this value can only come from memory.
    EXPECT_EQ(model().looks().newRecordings().look.background, BackgroundKind::photo("dunes"));
    EXPECT_TRUE(model().screenBackdrop());
}

TEST_F(Stage, StillTimerStopsWhenTheStageLeaves)
{
    model().setScreenPermission(true);
    // Other parts of the fixture may have timers of their own, so the counts are compared with
    // this starting value.
    const int before = clock->pendingTimers();
    ScreenStage& s = stage();
    s.show();
    settle();
    EXPECT_EQ(clock->pendingTimers(), before + 1);
    s.hide();
    EXPECT_EQ(clock->pendingTimers(), before);
    s.show();
    settle();
    // One more than at the start, not two: showing the stage again must not stack a second timer
    // on the first.
    EXPECT_EQ(clock->pendingTimers(), before + 1);
    // Destroyed while still shown, so the timer has to be cancelled by the teardown itself and not
    // by a hide() beforehand.
    stage_.reset();
    EXPECT_EQ(clock->pendingTimers(), before);
}

TEST_F(Stage, AFifoPictureGivesThePlaceholderWithoutBlocking)
{
    const QString fifo = home.path() + "/picture.fifo";
    // Opening a FIFO for reading waits until something opens it for writing. Nothing does here, so
    // a plain read while painting would hang the test.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    withLook(CardStyle{}, BackgroundKind::image(fifo));
    model().setScreenBackdrop(true);
    ScreenStage& s = stage();
    s.show();
    QElapsedTimer timer;
    timer.start();
    const QImage picture = s.grab().toImage();
    settle();
    // No read may be left waiting either: the FIFO must not simply be passed to a background read
    // that would never end.
    EXPECT_EQ(BackgroundPreview::pendingReads(), 0);
    // The placeholder grey shows at the stage's edge, beside the card.
    const QColor edge = picture.pixelColor(10, 270);
    EXPECT_TRUE(near(edge, QColor(0x3b, 0x3b, 0x3c), 30)) << edge.name().toStdString();

    // A picture that is a regular file loads off the main thread and then shows.
    const QString file = home.path() + "/red.png";
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(file));
    withLook(CardStyle{}, BackgroundKind::image(file));
    // This grab paints while the file may still be loading, so its picture is dropped; the colour
    // is read from a second grab after the pending reads are done.
    s.grab();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BackgroundPreview::pendingReads() == 0; }, 5000));
    settle();
    const QImage loaded = s.grab().toImage();
    EXPECT_TRUE(near(loaded.pixelColor(10, 270), Qt::red, 10)) << loaded.pixelColor(10, 270).name().toStdString();
}

TEST_F(Stage, ANewStillRepaintsOnlyThePreviewStill)
{
    model().setScreenBackdrop(true);
    // A still is in place before counting starts, and the next one has the same size. The card's
    // geometry therefore stays the same, and only the picture changes.
    model().setSourcePreview(QImage(1280, 720, QImage::Format_RGB32));
    ScreenStage& s = stage();
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    settle();
    int stillPaints = 0;
    // Nested so that both counts cover the same single change: the outer one is for the stage, the
    // inner one for the still inside it.
    const int stagePaints = countPaints(&s, [&] {
        stillPaints = countPaints(s.still(), [&] {
            QImage next(1280, 720, QImage::Format_RGB32);
            next.fill(Qt::green);
            // Goes through live(), the route for frequent updates that the meter test uses too,
            // and not through the model's own setter used above.
            model().live().setSourcePreview(next);
            QTest::qWait(20);
            settle();
        });
    });
    EXPECT_GE(stillPaints, 1);
    EXPECT_EQ(stagePaints, 0);
}

} // namespace
} // namespace kestrine::test
