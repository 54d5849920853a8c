// The shared look controls on bindings of the test's own: the value texts of the sliders, the
// pointer style controls, the motion picker and the background picker (its grids, clicks,
// editor rows, sliders and refusals). A refresh never writes; every user action writes once.
#include "app/looks/BackgroundPicker.h"
#include "app/looks/LookControls.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QGridLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace kestrine {
namespace {

// A value held by the test, with the writes counted.
template <class T>
struct Held {
    // Tests may assign this directly to stand for a change made elsewhere. That bypasses the count
    // and tells no control, so a control already built on the binding needs refresh() to show it.
    T value;
    int writes = 0;
    // Both functions capture this, so the holder must stay at its address and outlive every
    // control built on the binding. Each call of the setter counts, even one that stores an equal
    // value.
    Binding<T> binding()
    {
        return { [this] { return value; }, [this](const T& v) { value = v; ++writes; } };
    }
};

// Clicks the middle of the option's own rectangle, so the choice passes through the widget's mouse
// handling and not through a setter.
void clickOption(SegmentButtons* buttons, int index)
{
    QTest::mouseClick(buttons, Qt::LeftButton, {}, buttons->optionRect(index).center());
}

TEST(LookFormat, SliderTexts)
{
    // Corners are a share of 0.08: 0.025 / 0.08 is 31.25%, shown as 31%. A half rounds up, so a
    // padding of 0.125 reads 13%. The smallest values get a word before rounding can lift them:
    // 0.0005 is 0.6% of the corner range but reads "Square", and a shadow of 0.009 reads "Off",
    // not 1%.
    const struct {
        QString (*format)(double);
        double value;
        const char* shown;
    } cases[] = {
        { LookFormat::padding, 0.07, "7%" },      { LookFormat::padding, 0.125, "13%" },
        { LookFormat::padding, 0, "0%" },         { LookFormat::corners, 0.025, "31%" },
        { LookFormat::corners, 0.0005, "Square" }, { LookFormat::corners, 0.001, "1%" },
        { LookFormat::corners, 0.08, "100%" },    { LookFormat::shadow, 0.009, "Off" },
        { LookFormat::shadow, 0.01, "1%" },       { LookFormat::shadow, 0.55, "55%" },
        { LookFormat::size, 1.5, "1.5×" },        { LookFormat::size, 2, "2×" },
        { LookFormat::size, 1.1, "1.1×" },        { LookFormat::size, 2.25, "2.25×" },
    };
    // The expected texts hold the multiplication sign, which isn't ASCII, so they are decoded as
    // UTF-8 before comparing.
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.value), QString::fromUtf8(c.shown)) << c.value;
}

TEST(CursorStyleControls, ShowsTheStyleWithoutWriting)
{
    Held<CursorStyle> style{ CursorStyle{} };
    CursorStyleControls controls(style.binding());
    // These expectations pin the defaults of CursorStyle. Changing a default there means changing
    // them here.
    EXPECT_EQ(controls.sizeText(), QString::fromUtf8("1.5×"));
    EXPECT_EQ(controls.smoothing()->selected(), 2); // Medium
    EXPECT_EQ(controls.click()->selected(), 1);     // Ring
    EXPECT_FALSE(controls.clickSound()->isChecked());
    EXPECT_FALSE(controls.hideWhenIdle()->isChecked());

    // The value changes behind the control's back, so only refresh() can bring the new text. 1.1
    // is not a quarter step, yet it shows as it stands: snapping belongs to dragging, not to
    // display.
    style.value.size = 1.1;
    controls.refresh();
    EXPECT_EQ(controls.sizeText(), QString::fromUtf8("1.1×"));
    EXPECT_EQ(style.writes, 0);
}

