// Unit zovtypes: zero-filled 32-bit integer storage and the conversion of one
// pixel between its three bytes and the integer colour triple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the colour conversion needs the 80-bit extended format");

// Zero-filled array of 32-bit signed integers; null for n = 0.
using IntArray = std::unique_ptr<std::int32_t[]>;
IntArray NewIntArray(std::int32_t n);

// Row matrix: one zero-filled allocation holding a table of height row
// pointers followed by the height rows of width integers, back to back.
class IntMatrix {
public:
    IntMatrix() = default;
    std::int32_t* operator[](std::int32_t y) const { return FRows[y]; }
    std::int32_t** Rows() const { return FRows; }
    explicit operator bool() const { return FRows != nullptr; }

private:
    friend IntMatrix NewIntMatrix(std::int32_t width, std::int32_t height);
    struct FreeStorage {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, FreeStorage> FStorage;
    std::int32_t** FRows = nullptr;
};
// A height of 0 gives a null matrix; a width of 0 gives pointers to empty rows.
IntMatrix NewIntMatrix(std::int32_t width, std::int32_t height);

struct TYCbCr {
    std::int32_t Y;
    std::int32_t Cb;
    std::int32_t Cr;
    friend bool operator==(const TYCbCr&, const TYCbCr&) = default;
};

// Pixel bytes b0, b1, b2 as they stand in a 24-bit scanline (blue, green,
// red). Extended precision, rounding after every operation, truncation
// toward zero.
TYCbCr RGBToYCbCr(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);
void YCbCrToRGB(const TYCbCr& c, std::uint8_t* pixel);

// Packed form: b0 in bits 0..7, b1 in 8..15, b2 in 16..23; top byte ignored.
inline TYCbCr RGBToYCbCr(std::uint32_t pixel)
{
    return RGBToYCbCr(static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                      static_cast<std::uint8_t>(pixel >> 16));
}
