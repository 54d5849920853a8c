// The looks page over a recorder model of fakes: edits through the look for new recordings
// reach the presets file (read back by the library and by python3's JSON tool), the file is
// read again at each showing outside the demonstration state, the presets card's actions, the
// credit line, and the picture of the page in the demonstration state.
#include "app/looks/LooksPage.h"
#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"

#include "app/window/WindowFixture.h"
#include "core/look/PresetsFile.h"
#include "support/TestFiles.h"

#include <QDir>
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

// Names from a hand-edited file or typed in show as they stand, on one line, cut in the middle
// when too long, and never widen the page: also at twice the pixels.
TEST_F(LooksPageTest, PresetNamesShowLiterallyCutInTheMiddle)
{
    const QString longName = QStringLiteral("A") + QString(298, QLatin1Char('m')) + QStringLiteral("Z");
    ASSERT_EQ(longName.size(), 300);
    const QString rightToLeft = QStringLiteral("\u05E6\u05DC \u05DB\u05D4\u05D4 \u0638\u0644 \u062F\u0627\u0643\u0646");
    const struct {
        QString name;
        QString shown; // empty: cut in the middle
    } cases[] = {
        { QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry") },
        { QStringLiteral("<b>bold</b>"), QStringLiteral("<b>bold</b>") },
        { QStringLiteral("two\nlines"), QStringLiteral("two lines") },
        { rightToLeft, rightToLeft },
        { longName, QString() },
        { rightToLeft + QString(290, QChar(0x05DD)), QString() },
    };
    LooksPage page(model());
    page.resize(1100, 800);
    page.show();
    QCoreApplication::processEvents();
    const int widthBefore = page.minimumSizeHint().width();
    PresetLibrary library;
    for (const auto& c : cases)
        library.presets.push_back(preset(c.name, BackgroundKind::gradient(1)));
    model().setLooks(library);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.minimumSizeHint().width(), widthBefore);
    EXPECT_EQ(page.width(), 1100);
    ASSERT_EQ(page.presets()->rows().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& row = page.presets()->rows()[i];
        EXPECT_EQ(row.name, cases[i].name);
        EXPECT_EQ(row.label->text(), cases[i].name) << i;
        EXPECT_EQ(row.label->textFormat(), Qt::PlainText);
        EXPECT_LE(row.label->mapTo(&page, QPoint(row.label->width(), 0)).x(), page.preview()->geometry().right() + 1) << i;
        const QString shown = row.label->shownText();
        if (!cases[i].shown.isEmpty()) {
            EXPECT_EQ(shown, cases[i].shown) << i;
            continue;
        }
        // Cut in the middle: both ends kept, an ellipsis between.
        EXPECT_LT(shown.size(), cases[i].name.size()) << i;
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << i;
        EXPECT_EQ(shown.front(), cases[i].name.front()) << i;
        EXPECT_EQ(shown.back(), cases[i].name.back()) << i;
    }
    const QImage one = render(page, 1);
    const QImage two = render(page, 2);
    keep(two, QStringLiteral("looks-page-names-scale-2"));
    EXPECT_EQ(two.size(), one.size() * 2);
    // The rows drawn: the long name's row holds its text's colour where the name begins.
    const auto& longRow = page.presets()->rows()[4];
    const QRect at(longRow.label->mapTo(&page, QPoint(0, 0)) * 2, longRow.label->size() * 2);
    int light = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x < at.left() + 40; ++x)
            if (two.pixelColor(x, y).lightness() > 160)
                ++light;
    EXPECT_GT(light, 0);
}

// A presets file that cannot be written keeps the change for the run, and the failure is logged
// once for the whole drag, not once a step.
TEST_F(LooksPageTest, AnUnwritableFileIsLoggedOnceAndTheChangeKept)
{
    writeFile(home.path() + "/blocked", "x");
    RecorderServices blocked = services();
    blocked.presetsURL = home.path() + "/blocked/presets.json";
    model_ = std::make_unique<RecorderModel>(blocked, defaults.get());
    const LogSince logged;
    {
        LooksPage page(model());
        for (double padding : { 0.05, 0.06, 0.07, 0.08 })
            page.background()->padding()->slider()->moveTo(padding);
        page.presets()->nameField()->setText("Kept");
        page.presets()->saveButton()->click();
        PresetsFile::flush();
        EXPECT_EQ(model().looks().newRecordings().look.card.padding, 0.08);
        ASSERT_EQ(page.presets()->rows().size(), 1u);
    }
    const QStringList lines = logged("looks: could not save the presets file: ");
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("blocked")) << lines[0].toStdString();

    // Once a write succeeds, the next failure is a new run and is logged again.
    QFile::remove(home.path() + "/blocked");
    model().saveLooks();
    PresetsFile::flush();
    EXPECT_EQ(PresetLibrary::load(blocked.presetsURL), model().looks());
    QFile::remove(blocked.presetsURL);
    QDir(home.path() + "/blocked").removeRecursively();
    writeFile(home.path() + "/blocked", "x");
    model().saveLooks();
    PresetsFile::flush();
    EXPECT_EQ(logged("looks: could not save the presets file: ").size(), 2);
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

    // At twice the pixels: twice the size, drawn as at one: the card's middle, a point inside
    // the pointer's black body and the background beside the card agree with the first picture.
    const QImage two = render(page, 2);
    keep(two, "looks-page-scale-2");
    EXPECT_EQ(two.size(), picture.size() * 2);
    const QPointF origin = page.preview()->mapTo(&page, QPoint(0, 0));
    const QPointF places[] = { card.center(), pointer.topLeft() + QPointF(2, 9), QPointF(card.left() / 2, card.center().y()),
                               QPointF(card.center().x(), card.top() / 2) };
    for (const QPointF& place : places) {
        const QPointF at = origin + place;
        EXPECT_TRUE(near(two.pixelColor((at * 2).toPoint()), picture.pixelColor(at.toPoint()), 24))
            << place.x() << "," << place.y();
    }
    EXPECT_LT(two.pixelColor(((origin + pointer.topLeft() + QPointF(2, 9)) * 2).toPoint()).lightness(), 60);
}

} // namespace
} // namespace kestrine::test
