// Affine transforms and the Lanczos scale. An axis-aligned transform (scale, mirror, move)
// resamples separably: a tent filter whose radius grows with the reduction (so a 4:1 reduction
// averages every source pixel instead of skipping three), source pixels clamped at the edge
// of the input and the result weighted by how much of each output pixel the moved extent
// covers, so edges on fractional positions are smooth and edges on whole pixels are exact.
// Below half size, pixels in memory are first averaged in boxes of a power of two on a side (a
// mip level of what the output reads, made once per frame) so the tent reads two neighbours of
// the smaller picture, as it does at any zoom from half size up.
#include "platform/image/detail/Node.h"
#include "platform/image/detail/Pixels.h"
#include "platform/image/detail/Wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace kestrine::platform::image::detail {

namespace {

// Source area (pixels) above which an output rectangle is drawn in parts.
constexpr std::size_t kSourceBudget = std::size_t(4) << 20;

// Output rows a part of a card decides on together, when its tile reads colours red, green and
// blue can't show: one of them reaches the float road with only the rows near it.
constexpr int kGamutBand = 16;

enum class Kernel { Nearest, Tent, Lanczos3 };

struct AxisTable {
    int count = 0;
    int taps = 0;
    int* index = nullptr; // count × taps absolute source pixel numbers
    float* weight = nullptr;
    int lo = 0, hi = -1; // source pixels used, inclusive
};

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct AxisMap {
    double scale;  // output units per source unit (may be negative: a mirror)
    double offset; // output = scale × source + offset
    Kernel kernel;
    int d0, d1;                 // the input's pixels on this axis
    bool covered;               // weight by coverage of [e0, e1]
    double e0 = 0.0, e1 = 0.0;  // the output extent on this axis
    double maxStretch = 1e300;  // bound on the kernel's widening
};

// How far the kernel widens: plain interpolation down to half size (every source pixel still
// counts), beyond that a tent as wide as one output pixel's footprint, so no detail is skipped.
double stretchOf(const AxisMap& m)
{
    const double s = std::abs(m.scale);
    const double stretch = m.kernel == Kernel::Tent && s >= 0.5 ? 1.0 : std::max(1.0, 1.0 / s);
    return std::min(stretch, m.maxStretch);
}

// How many source pixels one output pixel reads along this axis.
int tapCount(const AxisMap& m)
{
    switch (m.kernel) {
    case Kernel::Nearest:
        return 1;
    case Kernel::Tent:
        return int(std::ceil(2.0 * stretchOf(m)));
    case Kernel::Lanczos3:
        return int(std::ceil(6.0 * stretchOf(m)));
    }
    return 1;
}

AxisTable computeAxis(Arena& arena, int o0, int n, const AxisMap& m)
{
    AxisTable t;
    t.count = n;
    t.taps = tapCount(m);
    t.index = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(n) * std::size_t(t.taps)));
    t.weight = arena.floats(std::size_t(n) * std::size_t(t.taps));
    const double stretch = stretchOf(m);
    const double radius = m.kernel == Kernel::Tent ? stretch : 3.0 * stretch;
    t.lo = m.d1;
    t.hi = m.d0 - 1;
    for (int i = 0; i < n; ++i) {
        const double X = o0 + i + 0.5;
        const double u = (X - m.offset) / m.scale; // source position, pixel k spans k … k + 1
        int* idx = t.index + std::size_t(i) * t.taps;
        float* w = t.weight + std::size_t(i) * t.taps;
        double cov = 1.0;
        if (m.covered)
            cov = std::clamp(std::min(o0 + i + 1.0, m.e1) - std::max(double(o0 + i), m.e0), 0.0, 1.0);
        if (m.kernel == Kernel::Nearest) {
            idx[0] = std::clamp(int(std::floor(u)), m.d0, m.d1 - 1);
            w[0] = float(cov);
        } else {
            const int k0 = int(std::ceil(u - 0.5 - radius));
            double sum = 0.0;
            for (int k = 0; k < t.taps; ++k) {
                const double dist = (k0 + k + 0.5 - u) / stretch;
                const double v = m.kernel == Kernel::Tent ? std::max(0.0, 1.0 - std::abs(dist)) : lanczos3(dist);
                w[k] = float(v);
                sum += v;
                idx[k] = std::clamp(k0 + k, m.d0, m.d1 - 1);
            }
            const float norm = sum != 0.0 ? float(cov / sum) : 0.0f;
            for (int k = 0; k < t.taps; ++k)
                w[k] *= norm;
        }
        for (int k = 0; k < t.taps; ++k) {
            if (w[k] != 0.0f || k == 0) {
                t.lo = std::min(t.lo, idx[k]);
                t.hi = std::max(t.hi, idx[k]);
            }
        }
    }
    // Taps of weight zero may point anywhere in range: keep them inside what is read.
    for (int i = 0; i < n * t.taps; ++i)
        t.index[i] = std::clamp(t.index[i], t.lo, t.hi);
    return t;
}

// Tables computed lately on this thread. A frame's tiles in one column share their table
// across, those in one row their table down, and the next frame of the same geometry all of
// them: a copy is much cheaper than computing the weights again.
class AxisCache {
public:
    struct Key {
        AxisMap m;
        int o0, n;
        bool operator==(const Key& k) const
        {
            return o0 == k.o0 && n == k.n && m.scale == k.m.scale && m.offset == k.m.offset && m.kernel == k.m.kernel
                && m.d0 == k.m.d0 && m.d1 == k.m.d1 && m.covered == k.m.covered && m.e0 == k.m.e0 && m.e1 == k.m.e1
                && m.maxStretch == k.m.maxStretch;
        }
    };
    // Larger tables (big reductions, long single-row spans) are rare and not kept.
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr int kSlots = 96;

    const AxisTable* find(const Key& k)
    {
        for (int i = 0; i < used_; ++i)
            if (slots_[i].key == k)
                return &slots_[i].table;
        return nullptr;
    }
    void keep(const Key& k, const AxisTable& t)
    {
        const std::size_t entries = std::size_t(t.count) * std::size_t(t.taps);
        if (entries > kMaxEntries)
            return;
        Slot& s = used_ < kSlots ? slots_[used_++] : slots_[next_++ % kSlots];
        s.key = k;
        s.index.assign(t.index, t.index + entries);
        s.weight.assign(t.weight, t.weight + entries);
        s.table = t;
        s.table.index = s.index.data();
        s.table.weight = s.weight.data();
    }
    static AxisCache& forThisThread()
    {
        thread_local AxisCache cache;
        return cache;
    }

private:
    struct Slot {
        Key key{};
        std::vector<int> index;
        std::vector<float> weight;
        AxisTable table;
    };
    Slot slots_[kSlots];
    int used_ = 0;
    unsigned next_ = 0;
};

// The table for output pixels o0 … o0 + n − 1, in the arena: the same numbers computeAxis gives.
AxisTable buildAxis(Arena& arena, int o0, int n, const AxisMap& m)
{
    AxisCache& cache = AxisCache::forThisThread();
    const AxisCache::Key key{m, o0, n};
    if (const AxisTable* kept = cache.find(key)) {
        AxisTable t = *kept;
        const std::size_t entries = std::size_t(t.count) * std::size_t(t.taps);
        t.index = static_cast<int*>(arena.bytes(sizeof(int) * entries));
        t.weight = arena.floats(entries);
        std::memcpy(t.index, kept->index, sizeof(int) * entries);
        std::memcpy(t.weight, kept->weight, sizeof(float) * entries);
        return t;
    }
    const AxisTable t = computeAxis(arena, o0, n, m);
    cache.keep(key, t);
    return t;
}

// The pass across, from float pixels: mid gets tx.count pixels for every row of src.
void across(Block in, const PixelRect& src, const AxisTable& tx, Block mid)
{
    const int w = tx.count;
    for (int j = 0; j < src.height(); ++j) {
        const float* s = in.row(j) - std::ptrdiff_t(src.x0) * 4;
        float* o = mid.row(j);
        const int* idx = tx.index;
        const float* wt = tx.weight;
        if (tx.taps == 1) {
            for (int i = 0; i < w; ++i)
                store4(o + i * 4, splat(wt[i]) * load4(s + std::ptrdiff_t(idx[i]) * 4));
        } else if (tx.taps == 2) {
            for (int i = 0; i < w; ++i, idx += 2, wt += 2)
                store4(o + i * 4, splat(wt[0]) * load4(s + std::ptrdiff_t(idx[0]) * 4)
                                      + splat(wt[1]) * load4(s + std::ptrdiff_t(idx[1]) * 4));
        } else {
            for (int i = 0; i < w; ++i, idx += tx.taps, wt += tx.taps) {
                f4 acc = splat(0.0f);
                for (int k = 0; k < tx.taps; ++k)
                    acc += splat(wt[k]) * load4(s + std::ptrdiff_t(idx[k]) * 4);
                store4(o + i * 4, acc);
            }
        }
    }
}

