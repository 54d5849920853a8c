#include "platform/image/ColorQuantizer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrine::platform::image {

namespace {

constexpr std::uint32_t kDrawn = 1u << 24;
constexpr int kBins = 32;            // histogram and lookup bins per channel (5 bits)
constexpr int kSide = kBins + 1;     // moment tables keep a zero plane in front of each axis
constexpr int kCells = kSide * kSide * kSide;
constexpr int kExactSlots = 1024;    // open-addressing table for up to 256 exact colours

inline int cell(int r, int g, int b) { return (r * kSide + g) * kSide + b; }
inline int bin(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
inline std::uint8_t clamp8(int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// 8×8 Bayer threshold matrix, values 0 to 63.
constexpr int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};
// How far the ordered threshold moves a colour, end to end, in 8-bit steps: about one
// histogram bin, so neighbouring palette colours of a smooth area blend.
constexpr int kOrderedSpread = 12;

} // namespace

// Colour moments of the histogram cells, made cumulative so that the sums over any box of
// cells come from eight corner lookups (Wu's colour quantiser).
struct ColorQuantizer::Histogram {
    std::vector<std::int64_t> weight = std::vector<std::int64_t>(kCells);
    std::vector<std::int64_t> red = std::vector<std::int64_t>(kCells);
    std::vector<std::int64_t> green = std::vector<std::int64_t>(kCells);
    std::vector<std::int64_t> blue = std::vector<std::int64_t>(kCells);
    std::vector<double> square = std::vector<double>(kCells);

    struct Box {
        int r0, r1, g0, g1, b0, b1; // lower bounds exclusive, upper inclusive, in cells
        int volume;
    };
    enum Axis { R, G, B };

    void clear()
    {
        std::fill(weight.begin(), weight.end(), 0);
        std::fill(red.begin(), red.end(), 0);
        std::fill(green.begin(), green.end(), 0);
        std::fill(blue.begin(), blue.end(), 0);
        std::fill(square.begin(), square.end(), 0.0);
    }

