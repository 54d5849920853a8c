// The editing operations of the editor model, headless on the manual clock: adds, reshaping,
// the trim, splits and clip parts, deletion, the selection rule and the snap points, with the
// input they must survive.
#include "app/editor/EditorModel.h"

#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Comparisons with NaN come out false, so a plain clamp by "less than" can let it through. The
// tests therefore expect such input to be refused before anything is stored.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The names of the model's signals in the order they were emitted.
class SignalLog {
public:
    // Only what is emitted after construction is recorded, so the tests make the log after their
    // own set-up writes. The short names given here are the ones that count() and the expected
    // lists must use.
    explicit SignalLog(EditorModel& model)
    {
        watch(model, &EditorModel::selectedCutIDChanged, "cut");
        watch(model, &EditorModel::selectedSpeedIDChanged, "speed");
        watch(model, &EditorModel::selectedPartChanged, "part");
        watch(model, &EditorModel::selectedHiddenIDChanged, "hidden");
        watch(model, &EditorModel::selectedBlurIDChanged, "blur");
        watch(model, &EditorModel::selectedZoomIDChanged, "zoom");
        watch(model, &EditorModel::inspectorTabChanged, "tab");
        watch(model, &EditorModel::cutsChanged, "cuts");
        watch(model, &EditorModel::speedsChanged, "speeds");
        watch(model, &EditorModel::blursChanged, "blurs");
        watch(model, &EditorModel::hiddenCursorChanged, "hiddenCursor");
        watch(model, &EditorModel::splitsChanged, "splits");
        watch(model, &EditorModel::zoomListChanged, "zooms");
        watch(model, &EditorModel::trimStartChanged, "trimStart");
        watch(model, &EditorModel::trimEndChanged, "trimEnd");
    }
    std::vector<std::string> names;
    // A name that no watch() call uses counts as 0, so a misspelt name would pass an expectation
    // of no signal. Take the names from the constructor.
    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }

private:
    // Accepts signals without arguments only; a signal carrying a value would need a signature of
    // its own here.
    void watch(EditorModel& model, void (EditorModel::*signal)(), std::string name)
    {
        // The lambda holds a pointer to this log. With context_ as the receiver, Qt drops the
        // connection when the log is destroyed, so a model that outlives the log does not write
        // into a dead vector.
        QObject::connect(&model, signal, &context_, [this, name] { names.push_back(name); });
    }
    // Declared after names, so it is destroyed first and the connections are gone before the
    // vector is. Being a QObject it also makes the log impossible to copy, which keeps the
    // captured pointer valid.
    QObject context_; // the connections go with the log
};

// A model of a movie of the given length, opened; the playhead where the test puts it.

QUuid id() { return QUuid::createUuid(); }

} // namespace

