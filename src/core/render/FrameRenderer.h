#pragma once
// The one drawing object of the program: it owns the render context (sRGB, nothing kept
// between frames) and offers the picture operations every drawing step is built from. It is
// immutable after construction and used from several threads at once; owners share it through
// std::shared_ptr. FrameProbe beside it tells whether a captured camera frame is still black.
#include "core/look/CursorMotion.h"
#include "core/look/Look.h"
#include "core/render/BlurRegion.h"
#include "core/render/CursorDraw.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RenderContext.h"

#include <QRectF>
#include <QSizeF>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrine {

struct CursorDraw;

class FrameRenderer {
public:
    FrameRenderer();
    // A renderer whose renders use these settings (how many threads one frame may use).
    explicit FrameRenderer(platform::image::RenderContext::Options options);
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    const platform::image::RenderContext& context() const { return context_; }

    // `source` fitted into `target` keeping its aspect, centred, black bars around it.
    void render(const std::shared_ptr<const platform::image::PixelBuffer>& source,
                platform::image::PixelBuffer& target) const;
    // `image` over (0, 0, target width, target height) as it is: no fitting, no background.
    void render(const platform::image::Image& image, platform::image::PixelBuffer& target) const;
    // `source` fitted into `size` over black; extent exactly (0, 0, size).
    platform::image::Image fitted(const std::shared_ptr<const platform::image::PixelBuffer>& source,
                                  QSizeF size) const;
    // `picture` scaled to cover `rect` and centred on it, what sticks out cropped; extent `rect`.
    // An empty picture gives opaque black.
    static platform::image::Image filling(const platform::image::Image& picture, const QRectF& rect);
    // The picture behind the screen card, made once per output size: the desktop picture
    // covered into the size and blurred, or without one the built-in diagonal gradient.
    // Nothing when the picture cannot be made.
    std::optional<platform::image::Bitmap> makeBackdrop(const std::optional<platform::image::Bitmap>& wallpaper,
                                                        QSizeF size) const;
    // The equal-weight blend of motion-blur sub-frames.
    static platform::image::Image average(const std::vector<platform::image::Image>& pictures);

    // ---- Background pictures, card, device frame, camera bubble and the composed frame ----

    // The finished picture behind the card for a look's background, exactly `size`: a
    // gradient, a colour, a picture file or built-in photo covering the size, or the
    // desktop-picture backdrop. A picture file that cannot be used gives the fallback backdrop.
    // Nothing for `recorded` and `none`, which have no picture of their own.
    std::optional<platform::image::Bitmap> makeBackground(const BackgroundKind& kind, QSizeF size,
                                                          const std::optional<platform::image::Bitmap>& wallpaper) const;

    // `content` (already placed in `rect`) with rounded corners and a soft drop shadow, over
    // `background`. The shadow is made once per geometry and kept.
    platform::image::Image card(const platform::image::Image& content, const QRectF& rect,
                                const platform::image::Image& background, const CardStyle& style) const;
    // `content` as the screen of a drawn device (dark bezel, grey body) whose screen area is
    // `rect`, over `background`; only the style's shadow is used.
    platform::image::Image deviceCard(const platform::image::Image& content, const QRectF& rect,
                                      const platform::image::Image& background, const CardStyle& style) const;
    // The camera mirrored, its shorter side filling a round bubble of `side` pixels with a
    // white ring; extent (0, 0, side, side).
    static platform::image::Image roundCamera(const std::shared_ptr<const platform::image::PixelBuffer>& camera,
                                              double side);

    // One shutter sub-frame of motion blur: the zoom crop then, and the pointer then (none:
    // the frame's own pointer).
    struct MotionSample {
        QRectF crop;
        std::optional<CursorFrame> cursor;
        friend bool operator==(const MotionSample&, const MotionSample&) = default;
    };
    // The camera frame and the bubble's rectangle, normalised (origin top left) to the whole
    // output or to the screen card.
    struct Bubble {
        std::shared_ptr<const platform::image::PixelBuffer> camera;
        QRectF rect;
    };

