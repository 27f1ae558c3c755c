// The statistics' texts with either decimal separator: the comma stays the
// default, a point gives the same digits.
#include "../../codec/picture_codec.h"
#include "../../codec/statistics.h"

#include <gtest/gtest.h>

// Formats the same numbers with a comma and with a point and compares both with fixed texts, first
// for single quotients, then for a whole report.
TEST(Statistics, SeparatorChangesOnlyTheSeparator)
{
    const struct {
        std::int64_t n, d;
        const char* comma;
        const char* point;
    } cases[] = {
        {1536, 1024, "1,50", "1.50"},
        {1023, 1024, "0,99", "0.99"},   // truncated, not rounded
        {5, 100, "0,05", "0.05"},
        {(std::int64_t{1} << 40) + 1, 3, "366503875925,66", "366503875925.66"},   // beyond 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.n, c.d), c.comma);
        EXPECT_EQ(FormatFixed(c.n, c.d, '.'), c.point);
    }

    // Cr has bits but no coefficients, and chroma still gets a ratio because Cb and Cr are summed
    // first: 5501 / 700 = 7.858, cut to 7.85. Sizes are bits / 8 / 1024, so 20000 bits give 2.44K.
    // The total is 25501 bits over 4700 coefficients, 5.42.
    TPictureEncoding report;
    report.BitsY = 20000, report.BitsCb = 3000, report.BitsCr = 2501;
    report.NonZeroY = 4000, report.NonZeroCb = 700, report.NonZeroCr = 0;
    const TStatisticsText comma = StatisticsText(report);
    const TStatisticsText point = StatisticsText(report, '.');
    EXPECT_EQ((std::vector<std::string>{comma.LumaSize, comma.LumaPerQ, comma.ChromaSize, comma.ChromaPerQ,
                                        comma.TotalSize, comma.TotalPerQ}),
              (std::vector<std::string>{"2,44K", "5,00", "0,67K", "7,85", "3,11K", "5,42"}));
    EXPECT_EQ((std::vector<std::string>{point.LumaSize, point.LumaPerQ, point.ChromaSize, point.ChromaPerQ,
                                        point.TotalSize, point.TotalPerQ}),
              (std::vector<std::string>{"2.44K", "5.00", "0.67K", "7.85", "3.11K", "5.42"}));
}