// Whether every output pixel reads one source pixel or two neighbours (what the 8-bit pass handles).
bool bytePairs(const AxisTable& tx, const PixelRect& src)
{
    if (src.width() < 2)
        return false;
    for (int i = 0; i < tx.count && tx.taps == 2; ++i) {
        const int* idx = tx.index + std::size_t(i) * 2;
        if (idx[1] != idx[0] + 1 && idx[1] != idx[0])
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// Per output pixel of a pass across in pairs: where its two neighbours start in the row, in
// bytes from column `origin` (both are read with one 8-byte load, so a single tap at the right
// edge, column x1 − 1, is read as the right one of a pair) and the weight pair in 1/16384,
// repeated for the four channels.
struct PairTable {
    __m128i* weights = nullptr;
    int* offsets = nullptr;
};

PairTable pairTable(const AxisTable& tx, int x1, int origin, Arena& arena)
{
    const int w = tx.count;
    PairTable t;
    t.weights = static_cast<__m128i*>(arena.bytes(sizeof(__m128i) * std::size_t(w)));
    t.offsets = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(w)));
    for (int i = 0; i < w; ++i) {
        const int* idx = tx.index + std::size_t(i) * tx.taps;
        const float* wt = tx.weight + std::size_t(i) * tx.taps;
        int first = idx[0];
        float w0 = wt[0], w1 = 0.0f;
        if (tx.taps > 1) {
            if (idx[1] == idx[0] + 1)
                w1 = wt[1];
            else
                w0 += wt[1]; // the same pixel twice, at a clamped edge
        }
        if (first + 1 >= x1) { // the last pixel of the row: read it as the second of a pair
            first -= 1;
            w1 = w0;
            w0 = 0.0f;
        }
        const short s0 = short(std::lround(w0 * 16384.0f)), s1 = short(std::lround(w1 * 16384.0f));
        t.weights[i] = _mm_set_epi16(s1, s0, s1, s0, s1, s0, s1, s0);
        t.offsets[i] = (first - origin) * 4;
    }
    return t;
}

// A source's lines as 8-bit pixels for a pass that reads columns x0 to x1 − 1: a BGRA or RGBA
// picture's own lines, and NV12 lines turned into BGRA bytes one at a time, from the even column
// at or before x0, as the float road turns them.
class ByteRows {
public:
    ByteRows(const RawPixels& raw, int x0, int x1, Arena& arena)
        : raw_(raw), origin_(raw.chroma ? (x0 & ~1) : 0), x1_(x1), decoder_(raw.matrix), weights_(decoder_),
          converted_(raw.chroma ? static_cast<std::uint8_t*>(arena.bytes(std::size_t(x1 - origin_ + 4) * 4)) : nullptr)
    {
    }
    // The column a line's first byte stands for.
    int origin() const { return origin_; }
    // Line `line` in memory; a converted one lasts until the next call.
    const std::uint8_t* row(int line)
    {
        const std::uint8_t* r = raw_.base + raw_.bytesPerRow * std::size_t(line);
        if (!converted_)
            return r;
        nv12ToBgraBytes(r + origin_, raw_.chroma + raw_.chromaBytesPerRow * std::size_t(line / 2) + origin_, converted_,
                        x1_ - origin_, weights_, decoder_);
        return converted_;
    }

private:
    const RawPixels& raw_;
    int origin_, x1_;
    YCbCrDecoder decoder_;
    Nv12Bytes weights_;
    std::uint8_t* converted_;
};
#endif

// The same pass straight from 8-bit pixels in memory, for one or two taps: the two neighbours
// are blended in 16-bit fixed point, so the source is never converted to floats as a whole.
// NV12 is turned into BGRA bytes one source row at a time, just the columns the pass reads.
template <bool Bgra>
Content acrossFromBytes(const RawPixels& raw, const PixelRect& src, const AxisTable& tx, Block mid, Arena& arena)
{
    const int w = tx.count;
    unsigned alphaAnd = 255, alphaOr = 0;
#if defined(__SSE2__)
    ByteRows rows(raw, src.x0, src.x1, arena);
    const PairTable pairs = pairTable(tx, src.x1, rows.origin(), arena);
    const __m128i* weights = pairs.weights;
    const int* offsets = pairs.offsets;
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(1.0f / (255.0f * 16384.0f));
    __m128i vand = _mm_set1_epi8(char(0xFF)), vor = zero;
    const bool useWide = wide::available();
    std::uint8_t alpha[2] = {255, 0};
    for (int j = 0; j < src.height(); ++j) {
        const std::uint8_t* row = rows.row(raw.height - 1 - (src.y0 + j));
        float* o = mid.row(j);
        if (useWide) {
            wide::acrossPairs(row, offsets, weights, o, w, Bgra, alpha);
            continue;
        }
        for (int i = 0; i < w; ++i) {
            // Bytes b0 g0 r0 a0 b1 g1 r1 a1 become b0 b1 g0 g1 r0 r1 a0 a1: pairs to weigh.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i]));
            const __m128i pair = _mm_unpacklo_epi8(two, _mm_srli_si128(two, 4));
            vand = _mm_and_si128(vand, pair);
            vor = _mm_or_si128(vor, pair);
            __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpacklo_epi8(pair, zero), weights[i])), scale);
            if constexpr (Bgra)
                v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
            _mm_storeu_ps(o + i * 4, v);
        }
    }
    alignas(16) std::uint8_t ands[16], ors[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(ands), vand);
    _mm_store_si128(reinterpret_cast<__m128i*>(ors), vor);
    alphaAnd = ands[6] & ands[7] & alpha[0];
    alphaOr = ors[6] | ors[7] | alpha[1];
#else
    for (int j = 0; j < src.height(); ++j) {
        const std::uint8_t* row = raw.base + raw.bytesPerRow * std::size_t(raw.height - 1 - (src.y0 + j));
        float* o = mid.row(j);
        for (int i = 0; i < w; ++i) {
            f4 acc = splat(0.0f);
            for (int k = 0; k < tx.taps; ++k) {
                const std::uint8_t* p = row + std::size_t(tx.index[i * tx.taps + k]) * 4;
                alphaAnd &= p[3];
                alphaOr |= p[3];
                f4 v{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
                acc += v * (tx.weight[i * tx.taps + k] / 255.0f);
            }
            store4(o + i * 4, Bgra ? f4{acc[2], acc[1], acc[0], acc[3]} : acc);
        }
    }
#endif
    return alphaOr == 0 ? Content::Clear : alphaAnd == 255 ? Content::Opaque : Content::Mixed;
}

bool hasNoNegativeLobes(const AxisMap& m) { return m.kernel != Kernel::Lanczos3; }

// The pass down the columns of mid (rows from src.y0), into out.
void down(const Block& mid, const PixelRect& src, const AxisTable& ty, int w, Block out, bool clampToAlpha)
{
    for (int j = 0; j < ty.count; ++j) {
        const int* idx = ty.index + std::size_t(j) * ty.taps;
        const float* wt = ty.weight + std::size_t(j) * ty.taps;
        f4* o = reinterpret_cast<f4*>(out.row(j));
        const f4* s0 = reinterpret_cast<const f4*>(mid.row(idx[0] - src.y0));
        const f4 w0 = splat(wt[0]);
        if (ty.taps >= 2 && wt[1] != 0.0f) {
            const f4* s1 = reinterpret_cast<const f4*>(mid.row(idx[1] - src.y0));
            if (wide::available()) {
                wide::blend2(out.row(j), mid.row(idx[0] - src.y0), mid.row(idx[1] - src.y0), wt[0], wt[1], w * 4);
            } else {
                const f4 w1 = splat(wt[1]);
                for (int i = 0; i < w; ++i)
                    o[i] = w0 * s0[i] + w1 * s1[i];
            }
        } else {
            for (int i = 0; i < w; ++i)
                o[i] = w0 * s0[i];
        }
        for (int k = 2; k < ty.taps; ++k) {
            if (wt[k] == 0.0f)
                continue;
            const f4 wk = splat(wt[k]);
            const f4* sk = reinterpret_cast<const f4*>(mid.row(idx[k] - src.y0));
            for (int i = 0; i < w; ++i)
                o[i] += wk * sk[i];
        }
        if (clampToAlpha) {
            for (int i = 0; i < w; ++i) {
                f4 v = o[i];
                const float a = std::clamp(v[3], 0.0f, 1.0f);
                v = min4(max4(v, splat(0.0f)), splat(a));
                v[3] = a;
                o[i] = v;
            }
        }
    }
}

