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
