// How far a reconstruction is from its source: the squared error over every
// byte of the two pictures and its peak signal-to-noise ratio, the figure
// zovconv prints and the PSNR target of rate control aims at.
#pragma once

#include "bitmap.h"

#include <cstdint>
#include <optional>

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
