// Block order of the picture codec: places of pixels in a block's runs,
// and the moves of whole tiles between row buffers and runs.
#include "block_order.h"

#include "colour_rows.h"
#include "fastpath.h"
#include "huge_pages.h"
#include "x86/avx512.h"
#include "x86/block_order_avx2.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

namespace {

constexpr int TileBits = 8;   // TilePlaces = 2^TileBits

inline std::int32_t Reversed(std::int32_t v, int m)
{
    if (m == 0)
        return 0;
    std::uint32_t u = static_cast<std::uint32_t>(v);
    u = ((u >> 1) & 0x55555555u) | ((u & 0x55555555u) << 1);
    u = ((u >> 2) & 0x33333333u) | ((u & 0x33333333u) << 2);
    u = ((u >> 4) & 0x0F0F0F0Fu) | ((u & 0x0F0F0F0Fu) << 4);
    return static_cast<std::int32_t>(__builtin_bswap32(u) >> (32 - m));
}

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// Four base pixels x .. x + 3 at a time go together when they are always
// neighbours (no tile offset in the two lowest bits of x): place k of their
// four tiles comes from, or goes to, four neighbouring integers of one row
// buffer, so four lines are a 4 x 4 transpose away from the rows.
inline bool InQuads(const TBlockOrder& o)
{
    return o.Tile >= LinePlaces && (o.DXMask & 3) == 0 && o.Width >= 4;
}

// The base rows of the band [from, to): those whose rank g has
// from <= g * rows < to.
inline std::pair<std::size_t, std::size_t> BandBaseRows(const TBlockOrder& o, std::int32_t from, std::int32_t to)
{
    const std::int64_t rows = static_cast<std::int64_t>(o.RowDY.size());
    const std::int64_t count = static_cast<std::int64_t>(o.BaseY.size());
    auto rank = [&](std::int32_t row) {
        return static_cast<std::size_t>(std::clamp((std::max<std::int64_t>(row, 0) + rows - 1) / rows, std::int64_t{0}, count));
    };
    return {rank(from), std::max(rank(from), rank(to))};
}


// --- encoding: byte row buffers into byte runs ------------------------------
// Place by place: any tile.
void PackTiles(const TBlockOrder& o, std::int32_t ry, const std::uint8_t* const (&buffers)[3], const TByteRuns& runs)
{
    for (std::size_t i = 0; i < o.BaseX.size(); ++i) {
        const std::int32_t x = o.BaseX[i];
        const std::int32_t at = o.BaseRX[i] + ry;
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < o.Tile; ++k)
                runs.Run[p][at + k] = buffers[p][o.Offset[k] + x];
    }
}

// Sixteen base pixels x .. x + 15 at a time go together when they are
// always neighbours (no tile offset in the four lowest bits of x): place k
// of their sixteen tiles is 16 neighbouring bytes of one row buffer, so a
// line (16 places) of the sixteen tiles is a 16 x 16 byte transpose away
// from the rows. Such tiles are whole (256 places): a smaller tile holds
// the whole block, every bit of x among its offsets.
inline bool InSixteens(const TBlockOrder& o)
{
    return o.Tile == TilePlaces && (o.DXMask & 15) == 0 && o.Width >= 16;
}

// Transposes the 16 x 16 bytes of r (row i in r[i]): four rounds of byte
// interleaves, each pairing the rows that differ in one index bit, from
// the highest down, take the bits of the byte index into the row index.
inline void Transpose16(__m128i (&r)[16])
{
#pragma GCC unroll 4
    for (int bit = 8; bit >= 1; bit /= 2)
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            if ((i & bit) == 0) {
                const __m128i low = _mm_unpacklo_epi8(r[i], r[i | bit]);
                r[i | bit] = _mm_unpackhi_epi8(r[i], r[i | bit]);
                r[i] = low;
            }
}

