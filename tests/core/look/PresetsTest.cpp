#include "core/look/Presets.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/UserFolders.h"
#include "platform/log/AppLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestrine;

namespace {

LookPreset preset(const QString& name, BackgroundKind background = BackgroundKind::gradient(2))
{
    CursorStyle cursor;
    cursor.size = 2.25;
    cursor.click = CursorStyle::ClickEffect::pulse;
    cursor.hideWhenIdle = true;
    return {QUuid::createUuid(), name, LookStyle{background, CardStyle{0.1, 0.03, 0.4, true}, ZoomSpeed::fast,
                                                 MotionBlur::high},
            cursor};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs python3 on `script` with the file as its argument; gives its exit code and output.
std::pair<int, QByteArray> python(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("python3"), arguments);
    if (!process.waitForFinished(30000))
        return {-1, "python3 did not finish"};
    return {process.exitCode(), process.readAll()};
}

// A library with every kind of member set.
PresetLibrary fullLibrary()
{
    PresetLibrary library;
    library.presets = {preset("Studio", BackgroundKind::color({0.1, 0.2, 0.3})),
                       preset("Beach", BackgroundKind::photo("dunes")),
                       preset("Mine", BackgroundKind::image("/home/me/Pictures/a b.png"))};
    library.useForNewRecordings(library.presets[1]);
    return library;
}

} // namespace

TEST(PresetLibrary, NewRecordingsFallBackToTheBuiltInLook)
{
    const PresetLibrary empty;
    const LookPreset look = empty.newRecordings();
    EXPECT_EQ(look.name, "New recordings");
    EXPECT_EQ(look.look, (LookStyle{BackgroundKind::wallpaper(), CardStyle::standard(), ZoomSpeed::medium,
                                    MotionBlur::medium}));
    EXPECT_EQ(look.cursor, CursorStyle());
    EXPECT_EQ(look.cursor.size, 1.5);
    EXPECT_EQ(look.cursor.smoothing, 0.65);
    EXPECT_EQ(look.cursor.click, CursorStyle::ClickEffect::ring);
    EXPECT_FALSE(look.id.isNull());
    EXPECT_EQ(empty.newRecordings().id, look.id); // made once per run
    EXPECT_EQ(look, PresetLibrary::standardStart());
    EXPECT_FALSE(empty.defaultPreset());
}

TEST(PresetLibrary, DefaultPresetThenStart)
{
    PresetLibrary library;
    library.presets = {preset("One"), preset("Two")};
    library.defaultID = library.presets[1].id;
    ASSERT_TRUE(library.defaultPreset());
    EXPECT_EQ(*library.defaultPreset(), library.presets[1]);
    EXPECT_EQ(library.newRecordings(), library.presets[1]); // under its own name

    library.start = preset("Edited");
    EXPECT_EQ(library.newRecordings(), *library.start);

    library.start.reset();
    library.defaultID = QUuid::createUuid(); // matches nothing
    EXPECT_FALSE(library.defaultPreset());
    EXPECT_EQ(library.newRecordings(), PresetLibrary::standardStart());
}

TEST(PresetLibrary, UseForNewRecordings)
{
    // A saved preset: start is its copy named "New recordings", defaultID its id.
    PresetLibrary library;
    library.presets = {preset("Studio")};
    library.useForNewRecordings(library.presets[0]);
    ASSERT_TRUE(library.start);
    EXPECT_EQ(library.start->name, "New recordings");
    EXPECT_EQ(library.start->id, library.presets[0].id);
    EXPECT_EQ(library.start->look, library.presets[0].look);
    EXPECT_EQ(library.start->cursor, library.presets[0].cursor);
    EXPECT_EQ(library.defaultID, library.presets[0].id);
    EXPECT_EQ(library.presets[0].name, "Studio"); // the saved preset stays as it was

    // A look that is not saved: start is set, the mark is cleared.
    const LookPreset unsaved = preset("Unsaved", BackgroundKind::none());
    library.useForNewRecordings(unsaved);
    EXPECT_EQ(library.start->look.background, BackgroundKind::none());
    EXPECT_FALSE(library.defaultID);

    // "As recorded" takes the background new recordings had before.
    library.start->look.background = BackgroundKind::gradient(6);
    library.useForNewRecordings(preset("Recorded", BackgroundKind::recorded()));
    EXPECT_EQ(library.start->look.background, BackgroundKind::gradient(6));
    EXPECT_EQ(library.start->look.zoomSpeed, ZoomSpeed::fast);

    // On an empty library that is the built-in wallpaper.
    PresetLibrary empty;
    empty.useForNewRecordings(preset("Recorded", BackgroundKind::recorded()));
    EXPECT_EQ(empty.start->look.background, BackgroundKind::wallpaper());
    EXPECT_FALSE(empty.defaultID);
    EXPECT_TRUE(empty.presets.empty());
}

