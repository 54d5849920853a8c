#pragma once
// Conversions between rows of 8-bit pixels and the float pixels of the graph, four pixels at a
// time where the processor allows.
#include "platform/image/detail/Node.h"
#include "platform/image/detail/Wide.h"
#include "platform/image/detail/YCbCr.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace kestrine::platform::image::detail {

inline f4 swapRedBlue(f4 v) { return __builtin_shufflevector(v, v, 2, 1, 0, 3); }

// n pixels of 8-bit channels to floats in 0…1; Swap exchanges the first and third channel.
// alphaAnd and alphaOr collect the alpha bytes seen.
// `ahead`, when given, is the row to be read next: it is fetched into the cache meanwhile, since
// short rows of a big picture are too short for the processor to notice the pattern itself.
template <bool Swap>
inline void unitFromBytes(const std::uint8_t* s, float* o, int n, unsigned& alphaAnd, unsigned& alphaOr,
                          const std::uint8_t* ahead = nullptr)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 unit = _mm_set1_ps(1.0f / 255.0f);
    __m128i vand = _mm_set1_epi8(char(0xFF)), vor = zero;
    auto put = [&](float* dst, __m128i q) {
        __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(q), unit);
        if constexpr (Swap)
            v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
        _mm_storeu_ps(dst, v);
    };
    if (ahead)
        for (int k = 0; k < n * 4; k += 64)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + k), _MM_HINT_T0);
    for (; i + 4 <= n; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        vand = _mm_and_si128(vand, px);
        vor = _mm_or_si128(vor, px);
        const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
        float* d = o + i * 4;
        put(d, _mm_unpacklo_epi16(lo, zero));
        put(d + 4, _mm_unpackhi_epi16(lo, zero));
        put(d + 8, _mm_unpacklo_epi16(hi, zero));
        put(d + 12, _mm_unpackhi_epi16(hi, zero));
    }
    // Alpha is the top byte of each pixel.
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    const int allAlpha = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vand, alphaMask), alphaMask));
    const int noAlpha = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(vor, alphaMask), zero));
    if (i > 0) {
        if (allAlpha != 0xFFFF)
            alphaAnd = 0;
        if (noAlpha != 0xFFFF)
            alphaOr |= 1;
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t* p = s + i * 4;
        alphaAnd &= p[3] == 255 ? 255u : 0u;
        alphaOr |= p[3];
        f4 v = f4{float(p[0]), float(p[1]), float(p[2]), float(p[3])} * (1.0f / 255.0f);
        store4(o + i * 4, Swap ? swapRedBlue(v) : v);
    }
}

// n float pixels to 8-bit channels, rounded and clamped to 0…255.
template <bool Swap>
inline void bytesFromUnit(const float* s, std::uint8_t* o, int n)
{
    if (wide::available())
        return wide::toBytes(s, o, n, Swap);
    int i = 0;
#if defined(__SSE2__)
    // No clamping needed: the packing instructions saturate to 0…255 on their own.
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    auto conv = [&](const float* p) {
        __m128 v = _mm_loadu_ps(p);
        if constexpr (Swap)
            v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    // Frames are written once and read by someone else later: aligned rows bypass the cache.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(o) & 15) == 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_packs_epi32(conv(s + i * 4), conv(s + i * 4 + 4));
        const __m128i b = _mm_packs_epi32(conv(s + i * 4 + 8), conv(s + i * 4 + 12));
        if (aligned)
            _mm_stream_si128(reinterpret_cast<__m128i*>(o + i * 4), _mm_packus_epi16(a, b));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i) {
        f4 v = load4(s + i * 4);
        if constexpr (Swap)
            v = swapRedBlue(v);
        v = min4(max4(v, splat(0.0f)), splat(1.0f)) * 255.0f + 0.5f;
        for (int k = 0; k < 4; ++k)
            o[i * 4 + k] = std::uint8_t(int(v[k]));
    }
}

