// The editor's background and motion controls on real models: a recording whose backdrop was
// never on, one whose backdrop was on, and a plain movie. Showing them writes nothing; each
// change sets the look override and carries the edit on (the edits saved hold the new look).
#include "app/editor/EditorModel.h"
#include "app/looks/EditorLookControls.h"
#include "app/looks/PresetControls.h"
#include "core/look/Presets.h"
#include "support/StudioFixtures.h"

#include "app/editor/EditorTestSupport.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Drives the background, motion and preset controls against real editor models and checks both
// what they show and what reaches disk. The suite makes three movies once, and each test opens the
// ones it needs through its own EditorRig. A test then clicks or types in a control and compares
// the model's look with an expected LookStyle built up alongside. Saving of edits is delayed, so
// saved() moves the rig's clock on before it counts writes and reads the file back. The enum's
// values also serve as indexes into the file names in path().
enum class Movie { backdropNeverOn, backdropOn, plain };

// The movies are shared by the whole suite, while the rig, and with it the clock and the write
// counts, is new for each test. The presets file lies at one fixed place for all tests, so it is
// cleared around each of them.
class EditorLookControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        StudioTake never;
        // The only setting that differs from the take behind Shown.mov, which uses the defaults.
        never.backdropShown = false;
        makeStudioTake(dir_->filePath("Never.mov"), never);
        makeStudioTake(dir_->filePath("Shown.mov"));
        writeMovieWithSound(dir_->filePath("Plain.mov"), 2, 10);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { QFile::remove(PresetLibrary::standardURL()); }
    void TearDown() override
    {
        // Work still on the pool is let finish first, so none of it runs on into the next test.
        EditorWork::pool().waitForDone();
        QFile::remove(PresetLibrary::standardURL());
    }

    // The presets file as python3's JSON tool and the library read it.
    static PresetLibrary file()
    {
        // A second, independent parser: json.tool exits with an error on malformed JSON that the
        // library's own reader might tolerate.
        QProcess python;
        python.start("python3", { "-m", "json.tool", PresetLibrary::standardURL() });
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return PresetLibrary::load(PresetLibrary::standardURL());
    }

    static QStringList items(QMenu* menu)
    {
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return texts;
    }
    // Matches the text exactly as the menu holds it, so names with special characters must go
    // through menuText() first. Callers use the result unchecked; the failure recorded here names
    // the missing entry before that.
    static QAction* item(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    static QString path(Movie m)
    {
        // Must keep the order of the Movie enum, whose value is the index: plain is 2 and gives
        // Plain.mov.
        const char* names[] = { "Never.mov", "Shown.mov", "Plain.mov" };
        return dir_->filePath(names[int(m)]);
    }

    // The edits file's writes once the save delay has passed, and the look it holds last.
    std::pair<int, std::optional<LookStyle>> saved(Movie m, int expectedWrites)
    {
        // Moves the rig's clock past the save delay, so the test need not sit through it.
        rig.clock->advance(EditorModel::saveDelay);
        const QString edits = EditDecisions::url(path(m));
        // The count runs from the start of the test, so callers pass a running total: 1 after the
        // first change, 2 after the second. For 0 there is no write to wait for, so pending work
        // is only let settle and a stray write would show in the count.
        if (expectedWrites > 0)
            EXPECT_TRUE(processEventsUntil([&] { return rig.writesTo(edits) >= expectedWrites; }));
        else
            settle();
        const auto read = EditDecisions::read(edits);
        // An empty look means either that no edits could be read or that they hold no override;
        // the count beside it tells these apart.
        return { rig.writesTo(edits), read ? read->look : std::nullopt };
    }

    std::shared_ptr<EditorModel> opened(Movie m)
    {
        const QString path = this->path(m);
        // An edits file left by an earlier test on the same movie would bring its look with it, so
        // each opening starts without one.
        QFile::remove(EditDecisions::url(path));
        auto model = rig.open(path);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        // Only the plain movie has no studio data, and the controls depend on that difference.
        EXPECT_EQ(model->studio() != nullptr, m != Movie::plain);
        return model;
    }

    // Finds a swatch by its tooltip and returns null when the choice is not offered, which the
    // first test uses to check that "As recorded" is absent.
    static BackgroundSwatch* swatch(BackgroundPicker* picker, const QString& label)
    {
        for (auto* s : picker->choiceSwatches())
            if (s->toolTip() == label)
                return s;
        return nullptr;
    }

    static QTemporaryDir* dir_;
    EditorRig rig;
};

QTemporaryDir* EditorLookControlsTest::dir_ = nullptr;