TEST(PresetLibrary, AddReplacesByNameWithoutRegardToCase)
{
    PresetLibrary library;
    library.presets = {preset("Studio"), preset("Beach")};
    library.defaultID = library.presets[0].id;
    library.start = preset("Start");
    const PresetLibrary before = library;

    LookPreset renamed = preset("sTUDIO", BackgroundKind::wallpaper());
    library.add(renamed);
    ASSERT_EQ(library.presets.size(), 2u);
    EXPECT_EQ(library.presets[0].id, before.presets[0].id); // keeps the saved id and place
    EXPECT_EQ(library.presets[0].name, "sTUDIO");           // takes the new name as written
    EXPECT_EQ(library.presets[0].look.background, BackgroundKind::wallpaper());
    EXPECT_EQ(library.presets[1], before.presets[1]);
    EXPECT_EQ(library.defaultID, before.defaultID);
    EXPECT_EQ(library.start, before.start);

    // A new name is appended, even with the id of a saved preset.
    LookPreset twin = preset("Office");
    twin.id = library.presets[1].id;
    library.add(twin);
    ASSERT_EQ(library.presets.size(), 3u);
    EXPECT_EQ(library.presets[2], twin);
}

TEST(PresetLibrary, RemoveByIdentity)
{
    PresetLibrary library;
    library.presets = {preset("A"), preset("B"), preset("C")};
    library.presets[2].id = library.presets[0].id; // two presets with one id
    library.useForNewRecordings(library.presets[0]);
    const LookPreset start = *library.start;

    library.remove(QUuid::createUuid());
    EXPECT_EQ(library.presets.size(), 3u);
    EXPECT_TRUE(library.defaultID);

    library.remove(library.presets[0].id);
    ASSERT_EQ(library.presets.size(), 1u);
    EXPECT_EQ(library.presets[0].name, "B");
    EXPECT_FALSE(library.defaultID);
    EXPECT_EQ(library.start, start); // new recordings keep the deleted preset's look
}

TEST(PresetsFile, SavedPrettyWithSortedKeysAndReadBackEqual)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/a/b/presets.json"; // the folders do not exist yet
    const PresetLibrary library = fullLibrary();
    library.save(path);

    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.startsWith("{\n    \"defaultID\": \"")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(library.defaultID->toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    EXPECT_EQ(PresetLibrary::load(path), library);

    // A reader no one here wrote accepts it, and every object in it lists its keys sorted.
    const auto [toolCode, toolOutput] = python({"-m", "json.tool", path});
    EXPECT_EQ(toolCode, 0) << toolOutput.toStdString();
    const auto [sortedCode, sortedOutput] = python(
        {"-c",
         "import json, sys\n"
         "def pairs(items):\n"
         "    keys = [k for k, _ in items]\n"
         "    assert keys == sorted(keys), keys\n"
         "    return dict(items)\n"
         "doc = json.load(open(sys.argv[1]), object_pairs_hook=pairs)\n"
         "assert list(doc) == ['defaultID', 'presets', 'start']\n"
         "assert list(doc['start']) == ['cursor', 'id', 'look', 'name']\n"
         "assert list(doc['start']['look']) == ['background', 'card', 'motionBlur', 'zoomSpeed']\n"
         "assert list(doc['start']['look']['card']) == ['device', 'padding', 'radius', 'shadow']\n"
         "assert doc['presets'][0]['look']['background'] == {'color': {'_0': {'b': 0.3, 'g': 0.2, 'r': 0.1}}}\n"
         "assert doc['start']['name'] == 'New recordings'\n",
         path});
    EXPECT_EQ(sortedCode, 0) << sortedOutput.toStdString();

    // Without a default the file begins with "presets"; absent members are left out.
    PresetLibrary plain;
    plain.presets = {preset("Only")};
    plain.save(path);
    const QByteArray plainText = readAll(path);
    EXPECT_TRUE(plainText.startsWith("{\n    \"presets\": [")) << plainText.left(40).toStdString();
    EXPECT_FALSE(plainText.contains("\"start\""));
    EXPECT_FALSE(plainText.contains("null"));
    EXPECT_EQ(PresetLibrary::load(path), plain);
}

