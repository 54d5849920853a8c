#include "core/render/FrameRenderer.h"

#include "platform/image/Filter.h"

#include "support/ImageProbe.h"
#include "support/TestFrames.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using namespace kestrine::platform::image;
using kestrine::test::ImageProbe;
using kestrine::test::Rgba;

namespace {

const Color kGrey{200 / 255.0, 200 / 255.0, 200 / 255.0, 1};
const Color kRed{1, 0, 0, 1};

Image plain(const Color& c, const QRectF& r) { return Image::constantColor(c).cropped(r); }

CardStyle style(double radius, double shadow, bool device = false) { return CardStyle{0.07, radius, shadow, device}; }

} // namespace

TEST(CardAndBubble, CardRoundsTheCornersByAFractionOfTheShorterSide)
{
    const FrameRenderer renderer;
    const QRectF whole(0, 0, 1920, 1080);
    const QRectF R(134, 76, 1651, 929);
    // Radius 0.025 × 929 = 23.225 around the corner centre (157.225, 99.225).
    const ImageProbe round(renderer.card(plain(kRed, R), R, plain(kGrey, whole), style(0.025, 0)), whole);
    EXPECT_EQ(round.at(134, 76), (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(round.at(141, 83), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(round.at(1784, 1004), (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(round.at(960, 76), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(round.at(960, 75), (Rgba{200, 200, 200, 255})); // no shadow at all
    // A negative radius draws square corners.
    const ImageProbe square(renderer.card(plain(kRed, R), R, plain(kGrey, whole), style(-0.1, 0)), whole);
    EXPECT_EQ(square.at(134, 76), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(square.at(1784, 1004), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(square.at(133, 76), (Rgba{200, 200, 200, 255}));
}

TEST(CardAndBubble, CardShadowIsBlurredByThreePercentAndMovedDown)
{
    // Sigma 0.03 × 929 = 27.87, moved down 0.4 × sigma = 11.148. Across the long bottom and top
    // edges the shadow is a blurred half-plane: alpha × Φ(distance inside its edge / sigma).
    const FrameRenderer renderer;
    const QRectF whole(0, 0, 1920, 1080);
    const QRectF R(134, 76, 1651, 929);
    auto expected = [](double alpha, double inside) {
        const double phi = 0.5 * std::erfc(-inside / 27.87 / std::sqrt(2.0));
        return 200 * (1 - alpha * phi);
    };
    for (const double shadow : {0.55, 1.5}) {
        SCOPED_TRACE(shadow);
        const double a = std::min(shadow, 1.0);
        const Image F = renderer.card(plain(kRed, R), R, plain(kGrey, whole), style(0.025, shadow));
        const ImageProbe p(F, whole);
        // Below the card (row 75, centre 75.5): 75.5 − (76 − 11.148) inside the shadow's edge.
        EXPECT_NEAR(p.at(960, 75).g, expected(a, 75.5 - 64.852), 3);
        EXPECT_NEAR(p.at(960, 40).g, expected(a, 40.5 - 64.852), 3);
        // Above the card (row 1005, centre 1005.5): outside the moved edge 993.852.
        EXPECT_NEAR(p.at(960, 1005).g, expected(a, 993.852 - 1005.5), 3);
        // The content itself is untouched, and the shadow fades to nothing far away.
        EXPECT_EQ(p.at(960, 500), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(p.at(960, 1079), (Rgba{200, 200, 200, 255}));
        // Made once per geometry: the next frame with the same card reads the same pixels.
        const ImageProbe again(renderer.card(plain(kRed, R), R, plain(kGrey, whole), style(0.025, shadow)), whole);
        EXPECT_EQ(again.bitmap(), p.bitmap());
    }
}

TEST(CardAndBubble, DeviceFrameHasABezelARimAndARoundScreen)
{
    const FrameRenderer renderer;
    const QRectF whole(0, 0, 1000, 1000);
    const Rgba grey{200, 200, 200, 255};
    const Rgba body{82, 84, 92, 255};
    const Rgba bezel{8, 8, 9, 255};
    {
        // 400 × 800: bezel 14, screen radius 44, body (86, 86, 428, 828), rim 1.68.
        const QRectF R(100, 100, 400, 800);
        const ImageProbe p(renderer.deviceCard(plain(kRed, R), R, plain(kGrey, whole), style(0.025, 0, true)), whole);
        EXPECT_EQ(p.at(85, 500), grey);
        EXPECT_EQ(p.at(86, 500), body);
        EXPECT_EQ(p.at(88, 500), bezel);
        EXPECT_EQ(p.at(99, 500), bezel);
        EXPECT_EQ(p.at(100, 500), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(p.at(513, 500), body);
        EXPECT_EQ(p.at(514, 500), grey);
        // The corners are concentric around (144, 144): the screen rounded by 44 px, the
        // bezel by 56.32 and the body by 58, so the rim follows the corner too.
        EXPECT_EQ(p.at(100, 100), grey);
        EXPECT_EQ(p.at(103, 103), body);
        EXPECT_EQ(p.at(106, 106), bezel);
        EXPECT_EQ(p.at(110, 110), bezel);
        EXPECT_EQ(p.at(114, 114), (Rgba{255, 0, 0, 255}));
    }
    {
        // 100 × 100: the bezel is the minimum 4 and the rim the minimum 1.
        const QRectF R(300, 300, 100, 100);
        const ImageProbe p(renderer.deviceCard(plain(kRed, R), R, plain(kGrey, whole), style(0.025, 0, true)), whole);
        EXPECT_EQ(p.at(295, 350), grey);
        EXPECT_EQ(p.at(296, 350), body);
        EXPECT_EQ(p.at(297, 350), bezel);
        EXPECT_EQ(p.at(300, 350), (Rgba{255, 0, 0, 255}));
    }
    {
        // The shadow: sigma 0.05 × 400 = 20, the body moved down 0.4 × 20 = 8 (bottom edge 78).
        const QRectF R(100, 100, 400, 800);
        const ImageProbe p(renderer.deviceCard(plain(kRed, R), R, plain(kGrey, whole), style(0.025, 0.55, true)),
                           whole);
        for (const int y : {60, 80}) {
            const double phi = 0.5 * std::erfc(-(y + 0.5 - 78) / 20 / std::sqrt(2.0));
            EXPECT_NEAR(p.at(300, y).g, 200 * (1 - 0.55 * phi), 3) << y;
        }
        EXPECT_EQ(p.at(300, 500), (Rgba{255, 0, 0, 255}));
    }
}

TEST(CardAndBubble, RoundCameraIsMirroredCroppedAndRinged)
{
    const auto camera = kestrine::test::testCamera(1280, 720);
    auto rgb = [](std::array<std::uint8_t, 3> c) { return Rgba{c[0], c[1], c[2], 255}; };
    {
        // Side 200: scale 200 / 720; the 355.6-pixel-wide picture loses 77.8 pixels each side.
        const Image bubble = FrameRenderer::roundCamera(camera, 200);
        EXPECT_EQ(bubble.extent(), QRectF(0, 0, 200, 200));
        const ImageProbe p(bubble, QRectF(0, 0, 200, 200));
        p.save("round-camera");
        EXPECT_EQ(p.at(100, 100), rgb(kestrine::test::kCameraFace));
        // The mark on the camera's left shows on the bubble's right.
        EXPECT_EQ(p.at(170, 150), rgb(kestrine::test::kCameraMark));
        EXPECT_EQ(p.at(30, 150), rgb(kestrine::test::kCameraBackdrop));
        // White ring from radius 96.67 to 100; nothing outside.
        EXPECT_EQ(p.at(100, 197), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(p.at(2, 100), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(p.at(100, 194), rgb(kestrine::test::kCameraBackdrop));
        EXPECT_EQ(p.at(1, 1).a, 0);
        EXPECT_EQ(p.at(199, 199).a, 0);
    }
    {
        // Side 120: the ring is the minimum 3, from radius 57 to 60.
        const ImageProbe p(FrameRenderer::roundCamera(camera, 120), QRectF(0, 0, 120, 120));
        EXPECT_EQ(p.at(60, 118), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(p.at(60, 114), rgb(kestrine::test::kCameraBackdrop));
    }
}