TEST(CursorStyleControls, SizeSnapsToQuarters)
{
    // 2.1 is 8.4 quarters and falls to 2, 2.9 is 11.6 quarters and rises to 3. 2.125 lies exactly
    // between two steps and goes up to 2.25.
    const struct {
        double dragged;
        double stored;
        const char* shown;
    } cases[] = { { 2.1, 2, "2×" }, { 2.125, 2.25, "2.25×" }, { 1, 1, "1×" }, { 2.9, 3, "3×" } };
    for (const auto& c : cases) {
        Held<CursorStyle> style{ CursorStyle{} };
        CursorStyleControls controls(style.binding());
        controls.sizeSlider()->moveTo(c.dragged);
        // Quarters are exact in binary floating point, so plain equality holds here without a
        // tolerance.
        EXPECT_EQ(style.value.size, c.stored) << c.dragged;
        EXPECT_EQ(controls.sizeText(), QString::fromUtf8(c.shown)) << c.dragged;
        EXPECT_EQ(style.writes, 1);
    }
}

TEST(CursorStyleControls, SmoothingShowsTheNearestStep)
{
    // Option 1 stands for 0.3 and option 3 for 1, as the clicks in this test and the next one
    // show. Values between steps pick a neighbour: 0.9 lights option 3, and 0.15 goes down to
    // option 0.
    const struct {
        double stored;
        int shown;
    } cases[] = { { 0.5, 2 }, { 0.1, 0 }, { 0.9, 3 }, { 0.15, 0 }, { 0.3, 1 }, { 1, 3 } };
    for (const auto& c : cases) {
        CursorStyle s;
        s.smoothing = c.stored;
        Held<CursorStyle> style{ s };
        CursorStyleControls controls(style.binding());
        EXPECT_EQ(controls.smoothing()->selected(), c.shown) << c.stored;
        // The lit option is only an approximation of the stored number. Writing it back on opening
        // would silently turn 0.9 into 1.
        EXPECT_EQ(style.value.smoothing, c.stored) << "kept until a step is chosen";
    }
    CursorStyle s;
    s.smoothing = 0.5;
    Held<CursorStyle> style{ s };
    CursorStyleControls controls(style.binding());
    // Only a click replaces the number: 0.5 becomes exactly the 0.3 of the chosen step.
    clickOption(controls.smoothing(), 1);
    EXPECT_EQ(style.value.smoothing, 0.3);
    EXPECT_EQ(controls.smoothing()->selected(), 1);
}

TEST(CursorStyleControls, EachControlChangesOneField)
{
    // Each field starts at a value its action will change, such as pulse before none and a size of
    // 2 before 1.25. An action that did nothing would therefore fail the comparison.
    const CursorStyle start{ 2, 0.3, CursorStyle::ClickEffect::pulse, false, true };
    const struct {
        const char* control;
        // The generic lambdas in the table become callable through this type, which fixes their
        // parameter as CursorStyleControls.
        std::function<void(CursorStyleControls&)> act;
        std::function<void(CursorStyle&)> expect;
    } cases[] = {
        { "click sound", [](auto& c) { QTest::mouseClick(c.clickSound(), Qt::LeftButton); },
          [](CursorStyle& s) { s.clickSound = true; } },
        { "hide when still", [](auto& c) { QTest::mouseClick(c.hideWhenIdle(), Qt::LeftButton); },
          [](CursorStyle& s) { s.hideWhenIdle = false; } },
        { "click effect", [](auto& c) { clickOption(c.click(), 0); },
          [](CursorStyle& s) { s.click = CursorStyle::ClickEffect::none; } },
        { "smoothing", [](auto& c) { clickOption(c.smoothing(), 3); }, [](CursorStyle& s) { s.smoothing = 1; } },
        { "size", [](auto& c) { c.sizeSlider()->moveTo(1.26); }, [](CursorStyle& s) { s.size = 1.25; } },
    };
    for (const auto& c : cases) {
        Held<CursorStyle> style{ start };
        CursorStyleControls controls(style.binding());
        c.act(controls);
        // The expected style is the start with one field changed, and the whole struct is
        // compared, so a control that also disturbs a neighbouring field fails.
        CursorStyle expected = start;
        c.expect(expected);
        EXPECT_EQ(style.value, expected) << c.control;
        EXPECT_EQ(style.writes, 1) << c.control;
    }
}

