// Converts the strips of a block's inverse transform into the picture.
#include "strip_scatter.h"

#include "colour_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <emmintrin.h>

namespace {

// The pixel offset of every place bit of a block: RX and RY are sums of
// single place bits, one per pixel bit. Empty if the order is not of that
// kind.
std::vector<TPoint> BitPixels(const TBlockOrder& o)
{
    const std::int64_t n = static_cast<std::int64_t>(o.Width) * o.Height;
    const int bits = std::countr_zero(static_cast<std::uint64_t>(n));
    std::vector<TPoint> pixel(static_cast<std::size_t>(bits));
    std::vector<bool> seen(static_cast<std::size_t>(bits), false);
    auto take = [&](const std::vector<std::int32_t>& r, std::int32_t side, bool isX) {
        for (std::int32_t v = 1; v < side; v <<= 1) {
            const std::uint32_t place = static_cast<std::uint32_t>(r[static_cast<std::size_t>(v)]);
            if (!std::has_single_bit(place) || std::countr_zero(place) >= bits)
                return false;
            const std::size_t b = static_cast<std::size_t>(std::countr_zero(place));
            if (seen[b])
                return false;
            seen[b] = true;
            pixel[b] = isX ? TPoint{v, 0} : TPoint{0, v};
        }
        // Every entry is the sum of those of its bits: of its lowest bit's
        // and of the rest's.
        if (r[0] != 0)
            return false;
        for (std::int32_t v = 1; v < side; ++v)
            if (r[static_cast<std::size_t>(v)] !=
                (r[static_cast<std::size_t>(v & (v - 1))] | r[static_cast<std::size_t>(v & -v)]))
                return false;
        return true;
    };
    if (!take(o.RX, o.Width, true) || !take(o.RY, o.Height, false))
        return {};
    return pixel;
}

// The pixel offset of a place: the sum of those of its bits.
TPoint PixelOf(const std::vector<TPoint>& bitPixel, std::uint32_t place)
{
    TPoint p;
    for (; place != 0; place &= place - 1) {
        const TPoint& bit = bitPixel[static_cast<std::size_t>(std::countr_zero(place))];
        p.X += bit.X;
        p.Y += bit.Y;
    }
    return p;
}

// Rows of patch pixels (fx, fy) at fy * kx + fx; empty unless the rows'
// places form a kx x ky patch with kx a multiple of 4.
std::vector<std::int32_t> PatchRows(const std::vector<TPoint>& bitPixel, const TStripShape& shape, std::int32_t& kx,
                                    std::int32_t& ky)
{
    std::vector<TPoint> fine(static_cast<std::size_t>(shape.Rows));
    kx = ky = 0;
    for (std::int32_t r = 0; r < shape.Rows; ++r) {
        const TPoint p = PixelOf(bitPixel, static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(shape.Columns));
        fine[static_cast<std::size_t>(r)] = p;
        kx = std::max(kx, p.X + 1);
        ky = std::max(ky, p.Y + 1);
    }
    if (static_cast<std::int64_t>(kx) * ky != shape.Rows || kx % 4 != 0)
        return {};
    std::vector<std::int32_t> rowOf(static_cast<std::size_t>(shape.Rows));
    for (std::int32_t r = 0; r < shape.Rows; ++r)
        rowOf[static_cast<std::size_t>(fine[static_cast<std::size_t>(r)].Y * kx + fine[static_cast<std::size_t>(r)].X)] =
            r;
    return rowOf;
}

} // namespace

TStripScatter::TStripScatter(const TBlockOrder& o, const TStripShape& shape, TPoint pos, TBitmap& picture)
    : FShape(shape), FPos(pos), FPicture(picture)
{
    if (shape.Columns == 0 || shape.Width % 4 != 0)
        return;
    FBitPixel = BitPixels(o);
    if (FBitPixel.empty())
        return;
    FRowOf = PatchRows(FBitPixel, shape, FKX, FKY);
    if (FRowOf.empty())
        return;
    FColumnPixel.resize(static_cast<std::size_t>(shape.Width));
    for (std::int32_t j = 0; j < shape.Width; ++j)
        FColumnPixel[static_cast<std::size_t>(j)] = Pixel(j);
    const std::size_t row = static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(FKX);
    for (std::vector<std::int32_t>& gathered : FGathered)
        gathered.resize(row);
    FColour.resize(3 * row);
    FStripOrder.resize(static_cast<std::size_t>(shape.Columns / shape.Width));
    std::iota(FStripOrder.begin(), FStripOrder.end(), 0);
    std::vector<TPoint> base(FStripOrder.size());
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = Pixel(static_cast<std::int32_t>(i) * shape.Width);
    std::sort(FStripOrder.begin(), FStripOrder.end(), [&](std::int32_t a, std::int32_t b) {
        const TPoint& pa = base[static_cast<std::size_t>(a)];
        const TPoint& pb = base[static_cast<std::size_t>(b)];
        return pa.Y != pb.Y ? pa.Y < pb.Y : pa.X < pb.X;
    });
}