    // The live composed frame, rendered into `output` (its size is the frame's): the screen
    // zoomed to `crop` (normalised, origin top left) as a card on `backdrop` (or plainly on
    // black without one), the camera bubble and the pointer over it.
    void renderZoomed(const std::shared_ptr<const platform::image::PixelBuffer>& screen, const QRectF& crop,
                      const std::optional<Bubble>& bubble, const std::optional<platform::image::Bitmap>& backdrop,
                      const std::optional<CursorDraw>& cursor, const CardStyle& card, bool bubbleInFrame,
                      platform::image::PixelBuffer& output) const;
    // Makes ahead, drawing into `output`, what the frames of a `screen`-sized screen as a card
    // on `backdrop` keep and read (the picture under the card, and its codes in `output`'s
    // format), so that a take's first frame costs what the next ones do. `output` holds that
    // picture afterwards.
    void prepareZoomed(QSizeF screen, const std::optional<platform::image::Bitmap>& backdrop, const CardStyle& card,
                       platform::image::PixelBuffer& output) const;
    // How many pictures under a card (the backdrop with the shadow, and a device's body and
    // bezel, flattened into one) have been made so far: a frame that finds its own makes none.
    std::size_t cardPicturesMade() const { return cardPicturesMade_.load(std::memory_order_relaxed); }
    // The same frame for export at `size`, with the blur regions active at `time` hidden on
    // the screen before the zoom, and with two or more `motion` samples the zoomed screen and
    // the pointer averaged over them. Extent (0, 0, size).
    platform::image::Image composeZoomed(const std::shared_ptr<const platform::image::PixelBuffer>& screen,
                                         const QRectF& crop, const std::optional<Bubble>& bubble,
                                         const std::optional<platform::image::Bitmap>& backdrop, QSizeF size,
                                         const std::vector<BlurRegion>& blurs, double time,
                                         const std::optional<CursorDraw>& cursor, const CardStyle& card,
                                         const std::vector<MotionSample>& motion, bool bubbleInFrame) const;

private:
    struct Frame;
    platform::image::Image compose(const Frame& frame) const;
    // roundCamera with its square's corner at `origin`.
    static platform::image::Image roundCameraAt(const std::shared_ptr<const platform::image::PixelBuffer>& camera,
                                                double side, QPointF origin);
    // The same bubble, its disks kept between frames (a bubble mostly stays put).
    platform::image::Image keptRoundCameraAt(const std::shared_ptr<const platform::image::PixelBuffer>& camera,
                                             double side, QPointF origin) const;
    // The camera in the bubble's square, masked by the `inner` disk, over the `outer` one.
    static platform::image::Image inBubble(const std::shared_ptr<const platform::image::PixelBuffer>& camera,
                                           double side, QPointF origin, const platform::image::Image& inner,
                                           const platform::image::Image& outer);
    // What lies under the screen of a card or device frame over `background`: the shadow,
    // and for a device its body and bezel. `keep` keeps the shadow between calls.
    platform::image::Image underCard(const QRectF& rect, const platform::image::Image& background,
                                     const CardStyle& style, bool keep) const;
    platform::image::Image underDevice(const QRectF& rect, const platform::image::Image& background,
                                       const CardStyle& style, bool keep) const;
    // The card or device frame of the composed frame, on the backdrop covering `size`. Into
    // NV12, the kept picture under the card is converted once (the render context does it for
    // an opaque bitmap) and frames copy its codes wherever nothing lies over it.
    platform::image::Image onBackdrop(const platform::image::Image& content, const QRectF& rect,
                                      const platform::image::Bitmap& backdrop, QSizeF size,
                                      const CardStyle& style) const;
    // What onBackdrop draws the card over: the backdrop covering `size`, with the shadow (and a
    // device's body and bezel) around `rect` flattened once and kept.
    platform::image::Image underContent(const QRectF& rect, const platform::image::Bitmap& backdrop, QSizeF size,
                                        const CardStyle& style) const;

    // Pictures that depend only on a frame's geometry and look (a shadow; the backdrop with
    // the shadow, body and bezel on it), flattened once and kept, so frames only read them.
    // A source bitmap in the key is held by its entry, so its address names it uniquely.
    struct KeptKey {
        const void* source;
        std::array<double, 10> numbers;
        bool operator==(const KeptKey&) const = default;
    };
    struct KeptEntry {
        KeptKey key;
        platform::image::Bitmap source;
        platform::image::Bitmap bitmap;
        int x0, y0; // where the bitmap's bottom-left pixel lies
    };
    template <class Make>
    platform::image::Image kept(const KeptKey& key, const platform::image::Bitmap& source, const Make& make) const;
    template <class Make>
    platform::image::Image kept(std::vector<KeptEntry>& list, std::size_t capacity, const KeptKey& key,
                                const platform::image::Bitmap& source, const Make& make) const;
    // The blurred rounded rectangle of a shadow.
    platform::image::Image shadow(const QRectF& rect, double radius, double alpha, double sigma) const;

    mutable std::mutex keptMutex_;
    mutable std::atomic<std::size_t> cardPicturesMade_{0};
    mutable std::vector<KeptEntry> kept_; // most recently used last
    mutable std::vector<KeptEntry> keptDisks_; // the camera bubble's, most recently used last

    // Frames render in smaller tiles than the once-made pictures: the card's edges then cross
    // less area that needs every layer, and two threads share the work more evenly.
    static constexpr int kFrameTile = 128;
    static platform::image::RenderContext::Options frameOptions(platform::image::RenderContext::Options o)
    {
        if (o.tileSize <= 0)
            o.tileSize = kFrameTile;
        return o;
    }
    platform::image::RenderContext frames_{frameOptions({})};

    // ---- end of background, card, bubble and composed frame ----

    // Pictures made once and kept (backdrops, shadows) may need a big blur's scratch on every
    // thread that draws them, the frame's threads among them: afterwards each keeps one 8 MB
    // chunk, more than a frame's tiles need, instead of the blur's.
    static constexpr std::size_t kPictureScratch = std::size_t(8) << 20;
    static platform::image::RenderContext::Options pictureOptions(platform::image::RenderContext::Options o)
    {
        if (o.keptScratch == 0)
            o.keptScratch = kPictureScratch;
        return o;
    }

private:
    platform::image::RenderContext context_{pictureOptions({})};

public:
    // ---- Pointer drawing (CursorDrawing.cpp) ----

    // A disk of `radius` pixels around `center` in `color`, its edge a soft ramp 1.5 px wide
    // centred on the radius; extent the square 4 px wider than the diameter.
    static platform::image::Image disk(QPointF center, double radius, const platform::image::Color& color);
    // `base` with the click effects of `draw` and then its pointer on top, the hot spot at
    // `at` (output pixels, origin bottom left). `scale` is output pixels per recorded-screen
    // pixel at this frame. `base` itself when nothing is to be drawn: no sprite, a pointer
    // faded out, or one drawn under 2 px high.
    static platform::image::Image drawCursor(const CursorDraw& draw, QPointF at, double scale,
                                             const platform::image::Image& base);
};

namespace FrameProbe {

// True when every pixel of a 12 × 12 grid spread over the frame (corners included) has red,
// green and blue at or below `threshold`. Only BGRA frames can be black; others give false.
bool isNearlyBlack(const platform::image::PixelBuffer& buffer, std::uint8_t threshold);

} // namespace FrameProbe

} // namespace kestrine