TEST(MotionPicker, BlurBlockAndGifNote)
{
    // The note needs three things at once: the blur block shown, the GIF flag set and a blur other
    // than off. The first row has the flag and high blur but no block, so the note stays hidden
    // too.
    const struct {
        bool showBlur;
        bool gifNote;
        MotionBlur blur;
        bool blockShown;
        bool noteShown;
    } cases[] = {
        { false, true, MotionBlur::high, false, false }, { true, true, MotionBlur::off, true, false },
        { true, true, MotionBlur::low, true, true },     { true, true, MotionBlur::medium, true, true },
        { true, true, MotionBlur::high, true, true },    { true, false, MotionBlur::high, true, false },
    };
    for (const auto& c : cases) {
        LookStyle look;
        look.motionBlur = c.blur;
        Held<LookStyle> held{ look };
        MotionPicker picker(held.binding());
        // The flags are functions, so the picker can ask again later. Nothing refreshes it between
        // this call and the checks, so setFlags() itself must bring the block and the note up to
        // date.
        picker.setFlags([&] { return c.showBlur; }, [&] { return c.gifNote; });
        // isHidden() is asked because the picker is not on screen: isVisible() would be false for
        // its children whatever the flags say.
        EXPECT_EQ(!picker.blurBlock()->isHidden(), c.blockShown) << c.showBlur << c.gifNote << int(c.blur);
        EXPECT_EQ(!picker.gifNote()->isHidden(), c.noteShown) << c.showBlur << c.gifNote << int(c.blur);
        EXPECT_EQ(held.writes, 0);
    }
}

TEST(MotionPicker, ChoicesWriteTheirFieldOnly)
{
    const LookStyle start{ BackgroundKind::gradient(3), CardStyle{ 0.1, 0.04, 0.3, false }, ZoomSpeed::medium,
                           MotionBlur::off };
    Held<LookStyle> held{ start };
    MotionPicker picker(held.binding());
    picker.setFlags([] { return true; }, [] { return true; });
    EXPECT_EQ(picker.zoomSpeed()->selected(), 1);
    EXPECT_TRUE(picker.gifNote()->isHidden());

    // The expected look gathers the changes click by click, so each comparison also proves that
    // the earlier choice and the untouched background and card survived.
    clickOption(picker.zoomSpeed(), 2);
    LookStyle expected = start;
    expected.zoomSpeed = ZoomSpeed::fast;
    EXPECT_EQ(held.value, expected);

    clickOption(picker.motionBlur(), 1);
    expected.motionBlur = MotionBlur::low;
    EXPECT_EQ(held.value, expected);
    EXPECT_FALSE(picker.gifNote()->isHidden()) << "shown at once";
    clickOption(picker.motionBlur(), 0);
    EXPECT_TRUE(picker.gifNote()->isHidden());
    // Three clicks, three writes: showing and hiding the note adds none.
    EXPECT_EQ(held.writes, 3);
}

// ---- Background picker ----

class FakeChooser final : public PictureChooser {
public:
    // No value stands for a cancelled dialog. The answer stays in place after a call, so a test
    // sets it again before each different choice.
    std::optional<QString> answer;
    int asked = 0;
    std::optional<QString> choose(QWidget*) override
    {
        ++asked;
        return answer;
    }
};

struct PickerRig {
    // The parameter hides the member of the same name and has been moved from by the time the
    // picker is built, so the binding must be taken through this->kind.
    explicit PickerRig(BackgroundKind kind, bool recorded = false, bool none = false)
        : kind{ std::move(kind) }
        , picker(this->kind.binding(), card.binding(), [=] { return recorded; }, [=] { return none; })
    {
        // The rig keeps its own share of the chooser, so a test can change the answer after
        // handing it over.
        picker.setChooser(chooser);
    }
    Held<BackgroundKind> kind;
    Held<CardStyle> card{ CardStyle{} };
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    // Must stay the last member. Members are built in declaration order and destroyed in reverse,
    // so the values behind the bindings exist before the picker and outlive it.
    BackgroundPicker picker;

