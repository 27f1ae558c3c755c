// The coding statistics of a stream, and the same as text, the way the
// compression control window and the converter show them: sizes in K and
// bits per significant coefficient, two truncated decimals after the
// decimal separator (a comma unless told).
#pragma once

#include <cstdint>
#include <string>

struct TPictureEncoding;

// Per plane (Y, Cb, Cr): the bits of its records (the header counts with
// Y) and the first-pass significant coefficients, which are the ones that
// decode to values other than zero.
struct TPlaneStatistics {
    std::int32_t Bits = 0;
    std::int32_t Significant = 0;
};
struct TStreamStatistics {
    TPlaneStatistics Plane[3];
    std::int32_t Bits() const { return Plane[0].Bits + Plane[1].Bits + Plane[2].Bits; }
    std::int32_t Significant() const { return Plane[0].Significant + Plane[1].Significant + Plane[2].Significant; }
};

// n / d with two truncated decimals after decimalSeparator (n >= 0, d > 0).
std::string FormatFixed(std::int64_t n, std::int64_t d, char decimalSeparator = ',');

struct TStatisticsText {
    std::string LumaSize;      // "2,44K"
    std::string LumaPerQ;      // "5,00", or "-" when no luma coefficient survives
    std::string ChromaSize;
    std::string ChromaPerQ;
    std::string TotalSize;
    std::string TotalPerQ;
};

// Texts of the six statistics. Products and sums are formed in 64 bits; a
// bits-per-coefficient figure whose count is 0 is "-".
TStatisticsText StatisticsText(const TStreamStatistics& statistics, char decimalSeparator = ',');
// The same of what EncodePicture reported.
TStatisticsText StatisticsText(const TPictureEncoding& report, char decimalSeparator = ',');
