// Look and presets in the editor: the look and pointer style in effect for a plain movie and
// for recordings with a drawn or a burnt-in pointer, which saved preset is current, and the
// preset operations with the presets file they write (read back by the library and by
// python3's JSON tool), a folder that cannot be written and a damaged file.
#include "app/editor/EditorModel.h"

#include "core/look/Presets.h"
#include "support/TestFiles.h"

#include "EditorTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

enum class Movie { plain, drawnPointer, burntInPointer };

const char* name(Movie m)
{
    switch (m) {
    case Movie::plain:
        return "plain movie";
    case Movie::drawnPointer:
        return "recording with a drawn pointer";
    case Movie::burntInPointer:
        return "recording with the pointer in the picture";
    }
    return "";
}

// The pointer style the take fixtures record.
const CursorStyle recorded{1, 0, CursorStyle::ClickEffect::none, false, false};
const CursorStyle large{3, 0.2, CursorStyle::ClickEffect::pulse, true, false};
const LookStyle ocean{BackgroundKind::gradient(2), CardStyle{0.1, 0.04, 0.3, false}, ZoomSpeed::fast, MotionBlur::off};

LookPreset preset(const QString& name, const LookStyle& look, const CursorStyle& cursor)
{
    return {QUuid::createUuid(), name, look, cursor};
}

// A plain movie and two recordings, made once for the suite; the presets file is the test's
// own (it lies in the test home and is removed around each test).
class LooksTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        writeMovieWithSound(dir_->filePath("Plain.mov"), 2, 10);
        makePointerTakes(dir_->path());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override { removeWrittenFiles(); }
    void TearDown() override
    {
        EditorWork::pool().waitForDone(); // the writes of the models let go
        removeWrittenFiles();
    }

    // Each test starts from no presets file and movies without saved edits.
    static void removeWrittenFiles()
    {
        removePresetsFolder();
        for (const Movie m : {Movie::plain, Movie::drawnPointer, Movie::burntInPointer})
            QFile::remove(EditDecisions::url(path(m)));
    }

    static QString folder() { return QFileInfo(PresetLibrary::standardURL()).absolutePath(); }
    static void removePresetsFolder()
    {
        QFile::remove(folder()); // a file standing in its place
        QDir(folder()).removeRecursively();
    }

    static QString path(Movie m)
    {
        switch (m) {
        case Movie::plain:
            return dir_->filePath("Plain.mov");
        case Movie::drawnPointer:
            return dir_->filePath("Drawn.mov");
        case Movie::burntInPointer:
            return dir_->filePath("Burnt.mov");
        }
        return {};
    }

    // Opened, its project (if any) loaded.
    std::shared_ptr<EditorModel> opened(Movie m)
    {
        auto model = rig.open(path(m));
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_EQ(model->studio() != nullptr, m != Movie::plain) << name(m);
        EXPECT_EQ(model->drawsCursor(), m == Movie::drawnPointer) << name(m);
        return model;
    }

    // The presets file as the library reads it, and as python3 reads it.
    static PresetLibrary file()
    {
        QProcess python;
        python.start("python3", {"-m", "json.tool", PresetLibrary::standardURL()});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return PresetLibrary::load(PresetLibrary::standardURL());
    }

    static QTemporaryDir* dir_;
    EditorRig rig;
};

QTemporaryDir* LooksTest::dir_ = nullptr;

} // namespace

// Without overrides: the default look everywhere; the default pointer style for a plain movie
// and the recorded one for a recording, drawn or not. Overrides win.
TEST_F(LooksTest, LookAndPointerStyleInEffect)
{
    const struct {
        Movie movie;
        CursorStyle pointer;
    } cases[] = {
        {Movie::plain, CursorStyle{}},
        {Movie::drawnPointer, recorded},
        {Movie::burntInPointer, recorded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.movie));
        auto model = opened(c.movie);
        EXPECT_EQ(model->lookStyle(), LookStyle{});
        EXPECT_EQ(model->lookStyle().card, (CardStyle{0.07, 0.025, 0.55, false}));
        EXPECT_EQ(model->cursorStyle(), c.pointer);
        model->setLook(ocean);
        model->setCursor(large);
        EXPECT_EQ(model->lookStyle(), ocean);
        EXPECT_EQ(model->cursorStyle(), large);
    }
    EXPECT_EQ(CursorStyle{}, (CursorStyle{1.5, 0.65, CursorStyle::ClickEffect::ring, false, false}));
}

