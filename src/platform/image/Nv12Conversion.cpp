#include "platform/image/Nv12Conversion.h"

#include "platform/image/detail/WorkerPool.h"
#include "platform/image/detail/YCbCr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRINE_NV12_WIDE __attribute__((target("avx2")))
#endif

namespace kestrine::platform::image {

namespace {

// Rows converted by one task: even, so every chroma row lies in one band.
constexpr int kBandRows = 32;
constexpr int kShift = 15;

// Fixed-point weights for 8-bit B, G, R: luma per pixel, chroma per sum of a 2 × 2 block.
struct Weights {
    std::int16_t yb, yg, yr;
    std::int16_t ub, ug, ur;
    std::int16_t vb, vg, vr;
};

Weights weightsFor(YCbCrMatrix matrix)
{
    const detail::YCbCrEncoder e(matrix);
    const auto fixed = [](float coefficient, double divisor) {
        return std::int16_t(std::lround(double(coefficient) / divisor * (1 << kShift)));
    };
    return Weights{fixed(e.yb, 255), fixed(e.yg, 255), fixed(e.yr, 255),
                   fixed(e.ub, 1020), fixed(e.ug, 1020), fixed(e.ur, 1020),
                   fixed(e.vb, 1020), fixed(e.vg, 1020), fixed(e.vr, 1020)};
}

constexpr std::int32_t kLumaBase = (16 << kShift) + (1 << (kShift - 1));
constexpr std::int32_t kChromaBase = (128 << kShift) + (1 << (kShift - 1));

std::uint8_t clampCode(std::int32_t v)
{
    return std::uint8_t(std::clamp(v >> kShift, 0, 255));
}

// Pixels [from, to) of a luma row.
void lumaTail(const std::uint8_t* s, std::uint8_t* y, int from, int to, const Weights& w)
{
    for (int i = from; i < to; ++i) {
        const std::uint8_t* p = s + std::size_t(i) * 4;
        y[i] = clampCode(kLumaBase + w.yb * p[0] + w.yg * p[1] + w.yr * p[2]);
    }
}

// Chroma pairs [from, to) from rows a and b (b may be a), a lone last column counted twice.
void chromaTail(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* uv, int from, int to, int width,
                const Weights& w)
{
    for (int k = from; k < to; ++k) {
        const int x0 = 2 * k, x1 = std::min(2 * k + 1, width - 1);
        int sum[3];
        for (int c = 0; c < 3; ++c)
            sum[c] = a[x0 * 4 + c] + a[x1 * 4 + c] + b[x0 * 4 + c] + b[x1 * 4 + c];
        uv[2 * k] = clampCode(kChromaBase + w.ub * sum[0] + w.ug * sum[1] + w.ur * sum[2]);
        uv[2 * k + 1] = clampCode(kChromaBase + w.vb * sum[0] + w.vg * sum[1] + w.vr * sum[2]);
    }
}

#if defined(KESTRINE_NV12_WIDE)

const bool kWide = __builtin_cpu_supports("avx2");

// Eight luma codes from pixels 0 1 | 4 5 (lo) and 2 3 | 6 7 (hi), as 16-bit channels.
KESTRINE_NV12_WIDE inline void wideLuma(__m256i lo, __m256i hi, std::uint8_t* o, __m256i cy, __m256i base, __m256i gather)
{
    __m256i v = _mm256_hadd_epi32(_mm256_madd_epi16(lo, cy), _mm256_madd_epi16(hi, cy)); // 0 1 2 3 | 4 5 6 7
    v = _mm256_srai_epi32(_mm256_add_epi32(v, base), kShift);
    v = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
    v = _mm256_permutevar8x32_epi32(v, gather);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(v));
}

// Two rows a, b (b may be a) to two luma rows (yb none for a lone last row) and a chroma row,
// eight pixels at a time; returns the pixels done (a multiple of 8).
KESTRINE_NV12_WIDE int wideRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* ya, std::uint8_t* yb,
                                std::uint8_t* uv, int width, const Weights& w)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i cy = _mm256_setr_epi16(w.yb, w.yg, w.yr, 0, w.yb, w.yg, w.yr, 0, w.yb, w.yg, w.yr, 0, w.yb, w.yg,
                                         w.yr, 0);
    const __m256i cu = _mm256_setr_epi16(w.ub, w.ug, w.ur, 0, w.ub, w.ug, w.ur, 0, w.ub, w.ug, w.ur, 0, w.ub, w.ug,
                                         w.ur, 0);
    const __m256i cv = _mm256_setr_epi16(w.vb, w.vg, w.vr, 0, w.vb, w.vg, w.vr, 0, w.vb, w.vg, w.vr, 0, w.vb, w.vg,
                                         w.vr, 0);
    const __m256i lumaBase = _mm256_set1_epi32(kLumaBase), chromaBase = _mm256_set1_epi32(kChromaBase);
    // Bytes 0…3 of each 128-bit lane, side by side.
    const __m256i gather = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + std::size_t(i) * 4));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + std::size_t(i) * 4));
        const __m256i aLo = _mm256_unpacklo_epi8(pa, zero), aHi = _mm256_unpackhi_epi8(pa, zero);
        const __m256i bLo = _mm256_unpacklo_epi8(pb, zero), bHi = _mm256_unpackhi_epi8(pb, zero);
        wideLuma(aLo, aHi, ya + i, cy, lumaBase, gather);
        if (yb)
            wideLuma(bLo, bHi, yb + i, cy, lumaBase, gather);
        // Each 2 × 2 block's sums: rows added, then neighbouring pixels.
        __m256i sLo = _mm256_add_epi16(aLo, bLo), sHi = _mm256_add_epi16(aHi, bHi);
        sLo = _mm256_add_epi16(sLo, _mm256_srli_si256(sLo, 8)); // pair 0+1 | 4+5 in the low halves
        sHi = _mm256_add_epi16(sHi, _mm256_srli_si256(sHi, 8)); // pair 2+3 | 6+7
        const __m256i blocks = _mm256_unpacklo_epi64(sLo, sHi); // 01 23 | 45 67
        __m256i c = _mm256_hadd_epi32(_mm256_madd_epi16(blocks, cu), _mm256_madd_epi16(blocks, cv)); // u u v v | u u v v
        c = _mm256_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));                                      // u v u v | u v u v
        c = _mm256_srai_epi32(_mm256_add_epi32(c, chromaBase), kShift);
        c = _mm256_packus_epi16(_mm256_packs_epi32(c, c), zero);
        c = _mm256_permutevar8x32_epi32(c, gather);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + i), _mm256_castsi256_si128(c));
    }
    return i;
}