TEST(PresetsFile, AnyReadFailureGivesTheEmptyLibrary)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/presets.json";
    EXPECT_EQ(PresetLibrary::load(path), PresetLibrary()); // no file yet

    const QByteArray preset = R"({"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","name":"A","look":{},"cursor":{}})";
    const QByteArray files[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"presets":{}})",
        R"({"presets":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","name":"A","look":{}}]})", // no cursor
        R"({"presets":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","name":"A","cursor":{}}]})", // no look
        R"({"presets":[{"id":"not an id","name":"A","look":{},"cursor":{}}]})",
        R"({"presets":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","look":{},"cursor":{}}]})", // no name
        R"({"presets":[)" + preset + R"(],"defaultID":"nope"})",
        R"({"presets":[)" + preset + R"(],"start":{"name":"New recordings"}})",
        R"({"presets":[)" + preset + R"(,{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F61","name":"B","look":[],"cursor":{}}]})",
        R"({"presets":[)" + preset + R"(]})" + "garbage",
    };
    for (const QByteArray& bytes : files) {
        writeFile(path, bytes);
        EXPECT_EQ(PresetLibrary::load(path), PresetLibrary()) << bytes.toStdString();
    }

    // The same preset alone reads, with a damaged look falling back member by member.
    writeFile(path, R"({"presets":[{"id":"6f1c4d4e-3e0b-4c8e-9a53-1d2c3b4a5f60","name":"A",)"
                    R"("look":{"zoomSpeed":"warp","motionBlur":"off"},"cursor":{"size":2},"extra":1}],"other":true})");
    const PresetLibrary read = PresetLibrary::load(path);
    ASSERT_EQ(read.presets.size(), 1u);
    EXPECT_EQ(read.presets[0].id, QUuid("{6f1c4d4e-3e0b-4c8e-9a53-1d2c3b4a5f60}"));
    EXPECT_EQ(read.presets[0].look, (LookStyle{BackgroundKind::recorded(), CardStyle::standard(), ZoomSpeed::medium,
                                               MotionBlur::off}));
    EXPECT_EQ(read.presets[0].cursor.size, 2);
    EXPECT_FALSE(read.defaultID);
    EXPECT_FALSE(read.start);

    // "presets" empty and nothing else: the empty library too.
    writeFile(path, R"({"presets":[]})");
    EXPECT_EQ(PresetLibrary::load(path), PresetLibrary());
}

TEST(PresetsFile, DamagedFileIsKeptAsideBeforeTheNextSave)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/presets.json";
    const QByteArray damaged = R"({"presets":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","name":"Mine","look":{}}]})";
    writeFile(path, damaged);

    PresetLibrary library = PresetLibrary::load(path);
    EXPECT_EQ(library, PresetLibrary());
    library.add(preset("Fresh"));
    library.save(path);

    // The user's file is beside the new one, byte for byte.
    EXPECT_EQ(readAll(dir.path() + "/presets.damaged.json"), damaged);
    EXPECT_EQ(PresetLibrary::load(path), library);

    // A second damaged file never replaces the first.
    writeFile(path, "{\"presets\": [");
    library.save(path);
    EXPECT_EQ(readAll(dir.path() + "/presets.damaged.json"), damaged);
    EXPECT_EQ(readAll(dir.path() + "/presets.damaged 2.json"), "{\"presets\": [");
    writeFile(path, "");
    library.save(path);
    EXPECT_TRUE(QFile::exists(dir.path() + "/presets.damaged 3.json"));
    EXPECT_EQ(PresetLibrary::load(path), library);

    // A readable file is simply replaced; nothing more is kept aside.
    library.add(preset("More"));
    library.save(path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(PresetLibrary::load(path), library);

    // The move went to the log.
    AppLog::flush();
    const QByteArray log = readAll(AppLog::url());
    EXPECT_TRUE(log.contains("presets: kept the unreadable presets file as presets.damaged.json"));
    EXPECT_TRUE(log.contains("presets: kept the unreadable presets file as presets.damaged 2.json"));
}

TEST(PresetsFile, FirstSaveMovesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/presets.json";
    PresetLibrary library;
    library.save(path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"presets.json"});
    EXPECT_EQ(PresetLibrary::load(path), library);
}

TEST(PresetsFile, SaveFailureLeavesTheOldFile)
{
    QTemporaryDir dir;
    // The folder cannot be made: a file stands where it should be.
    writeFile(dir.path() + "/blocked", "x");
    EXPECT_THROW(fullLibrary().save(dir.path() + "/blocked/presets.json"), platform::FileOps::FileError);

    // A value that cannot be encoded changes nothing on disk.
    const QString path = dir.path() + "/presets.json";
    const PresetLibrary good = fullLibrary();
    good.save(path);
    const QByteArray before = readAll(path);
    PresetLibrary bad = good;
    bad.presets[0].look.card.padding = std::numeric_limits<double>::infinity();
    EXPECT_THROW(bad.save(path), std::exception);
    EXPECT_EQ(readAll(path), before);
}

TEST(PresetsFile, StandardLocation)
{
    EXPECT_EQ(PresetLibrary::standardURL(), platform::UserFolders::applicationSupport() + "/presets.json");
    // Saving there creates the program's folder.
    const PresetLibrary library = fullLibrary();
    library.save(PresetLibrary::standardURL());
    EXPECT_EQ(PresetLibrary::load(PresetLibrary::standardURL()), library);
    QFile::remove(PresetLibrary::standardURL());
}
