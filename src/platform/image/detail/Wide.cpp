#include "platform/image/detail/Wide.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <cstring>
#define KESTRINE_WIDE __attribute__((target("avx2,fma")))
#endif

namespace kestrine::platform::image::detail::wide {

#if defined(KESTRINE_WIDE)

namespace {
const bool kSupported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
std::atomic<bool> gEnabled{kSupported};
} // namespace

bool available() { return gEnabled.load(std::memory_order_relaxed); }

void setEnabled(bool enabled) { gEnabled.store(enabled && kSupported, std::memory_order_relaxed); }

KESTRINE_WIDE void blend2(float* o, const float* a, const float* b, float wa, float wb, int n)
{
    const __m256 va = _mm256_set1_ps(wa), vb = _mm256_set1_ps(wb);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(o + i, _mm256_fmadd_ps(vb, _mm256_loadu_ps(b + i), _mm256_mul_ps(va, _mm256_loadu_ps(a + i))));
    for (; i < n; ++i)
        o[i] = wa * a[i] + wb * b[i];
}

KESTRINE_WIDE void toBytes(const float* s, std::uint8_t* o, int n, bool swap)
{
    const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const bool aligned = (reinterpret_cast<std::uintptr_t>(o) & 15) == 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256 a = _mm256_loadu_ps(s + i * 4), b = _mm256_loadu_ps(s + i * 4 + 8);
        if (swap) {
            a = _mm256_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 1, 2));
            b = _mm256_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 1, 2));
        }
        const __m256i ia = _mm256_cvttps_epi32(_mm256_fmadd_ps(a, scale, half));
        const __m256i ib = _mm256_cvttps_epi32(_mm256_fmadd_ps(b, scale, half));
        // Packing works within 128-bit lanes: pixels come out as 0 2 1 3, put back in order.
        const __m256i words = _mm256_packs_epi32(ia, ib);            // p0 p2 | p1 p3 (16-bit)
        const __m128i lo = _mm256_castsi256_si128(words), hi = _mm256_extracti128_si256(words, 1);
        const __m128i bytes = _mm_packus_epi16(lo, hi);              // p0 p2 p1 p3
        const __m128i ordered = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 1, 2, 0));
        if (aligned)
            _mm_stream_si128(reinterpret_cast<__m128i*>(o + i * 4), ordered);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4), ordered);
    }
    for (; i < n; ++i) {
        for (int k = 0; k < 4; ++k) {
            const int c = swap && k < 3 ? 2 - k : k;
            const float v = s[i * 4 + c] * 255.0f + 0.5f;
            o[i * 4 + k] = std::uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v));
        }
    }
}

KESTRINE_WIDE void acrossPairs(const std::uint8_t* row, const int* offsets, const void* weights, float* o, int w,
                               bool swap, std::uint8_t alpha[2])
{
    const auto* wt = static_cast<const __m128i*>(weights);
    const __m256 scale = _mm256_set1_ps(1.0f / (255.0f * 16384.0f));
    __m128i vand = _mm_set1_epi8(char(0xFF)), vor = _mm_setzero_si128();
    int i = 0;
    for (; i + 2 <= w; i += 2) {
        // Two output pixels at once: their pixel pairs, each interleaved channel by channel.
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i]));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i + 1]));
        const __m128i both = _mm_unpacklo_epi64(a, b);
        const __m128i pairs = _mm_shuffle_epi8(both, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
        vand = _mm_and_si128(vand, pairs);
        vor = _mm_or_si128(vor, pairs);
        const __m256i wide = _mm256_cvtepu8_epi16(pairs);
        const __m256i sums = _mm256_madd_epi16(wide, _mm256_loadu2_m128i(wt + i + 1, wt + i));
        __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(sums), scale);
        if (swap)
            v = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
        _mm256_storeu_ps(o + i * 4, v);
    }
    for (; i < w; ++i) {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i]));
        const __m128i pair = _mm_unpacklo_epi8(two, _mm_srli_si128(two, 4));
        vand = _mm_and_si128(vand, pair);
        vor = _mm_or_si128(vor, pair);
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(_mm_cvtepu8_epi16(pair), wt[i])),
                              _mm_set1_ps(1.0f / (255.0f * 16384.0f)));
        if (swap)
            v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(o + i * 4, v);
    }
    alignas(16) std::uint8_t ands[16], ors[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(ands), vand);
    _mm_store_si128(reinterpret_cast<__m128i*>(ors), vor);
    // Alpha bytes sit at 6, 7 (first pair) and 14, 15 (second pair).
    alpha[0] &= std::uint8_t(ands[6] & ands[7] & ands[14] & ands[15]);
    alpha[1] |= std::uint8_t(ors[6] | ors[7] | ors[14] | ors[15]);
}