// What the output holds, from what the source held.
Content outcome(Content c, const PixelRect& r, const AxisMap& mx, const AxisMap& my)
{
    // An opaque input stays opaque where the output pixels lie wholly inside the moved extent.
    auto whole = [](const AxisMap& m, int o0, int o1) { return !m.covered || (o0 >= m.e0 && o1 <= m.e1); };
    if (c == Content::Opaque && hasNoNegativeLobes(mx) && whole(mx, r.x0, r.x1) && whole(my, r.y0, r.y1))
        return Content::Opaque;
    return Content::Mixed;
}

// ---- The mip level below half size

// Boxes of up to 16 × 16 pixels: their sums stay within 16 bits.
constexpr int kMaxHalvings = 4;

// How many times the source is halved on this axis so the tent reads two neighbours (0: not at
// all, above kMaxHalvings: too far to reduce this way).
int halvings(const AxisMap& m)
{
    if (m.kernel != Kernel::Tent || m.maxStretch < 1e300)
        return 0;
    int k = 0;
    for (double s = std::abs(m.scale); s < 0.5 && k <= kMaxHalvings; s *= 2)
        ++k;
    return k;
}

int floorDiv(int a, int f) { return a >= 0 ? a / f : -((-a + f - 1) / f); }

// The same axis over the source reduced 2^k times: reduced pixel n averages source pixels
// n·2^k … (n + 1)·2^k − 1.
AxisMap reducedMap(const AxisMap& m, int k)
{
    const int f = 1 << k;
    AxisMap r = m;
    r.scale = m.scale * f;
    r.d0 = floorDiv(m.d0, f);
    r.d1 = -floorDiv(-m.d1, f);
    return r;
}

// Averages boxes of 2^kx × 2^ky source pixels (clamped to the domain d, as the tent clamps them)
// into the reduced pixels [x0, x0 + w) × [y0, y0 + h), stored bottom row first like the source.
// `sums` holds w · 2^kx · 4 16-bit sums.
void reduce(const RawPixels& raw, const PixelRect& d, int x0, int y0, int w, int h, int kx, int ky, std::uint8_t* dst,
            std::size_t dstStride, std::uint16_t* sums)
{
    const int fx = 1 << kx, fy = 1 << ky, shift = kx + ky;
    const int columns = w * fx, first = x0 * fx;
    const int v0 = std::clamp(d.x0, first, first + columns), v1 = std::clamp(d.x1, v0, first + columns);
    const std::uint16_t half = std::uint16_t(1u << shift >> 1);
#if defined(__SSE2__)
    if (kx == 1 && ky == 1) {
        // The common case (a card between a quarter and half the screen): 2 × 2 boxes, four
        // reduced pixels at a time from two rows of eight.
        const int inner0 = (v0 - first + 1) / 2, inner1 = (v1 - first) / 2; // boxes wholly inside
        for (int j = 0; j < h; ++j) {
            const auto rowAt = [&](int y) {
                return raw.base + raw.bytesPerRow * std::size_t(raw.height - 1 - std::clamp(y, d.y0, d.y1 - 1));
            };
            const std::uint8_t* a = rowAt((y0 + j) * 2);
            const std::uint8_t* b = rowAt((y0 + j) * 2 + 1);
            std::uint8_t* out = dst + dstStride * std::size_t(h - 1 - j);
            // The screen is far bigger than the caches and a tile reads short pieces of its rows:
            // ask for the next pair's piece while this one is summed.
            if (j + 1 < h) {
                const std::size_t from = std::size_t(std::max(first, d.x0)) * 4, to = std::size_t(std::min(first + columns, d.x1)) * 4;
                const std::uint8_t* na = rowAt((y0 + j + 1) * 2);
                const std::uint8_t* nb = rowAt((y0 + j + 1) * 2 + 1);
                for (std::size_t at = from; at < to; at += 64) {
                    _mm_prefetch(reinterpret_cast<const char*>(na + at), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(nb + at), _MM_HINT_T0);
                }
            }
            const auto box = [&](int i) {
                for (int c = 0; c < 4; ++c) {
                    const int x0c = std::clamp(first + 2 * i, d.x0, d.x1 - 1), x1c = std::clamp(first + 2 * i + 1, d.x0, d.x1 - 1);
                    out[i * 4 + c] = std::uint8_t((a[x0c * 4 + c] + a[x1c * 4 + c] + b[x0c * 4 + c] + b[x1c * 4 + c] + 2) >> 2);
                }
            };
            int i = 0;
            for (; i < std::min(inner0, w); ++i)
                box(i);
            for (; i + 4 <= inner1; i += 4) {
                // Sums in 16 bits, rounded once: an average of averages would lean upwards.
                const std::size_t at = std::size_t(first + 2 * i) * 4;
                const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
                __m128i pairs[2];
                for (int k = 0; k < 2; ++k) {
                    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at + 16 * k));
                    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 16 * k));
                    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
                    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
                    const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                                            _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
                    pairs[k] = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(i) * 4), _mm_packus_epi16(pairs[0], pairs[1]));
            }
            for (; i < w; ++i)
                box(i);
        }
        return;
    }
#endif
    for (int j = 0; j < h; ++j) {
        std::memset(sums, 0, sizeof(std::uint16_t) * std::size_t(columns) * 4);
        for (int t = 0; t < fy; ++t) {
            const int y = std::clamp((y0 + j) * fy + t, d.y0, d.y1 - 1);
            const std::uint8_t* row = raw.base + raw.bytesPerRow * std::size_t(raw.height - 1 - y);
            // Columns inside the domain, then the edge pixels repeated for those outside it.
            const std::uint8_t* s = row + std::size_t(v0) * 4;
            std::uint16_t* o = sums + std::size_t(v0 - first) * 4;
            const int n = (v1 - v0) * 4;
            int i = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; i + 16 <= n; i += 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                __m128i* lo = reinterpret_cast<__m128i*>(o + i);
                __m128i* hi = reinterpret_cast<__m128i*>(o + i + 8);
                _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(b, zero)));
                _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(b, zero)));
            }
#endif
            for (; i < n; ++i)
                o[i] = std::uint16_t(o[i] + s[i]);
            for (int x = first; x < v0; ++x)
                for (int c = 0; c < 4; ++c)
                    sums[(x - first) * 4 + c] = std::uint16_t(sums[(x - first) * 4 + c] + row[std::size_t(d.x0) * 4 + c]);
            for (int x = v1; x < first + columns; ++x)
                for (int c = 0; c < 4; ++c)
                    sums[(x - first) * 4 + c] = std::uint16_t(sums[(x - first) * 4 + c] + row[std::size_t(d.x1 - 1) * 4 + c]);
        }
        std::uint8_t* out = dst + dstStride * std::size_t(h - 1 - j);
        for (int i = 0; i < w; ++i) {
            const std::uint16_t* box = sums + std::size_t(i) * fx * 4;
#if defined(__SSE2__)
            __m128i acc = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(box));
            for (int q = 1; q < fx; ++q)
                acc = _mm_add_epi16(acc, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(box + q * 4)));
            acc = _mm_srli_epi16(_mm_add_epi16(acc, _mm_set1_epi16(short(half))), shift);
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(acc, acc));
            std::memcpy(out + std::size_t(i) * 4, &packed, 4);
#else
            for (int c = 0; c < 4; ++c) {
                unsigned acc = 0;
                for (int q = 0; q < fx; ++q)
                    acc += box[q * 4 + c];
                out[i * 4 + c] = std::uint8_t((acc + half) >> shift);
            }
#endif
        }
    }
}