void PackTileSixteens(const TBlockOrder& o, std::int32_t ry, const std::uint8_t* const (&buffers)[3],
                      const TByteRuns& runs)
{
    const int lines = o.Tile / LinePlaces;
    for (std::size_t i = 0; i < o.BaseX.size(); i += 16) {
        const std::int32_t x = o.BaseX[i];
        for (int p = 0; p < 3; ++p) {
            const std::uint8_t* buffer = buffers[p] + x;
            std::uint8_t* tile[16];
            for (int t = 0; t < 16; ++t)
                tile[t] = runs.Run[p] + o.BaseRX[i + static_cast<std::size_t>(t)] + ry;
            for (int j = 0; j < lines; ++j) {
                const std::int32_t* const off = o.Offset + LinePlaces * j;
                __m128i r[16];   // r[k]: place 16 j + k of the sixteen tiles
                for (int k = 0; k < 16; ++k)
                    r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + off[k]));
                Transpose16(r);   // r[t]: line j of tile t
                for (int t = 0; t < 16; ++t)
                    _mm_store_si128(reinterpret_cast<__m128i*>(tile[t] + LinePlaces * j), r[t]);
            }
        }
    }
}

} // namespace

TBlockOrder MakeOrder(TPoint dim)
{
    TBlockOrder o;
    o.Width = dim.X;
    o.Height = dim.Y;
    const int m = std::countr_zero(static_cast<std::uint32_t>(dim.X)) + std::countr_zero(static_cast<std::uint32_t>(dim.Y));
    o.RX.resize(static_cast<std::size_t>(dim.X));
    o.RY.resize(static_cast<std::size_t>(dim.Y));
    SpreadTables(dim, o.RX.data(), o.RY.data());
    for (std::int32_t& v : o.RX)
        v = Reversed(v, m);
    for (std::int32_t& v : o.RY)
        v = Reversed(v, m);
    o.Tile = 1 << std::min(m, TileBits);
    const std::int32_t low = o.Tile - 1;
    std::int32_t xBits = 0;
    for (std::int32_t v : o.RX)
        xBits |= v & low;
    // Place k of a tile: the pixel whose x gives k's x bits and whose y
    // gives the rest (the x and y whose places are below a tile).
    std::int32_t xOf[TilePlaces] = {}, yOf[TilePlaces] = {};
    for (std::int32_t x = 0; x < o.Width; ++x)
        if (o.RX[static_cast<std::size_t>(x)] < o.Tile)
            xOf[o.RX[static_cast<std::size_t>(x)]] = x;
    for (std::int32_t y = 0; y < o.Height; ++y)
        if (o.RY[static_cast<std::size_t>(y)] < o.Tile)
            yOf[o.RY[static_cast<std::size_t>(y)]] = y;
    std::int32_t dx[TilePlaces] = {}, dy[TilePlaces] = {};
    for (int k = 0; k < o.Tile; ++k) {
        dx[k] = xOf[k & xBits];
        dy[k] = yOf[k & ~xBits];
        o.DXMask |= dx[k];
        o.DYMask |= dy[k];
    }
    // The subsets of DYMask in ascending order.
    for (std::int32_t s = 0;; s = (s - o.DYMask) & o.DYMask) {
        o.RowDY.push_back(s);
        if (s == o.DYMask)
            break;
    }
    // Rows a line longer than the width: rows of a power-of-two width
    // would share cache sets, and the places of a tile would fall into a
    // few sets of the first-level cache.
    o.RowStride = o.Width + LinePlaces;
    std::vector<std::int32_t> rowOf(static_cast<std::size_t>(o.DYMask) + 1);
    for (std::size_t r = 0; r < o.RowDY.size(); ++r)
        rowOf[static_cast<std::size_t>(o.RowDY[r])] = static_cast<std::int32_t>(r);
    for (int k = 0; k < o.Tile; ++k)
        o.Offset[k] = rowOf[static_cast<std::size_t>(dy[k])] * o.RowStride + dx[k];
    for (std::int32_t x = 0; x < o.Width; ++x)
        if ((x & o.DXMask) == 0) {
            o.BaseX.push_back(x);
            o.BaseRX.push_back(o.RX[static_cast<std::size_t>(x)]);
        }
    for (std::int32_t y = 0; y < o.Height; ++y)
        if ((y & o.DYMask) == 0)
            o.BaseY.push_back(y);
    return o;
}


void TRowBuffers::Fit(std::size_t size)
{
    if (Y.size() < size) {
        Y.resize(size);
        Cb.resize(size);
        Cr.resize(size);
    }
}

