// The editor's background and motion controls on real models: a recording whose backdrop was
// never on, one whose backdrop was on, and a plain movie. Showing them writes nothing; each
// change sets the look override and carries the edit on (the edits saved hold the new look).
#include "app/editor/EditorModel.h"
#include "app/looks/EditorLookControls.h"
#include "support/StudioFixtures.h"

#include "app/editor/EditorTestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

enum class Movie { backdropNeverOn, backdropOn, plain };

class EditorLookControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        StudioTake never;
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
    void TearDown() override { EditorWork::pool().waitForDone(); }

    static QString path(Movie m)
    {
        const char* names[] = { "Never.mov", "Shown.mov", "Plain.mov" };
        return dir_->filePath(names[int(m)]);
    }

    // The edits file's writes once the save delay has passed, and the look it holds last.
    std::pair<int, std::optional<LookStyle>> saved(Movie m, int expectedWrites)
    {
        rig.clock->advance(EditorModel::saveDelay);
        const QString edits = EditDecisions::url(path(m));
        if (expectedWrites > 0)
            EXPECT_TRUE(processEventsUntil([&] { return rig.writesTo(edits) >= expectedWrites; }));
        else
            settle();
        const auto read = EditDecisions::read(edits);
        return { rig.writesTo(edits), read ? read->look : std::nullopt };
    }

    std::shared_ptr<EditorModel> opened(Movie m)
    {
        const QString path = this->path(m);
        QFile::remove(EditDecisions::url(path));
        auto model = rig.open(path);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_EQ(model->studio() != nullptr, m != Movie::plain);
        return model;
    }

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
    QTest::mouseClick(swatch(controls.picker(), GradientPreset::all()[3].name), Qt::LeftButton);
    LookStyle expected;
    expected.background = BackgroundKind::gradient(3);
    EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(saved(Movie::backdropNeverOn, 1), std::make_pair(1, std::optional<LookStyle>(expected)));
    EXPECT_FALSE(controls.picker()->sliders()->isHidden());

    controls.picker()->padding()->slider()->moveTo(0.1);
    expected.card.padding = 0.1;
    EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(saved(Movie::backdropNeverOn, 2), std::make_pair(2, std::optional<LookStyle>(expected)));

    // A look set elsewhere (undo, a preset) shows at once, and the controls write nothing back.
    model->setLook(std::nullopt);
    EXPECT_TRUE(swatch(controls.picker(), "None")->selected());
    EXPECT_TRUE(controls.picker()->sliders()->isHidden());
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
        EXPECT_EQ(!controls.picker()->gifNote()->isHidden(), c.blurShown) << "motion blur is medium by default";
        model->setExportKind(ExportKind::mp4);
        EXPECT_TRUE(controls.picker()->gifNote()->isHidden());
        EXPECT_FALSE(model->look().has_value());
        EXPECT_EQ(saved(c.movie, 0).first, 0);

        QTest::mouseClick(controls.picker()->zoomSpeed(), Qt::LeftButton, {},
                          controls.picker()->zoomSpeed()->optionRect(0).center());
        LookStyle expected;
        expected.zoomSpeed = ZoomSpeed::slow;
        EXPECT_EQ(model->look(), std::optional<LookStyle>(expected));
        EXPECT_EQ(saved(c.movie, 1), std::make_pair(1, std::optional<LookStyle>(expected)));
    }
}

} // namespace
