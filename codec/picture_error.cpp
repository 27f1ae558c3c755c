// Squared error and PSNR of pictures.
#include "picture_error.h"

#include <algorithm>
#include <cmath>

TSquaredError PictureError(const TBitmap& source, const TBitmap& recon)
{
    TSquaredError e;
    const auto& a = source.Pixels();
    const auto& b = recon.Pixels();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Widening to int lets the difference go negative; its square is at most 65025, which fits
        // an int.
        const int d = int{a[i]} - int{b[i]};
        e.Sum += static_cast<std::uint64_t>(d * d);
    }
    e.Count = n;
    return e;
}

std::optional<double> PsnrDb(const TSquaredError& error)
{
    if (error.Count == 0 || error.Sum == 0)
        return std::nullopt;
    // For example, a Sum of 650250 over 10000 samples gives a mean of 65.025, a ratio of 1000 and
    // so 30 dB.
    const double mse = static_cast<double>(error.Sum) / static_cast<double>(error.Count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}