TEST_F(EditorLookControlsTest, BackgroundOfEachRecording)
{
    const struct {
        Movie movie;
        bool recordedOffered;
        QString selected;
        bool slidersShown;
        bool noteShown;
    } cases[] = {
        { Movie::backdropNeverOn, false, "None", false, false },
        { Movie::backdropOn, true, "As recorded", true, true },
    };
    for (const auto& c : cases) {
        auto model = opened(c.movie);
        BackgroundControls controls(model.get());
        auto* picker = controls.picker();
        EXPECT_EQ(controls.recordedWithBackground(), c.recordedOffered);
        EXPECT_EQ(picker->choiceSwatches().front()->toolTip(), c.recordedOffered ? "As recorded" : "None");
        EXPECT_EQ(swatch(picker, "As recorded") != nullptr, c.recordedOffered);
        EXPECT_TRUE(swatch(picker, c.selected)->selected()) << c.selected.toStdString();
        EXPECT_EQ(!picker->sliders()->isHidden(), c.slidersShown);
        EXPECT_EQ(!controls.note()->isHidden(), c.noteShown);
        // An explicit refresh fills the controls again, which must not be taken for a change by
        // the user and stored as an override.
        controls.refresh();
        EXPECT_FALSE(model->look().has_value()) << "showing writes nothing";
        EXPECT_EQ(saved(c.movie, 0).first, 0);
    }
}

TEST_F(EditorLookControlsTest, AChangeStoresAnOverrideThenCarriesTheEditOn)
{
    auto model = opened(Movie::backdropNeverOn);
    BackgroundControls controls(model.get());
    int looks = 0;
    QObject::connect(model.get(), &EditorModel::lookChanged, [&] { ++looks; });
    // The swatch is found by the name of preset 3, so the look expected below is gradient(3).
    QTest::mouseClick(swatch(controls.picker(), GradientPreset::all()[3].name), Qt::LeftButton);
    LookStyle expected;
    expected.background = BackgroundKind::gradient(3);
    EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(saved(Movie::backdropNeverOn, 1), std::make_pair(1, std::optional<LookStyle>(expected)));
    EXPECT_FALSE(controls.picker()->sliders()->isHidden());

    // Only the padding is changed in the expected look, so this also checks that the gradient
    // chosen before is kept.
    controls.picker()->padding()->slider()->moveTo(0.1);
    expected.card.padding = 0.1;
    EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(saved(Movie::backdropNeverOn, 2), std::make_pair(2, std::optional<LookStyle>(expected)));

    // A look set elsewhere (undo, a preset) shows at once, and the controls write nothing back.
    model->setLook(std::nullopt);
    EXPECT_TRUE(swatch(controls.picker(), "None")->selected());
    EXPECT_TRUE(controls.picker()->sliders()->isHidden());
    // Two changes by the user and one setLook() make three; a control that wrote its refreshed
    // state back would make it four.
    EXPECT_EQ(looks, 3);
    EXPECT_FALSE(model->look().has_value());
}

TEST_F(EditorLookControlsTest, MotionFollowsTheModel)
{
    const struct {
        Movie movie;
        bool blurShown;
    } cases[] = { { Movie::plain, false }, { Movie::backdropOn, true } };
    for (const auto& c : cases) {
        auto model = opened(c.movie);
        MotionControls controls(model.get());
        EXPECT_EQ(!controls.picker()->blurBlock()->isHidden(), c.blurShown);
        EXPECT_TRUE(controls.picker()->gifNote()->isHidden());
        model->setExportKind(ExportKind::gif);
        // The note depends on both the format and the blur controls: the plain movie has no blur
        // block, so choosing GIF shows no note there.
        EXPECT_EQ(!controls.picker()->gifNote()->isHidden(), c.blurShown) << "motion blur is medium by default";
        model->setExportKind(ExportKind::mp4);
        EXPECT_TRUE(controls.picker()->gifNote()->isHidden());
        // The export kind is no part of the look, so switching it must leave the override unset
        // and the edits unwritten.
        EXPECT_FALSE(model->look().has_value());
        EXPECT_EQ(saved(c.movie, 0).first, 0);

        // Clicks the middle of the first option, which is slow; the default is another speed, or
        // no change would be stored.
        QTest::mouseClick(controls.picker()->zoomSpeed(), Qt::LeftButton, {},
                          controls.picker()->zoomSpeed()->optionRect(0).center());
        LookStyle expected;
        expected.zoomSpeed = ZoomSpeed::slow;
        EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
        EXPECT_EQ(saved(c.movie, 1), std::make_pair(1, std::optional<LookStyle>(expected)));
    }
}