// The first preset with the look in effect; its pointer style counts only where the pointer is
// drawn.
TEST_F(LooksTest, CurrentPresetIsTheFirstMatch)
{
    PresetLibrary saved;
    saved.presets = {
        preset("Ocean", ocean, CursorStyle{}),
        preset("Plain, large pointer", LookStyle{}, large),
        preset("Plain, as recorded", LookStyle{}, recorded),
        preset("Plain, as recorded again", LookStyle{}, recorded),
    };
    saved.save(PresetLibrary::standardURL());

    const LookStyle unsaved{BackgroundKind::none(), CardStyle{}, ZoomSpeed::slow, MotionBlur::low};
    const struct {
        Movie movie;
        std::optional<LookStyle> look;
        std::optional<CursorStyle> pointer;
        std::optional<int> current; // index in the list
    } cases[] = {
        {Movie::plain, std::nullopt, std::nullopt, 1},
        {Movie::burntInPointer, std::nullopt, std::nullopt, 1},
        {Movie::drawnPointer, std::nullopt, std::nullopt, 2}, // the earlier of two equal presets
        {Movie::drawnPointer, std::nullopt, large, 1},
        {Movie::drawnPointer, std::nullopt, CursorStyle{}, std::nullopt},
        {Movie::plain, ocean, std::nullopt, 0},
        {Movie::plain, unsaved, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.movie) << (c.look ? ", own look" : "")
                                        << (c.pointer ? ", own pointer" : ""));
        auto model = opened(c.movie);
        ASSERT_EQ(model->presets(), saved);
        if (c.look)
            model->setLook(c.look);
        if (c.pointer)
            model->setCursor(c.pointer);
        const std::optional<LookPreset> current = model->currentPreset();
        ASSERT_EQ(current.has_value(), c.current.has_value());
        if (c.current)
            EXPECT_EQ(*current, saved.presets[std::size_t(*c.current)]);
    }
}

// A preset's look always; its pointer style only where the pointer is drawn; saved with the
// edits.
TEST_F(LooksTest, ApplyingAPresetTakesItsPointerOnlyWhereItIsDrawn)
{
    const LookPreset chosen = preset("Ocean", ocean, large);
    for (const Movie m : {Movie::plain, Movie::burntInPointer, Movie::drawnPointer}) {
        SCOPED_TRACE(name(m));
        auto model = opened(m);
        model->applyPreset(chosen);
        EXPECT_EQ(model->look(), ocean);
        const bool drawn = m == Movie::drawnPointer;
        EXPECT_EQ(model->cursor(), drawn ? std::optional<CursorStyle>(large) : std::nullopt);
        rig.clock->advance(EditorModel::saveDelay);
        const QString edits = EditDecisions::url(path(m));
        ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits) > 0; }));
        const std::optional<EditDecisions> saved = EditDecisions::read(edits);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->look, ocean);
        EXPECT_EQ(saved->cursor, model->cursor());
    }
    EXPECT_FALSE(QFileInfo::exists(PresetLibrary::standardURL())) << "applying writes no presets";
}

// A name is trimmed and appended; a name of white space saves nothing; a saved name in other
// capitals is replaced in place with its identifier kept. The editor's copy goes to the file
// whole, over a change made elsewhere since it opened.
TEST_F(LooksTest, SavingAPresetUnderANameTrimmedOfWhiteSpace)
{
    PresetLibrary saved;
    saved.presets = {preset("Evening", ocean, CursorStyle{})};
    saved.save(PresetLibrary::standardURL());
    auto model = opened(Movie::drawnPointer);
    model->setLook(ocean);

    // Somewhere else saves a preset after the editor opened.
    PresetLibrary elsewhere = saved;
    elsewhere.presets.push_back(preset("Elsewhere", LookStyle{}, CursorStyle{}));
    elsewhere.save(PresetLibrary::standardURL());

    model->savePreset(" \t Bright \n");
    ASSERT_EQ(model->presets().presets.size(), 2u);
    const LookPreset bright = model->presets().presets[1];
    EXPECT_EQ(bright.name, "Bright");
    EXPECT_EQ(bright.look, ocean);
    EXPECT_EQ(bright.cursor, recorded) << "the pointer style in effect";
    EXPECT_FALSE(bright.id.isNull());
    EXPECT_NE(bright.id, saved.presets[0].id);
    EXPECT_EQ(file(), model->presets()) << "\"Elsewhere\" is gone";

    const QByteArray before = fileBytes(PresetLibrary::standardURL());
    for (const QString blank : {QString(""), QString("   "), QString(" \n\t\r\n ")}) {
        model->savePreset(blank);
        EXPECT_EQ(model->presets().presets.size(), 2u);
    }
    EXPECT_EQ(fileBytes(PresetLibrary::standardURL()), before) << "nothing written";

    model->setCursor(large);
    model->savePreset("  eVENING");
    ASSERT_EQ(model->presets().presets.size(), 2u);
    const LookPreset evening = model->presets().presets[0];
    EXPECT_EQ(evening.id, saved.presets[0].id);
    EXPECT_EQ(evening.name, "eVENING");
    EXPECT_EQ(evening.cursor, large);
    EXPECT_EQ(model->presets().presets[1], bright);
    EXPECT_EQ(file(), model->presets());
}

