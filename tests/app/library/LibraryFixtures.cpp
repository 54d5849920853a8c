#include "LibraryFixtures.h"

#include "core/project/MediaLibrary.h"
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kestrine::test {

LibraryFolders::LibraryFolders()
    : root_(QDir::homePath() + QStringLiteral("/library-XXXXXX"))
{
    EXPECT_TRUE(root_.isValid());
    EXPECT_TRUE(QDir().mkpath(screenshots()));
    EXPECT_TRUE(QDir().mkpath(outside()));
}

struct ScanCounter::State {
    mutable std::mutex mutex;
    std::condition_variable released;
    int started = 0;
    int finished = 0;
    bool holdNext = false;
    bool holding = false;
};

ScanCounter::ScanCounter(LibraryModel& model)
    : state_(std::make_shared<State>())
{
    model.setScanner([state = state_](const QString& directory, const QString& screenshotDirectory) {
        bool hold = false;
        {
            std::lock_guard lock(state->mutex);
            ++state->started;
            hold = std::exchange(state->holdNext, false);
        }
        LibraryModel::Lists lists { MediaLibrary::scan(directory, MediaLibrary::videoExtensions()),
                                    MediaLibrary::scanScreenshots(screenshotDirectory) };
        std::unique_lock lock(state->mutex);
        if (hold) {
            state->holding = true;
            state->released.wait(lock, [&] { return !state->holding; });
        }
        ++state->finished;
        return lists;
    });
}

ScanCounter::~ScanCounter()
{
    release();
}

int ScanCounter::started() const
{
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

int ScanCounter::finished() const
{
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void ScanCounter::holdNext()
{
    std::lock_guard lock(state_->mutex);
    state_->holdNext = true;
}

bool ScanCounter::holding() const
{
    std::lock_guard lock(state_->mutex);
    return state_->holding;
}

void ScanCounter::release()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = false;
    }
    state_->released.notify_all();
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

void waitForQuiet(const ScanCounter& scans)
{
    for (int round = 0; round < 100; ++round) {
        const int started = scans.started();
        const int finished = scans.finished();
        QTest::qWait(300);
        if (started == scans.started() && finished == scans.finished() && started == finished)
            return;
    }
    ADD_FAILURE() << "the scans never came to rest";
}

void startAndSettle(LibraryModel& model, const ScanCounter& scans)
{
    model.start();
    ASSERT_TRUE(waitFor([&] { return scans.finished() >= 1; }));
    waitForQuiet(scans);
}

QString namesOf(const std::vector<MediaItem>& items)
{
    QStringList names;
    for (const MediaItem& item : items)
        names.append(QFileInfo(item.url).fileName());
    return names.join(QStringLiteral(" | "));
}

MediaItem itemAt(const std::vector<MediaItem>& items, const QString& path)
{
    for (const MediaItem& item : items)
        if (item.url == path)
            return item;
    return {};
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

void writeMovie(const QString& path, int frames, int width, int height)
{
    TestMovie movie;
    movie.frames = frames;
    movie.width = width;
    movie.height = height;
    writeTestMovie(path, movie);
}

} // namespace kestrine::test