    // Finds a swatch by its tooltip, looking through the choices before the photos; the first
    // match wins.
    BackgroundSwatch* swatch(const QString& label)
    {
        for (auto* list : { &picker.choiceSwatches(), &picker.photoSwatches() })
            for (auto* s : *list)
                if (s->toolTip() == label)
                    return s;
        // Records the failure and carries on, since the fatal GoogleTest macros can't be used in a
        // function that returns a value.
        ADD_FAILURE() << label.toStdString();
        return nullptr;
    }
    // Collects every ringed swatch from both grids, not just the first, so two rings at once, or
    // one left behind in the other grid, show up in the comparison.
    std::vector<QString> selected()
    {
        std::vector<QString> on;
        for (auto* list : { &picker.choiceSwatches(), &picker.photoSwatches() })
            for (auto* s : *list)
                if (s->selected())
                    on.push_back(s->toolTip());
        return on;
    }
};

TEST(BackgroundPicker, ChoiceGridInRowsOfFive)
{
    // Twelve swatches are there in any case and each flag adds one, giving 13 or 14. With both
    // flags "As recorded" comes first.
    const struct {
        bool recorded, none;
        std::size_t swatches;
        const char* first;
    } cases[] = { { false, false, 12, "Wallpaper" }, { true, true, 14, "As recorded" }, { false, true, 13, "None" } };
    for (const auto& c : cases) {
        PickerRig rig(BackgroundKind::wallpaper(), c.recorded, c.none);
        const auto& swatches = rig.picker.choiceSwatches();
        ASSERT_EQ(swatches.size(), c.swatches);
        EXPECT_EQ(swatches.front()->toolTip(), QString::fromUtf8(c.first));
        // Counted from the end, because the optional swatches at the front shift the other
        // positions.
        EXPECT_EQ(swatches[swatches.size() - 3]->toolTip(), "Custom gradient");
        EXPECT_EQ(swatches.back()->toolTip(), "Picture");
        std::vector<int> perRow(3, 0);
        for (auto* s : swatches) {
            int row, column, rs, cs;
            // The row is read from the layout itself, so the test checks where a swatch was placed
            // and not merely its order in the list.
            rig.picker.choiceGrid()->getItemPosition(rig.picker.choiceGrid()->indexOf(s), &row, &column, &rs, &cs);
            ++perRow[std::size_t(row)];
        }
        EXPECT_EQ(perRow[0], 5);
        EXPECT_EQ(perRow[1], 5);
        // The last row takes what two full rows leave: 2, 4 or 3 swatches in the three cases.
        EXPECT_EQ(perRow[2], int(c.swatches) - 10);
        EXPECT_EQ(rig.picker.photoSwatches().size(), PhotoBackground::all().size());
        EXPECT_EQ(rig.kind.writes, 0);
    }
}

TEST(BackgroundPicker, Clicks)
{
    const RGB mine{ 0.1, 0.2, 0.3 };
    const QString photo = PhotoBackground::all().front().name;
    const QString photoTitle = PhotoBackground::all().front().title;
    // The "afresh" rows come from another kind and get the starting colours; the "kept" rows click
    // the swatch of the kind already in use, which must not reset the colours. A cancelled picture
    // leaves both the kind and the ring on the gradient.
    const struct {
        const char* name;
        BackgroundKind before;
        QString swatch;
        std::optional<QString> chosenFile;
        BackgroundKind after;
        QString ring;
    } cases[] = {
        { "gradient", BackgroundKind::wallpaper(), GradientPreset::all()[2].name, {}, BackgroundKind::gradient(2),
          GradientPreset::all()[2].name },
        { "custom gradient afresh", BackgroundKind::wallpaper(), "Custom gradient", {},
          BackgroundPicker::freshCustomGradient(), "Custom gradient" },
        { "custom gradient kept", BackgroundKind::customGradient(mine, mine), "Custom gradient", {},
          BackgroundKind::customGradient(mine, mine), "Custom gradient" },
        { "colour afresh", BackgroundKind::gradient(1), "Colour", {}, BackgroundPicker::freshColor(), "Colour" },
        { "colour kept", BackgroundKind::color(mine), "Colour", {}, BackgroundKind::color(mine), "Colour" },
        { "picture cancelled", BackgroundKind::gradient(1), "Picture", std::nullopt, BackgroundKind::gradient(1),
          GradientPreset::all()[1].name },
        { "picture chosen", BackgroundKind::gradient(1), "Picture", QStringLiteral("/a/b/My shot.png"),
          BackgroundKind::image("/a/b/My shot.png"), "Picture" },
        { "photo", BackgroundKind::wallpaper(), photoTitle, {}, BackgroundKind::photo(photo), photoTitle },
    };
    for (const auto& c : cases) {
        PickerRig rig(c.before);
        rig.chooser->answer = c.chosenFile;
        QTest::mouseClick(rig.swatch(c.swatch), Qt::LeftButton);
        EXPECT_EQ(rig.kind.value, c.after) << c.name;
        // Comparing with a list of one demands exactly one ring across both grids.
        EXPECT_EQ(rig.selected(), std::vector<QString>{ c.ring }) << c.name;
        EXPECT_EQ(rig.card.writes, 0) << c.name;
    }
}

