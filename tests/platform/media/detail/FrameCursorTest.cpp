// Decoded pictures read as YUV: frames the picture graph can take as NV12 come out as NV12 with
// their matrix, others as BGRA, and either way a card drawn from them looks as it does from the
// scaler's BGRA, within the rounding of the two conversions.
#include "platform/image/RenderContext.h"
#include "platform/media/Asset.h"
#include "platform/media/detail/FrameCursor.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrine::platform;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

struct Case {
    const char* name;
    QString size;
    QStringList encoding;              // pixel format and colour tags given to the encoder
    std::optional<image::YCbCrMatrix> nv12; // what the cursor should read; none: BGRA
};

// The picture scaled by 0.8 onto a grey background, as an export's card draws it, in BGRA.
std::vector<std::uint8_t> card(const std::shared_ptr<const image::PixelBuffer>& picture)
{
    const image::RenderContext context({ .threads = 1, .tileSize = 0 });
    const int w = picture->width(), h = picture->height();
    const image::Image drawn = image::Image::fromPixelBuffer(picture)
                                   .transformed(QTransform::fromScale(0.8, 0.8) * QTransform::fromTranslate(0.1 * w, 0.1 * h))
                                   .composited(image::Image::constantColor({ 0.5, 0.5, 0.5, 1 }))
                                   .cropped(QRectF(0, 0, w, h));
    auto out = image::PixelBuffer::create(image::PixelFormat::BGRA, w, h);
    context.render(drawn, *out);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        bytes.insert(bytes.end(), out->data() + out->bytesPerRow() * std::size_t(y),
            out->data() + out->bytesPerRow() * std::size_t(y) + std::size_t(w) * 4);
    return bytes;
}

} // namespace

TEST(FrameCursor, YuvFramesAreReadAsNV12AndDrawTheSamePictureAsTheirBGRA)
{
    const Case cases[] = {
        { "HD tagged BT.709", "1280x720", { "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv" },
            image::YCbCrMatrix::Bt709 },
        { "SD untagged, read as BT.601", "320x240", { "-pix_fmt", "yuv420p" }, image::YCbCrMatrix::Bt601 },
        { "full range", "320x240", { "-pix_fmt", "yuvj420p" }, std::nullopt },
        { "4:4:4", "320x240", { "-pix_fmt", "yuv444p" }, std::nullopt },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("%1.mov").arg(c.name).replace(' ', '-'));
        ASSERT_TRUE(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=s=" + c.size + ":r=30:d=1", "-c:v", "libx264" } + c.encoding
            + QStringList { path }));
        const auto file = std::dynamic_pointer_cast<const FileAsset>(Asset::make(path));
        ASSERT_TRUE(file);
        const Track track = file->tracks(MediaType::video).at(0);
        detail::FrameCursor yuv(file, track, 1, true);
        detail::FrameCursor bgra(file, track, 1, false);
        for (const double seconds : { 0.0, 0.5 }) {
            const MediaTime t = MediaTime::fromSeconds(seconds, 600);
            const auto fromYuv = yuv.frameAt(t)->picture();
            const auto fromBgra = bgra.frameAt(t)->picture();
            EXPECT_EQ(fromBgra->format(), image::PixelFormat::BGRA);
            EXPECT_EQ(fromYuv->format(), c.nv12 ? image::PixelFormat::NV12 : image::PixelFormat::BGRA);
            if (c.nv12)
                EXPECT_EQ(fromYuv->matrix(), *c.nv12);
            const auto a = card(fromYuv), b = card(fromBgra);
            ASSERT_EQ(a.size(), b.size());
            int worst = 0;
            double sum = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const int d = std::abs(int(a[i]) - int(b[i]));
                worst = std::max(worst, d);
                sum += d;
            }
            EXPECT_LE(worst, 4);
            EXPECT_LE(sum / double(a.size()), 0.5);
        }
    }
}

TEST(FrameCursor, FramesOfAMovieWithReorderedFramesAtAskedTimesAndItsKeyFrames)
{
    // The frame-numbered pattern encoded with B-frames and a key frame every 2 s: each key frame
    // is decoded before the frames shown ahead of it, and some frames are referred to by none.
    QTemporaryDir dir;
    TestMovie m;
    m.frames = 150;
    writeTestMovie(dir.filePath("take.mov"), m);
    const QString path = dir.filePath("reordered.mp4");
    ASSERT_TRUE(ffmpeg({ "-i", dir.filePath("take.mov"), "-c:v", "libx264", "-bf", "3", "-g", "60", "-keyint_min", "60",
        "-sc_threshold", "0", "-crf", "12", "-pix_fmt", "yuv420p", path }));
    const auto file = std::dynamic_pointer_cast<const FileAsset>(Asset::make(path));
    ASSERT_TRUE(file);
    const Track track = file->tracks(MediaType::video).at(0);
    const auto number = [](const std::shared_ptr<detail::SourceFrame>& f) { return f ? readFrameNumber(*f->picture()) : -1; };
    const auto at = [](double seconds) { return MediaTime::fromSeconds(seconds, 600); };

    // Times asked in turn, as a reader, a player and a scrub ask them: on, far ahead, back.
    struct Step {
        double time;
        int frame;
    };
    const Step steps[] = { { 0.0, 0 }, { 0.1, 3 }, { 1.98, 59 }, { 1.99, 59 }, { 2.0, 60 }, { 2.51, 75 }, { 4.95, 148 },
        { 0.5, 15 }, { 3.4, 102 }, { 9.0, 149 } };
    for (const int threads : { 1, 0 }) {
        detail::FrameCursor cursor(file, track, threads);
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << s.time << " s, " << threads << " threads");
            EXPECT_EQ(number(cursor.frameAt(at(s.time))), s.frame);
        }
    }

    // Landing on a key frame goes by the time its picture shows: 1.99 s is still before the
    // key frame of 2 s, whose decode time is earlier.
    struct Landing {
        double time;
        double key;
    };
    const Landing landings[] = { { 1.99, 0 }, { 2.0, 2 }, { 3.99, 2 }, { 4.5, 4 }, { 0.3, 0 } };
    detail::FrameCursor cursor(file, track, 0);
    for (const Landing& l : landings) {
        SCOPED_TRACE(l.time);
        EXPECT_EQ(cursor.seekKeyFrame(at(l.time)), at(l.key));
        EXPECT_EQ(number(cursor.frameAt(at(l.key))), int(std::lround(l.key * 30)));
        EXPECT_EQ(cursor.keyFrameAtOrBefore(at(l.time)), at(l.key));
    }
}
