// The six statistics of an encoding as the texts the user sees.
#include "statistics.h"

#include "picture_codec.h"

// Turns bit and coefficient counts into display texts with integer arithmetic only, so decimals
// are cut off, not rounded. Both public overloads hand their per-plane counts to one helper, which
// merges the two chroma planes and derives the totals.
std::string FormatFixed(std::int64_t n, std::int64_t d, char decimalSeparator)
{
    std::string text = std::to_string(n / d) + decimalSeparator;
    // For n = 2500 and d = 1024 the quotient is 2 and the remainder 452 gives 45200 / 1024 = 44,
    // hence "2,44"; a fraction of 5 needs the extra zero to read "05".
    std::int64_t f = (n % d) * 100 / d;
    if (f < 10)
        text += "0";
    return text + std::to_string(f);
}

namespace {

// Bits round up to whole bytes first: 20000 bits are 2500 bytes, "2,44K".
std::string SizeText(std::int64_t bits, char separator) { return FormatFixed((bits + 7) / 8, 1024, separator) + "K"; }

std::string PerCoefficientText(std::int64_t bits, std::int64_t count, char separator)
{
    if (count == 0)
        return "-";
    return FormatFixed(bits * 100 / count, 100, separator);
}

// Texts of the luma, chroma and total sizes and bits per coefficient.
TStatisticsText TextsOf(std::int64_t bitsY, std::int64_t bitsCb, std::int64_t bitsCr, std::int64_t nonZeroY,
                        std::int64_t nonZeroCb, std::int64_t nonZeroCr, char separator)
{
    const std::int64_t y = bitsY;
    const std::int64_t c = bitsCb + bitsCr;
    // Totals come from the raw bits, so the displayed sizes need not add up exactly.
    const std::int64_t t = c + y;
    const std::int64_t ny = nonZeroY;
    const std::int64_t nc = nonZeroCb + nonZeroCr;
    const std::int64_t nt = nc + ny;
    // The initialisers follow the field order of TStatisticsText; as all are strings, a swap would
    // still compile.
    return {SizeText(y, separator), PerCoefficientText(y, ny, separator), SizeText(c, separator),
            PerCoefficientText(c, nc, separator), SizeText(t, separator), PerCoefficientText(t, nt, separator)};
}

} // namespace

TStatisticsText StatisticsText(const TStreamStatistics& statistics, char decimalSeparator)
{
    const TPlaneStatistics* p = statistics.Plane;
    return TextsOf(p[0].Bits, p[1].Bits, p[2].Bits, p[0].Significant, p[1].Significant, p[2].Significant,
                   decimalSeparator);
}

TStatisticsText StatisticsText(const TPictureEncoding& report, char decimalSeparator)
{
    return TextsOf(report.BitsY, report.BitsCb, report.BitsCr, report.NonZeroY, report.NonZeroCb, report.NonZeroCr,
                   decimalSeparator);
}