// The adds of cuts, speed ranges and blurs: inside an item, exactly at its end, near the movie's
// end, in a movie of 0.3 s. An add inside an existing cut or speed range selects it and changes
// no decision; a blur is always added.
TEST(EditorEditing, AddsStartAtThePlayheadOrSelectWhatIsThere)
{
    enum Kind { cut, speed, blur };
    struct Case {
        const char* name;
        Kind kind;
        double duration, playhead;
        bool added;        // else the existing item 10…12 is selected
        double start, end; // of the selected item
    };
    // A new cut is 2 s long, a speed range 3 s and a blur 5 s, cut off at the movie's end. Close
    // to the end the start moves back to leave 0.5 s: a playhead at 59.8 in 60 s gives 59.5 to 60.
    // A movie of 0.3 s has no room for that, so the item fills it from 0 to 0.3. An item's start
    // counts as inside it and its end does not: a playhead at 10 selects 10 to 12, one at 12 adds
    // a new item.
    const Case cases[] = {
        {"cut inside", cut, 60, 11, false, 10, 12},
        {"cut at the end of one", cut, 60, 12, true, 12, 14},
        {"cut near the end", cut, 60, 59.8, true, 59.5, 60},
        {"cut in 0.3 s", cut, 0.3, 0, true, 0, 0.3},
        {"speed inside", speed, 60, 10, false, 10, 12},
        {"speed at the end of one", speed, 60, 12, true, 12, 15},
        {"speed near the end", speed, 60, 59.8, true, 59.5, 60},
        {"speed in 0.3 s", speed, 0.3, 0.2, true, 0, 0.3},
        {"blur over one", blur, 60, 11, true, 11, 16},
        {"blur near the end", blur, 60, 59.8, true, 59.5, 60},
        {"blur in 0.3 s", blur, 0.3, 0.3, true, 0, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(c.duration);
        EditorModel& m = *o.model;
        const QUuid existing = id();
        // The existing items end at 12 s, so only the 60 s movie gets them; the 0.3 s cases start
        // with empty lists. The items differ from a newly added one in rate and in blur style,
        // which lets the checks below tell the two apart.
        if (c.duration > 12) {
            m.setCuts({{existing, 10, 12}});
            m.setSpeeds({{existing, 10, 12, 3}});
            m.setBlurs({{existing, 10, 12, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::pixelate, std::nullopt}});
        }
        // A page that none of the adds ends on, so the page check below proves that the add
        // switched it.
        m.setInspectorTab(InspectorTab::look);
        o.at(c.playhead);
        SignalLog log(m);
        c.kind == cut ? m.addCut() : c.kind == speed ? m.addSpeed() : m.addBlur();

        const char* list = c.kind == cut ? "cuts" : c.kind == speed ? "speeds" : "blurs";
        // An add is one write of its list. Selecting the item already there must not announce the
        // list at all, since no decision changed.
        EXPECT_EQ(log.count(list), c.added ? 1 : 0);
        // Stays empty when the expected kind is not selected, and the assertion below then stops
        // the test before the pair is read.
        std::optional<std::pair<double, double>> selected;
        if (c.kind == cut && m.selectedCut())
            selected = {m.selectedCut()->start, m.selectedCut()->end};
        if (c.kind == speed && m.selectedSpeed()) {
            selected = {m.selectedSpeed()->start, m.selectedSpeed()->end};
            // 2 is the rate of a new range; 3 belongs to the existing one and must survive being
            // selected.
            EXPECT_EQ(m.selectedSpeed()->rate, c.added ? 2 : 3);
        }
        if (c.kind == blur && m.selectedBlur()) {
            selected = {m.selectedBlur()->start, m.selectedBlur()->end};
            // The starting rectangle is centred across the picture: 0.35 plus half of 0.3 is 0.5.
            // The existing blur has another rectangle and the pixelate style, so a match here
            // means a new blur was made even with the playhead over the old one.
            EXPECT_EQ(m.selectedBlur()->rect, QRectF(0.35, 0.42, 0.3, 0.12));
            EXPECT_EQ(m.selectedBlur()->style, BlurRegion::Style::blur);
            EXPECT_EQ(m.selectedBlur()->found, std::nullopt);
        }
        ASSERT_TRUE(selected);
        EXPECT_NEAR(selected->first, c.start, 1e-9);
        EXPECT_NEAR(selected->second, c.end, 1e-9);
        EXPECT_EQ(m.selectedCut().has_value(), c.kind == cut);
        // An empty selection compares unequal to any identifier, so this also holds for the speed
        // and blur cases, whose existing items carry the same identifier as the cut.
        EXPECT_EQ(m.selectedCutID() == existing, c.kind == cut && !c.added);
        EXPECT_EQ(m.inspectorTab(), c.kind == blur ? InspectorTab::blur : InspectorTab::edit);
        // The playhead stays where it was.
        EXPECT_EQ(m.currentTime(), c.playhead);
    }
}

// Before the duration is known an add makes an item from 0 to 0, and nothing is saved.
TEST(EditorEditing, AnAddBeforeTheDurationIsKnownMakesAnEmptyItem)
{
    EditorRig rig;
    auto model = openStillLoading(rig);
    // There is no length yet to place an item in, so both of its ends come out as 0. The adds must
    // get through this state without failing, as the user can reach for them while the movie
    // loads.
    model->addCut();
    model->addSpeed();
    model->addBlur();
    model->addZoom();
    ASSERT_EQ(model->cuts().size(), 1u);
    EXPECT_EQ(model->cuts()[0].start, 0);
    EXPECT_EQ(model->cuts()[0].end, 0);
    EXPECT_EQ(model->speeds()[0].end, 0);
    EXPECT_EQ(model->blurs()[0].end, 0);
    EXPECT_EQ(model->zooms()[0].end, 0);
    EXPECT_EQ(rig.clock->pending(), 0); // no preview, no save, no undo step
}

// A plain movie has no pointer to hide, so the call leaves the list empty there. For a take the
// range follows the same rule as the other adds: at least 0.5 s before the end, and an existing
// range under the playhead is selected again.
TEST(EditorEditing, HidingThePointerNeedsADrawnPointer)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    for (const bool drawn : {true, false}) {
        SCOPED_TRACE(drawn);
        EditorRig rig;
        const QString movie = drawn ? take : dir.filePath("plain.mov");
        if (!drawn)
            writeMovieWithSound(movie, 2);
        auto model = rig.open(movie, true);
        // The new range is placed against the duration, so the test must not go on before that is
        // known.
        ASSERT_TRUE(processEventsUntil([&] { return model->duration() > 0 && model->committed(); }));
        EXPECT_EQ(model->drawsCursor(), drawn);
        // The position has to lie in the last half second of the take: only then is the start
        // pulled back to the duration less 0.5, which is what the check below expects.
        model->seek(1.9);
        model->hideCursorHere();
        if (!drawn) {
            EXPECT_TRUE(model->hiddenCursor().empty());
            continue;
        }
        ASSERT_EQ(model->hiddenCursor().size(), 1u);
        // A copy, because the later calls may change the list that a reference would point into.
        const TimeRange added = model->hiddenCursor()[0];
        EXPECT_NEAR(added.start, model->duration() - 0.5, 1e-9);
        EXPECT_NEAR(added.end, model->duration(), 1e-9);
        EXPECT_EQ(model->selectedHiddenID(), added.id);
        // Again inside it: selected, not added.
        model->setSelectedHiddenID(std::nullopt);
        // The playhead has not moved and lies inside the range just made, so the call takes the
        // selecting path and the same identifier comes back.
        model->hideCursorHere();
        EXPECT_EQ(model->hiddenCursor().size(), 1u);
        EXPECT_EQ(model->selectedHiddenID(), added.id);
    }
}

