// The inspector's Sound page over a model of a movie of known length: rows by the tracks, the
// GIF state, and both ways of binding.
#include "app/editor/SoundPage.h"
#include "app/editor/EditorView.h"
#include "app/kit/Kit.h"

#include "EditorWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

class SoundPageFixture : public EditorWindowFixture {
protected:
    SoundPage* page()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qobject_cast<SoundPage*>(view->page()->widget());
    }
};

} // namespace

TEST(VolumeText, PerCentRoundedHalfAwayFromZero)
{
    const std::pair<double, const char*> cases[] = {{1.0, "100 %"}, {0.05, "5 %"}, {0, "0 %"}, {2, "200 %"},
                                                   {0.005, "1 %"}, {1.234, "123 %"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(volumeText(value), text) << value;
}

TEST_F(SoundPageFixture, RowsByTrackGifStateAndBinding)
{
    open(60);
    // The kind is the user's last choice: MP4 here, whatever an earlier test chose.
    model->setExportKind(ExportKind::mp4);
    model->setInspectorTab(InspectorTab::sound);
    SoundPage* shown = page();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->systemRow());
    EXPECT_FALSE(shown->gifNote());
    EXPECT_EQ(shown->micRow()->readout()->text(), "100 %");
    EXPECT_EQ(shown->micRow()->findChildren<PlainLabel*>().front()->text(), "Sound");

    model->setHasSystemAudio(true);
    shown = page();
    ASSERT_TRUE(shown->systemRow());
    EXPECT_EQ(shown->micRow()->findChildren<PlainLabel*>().front()->text(), "Voice");
    EXPECT_EQ(shown->systemRow()->findChildren<PlainLabel*>().front()->text(), "Computer audio");

    // The slider writes the model in steps of 0.05 and cannot leave 0…2.
    QSlider* slider = shown->systemRow()->slider();
    slider->setValue(7);
    EXPECT_FLOAT_EQ(model->systemVolume(), 0.35f);
    EXPECT_EQ(shown->systemRow()->readout()->text(), "35 %");
    slider->setValue(100);
    EXPECT_FLOAT_EQ(model->systemVolume(), 2.0f);
    slider->setValue(-3);
    EXPECT_FLOAT_EQ(model->systemVolume(), 0.0f);

    // The model's value shows without being written back, on the same slider.
    int writes = 0;
    QObject::connect(model.get(), &EditorModel::micVolumeChanged, [&] { ++writes; });
    model->setMicVolume(0.5f);
    EXPECT_EQ(page()->micRow()->slider()->value(), 10);
    EXPECT_EQ(page()->micRow()->slider(), shown->micRow()->slider());
    EXPECT_EQ(writes, 1);

    shown->cleanUp()->click();
    EXPECT_EQ(model->cleanAudio(), shown->cleanUp()->isChecked());

    // GIF: the note, the volume card disabled, the switch still enabled.
    model->setExportKind(ExportKind::gif);
    shown = page();
    EXPECT_TRUE(shown->gifNote());
    EXPECT_FALSE(shown->volumeCard()->isEnabled());
    EXPECT_TRUE(shown->cleanUp()->isEnabled());

    // The note stands at the top of the inspector in a picture of the window.
    const QImage picture = view->grab().toImage();
    if (const QString folder = qEnvironmentVariable("KESTRINE_WINDOW_PICTURES"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(folder + "/editor-sound.png");
    }
    EXPECT_TRUE(shown->gifNote()->isVisible());
    const QPoint note = shown->gifNote()->mapTo(view.get(), QPoint(0, 0));
    EXPECT_TRUE(view->inspector()->geometry().contains(note));
}
