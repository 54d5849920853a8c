// The looks page over a recorder model of fakes: edits through the look for new recordings
// reach the presets file (read back by the library and by python3's JSON tool), the file is
// read again at each showing outside the demonstration state, the presets card's actions, the
// credit line, and the picture of the page in the demonstration state.
#include "app/looks/LooksPage.h"
#include "app/recorder/RecorderModel.h"
#include "app/window/Kit.h"

#include "app/window/WindowFixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace kestrine::test {
namespace {

class LooksPageTest : public WindowFixture {
protected:
    PresetLibrary file()
    {
        QProcess python;
        python.start("python3", { "-m", "json.tool", model().presetsURL() });
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return PresetLibrary::load(model().presetsURL());
    }
    static LookPreset preset(const QString& name, BackgroundKind background)
    {
        LookPreset p = PresetLibrary::standardStart();
        p.id = QUuid::createUuid();
        p.name = name;
        p.look.background = std::move(background);
        return p;
    }
};

TEST_F(LooksPageTest, FirstEditStartsFromTheBuiltInLook)
{
    const struct {
        const char* control;
        std::function<void(LooksPage&)> act;
        std::function<void(LookPreset&)> expect;
    } cases[] = {
        { "zoom speed",
          [](LooksPage& p) { QTest::mouseClick(p.motion()->zoomSpeed(), Qt::LeftButton, {}, p.motion()->zoomSpeed()->optionRect(2).center()); },
          [](LookPreset& l) { l.look.zoomSpeed = ZoomSpeed::fast; } },
        { "click sound", [](LooksPage& p) { QTest::mouseClick(p.cursor()->clickSound(), Qt::LeftButton); },
          [](LookPreset& l) { l.cursor.clickSound = true; } },
        { "shadow", [](LooksPage& p) { p.background()->shadow()->slider()->moveTo(0.2); },
          [](LookPreset& l) { l.look.card.shadow = 0.2; } },
    };
    for (const auto& c : cases) {
        QFile::remove(model().presetsURL());
        model().setLooks(PresetLibrary{});
        LooksPage page(model());
        EXPECT_FALSE(QFile::exists(model().presetsURL())) << "showing writes nothing";
        c.act(page);
        LookPreset expected = PresetLibrary::standardStart();
        c.expect(expected);
        ASSERT_TRUE(model().looks().start) << c.control;
        EXPECT_EQ(*model().looks().start, expected) << c.control;
        EXPECT_FALSE(model().looks().defaultID);
        EXPECT_EQ(file(), model().looks()) << c.control;
    }
}

TEST_F(LooksPageTest, ReadsTheFileAgainAtEachShowing)
{
    LooksPage page(model());
    page.resize(1100, 800);
    page.show();
    EXPECT_TRUE(page.presets()->rows().empty());
    EXPECT_FALSE(page.presets()->hint()->isHidden());

    PresetLibrary other;
    other.presets = { preset("From the editor", BackgroundKind::gradient(4)) };
    other.save(model().presetsURL());
    EXPECT_TRUE(page.presets()->rows().empty()) << "not before the next showing";
    page.hide();
    page.show();
    ASSERT_EQ(page.presets()->rows().size(), 1u);
    EXPECT_EQ(page.presets()->rows()[0].name, "From the editor");
    EXPECT_TRUE(page.presets()->hint()->isHidden());

    // The demonstration state keeps its own looks.
    demoModel(true);
    const PresetLibrary shown = model().looks();
    PresetLibrary third;
    third.presets = { preset("Third", BackgroundKind::gradient(1)) };
    third.save(model().presetsURL());
    page.hide();
    page.show();
    EXPECT_EQ(model().looks(), shown);
}

TEST_F(LooksPageTest, PresetsCard)
{
    QFile::remove(model().presetsURL());
    model().setLooks(PresetLibrary{});
    LooksPage page(model());
    auto* presets = page.presets();
    presets->nameField()->setText(" \t ");
    EXPECT_FALSE(presets->saveButton()->isEnabled());
    presets->nameField()->setText("  Calm \t");
    presets->saveButton()->click();
    ASSERT_EQ(presets->rows().size(), 1u);
    EXPECT_EQ(presets->rows()[0].name, "Calm");
    EXPECT_TRUE(presets->rows()[0].inUse);
    EXPECT_FALSE(presets->rows()[0].use->isEnabled());
    EXPECT_EQ(presets->nameField()->text(), "");
    EXPECT_EQ(file().presets, model().looks().presets);

    // A second preset with the same look: both in use. A third on another background is not.
    presets->nameField()->setText("Twin");
    presets->saveButton()->click();
    PresetLibrary library = model().looks();
    library.presets.push_back(preset("As recorded", BackgroundKind::recorded()));
    model().setLooks(library);
    ASSERT_EQ(presets->rows().size(), 3u);
    EXPECT_TRUE(presets->rows()[0].inUse && presets->rows()[1].inUse);
    EXPECT_FALSE(presets->rows()[2].inUse);

    // "Use" on an as-recorded preset keeps the previous background: still not in use.
    const BackgroundKind before = model().looks().newRecordings().look.background;
    presets->rows()[2].use->click();
    EXPECT_EQ(model().looks().newRecordings().look.background, before);
    EXPECT_EQ(model().looks().defaultID, model().looks().presets[2].id);
    EXPECT_FALSE(presets->rows()[2].inUse);
    EXPECT_TRUE(presets->rows()[2].use->isEnabled());

    // Deleting the chosen preset clears the mark and keeps the look for new recordings.
    const LookPreset start = model().looks().newRecordings();
    presets->rows()[2].remove->click();
    EXPECT_EQ(presets->rows().size(), 2u);
    EXPECT_FALSE(model().looks().defaultID);
    EXPECT_EQ(model().looks().newRecordings(), start);
    EXPECT_EQ(file(), model().looks());
}

TEST_F(LooksPageTest, CreditLine)
{
    QStringList names;
    for (const auto& photo : PhotoBackground::all())
        names << photo.photographer;
    ASSERT_EQ(names.size(), 8);
    EXPECT_EQ(LooksPage::credit(),
              "Photos from " + PhotoBackground::collection() + " by " + names.join(", ") + ".");
}

TEST_F(LooksPageTest, PictureInTheDemonstrationState)
{
    demoModel(true);
    model().updateNewRecordingLook([](LookPreset& p) {
        p.look.card.padding = 0;
        p.look.card.radius = 0;
        p.cursor.size = 3;
    });
    LooksPage page(model());
    page.resize(1100, 800);
    page.show();
    QCoreApplication::processEvents();
    const QImage picture = page.grab().toImage();
    keep(picture, "looks-page");
    const QSizeF previewSize = page.preview()->size();
    EXPECT_NEAR(previewSize.width() / previewSize.height(), 16.0 / 9.0, 0.01);
    EXPECT_EQ(page.preview()->pointerRect(previewSize).height(), 42);
    const QRectF card = page.preview()->cardRect(previewSize);
    const QRectF pointer = page.preview()->pointerRect(previewSize);
    EXPECT_NEAR(pointer.left(), card.left() + 0.55 * card.width(), 1e-9);
    EXPECT_NEAR(pointer.top(), card.top() + 0.45 * card.height(), 1e-9);
    EXPECT_EQ(page.column()->width(), 330);
}

} // namespace
} // namespace kestrine::test