void TRowBuffers::FitBytes(std::size_t size)
{
    if (Bytes.size() < 3 * size)
        Bytes.resize(3 * size);
}

// The block at pos of the picture into its three byte runs, at reversed places.
void GatherRuns(const TBitmap& picture, TPoint pos, const TBlockOrder& o, TRowBuffers& rows, const TByteRuns& runs,
                std::int32_t from, std::int32_t to)
{
    const std::size_t w = static_cast<std::size_t>(o.RowStride);
    const std::size_t size = o.RowDY.size() * w;
    rows.FitBytes(size);
    std::uint8_t* const planes = rows.Bytes.data();
    const std::uint8_t* const buffers[3] = {planes, planes + size, planes + 2 * size};
    const bool sixteens = InSixteens(o);
    const bool avx2 = ActiveKernels() == TKernelSet::Avx2;
    const bool avx512 = avx2 && CpuHasAvx512();
    const auto [first, last] = BandBaseRows(o, from, to);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(o.Width);
    for (std::size_t g = first; g < last; ++g) {
        const std::int32_t y = o.BaseY[g];
        for (std::size_t r = 0; r < o.RowDY.size(); ++r) {
            RGBRowToYCbCrBytes(picture.ScanLine(pos.Y + y + o.RowDY[r]) + 3 * static_cast<std::size_t>(pos.X),
                               o.Width, planes + r * w, planes + size + r * w, planes + 2 * size + r * w);
            // The same row of the next base rows, while this group's rows
            // are converted: the rows lie far apart in the picture, more
            // streams than the processor's prefetcher follows.
            if (g + 1 < last) {
                const char* next = reinterpret_cast<const char*>(picture.ScanLine(pos.Y + o.BaseY[g + 1] + o.RowDY[r]) +
                                                                 3 * static_cast<std::size_t>(pos.X));
                for (std::size_t b = 0; b < rowBytes; b += 64)
                    _mm_prefetch(next + b, _MM_HINT_T0);
            }
        }
        const std::int32_t ry = o.RY[static_cast<std::size_t>(y)];
        if (!sixteens)
            PackTiles(o, ry, buffers, runs);
        else if (avx512)
            PackTileSixteensAvx512(o, ry, buffers, runs);
        else if (avx2)
            PackTileSixteensAvx2(o, ry, buffers, runs);
        else
            PackTileSixteens(o, ry, buffers, runs);
    }
}

// A byte run as integers: Y unsigned, Cb and Cr signed.
void Widen(const std::uint8_t* from, std::int32_t n, bool isSigned, std::int32_t* to)
{
    if (isSigned)
        for (std::int32_t i = 0; i < n; ++i)
            to[i] = static_cast<std::int8_t>(from[i]);
    else
        for (std::int32_t i = 0; i < n; ++i)
            to[i] = from[i];
}

namespace {

// --- decoding: integer runs into row buffers ---------------------------------
// Place by place: any tile.
void UnpackTiles(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    std::int32_t* buffers[3] = {rows.Y.data(), rows.Cb.data(), rows.Cr.data()};
    for (std::size_t i = 0; i < o.BaseX.size(); ++i) {
        const std::int32_t x = o.BaseX[i];
        const std::int32_t at = o.BaseRX[i] + ry;
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < o.Tile; ++k)
                buffers[p][o.Offset[k] + x] = runs[p][at + k];
    }
}

