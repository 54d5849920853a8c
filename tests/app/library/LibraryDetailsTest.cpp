// The facts and thumbnails of the library's files: where a movie is pictured, a quarter-turned
// movie, pictures, damaged and unreadable files, one job per file, withdrawn requests and the
// bounded cache.
#include "app/library/LibraryModel.h"

#include "LibraryFixtures.h"
#include "platform/foundation/FileNames.h"
#include "platform/image/Bitmap.h"
#include "support/MediaFixtures.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSet>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace kestrine {
namespace {

using namespace test;
using Details = LibraryModel::Details;

MediaItem fileItem(const QString& path)
{
    return MediaItem(path, QDateTime::currentDateTime(), QFileInfo(path).size());
}

// A live model over the folders, not started: its facts are asked for file by file.
class LibraryDetails : public ::testing::Test {
protected:
    // Asks for the file's facts and waits for the load to end.
    void load(const QString& path)
    {
        model.loadDetails(fileItem(path));
        ASSERT_TRUE(waitFor([&] { return !model.isLoading(path); })) << path.toStdString();
    }

    LibraryFolders folders;
    LibraryModel model { folders.recordings(), folders.screenshots() };
};

TEST_F(LibraryDetails, AMovieIsPicturedAtHalfItsLengthAtMostOneSecondIn)
{
    const struct {
        int frames;
        int width, height;
        double duration;
        int picturedFrame; // -1: too small to read once scaled
        QSize thumbnail;
    } cases[] = {
        { 90, 320, 240, 3.0, 30, QSize(320, 240) },
        { 36, 320, 240, 1.2, 18, QSize(320, 240) },
        { 300, 320, 240, 10.0, 30, QSize(320, 240) },
        { 30, 1280, 720, 1.0, -1, QSize(640, 360) },  // scaled down into 640 × 360
        { 30, 400, 1000, 1.0, -1, QSize(144, 360) },  // keeping its shape
    };
    for (const auto& c : cases) {
        const QString path = folders.movie(QStringLiteral("clip %1 %2x%3.mov").arg(c.frames).arg(c.width).arg(c.height));
        test::writeMovie(path, c.frames, c.width, c.height);
        QStringList order;
        QObject::connect(&model, &LibraryModel::detailsChanged, [&](const QString& url) { order << "details " + QFileInfo(url).fileName(); });
        QObject::connect(&model, &LibraryModel::thumbnailChanged, [&](const QString& url) { order << "thumbnail " + QFileInfo(url).fileName(); });
        load(path);
        QObject::disconnect(&model, nullptr, nullptr, nullptr);

        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(order, QStringList({ "details " + name, "thumbnail " + name })) << "the facts come first";
        const std::optional<Details> details = model.details(path);
        ASSERT_TRUE(details) << name.toStdString();
        ASSERT_TRUE(details->duration);
        EXPECT_NEAR(*details->duration, c.duration, 1e-6) << name.toStdString();
        EXPECT_EQ(details->size, QSizeF(c.width, c.height));
        const QImage thumbnail = model.thumbnail(path);
        EXPECT_EQ(thumbnail.size(), c.thumbnail) << name.toStdString();
        if (c.picturedFrame >= 0) {
            EXPECT_EQ(test::readFrameNumber(platform::image::Bitmap::fromQImage(thumbnail)), c.picturedFrame) << name.toStdString();
        }
    }
}

TEST_F(LibraryDetails, AQuarterTurnedMovieIsPortraitAndItsThumbnailUpright)
{
    // The picture as the phone saw it (upright, portrait), stored turned a quarter to the right
    // with a track transform that turns it back.
    const QString upright = folders.outside() + "/upright.mov";
    test::writeMovie(upright, 30, 240, 320);
    const QString stored = folders.outside() + "/stored.mov";
    ASSERT_TRUE(test::ffmpeg({ "-i", upright, "-vf", "transpose=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "0", stored }));
    const QString path = folders.movie("portrait.mov");
    ASSERT_TRUE(test::ffmpeg({ "-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=90", path }));
    QJsonObject probe;
    test::ffprobe(path, &probe);
    ASSERT_EQ(probe["streams"].toArray()[0].toObject()["width"].toInt(), 320) << "stored landscape";

    load(path);
    const std::optional<Details> details = model.details(path);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->size, QSizeF(240, 320));
    const QImage thumbnail = model.thumbnail(path);
    ASSERT_EQ(thumbnail.size(), QSize(240, 320));
    EXPECT_EQ(test::readFrameNumber(platform::image::Bitmap::fromQImage(thumbnail)), 15);
}

TEST_F(LibraryDetails, PicturesAreMeasuredAsStoredAndThumbnailedWithinSevenHundredTwenty)
{
    const struct {
        const char* name;
        int width, height;
        QSize thumbnail;
    } cases[] = {
        { "small.png", 300, 200, QSize(300, 200) }, // never enlarged
        { "wide.png", 2880, 1800, QSize(720, 450) },
        { "tall.png", 500, 1000, QSize(360, 720) },
    };
    for (const auto& c : cases) {
        const QString path = folders.screenshots() + "/" + c.name;
        writeFile(path, test::pngBytes(c.width, c.height));
        load(path);
        EXPECT_EQ(model.details(path), (Details { std::nullopt, QSizeF(c.width, c.height) })) << c.name;
        EXPECT_EQ(model.thumbnail(path).size(), c.thumbnail) << c.name;
    }
}

TEST_F(LibraryDetails, AnUnreadablePictureHasNoFactsAndIsReadAgainWhenAskedAgain)
{
    const QString path = folders.screenshots() + "/broken.png";
    QByteArray noise(4000, 0);
    for (char& b : noise)
        b = char(QRandomGenerator::global()->bounded(256));
    writeFile(path, noise);
    QSignalSpy details(&model, &LibraryModel::detailsChanged);
    QSignalSpy thumbnails(&model, &LibraryModel::thumbnailChanged);
    load(path);
    EXPECT_EQ(model.details(path), Details {});
    EXPECT_TRUE(model.thumbnail(path).isNull());
    load(path);
    EXPECT_EQ(details.count(), 2) << "without a thumbnail the file is read again";
    EXPECT_EQ(thumbnails.count(), 0);

    // One that cannot even be opened: gone since it was listed.
    const QString gone = folders.screenshots() + "/gone.png";
    load(gone);
    EXPECT_EQ(model.details(gone), Details {});
    EXPECT_TRUE(model.thumbnail(gone).isNull());
}

TEST_F(LibraryDetails, CutAndOversizedPicturesKeepTheirStoredSize)
{
    const QByteArray whole = test::pngBytes(800, 600);
    const QString cut = folders.screenshots() + "/cut.png";
    writeFile(cut, whole.left(whole.size() / 2));
    load(cut);
    EXPECT_EQ(model.details(cut), (Details { std::nullopt, QSizeF(800, 600) })) << "the header is whole";

    // Past the allocation limit (lowered here from its 256 MB, so a small picture stands for a
    // huge one): measured, not decoded.
    const QString huge = folders.screenshots() + "/huge.png";
    writeFile(huge, test::pngBytes(1200, 1000));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    load(huge);
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(model.details(huge), (Details { std::nullopt, QSizeF(1200, 1000) }));
    EXPECT_TRUE(model.thumbnail(huge).isNull());
}

TEST_F(LibraryDetails, DamagedMoviesStoreWhatCouldBeRead)
{
    const QString whole = folders.outside() + "/whole.mov";
    test::writeMovie(whole, 60);
    const QByteArray wholeBytes = test::fileBytes(whole);
    QByteArray noise(20000, 0);
    for (char& b : noise)
        b = char(QRandomGenerator::global()->bounded(256));

    // A fragmented movie cut mid-write reads up to its last whole fragment.
    test::TestMovie fragmented;
    fragmented.frames = 90;
    fragmented.fragmentSeconds = 1;
    const QString fragmentedPath = folders.outside() + "/fragmented.mov";
    test::writeTestMovie(fragmentedPath, fragmented);
    const QByteArray fragmentedBytes = test::fileBytes(fragmentedPath);

    test::TestMovie sound;
    sound.video = false;
    sound.audioTracks = { test::TestTrack {} };
    const QString soundPath = folders.movie("sound only.mov");
    test::writeTestMovie(soundPath, sound);

    writeFile(folders.movie("empty.mov"), "");
    writeFile(folders.movie("noise.mp4"), noise);
    writeFile(folders.movie("cut.mov"), wholeBytes.left(wholeBytes.size() / 2));
    writeFile(folders.movie("cut fragmented.mov"), fragmentedBytes.left(fragmentedBytes.size() * 3 / 4));
    writeFile(folders.movie("picture.mov"), test::pngBytes(64, 48));

    const struct {
        const char* name;
        bool duration;
        bool size;
        bool thumbnail;
    } cases[] = {
        { "empty.mov", false, false, false },
        { "noise.mp4", false, false, false },
        { "cut.mov", false, false, false },
        { "cut fragmented.mov", true, true, true },
        { "sound only.mov", true, false, false },
        { "picture.mov", false, false, false },
    };
    for (const auto& c : cases) {
        const QString path = folders.movie(c.name);
        load(path);
        const std::optional<Details> details = model.details(path);
        ASSERT_TRUE(details) << c.name << ": every load ends with facts";
        EXPECT_EQ(details->duration.has_value(), c.duration) << c.name;
        EXPECT_EQ(details->size.has_value(), c.size) << c.name;
        EXPECT_EQ(!model.thumbnail(path).isNull(), c.thumbnail) << c.name;
        if (details->duration) {
            EXPECT_TRUE(std::isfinite(*details->duration)) << c.name;
        }
    }
    EXPECT_NEAR(*model.details(soundPath)->duration, 2.0, 0.1);
}

TEST_F(LibraryDetails, TwoRequestsForOneFileMakeOneJob)
{
    const QString path = folders.movie("one.mov");
    test::writeMovie(path, 30);
    QSignalSpy details(&model, &LibraryModel::detailsChanged);
    QSignalSpy thumbnails(&model, &LibraryModel::thumbnailChanged);
    model.loadDetails(fileItem(path));
    EXPECT_TRUE(model.isLoading(path));
    model.loadDetails(fileItem(path));
    ASSERT_TRUE(waitFor([&] { return !model.isLoading(path); }));
    QTest::qWait(200);
    EXPECT_EQ(details.count(), 1);
    EXPECT_EQ(thumbnails.count(), 1);
    EXPECT_EQ(thumbnails.value(0).value(0).toString(), path);

    // Once both are held, asking again reads nothing.
    model.loadDetails(fileItem(path));
    EXPECT_FALSE(model.isLoading(path));
}

TEST_F(LibraryDetails, ARequestWithdrawnBeforeItStartsIsDroppedAndTheNewestIsServedFirst)
{
    // Far more requests than the cores can serve at once, each a second of 720p to decode, queued
    // as one burst: held until all are in, so that no worker picks one while the burst is queued.
    const QString first = folders.outside() + "/source.mov";
    test::writeMovie(first, 30, 1280, 720);
    QStringList paths;
    for (int i = 0; i < 48; ++i) {
        paths << folders.movie(QStringLiteral("m%1.mov").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(paths.last()).constData()), 0);
    }
    QStringList arrived;
    QObject::connect(&model, &LibraryModel::detailsChanged, [&](const QString& url) { arrived << url; });
    model.holdDetails(true);
    for (const QString& path : paths)
        model.loadDetails(fileItem(path));
    // The cards of the oldest requests leave the screen before any was started: all are dropped.
    for (const QString& path : paths.mid(0, 24)) {
        model.withdrawDetails(fileItem(path));
        EXPECT_FALSE(model.isLoading(path)) << path.toStdString();
    }
    model.holdDetails(false);
    const QStringList kept = paths.mid(24);

    ASSERT_TRUE(waitFor([&] { return arrived.size() == kept.size(); }, 120000));
    QTest::qWait(200);
    EXPECT_EQ(QSet<QString>(arrived.begin(), arrived.end()), QSet<QString>(kept.begin(), kept.end()));
    for (const QString& path : paths.mid(0, 24))
        EXPECT_FALSE(model.details(path)) << path.toStdString();
    // Newest first: workers take the requests newest to oldest. However the machine schedules
    // them, when the k-th answer (from 0) comes no more than k + workers requests have been taken,
    // so it is one of the newest k + workers.
    const int workers = QThread::idealThreadCount();
    for (int k = 0; k < arrived.size(); ++k)
        EXPECT_GE(paths.indexOf(arrived[k]), int(paths.size()) - (k + workers))
            << "answer " << k << ": " << arrived.join(' ').toStdString();

    // Asked again, a dropped file is loaded.
    load(paths[0]);
    EXPECT_TRUE(model.details(paths[0]));
}

TEST_F(LibraryDetails, TheThumbnailCacheStaysWithinItsBudgetAndRemakesWhatLeft)
{
    const QString source = folders.outside() + "/source.mov";
    test::writeMovie(source, 30);
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << folders.movie(QStringLiteral("c%1.mov").arg(i));
        ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(paths.last()).constData()), 0);
    }
    const qint64 one = qint64(320) * 240 * 4;
    model.setThumbnailBudget(3 * one);
    for (const QString& path : paths) {
        load(path);
        ASSERT_FALSE(model.thumbnail(path).isNull()) << "the newest thumbnail is always held";
    }
    QStringList held;
    for (const QString& path : paths)
        if (!model.thumbnail(path).isNull())
            held << QFileInfo(path).fileName();
    EXPECT_EQ(held, QStringList({ "c7.mov", "c8.mov", "c9.mov" }));
    for (const QString& path : paths)
        EXPECT_TRUE(model.details(path)) << "facts stay";

    // Asked for again, a thumbnail that left is made again (and another one leaves).
    load(paths[0]);
    EXPECT_FALSE(model.thumbnail(paths[0]).isNull());
    int count = 0;
    for (const QString& path : paths)
        count += model.thumbnail(path).isNull() ? 0 : 1;
    EXPECT_EQ(count, 3);
}

TEST_F(LibraryDetails, BadBytesInANameAreReadByTheirBytes)
{
    const QByteArray movie = platform::FileNames::encode(folders.recordings()) + "/clip \xff.mov";
    const QByteArray picture = platform::FileNames::encode(folders.screenshots()) + "/shot \xfe.png";
    test::writeMovie(folders.outside() + "/clip.mov", 30);
    test::makeFile(movie, test::fileBytes(folders.outside() + "/clip.mov"));
    test::makeFile(picture, test::pngBytes(40, 30));
    for (const QByteArray& bytes : { movie, picture }) {
        const QString path = platform::FileNames::decode(bytes);
        load(path);
        EXPECT_TRUE(model.details(path) && model.details(path)->size) << bytes.constData();
        EXPECT_FALSE(model.thumbnail(path).isNull()) << bytes.constData();
    }
}

} // namespace
} // namespace kestrine