// The resample from a mip level of the pixels in memory, made for this output rectangle; none
// when the reduced source is too narrow for the two-neighbour pass.
std::optional<Content> fromMipLevel(const RawPixels& raw, const PixelRect& domain, const PixelRect& r, Block out,
                                    Arena& arena, const AxisMap& mx, const AxisMap& my, int kx, int ky, bool clampToAlpha)
{
    AxisTable tx = buildAxis(arena, r.x0, r.width(), reducedMap(mx, kx));
    AxisTable ty = buildAxis(arena, r.y0, r.height(), reducedMap(my, ky));
    const int w = tx.hi - tx.lo + 1, h = ty.hi - ty.lo + 1;
    if (w < 2 || h < 1 || tx.taps > 2)
        return std::nullopt;
    const std::size_t stride = std::size_t(w) * 4;
    auto* pixels = static_cast<std::uint8_t*>(arena.bytes(stride * std::size_t(h)));
    auto* sums = static_cast<std::uint16_t*>(arena.bytes(sizeof(std::uint16_t) * std::size_t(w) * (std::size_t(1) << kx) * 4));
    reduce(raw, domain, tx.lo, ty.lo, w, h, kx, ky, pixels, stride, sums);
    // The tables read the reduced rectangle from its own origin.
    for (int i = 0; i < tx.count * tx.taps; ++i)
        tx.index[i] -= tx.lo;
    for (int i = 0; i < ty.count * ty.taps; ++i)
        ty.index[i] -= ty.lo;
    const PixelRect src{0, 0, w, h};
    if (!bytePairs(tx, src))
        return std::nullopt;
    const RawPixels level{pixels, stride, h, raw.bgra};
    const Block mid = allocate(arena, PixelRect{0, 0, r.width(), h});
    const Content c = raw.bgra ? acrossFromBytes<true>(level, src, tx, mid, arena)
                               : acrossFromBytes<false>(level, src, tx, mid, arena);
    if (c == Content::Clear)
        return Content::Clear;
    down(mid, src, ty, r.width(), out, clampToAlpha);
    return outcome(c, r, mx, my);
}

// Two separable passes: across each source row, then down the columns.
Content separable(const Node& input, const PixelRect& r, Block out, Arena& arena, const AxisMap& mx,
                  const AxisMap& my, bool clampToAlpha)
{
    ArenaScope scope(arena);
    const RawPixels* raw = input.raw();
    // The reduction reads four-byte pixels; NV12 in memory takes the general road.
    if (raw && !raw->chroma) {
        const int kx = halvings(mx), ky = halvings(my);
        if ((kx > 0 || ky > 0) && kx <= kMaxHalvings && ky <= kMaxHalvings)
            if (const auto c = fromMipLevel(*raw, input.domain(), r, out, arena, mx, my, kx, ky, clampToAlpha))
                return *c;
    }
    const AxisTable tx = buildAxis(arena, r.x0, r.width(), mx);
    const AxisTable ty = buildAxis(arena, r.y0, r.height(), my);
    const PixelRect src{tx.lo, ty.lo, tx.hi + 1, ty.hi + 1};
    const int w = r.width();
    const Block mid = allocate(arena, PixelRect{0, 0, w, src.height()});
    Content c;
    if (raw && tx.taps <= 2 && bytePairs(tx, src)) {
        c = raw->bgra || raw->chroma ? acrossFromBytes<true>(*raw, src, tx, mid, arena)
                                     : acrossFromBytes<false>(*raw, src, tx, mid, arena);
    } else {
        const Block in = allocate(arena, src);
        c = evaluate(input, src, in, arena);
        if (c != Content::Clear)
            across(in, src, tx, mid);
    }
    if (c == Content::Clear)
        return Content::Clear;
    down(mid, src, ty, w, out, clampToAlpha);
    return outcome(c, r, mx, my);
}

Content merge(Content a, Content b)
{
    if (a == b)
        return a;
    return Content::Mixed;
}

// Input pixels an output span reads along one axis.
double sourceSpan(int o0, int o1, const AxisMap& m)
{
    const double u0 = (o0 - m.offset) / m.scale, u1 = (o1 - m.offset) / m.scale;
    const double reach = (m.kernel == Kernel::Lanczos3 ? 3.0 : 1.0) * stretchOf(m) + 1.0;
    const double lo = std::max(std::min(u0, u1) - reach, double(m.d0));
    const double hi = std::min(std::max(u0, u1) + reach, double(m.d1));
    return std::max(hi - lo, 1.0);
}

// Beyond this reduction a too-big source is filtered pixel by pixel with a bounded kernel.
constexpr double kSparseStretch = 32.0;

Content splitHalves(const PixelRect& r, Block out, const std::function<Content(const PixelRect&, Block)>& draw)
{
    PixelRect a = r, b = r;
    if (r.width() >= r.height())
        a.x1 = b.x0 = r.x0 + r.width() / 2;
    else
        a.y1 = b.y0 = r.y0 + r.height() / 2;
    const Block ob{out.row(b.y0 - r.y0) + std::ptrdiff_t(b.x0 - r.x0) * 4, out.stride};
    const Content ca = draw(a, out);
    const Content cb = draw(b, ob);
    if (ca == Content::Clear && cb != Content::Clear)
        clear(out, a.width(), a.height());
    if (cb == Content::Clear && ca != Content::Clear)
        clear(ob, b.width(), b.height());
    return merge(ca, cb);
}

// Resamples r, in parts when its source would not fit the scratch budget.
Content resample(const Node& input, const PixelRect& r, Block out, Arena& arena, AxisMap mx, AxisMap my,
                 bool clampToAlpha)
{
    const double area = sourceSpan(r.x0, r.x1, mx) * sourceSpan(r.y0, r.y1, my);
    if (area <= double(kSourceBudget) || (r.width() == 1 && r.height() == 1))
        return separable(input, r, out, arena, mx, my, clampToAlpha);
    if (stretchOf(mx) > kSparseStretch || stretchOf(my) > kSparseStretch) {
        mx.maxStretch = my.maxStretch = kSparseStretch;
        Content all = Content::Clear;
        bool first = true;
        for (int j = 0; j < r.height(); ++j)
            for (int i = 0; i < r.width(); ++i) {
                float* px = out.row(j) + i * 4;
                const Content c = separable(input, {r.x0 + i, r.y0 + j, r.x0 + i + 1, r.y0 + j + 1}, {px, 4}, arena,
                                            mx, my, clampToAlpha);
                if (c == Content::Clear)
                    store4(px, splat(0.0f));
                all = first ? c : merge(all, c);
                first = false;
            }
        if (all == Content::Clear)
            return Content::Mixed; // zeros were written
        return all;
    }
    return splitHalves(r, out, [&](const PixelRect& part, Block o) {
        return resample(input, part, o, arena, mx, my, clampToAlpha);
    });
}

// o[x] = Σ w[k] · rows[k][x] over n bytes of each of `taps` rows, in 1/256 of a code (each
// product truncated there); `w` in 1/65536, adding up to at most 65536.
void weighRows(const std::uint8_t* const* rows, const std::uint16_t* w, int taps, int n, std::uint16_t* o)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        __m128i lo = zero, hi = zero;
        for (int k = 0; k < taps; ++k) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i wk = _mm_set1_epi16(short(w[k]));
            // Bytes as the high half of 16 bits: the code × 256.
            lo = _mm_add_epi16(lo, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, b), wk));
            hi = _mm_add_epi16(hi, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, b), wk));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x + 8), hi);
    }
#endif
    for (; x < n; ++x) {
        unsigned acc = 0;
        for (int k = 0; k < taps; ++k)
            acc += (unsigned(rows[k][x]) << 8) * w[k] >> 16;
        o[x] = std::uint16_t(acc);
    }
}

std::uint16_t fixedWeight(float w) { return std::uint16_t(std::clamp(std::lround(w * 65536.0f), 0L, 65535L)); }

std::uint8_t toCode(float v) { return std::uint8_t(std::clamp(int(v + 0.5f), 0, 255)); }

std::uint32_t two(const std::uint16_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An axis of one or two taps as neighbour pairs: output i is w0[i] · v[at[i]] + w1[i] · v[at[i] + 1],
// the weights scaled by 1/256 to read values kept in 1/256 of a code.
struct WeighedPairs {
    bool pairs = false;
    int* at = nullptr;
    float *w0 = nullptr, *w1 = nullptr;
    static WeighedPairs from(const AxisTable& t, Arena& arena)
    {
        WeighedPairs p;
        if (t.taps > 2)
            return p;
        p.at = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(t.count)));
        p.w0 = arena.floats(std::size_t(t.count));
        p.w1 = arena.floats(std::size_t(t.count));
        for (int i = 0; i < t.count; ++i) {
            const int* idx = t.index + std::size_t(i) * t.taps;
            const float* wt = t.weight + std::size_t(i) * t.taps;
            p.at[i] = idx[0] - t.lo;
            float w0 = wt[0], w1 = 0.0f;
            if (t.taps == 2) {
                if (idx[1] == idx[0] + 1)
                    w1 = wt[1];
                else if (idx[1] == idx[0])
                    w0 += wt[1];
                else
                    return WeighedPairs{};
            }
            p.w0[i] = w0 / 256.0f;
            p.w1[i] = w1 / 256.0f;
        }
        p.pairs = true;
        return p;
    }
};

