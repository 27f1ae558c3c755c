// The codec's 24-bit picture: rows of 3 bytes per pixel, b0 b1 b2 = blue,
// green, red as in a bitmap scanline, row 0 at the top. Pixels only: reading
// and writing picture files lives in imageio.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

enum TPixelFormat { pf24bit };

// Pixel storage whose growth leaves the new bytes as the system gives them
// (fresh pages are zero anyway); SetSize clears them where it must.
template <class T>
struct TUnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUnclearedAllocator<U>;
    };
    TUnclearedAllocator() = default;
    template <class U>
    TUnclearedAllocator(const TUnclearedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;   // default-initialised: no store
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TPixelBytes = std::vector<std::uint8_t, TUnclearedAllocator<std::uint8_t>>;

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
    // The same for a caller that writes every pixel next: the pixels are
    // left unspecified instead of black.
    void SetSizeUncleared(std::int32_t width, std::int32_t height);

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
    TPixelBytes& Pixels() { return FPixels; }
    const TPixelBytes& Pixels() const { return FPixels; }

    friend bool operator==(const TBitmap&, const TBitmap&) = default;

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    TPixelBytes FPixels;
};