// The four tiles of a quad lie far apart in a large run, so while line j
// of them is copied, line j of the next quad's tiles is fetched. The lines
// j of all these tiles share a cache set (the tiles lie powers of two
// apart), so one plane is done at a time.
void UnpackTileQuads(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    const int lines = o.Tile / LinePlaces;
    std::int32_t* buffers[3] = {rows.Y.data(), rows.Cb.data(), rows.Cr.data()};
    const std::size_t count = o.BaseX.size();
    for (int p = 0; p < 3; ++p) {
        const std::int32_t* const run = runs[p] + ry;
        for (std::size_t i = 0; i < count; i += 4) {
            std::int32_t* buffer = buffers[p] + o.BaseX[i];
            const std::size_t next = i + 4 < count ? i + 4 : i;
            const __m128i* tile[4];
            const char* ahead[4];
            for (int k = 0; k < 4; ++k) {
                tile[k] = reinterpret_cast<const __m128i*>(run + o.BaseRX[i + k]);
                ahead[k] = reinterpret_cast<const char*>(run + o.BaseRX[next + k]);
            }
            for (int j = 0; j < lines; ++j) {
                for (int k = 0; k < 4; ++k)
                    _mm_prefetch(ahead[k] + 4 * LinePlaces * j, _MM_HINT_T0);
                const std::int32_t* const off = o.Offset + LinePlaces * j;
                const int at = 4 * j;
                for (int q = 0; q < 4; ++q) {
                    __m128i a = _mm_load_si128(tile[0] + at + q), b = _mm_load_si128(tile[1] + at + q);
                    __m128i c = _mm_load_si128(tile[2] + at + q), d = _mm_load_si128(tile[3] + at + q);
                    Transpose4(a, b, c, d);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + off[4 * q]), a);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + off[4 * q + 1]), b);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + off[4 * q + 2]), c);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + off[4 * q + 3]), d);
                }
            }
        }
    }
}

} // namespace

// The three runs of a block, samples at reversed places, into the picture.
void ScatterRuns(std::int32_t* const (&runs)[3], const TBlockOrder& o, TPoint pos, TRowBuffers& rows,
                 TBitmap& picture, std::int32_t from, std::int32_t to)
{
    const std::size_t w = static_cast<std::size_t>(o.RowStride);
    rows.Fit(o.RowDY.size() * w);
    const bool quads = InQuads(o);
    const auto [first, last] = BandBaseRows(o, from, to);
    for (std::size_t g = first; g < last; ++g) {
        const std::int32_t y = o.BaseY[g];
        const std::int32_t ry = o.RY[static_cast<std::size_t>(y)];
        quads ? UnpackTileQuads(o, ry, rows, runs) : UnpackTiles(o, ry, rows, runs);
        for (std::size_t r = 0; r < o.RowDY.size(); ++r)
            YCbCrRowToRGB(rows.Y.data() + r * w, rows.Cb.data() + r * w, rows.Cr.data() + r * w, o.Width,
                          picture.ScanLine(pos.Y + y + o.RowDY[r]) + 3 * static_cast<std::size_t>(pos.X));
    }
}

void TStorageCache::TFree::operator()(std::uint8_t* p) const { std::free(p); }

TStorageCache::TBytes TStorageCache::Take(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        for (auto it = FKept.begin(); it != FKept.end(); ++it)
            if (it->first == bytes) {
                TBytes storage = std::move(it->second);
                FKept.erase(it);
                return storage;
            }
    }
    TBytes storage(static_cast<std::uint8_t*>(std::malloc(bytes)));
    if (!storage)
        throw std::bad_alloc();
    AdviseHugePages(storage.get(), bytes);
    return storage;
}

void TStorageCache::Give(std::size_t bytes, TBytes storage)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FKept.emplace_back(bytes, std::move(storage));
}

TRunStorage::TRunStorage(std::size_t places, std::size_t bytesPerPlace, bool zeroed)
    : FPlaces(places), FBytes(places * bytesPerPlace)
{
    if (FBytes == 0)
        return;
    // Uncleared storage of a few huge pages or more starts on a huge page,
    // so that all of it can be backed by them (a 4 KB page faults alone).
    constexpr std::size_t Huge = std::size_t{2} << 20;
    if (!zeroed && FBytes >= 2 * Huge)
        FData.reset(static_cast<std::uint8_t*>(std::aligned_alloc(Huge, (FBytes + Huge - 1) / Huge * Huge)));
    else
        FData.reset(static_cast<std::uint8_t*>(zeroed ? std::calloc(FBytes, 1) : std::malloc(FBytes)));
    if (!FData)
        throw std::bad_alloc();
    AdviseHugePages(FData.get(), FBytes);
}

TRunStorage::TRunStorage(std::size_t places, std::size_t bytesPerPlace, TStorageCache& cache)
    : FPlaces(places), FBytes(places * bytesPerPlace), FCache(&cache)
{
    if (FBytes > 0)
        FData = cache.Take(FBytes);
}

TRunStorage::~TRunStorage()
{
    if (FCache && FData)
        FCache->Give(FBytes, std::move(FData));
}
