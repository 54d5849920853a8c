// The preview while paused, through the real player: an edit that changes the picture under the
// playhead (a blur added there) shows once the preview is rebuilt, without the playhead moving,
// also when the playhead stands between two frames of the grid.
#include "app/editor/EditorModel.h"
#include "platform/media/Player.h"
#include "support/MediaFixtures.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A copy of a BGRA frame's pixels, row after row.
std::vector<std::uint8_t> pixels(const platform::image::PixelBuffer& frame)
{
    std::vector<std::uint8_t> copy;
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* row = frame.data() + std::size_t(y) * frame.bytesPerRow();
        copy.insert(copy.end(), row, row + std::size_t(frame.width()) * 4);
    }
    return copy;
}

// The mean difference of colour between two copies of a w-pixel-wide frame inside the
// normalised rectangle (origin top left).
double difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h,
                  const QRectF& area)
{
    const int x0 = int(area.left() * w), x1 = int(area.right() * w);
    const int y0 = int(area.top() * h), y1 = int(area.bottom() * h);
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a[i + c]) - int(b[i + c]));
            ++count;
        }
    return count ? sum / (3.0 * count) : 0;
}

TEST(EditorPausedPreview, ABlurAddedBetweenTwoFramesShowsWithoutThePlayheadMoving)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Busy.mov");
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=4", "-pix_fmt", "yuv420p",
                        "-c:v", "libx264", movie}));
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    platform::media::Player* player = model->player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(model->playerRate(), 0);

    // Paused a third of a frame past a frame of the grid, where the blur will start.
    const double at = 1.5 + 0.01;
    model->seek(at);
    const auto shownAt = [&](double t) {
        const auto frame = player->currentFrame();
        return frame.buffer && std::abs(frame.time.seconds() - t) < 1e-3;
    };
    ASSERT_TRUE(processEventsUntil([&] { return shownAt(at); }));
    const QRectF area(0.35, 0.42, 0.3, 0.12); // where a new blur goes
    const QRectF elsewhere(0.0, 0.0, 0.3, 0.3);
    const auto& shown = *player->currentFrame().buffer;
    const int w = shown.width(), h = shown.height();
    const std::vector<std::uint8_t> before = pixels(shown);

    const int prepared = rig.preparesDone;
    model->addBlur();
    ASSERT_EQ(model->blurs().size(), 1u);
    EXPECT_EQ(model->blurs()[0].rect, area);
    EXPECT_EQ(model->blurs()[0].start, at);
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.preparesDone > prepared; }));
    // The rebuilt preview, at the same playhead, shows the blur there and nothing else changed.
    const auto blurred = [&] {
        if (!shownAt(at) || player->currentFrame().buffer->width() != w)
            return false;
        const std::vector<std::uint8_t> now = pixels(*player->currentFrame().buffer);
        return difference(before, now, w, h, area) > 3 && difference(before, now, w, h, elsewhere) < 1;
    };
    ASSERT_TRUE(processEventsUntil(blurred, 30)) << "frame at " << player->currentFrame().time.seconds();
    EXPECT_EQ(model->currentTime(), at);
    EXPECT_EQ(model->playerRate(), 0);
}

} // namespace