TEST_F(EditorLookControlsTest, PresetMenu)
{
    auto model = opened(Movie::backdropOn);
    PresetControls controls(model.get());
    EXPECT_EQ(controls.menuLabel(), "Custom");
    // There is no Delete entry here, as no preset is in use; it appears below once the look
    // matches one.
    EXPECT_EQ(items(controls.menu()), (QStringList{ "No presets yet", "—", "Save as preset…",
                                                    "Use this look for new recordings" }));
    EXPECT_TRUE(controls.namingRow()->isHidden());

    // A name that is markup, has an ampersand and a line break shows as typed.
    const QString odd = QStringLiteral("<b>Ocean</b> & \nsky");
    // lookStyle() gives a full style even while look() is empty, so it can serve as the base for a
    // changed one.
    LookStyle look = model->lookStyle();
    look.background = BackgroundKind::gradient(5);
    PresetLibrary library;
    library.presets = { LookPreset{ QUuid::createUuid(), odd, look, model->cursorStyle() },
                        LookPreset{ QUuid::createUuid(), "Plain", LookStyle{}, model->cursorStyle() } };
    library.defaultID = library.presets[1].id;
    model->setPresets(library);
    // Nothing was picked from the menu: the label comes from comparing the model's look and
    // pointer style with each preset, which is why both presets carry the model's own pointer
    // style.
    EXPECT_EQ(controls.menuLabel(), "Plain") << "the default look and pointer style match it";
    model->setLook(look);
    EXPECT_EQ(controls.menuLabel(), odd);
    // The Delete entry names the preset in use, and names pass through menuText() because a menu
    // would otherwise treat characters such as & as its own.
    EXPECT_EQ(items(controls.menu()),
              (QStringList{ menuText(odd), "Plain", "—", "Save as preset…", "Use this look for new recordings",
                            menuText(QStringLiteral("Delete “%1”").arg(odd)) }));
    EXPECT_FALSE(item(controls.menu(), "Plain")->icon().isNull()) << "the default preset is starred";
    EXPECT_TRUE(item(controls.menu(), menuText(odd))->icon().isNull());

    item(controls.menu(), "Plain")->trigger();
    // Choosing an entry replaces the whole look, so nothing of gradient 5 remains.
    EXPECT_EQ(model->lookStyle(), LookStyle{});
    EXPECT_EQ(controls.menuLabel(), "Plain");
}

TEST_F(EditorLookControlsTest, NamingAPreset)
{
    auto model = opened(Movie::plain);
    PresetControls controls(model.get());
    // Return in an empty field closes the row and saves nothing.
    item(controls.menu(), "Save as preset…")->trigger();
    ASSERT_FALSE(controls.namingRow()->isHidden());
    EXPECT_EQ(controls.nameField()->text(), "");
    EXPECT_FALSE(controls.saveButton()->isEnabled());
    QTest::keyClick(controls.nameField(), Qt::Key_Return);
    EXPECT_TRUE(controls.namingRow()->isHidden());
    EXPECT_TRUE(model->presets().presets.empty());
    // SetUp() removed any earlier file, so its absence shows that the empty name caused no write.
    EXPECT_FALSE(QFileInfo::exists(PresetLibrary::standardURL()));

    item(controls.menu(), "Save as preset…")->trigger();
    controls.nameField()->setText("  \t ");
    // A name of blanks alone counts as empty, so the button stays off.
    EXPECT_FALSE(controls.saveButton()->isEnabled());
    controls.nameField()->setText("  Deep sea ");
    EXPECT_TRUE(controls.saveButton()->isEnabled());
    controls.saveButton()->click();
    EXPECT_TRUE(controls.namingRow()->isHidden());
    ASSERT_EQ(model->presets().presets.size(), 1u);
    // Kept to tell an overwrite from a delete and a new insert, which would also leave one preset.
    const QUuid id = model->presets().presets[0].id;
    // The blanks around the typed name were dropped.
    EXPECT_EQ(controls.menuLabel(), "Deep sea");
    // Read without moving the clock or waiting, so the presets must be on disk by the time the
    // click returns, unlike the edits.
    EXPECT_EQ(file().presets, model->presets().presets);

    // Saving the current preset's name unchanged overwrites it in place with the new look.
    LookStyle look = model->lookStyle();
    look.zoomSpeed = ZoomSpeed::fast;
    model->setLook(look);
    EXPECT_EQ(controls.menuLabel(), "Custom");
    // The field is filled with the name of the preset in use, so the look has to match "Deep sea"
    // again before the row is opened; while the label says Custom there is no name to offer.
    model->setLook(std::nullopt);
    item(controls.menu(), "Save as preset…")->trigger();
    EXPECT_EQ(controls.nameField()->text(), "Deep sea");
    // Changed while the row is open, so the check on the stored look shows that saving takes the
    // look of that moment and not the one from when the row opened.
    model->setLook(look);
    // Differs only in case, which still counts as the same preset: its id stays and its name takes
    // the new spelling.
    controls.nameField()->setText("DEEP SEA");
    QTest::keyClick(controls.nameField(), Qt::Key_Return);
    ASSERT_EQ(model->presets().presets.size(), 1u);
    EXPECT_EQ(model->presets().presets[0].id, id);
    EXPECT_EQ(model->presets().presets[0].name, "DEEP SEA");
    EXPECT_EQ(model->presets().presets[0].look, look);
    EXPECT_EQ(file().presets, model->presets().presets);

    // Cancel closes the row and saves nothing.
    item(controls.menu(), "Save as preset…")->trigger();
    controls.nameField()->setText("Other");
    controls.cancelButton()->click();
    EXPECT_TRUE(controls.namingRow()->isHidden());
    // Had Cancel saved the typed "Other", there would be two.
    EXPECT_EQ(model->presets().presets.size(), 1u);

    item(controls.menu(), menuText(QStringLiteral("Delete “DEEP SEA”")))->trigger();
    EXPECT_TRUE(model->presets().presets.empty());
    // The emptied library is written out too, and file() still checks that the result is valid
    // JSON.
    EXPECT_TRUE(file().presets.empty());
}

} // namespace
