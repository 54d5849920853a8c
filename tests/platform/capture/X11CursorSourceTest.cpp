/*
 * Checks a pointer-picture source against a live X server. One test expects a null source for a
 * display that cannot be connected to. The other reads the current picture, checks its geometry
 * and pixels, then uses a second connection to put the pointer over a window with a different
 * cursor and polls the source until the serial changes. That test skips without a display, and it
 * moves the real pointer for a while.
 */
#include "platform/capture/x11/X11CursorSource.h"

#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestrine::platform::capture {
namespace {

using namespace std::chrono_literals;

// Null covers an unset or empty DISPLAY as well as a failed connect, so the caller needs only one
// check to skip.
std::shared_ptr<X11CursorSource> reachableSource()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    return X11CursorSource::connect();
}

TEST(X11CursorSource, NoSourceWithoutAReachableDisplay)
{
    EXPECT_EQ(X11CursorSource::connect(":4711"), nullptr);
}

TEST(X11CursorSource, GivesThePointerPictureAndFollowsAChange)
{
    auto source = reachableSource();
    if (!source)
        GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";

    const auto before = source->current();
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->bitmap.isNull());
    // One point is one pixel.
    EXPECT_EQ(before->size, QSizeF(before->bitmap.width(), before->bitmap.height()));
    EXPECT_GE(before->hotSpot.x(), 0);
    // Strictly less, since the hot spot has to lie on a pixel: a picture 24 wide allows 0 to 23.
    EXPECT_LT(before->hotSpot.x(), before->size.width());
    EXPECT_GE(before->hotSpot.y(), 0);
    EXPECT_LT(before->hotSpot.y(), before->size.height());
    // Premultiplied: no colour above its alpha.
    int opaque = 0;
    for (int y = 0; y < before->bitmap.height(); ++y)
        for (int x = 0; x < before->bitmap.width(); ++x) {
            const std::uint8_t* p = before->bitmap.pixel(x, y);
            // With an alpha of 128, for example, no colour byte may exceed 128.
            EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);
            opaque += p[3] == 255;
        }
    // A fully transparent picture would pass the loop above, as 0 <= 0 holds for each pixel.
    EXPECT_GT(opaque, 0);

    // Show another pointer: a small window of our own with the text-beam glyph cursor, the
    // pointer moved into it, and put everything back afterwards.
    auto connection = XcbConnection::open();
    ASSERT_TRUE(connection);
    xcb_connection_t* c = connection->get();
    xcb_screen_t* screen = connection->screen();
    XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr));
    ASSERT_TRUE(pointer);

    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, std::strlen("cursor"), "cursor");
    const xcb_cursor_t beam = xcb_generate_id(c);
    constexpr std::uint16_t kTextBeamGlyph = 152;
    // In the X cursor font a shape's mask is the glyph after it, hence 152 with 153. The colours
    // are black on white.
    xcb_create_glyph_cursor(c, beam, font, font, kTextBeamGlyph, kTextBeamGlyph + 1, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, beam}; // in the order of their bits: override-redirect, cursor
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_CURSOR, values);
    xcb_map_window(c, window);
    xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, 20, 20);
    // The polling loop makes no call on c, so without this flush the requests could stay in xcb's
    // buffer and the pointer would not change.
    xcb_flush(c);

    std::optional<SystemCursorImage> after;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        // On a timeout this keeps the last poll's result, so an unchanged serial fails the checks
        // below.
        after = source->current();
        if (after && after->serial != before->serial)
            break;
        std::this_thread::sleep_for(20ms);
    }

    xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, pointer->root_x, pointer->root_y);
    xcb_destroy_window(c, window);
    xcb_free_cursor(c, beam);
    xcb_close_font(c, font);
    xcb_flush(c);

    ASSERT_TRUE(after);
    // Saved before the comparisons, so both pictures exist even if those fail.
    for (const auto& [name, picture] : {std::pair{"x11-pointer-before", before}, std::pair{"x11-pointer-after", after}}) {
        const image::Image shown = image::Image::fromBitmap(picture->bitmap);
        test::ImageProbe(shown, shown.extent()).save(name);
    }
    EXPECT_NE(after->serial, before->serial);
    EXPECT_FALSE(after->bitmap.isNull());
    // A difference in size, hot spot or pixels is enough.
    EXPECT_FALSE(after->size == before->size && after->hotSpot == before->hotSpot && after->bitmap == before->bitmap);
}

} // namespace
} // namespace kestrine::platform::capture
