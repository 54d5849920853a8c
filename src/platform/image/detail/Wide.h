#pragma once
// Versions of the hottest loops for processors with 256-bit vectors (AVX2 and FMA), chosen at
// run time; everything else, and processors without them, use the portable loops.
#include <cstdint>

namespace kestrine::platform::image::detail::wide {

// Whether the wide versions are in use: when the processor has them, unless switched off.
bool available();
// Switches the wide versions off (or back on, where the processor has them), so tests can
// compare them with the portable loops. Not for use while rendering.
void setEnabled(bool enabled);

// o[i] = wa · a[i] + wb · b[i] for n floats.
void blend2(float* o, const float* a, const float* b, float wa, float wb, int n);
// n float pixels to 8-bit channels (rounded, saturated), exchanging red and blue when swap.
// Aligned destinations are written past the cache.
void toBytes(const float* s, std::uint8_t* o, int n, bool swap);
// The resampler's pass across from 8-bit pixel pairs: for output pixel i, the two pixels at
// row + offsets[i] weighed by the 16-bit pair weights[i] (eight shorts). alpha collects the
// AND (byte 0) and OR (byte 1) of every alpha byte read.
void acrossPairs(const std::uint8_t* row, const int* offsets, const void* weights, float* o, int w, bool swap,
                 std::uint8_t alpha[2]);

} // namespace kestrine::platform::image::detail::wide
