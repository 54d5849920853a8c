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

// The same pass into 16-bit channels, in the row's own channel order, each in units of
// 1/(255 · 256) of full (0 … 65280, the sum rounded to them); alphaAnd collects the AND of every
// alpha byte read. Four pixels at a time; returns how many were done, the rest is the caller's.
int acrossPairs16(const std::uint8_t* row, const int* offsets, const void* weights, std::uint16_t* o, int w,
                  std::uint8_t& alphaAnd);
// o[i] = a[i] · wa / 65536 + b[i] · wb / 65536, each product truncated, for the leading
// multiple of 16 of n values; returns how many were done.
int blendRows16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t wa, std::uint16_t wb, std::uint16_t* o,
                int n);
// Per channel in memory order (the fourth, alpha, weighs 0): code = offset + Σ k[c] · (v[c] >> 1)
// / 2^22, rounded, with v in the 16-bit units above.
struct Nv12Weights16 {
    static constexpr int kShift = 22;
    short y[4], cb[4], cr[4];
};
// NV12 codes of two buffer rows of w opaque 16-bit pixels (upper, lower): their luma, and the
// Cb, Cr of their 2 × 2 blocks, for the leading multiple of 16 of w; returns how many were done.
int nv12Rows16(const std::uint16_t* upper, const std::uint16_t* lower, int w, std::uint8_t* yUpper,
               std::uint8_t* yLower, std::uint8_t* uv, const Nv12Weights16& k);

// NV12 pixels of a row from an even column (luma `ys`, interleaved Cb/Cr `uv`) to opaque 8-bit
// BGRA with the portable loop's fixed-point steps (`weights`: its four 128-bit vectors of luma,
// red, green and blue weights), sixteen at a time; the last few take the same steps, where the
// portable loop rounds floats. Returns how many were done (all n).
constexpr int kNv12BytesShift = 13; // the weights' fractional bits
int nv12ToBgraBytes(const std::uint8_t* ys, const std::uint8_t* uv, std::uint8_t* o, int n, const void* weights);

// Video-range Y'CbCr weights for NV12 output: code = offset + r·r + g·g + b·b, rounded.
struct YCbCrWeights {
    float y[3], cb[3], cr[3];
};
// Luma codes of the leading multiple of 8 of n float pixels (each channel clamped to 0…1);
// returns how many were written, the rest is the caller's. Bit for bit the portable result.
int lumaRow(const float* s, std::uint8_t* o, int n, const YCbCrWeights& w);
// Cb, Cr pairs of 2 × 2 blocks from two full rows a and b (pixels 2k, 2k + 1 of each), for the
// leading multiple of 8 of `pairs` blocks; returns how many were written. The block's mean is
// ((a0 + a1) + b0) + b1 over 4, as the portable loop sums it.
int chromaRows(const float* a, const float* b, std::uint8_t* o, int pairs, const YCbCrWeights& w);

} // namespace kestrine::platform::image::detail::wide