// o[i] = w0[i] · v[at[i]] + w1[i] · v[at[i] + 1], rounded; the weights add up to 1, so every
// value lies in 0…255. v holds a readable value after its last pair.
void pairsToBytes(const std::uint16_t* v, const int* at, const float* w0, const float* w1, int n, std::uint8_t* o)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    auto four = [&](int k) {
        const __m128i p = _mm_setr_epi32(int(two(v + at[k])), int(two(v + at[k + 1])), int(two(v + at[k + 2])),
                                         int(two(v + at[k + 3])));
        const __m128 a = _mm_cvtepi32_ps(_mm_and_si128(p, low)), b = _mm_cvtepi32_ps(_mm_srli_epi32(p, 16));
        const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w0 + k), a), _mm_mul_ps(_mm_loadu_ps(w1 + k), b));
        return _mm_cvttps_epi32(_mm_add_ps(sum, half));
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_packs_epi32(four(i), four(i + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(words, words));
    }
#endif
    for (; i < n; ++i)
        o[i] = toCode(w0[i] * float(v[at[i]]) + w1[i] * float(v[at[i] + 1]));
}

// Cb, Cr of `pairs` blocks: block c is Σ cw[c·E + e] · (vc[cat[c·E + e]], vc[cat[c·E + e] + 1]).
void chromaToBytes(const std::uint16_t* vc, const int* cat, const float* cw, int E, int pairs, std::uint8_t* o)
{
    int c = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i zero = _mm_setzero_si128();
    for (; c + 2 <= pairs; c += 2) {
        __m128 acc = _mm_setzero_ps();
        for (int e = 0; e < E; ++e) {
            const __m128i q = _mm_setr_epi32(int(two(vc + cat[c * E + e])), int(two(vc + cat[(c + 1) * E + e])), 0, 0);
            const __m128 p = _mm_cvtepi32_ps(_mm_unpacklo_epi16(q, zero));
            const float wa = cw[c * E + e], wb = cw[(c + 1) * E + e];
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set_ps(wb, wb, wa, wa), p));
        }
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(acc, half)), zero);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(o + 2 * c, &bytes, 4);
    }
#endif
    for (; c < pairs; ++c) {
        float cb = 0.0f, cr = 0.0f;
        for (int e = 0; e < E; ++e) {
            const float w = cw[c * E + e];
            cb += w * float(vc[cat[c * E + e]]);
            cr += w * float(vc[cat[c * E + e] + 1]);
        }
        o[2 * c] = toCode(cb);
        o[2 * c + 1] = toCode(cr);
    }
}

// Whether every 2 × 2 block of NV12 in memory from column x0 to x1 − 1 and line l0 to l1 − 1
// (widened to whole blocks; `width` luma columns, `raw.height` lines) stands for colours red,
// green and blue can show, within `slack` of the edges. Decoded, a pixel is Y' + o(Cb, Cr) in
// each of the three, with Y' = (Y − 16) / 219 and o linear in the chroma codes; so a block is
// inside when its darkest luma plus the least offset reaches 0 and its brightest plus the
// greatest stays under 1. Worked in luma codes times 16.
class Nv12Gamut {
public:
    explicit Nv12Gamut(YCbCrMatrix m)
    {
        const YCbCrDecoder d(m);
        // Offsets per chroma step, in luma codes (219 of them to 1).
        r_ = 219.0f * d.rv;
        gu_ = 219.0f * d.gu;
        gv_ = 219.0f * d.gv;
        b_ = 219.0f * d.bu;
        // For the vector steps: chroma − 128 is read as a word 256 times it, and the high
        // half of its product with k is the offset times 16.
        kr_ = short(std::lround(r_ * 4096.0f));
        kgu_ = short(std::lround(gu_ * 4096.0f));
        kgv_ = short(std::lround(gv_ * 4096.0f));
        kb_ = short(std::lround(b_ * 4096.0f));
    }

    bool inside(const RawPixels& raw, int width, int x0, int x1, int l0, int l1) const
    {
        x0 = std::max(0, x0 & ~1);
        x1 = std::min(width, x1 + (x1 & 1));
        l0 = std::max(0, l0 & ~1);
        l1 = std::min(raw.height, l1 + (l1 & 1));
        for (int l = l0; l < l1; l += 2) {
            const std::uint8_t* a = raw.base + raw.bytesPerRow * std::size_t(l);
            const std::uint8_t* b = l + 1 < raw.height ? a + raw.bytesPerRow : a;
            const std::uint8_t* c = raw.chroma + raw.chromaBytesPerRow * std::size_t(l / 2);
            int x = x0;
#if defined(__SSE2__)
            if (!vectors(a, b, c, x, x1))
                return false;
#endif
            for (; x < x1; x += 2) {
                int lo = std::min(a[x], b[x]), hi = std::max(a[x], b[x]);
                if (x + 1 < width) {
                    lo = std::min({lo, int(a[x + 1]), int(b[x + 1])});
                    hi = std::max({hi, int(a[x + 1]), int(b[x + 1])});
                }
                const float cb = float(c[x]) - 128.0f, cr = float(c[x + 1]) - 128.0f;
                const float or_ = r_ * cr, og = gu_ * cb + gv_ * cr, ob = b_ * cb;
                const float least = std::min({or_, og, ob}), most = std::max({or_, og, ob});
                if (float(lo) + least < 16.0f - kSlack || float(hi) + most > 235.0f + kSlack)
                    return false;
            }
        }
        return true;
    }

private:
    // How far a colour may lie outside (in luma codes, 0.43 of which are half a code of red,
    // green or blue): no further than the float road's own rounding of the source moves it.
    static constexpr float kSlack = 219.0f * 0.5f / 255.0f;

#if defined(__SSE2__)
    // Eight blocks a step while sixteen columns remain; x is left at the first not looked at.
    bool vectors(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, int& x, int x1) const
    {
        const __m128i low = _mm_set1_epi16(0x00FF), high = _mm_set1_epi16(short(0xFF00)),
                      sign = _mm_set1_epi16(short(0x8000));
        const __m128i kr = _mm_set1_epi16(kr_), kgu = _mm_set1_epi16(kgu_), kgv = _mm_set1_epi16(kgv_),
                      kb = _mm_set1_epi16(kb_);
        const __m128i floor = _mm_set1_epi16(short(16 * 16 - int(kSlack * 16.0f))),
                      ceiling = _mm_set1_epi16(short(235 * 16 + int(kSlack * 16.0f)));
        __m128i bad = _mm_setzero_si128();
        for (; x + 16 <= x1; x += 16) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            const __m128i mn = _mm_min_epu8(ra, rb), mx = _mm_max_epu8(ra, rb);
            const __m128i lo = _mm_slli_epi16(_mm_min_epi16(_mm_and_si128(mn, low), _mm_srli_epi16(mn, 8)), 4);
            const __m128i hi = _mm_slli_epi16(_mm_max_epi16(_mm_and_si128(mx, low), _mm_srli_epi16(mx, 8)), 4);
            const __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
            const __m128i cb = _mm_xor_si128(_mm_slli_epi16(uv, 8), sign);
            const __m128i cr = _mm_xor_si128(_mm_and_si128(uv, high), sign);
            const __m128i or_ = _mm_mulhi_epi16(cr, kr), ob = _mm_mulhi_epi16(cb, kb);
            const __m128i og = _mm_add_epi16(_mm_mulhi_epi16(cb, kgu), _mm_mulhi_epi16(cr, kgv));
            const __m128i least = _mm_min_epi16(_mm_min_epi16(or_, og), ob);
            const __m128i most = _mm_max_epi16(_mm_max_epi16(or_, og), ob);
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi16(_mm_add_epi16(lo, least), floor),
                                                 _mm_cmpgt_epi16(_mm_add_epi16(hi, most), ceiling)));
        }
        return _mm_movemask_epi8(bad) == 0;
    }
#endif

    float r_, gu_, gv_, b_;
    short kr_, kgu_, kgv_, kb_;
};