// updateCut and updateHidden share one rule (0.2 s), updateSpeed keeps 0.3 s and stores its rate
// as it comes; every given value is one write.
TEST(EditorEditing, RangesAreHeldToTheMovieAndTheirShortestLength)
{
    struct Case {
        const char* name;
        double start, end;
        double cutStart, cutEnd;     // also the hidden-pointer range
        double speedStart, speedEnd;
    };
    // The start is held first, to leave room for the shortest length before the movie's end, then
    // the end is held from that start. For 59.9 to 70 in 60 s, a cut starts at 60 - 0.2 = 59.8 and
    // a speed range at 60 - 0.3 = 59.7. For 20 to 10 the start stays at 20 and the end becomes
    // 20.2 or 20.3.
    const Case cases[] = {
        {"past the end", 59.9, 70, 59.8, 60, 59.7, 60},
        {"end before start", 20, 10, 20, 20.2, 20, 20.3},
        {"before the start of the movie", -5, 1, 0, 1, 0, 1},
        {"as given", 3, 8, 3, 8, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        // The second cut stands before the target in the list, so an update that went by position
        // instead of identifier would change the wrong one.
        const QUuid other = id(), target = id();
        m.setCuts({{other, 1, 2}, {target, 30, 32}});
        m.setHiddenCursor({{target, 30, 32}});
        m.setSpeeds({{target, 30, 32, 2}});
        SignalLog log(m);
        m.updateCut(target, c.start, c.end);
        m.updateHidden(target, c.start, c.end);
        m.updateSpeed(target, c.start, c.end, std::nullopt);
        // Start and end are separate writes, so each list is announced twice. The speed range gets
        // no rate here, which leaves its old rate of 2 and saves the third write.
        EXPECT_EQ(log.count("cuts"), 2);
        EXPECT_EQ(log.count("hiddenCursor"), 2);
        EXPECT_EQ(log.count("speeds"), 2);
        EXPECT_EQ(m.cuts()[0], (CutRange{other, 1, 2}));
        EXPECT_NEAR(m.cuts()[1].start, c.cutStart, 1e-9);
        EXPECT_NEAR(m.cuts()[1].end, c.cutEnd, 1e-9);
        EXPECT_NEAR(m.hiddenCursor()[0].start, c.cutStart, 1e-9);
        EXPECT_NEAR(m.hiddenCursor()[0].end, c.cutEnd, 1e-9);
        EXPECT_NEAR(m.speeds()[0].start, c.speedStart, 1e-9);
        EXPECT_NEAR(m.speeds()[0].end, c.speedEnd, 1e-9);
        EXPECT_EQ(m.speeds()[0].rate, 2);
    }

    OpenedModel o(60);
    EditorModel& m = *o.model;
    const QUuid target = id();
    m.setSpeeds({{target, 30, 32, 2}});
    SignalLog log(m);
    // A low rate is stored as it comes (the edit plan raises it); three values, three writes.
    m.updateSpeed(target, 31, 35, 0.01);
    EXPECT_EQ(log.count("speeds"), 3);
    EXPECT_EQ(m.speeds()[0], (SpeedRange{target, 31, 35, 0.01}));
}

// What leaves the state as it was: unknown identifiers and numbers that are not finite (a view
// dividing by a zero width). The edits file stays writable.
TEST(EditorBadInput, UnknownItemsAndNonFiniteNumbersChangeNothing)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    // The known identifier is in all five lists, so the refused calls on it fail because of their
    // numbers alone, while the unknown one is refused for the identifier.
    const QUuid known = id(), unknown = id();
    m.setCuts({{known, 10, 12}});
    m.setSpeeds({{known, 10, 12, 2}});
    m.setHiddenCursor({{known, 10, 12}});
    m.setBlurs({{known, 10, 12, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    m.setZooms({{known, 10, 12, 2, QPointF(0.4, 0.4)}});
    m.setTrim(2, 50);
    o.at(11);
    // Set directly, without any split in the clip. A selectPart() that got as far as looking for a
    // part would find none and clear this, so keeping it shows that NaN is turned away earlier.
    m.setSelectedPart(ClipParts::ClosedRange{3, 4});
    // Taken once, after the last set-up write. The playhead and the selected part are compared
    // separately in the loop.
    const EditorModel::EditSnapshot before = m.snapshot();
    const double playhead = m.currentTime();

    // A refused call is refused whole: the finite values beside the bad one must not be stored
    // either. With a NaN start and an end of 5 the cut keeps its end of 12, and with an infinite
    // start and a rate of 3 the speed range keeps its rate of 2.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"updateCut unknown", [&] { m.updateCut(unknown, 1, 5); }},
        {"updateHidden unknown", [&] { m.updateHidden(unknown, 1, 5); }},
        {"updateSpeed unknown", [&] { m.updateSpeed(unknown, 1, 5, 3); }},
        {"updateBlur unknown", [&] { m.updateBlur(unknown, [](BlurRegion& b) { b.start = 1; }); }},
        {"updateZoom unknown", [&] { m.updateZoom(unknown, [](ZoomSegment& z) { z.start = 1; }); }},
        {"updateCut NaN", [&] { m.updateCut(known, notANumber, 5); }},
        {"updateCut infinite end", [&] { m.updateCut(known, 1, inf); }},
        {"updateHidden NaN", [&] { m.updateHidden(known, 1, notANumber); }},
        {"updateSpeed NaN rate", [&] { m.updateSpeed(known, 1, 5, notANumber); }},
        {"updateSpeed infinite rate", [&] { m.updateSpeed(known, std::nullopt, std::nullopt, inf); }},
        {"updateSpeed infinite start", [&] { m.updateSpeed(known, -inf, std::nullopt, 3); }},
        {"updateBlur NaN time", [&] { m.updateBlur(known, [](BlurRegion& b) { b.end = notANumber; }); }},
        {"updateBlur infinite rectangle", [&] { m.updateBlur(known, [](BlurRegion& b) { b.rect.setWidth(inf); }); }},
        {"updateZoom NaN level", [&] { m.updateZoom(known, [](ZoomSegment& z) { z.level = notANumber; }); }},
        {"updateZoom infinite start", [&] { m.updateZoom(known, [](ZoomSegment& z) { z.start = inf; }); }},
        {"updateZoom NaN centre", [&] { m.updateZoom(known, [](ZoomSegment& z) { z.center = QPointF(notANumber, 0.5); }); }},
        {"setTrim NaN start", [&] { m.setTrim(notANumber, 30); }},
        {"setTrim infinite end", [&] { m.setTrim(std::nullopt, inf); }},
        {"setPartSpeed NaN", [&] { m.setPartSpeed(notANumber); }},
        {"setPartSpeed infinite", [&] { m.setPartSpeed(inf); }},
        {"selectPart NaN", [&] { m.selectPart(notANumber); }},
        {"seek NaN", [&] { m.seek(notANumber); }},
        {"seek infinite", [&] { m.seek(inf); }},
        {"seek minus infinite", [&] { m.seek(-inf); }},
    };
    // The calls run one after another on the same model, so a change that slips through in one
    // makes the later ones fail too. Look at the first failing name.
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        call();
        EXPECT_EQ(m.snapshot(), before);
        EXPECT_EQ(m.currentTime(), playhead);
        EXPECT_EQ(m.selectedPart(), (ClipParts::ClosedRange{3, 4}));
    }
    // What was refused never reaches the file; the next save still works.
    o.rig.clock->advance(1);
    // The set-up edits are what gets saved here. The write finishes only after the clock has
    // moved, hence the wait.
    ASSERT_TRUE(processEventsUntil([&] { return !o.rig.writtenPaths().empty(); }));
    EXPECT_EQ(m.saveError(), std::nullopt);
}

// setTrim holds the start to 0 … trimEnd − 0.3, then the end to trimStart + 0.3 … duration.
TEST(EditorEditing, TheTrimKeepsItsShortestLength)
{
    struct Case {
        const char* name;
        double startBefore, endBefore;
        // An empty value leaves that end of the trim as it is.
        std::optional<double> start, end;
        double trimStart, trimEnd;
    };
    // A start of 5 with the end at 5.2 goes back to 5.2 - 0.3 = 4.9. For 10 and 10.1 the new start
    // is stored first, so the end is held to 10.3. In the last case the end would have to be at
    // least 59.8 + 0.3 = 60.1, but the movie stops at 60, so the trim stays 0.2 s long.
    const Case cases[] = {
        {"start near the end", 0, 5.2, 5, std::nullopt, 4.9, 5.2},
        {"end near the start", 2, 60, std::nullopt, 1, 2, 2.3},
        {"both past the movie", 0, 60, -3, 75, 0, 60},
        {"start first, then the end from it", 0, 60, 10, 10.1, 10, 10.3},
        {"end of the movie wins over the length", 59.8, 60, std::nullopt, 59, 59.8, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        // The single setters store what they are given without holding it to the shortest length.
        // The last case relies on this to begin with a trim of 0.2 s, which setTrim() would not
        // accept as a new start.
        m.setTrimStart(c.startBefore);
        m.setTrimEnd(c.endBefore);
        m.setTrim(c.start, c.end);
        EXPECT_NEAR(m.trimStart(), c.trimStart, 1e-9);
        EXPECT_NEAR(m.trimEnd(), c.trimEnd, 1e-9);
    }
    OpenedModel o(60);
    o.model->setTrim(5, 20);
    SignalLog log(*o.model);
    o.model->resetTrim();
    // The whole list is compared, so a reset must write each end exactly once, the start first,
    // and touch nothing else.
    EXPECT_EQ(log.names, (std::vector<std::string>{"trimStart", "trimEnd"}));
    EXPECT_EQ(o.model->trimStart(), 0);
    EXPECT_EQ(o.model->trimEnd(), 60);
}

// updateBlur clamps the times, cuts the rectangle back to the picture, and drops a change that
// leaves it outside or thinner than 0.01.
TEST(EditorEditing, ABlurIsHeldToThePicture)
{
    const QRectF start(0.2, 0.2, 0.3, 0.3);
    struct Case {
        const char* name;
        std::function<void(BlurRegion&)> change;
        bool stored;
        QRectF rect;
        double from, to;
    };
    // Moved to 0.9 and -0.1, the 0.3 wide square reaches 1.2 and 0.2, so the part within the
    // picture is 0.1 wide and 0.2 high. Moved to 0.99 it keeps a width of 0.01, which is just
    // enough to be stored, whereas 0.005 is dropped. Times are held as for cuts: a start of 59.95
    // becomes 60 - 0.2 = 59.8, and an end of 5 under a start of 10 becomes 10.2.
    const Case cases[] = {
        {"moved within", [](BlurRegion& b) { b.rect.moveTo(0.5, 0.6); }, true, QRectF(0.5, 0.6, 0.3, 0.3), 10, 15},
        {"sticking out", [](BlurRegion& b) { b.rect.moveTo(0.9, -0.1); }, true, QRectF(0.9, 0, 0.1, 0.2), 10, 15},
        {"wholly outside", [](BlurRegion& b) { b.rect.moveTo(1.2, 0.2); }, false, start, 10, 15},
        {"thinner than 0.01", [](BlurRegion& b) { b.rect.setWidth(0.005); }, false, start, 10, 15},
        {"squeezed to 0.01 by the edge", [](BlurRegion& b) { b.rect.moveTo(0.99, 0.2); }, true, QRectF(0.99, 0.2, 0.01, 0.3), 10, 15},
        {"times past the end", [](BlurRegion& b) { b.start = 59.95; b.end = 80; }, true, start, 59.8, 60},
        {"end before start", [](BlurRegion& b) { b.end = 5; }, true, start, 10, 10.2},
        {"whole trimmed video", [](BlurRegion& b) { b.start = 0; b.end = 60; }, true, start, 0, 60},
        {"style", [](BlurRegion& b) { b.style = BlurRegion::Style::pixelate; }, true, start, 10, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        const QUuid target = id();
        m.setBlurs({{target, 10, 15, start, BlurRegion::Style::blur, QStringLiteral("Email")}});
        SignalLog log(m);
        m.updateBlur(target, c.change);
        // However many fields the change touches, the blur is stored in one write, unlike the
        // ranges, whose start and end are written one by one. A dropped change is not announced.
        EXPECT_EQ(log.count("blurs"), c.stored ? 1 : 0);
        const BlurRegion& b = m.blurs()[0];
        // Compared with a tolerance, since cutting at the edge leaves rounding: 1 - 0.9 is not
        // exactly 0.1 in floating point.
        EXPECT_NEAR(b.rect.x(), c.rect.x(), 1e-12);
        EXPECT_NEAR(b.rect.y(), c.rect.y(), 1e-12);
        EXPECT_NEAR(b.rect.width(), c.rect.width(), 1e-12);
        EXPECT_NEAR(b.rect.height(), c.rect.height(), 1e-12);
        EXPECT_NEAR(b.start, c.from, 1e-9);
        EXPECT_NEAR(b.end, c.to, 1e-9);
        // Moving, retiming or restyling a blur must not lose the label saying what it was found
        // for.
        EXPECT_EQ(b.found, QStringLiteral("Email"));
    }
}

// split(): the selected speed range, zoom, blur or hidden-pointer range when the playhead is more
// than 0.2 s inside it, else the clip, unless the playhead is in a cut, near a split or a trim end.
TEST(EditorEditing, SplitCutsTheSelectionOrTheClip)
{
    enum Selected { none, speed, zoom, blur, cut, missing };
    struct Case {
        const char* name;
        Selected selected;
        double playhead;
        bool itemSplit;
        std::vector<double> splits; // afterwards
    };
    // The item runs from 10 to 13. At 11 it is split; at 10.1 or 12.9 one half would be only 0.1 s
    // long, so the clip is split there instead. The cut runs from 30 to 32: 30.5 is inside and
    // refused, 32 is already outside. Around the split at 20, 20.04 is too close and 20.06 is far
    // enough; the trim ends at 5 and 50 keep the same distance.
    const Case cases[] = {
        {"speed range", speed, 11, true, {20}},
        {"0.1 s into the speed range: the clip", speed, 10.1, false, {10.1, 20}},
        {"0.1 s before the speed range's end: the clip", speed, 12.9, false, {12.9, 20}},
        {"zoom", zoom, 11, true, {20}},
        {"blur", blur, 11, true, {20}},
        {"selected cut: the clip", cut, 35, false, {20, 35}},
        {"identifier gone: the clip", missing, 11, false, {11, 20}},
        {"nothing selected", none, 25, false, {20, 25}},
        {"inside a cut", none, 30.5, false, {20}},
        {"at a cut's end", none, 32, false, {20, 32}},
        {"within 0.05 s of a split", none, 20.04, false, {20}},
        {"0.05 s from a split", none, 20.06, false, {20, 20.06}},
        {"within 0.05 s of the trim start", none, 5.04, false, {20}},
        {"within 0.05 s of the trim end", none, 49.96, false, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        // One identifier for an item in four lists: the split must go by which kind is selected,
        // not by the identifier alone.
        const QUuid item = id();
        const QPointF centre(0.3, 0.7);
        m.setTrim(5, 50);
        m.setSplits({20});
        m.setCuts({{item, 30, 32}});
        m.setSpeeds({{item, 10, 13, 4}});
        m.setZooms({{item, 10, 13, 2.5, centre}});
        m.setBlurs({{item, 10, 13, QRectF(0.1, 0.2, 0.3, 0.4), BlurRegion::Style::pixelate, QStringLiteral("Phone")}});
        switch (c.selected) {
        case speed: m.setSelectedSpeedID(item); break;
        case zoom: m.setSelectedZoomID(item); break;
        case blur: m.setSelectedBlurID(item); break;
        case cut: m.setSelectedCutID(item); break;
        // A fresh identifier that no list holds, as when the selected item has gone. The split
        // falls through to the clip instead of doing nothing.
        case missing: m.setSelectedSpeedID(id()); break;
        case none: break;
        }
        o.at(c.playhead);
        const EditorModel::EditSnapshot before = m.snapshot();
        SignalLog log(m);
        m.split();
        EXPECT_EQ(m.splits(), c.splits);
        EXPECT_EQ(log.count("splits"), c.splits.size() == 1 ? 0 : 2); // appended, then sorted
        if (c.itemSplit) {
            const char* list = c.selected == speed ? "speeds" : c.selected == zoom ? "zooms" : "blurs";
            // Splitting an item takes two writes of its list, while the clip's own splits stay
            // unannounced.
            EXPECT_EQ(log.count(list), 2);
        }
        // Only the list of the selected kind may grow; the items of the other kinds lie under the
        // same playhead and must stay whole.
        EXPECT_EQ(m.speeds().size(), c.selected == speed && c.itemSplit ? 2u : 1u);
        EXPECT_EQ(m.zooms().size(), c.selected == zoom && c.itemSplit ? 2u : 1u);
        EXPECT_EQ(m.blurs().size(), c.selected == blur && c.itemSplit ? 2u : 1u);
        if (c.itemSplit && c.selected == speed) {
            // The first half keeps the identifier and the second gets a new one. With a shared
            // identifier, an update or deletion of one half would reach the other as well.
            EXPECT_EQ(m.speeds()[0], (SpeedRange{item, 10, 11, 4}));
            EXPECT_EQ(m.speeds()[1].start, 11);
            EXPECT_EQ(m.speeds()[1].end, 13);
            EXPECT_EQ(m.speeds()[1].rate, 4);
            EXPECT_NE(m.speeds()[1].id, item);
            EXPECT_EQ(m.selectedSpeedID(), item); // the selection stays on the first half
        }
        if (c.itemSplit && c.selected == zoom) {
            EXPECT_EQ(m.zooms()[0], (ZoomSegment{item, 10, 11, 2.5, centre}));
            EXPECT_EQ(m.zooms()[1].end, 13);
            EXPECT_EQ(m.zooms()[1].level, 2.5);
            EXPECT_EQ(m.zooms()[1].center, centre);
        }
        if (c.itemSplit && c.selected == blur) {
            EXPECT_EQ(m.blurs()[1].rect, QRectF(0.1, 0.2, 0.3, 0.4));
            EXPECT_EQ(m.blurs()[1].style, BlurRegion::Style::pixelate);
            EXPECT_EQ(m.blurs()[1].found, QStringLiteral("Phone"));
            EXPECT_EQ(m.blurs()[1].start, 11);
        }
        // Here the split was refused altogether, so the complete edit must equal what it was, not
        // just the list of splits.
        if (!c.itemSplit && c.splits.size() == 1) {
            EXPECT_EQ(m.snapshot(), before);
        }
    }
}

// Parts of the clip between splits: selecting, the rate shown, playing one faster, deleting one.
TEST(EditorEditing, ClipPartsAreSelectedSpedUpAndDeleted)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    // Without splits there is no part, even when one was selected.
    m.setSelectedPart(ClipParts::ClosedRange{1, 2});
    m.selectPart(10);
    EXPECT_EQ(m.selectedPart(), std::nullopt);
    EXPECT_EQ(m.selectedPartRate(), 1);
    m.setPartSpeed(4); // no part: nothing
    EXPECT_TRUE(m.speeds().empty());

    // Splits at 18 and 30 make three parts: 0 to 18, 18 to 30 and 30 to 60. Selecting at 24 picks
    // the middle one.
    o.at(18);
    m.split();
    o.at(30);
    m.split();
    m.selectPart(24);
    ASSERT_EQ(m.selectedPart(), (ClipParts::ClosedRange{18, 30}));
    EXPECT_EQ(m.inspectorTab(), InspectorTab::edit);
    // A part has no rate of its own: playing it faster makes a speed range over exactly its
    // length, and selectedPartRate() reads the rate back from there. The part must stay selected
    // meanwhile, because the deletion below acts on it.
    m.setPartSpeed(4);
    EXPECT_EQ(m.selectedPartRate(), 4);
    ASSERT_EQ(m.speeds().size(), 1u);
    EXPECT_EQ(m.speeds()[0].start, 18);
    EXPECT_EQ(m.speeds()[0].end, 30);

    SignalLog log(m);
    // Deleting a part turns it into a cut from 18 to 30. The two splits that bounded it go in a
    // single write, as the edges of the cut now stand in their place.
    m.deleteSelected();
    ASSERT_EQ(m.cuts().size(), 1u);
    EXPECT_EQ(m.cuts()[0].start, 18);
    EXPECT_EQ(m.cuts()[0].end, 30);
    EXPECT_TRUE(m.splits().empty());
    EXPECT_EQ(m.selectedPart(), std::nullopt);
    EXPECT_EQ(log.count("cuts"), 1);
    EXPECT_EQ(log.count("splits"), 1);
    EXPECT_FALSE(m.hasSelection());
}

// deleteSelected removes every item with the selected identifier from its list and clears the
// selection; other lists stay.
TEST(EditorEditing, DeletingRemovesTheSelectedItem)
{
    enum Kind { cut, speed, blur, hidden, zoom };
    for (const Kind kind : {cut, speed, blur, hidden, zoom}) {
        SCOPED_TRACE(int(kind));
        OpenedModel o(60);
        EditorModel& m = *o.model;
        const QUuid item = id(), other = id();
        // The selected identifier occurs twice among the cuts, as a file may hold it. Deleting
        // must take both, leaving one of three, and not stop at the first match.
        m.setCuts({{item, 1, 2}, {other, 3, 4}, {item, 5, 6}});
        m.setSpeeds({{item, 1, 2, 2}, {other, 3, 4, 2}});
        m.setBlurs({{item, 1, 2, QRectF(0.1, 0.1, 0.1, 0.1), BlurRegion::Style::blur, std::nullopt}});
        m.setHiddenCursor({{item, 1, 2}});
        m.setZooms({{item, 1, 2, 2, std::nullopt}, {other, 3, 4, 2, std::nullopt}});
        switch (kind) {
        case cut: m.setSelectedCutID(item); break;
        case speed: m.setSelectedSpeedID(item); break;
        case blur: m.setSelectedBlurID(item); break;
        case hidden: m.setSelectedHiddenID(item); break;
        case zoom: m.setSelectedZoomID(item); break;
        }
        m.deleteSelected();
        EXPECT_FALSE(m.hasSelection());
        EXPECT_EQ(m.cuts().size(), kind == cut ? 1u : 3u);
        EXPECT_EQ(m.speeds().size(), kind == speed ? 1u : 2u);
        EXPECT_EQ(m.blurs().size(), kind == blur ? 0u : 1u);
        EXPECT_EQ(m.hiddenCursor().size(), kind == hidden ? 0u : 1u);
        EXPECT_EQ(m.zooms().size(), kind == zoom ? 1u : 2u);
    }
    // Nothing selected: nothing goes.
    OpenedModel o(60);
    o.model->setCuts({{id(), 1, 2}});
    // With an empty selection this must return without touching a list.
    o.model->deleteSelected();
    EXPECT_EQ(o.model->cuts().size(), 1u);
}

// The six selections exclude each other: a value clears the other five in a fixed order, then
// picks the inspector page; none clears nothing. The pad stills follow their selections.
TEST(EditorEditing, TheSelectionRule)
{
    const QUuid item = id();
    struct Case {
        const char* name;
        // Gives the six setters one shape. A part is a range without an identifier, so its entry
        // turns any value into the range 1 to 2.
        std::function<void(EditorModel&, std::optional<QUuid>)> select;
        std::vector<std::string> written; // the signals of one write of a value
        InspectorTab tab;
    };
    // The clearing order is cut, speed, zoom, blur, part, hidden, leaving out the kind being set;
    // its own signal comes first and the page last. The other five are announced even if they were
    // empty already, so the list is the same whatever was selected before.
    const Case cases[] = {
        {"cut", [](EditorModel& m, std::optional<QUuid> v) { m.setSelectedCutID(v); },
         {"cut", "speed", "zoom", "blur", "part", "hidden", "tab"}, InspectorTab::edit},
        {"speed", [](EditorModel& m, std::optional<QUuid> v) { m.setSelectedSpeedID(v); },
         {"speed", "cut", "zoom", "blur", "part", "hidden", "tab"}, InspectorTab::edit},
        {"part",
         [](EditorModel& m, std::optional<QUuid> v) {
             m.setSelectedPart(v ? std::optional(ClipParts::ClosedRange{1, 2}) : std::nullopt);
         },
         {"part", "cut", "speed", "zoom", "blur", "hidden", "tab"}, InspectorTab::edit},
        {"hidden", [](EditorModel& m, std::optional<QUuid> v) { m.setSelectedHiddenID(v); },
         {"hidden", "cut", "speed", "zoom", "blur", "part", "tab"}, InspectorTab::edit},
        {"blur", [](EditorModel& m, std::optional<QUuid> v) { m.setSelectedBlurID(v); },
         {"blur", "cut", "speed", "zoom", "part", "hidden", "tab"}, InspectorTab::blur},
        {"zoom", [](EditorModel& m, std::optional<QUuid> v) { m.setSelectedZoomID(v); },
         {"zoom", "cut", "speed", "blur", "part", "hidden", "tab"}, InspectorTab::zoom},
    };
    // A 4 by 3 picture with four bytes a pixel, hence 48 bytes.
    const platform::image::Bitmap still(4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 255));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        EditorServices services = servicesOfLength(rig, 60);
        // Every request gets the same picture, so whether a pad shows one depends on the selection
        // alone.
        services.still = [still](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&, double, double) {
            return std::optional(still);
        };
        auto model = openOpened(rig, services);
        EditorModel& m = *model;
        // Only the blur and the zoom need a real item, for their pads to show a still. The cut,
        // speed and hidden identifiers name nothing in this model, and the selection takes them
        // all the same.
        m.setBlurs({{item, 1, 2, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
        m.setZooms({{item, 1, 2, 2, std::nullopt}});
        const std::string kind = c.name;
        // With each pad showing its still in turn, a value clears the other five in order, then
        // picks the page; only the pad of the selected kind keeps its still.
        for (const bool blurPad : {true, false}) {
            SCOPED_TRACE(blurPad ? "blur pad" : "aim pad");
            if (blurPad) {
                // The still arrives through the event loop, so the test has to wait for it before
                // it can check that it is dropped or kept.
                m.setSelectedBlurID(item);
                ASSERT_TRUE(processEventsUntil([&] { return m.blurImage().has_value(); }));
            } else {
                m.setSelectedZoomID(item);
                ASSERT_TRUE(processEventsUntil([&] { return m.aimImage().has_value(); }));
            }
            // None of the selections leads to this page, so the change of page shows in the log
            // each time.
            m.setInspectorTab(InspectorTab::sound);
            SignalLog log(m);
            c.select(m, item);
            EXPECT_EQ(log.names, c.written);
            EXPECT_EQ(m.inspectorTab(), c.tab);
            EXPECT_EQ(m.selectedCutID().has_value(), kind == "cut");
            EXPECT_EQ(m.selectedSpeedID().has_value(), kind == "speed");
            EXPECT_EQ(m.selectedPart().has_value(), kind == "part");
            EXPECT_EQ(m.selectedHiddenID().has_value(), kind == "hidden");
            EXPECT_EQ(m.selectedBlurID().has_value(), kind == "blur");
            EXPECT_EQ(m.selectedZoomID().has_value(), kind == "zoom");
            EXPECT_TRUE(m.hasSelection());
            // Selecting the same blur again keeps its picture. No events are processed since the
            // selection, so a still for a pad that has only now been selected is not there yet.
            EXPECT_EQ(m.blurImage().has_value(), blurPad && kind == "blur");
            EXPECT_EQ(m.aimImage().has_value(), !blurPad && kind == "zoom");
        }

        // Writing none clears only itself and leaves the page.
        m.setInspectorTab(InspectorTab::look);
        SignalLog log(m);
        c.select(m, std::nullopt);
        // Only the setter's own signal may come: clearing the others or moving the page here would
        // undo a selection made elsewhere.
        EXPECT_EQ(log.names, std::vector<std::string>{c.written.front()});
        EXPECT_EQ(m.inspectorTab(), InspectorTab::look);
        EXPECT_FALSE(m.hasSelection());
        EXPECT_FALSE(m.blurImage().has_value());
        EXPECT_FALSE(m.aimImage().has_value());
    }
}

// The snap points: playhead, trim ends, splits, then the edges of every item in list order,
// without the dragged item's two edges but with an equal time of another item.
TEST(EditorEditing, SnapPointsLeaveOutOnlyTheDraggedItem)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    const QUuid a = id(), b = id(), s = id(), z = id(), bl = id(), h = id();
    m.setTrim(1, 59);
    m.setSplits({20, 40});
    // The cuts touch at 12, so that time belongs to both and appears twice in the full list.
    m.setCuts({{a, 10, 12}, {b, 12, 14}});
    m.setSpeeds({{s, 15, 16, 2}});
    m.setZooms({{z, 17, 18, 2, std::nullopt}});
    m.setBlurs({{bl, 21, 22, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    m.setHiddenCursor({{h, 23, 24}});
    o.at(7);
    // The order is the order of collection, neither sorted nor freed of duplicates: the playhead
    // 7, the trim 1 and 59, the splits, then cuts, speeds, zooms, blurs and hidden ranges.
    EXPECT_EQ(m.snapPoints(), (std::vector<double>{7, 1, 59, 20, 40, 10, 12, 12, 14, 15, 16, 17, 18, 21, 22, 23, 24}));
    // Dragging the first cut takes away 10 and one of the two 12s. The other 12 is the start of
    // its neighbour and must stay, or the dragged cut could no longer snap against it; so items
    // are left out by identifier, not by time.
    EXPECT_EQ(m.snapPoints(a), (std::vector<double>{7, 1, 59, 20, 40, 12, 14, 15, 16, 17, 18, 21, 22, 23, 24}));
    EXPECT_EQ(m.snapPoints(bl), (std::vector<double>{7, 1, 59, 20, 40, 10, 12, 12, 14, 15, 16, 17, 18, 23, 24}));
    // An identifier that no item has leaves nothing out.
    EXPECT_EQ(m.snapPoints(id()), m.snapPoints());
}

// Items read from a saved file may start after they end, overlap or be unsorted: operations
// still give finite values.
TEST(EditorBadInput, ItemsFromAFileInAnyOrderNeverBreakAnOperation)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    const QUuid backwards = id(), over = id();
    m.setCuts({{backwards, 40, 35}, {over, 10, 30}, {id(), 20, 25}});
    // A rate of 0 is stored as it comes, so the edited duration must not divide by it unguarded;
    // allFinite() below checks that.
    m.setSpeeds({{backwards, 40, 35, 0}, {over, 10, 30, 2}, {id(), 5, 50, 3}});
    m.setZooms({{backwards, 40, 35, 2, std::nullopt}, {over, 10, 30, 2, std::nullopt}, {id(), 2, 3, 2, std::nullopt}});
    // Unsorted and with 45 twice, which would make a part of no length between the two equal
    // splits.
    m.setSplits({45, 15, 45});
    const auto allFinite = [&] {
        for (const double p : m.snapPoints())
            if (!std::isfinite(p))
                return false;
        return std::isfinite(m.editedDuration()) && std::isfinite(m.selectedPartRate());
    };
    // The times are chosen for the awkward places: the very start, inside overlapping items,
    // between the swapped ends of the backwards item, on the doubled split, behind the items and
    // at the movie's end. The model is not reset between rounds, so each works on what the last
    // one left.
    for (const double t : {0.0, 12.0, 37.0, 45.0, 52.0, 60.0}) {
        SCOPED_TRACE(t);
        o.at(t);
        m.addCut();
        m.addSpeed();
        m.addZoom();
        m.split();
        // In the last round this asks for a part at 61 s, past the end of the movie.
        m.selectPart(t + 1);
        m.setPartSpeed(3);
        m.updateZoom(backwards, [](ZoomSegment& z) { z.level = 9; });
        m.updateSpeed(backwards, 41, std::nullopt, std::nullopt);
        m.updateCut(backwards, 38, 36);
        m.split();
        m.deleteSelected();
        EXPECT_TRUE(allFinite());
    }
    o.rig.clock->advance(1);
    // After all rounds the edits must still be writable, with no save error from the odd items.
    ASSERT_TRUE(processEventsUntil([&] { return !o.rig.writtenPaths().empty(); }));
    EXPECT_EQ(m.saveError(), std::nullopt);
}

// The counts are read right after each call, with no events processed in between, so togglePlay()
// must announce the change itself, once per call.
TEST(EditorPlayback, TogglePlayStartsAndStopsThePlayer)
{
    OpenedModel o(60);
    int announced = 0;
    QObject::connect(o.model.get(), &EditorModel::playStateChanged, [&] { ++announced; });
    ASSERT_EQ(o.rig.player->rate(), 0);
    o.model->togglePlay();
    // Any rate other than 0 counts as playing; the test leaves the exact speed open.
    EXPECT_NE(o.rig.player->rate(), 0);
    EXPECT_EQ(announced, 1);
    o.model->togglePlay();
    EXPECT_EQ(o.rig.player->rate(), 0);
    EXPECT_EQ(announced, 2);
}
