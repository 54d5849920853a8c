#pragma once
// Conversions between rows of 8-bit pixels and the float pixels of the graph, four pixels at a
// time where the processor allows.
#include "platform/image/detail/Node.h"
#include "platform/image/detail/Wide.h"

#include <cstdint>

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

} // namespace kestrine::platform::image::detail
