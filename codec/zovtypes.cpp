// Zero-filled integer storage and the extended-precision colour conversion.
#include "zovtypes.h"

#include <cstdlib>
#include <new>

void IntMatrix::FreeStorage::operator()(void* p) const { std::free(p); }

IntArray NewIntArray(std::int32_t n)
{
    if (n <= 0)
        return nullptr;
    return IntArray(new std::int32_t[static_cast<std::size_t>(n)]());
}

IntMatrix NewIntMatrix(std::int32_t width, std::int32_t height)
{
    IntMatrix m;
    if (height <= 0)
        return m;
    if (width < 0)
        width = 0;
    // Pointer table first, then the rows back to back, in one allocation.
    std::size_t table = static_cast<std::size_t>(height) * sizeof(std::int32_t*);
    std::size_t rows = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::int32_t);
    // calloc hands out zeroed storage in which the pointers and integers
    // come to life implicitly.
    void* storage = std::calloc(table + rows, 1);
    if (!storage)
        throw std::bad_alloc();
    m.FStorage.reset(storage);
    m.FRows = static_cast<std::int32_t**>(storage);
    std::int32_t* row0 = reinterpret_cast<std::int32_t*>(static_cast<char*>(storage) + table);
    for (std::int32_t y = 0; y < height; ++y)
        m.FRows[y] = row0 + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    return m;
}

// Every operation below rounds to the 64-bit significand of long double and
// runs in the order written: a product is rounded before it is added. This
// file is compiled without contraction (-ffp-contract=off).
TYCbCr RGBToYCbCr(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    long double x0 = b0, x1 = b1, x2 = b2;
    long double y = (x0 * 0.299L + x1 * 0.587L) + x2 * 0.114L;
    long double cb = (x0 * -0.1687L - x1 * 0.3313L) + x2 * 0.5L;
    long double cr = (x0 * 0.5L - x1 * 0.4187L) - x2 * 0.0813L;
    return {static_cast<std::int32_t>(y), static_cast<std::int32_t>(cb), static_cast<std::int32_t>(cr)};
}

namespace {

// clamp(trunc(v)) into a byte, decided before any integer conversion so that
// values far outside the 32-bit range cannot overflow it.
std::uint8_t ClampTrunc(long double v)
{
    if (v >= 255.0L)
        return 255;
    if (v <= 0.0L)
        return 0;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

} // namespace

void YCbCrToRGB(const TYCbCr& c, std::uint8_t* pixel)
{
    long double y = c.Y, cb = c.Cb, cr = c.Cr;
    pixel[0] = ClampTrunc(cr * 1.402L + y);
    pixel[1] = ClampTrunc((y - cb * 0.34414L) - cr * 0.71414L);
    pixel[2] = ClampTrunc(cb * 1.772L + y);
}
