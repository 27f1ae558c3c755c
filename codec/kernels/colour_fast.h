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

namespace colour_detail {

// trunc(v) for a v within 10^-11 of the integer q != 0.
inline std::int32_t TruncNear(long double v, std::int32_t q)
{
    return q > 0 ? q - (v < static_cast<long double>(q)) : q + (v > static_cast<long double>(q));
}

// clamp(trunc(v)) for a v that is n / d within 10^-11; the 80-bit value is
// computed only when d divides n and the clamp does not decide.
template <class Exact>
inline std::uint8_t ClampQuotient(std::int64_t n, std::int64_t d, Exact exact)
{
    const std::int64_t q = n / d;
    if (n % d != 0 || q <= 0 || q >= 256)
        return static_cast<std::uint8_t>(q <= 0 ? 0 : q >= 255 ? 255 : q);
    return static_cast<std::uint8_t>(TruncNear(exact(), static_cast<std::int32_t>(q)));
}

} // namespace colour_detail

// The same expressions as RGBToYCbCr, evaluated only where D divides N.
inline TYCbCr RGBToYCbCrFast(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    using colour_detail::TruncNear;
    const std::int32_t y = 299 * b0 + 587 * b1 + 114 * b2;         // Y * 1000
    const std::int32_t cb = -1687 * b0 - 3313 * b1 + 5000 * b2;    // Cb * 10000
    const std::int32_t cr = 5000 * b0 - 4187 * b1 - 813 * b2;      // Cr * 10000
    TYCbCr v{y / 1000, cb / 10000, cr / 10000};
    const long double x0 = b0, x1 = b1, x2 = b2;
    if (y % 1000 == 0 && v.Y != 0)
        v.Y = TruncNear((x0 * 0.299L + x1 * 0.587L) + x2 * 0.114L, v.Y);
    if (cb % 10000 == 0 && v.Cb != 0)
        v.Cb = TruncNear((x0 * -0.1687L - x1 * 0.3313L) + x2 * 0.5L, v.Cb);
    if (cr % 10000 == 0 && v.Cr != 0)
        v.Cr = TruncNear((x0 * 0.5L - x1 * 0.4187L) - x2 * 0.0813L, v.Cr);
    return v;
}

// The same expressions as YCbCrToRGB. A product with a zero input is an
// exact zero, so with Cr = 0 (b0), Cb = 0 (b2) or both (b1) the 80-bit value
// is exactly Y and the integer form decides alone.
inline void YCbCrToRGBFast(std::int32_t y, std::int32_t cb, std::int32_t cr, std::uint8_t* pixel)
{
    using colour_detail::ClampQuotient;
    constexpr std::int32_t Range = 1 << 20;
    if (y > -Range && y < Range && cb > -Range && cb < Range && cr > -Range && cr < Range) {
        const long double ly = y, lcb = cb, lcr = cr;
        const std::int64_t n0 = 1402 * std::int64_t{cr} + 1000 * std::int64_t{y};
        const std::int64_t n1 = 100000 * std::int64_t{y} - 34414 * std::int64_t{cb} - 71414 * std::int64_t{cr};
        const std::int64_t n2 = 1772 * std::int64_t{cb} + 1000 * std::int64_t{y};
        const std::uint8_t exactY = static_cast<std::uint8_t>(y <= 0 ? 0 : y >= 255 ? 255 : y);
        pixel[0] = cr == 0 ? exactY : ClampQuotient(n0, 1000, [&] { return lcr * 1.402L + ly; });
        pixel[1] = cb == 0 && cr == 0 ? exactY
                                      : ClampQuotient(n1, 100000, [&] { return (ly - lcb * 0.34414L) - lcr * 0.71414L; });
        pixel[2] = cb == 0 ? exactY : ClampQuotient(n2, 1000, [&] { return lcb * 1.772L + ly; });
        return;
    }
    YCbCrToRGB({y, cb, cr}, pixel);
}