namespace {

// Output pixels i and i + 1 of a pass across (low half, high half): four channel sums each,
// rounded to 1/(255 · 256); their pairs' channels, as words, go into vand. Each pair is loaded
// into every quarter and spread into words within its half, so nothing crosses the halves.
KESTRINE_WIDE inline __m256i pairSums16(const std::uint8_t* row, const int* offsets, const __m128i* wt, int i,
                                        __m256i& vand)
{
    // The two pixels' channels side by side, each as a word: b0 b1 g0 g1 r0 r1 a0 a1.
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                            5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i a = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i])));
    const __m256i b = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offsets[i + 1])));
    const __m256i words = _mm256_shuffle_epi8(_mm256_blend_epi32(a, b, 0xF0), spread);
    vand = _mm256_and_si256(vand, words);
    const __m256i sums = _mm256_madd_epi16(words, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + i)));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(32)), 6);
}

} // namespace

KESTRINE_WIDE int acrossPairs16(const std::uint8_t* row, const int* offsets, const void* weights, std::uint16_t* o,
                                int w, std::uint8_t& alphaAnd)
{
    const auto* wt = static_cast<const __m128i*>(weights);
    __m256i vand = _mm256_set1_epi8(char(0xFF));
    int i = 0;
    for (; i + 4 <= w; i += 4) {
        // Packing works within halves: i, i + 2 | i + 1, i + 3, put back in order.
        const __m256i packed = _mm256_packus_epi32(pairSums16(row, offsets, wt, i, vand),
                                                   pairSums16(row, offsets, wt, i + 2, vand));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + std::size_t(i) * 4),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    alignas(32) std::uint8_t ands[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ands), vand);
    // The alpha words of each half are its 7th and 8th.
    alphaAnd &= std::uint8_t(ands[12] & ands[14] & ands[28] & ands[30]);
    return i;
}

namespace {

// One channel of sixteen pixels as 16-bit values (pixels 0–7 | 8–15), from the chroma pairs c
// and the luma terms of pixels 0–3 (yLo) and 4–7 (yHi) of each half.
KESTRINE_WIDE inline __m256i bytesChannel(__m256i c, __m256i w, __m256i yLo, __m256i yHi)
{
    const __m256i pairs = _mm256_madd_epi16(c, w); // each pair's term, for both its pixels
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(yLo, _mm256_unpacklo_epi32(pairs, pairs)), kNv12BytesShift);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(yHi, _mm256_unpackhi_epi32(pairs, pairs)), kNv12BytesShift);
    return _mm256_packs_epi32(lo, hi);
}

} // namespace

KESTRINE_WIDE int nv12ToBgraBytes(const std::uint8_t* ys, const std::uint8_t* uv, std::uint8_t* o, int n,
                                  const void* weights)
{
    // Kept 16-bit weights as pairs: (Y − 16, 0) for luma, (Cb, Cr) for each channel's chroma.
    const auto* k = static_cast<const __m128i*>(weights);
    const __m256i luma = _mm256_broadcastsi128_si256(_mm_loadu_si128(k)),
                  red = _mm256_broadcastsi128_si256(_mm_loadu_si128(k + 1)),
                  green = _mm256_broadcastsi128_si256(_mm_loadu_si128(k + 2)),
                  blue = _mm256_broadcastsi128_si256(_mm_loadu_si128(k + 3));
    const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi8(char(0xFF));
    const __m256i black = _mm256_set1_epi16(16), grey = _mm256_set1_epi16(128), round = _mm256_set1_epi32(1 << (kNv12BytesShift - 1));
    // The last pixels (fewer than sixteen) go through a copy, so that every pixel of a row is
    // converted alike wherever a part's row ends.
    alignas(32) std::uint8_t tailIn[32] = {}, tailOut[64];
    const std::uint8_t *y0 = ys, *c0 = uv;
    int i = 0;
    for (; i < n; i += 16) {
        if (i + 16 > n) {
            const int left = n - i;
            std::memcpy(tailIn, ys + i, std::size_t(left));
            std::memcpy(tailIn + 16, uv + i, std::size_t((left + 1) & ~1));
            y0 = tailIn - i;
            c0 = tailIn + 16 - i;
        }
        const __m256i y = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y0 + i))), black);
        const __m256i c = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + i))), grey);
        // Within each half: the luma terms of pixels 0–3 (lo) and 4–7 (hi).
        const __m256i yLo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y, zero), luma), round);
        const __m256i yHi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y, zero), luma), round);
        // b0…b7 g0…g7 | b8…b15 g8…g15, and r0…r7 | r8…r15.
        const __m256i bg = _mm256_packus_epi16(bytesChannel(c, blue, yLo, yHi), bytesChannel(c, green, yLo, yHi));
        const __m256i ra = _mm256_packus_epi16(bytesChannel(c, red, yLo, yHi), zero);
        const __m256i bgPairs = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));
        const __m256i raPairs = _mm256_unpacklo_epi8(ra, opaque);
        const __m256i lo = _mm256_unpacklo_epi16(bgPairs, raPairs); // pixels 0–3 | 8–11
        const __m256i hi = _mm256_unpackhi_epi16(bgPairs, raPairs); // pixels 4–7 | 12–15
        std::uint8_t* to = i + 16 <= n ? o + std::size_t(i) * 4 : tailOut;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
        if (to == tailOut)
            std::memcpy(o + std::size_t(i) * 4, tailOut, std::size_t(n - i) * 4);
    }
    return n;
}

