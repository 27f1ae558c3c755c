// The six statistics of the last encoding as the texts the user sees.
#include "statistics.h"

#include "zov.h"

std::string FormatFixed(std::int64_t n, std::int64_t d)
{
    std::string text = std::to_string(n / d) + ",";
    std::int64_t f = (n % d) * 100 / d;
    if (f < 10)
        text += "0";
    return text + std::to_string(f);
}

namespace {

std::string SizeText(std::int64_t bits) { return FormatFixed((bits + 7) / 8, 1024) + "K"; }

std::string PerCoefficientText(std::int64_t bits, std::int64_t count)
{
    if (count == 0)
        return "-";
    return FormatFixed(bits * 100 / count, 100);
}

} // namespace

TStatisticsText StatisticsText(const TZOV& codec)
{
    std::int64_t y = codec.FBitsY;
    std::int64_t c = std::int64_t{codec.FBitsCb} + codec.FBitsCr;
    std::int64_t t = c + y;
    std::int64_t ny = codec.FNonZeroY;
    std::int64_t nc = std::int64_t{codec.FNonZeroCb} + codec.FNonZeroCr;
    std::int64_t nt = nc + ny;
    return {SizeText(y), PerCoefficientText(y, ny), SizeText(c),
            PerCoefficientText(c, nc), SizeText(t), PerCoefficientText(t, nt)};
}
