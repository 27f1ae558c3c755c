// The codec's 24-bit picture: rows of 3 bytes per pixel, b0 b1 b2 = blue,
// green, red as in a bitmap scanline, row 0 at the top. Pixels only: reading
// and writing picture files lives in imageio.
#pragma once

#include <cstdint>
#include <vector>

enum TPixelFormat { pf24bit };

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(std::int32_t width, std::int32_t height) { SetSize(width, height); }

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    // Resizing keeps no pixel content; the new pixels are black.
    void SetWidth(std::int32_t width) { SetSize(width, FHeight); }
    void SetHeight(std::int32_t height) { SetSize(FWidth, height); }
    void SetSize(std::int32_t width, std::int32_t height);

    // This picture type is always 24 bits per pixel; other depths are
    // converted when a file is read.
    TPixelFormat PixelFormat() const { return pf24bit; }
    void SetPixelFormat(TPixelFormat) {}

    std::int32_t Stride() const { return 3 * FWidth; }
    std::uint8_t* ScanLine(std::int32_t row) { return FPixels.data() + static_cast<std::size_t>(row) * Stride(); }
    const std::uint8_t* ScanLine(std::int32_t row) const
    {
        return FPixels.data() + static_cast<std::size_t>(row) * Stride();
    }
    std::vector<std::uint8_t>& Pixels() { return FPixels; }
    const std::vector<std::uint8_t>& Pixels() const { return FPixels; }

    friend bool operator==(const TBitmap&, const TBitmap&) = default;

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<std::uint8_t> FPixels;
};