    void add(std::uint32_t c)
    {
        const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
        const int i = cell((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1);
        ++weight[i];
        red[i] += r;
        green[i] += g;
        blue[i] += b;
        square[i] += double(r * r + g * g + b * b);
    }

    void accumulate()
    {
        std::int64_t aw[kSide], ar[kSide], ag[kSide], ab[kSide];
        double a2[kSide];
        for (int r = 1; r < kSide; ++r) {
            std::fill(std::begin(aw), std::end(aw), 0);
            std::fill(std::begin(ar), std::end(ar), 0);
            std::fill(std::begin(ag), std::end(ag), 0);
            std::fill(std::begin(ab), std::end(ab), 0);
            std::fill(std::begin(a2), std::end(a2), 0.0);
            for (int g = 1; g < kSide; ++g) {
                std::int64_t lw = 0, lr = 0, lg = 0, lb = 0;
                double l2 = 0;
                for (int b = 1; b < kSide; ++b) {
                    const int i = cell(r, g, b), below = cell(r - 1, g, b);
                    lw += weight[i]; lr += red[i]; lg += green[i]; lb += blue[i]; l2 += square[i];
                    aw[b] += lw; ar[b] += lr; ag[b] += lg; ab[b] += lb; a2[b] += l2;
                    weight[i] = weight[below] + aw[b];
                    red[i] = red[below] + ar[b];
                    green[i] = green[below] + ag[b];
                    blue[i] = blue[below] + ab[b];
                    square[i] = square[below] + a2[b];
                }
            }
        }
    }

    template <typename T>
    static T volume(const Box& x, const std::vector<T>& m)
    {
        return m[cell(x.r1, x.g1, x.b1)] - m[cell(x.r1, x.g1, x.b0)] - m[cell(x.r1, x.g0, x.b1)]
             + m[cell(x.r1, x.g0, x.b0)] - m[cell(x.r0, x.g1, x.b1)] + m[cell(x.r0, x.g1, x.b0)]
             + m[cell(x.r0, x.g0, x.b1)] - m[cell(x.r0, x.g0, x.b0)];
    }

    // The part of volume() taken at the box's lower bound along `axis`.
    static std::int64_t bottom(const Box& x, Axis axis, const std::vector<std::int64_t>& m)
    {
        switch (axis) {
        case R:
            return -m[cell(x.r0, x.g1, x.b1)] + m[cell(x.r0, x.g1, x.b0)]
                 + m[cell(x.r0, x.g0, x.b1)] - m[cell(x.r0, x.g0, x.b0)];
        case G:
            return -m[cell(x.r1, x.g0, x.b1)] + m[cell(x.r1, x.g0, x.b0)]
                 + m[cell(x.r0, x.g0, x.b1)] - m[cell(x.r0, x.g0, x.b0)];
        case B:
            return -m[cell(x.r1, x.g1, x.b0)] + m[cell(x.r1, x.g0, x.b0)]
                 + m[cell(x.r0, x.g1, x.b0)] - m[cell(x.r0, x.g0, x.b0)];
        }
        return 0;
    }

    // The part of volume() with the box's upper bound along `axis` moved to `at`.
    static std::int64_t top(const Box& x, Axis axis, int at, const std::vector<std::int64_t>& m)
    {
        switch (axis) {
        case R:
            return m[cell(at, x.g1, x.b1)] - m[cell(at, x.g1, x.b0)]
                 - m[cell(at, x.g0, x.b1)] + m[cell(at, x.g0, x.b0)];
        case G:
            return m[cell(x.r1, at, x.b1)] - m[cell(x.r1, at, x.b0)]
                 - m[cell(x.r0, at, x.b1)] + m[cell(x.r0, at, x.b0)];
        case B:
            return m[cell(x.r1, x.g1, at)] - m[cell(x.r1, x.g0, at)]
                 - m[cell(x.r0, x.g1, at)] + m[cell(x.r0, x.g0, at)];
        }
        return 0;
    }

    // Sum of squared distances of the box's pixels from their mean.
    double variance(const Box& x) const
    {
        const double w = double(volume(x, weight));
        if (w <= 0)
            return 0;
        const double r = double(volume(x, red)), g = double(volume(x, green)), b = double(volume(x, blue));
        return volume(x, square) - (r * r + g * g + b * b) / w;
    }

    // The cut along `axis` that leaves the two halves with the least summed variance;
    // returns its score (higher is better) and sets `cut`, or -1 when none splits the box.
    double bestCut(const Box& x, Axis axis, int first, int last, int& cut,
                   std::int64_t wr, std::int64_t wg, std::int64_t wb, std::int64_t ww) const
    {
        const std::int64_t br = bottom(x, axis, red), bg = bottom(x, axis, green);
        const std::int64_t bb = bottom(x, axis, blue), bw = bottom(x, axis, weight);
        double best = 0;
        cut = -1;
        for (int i = first; i < last; ++i) {
            const std::int64_t hr = br + top(x, axis, i, red), hg = bg + top(x, axis, i, green);
            const std::int64_t hb = bb + top(x, axis, i, blue), hw = bw + top(x, axis, i, weight);
            if (hw == 0 || hw == ww)
                continue;
            double score = (double(hr) * hr + double(hg) * hg + double(hb) * hb) / double(hw);
            const std::int64_t rr = wr - hr, rg = wg - hg, rb = wb - hb, rw = ww - hw;
            score += (double(rr) * rr + double(rg) * rg + double(rb) * rb) / double(rw);
            if (score > best) {
                best = score;
                cut = i;
            }
        }
        return best;
    }

    // Splits `a` in two (a keeps the lower part, b gets the upper); false when it cannot.
    bool split(Box& a, Box& b) const
    {
        const std::int64_t wr = volume(a, red), wg = volume(a, green), wb = volume(a, blue);
        const std::int64_t ww = volume(a, weight);
        int cutR, cutG, cutB;
        const double sr = bestCut(a, R, a.r0 + 1, a.r1, cutR, wr, wg, wb, ww);
        const double sg = bestCut(a, G, a.g0 + 1, a.g1, cutG, wr, wg, wb, ww);
        const double sb = bestCut(a, B, a.b0 + 1, a.b1, cutB, wr, wg, wb, ww);
        Axis axis;
        if (sr >= sg && sr >= sb) {
            axis = R;
            if (cutR < 0)
                return false;
        } else if (sg >= sr && sg >= sb) {
            axis = G;
        } else {
            axis = B;
        }
        b = a;
        switch (axis) {
        case R: b.r0 = a.r1 = cutR; break;
        case G: b.g0 = a.g1 = cutG; break;
        case B: b.b0 = a.b1 = cutB; break;
        }
        a.volume = (a.r1 - a.r0) * (a.g1 - a.g0) * (a.b1 - a.b0);
        b.volume = (b.r1 - b.r0) * (b.g1 - b.g0) * (b.b1 - b.b0);
        return true;
    }
};

ColorQuantizer::ColorQuantizer()
    : lut_(kBins * kBins * kBins, -1),
      exactKeys_(kExactSlots, 0),
      exactIndex_(kExactSlots, 0),
      histogram_(std::make_unique<Histogram>())
{
}

ColorQuantizer::~ColorQuantizer() = default;

void ColorQuantizer::quantize(const Bitmap& picture, Dither dither)
{
    if (picture.isNull())
        throw std::invalid_argument("cannot quantise a null picture");
    width_ = picture.width();
    height_ = picture.height();
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    colours_.resize(count);
    indices_.resize(count);

    // Straight colours: premultiplied values are divided back by alpha, so a half-covered
    // edge keeps its hue; pixels below half coverage become transparent.
    bool anyTransparent = false;
    const std::uint8_t* p = picture.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const int a = p[3];
        if (a == 255) {
            colours_[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | kDrawn;
        } else if (a < 128) {
            colours_[i] = 0;
            anyTransparent = true;
        } else {
            const int half = a / 2;
            colours_[i] = std::uint32_t(clamp8((p[0] * 255 + half) / a))
                        | std::uint32_t(clamp8((p[1] * 255 + half) / a)) << 8
                        | std::uint32_t(clamp8((p[2] * 255 + half) / a)) << 16 | kDrawn;
        }
    }

    const int opaqueLimit = anyTransparent ? 255 : 256;
    int opaqueColours;
    if (takeExactColours(opaqueLimit)) {
        opaqueColours = paletteSize_;
    } else {
        buildPalette(opaqueLimit);
        opaqueColours = paletteSize_;
        std::fill(lut_.begin(), lut_.end(), std::int16_t(-1));
        switch (dither) {
        case Dither::none: mapPlain(); break;
        case Dither::ordered: mapOrdered(); break;
        case Dither::floydSteinberg: mapFloydSteinberg(); break;
        }
    }

    transparentIndex_.reset();
    if (anyTransparent) {
        transparentIndex_ = opaqueColours;
        palette_[opaqueColours] = Rgb{};
        paletteSize_ = opaqueColours + 1;
        const std::uint8_t t = std::uint8_t(opaqueColours);
        for (std::size_t i = 0; i < count; ++i)
            if (!(colours_[i] & kDrawn))
                indices_[i] = t;
    }
}

// When the drawn pixels use at most `opaqueLimit` colours, makes them the palette and the
// indices, and returns true.
bool ColorQuantizer::takeExactColours(int opaqueLimit)
{
    std::fill(exactKeys_.begin(), exactKeys_.end(), 0u);
    int distinct = 0;
    const std::size_t count = colours_.size();
    std::uint32_t lastKey = 0;
    std::uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t key = colours_[i];
        if (!(key & kDrawn))
            continue;
        if (key == lastKey) {
            indices_[i] = lastIndex;
            continue;
        }
        std::uint32_t slot = (key * 2654435761u) >> 22;
        while (exactKeys_[slot] != 0 && exactKeys_[slot] != key)
            slot = (slot + 1) & (kExactSlots - 1);
        if (exactKeys_[slot] == 0) {
            if (distinct == opaqueLimit)
                return false;
            exactKeys_[slot] = key;
            exactIndex_[slot] = std::uint8_t(distinct);
            palette_[distinct] = Rgb{std::uint8_t(key), std::uint8_t(key >> 8), std::uint8_t(key >> 16)};
            ++distinct;
        }
        lastKey = key;
        lastIndex = exactIndex_[slot];
        indices_[i] = lastIndex;
    }
    paletteSize_ = distinct;
    return true;
}

// Wu's quantiser: repeatedly split the box of colours with the largest variance where the
// split reduces the summed variance most; each final box's mean colour is a palette entry.
void ColorQuantizer::buildPalette(int colours)
{
    Histogram& h = *histogram_;
    h.clear();
    for (std::uint32_t c : colours_)
        if (c & kDrawn)
            h.add(c);
    h.accumulate();

    std::array<Histogram::Box, 256> boxes;
    std::array<double, 256> spread{};
    boxes[0] = {0, kBins, 0, kBins, 0, kBins, kBins * kBins * kBins};
    int made = 1;
    int next = 0;
    while (made < colours) {
        if (h.split(boxes[next], boxes[made])) {
            spread[next] = boxes[next].volume > 1 ? h.variance(boxes[next]) : 0;
            spread[made] = boxes[made].volume > 1 ? h.variance(boxes[made]) : 0;
            ++made;
        } else {
            spread[next] = 0;
        }
        next = 0;
        for (int k = 1; k < made; ++k)
            if (spread[k] > spread[next])
                next = k;
        if (spread[next] <= 0)
            break;
    }

    paletteSize_ = 0;
    for (int k = 0; k < made; ++k) {
        const std::int64_t w = Histogram::volume(boxes[k], h.weight);
        if (w <= 0)
            continue;
        const auto mean = [w](std::int64_t sum) { return clamp8(int((sum + w / 2) / w)); };
        palette_[paletteSize_++] = Rgb{mean(Histogram::volume(boxes[k], h.red)),
                                       mean(Histogram::volume(boxes[k], h.green)),
                                       mean(Histogram::volume(boxes[k], h.blue))};
    }
    if (paletteSize_ == 0)
        palette_[paletteSize_++] = Rgb{}; // nothing drawn: one entry keeps the palette valid
}

int ColorQuantizer::nearest(int r, int g, int b) const
{
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int k = 0; k < paletteSize_; ++k) {
        const int dr = r - palette_[k].r, dg = g - palette_[k].g, db = b - palette_[k].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

// The palette entry nearest to the centre of the colour's histogram bin, computed once per
// bin and frame.
inline int ColorQuantizer::lookup(int r, int g, int b)
{
    std::int16_t& entry = lut_[bin(r, g, b)];
    if (entry < 0)
        entry = std::int16_t(nearest((r & ~7) | 4, (g & ~7) | 4, (b & ~7) | 4));
    return entry;
}

// The entry of the colour's bin when it is exactly that colour, else -1. Dithering leaves
// such pixels alone, so flat areas and sharp text of palette colours stay clean.
inline int ColorQuantizer::exactEntry(std::uint32_t c)
{
    const int r = c & 0xff, g = (c >> 8) & 0xff, b = (c >> 16) & 0xff;
    const int k = lookup(r, g, b);
    const Rgb& p = palette_[k];
    return p.r == r && p.g == g && p.b == b ? k : -1;
}

void ColorQuantizer::mapPlain()
{
    const std::size_t count = colours_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = colours_[i];
        if (c & kDrawn)
            indices_[i] = std::uint8_t(lookup(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
    }
}

void ColorQuantizer::mapOrdered()
{
    int offsets[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            offsets[y][x] = ((2 * kBayer[y][x] + 1 - 64) * kOrderedSpread) / 128;
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* row = colours_.data() + std::size_t(y) * width_;
        std::uint8_t* out = indices_.data() + std::size_t(y) * width_;
        const int* rowOffsets = offsets[y & 7];
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t c = row[x];
            if (!(c & kDrawn))
                continue;
            const int exact = exactEntry(c);
            if (exact >= 0) {
                out[x] = std::uint8_t(exact);
                continue;
            }
            const int o = rowOffsets[x & 7];
            out[x] = std::uint8_t(lookup(clamp8(int(c & 0xff) + o), clamp8(int((c >> 8) & 0xff) + o),
                                         clamp8(int((c >> 16) & 0xff) + o)));
        }
    }
}

// Serpentine Floyd–Steinberg; errors are kept in sixteenths, in two rows with a spare
// column at each end.
void ColorQuantizer::mapFloydSteinberg()
{
    const int stride = (width_ + 2) * 3;
    errors_.assign(std::size_t(stride) * 2, 0);
    std::int32_t* current = errors_.data();
    std::int32_t* below = errors_.data() + stride;
    for (int y = 0; y < height_; ++y) {
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        const std::uint32_t* row = colours_.data() + std::size_t(y) * width_;
        std::uint8_t* out = indices_.data() + std::size_t(y) * width_;
        std::fill(below, below + stride, 0);
        for (int n = 0; n < width_; ++n) {
            const int x = forward ? n : width_ - 1 - n;
            const std::uint32_t c = row[x];
            std::int32_t* e = current + (x + 1) * 3;
            if (!(c & kDrawn))
                continue;
            const int exact = exactEntry(c);
            if (exact >= 0) {
                // A colour the palette holds is kept as it is; the error that reached it
                // is dropped rather than spread into a flat area.
                out[x] = std::uint8_t(exact);
                continue;
            }
            const int r = clamp8(int(c & 0xff) + ((e[0] + 8) >> 4));
            const int g = clamp8(int((c >> 8) & 0xff) + ((e[1] + 8) >> 4));
            const int b = clamp8(int((c >> 16) & 0xff) + ((e[2] + 8) >> 4));
            const int k = lookup(r, g, b);
            out[x] = std::uint8_t(k);
            const int er = r - palette_[k].r, eg = g - palette_[k].g, eb = b - palette_[k].b;
            std::int32_t* ahead = e + step * 3;
            std::int32_t* d = below + (x + 1) * 3;
            std::int32_t* dBehind = d - step * 3;
            std::int32_t* dAhead = d + step * 3;
            ahead[0] += er * 7; ahead[1] += eg * 7; ahead[2] += eb * 7;
            dBehind[0] += er * 3; dBehind[1] += eg * 3; dBehind[2] += eb * 3;
            d[0] += er * 5; d[1] += eg * 5; d[2] += eb * 5;
            dAhead[0] += er; dAhead[1] += eg; dAhead[2] += eb;
        }
        std::swap(current, below);
    }
}

} // namespace kestrine::platform::image
