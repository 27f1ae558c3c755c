// The coding statistics as text, the way the compression control window and
// the converter show them: sizes in K and bits per significant coefficient,
// two truncated decimals after the decimal separator (a comma unless told).
#pragma once

#include <cstdint>
#include <string>

class TZOV;
struct TPictureEncoding;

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

// Texts of the six statistics of the last Encode. Products and sums are
// formed in 64 bits; a bits-per-coefficient figure whose count is 0 is "-".
TStatisticsText StatisticsText(const TZOV& codec, char decimalSeparator = ',');
// The same of what EncodePicture reported.
TStatisticsText StatisticsText(const TPictureEncoding& report, char decimalSeparator = ',');