KESTRINE_WIDE int blendRows16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t wa, std::uint16_t wb,
                              std::uint16_t* o, int n)
{
    const __m256i va = _mm256_set1_epi16(short(wa)), vb = _mm256_set1_epi16(short(wb));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), va);
        const __m256i y = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), vb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_add_epi16(x, y));
    }
    return i;
}

namespace {

KESTRINE_WIDE inline __m256i weights16(const short* k)
{
    return _mm256_setr_epi16(k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3], k[0], k[1], k[2],
                             k[3]);
}

// Sixteen luma codes from 16 pixels of 16-bit channels.
KESTRINE_WIDE inline __m128i luma16(const std::uint16_t* p, __m256i k, __m256i offset)
{
    __m256i m[4];
    for (int q = 0; q < 4; ++q)
        m[q] = _mm256_madd_epi16(
            _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + q * 16)), 1), k);
    // Sums per pixel, in the order 0 1 4 5 | 2 3 6 7 and 8 9 12 13 | 10 11 14 15.
    const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(m[0], m[1]), offset), Nv12Weights16::kShift);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(m[2], m[3]), offset), Nv12Weights16::kShift);
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Cb, Cr of the four 2 × 2 blocks of pixels p … p + 7 of two rows, as 32-bit codes in the order
// Cb Cr of each block.
KESTRINE_WIDE inline __m256i chroma4(const std::uint16_t* up, const std::uint16_t* low, __m256i kb, __m256i kr,
                                     __m256i offset)
{
    __m256i h[2];
    for (int q = 0; q < 2; ++q) {
        const __m256i v = _mm256_avg_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + q * 16)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + q * 16)));
        // Each half holds two pixels: the mean of the pair, twice.
        h[q] = _mm256_avg_epu16(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    }
    // Blocks 0, 2 | 1, 3.
    const __m256i means = _mm256_srli_epi16(_mm256_unpacklo_epi64(h[0], h[1]), 1);
    // Cb 0, Cb 2, Cr 0, Cr 2 | Cb 1, Cb 3, Cr 1, Cr 3.
    const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(means, kb), _mm256_madd_epi16(means, kr));
    const __m256i ordered = _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return _mm256_srai_epi32(_mm256_add_epi32(ordered, offset), Nv12Weights16::kShift);
}

} // namespace

KESTRINE_WIDE int nv12Rows16(const std::uint16_t* upper, const std::uint16_t* lower, int w, std::uint8_t* yUpper,
                             std::uint8_t* yLower, std::uint8_t* uv, const Nv12Weights16& k)
{
    const __m256i ky = weights16(k.y), kb = weights16(k.cb), kr = weights16(k.cr);
    const int half = 1 << (Nv12Weights16::kShift - 1);
    const __m256i lumaOffset = _mm256_set1_epi32((16 << Nv12Weights16::kShift) + half);
    const __m256i chromaOffset = _mm256_set1_epi32((128 << Nv12Weights16::kShift) + half);
    int i = 0;
    for (; i + 16 <= w; i += 16) {
        const std::uint16_t* up = upper + std::size_t(i) * 4;
        const std::uint16_t* low = lower + std::size_t(i) * 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yUpper + i), luma16(up, ky, lumaOffset));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yLower + i), luma16(low, ky, lumaOffset));
        const __m256i a = chroma4(up, low, kb, kr, chromaOffset);           // blocks 0 … 3
        const __m256i b = chroma4(up + 32, low + 32, kb, kr, chromaOffset); // blocks 4 … 7
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    return i;
}