// Rows j0 … j0 + n − 1 of an axis table, with the source pixels they use.
AxisTable rowsOf(const AxisTable& t, int j0, int n)
{
    AxisTable s = t;
    s.count = n;
    s.index = t.index + std::size_t(j0) * t.taps;
    s.weight = t.weight + std::size_t(j0) * t.taps;
    s.lo = s.index[0];
    s.hi = s.index[0];
    for (std::size_t e = 0; e < std::size_t(n) * t.taps; ++e) {
        s.lo = std::min(s.lo, s.index[e]);
        s.hi = std::max(s.hi, s.index[e]);
    }
    return s;
}

// The encoder's weights for 16-bit channels in memory order (B, G, R, A or R, G, B, A).
wide::Nv12Weights16 nv12Weights16(const YCbCrEncoder& e, bool bgra)
{
    // A weight per unit of full is w / 65280 per 16-bit unit, twice that per unit halved.
    auto k = [](float w) {
        return short(std::lround(double(w) * 2.0 / 65280.0 * double(1 << wide::Nv12Weights16::kShift)));
    };
    auto order = [&](float r, float g, float b, short* o) {
        o[0] = k(bgra ? b : r);
        o[1] = k(g);
        o[2] = k(bgra ? r : b);
        o[3] = 0;
    };
    wide::Nv12Weights16 w;
    order(e.yr, e.yg, e.yb, w.y);
    order(e.ur, e.ug, e.ub, w.cb);
    order(e.vr, e.vg, e.vb, w.cr);
    return w;
}

// One 2 × 2 block of 16-bit pixels (two of the upper row, two of the lower) into its codes, as
// the wide loop computes them.
void nv12Block16(const std::uint16_t* up, const std::uint16_t* low, const wide::Nv12Weights16& k, std::uint8_t* yUp,
                 std::uint8_t* yLow, std::uint8_t* uv)
{
    constexpr int S = wide::Nv12Weights16::kShift;
    auto code = [](int offset, const short* w, const std::uint16_t* v) {
        int sum = (offset << S) + (1 << (S - 1));
        for (int c = 0; c < 3; ++c)
            sum += w[c] * (v[c] >> 1);
        return std::uint8_t(std::clamp(sum >> S, 0, 255));
    };
    for (int i = 0; i < 2; ++i) {
        yUp[i] = code(16, k.y, up + i * 4);
        yLow[i] = code(16, k.y, low + i * 4);
    }
    std::uint16_t mean[4];
    for (int c = 0; c < 4; ++c) {
        const unsigned left = (unsigned(up[c]) + low[c] + 1) >> 1, right = (unsigned(up[4 + c]) + low[4 + c] + 1) >> 1;
        mean[c] = std::uint16_t((left + right + 1) >> 1);
    }
    uv[0] = code(128, k.cb, mean);
    uv[1] = code(128, k.cr, mean);
}

class TransformNode final : public Node {
public:
    TransformNode(NodePtr input, double a, double b, double c, double d, double tx, double ty, const QRectF& extent)
        : Node(extent, input->margin() + 2), input_(std::move(input)), a_(a), b_(b), c_(c), d_(d), tx_(tx), ty_(ty)
    {
        axisAligned_ = b == 0.0 && c == 0.0;
        nearest_ = input_->kind() == NodeKind::Nearest;
        finite_ = !isInfinite(input_->extent());
        const double det = a * d - b * c;
        ia_ = d / det;
        ib_ = -b / det;
        ic_ = -c / det;
        id_ = a / det;
        // NV12 is opaque, and a captured picture in practice; clamped at its edges, so every
        // output pixel wholly inside the moved extent is too.
        const RawPixels* raw = input_->raw();
        if (axisAligned_ && finite_ && raw && (raw->chroma || raw->presumedOpaque) && !isInfinite(extent_)) {
            const PixelRect c{int(std::ceil(extent_.left())), int(std::ceil(extent_.top())),
                              int(std::floor(extent_.right())), int(std::floor(extent_.bottom()))};
            core_ = c.isEmpty() ? PixelRect{} : c;
        }
    }
    PixelRect opaqueCore() const override { return core_; }
    bool writesNv12(const Nv12Sink& sink) const override
    {
        if (!sink.planes || core_.isEmpty())
            return false;
        const RawPixels& raw = *input_->raw();
        return raw.chroma ? raw.matrix == sink.buffer->matrix() : wide::available();
    }
    // Plane by plane where the source codes read are all colours red, green and blue can show;
    // bands of rows that read any other have those colours clamped first.
    bool writeNv12(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const override
    {
        if (!writesNv12(sink) || !core_.contains(r))
            return false;
        if (!input_->raw()->chroma)
            return writeNv12FromBytes(r, sink, arena);
        ArenaScope scope(arena);
        const RawPixels& raw = *input_->raw();
        const PixelRect& d = input_->domain();
        const auto [tx, ty] = axesFor(r, arena);
        const Nv12Gamut gamut(raw.matrix);
        // What a part reads, a few pixels wider, since below half size the float road reads
        // the source through averaged boxes that may reach past the taps.
        const int mxg = 2 * tx.taps, myg = 2 * ty.taps;
        auto inside = [&](const AxisTable& rows) {
            return gamut.inside(raw, d.x1, tx.lo - mxg, tx.hi + 1 + mxg, raw.height - 1 - (rows.hi + myg),
                                raw.height - (rows.lo - myg));
        };
        auto planes = [&](const PixelRect& part, const AxisTable& rows) {
            resampleNv12(raw, part, tx, rows, sink, arena);
            if (sink.planePixels)
                sink.planePixels->fetch_add(std::int64_t(part.area()), std::memory_order_relaxed);
        };
        if (inside(ty)) {
            planes(r, ty);
            return true;
        }
        // Colours clamped to what red, green and blue can show: through BGRA bytes, as the float
        // road clamps them, where the part reads in pairs; else through the float pixels.
        auto clamped = [&](const PixelRect& part) {
            if (!(wide::available() && writeNv12FromBytes(part, sink, arena)))
                writeNv12General(*this, part, sink, arena);
        };
        // Bands from the top down (r's top is aligned, and so is every even row count below it);
        // neighbouring bands that read colours outside are clamped together.
        int outside = r.y1; // the top of the bands outside not yet drawn
        for (int y1 = r.y1; y1 > r.y0; y1 -= kGamutBand) {
            const int y0 = std::max(r.y0, y1 - kGamutBand);
            const AxisTable rows = rowsOf(ty, y0 - r.y0, y1 - y0);
            if (!inside(rows))
                continue;
            if (outside > y1)
                clamped({r.x0, y1, r.x1, outside});
            planes({r.x0, y0, r.x1, y1}, rows);
            outside = y0;
        }
        if (outside > r.y0)
            clamped({r.x0, r.y0, r.x1, outside});
        return true;
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        if (axisAligned_)
            return evalAxisAligned(r, out, arena);
        const QRectF s = sourceRect(r);
        if (s.width() * s.height() > double(kSourceBudget) && (r.width() > 1 || r.height() > 1))
            return splitHalves(r, out, [&](const PixelRect& part, Block o) { return eval(part, o, arena); });
        return evalGeneral(r, out, arena);
    }

private:
    // The input region an output rectangle reads (before clamping to the input).
    QRectF sourceRect(const PixelRect& r) const
    {
        const double xs[2] = {double(r.x0), double(r.x1)};
        const double ys[2] = {double(r.y0), double(r.y1)};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double x : xs)
            for (double y : ys) {
                const double u = ia_ * (x - tx_) + ic_ * (y - ty_);
                const double v = ib_ * (x - tx_) + id_ * (y - ty_);
                x0 = std::min(x0, u);
                x1 = std::max(x1, u);
                y0 = std::min(y0, v);
                y1 = std::max(y1, v);
            }
        const PixelRect& d = input_->domain();
        x0 = std::max(x0 - 2.0, double(d.x0));
        x1 = std::min(x1 + 2.0, double(d.x1));
        y0 = std::max(y0 - 2.0, double(d.y0));
        y1 = std::min(y1 + 2.0, double(d.y1));
        if (x1 <= x0 || y1 <= y0)
            return {};
        return QRectF(x0, y0, x1 - x0, y1 - y0);
    }

    Content evalAxisAligned(const PixelRect& r, Block out, Arena& arena) const
    {
        const PixelRect& d = input_->domain();
        const Kernel k = nearest_ ? Kernel::Nearest : Kernel::Tent;
        AxisMap mx{a_, tx_, k, d.x0, d.x1, finite_, extent_.left(), extent_.right()};
        AxisMap my{d_, ty_, k, d.y0, d.y1, finite_, extent_.top(), extent_.bottom()};
        return resample(*input_, r, out, arena, mx, my, false);
    }

