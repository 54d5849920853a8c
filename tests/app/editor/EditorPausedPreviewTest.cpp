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

// How busy the picture is inside the normalised rectangle (origin top left): the mean
// difference of neighbouring pixels, which a blur brings down.
double detail(const platform::image::PixelBuffer& frame, const QRectF& area)
{
    const int x0 = int(area.left() * frame.width()), x1 = int(area.right() * frame.width());
    const int y0 = int(area.top() * frame.height()), y1 = int(area.bottom() * frame.height());
    const std::uint8_t* bytes = frame.data();
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x + 1 < x1; ++x) {
            const std::uint8_t* p = bytes + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p[c]) - int(p[c + 4]));
            ++count;
        }
    return count ? sum / count : 0;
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
    const double before = detail(*player->currentFrame().buffer, area);
    ASSERT_GT(before, 4) << "a busy picture to blur";

    const int prepared = rig.preparesDone;
    model->addBlur();
    ASSERT_EQ(model->blurs().size(), 1u);
    EXPECT_EQ(model->blurs()[0].rect, area);
    EXPECT_EQ(model->blurs()[0].start, at);
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.preparesDone > prepared; }));
    // The rebuilt preview, at the same playhead, shows the blur.
    ASSERT_TRUE(processEventsUntil([&] {
        return shownAt(at) && detail(*player->currentFrame().buffer, area) < before / 2;
    }, 30)) << "detail before " << before << ", now "
            << (player->currentFrame().buffer ? detail(*player->currentFrame().buffer, area) : -1);
    EXPECT_EQ(model->currentTime(), at);
    EXPECT_EQ(model->playerRate(), 0);
}

} // namespace
