// The colour conversion in integer arithmetic, with the 80-bit formula as
// the fallback where the integer form cannot decide.
//
// Why it gives the 80-bit results: each formula is a sum of integer inputs
// times decimal constants, i.e. N / D exactly for an integer N (D = 1000 or
// 10000 forward, 1000 or 100000 back). The 80-bit evaluation differs from
// N / D by its rounding errors: the constants and each rounded product and
// sum are off by at most 2^-64 relative, in all below 10^-11 for the inputs
// handled here (|value| < 2^22). When D does not divide N, N / D is at least
// 1 / D >= 10^-5 from every integer, so truncation toward zero gives the
// truncated quotient N / D of integer division. When D divides N the 80-bit
// value lies a hair above or below the integer N / D and only the formula
// itself can say on which side; the integer form decides only where both
// sides truncate alike (0 forward; below 1 or above 255 when clamped), and
// otherwise falls back. tests/fastpath checks all 16777216 pixels forward.
#pragma once

#include "zovtypes.h"

#include <cstdint>

inline TYCbCr RGBToYCbCrFast(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    const std::int32_t y = 299 * b0 + 587 * b1 + 114 * b2;         // Y * 1000
    const std::int32_t cb = -1687 * b0 - 3313 * b1 + 5000 * b2;    // Cb * 10000
    const std::int32_t cr = 5000 * b0 - 4187 * b1 - 813 * b2;      // Cr * 10000
    const bool exact = (y % 1000 == 0 && y != 0) || (cb % 10000 == 0 && cb != 0) || (cr % 10000 == 0 && cr != 0);
    if (exact)
        return RGBToYCbCr(b0, b1, b2);
    return {y / 1000, cb / 10000, cr / 10000};
}

namespace colour_detail {

// clamp(trunc(n / d)) where the 80-bit value lies within 10^-11 of n / d;
// -1 when only the 80-bit formula can decide.
inline int ClampQuotient(std::int64_t n, std::int64_t d)
{
    const std::int64_t q = n / d;
    if (n % d != 0 || q <= 0 || q >= 256)
        return q <= 0 ? 0 : q >= 255 ? 255 : static_cast<int>(q);
    return -1;
}

} // namespace colour_detail

inline void YCbCrToRGBFast(std::int32_t y, std::int32_t cb, std::int32_t cr, std::uint8_t* pixel)
{
    constexpr std::int32_t Range = 1 << 20;
    if (y > -Range && y < Range && cb > -Range && cb < Range && cr > -Range && cr < Range) {
        const int p0 = colour_detail::ClampQuotient(1402 * std::int64_t{cr} + 1000 * std::int64_t{y}, 1000);
        const int p1 = colour_detail::ClampQuotient(
            100000 * std::int64_t{y} - 34414 * std::int64_t{cb} - 71414 * std::int64_t{cr}, 100000);
        const int p2 = colour_detail::ClampQuotient(1772 * std::int64_t{cb} + 1000 * std::int64_t{y}, 1000);
        if (p0 >= 0 && p1 >= 0 && p2 >= 0) {
            pixel[0] = static_cast<std::uint8_t>(p0);
            pixel[1] = static_cast<std::uint8_t>(p1);
            pixel[2] = static_cast<std::uint8_t>(p2);
            return;
        }
    }
    YCbCrToRGB({y, cb, cr}, pixel);
}
