// TBitmap's pixel storage: large pictures get huge pages before they are cleared.
#include "bitmap.h"

#include "huge_pages.h"

void TBitmap::SetSize(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        width = height = 0;
    FWidth = width;
    FHeight = height;
    const std::size_t bytes = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
    if (bytes > FPixels.capacity()) {
        // Fresh storage, advised before anything touches it.
        std::vector<std::uint8_t> fresh;
        fresh.reserve(bytes);
        AdviseHugePages(fresh.data(), bytes);
        FPixels.swap(fresh);
    }
    FPixels.assign(bytes, 0);
}