    // Any other affine map: bilinear (or nearest) per pixel, transparent outside the input.
    Content evalGeneral(const PixelRect& r, Block out, Arena& arena) const
    {
        ArenaScope scope(arena);
        const QRectF s = sourceRect(r);
        if (s.isEmpty())
            return Content::Clear;
        const PixelRect src = pixelDomain(s).intersected(input_->domain());
        if (src.isEmpty())
            return Content::Clear;
        const Block in = allocate(arena, src);
        if (evaluate(*input_, src, in, arena) == Content::Clear)
            return Content::Clear;
        auto at = [&](int x, int y) -> f4 {
            if (x < src.x0 || y < src.y0 || x >= src.x1 || y >= src.y1)
                return splat(0.0f);
            return load4(in.row(y - src.y0) + std::ptrdiff_t(x - src.x0) * 4);
        };
        for (int j = 0; j < r.height(); ++j) {
            float* o = out.row(j);
            const double Y = r.y0 + j + 0.5;
            for (int i = 0; i < r.width(); ++i) {
                const double X = r.x0 + i + 0.5;
                const double u = ia_ * (X - tx_) + ic_ * (Y - ty_);
                const double v = ib_ * (X - tx_) + id_ * (Y - ty_);
                f4 px;
                if (nearest_) {
                    px = at(int(std::floor(u)), int(std::floor(v)));
                } else {
                    const double fu = u - 0.5, fv = v - 0.5;
                    const int x0 = int(std::floor(fu)), y0 = int(std::floor(fv));
                    const float ax = float(fu - x0), ay = float(fv - y0);
                    px = (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay)
                        + (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
                }
                store4(o + i * 4, px);
            }
        }
        return Content::Mixed;
    }

    // The tables across and down of an output rectangle inside the core.
    std::pair<AxisTable, AxisTable> axesFor(const PixelRect& r, Arena& arena) const
    {
        const PixelRect& d = input_->domain();
        const Kernel k = nearest_ ? Kernel::Nearest : Kernel::Tent;
        const AxisMap mx{a_, tx_, k, d.x0, d.x1, finite_, extent_.left(), extent_.right()};
        const AxisMap my{d_, ty_, k, d.y0, d.y1, finite_, extent_.top(), extent_.bottom()};
        return {buildAxis(arena, r.x0, r.width(), mx), buildAxis(arena, r.y0, r.height(), my)};
    }

    // 8-bit pixels read in pairs on both axes (from half size up) straight into codes: each
    // source row once across into 16-bit channels, two of those blended down for each output
    // row, and every two output rows into luma and chroma, never a block of float pixels. A
    // picture presumed opaque that is found not to be is left to the caller, which draws the
    // part again with what lies under it (having been handed the part, it writes all of it).
    bool writeNv12FromBytes(const PixelRect& r, const Nv12Sink& sink, Arena& arena) const
    {
#if !defined(__SSE2__)
        return false;
#else
        ArenaScope scope(arena);
        const RawPixels& raw = *input_->raw();
        const PixelRect& d = input_->domain();
        const auto [tx, ty] = axesFor(r, arena);
        const PixelRect src{tx.lo, ty.lo, tx.hi + 1, ty.hi + 1};
        if (tx.taps > 2 || ty.taps > 2 || !bytePairs(tx, src))
            return false;
        for (int j = 0; j < ty.count && ty.taps == 2; ++j) {
            const int* idx = ty.index + std::size_t(j) * 2;
            if (idx[1] != idx[0] && idx[1] != idx[0] + 1)
                return false;
        }
        const int W = r.width(), H = r.height();
        ByteRows bytes(raw, src.x0, src.x1, arena);
        const PairTable pairs = pairTable(tx, src.x1, bytes.origin(), arena);
        const std::size_t values = std::size_t(W) * 4;
        auto row16 = [&] { return static_cast<std::uint16_t*>(arena.bytes(sizeof(std::uint16_t) * values)); };
        // Source rows across, kept by their number modulo 4: two output rows read at most four
        // neighbouring ones (from half size up, the next row's pair starts at most two away).
        std::uint16_t* across[4] = {row16(), row16(), row16(), row16()};
        int held[4] = {-1, -1, -1, -1};
        std::uint16_t* blended[2] = {row16(), row16()};
        std::uint8_t alphaAnd = 255;
        auto rowAcross = [&](int s) -> const std::uint16_t* {
            std::uint16_t* o = across[s & 3];
            if (held[s & 3] == s)
                return o;
            // The rows beside it come next (which of them depends on the direction): asked for
            // now, each row's first reads don't wait on memory. A screen is read once a frame and
            // is far larger than the caches, and each part reads a short piece of every row.
            const int bytesPerPixel = raw.chroma ? 1 : 4;
            for (const int n : {s - 1, s + 1}) {
                if (n < d.y0 || n >= d.y1)
                    continue;
                const std::uint8_t* next = raw.base + raw.bytesPerRow * std::size_t(raw.height - 1 - n);
                for (int b = (src.x0 & ~1) * bytesPerPixel; b < src.x1 * bytesPerPixel; b += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(next + b), _MM_HINT_T0);
            }
            const std::uint8_t* row = bytes.row(raw.height - 1 - s);
            for (int i = wide::acrossPairs16(row, pairs.offsets, pairs.weights, o, W, alphaAnd); i < W; ++i) {
                const std::uint8_t* p = row + pairs.offsets[i];
                alignas(16) short w[8];
                _mm_store_si128(reinterpret_cast<__m128i*>(w), pairs.weights[i]);
                for (int c = 0; c < 4; ++c)
                    o[std::size_t(i) * 4 + c] = std::uint16_t((p[c] * w[0] + p[4 + c] * w[1] + 32) >> 6);
                alphaAnd &= std::uint8_t(p[3] & p[7]);
            }
            held[s & 3] = s;
            return o;
        };
        // Output row j: inside the core its weights add up to one.
        auto outputRow = [&](int j, std::uint16_t* into) -> const std::uint16_t* {
            const int* idx = ty.index + std::size_t(j) * ty.taps;
            const float* wt = ty.weight + std::size_t(j) * ty.taps;
            const std::uint16_t* a = rowAcross(idx[0]);
            if (ty.taps == 1 || idx[1] == idx[0] || wt[1] == 0.0f)
                return a;
            const std::uint16_t* b = rowAcross(idx[1]);
            if (wt[0] == 0.0f)
                return b;
            const std::uint16_t w0 = fixedWeight(wt[0]), w1 = fixedWeight(wt[1]);
            for (std::size_t i = std::size_t(wide::blendRows16(a, b, w0, w1, into, int(values))); i < values; ++i)
                into[i] = std::uint16_t((unsigned(a[i]) * w0 >> 16) + (unsigned(b[i]) * w1 >> 16));
            return into;
        };
        const wide::Nv12Weights16 kw = nv12Weights16(YCbCrEncoder(sink.buffer->matrix()), raw.bgra || raw.chroma);
        PixelBuffer& out = *sink.buffer;
        // Node rows count from the bottom: rows j and j − 1 are a block's upper and lower rows.
        for (int j = H - 1; j > 0; j -= 2) {
            const std::uint16_t* up = outputRow(j, blended[0]);
            const std::uint16_t* low = outputRow(j - 1, blended[1]);
            if (alphaAnd != 255)
                return false;
            const int top = sink.row(r.y0 + j);
            std::uint8_t* yUp = out.mutableData(0) + out.bytesPerRow(0) * std::size_t(top) + sink.column(r.x0);
            std::uint8_t* yLow = yUp + out.bytesPerRow(0);
            std::uint8_t* uv = out.mutableData(1) + out.bytesPerRow(1) * std::size_t(top / 2) + sink.column(r.x0);
            for (int i = wide::nv12Rows16(up, low, W, yUp, yLow, uv, kw); i < W; i += 2)
                nv12Block16(up + std::size_t(i) * 4, low + std::size_t(i) * 4, kw, yUp + i, yLow + i, uv + i);
        }
        if (sink.bytePixels)
            sink.bytePixels->fetch_add(std::int64_t(r.area()), std::memory_order_relaxed);
        return true;
#endif
    }

    // Inside the opaque core, from NV12 in memory to the NV12 buffer plane by plane: luma from
    // luma and chroma from chroma, with the weights the float road gives each pixel (chroma
    // read as that road reads it, one sample for each 2 × 2 source block, and each output
    // block the mean of its four pixels). The same codes but for that road's rounding of the
    // source to 8-bit red, green and blue, and its clamping of colours outside them.
    // tx and ty: the axes of r.
    void resampleNv12(const RawPixels& raw, const PixelRect& r, const AxisTable& tx, const AxisTable& ty,
                      const Nv12Sink& sink, Arena& arena) const
    {
        ArenaScope scope(arena);
        PixelBuffer& out = *sink.buffer;
        const int W = r.width(), H = r.height();

        // Luma: down the source rows over the columns read, then across.
        const int span = tx.hi - tx.lo + 1;
        auto* v = static_cast<std::uint16_t*>(arena.bytes(sizeof(std::uint16_t) * (std::size_t(span) + 4)));
        std::fill(v + span, v + span + 4, std::uint16_t(0));
        const WeighedPairs across = WeighedPairs::from(tx, arena);
        const std::uint8_t** rows = static_cast<const std::uint8_t**>(arena.bytes(sizeof(void*) * std::size_t(2 * ty.taps)));
        auto* weights = static_cast<float*>(arena.floats(std::size_t(2 * ty.taps)));
        auto* fixed = static_cast<std::uint16_t*>(arena.bytes(sizeof(std::uint16_t) * std::size_t(2 * ty.taps)));
        for (int j = 0; j < H; ++j) {
            for (int b = 0; b < ty.taps; ++b) {
                rows[b] = raw.base + raw.bytesPerRow * std::size_t(raw.height - 1 - ty.index[std::size_t(j) * ty.taps + b]) + tx.lo;
                fixed[b] = fixedWeight(ty.weight[std::size_t(j) * ty.taps + b]);
            }
            weighRows(rows, fixed, ty.taps, span, v);
            std::uint8_t* o = out.mutableData(0) + out.bytesPerRow(0) * std::size_t(sink.row(r.y0 + j)) + sink.column(r.x0);
            if (across.pairs) {
                pairsToBytes(v, across.at, across.w0, across.w1, W, o);
            } else {
                for (int i = 0; i < W; ++i) {
                    float acc = 0.0f;
                    for (int a = 0; a < tx.taps; ++a)
                        acc += tx.weight[std::size_t(i) * tx.taps + a] * float(v[tx.index[std::size_t(i) * tx.taps + a] - tx.lo]);
                    o[i] = toCode(acc / 256.0f);
                }
            }
        }

        // Chroma: each output block's four pixels' taps, halved, on the source's chroma samples
        // (merged where two land on the same one).
        const int pairs = W / 2, cx0 = tx.lo / 2, cspan = tx.hi / 2 - cx0 + 1;
        int E = 1;
        int* cat = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(pairs) * std::size_t(2 * tx.taps)));
        float* cw = arena.floats(std::size_t(pairs) * std::size_t(2 * tx.taps));
        {
            // First the entries per pair, then spread to a common count E (weight 0 repeats one).
            int* count = static_cast<int*>(arena.bytes(sizeof(int) * std::size_t(pairs)));
            const int room = 2 * tx.taps;
            for (int c = 0; c < pairs; ++c) {
                int n = 0;
                for (int e = 0; e < room; ++e) {
                    const std::size_t at = std::size_t(2 * c + e / tx.taps) * tx.taps + e % tx.taps;
                    const int col = 2 * (tx.index[at] / 2 - cx0);
                    const float w = 0.5f * tx.weight[at] / 256.0f;
                    int f = 0;
                    while (f < n && cat[c * room + f] != col)
                        ++f;
                    if (f == n) {
                        cat[c * room + n] = col;
                        cw[c * room + n++] = w;
                    } else {
                        cw[c * room + f] += w;
                    }
                }
                count[c] = n;
                E = std::max(E, n);
            }
            for (int c = 0; c < pairs; ++c)
                for (int e = count[c]; e < E; ++e) {
                    cat[c * room + e] = cat[c * room];
                    cw[c * room + e] = 0.0f;
                }
            // Packed to E entries a pair.
            for (int c = 1; c < pairs; ++c)
                for (int e = 0; e < E; ++e) {
                    cat[c * E + e] = cat[c * room + e];
                    cw[c * E + e] = cw[c * room + e];
                }
        }
        auto* vc = static_cast<std::uint16_t*>(arena.bytes(sizeof(std::uint16_t) * (std::size_t(cspan) * 2 + 4)));
        for (int j = H - 1; j > 0; j -= 2) {
            // Output rows j and j − 1 (the block's upper and lower buffer rows).
            int n = 0;
            for (int e = 0; e < 2 * ty.taps; ++e) {
                const int jj = j - e / ty.taps, b = e % ty.taps;
                const float w = 0.5f * ty.weight[std::size_t(jj) * ty.taps + b];
                const int line = raw.height - 1 - ty.index[std::size_t(jj) * ty.taps + b];
                const std::uint8_t* row = raw.chroma + raw.chromaBytesPerRow * std::size_t(line / 2) + 2 * cx0;
                int f = 0;
                while (f < n && rows[f] != row)
                    ++f;
                if (f == n) {
                    rows[n] = row;
                    weights[n++] = w;
                } else {
                    weights[f] += w;
                }
            }
            for (int f = 0; f < n; ++f)
                fixed[f] = fixedWeight(weights[f]);
            weighRows(rows, fixed, n, 2 * cspan, vc);
            std::uint8_t* o = out.mutableData(1) + out.bytesPerRow(1) * std::size_t(sink.row(r.y0 + j) / 2)
                + sink.column(r.x0);
            chromaToBytes(vc, cat, cw, E, pairs, o);
        }
    }

    NodePtr input_;
    double a_, b_, c_, d_, tx_, ty_;
    double ia_, ib_, ic_, id_;
    PixelRect core_;
    bool axisAligned_ = true;
    bool nearest_ = false;
    bool finite_ = true;
};

