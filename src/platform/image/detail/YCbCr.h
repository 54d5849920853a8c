#pragma once
// Video-range Y'CbCr <-> R'G'B' for NV12 frames. Values stay in the sRGB-encoded domain.
#include "platform/image/PixelBuffer.h"

namespace kestrine::platform::image::detail {

struct YCbCrCoefficients {
    float kr, kb; // luma weights of red and blue; green is 1 - kr - kb
};

inline YCbCrCoefficients coefficients(YCbCrMatrix m)
{
    return m == YCbCrMatrix::Bt601 ? YCbCrCoefficients{0.299f, 0.114f} : YCbCrCoefficients{0.2126f, 0.0722f};
}

// Red, green, blue in 0…1 to 8-bit code values (luma 16…235, chroma 16…240).
struct YCbCrEncoder {
    float yr, yg, yb, ur, ug, ub, vr, vg, vb;
    explicit YCbCrEncoder(YCbCrMatrix m)
    {
        const auto c = coefficients(m);
        const float kg = 1.0f - c.kr - c.kb;
        yr = 219.0f * c.kr; yg = 219.0f * kg; yb = 219.0f * c.kb;
        // Cb = (B - Y) / (2 (1 - kb)), Cr = (R - Y) / (2 (1 - kr)), scaled by 224.
        const float sb = 224.0f / (2.0f * (1.0f - c.kb));
        const float sr = 224.0f / (2.0f * (1.0f - c.kr));
        ur = -c.kr * sb; ug = -kg * sb; ub = (1.0f - c.kb) * sb;
        vr = (1.0f - c.kr) * sr; vg = -kg * sr; vb = -c.kb * sr;
    }
    float y(float r, float g, float b) const { return 16.0f + yr * r + yg * g + yb * b; }
    float cb(float r, float g, float b) const { return 128.0f + ur * r + ug * g + ub * b; }
    float cr(float r, float g, float b) const { return 128.0f + vr * r + vg * g + vb * b; }
};

// 8-bit code values to red, green, blue in 0…1 (not clamped).
struct YCbCrDecoder {
    float ys, rv, gu, gv, bu;
    explicit YCbCrDecoder(YCbCrMatrix m)
    {
        const auto c = coefficients(m);
        const float kg = 1.0f - c.kr - c.kb;
        ys = 1.0f / 219.0f;
        rv = 2.0f * (1.0f - c.kr) / 224.0f;
        bu = 2.0f * (1.0f - c.kb) / 224.0f;
        gu = -bu * c.kb / kg;
        gv = -rv * c.kr / kg;
    }
};

} // namespace kestrine::platform::image::detail
