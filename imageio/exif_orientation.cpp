// Exif orientation: a reader of the one tag in the first directory, and the
// eight ways of placing the stored rows.
#include "exif_orientation.h"

#include <cstring>

namespace {

// Works out how a photograph is to be turned, then turns it. ExifOrientation walks the first
// directory of the TIFF data inside an Exif block and falls back to 1, as stored, for what it
// cannot read. Oriented takes such a number and builds the shown picture pixel by pixel. They
// share no state; the number is the link between them.
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;

} // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size)
{
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t* tiff = data + 6;
    const std::size_t length = size - 6;
    bool little;
    if (std::memcmp(tiff, "II", 2) == 0)
        little = true;
    else if (std::memcmp(tiff, "MM", 2) == 0)
        little = false;
    else
        return 1;
    // Neither reader checks bounds: the code before a call must have shown that at + 1, or at + 3
    // for u32, lies inside the block.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    const std::uint64_t directory = u32(4);
    if (directory + 2 > length)
        return 1;
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // In 64 bits an offset near 4 GiB cannot wrap round to a small one that passes the check
        // below.
        const std::uint64_t entry = directory + 2 + 12 * std::uint64_t{i};
        if (entry + 12 > length)
            return 1;
        if (u16(entry) != OrientationTag)
            continue;
        if (u16(entry + 2) != ShortType || u32(entry + 4) != 1)
            return 1;
        // A single 16-bit value fills the first two of the entry's four value bytes, in either
        // byte order.
        const std::uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

TBitmap Oriented(TBitmap picture, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return picture;
    const std::int32_t w = picture.Width();
    const std::int32_t h = picture.Height();
    const bool swap = orientation >= 5;
    TBitmap result;
    result.SetSizeUncleared(swap ? h : w, swap ? w : h);
    // For each shown pixel (x, y), the stored pixel (sx, sy) it comes from.
    for (std::int32_t y = 0; y < result.Height(); ++y) {
        std::uint8_t* out = result.ScanLine(y);
        for (std::int32_t x = 0; x < result.Width(); ++x) {
            std::int32_t sx = 0, sy = 0;
            // For 6 and a stored 4 x 3 picture the result is 3 x 4, and shown (0, 0) comes from
            // stored (0, 2), the bottom left corner.
            switch (orientation) {
            case 2: sx = w - 1 - x, sy = y; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sx = x, sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(out + 3 * x, picture.ScanLine(sy) + 3 * sx, 3);
        }
    }
    return result;
}
