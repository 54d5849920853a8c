// The click sound: synthesised once into the caches folder and reused.
#include "core/look/ClickSound.h"
#include "core/render/EditorError.h"
#include "platform/foundation/UserFolders.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <future>

using namespace kestrine;
using namespace kestrine::platform::media;

namespace {

QString cacheFolder() { return platform::UserFolders::caches(); }

// The whole folder goes, not just the click file, so whatever leftovers() lists afterwards was put
// there by the running test.
void clearCaches() { QDir(cacheFolder()).removeRecursively(); }

// Hidden entries and folders are listed too, so a temporary under a dot name, or one that is a
// directory, would also break the exact comparisons below.
QStringList leftovers() { return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot); }

} // namespace

TEST(ClickSound, WritesSixtyMillisecondsOfDecayingStereoFloat)
{
    clearCaches();
    const QString path = ClickSound::url();
    EXPECT_EQ(path, cacheFolder() + "/click-v1.caf");
    EXPECT_EQ(leftovers(), QStringList{"click-v1.caf"}); // no temporary left

    // Another reader than ours says what the file is.
    QJsonObject json;
    ASSERT_EQ(test::ffprobe(path, &json).exitCode, 0);
    EXPECT_EQ(json["format"].toObject()["format_name"].toString(), "caf");
    const QJsonObject stream = json["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "pcm_f32le");
    EXPECT_EQ(stream["sample_rate"].toString(), "48000");
    EXPECT_EQ(stream["channels"].toInt(), 2);
    EXPECT_NEAR(json["format"].toObject()["duration"].toString().toDouble(), 0.06, 1e-6);

    // ffprobe only describes the stream. The sample values are checked by decoding the file again
    // in its own rate, channel count and sample type.
    auto asset = Asset::make(path);
    AssetReader reader(asset);
    auto& out = reader.addAudioOutput(asset->tracks(MediaType::audio).front(), AudioFormat{48000, 2, SampleFormat::float32});
    ASSERT_TRUE(reader.startReading());
    std::vector<float> samples;
    AudioBuffer buffer;
    while (out.copyNext(buffer))
        samples.insert(samples.end(), buffer.floats(), buffer.floats() + buffer.sampleCount());
    // 0.06 s at 48000 Hz is 2880 frames, and each frame holds a left and a right sample, so 5760
    // floats in all.
    ASSERT_EQ(samples.size(), 2u * 2880u);
    EXPECT_NEAR(samples[0], 0.0081611, 1e-6);
    EXPECT_EQ(samples[0], samples[1]);
    float peak = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;
        // The left sample is enough for the peak because the line before requires the right one to
        // equal it.
        peak = std::max(peak, std::fabs(samples[i]));
    }
    EXPECT_LT(peak, 0.5f);
    EXPECT_GT(peak, 0.1f);
    // The last frame, 2879, lies at 2879 / 48000 s. An envelope of 0.5 * exp(-180 t) gives the
    // exponent 10.79625 there, so the sound must have fallen to about 0.00001 and ends without an
    // audible step.
    EXPECT_LE(std::fabs(samples[2 * 2879]), 0.5 * std::exp(-10.79625) + 1e-9);
}

TEST(ClickSound, AnExistingFileIsUsedAsItIs)
{
    clearCaches();
    QDir().mkpath(cacheFolder());
    const QString final = cacheFolder() + "/click-v1.caf";
    {
        // The inner scope closes the file before url() runs. Its size staying 0 shows that an
        // existing file is neither inspected nor replaced.
        QFile empty(final);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ClickSound::url(), final);
    EXPECT_EQ(QFileInfo(final).size(), 0);
    EXPECT_EQ(leftovers(), QStringList{"click-v1.caf"});

    // A second call after a real synthesis writes nothing either.
    clearCaches();
    ClickSound::url();
    const QDateTime written = QFileInfo(final).lastModified();
    const qint64 size = QFileInfo(final).size();
    // The pause keeps a rewrite from landing on the same modification time, which would hide it
    // from the comparison below.
    QThread::msleep(20);
    EXPECT_EQ(ClickSound::url(), final);
    EXPECT_EQ(QFileInfo(final).lastModified(), written);
    EXPECT_EQ(QFileInfo(final).size(), size);
}

TEST(ClickSound, AMoveThatLeavesNoFileIsReportedNotReturned)
{
    clearCaches();
    // A folder squats on the file's name: the finished temporary can't take it.
    const QString final = cacheFolder() + "/click-v1.caf";
    ASSERT_TRUE(QDir().mkpath(final));
    try {
        // The folder must not pass for a cached sound: a check that only asks whether the name
        // exists would return it here.
        ClickSound::url();
        FAIL() << "a path without a file was returned";
    } catch (const EditorError& e) {
        EXPECT_EQ(e.kind(), EditorError::Kind::cannotExport);
        EXPECT_FALSE(e.reason().isEmpty());
    }
    EXPECT_EQ(leftovers(), QStringList{"click-v1.caf"}); // the folder only: no temporary behind
    EXPECT_TRUE(QFileInfo(final).isDir());
}

TEST(ClickSound, ExportsMakingItAtOnceShareOneFile)
{
    clearCaches();
    std::vector<std::future<QString>> calls;
    // std::launch::async gives each call its own thread. With the default policy the calls could
    // be deferred and run one after another inside get(), and nothing would overlap.
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [] { return ClickSound::url(); }));
    for (auto& c : calls)
        EXPECT_EQ(c.get(), cacheFolder() + "/click-v1.caf");
    EXPECT_EQ(leftovers(), QStringList{"click-v1.caf"});
    QJsonObject json;
    // A full 0.06 s shows that the racing calls left one complete file, not one cut short or mixed
    // from several writers.
    ASSERT_EQ(test::ffprobe(cacheFolder() + "/click-v1.caf", &json).exitCode, 0);
    EXPECT_NEAR(json["format"].toObject()["duration"].toString().toDouble(), 0.06, 1e-6);
}