#if defined(__SSE2__)
// NV12 decoding four pixels at a time, from an even column so they share two chroma pairs.
struct Nv12Quads {
    __m128 scale, rv, gu, gv, bu;
    explicit Nv12Quads(const YCbCrDecoder& d)
        : scale(_mm_set1_ps(d.ys)), rv(_mm_set1_ps(d.rv)), gu(_mm_set1_ps(d.gu)), gv(_mm_set1_ps(d.gv)), bu(_mm_set1_ps(d.bu))
    {
    }
    static __m128 widen(const std::uint8_t* p)
    {
        std::int32_t four;
        std::memcpy(&four, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
    }
    // The four opaque pixels in 0…1, one vector each: RGBA, or BGRA when Swap.
    template <bool Swap>
    void quad(const std::uint8_t* ys, const std::uint8_t* uv, __m128 px[4]) const
    {
        const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(1.0f);
        const __m128 y = _mm_mul_ps(_mm_sub_ps(widen(ys), _mm_set1_ps(16.0f)), scale);
        const __m128 c = _mm_sub_ps(widen(uv), _mm_set1_ps(128.0f)); // Cb0 Cr0 Cb1 Cr1
        const __m128 cb = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 cr = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 red = _mm_min_ps(_mm_max_ps(_mm_add_ps(y, _mm_mul_ps(rv, cr)), lo), hi);
        const __m128 green = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_add_ps(y, _mm_mul_ps(gu, cb)), _mm_mul_ps(gv, cr)), lo), hi);
        const __m128 blue = _mm_min_ps(_mm_max_ps(_mm_add_ps(y, _mm_mul_ps(bu, cb)), lo), hi);
        px[0] = Swap ? blue : red;
        px[1] = green;
        px[2] = Swap ? red : blue;
        px[3] = hi;
        _MM_TRANSPOSE4_PS(px[0], px[1], px[2], px[3]);
    }
};

// Pixels of an NV12 row from an even column (luma `ys`, interleaved Cb/Cr `uv`) as float RGBA;
// returns how many it did, a multiple of four, the rest left to the caller.
inline int nv12ToUnit(const std::uint8_t* ys, const std::uint8_t* uv, float* o, int n, const Nv12Quads& q)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 px[4];
        q.quad<false>(ys + i, uv + i, px);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(o + (i + k) * 4, px[k]);
    }
    return i;
}

// The same as 8-bit BGRA, all n pixels, sixteen or eight at a time in fixed point (13
// fractional bits, well under a code value off the float result), the rest as bytesFromUnit
// rounds.
struct Nv12Bytes {
    static constexpr int kShift = wide::kNv12BytesShift;
    __m128i luma, red, green, blue; // 16-bit weights: (Y − 16, 0) and (Cb, Cr) pairs
    explicit Nv12Bytes(const YCbCrDecoder& d)
    {
        auto fixed = [](float v) { return short(std::lround(v * 255.0f * float(1 << kShift))); };
        luma = _mm_set1_epi32(int(std::uint16_t(fixed(d.ys))));
        red = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(fixed(d.rv))) << 16));
        green = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(fixed(d.gv))) << 16 | std::uint16_t(fixed(d.gu))));
        blue = _mm_set1_epi32(int(std::uint16_t(fixed(d.bu))));
    }
};

inline void nv12ToBgraBytes(const std::uint8_t* ys, const std::uint8_t* uv, std::uint8_t* o, int n, const Nv12Bytes& k,
                            const YCbCrDecoder& d)
{
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(char(0xFF));
    const __m128i black = _mm_set1_epi16(16), grey = _mm_set1_epi16(128), round = _mm_set1_epi32(1 << (Nv12Bytes::kShift - 1));
    int i = wide::available() ? wide::nv12ToBgraBytes(ys, uv, o, n, &k) : 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i y = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + i)), zero), black);
        const __m128i c = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + i)), zero), grey);
        // Luma terms per pixel (two vectors of four), chroma terms per pair, each pair's for both its pixels.
        const __m128i yLo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, zero), k.luma), round);
        const __m128i yHi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, zero), k.luma), round);
        auto channel = [&](__m128i weights) {
            const __m128i pairs = _mm_madd_epi16(c, weights);
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(yLo, _mm_unpacklo_epi32(pairs, pairs)), Nv12Bytes::kShift);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(yHi, _mm_unpackhi_epi32(pairs, pairs)), Nv12Bytes::kShift);
            return _mm_packs_epi32(lo, hi); // eight 16-bit values, clamped to bytes below
        };
        const __m128i bg = _mm_packus_epi16(channel(k.blue), channel(k.green)); // b0…b7 g0…g7
        const __m128i ra = _mm_packus_epi16(channel(k.red), zero);              // r0…r7
        const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));  // b0 g0 b1 g1 …
        const __m128i raPairs = _mm_unpacklo_epi8(ra, opaque);                 // r0 ff r1 ff …
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4), _mm_unpacklo_epi16(bgPairs, raPairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i * 4 + 16), _mm_unpackhi_epi16(bgPairs, raPairs));
    }
    for (; i < n; ++i) {
        const float y = (float(ys[i]) - 16.0f) * d.ys;
        const float cb = float(uv[(i / 2) * 2]) - 128.0f, cr = float(uv[(i / 2) * 2 + 1]) - 128.0f;
        const float rgb[3] = {y + d.bu * cb, y + d.gu * cb + d.gv * cr, y + d.rv * cr}; // blue, green, red
        for (int c = 0; c < 3; ++c)
            o[i * 4 + c] = std::uint8_t(int(std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f + 0.5f));
        o[i * 4 + 3] = 255;
    }
}
#endif

} // namespace kestrine::platform::image::detail
