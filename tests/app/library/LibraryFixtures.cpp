/*
 * Sets up library tests and steers their timing. ScanCounter replaces the model's scanner with one
 * that counts under a mutex and can hold a scan back, and the waiting helpers poll those counts
 * while the event loop turns. A test therefore installs the counter first, then calls
 * startAndSettle(), then looks at the lists. The rest makes pictures and movies to list, and
 * clicks the buttons of modal boxes from a timer, which still runs while a box blocks its caller.
 */
#include "LibraryFixtures.h"

#include "core/project/MediaLibrary.h"
#include "support/MediaFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <zlib.h>

namespace kestrine::test {

LibraryFolders::LibraryFolders()
    : root_(QDir::homePath() + QStringLiteral("/library-XXXXXX"))
{
    EXPECT_TRUE(root_.isValid());
    // Makes the recordings folder as well, which is its parent.
    EXPECT_TRUE(QDir().mkpath(screenshots()));
    EXPECT_TRUE(QDir().mkpath(outside()));
}

// Shared between the counter and the scanner function, and guarded by the mutex, as scans may run
// on another thread than the test.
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
    // The function keeps its own share of the state, so a scan that ends after the counter is gone
    // still has valid memory to write to.
    model.setScanner([state = state_](const QString& directory, const QString& screenshotDirectory) {
        bool hold = false;
        {
            std::lock_guard lock(state->mutex);
            ++state->started;
            // Takes the request and clears it in one step, so one holdNext() holds one scan.
            hold = std::exchange(state->holdNext, false);
        }
        // Read without the lock, so the test can ask for the counts meanwhile. A held scan has its
        // lists already: what the test changes on disk during the hold is not in them.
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

// Frees a scan that already waits, so wait for holding() before calling it.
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
    // At most 100 rounds of 300 ms, about 30 seconds. A round is quiet when neither count moved
    // and both are equal; a held scan keeps them apart.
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

bool writeLargePng(const QString& path, int width, int height)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto be32 = [](quint32 v) {
        const char b[4] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
        return QByteArray(b, 4);
    };
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, while the
    // checksum covers the type too.
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type, 4) + data;
        file.write(be32(quint32(data.size())) + body
                   + be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())))));
    };
    file.write("\x89PNG\r\n\x1a\n", 8);
    // Eight-bit RGB (the reader makes scaled pictures of it row by row), no interlace.
    chunk("IHDR", be32(quint32(width)) + be32(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5));
    z_stream z {};
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    // The first row mid grey; every row after it the same, which the "up" filter writes as zeros.
    QByteArray row(3 * qsizetype(width) + 1, char(0x80));
    // Each row starts with its filter byte, then three bytes a pixel: 13 bytes for a width of 4.
    // Filter 0 takes the row as it stands.
    row[0] = 0;
    QByteArray out(1 << 16, Qt::Uninitialized);
    QByteArray idat;
    const auto pump = [&](int flush) {
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) {
        // Filter 2 stores the difference from the row above, which is zero throughout. The same
        // buffer then serves for every later row.
        if (y == 1)
            row.fill(0), row[0] = 2;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    z.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", QByteArray());
    return file.error() == QFile::NoError;
}

DialogAnswerer::DialogAnswerer(QStringList answers) : answers_(std::move(answers)), poll_(std::make_unique<QTimer>())
{
    poll_->setInterval(20);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || given_ >= answers_.size())
            return;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answers_[given_]) {
                // Noted and counted before the click, because the click may close the box or open
                // the next one, which this timer must answer with the next text.
                seen_ << box->text() + QStringLiteral(" | ") + box->informativeText();
                titles_ << box->windowTitle();
                ++given_;
                button->click();
                return;
            }
    });
    poll_->start();
}

// Defined here, where QTimer is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
DialogAnswerer::~DialogAnswerer() = default;

bool DialogAnswerer::done(int ms) { return QTest::qWaitFor([this] { return given_ == answers_.size(); }, ms); }

void writeMovie(const QString& path, int frames, int width, int height)
{
    TestMovie movie;
    movie.frames = frames;
    movie.width = width;
    movie.height = height;
    writeTestMovie(path, movie);
}

} // namespace kestrine::test