TEST(BackgroundPicker, EditorRowOfTheKind)
{
    PickerRig rig(BackgroundKind::customGradient(RGB{ 1, 0, 0 }, RGB{ 0, 0, 1 }));
    ASSERT_EQ(rig.picker.colorWells().size(), 2u);
    // A half-opaque colour from the panel is stored opaque; the other end stays.
    emit rig.picker.colorWells()[1]->picked(*ColorWell::stored(QColor::fromRgbF(0, 1, 0, 0.5f)));
    EXPECT_EQ(rig.kind.value, BackgroundKind::customGradient(RGB{ 1, 0, 0 }, RGB{ 0, 1, 0 }));
    // A default QColor is invalid and has no stored form, so the result must be tested before it
    // is dereferenced wherever the colour may be invalid.
    EXPECT_FALSE(ColorWell::stored(QColor()).has_value());

    rig.picker.colorWells()[0]->click();
    ASSERT_NE(rig.picker.colorWells()[0]->dialog(), nullptr);
    // The colour panel doesn't block the window, and it offers opacity although stored colours are
    // opaque.
    EXPECT_FALSE(rig.picker.colorWells()[0]->dialog()->isModal());
    EXPECT_TRUE(rig.picker.colorWells()[0]->dialog()->testOption(QColorDialog::ShowAlphaChannel));
    // Changing the current colour is enough to write it; the panel need not be accepted. The first
    // end goes from red to opaque black while the green set above stays.
    rig.picker.colorWells()[0]->dialog()->setCurrentColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    EXPECT_EQ(rig.kind.value, BackgroundKind::customGradient(RGB{ 0, 0, 0 }, RGB{ 0, 1, 0 }));
    rig.picker.colorWells()[0]->dialog()->close();

    // Set directly, so refresh() has to swap the editor row. The wells of the gradient go with it,
    // which is why they are fetched anew at each use and not kept in a variable.
    rig.kind.value = BackgroundKind::image("/a/b/My shot.png");
    rig.picker.refresh();
    EXPECT_EQ(rig.picker.pictureName(), "My shot.png");
    EXPECT_TRUE(rig.picker.colorWells().empty());
    rig.chooser->answer = QStringLiteral("/c/Other.jpg");
    // The button goes through the same chooser as the "Picture" swatch, and the row shows the new
    // file name without a refresh() from the test.
    rig.picker.changeButton()->click();
    EXPECT_EQ(rig.kind.value, BackgroundKind::image("/c/Other.jpg"));
    EXPECT_EQ(rig.picker.pictureName(), "Other.jpg");

    // The replacement character stands where a name could not be decoded as text. Such a path is
    // refused: the previous picture stays and a message tells the user why.
    rig.chooser->answer = QStringLiteral("/c/Bad") + QChar(QChar::ReplacementCharacter) + ".png";
    rig.picker.changeButton()->click();
    EXPECT_EQ(rig.kind.value, BackgroundKind::image("/c/Other.jpg"));
    EXPECT_EQ(rig.picker.refusal(), "This picture's name can't be stored. Rename it and choose it again.");
}