TPoint TStripScatter::Pixel(std::int32_t place) const
{
    return PixelOf(FBitPixel, static_cast<std::uint32_t>(place));
}

void TStripScatter::operator()(std::int32_t c0, const std::int32_t* const (&strips)[3])
{
    const std::int32_t w = FShape.Width;
    const std::size_t kx = static_cast<std::size_t>(FKX);
    const TPoint base = Pixel(c0);
    // Where column j's pixels of patch row fy go.
    auto at = [&](std::int32_t j, std::int32_t fy) {
        const TPoint& offset = FColumnPixel[static_cast<std::size_t>(j)];
        return FPicture.ScanLine(FPos.Y + base.Y + offset.Y + fy) +
               3 * static_cast<std::size_t>(FPos.X + base.X + offset.X);
    };
    // The picture is far larger than the cache, and its lines of a patch
    // row lie far apart: they are asked for two patch rows ahead.
    auto fetch = [&](std::int32_t fy) {
        if (fy < FKY)
            for (std::int32_t j = 0; j < w; ++j) {
                std::uint8_t* line = at(j, fy);
                __builtin_prefetch(line, 1, 3);
                __builtin_prefetch(line + 3 * kx - 1, 1, 3);
            }
    };
    fetch(0);
    fetch(1);
    for (std::int32_t fy = 0; fy < FKY; ++fy) {
        const std::int32_t* rowOf = FRowOf.data() + static_cast<std::size_t>(fy) * kx;
        // Patch row fy of every column, pixel after pixel: 4 x 4 transposes
        // of four strip rows (four neighbouring pixels) by four columns.
        for (int p = 0; p < 3; ++p) {
            std::int32_t* to = FGathered[p].data();
            for (std::size_t fx = 0; fx < kx; fx += 4) {
                const std::int32_t* a = strips[p] + static_cast<std::ptrdiff_t>(rowOf[fx]) * w;
                const std::int32_t* b = strips[p] + static_cast<std::ptrdiff_t>(rowOf[fx + 1]) * w;
                const std::int32_t* c = strips[p] + static_cast<std::ptrdiff_t>(rowOf[fx + 2]) * w;
                const std::int32_t* d = strips[p] + static_cast<std::ptrdiff_t>(rowOf[fx + 3]) * w;
                for (std::int32_t j = 0; j < w; j += 4) {
                    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
                    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
                    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j));
                    const __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + j));
                    const __m128i ab0 = _mm_unpacklo_epi32(va, vb), ab1 = _mm_unpackhi_epi32(va, vb);
                    const __m128i cd0 = _mm_unpacklo_epi32(vc, vd), cd1 = _mm_unpackhi_epi32(vc, vd);
                    std::int32_t* o = to + static_cast<std::size_t>(j) * kx + fx;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi64(ab0, cd0));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + kx), _mm_unpackhi_epi64(ab0, cd0));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * kx), _mm_unpacklo_epi64(ab1, cd1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * kx), _mm_unpackhi_epi64(ab1, cd1));
                }
            }
        }
        fetch(fy + 2);
        YCbCrRowToRGB(FGathered[0].data(), FGathered[1].data(), FGathered[2].data(), w * FKX, FColour.data());
        const std::uint8_t* from = FColour.data();
        // Copies of constant size, inlined: patches are 16 pixels wide, 8 in
        // blocks of 64 strip rows.
        if (kx == 16) {
            for (std::int32_t j = 0; j < w; ++j, from += 48)
                std::memcpy(at(j, fy), from, 48);
        } else if (kx == 8) {
            for (std::int32_t j = 0; j < w; ++j, from += 24)
                std::memcpy(at(j, fy), from, 24);
        } else {
            for (std::int32_t j = 0; j < w; ++j, from += 3 * kx)
                std::memcpy(at(j, fy), from, 3 * kx);
        }
    }
}