// The current preset, marked as the default; or, when none matches, the look in effect under
// "New recordings", not added to the list, the mark cleared. Deleting the marked preset
// clears the mark.
TEST_F(LooksTest, NewRecordingsTakeTheCurrentPresetOrTheLookInEffect)
{
    PresetLibrary saved;
    saved.presets = {preset("Ocean", ocean, large), preset("Plain", LookStyle{}, CursorStyle{})};
    saved.save(PresetLibrary::standardURL());
    auto model = opened(Movie::plain);
    model->setLook(ocean);

    model->useForNewRecordings();
    EXPECT_EQ(model->presets().defaultID, saved.presets[0].id);
    ASSERT_TRUE(model->presets().start);
    EXPECT_EQ(model->presets().start->name, "New recordings");
    EXPECT_EQ(model->presets().start->look, ocean);
    EXPECT_EQ(model->presets().start->cursor, large) << "the preset's own pointer style";
    EXPECT_EQ(file(), model->presets());

    const LookStyle unsaved{BackgroundKind::color({0.2, 0.3, 0.4}), CardStyle{}, ZoomSpeed::slow, MotionBlur::high};
    model->setLook(unsaved);
    model->useForNewRecordings();
    EXPECT_FALSE(model->presets().defaultID);
    EXPECT_EQ(model->presets().presets, saved.presets);
    ASSERT_TRUE(model->presets().start);
    EXPECT_EQ(model->presets().start->name, "New recordings");
    EXPECT_EQ(model->presets().start->look, unsaved);
    EXPECT_EQ(model->presets().start->cursor, CursorStyle{});
    EXPECT_EQ(file(), model->presets());

    model->setLook(ocean);
    model->useForNewRecordings();
    ASSERT_EQ(model->presets().defaultID, saved.presets[0].id);
    model->deletePreset(saved.presets[0].id);
    EXPECT_EQ(model->presets().presets, std::vector<LookPreset>{saved.presets[1]});
    EXPECT_FALSE(model->presets().defaultID);
    EXPECT_TRUE(model->presets().start) << "the look of new recordings stays";
    EXPECT_EQ(file(), model->presets());
}

// A folder that cannot be made: the editor's copy keeps every change, the file system is left
// as it was, one log line tells; the next write that can go through writes them all.
TEST_F(LooksTest, APresetsFileThatCannotBeWrittenIsLoggedOnce)
{
    auto model = opened(Movie::plain);
    writeFile(folder(), "not a folder");
    const qsizetype logged = logLinesWith("editor: could not save the presets: ").size();

    model->savePreset("First");
    model->savePreset("Second");
    model->useForNewRecordings();
    ASSERT_EQ(model->presets().presets.size(), 2u);
    EXPECT_EQ(model->presets().defaultID, model->presets().presets[0].id) << "the default look matches \"First\"";
    EXPECT_EQ(fileBytes(folder()), "not a folder");
    EXPECT_EQ(logLinesWith("editor: could not save the presets: ").size(), logged + 1);

    ASSERT_TRUE(QFile::remove(folder()));
    model->deletePreset(model->presets().presets[1].id);
    EXPECT_EQ(file(), model->presets());
    EXPECT_EQ(file().presets.front().name, "First");
    EXPECT_TRUE(file().start);
}

// A presets file that does not read is kept aside by the editor's first write, not lost.
TEST_F(LooksTest, ADamagedPresetsFileIsKeptAsideAtTheFirstSave)
{
    const QByteArray damaged = "{\"presets\": [ {\"name\": ";
    writeFile(PresetLibrary::standardURL(), damaged);
    auto model = opened(Movie::plain);
    EXPECT_EQ(model->presets(), PresetLibrary{});
    model->savePreset("Fresh");
    EXPECT_EQ(fileBytes(folder() + "/presets.damaged.json"), damaged);
    EXPECT_EQ(file(), model->presets());
    ASSERT_EQ(file().presets.size(), 1u);
}