TEST(BackgroundPicker, SlidersHiddenForNoneAndBackUnchanged)
{
    PickerRig rig(BackgroundKind::wallpaper(), false, true);
    // Values that their texts only approximate: 0.125 reads 13% and 0.0005 reads "Square". If
    // hiding and showing the sliders wrote back what they display, the comparison below would
    // notice.
    rig.card.value = CardStyle{ 0.125, 0.0005, 0.009, true };
    rig.picker.refresh();
    EXPECT_EQ(rig.picker.padding()->valueText(), "13%");
    EXPECT_EQ(rig.picker.corners()->valueText(), "Square");
    EXPECT_EQ(rig.picker.shadow()->valueText(), "Off");
    QTest::mouseClick(rig.swatch("None"), Qt::LeftButton);
    EXPECT_TRUE(rig.picker.sliders()->isHidden());
    QTest::mouseClick(rig.swatch("Wallpaper"), Qt::LeftButton);
    EXPECT_FALSE(rig.picker.sliders()->isHidden());
    EXPECT_EQ(rig.card.value, (CardStyle{ 0.125, 0.0005, 0.009, true }));
    // Both clicks change the background alone; the sliders' visibility follows the kind and leaves
    // the card's binding untouched.
    EXPECT_EQ(rig.card.writes, 0);

    // A slider step writes its field alone; the device frame stays.
    rig.picker.corners()->slider()->moveTo(0.08);
    EXPECT_EQ(rig.card.value, (CardStyle{ 0.125, 0.08, 0.009, true }));
    EXPECT_EQ(rig.picker.corners()->valueText(), "100%");
    EXPECT_EQ(rig.card.writes, 1);
}

TEST(BackgroundPicker, HandEditedValuesDrawWithoutWriting)
{
    // Gradient indexes below and beyond the list, card values outside the sliders' ranges, an
    // unknown photo and a path that leads to no picture.
    const struct {
        BackgroundKind kind;
        CardStyle card;
    } cases[] = {
        { BackgroundKind::gradient(-3), CardStyle{ 5, 1, 2, false } },
        { BackgroundKind::gradient(99), CardStyle{ -1, -1, -1, false } },
        { BackgroundKind::photo("no such photo"), CardStyle{} },
        { BackgroundKind::image("/no/such/folder/"), CardStyle{} },
    };
    for (const auto& c : cases) {
        PickerRig rig(c.kind);
        rig.card.value = c.card;
        rig.picker.refresh();
        // The picker is not shown, so it gets its size by hand; grab() then makes it and its
        // children paint with these values.
        rig.picker.resize(rig.picker.sizeHint());
        EXPECT_FALSE(rig.picker.grab().isNull());
        EXPECT_EQ(rig.kind.writes + rig.card.writes, 0);
        // Out-of-range numbers may be limited for drawing, but the stored ones must stay as they
        // were.
        EXPECT_EQ(rig.card.value, c.card);
    }
}

} // namespace
} // namespace kestrine

namespace kestrine {
namespace {

// The accent ring lies outside the sample, at 1 and 2 scale alike; unselected it is clear.
TEST(BackgroundSwatch, AccentRing)
{
    for (const double dpr : { 1.0, 2.0 }) {
        for (const bool selected : { false, true }) {
            BackgroundSwatch swatch(BackgroundKind::gradient(0));
            swatch.setSelected(selected);
            // The image has dpr pixels per logical unit and is told so, which lets the swatch draw
            // in its usual coordinates at either scale.
            QImage picture(swatch.size() * dpr, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(dpr);
            // Black shows through wherever the swatch paints nothing, so a clear ring can be told
            // from the accent colour.
            picture.fill(Qt::black);
            swatch.render(&picture);
            // Samples 1.5 logical units from the left edge at mid-height: pixel 1 at scale 1 and
            // pixel 3 at scale 2, the same spot of the ring.
            const QColor ring = picture.pixelColor(int(1.5 * dpr), picture.height() / 2);
            const QColor accent = Theme::accent();
            // Each channel may differ by up to 39, which leaves room for smoothed edges.
            const bool isAccent = std::abs(ring.red() - accent.red()) < 40 && std::abs(ring.green() - accent.green()) < 40 &&
                                  std::abs(ring.blue() - accent.blue()) < 40;
            EXPECT_EQ(isAccent, selected) << dpr << " " << ring.name().toStdString();
            // The sample's middle shows the gradient, ring or not.
            EXPECT_NE(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::black));
        }
    }
}

} // namespace
} // namespace kestrine
