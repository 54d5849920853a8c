#pragma once
// The real recorder model with the real capture engine, screen capture and mixdown, in a
// temporary home, on the devices a test names (KESTRINE_SYNTHETIC_DEVICES: synthetic ones, the
// rest real); feedback sounds and the display's wake lock are fakes that remember what they were
// asked. Keeps every notice the model raised and the log lines of the test.
#include "RecorderFakes.h"

#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "support/MainLoop.h"
#include "support/TestFiles.h"

#include <QWidget>

#include <memory>

namespace kestrine::test {

class RealRecorderFixture : public ::testing::Test {
protected:
    // `synthetic`: the devices that are synthetic, as KESTRINE_SYNTHETIC_DEVICES takes them.
    explicit RealRecorderFixture(QString synthetic) : synthetic_(std::move(synthetic)) {}

    void SetUp() override
    {
        qputenv("KESTRINE_SYNTHETIC_DEVICES", synthetic_.toUtf8());
        // The process chooses its devices once: a test run after another choice cannot use it.
        if (!(platform::capture::SyntheticChoice::current() == platform::capture::SyntheticChoice::parse(synthetic_)))
            GTEST_SKIP() << "the devices of this process were chosen before the test set them";
        services = RecorderServices::system();
        services.sounds = sounds;
        services.activity = activity;
        services.recordingsFolder = home.path() + QStringLiteral("/Recordings");
        services.presetsURL = home.path() + QStringLiteral("/presets.json");
        defaults = std::make_unique<platform::UserDefaults>(home.path() + QStringLiteral("/recorder.conf"));
    }
    void TearDown() override
    {
        model.reset();
        settle();
        platform::capture::SyntheticDisplays::restore();
    }

    static bool runFor(double seconds, const std::function<bool()>& done = {}) { return runMainLoop(seconds, done); }

    // The model made and started in `mode`, its main window shown.
    RecorderModel& started(RecordingMode mode)
    {
        defaults->setString(QStringLiteral("mode"), rawValue(mode));
        model = std::make_unique<RecorderModel>(services, defaults.get());
        QObject::connect(model.get(), &RecorderModel::noticeChanged, model.get(), [this] {
            if (model->notice())
                notices.push_back(*model->notice());
        });
        bool done = false;
        model->start([&] { done = true; });
        EXPECT_TRUE(runFor(30, [&] { return done; })) << "start() did not end";
        window.show();
        model->setMainWindow(&window);
        return *model;
    }
    bool awaitIdle(double seconds = 60)
    {
        return runFor(seconds, [this] { return !model->isRecording() && !model->isBusy(); });
    }
    // The texts of the notices raised, one for each notice however often its text changed.
    QStringList noticeTexts() const
    {
        QStringList texts;
        std::vector<QUuid> seen;
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (std::find(seen.begin(), seen.end(), it->id) == seen.end()) {
                seen.push_back(it->id);
                texts.prepend(it->text);
            }
        return texts;
    }

    TempHome home;
    std::shared_ptr<RecorderClock> clock = RecorderClock::system();
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>(clock);
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    RecorderServices services;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<RecorderModel> model;
    QWidget window;
    std::vector<Notice> notices; // every notice as it was shown, changes of its text included
    LogSince logged;             // the lines this test wrote to the log

private:
    QString synthetic_;
};

} // namespace kestrine::test
