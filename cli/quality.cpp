// PSNR of pictures and planes.
#include "quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TSquaredError PictureError(const TBitmap& source, const TBitmap& recon)
{
    TSquaredError e;
    const auto& a = source.Pixels();
    const auto& b = recon.Pixels();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int{a[i]} - int{b[i]};
        e.Sum += static_cast<std::uint64_t>(d * d);
    }
    e.Count = n;
    return e;
}

std::string PsnrText(const TSquaredError& error)
{
    if (error.Count == 0)
        return "-";
    if (error.Sum == 0)
        return "inf";
    const double mse = static_cast<double>(error.Sum) / static_cast<double>(error.Count);
    const double db = 10.0 * std::log10(255.0 * 255.0 / mse);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    for (char* p = text; *p; ++p)
        if (*p == '.')
            *p = ',';
    return text;
}
