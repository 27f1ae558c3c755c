// TBitmap's pixel storage: large pictures get huge pages before they are touched.
#include "bitmap.h"

#include "huge_pages.h"

#include <algorithm>

void TBitmap::SetSize(std::int32_t width, std::int32_t height)
{
    SetSizeUncleared(width, height);
    std::fill(FPixels.begin(), FPixels.end(), std::uint8_t{0});
}

void TBitmap::SetSizeUncleared(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        width = height = 0;
    FWidth = width;
    FHeight = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
    if (bytes > FPixels.capacity()) {
        // Fresh storage, advised before anything touches it.
        TPixelBytes fresh;
        fresh.reserve(bytes);
        AdviseHugePages(fresh.data(), bytes);
        FPixels.swap(fresh);
    }
    FPixels.resize(bytes);
}
