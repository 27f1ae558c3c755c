// Peak signal-to-noise ratio of a reconstruction against its source.
#pragma once

#include "../codec/bitmap.h"

#include <cstdint>
#include <optional>
#include <string>

// Sum of squared differences and the number of samples compared.
struct TSquaredError {
    std::uint64_t Sum = 0;
    std::uint64_t Count = 0;
};

// Over every byte of two pictures of the same size (recon has the source's size).
TSquaredError PictureError(const TBitmap& source, const TBitmap& recon);

// 10 log10(255^2 / mean squared error) in dB; none when the error is 0 (the
// ratio is infinite) or nothing was compared. The peak is 255 for every
// plane (Y spans 0..255, Cb and Cr -127..127).
std::optional<double> PsnrDb(const TSquaredError& error);

// The same with two decimals after a point ("34.56"); "inf" when the error
// is 0, "-" when nothing was compared.
std::string PsnrText(const TSquaredError& error);