#endif

void convertRows(const PixelBuffer& source, PixelBuffer& target, int y0, int y1, const Weights& w)
{
    const int width = source.width(), height = source.height();
    for (int y = y0; y < y1; y += 2) {
        const std::uint8_t* a = source.data() + source.bytesPerRow() * std::size_t(y);
        const bool pair = y + 1 < height;
        const std::uint8_t* b = pair ? a + source.bytesPerRow() : a;
        std::uint8_t* ya = target.mutableData(0) + target.bytesPerRow(0) * std::size_t(y);
        std::uint8_t* yb = pair ? ya + target.bytesPerRow(0) : nullptr;
        std::uint8_t* uv = target.mutableData(1) + target.bytesPerRow(1) * std::size_t(y / 2);
        int done = 0;
#if defined(KESTRINE_NV12_WIDE)
        if (kWide)
            done = wideRows(a, b, ya, yb, uv, width, w);
#endif
        lumaTail(a, ya, done, width, w);
        if (yb)
            lumaTail(b, yb, done, width, w);
        chromaTail(a, b, uv, done / 2, (width + 1) / 2, width, w);
    }
}

} // namespace

bool convertToNv12(const PixelBuffer& source, PixelBuffer& target, int threads)
{
    if (source.format() != PixelFormat::BGRA || target.format() != PixelFormat::NV12
        || source.width() != target.width() || source.height() != target.height())
        return false;
    const Weights w = weightsFor(target.matrix());
    const int height = source.height();
    const int bands = (height + kBandRows - 1) / kBandRows;
    auto band = [&](int i) { convertRows(source, target, i * kBandRows, std::min(height, (i + 1) * kBandRows), w); };
    detail::WorkerPool& pool = detail::WorkerPool::shared();
    const int helpers = threads > 0 ? threads - 1 : pool.threadCount();
    pool.run(bands, helpers, detail::TaskRef(band));
    return true;
}

} // namespace kestrine::platform::image