class LanczosNode final : public Node {
public:
    LanczosNode(NodePtr input, double sx, double sy, const QRectF& extent)
        : Node(extent, input->margin() + 4), input_(std::move(input)), sx_(sx), sy_(sy)
    {
    }
    Content eval(const PixelRect& r, Block out, Arena& arena) const override
    {
        const PixelRect& d = input_->domain();
        const AxisMap mx{sx_, 0.0, Kernel::Lanczos3, d.x0, d.x1, false};
        const AxisMap my{sy_, 0.0, Kernel::Lanczos3, d.y0, d.y1, false};
        return resample(*input_, r, out, arena, mx, my, true);
    }

private:
    NodePtr input_;
    double sx_, sy_;
};

bool isWhole(double v) { return std::abs(v - std::round(v)) < 1e-9; }

} // namespace

NodePtr makeTransform(NodePtr input, double a, double b, double c, double d, double tx, double ty)
{
    const double det = a * d - b * c;
    if (input->kind() == NodeKind::Empty || !std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(tx)
        || !std::isfinite(ty))
        return makeEmpty();
    if (input->kind() == NodeKind::Constant)
        return input;
    if (a == 1.0 && d == 1.0 && b == 0.0 && c == 0.0 && isWhole(tx) && isWhole(ty))
        return makeShift(std::move(input), int(std::lround(tx)), int(std::lround(ty)));
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent())) {
        const QRectF e = input->extent();
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (double x : {e.left(), e.right()})
            for (double y : {e.top(), e.bottom()}) {
                const double u = a * x + c * y + tx, v = b * x + d * y + ty;
                x0 = std::min(x0, u);
                x1 = std::max(x1, u);
                y0 = std::min(y0, v);
                y1 = std::max(y1, v);
            }
        extent = QRectF(x0, y0, x1 - x0, y1 - y0);
        if (isInfinite(extent))
            extent = infiniteRect();
    }
    return std::make_shared<TransformNode>(std::move(input), a, b, c, d, tx, ty, extent);
}

NodePtr makeLanczos(NodePtr input, double sx, double sy)
{
    if (input->kind() == NodeKind::Empty || !(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
        return makeEmpty();
    if (input->kind() == NodeKind::Constant)
        return input;
    QRectF extent = infiniteRect();
    if (!isInfinite(input->extent())) {
        const QRectF e = input->extent();
        const double x0 = std::floor(e.left() * sx + 1e-6), x1 = std::ceil(e.right() * sx - 1e-6);
        const double y0 = std::floor(e.top() * sy + 1e-6), y1 = std::ceil(e.bottom() * sy - 1e-6);
        extent = QRectF(x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0));
    }
    return std::make_shared<LanczosNode>(std::move(input), sx, sy, extent);
}

} // namespace kestrine::platform::image::detail