// The NV12 loops leave out FMA on purpose: products and sums rounded one at a time give the
// portable loop's codes exactly.
#define KESTRINE_WIDE_EXACT __attribute__((target("avx2")))

namespace {

// Four vectors of two RGBA pixels each (p0 p1 | p2 p3 | …) to red, green and blue of the eight
// pixels in the order 0 2 4 6 | 1 3 5 7.
KESTRINE_WIDE_EXACT inline void planes(__m256 v0, __m256 v1, __m256 v2, __m256 v3, __m256& r, __m256& g, __m256& b)
{
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
    r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
}

// offset + k0·r + k1·g + k2·b, summed left to right, then + 0.5 and truncated, back in pixel order.
KESTRINE_WIDE_EXACT inline __m256i codes(float offset, const float* k, __m256 r, __m256 g, __m256 b)
{
    __m256 v = _mm256_add_ps(_mm256_set1_ps(offset), _mm256_mul_ps(_mm256_set1_ps(k[0]), r));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(k[1]), g));
    v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(k[2]), b));
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    return _mm256_permutevar8x32_epi32(i, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

KESTRINE_WIDE_EXACT inline __m256 unit(const float* p)
{
    return _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Eight 32-bit codes to 16-bit with saturation (the bytes saturate later).
KESTRINE_WIDE_EXACT inline __m128i words(__m256i v)
{
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

} // namespace

KESTRINE_WIDE_EXACT int lumaRow(const float* s, std::uint8_t* o, int n, const YCbCrWeights& w)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const float* p = s + i * 4;
        __m256 r, g, b;
        planes(unit(p), unit(p + 8), unit(p + 16), unit(p + 24), r, g, b);
        const __m128i y = words(codes(16.0f, w.y, r, g, b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(y, y));
    }
    return i;
}

KESTRINE_WIDE_EXACT int chromaRows(const float* a, const float* b, std::uint8_t* o, int pairs, const YCbCrWeights& w)
{
    int k = 0;
    for (; k + 8 <= pairs; k += 8) {
        // Means of blocks k … k + 7, two to a vector.
        __m256 m[4];
        for (int q = 0; q < 4; ++q) {
            const float* pa = a + (k + 2 * q) * 8;
            const float* pb = b + (k + 2 * q) * 8;
            const __m256 a01 = unit(pa), a23 = unit(pa + 8), b01 = unit(pb), b23 = unit(pb + 8);
            const __m256 left = _mm256_permute2f128_ps(a01, a23, 0x20), right = _mm256_permute2f128_ps(a01, a23, 0x31);
            const __m256 below = _mm256_permute2f128_ps(b01, b23, 0x20), belowRight = _mm256_permute2f128_ps(b01, b23, 0x31);
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(left, right), below), belowRight);
            m[q] = _mm256_mul_ps(sum, _mm256_set1_ps(0.25f));
        }
        __m256 r, g, bl;
        planes(m[0], m[1], m[2], m[3], r, g, bl);
        const __m128i cb = words(codes(128.0f, w.cb, r, g, bl));
        const __m128i cr = words(codes(128.0f, w.cr, r, g, bl));
        const __m128i bytes = _mm_packus_epi16(_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k * 2), bytes);
    }
    return k;
}

#else

bool available() { return false; }
int lumaRow(const float*, std::uint8_t*, int, const YCbCrWeights&) { return 0; }
int chromaRows(const float*, const float*, std::uint8_t*, int, const YCbCrWeights&) { return 0; }
void setEnabled(bool) {}
void blend2(float*, const float*, const float*, float, float, int) {}
void toBytes(const float*, std::uint8_t*, int, bool) {}
void acrossPairs(const std::uint8_t*, const int*, const void*, float*, int, bool, std::uint8_t*) {}
int acrossPairs16(const std::uint8_t*, const int*, const void*, std::uint16_t*, int, std::uint8_t&) { return 0; }
int blendRows16(const std::uint16_t*, const std::uint16_t*, std::uint16_t, std::uint16_t, std::uint16_t*, int) { return 0; }
int nv12ToBgraBytes(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, const void*) { return 0; }
int nv12Rows16(const std::uint16_t*, const std::uint16_t*, int, std::uint8_t*, std::uint8_t*, std::uint8_t*,
               const Nv12Weights16&) { return 0; }

#endif

} // namespace kestrine::platform::image::detail::wide
