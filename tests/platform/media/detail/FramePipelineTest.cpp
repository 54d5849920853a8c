// How many threads decode and draw an export's pictures, and how many frames are in the making
// at once, never changes a picture: the pipeline sized for an encoder on any processor count
// gives the frames that a thread and a decoder thread per core with more frames ahead give.
#include "platform/image/Image.h"
#include "platform/image/RenderContext.h"
#include "platform/media/Composition.h"
#include "platform/media/detail/FramePipeline.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine::platform;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, editTimescale); }

// The picture at 80 % as a card over a grey backdrop, drawn straight into the consumer's buffer.
class Card : public VideoCompositor {
public:
    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        const QSize size = request->renderContext().size();
        image::Image picture = image::Image::constantColor({ 0.3, 0.3, 0.35, 1 });
        if (auto source = request->sourceFrame(request->sourceTrackIDs().front()))
            picture = image::Image::fromPixelBuffer(source)
                          .transformed(QTransform::fromScale(0.8, 0.8)
                              * QTransform::fromTranslate(0.1 * size.width(), 0.1 * size.height()))
                          .composited(picture);
        auto out = request->renderContext().newConsumerPixelBuffer();
        render_.render(picture.cropped(QRectF(QPointF(0, 0), size)), *out);
        request->finish(std::move(out));
    }

private:
    image::RenderContext render_ { image::RenderContext::Options { 1, 0 } };
};

struct Frame {
    MediaTime time;
    std::vector<std::uint8_t> bytes; // luma rows, then chroma rows
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> frames(const std::shared_ptr<const Asset>& asset, const std::shared_ptr<const VideoComposition>& vc,
    const detail::FramePipeline::Options& options)
{
    detail::FramePipeline pipeline(asset, vc, MediaTime::zero(), asset->duration(), options);
    std::vector<Frame> out;
    while (auto f = pipeline.next()) {
        const image::PixelBuffer& b = *f->buffer;
        EXPECT_EQ(b.format(), image::PixelFormat::NV12);
        Frame frame { f->time, {} };
        for (int plane = 0; plane < b.planeCount(); ++plane)
            for (int y = 0; y < b.planeHeight(plane); ++y) {
                const std::uint8_t* row = b.data(plane) + b.bytesPerRow(plane) * std::size_t(y);
                frame.bytes.insert(frame.bytes.end(), row, row + b.planeWidth(plane) * (plane == 0 ? 1 : 2));
            }
        out.push_back(std::move(frame));
    }
    return out;
}

} // namespace

TEST(FramePipeline, SizedForAnEncoderItDrawsTheSameFramesOnAnyProcessorCount)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("take.mov");
    TestMovie movie;
    movie.width = 640;
    movie.height = 360;
    movie.frames = 150; // 5 s
    writeTestMovie(source, movie);
    auto file = Asset::make(source);

    // Kept: 0…1.5 s, 2…4 s at double speed (after a cut), 4…5 s.
    auto edit = Composition::make();
    const Track track = file->tracks(MediaType::video).at(0);
    CompositionTrack* t = edit->addMutableTrack(MediaType::video);
    ASSERT_NE(t, nullptr);
    t->insertTimeRange(MediaTimeRange::fromStartEnd(at(0), at(1.5)), *file, track, at(0));
    t->insertTimeRange(MediaTimeRange::fromStartEnd(at(2), at(4)), *file, track, at(1.5));
    t->scaleTimeRange(MediaTimeRange(at(1.5), at(2)), at(1));
    t->insertTimeRange(MediaTimeRange::fromStartEnd(at(4), at(5)), *file, track, at(2.5));
    ASSERT_EQ(edit->duration(), at(3.5));

    auto vc = std::make_shared<VideoComposition>();
    vc->renderSize = QSize(480, 270);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), edit->duration());
    instruction->requiredSourceTrackIDs = { edit->tracks(MediaType::video).at(0).trackID };
    vc->instructions = { instruction };
    vc->customVideoCompositor = [] { return std::make_shared<Card>(); };

    // A worker per core (at least two), four frames ahead, a decoder thread per core.
    detail::FramePipeline::Options wide;
    wide.format = image::PixelFormat::NV12;
    const std::vector<Frame> expected = frames(edit, vc, wide);
    ASSERT_EQ(expected.size(), 105u);
    EXPECT_NE(expected.front().bytes, expected.back().bytes); // moving pictures, not a blank card
    for (const unsigned processors : { 1u, 2u, 4u, 8u, 32u }) {
        SCOPED_TRACE(processors);
        const auto options = detail::FramePipeline::Options::forEncoder(processors);
        EXPECT_GE(options.workers, 1);
        EXPECT_GT(options.depth, 0);
        EXPECT_LE(options.workers, options.depth);
        const std::vector<Frame> got = frames(edit, vc, options);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].time, expected[k].time) << "frame " << k;
            EXPECT_TRUE(got[k].bytes == expected[k].bytes) << "frame " << k;
        }
    }
}
