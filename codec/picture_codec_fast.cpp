// Block-at-a-time encoding from and decoding into a picture, on one thread.
//
// A block's samples move between the picture and a run at the places the
// butterflies need. The forward transform is the butterflies after the
// index bit reversal of the bisection order, so a sample put straight at
// the bit-reversed place of its bisection index leaves ForwardButterflies
// as the coefficients in their own order; InverseButterfliesAscending
// leaves the samples at those same places again. Neither direction needs a
// reversal pass or the codec object's planes.
//
// The places: with rx[x] and ry[y] the bit reversals of the bisection
// spreads of x and y (disjoint bits), pixel (x, y) of a block stands at
// rx[x] + ry[y]. The 16 consecutive places of one 64-byte line belong to
// the pixels at 16 fixed offsets (dx[e], dy[e]) from a base pixel, spread
// over the block. The picture is converted a few whole block rows at a
// time into row buffers, from which whole lines are written (decoding: the
// lines are read into the row buffers, which are then converted).
#include "picture_codec.h"

#include "colour_fast.h"
#include "fastpath.h"
#include "huge_pages.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int LineBits = 4;
constexpr int LinePlaces = 1 << LineBits;

// Where a block's pixels stand in its runs.
struct TBlockOrder {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::int32_t> RX, RY;   // place = RX[x] + RY[y]
    int Line = 1;                       // places per line: 16, or the area if smaller
    std::int32_t DXMask = 0, DYMask = 0; // pixel bits that choose a place within a line
    std::vector<std::int32_t> RowDY;    // offsets of the rows of one base row, ascending
    std::int32_t Offset[LinePlaces] = {};  // place e of a line: row buffer index - base x
    std::vector<std::int32_t> BaseX;    // x of the base pixels of a row
    std::vector<std::int32_t> BaseRX;   // and their RX
};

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
    o.Line = 1 << std::min(m, LineBits);
    const std::int32_t low = o.Line - 1;
    std::int32_t xBits = 0;
    for (std::int32_t v : o.RX)
        xBits |= v & low;
    // Place e of a line: the pixel whose x gives e's x bits and whose y
    // gives the rest.
    std::int32_t dx[LinePlaces] = {}, dy[LinePlaces] = {};
    for (int e = 0; e < o.Line; ++e) {
        dx[e] = static_cast<std::int32_t>(std::find(o.RX.begin(), o.RX.end(), e & xBits) - o.RX.begin());
        dy[e] = static_cast<std::int32_t>(std::find(o.RY.begin(), o.RY.end(), e & ~xBits) - o.RY.begin());
        o.DXMask |= dx[e];
        o.DYMask |= dy[e];
    }
    // The subsets of DYMask in ascending order.
    for (std::int32_t s = 0;; s = (s - o.DYMask) & o.DYMask) {
        o.RowDY.push_back(s);
        if (s == o.DYMask)
            break;
    }
    for (int e = 0; e < o.Line; ++e) {
        const auto row = std::find(o.RowDY.begin(), o.RowDY.end(), dy[e]) - o.RowDY.begin();
        o.Offset[e] = static_cast<std::int32_t>(row) * o.Width + dx[e];
    }
    for (std::int32_t x = 0; x < o.Width; ++x)
        if ((x & o.DXMask) == 0) {
            o.BaseX.push_back(x);
            o.BaseRX.push_back(o.RX[static_cast<std::size_t>(x)]);
        }
    return o;
}

// Row buffers of the three components: RowDY.size() rows of Width each.
struct TRowBuffers {
    std::vector<std::int32_t> Y, Cb, Cr;
    void Fit(std::size_t size)
    {
        if (Y.size() < size) {
            Y.resize(size);
            Cb.resize(size);
            Cr.resize(size);
        }
    }
};

void RowToYCbCr(const std::uint8_t* pixels, std::int32_t count, std::int32_t* y, std::int32_t* cb, std::int32_t* cr)
{
    for (std::int32_t x = 0; x < count; ++x) {
        const TYCbCr v = RGBToYCbCrFast(pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]);
        y[x] = v.Y;
        cb[x] = v.Cb;
        cr[x] = v.Cr;
    }
}

void YCbCrToRow(const std::int32_t* y, const std::int32_t* cb, const std::int32_t* cr, std::int32_t count,
                std::uint8_t* pixels)
{
    for (std::int32_t x = 0; x < count; ++x)
        YCbCrToRGBFast(y[x], cb[x], cr[x], pixels + 3 * x);
}

// Copies the lines of one base row between the row buffers and the runs,
// place by place: blocks of fewer than 16 places.
template <bool ToRuns>
void MoveShortLines(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    std::int32_t* buffers[3] = {rows.Y.data(), rows.Cb.data(), rows.Cr.data()};
    for (std::size_t i = 0; i < o.BaseX.size(); ++i) {
        const std::int32_t x = o.BaseX[i];
        const std::int32_t at = o.BaseRX[i] + ry;
        for (int p = 0; p < 3; ++p)
            for (int e = 0; e < o.Line; ++e) {
                if constexpr (ToRuns)
                    runs[p][at + e] = buffers[p][o.Offset[e] + x];
                else
                    buffers[p][o.Offset[e] + x] = runs[p][at + e];
            }
    }
}

// The same for whole 64-byte lines. Consecutive lines lie far apart in a
// large run, so a line is fetched some lines ahead (decoding), or written
// past the cache in one piece when the run is larger than the cache
// (encoding: no read of the line before it is overwritten).
template <bool ToRuns, bool Stream>
void MoveLines(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    constexpr std::size_t Ahead = 6;
    const std::int32_t* const off = o.Offset;
    std::int32_t* buffers[3] = {rows.Y.data(), rows.Cb.data(), rows.Cr.data()};
    const std::size_t count = o.BaseX.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t x = o.BaseX[i];
        const std::int32_t at = o.BaseRX[i] + ry;
        if (!ToRuns && i + Ahead < count)
            for (int p = 0; p < 3; ++p)
                _mm_prefetch(reinterpret_cast<const char*>(runs[p] + o.BaseRX[i + Ahead] + ry), _MM_HINT_T0);
        for (int p = 0; p < 3; ++p) {
            std::int32_t* buffer = buffers[p] + x;
            __m128i* line = reinterpret_cast<__m128i*>(runs[p] + at);
            if constexpr (ToRuns) {
                for (int q = 0; q < 4; ++q) {
                    const __m128i v = _mm_setr_epi32(buffer[off[4 * q]], buffer[off[4 * q + 1]],
                                                     buffer[off[4 * q + 2]], buffer[off[4 * q + 3]]);
                    if constexpr (Stream)
                        _mm_stream_si128(line + q, v);
                    else
                        _mm_store_si128(line + q, v);
                }
            } else {
                alignas(16) std::int32_t v[LinePlaces];
                for (int q = 0; q < 4; ++q)
                    _mm_store_si128(reinterpret_cast<__m128i*>(v) + q, _mm_load_si128(line + q));
                for (int e = 0; e < LinePlaces; ++e)
                    buffer[off[e]] = v[e];
            }
        }
    }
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

// The same four base pixels x .. x + 3 at a time, when they are always
// neighbours (no line offset in the two lowest bits of x): place e of
// their four lines comes from, or goes to, four neighbouring integers of
// one row buffer, so four lines are a 4 x 4 transpose away from the rows.
template <bool ToRuns, bool Stream>
void MoveLineQuads(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    constexpr std::size_t Ahead = 8;
    const std::int32_t* const off = o.Offset;
    std::int32_t* buffers[3] = {rows.Y.data(), rows.Cb.data(), rows.Cr.data()};
    const std::size_t count = o.BaseX.size();
    for (std::size_t i = 0; i < count; i += 4) {
        const std::int32_t x = o.BaseX[i];
        if (!ToRuns && i + Ahead < count)
            for (std::size_t k = i + Ahead; k < i + Ahead + 4; ++k)
                for (int p = 0; p < 3; ++p)
                    _mm_prefetch(reinterpret_cast<const char*>(runs[p] + o.BaseRX[k] + ry), _MM_HINT_T0);
        for (int p = 0; p < 3; ++p) {
            std::int32_t* buffer = buffers[p] + x;
            __m128i* line[4];
            for (int k = 0; k < 4; ++k)
                line[k] = reinterpret_cast<__m128i*>(runs[p] + o.BaseRX[i + k] + ry);
            for (int q = 0; q < 4; ++q) {
                __m128i* at[4] = {reinterpret_cast<__m128i*>(buffer + off[4 * q]),
                                  reinterpret_cast<__m128i*>(buffer + off[4 * q + 1]),
                                  reinterpret_cast<__m128i*>(buffer + off[4 * q + 2]),
                                  reinterpret_cast<__m128i*>(buffer + off[4 * q + 3])};
                if constexpr (ToRuns) {
                    __m128i a = _mm_loadu_si128(at[0]), b = _mm_loadu_si128(at[1]);
                    __m128i c = _mm_loadu_si128(at[2]), d = _mm_loadu_si128(at[3]);
                    Transpose4(a, b, c, d);
                    const __m128i v[4] = {a, b, c, d};
                    for (int k = 0; k < 4; ++k) {
                        if constexpr (Stream)
                            _mm_stream_si128(line[k] + q, v[k]);
                        else
                            _mm_store_si128(line[k] + q, v[k]);
                    }
                } else {
                    __m128i a = _mm_load_si128(line[0] + q), b = _mm_load_si128(line[1] + q);
                    __m128i c = _mm_load_si128(line[2] + q), d = _mm_load_si128(line[3] + q);
                    Transpose4(a, b, c, d);
                    _mm_storeu_si128(at[0], a);
                    _mm_storeu_si128(at[1], b);
                    _mm_storeu_si128(at[2], c);
                    _mm_storeu_si128(at[3], d);
                }
            }
        }
    }
}

// Runs from this many integers up are written past the cache.
constexpr std::int32_t StreamedRun = 1 << 18;

template <bool ToRuns>
void MoveBaseRow(const TBlockOrder& o, std::int32_t ry, TRowBuffers& rows, std::int32_t* const (&runs)[3])
{
    const bool stream = ToRuns && o.Width * o.Height >= StreamedRun;
    if (o.Line != LinePlaces)
        MoveShortLines<ToRuns>(o, ry, rows, runs);
    else if ((o.DXMask & 3) == 0 && o.Width >= 4)
        stream ? MoveLineQuads<ToRuns, true>(o, ry, rows, runs) : MoveLineQuads<ToRuns, false>(o, ry, rows, runs);
    else
        stream ? MoveLines<ToRuns, true>(o, ry, rows, runs) : MoveLines<ToRuns, false>(o, ry, rows, runs);
}

// The block at pos of the picture into its three runs, at reversed places.
void GatherRuns(const TBitmap& picture, TPoint pos, const TBlockOrder& o, TRowBuffers& rows,
                std::int32_t* const (&runs)[3])
{
    const std::size_t w = static_cast<std::size_t>(o.Width);
    rows.Fit(o.RowDY.size() * w);
    for (std::int32_t y = 0; y < o.Height; ++y) {
        if (y & o.DYMask)
            continue;
        for (std::size_t r = 0; r < o.RowDY.size(); ++r)
            RowToYCbCr(picture.ScanLine(pos.Y + y + o.RowDY[r]) + 3 * static_cast<std::size_t>(pos.X), o.Width,
                       rows.Y.data() + r * w, rows.Cb.data() + r * w, rows.Cr.data() + r * w);
        MoveBaseRow<true>(o, o.RY[static_cast<std::size_t>(y)], rows, runs);
    }
    _mm_sfence();   // the streamed lines before anyone reads them
}

// The three runs of a block, samples at reversed places, into the picture.
void ScatterRuns(std::int32_t* const (&runs)[3], const TBlockOrder& o, TPoint pos, TRowBuffers& rows,
                 TBitmap& picture)
{
    const std::size_t w = static_cast<std::size_t>(o.Width);
    rows.Fit(o.RowDY.size() * w);
    for (std::int32_t y = 0; y < o.Height; ++y) {
        if (y & o.DYMask)
            continue;
        MoveBaseRow<false>(o, o.RY[static_cast<std::size_t>(y)], rows, runs);
        for (std::size_t r = 0; r < o.RowDY.size(); ++r)
            YCbCrToRow(rows.Y.data() + r * w, rows.Cb.data() + r * w, rows.Cr.data() + r * w, o.Width,
                       picture.ScanLine(pos.Y + y + o.RowDY[r]) + 3 * static_cast<std::size_t>(pos.X));
    }
}

// Three runs of the largest block, uncleared: every user writes them first.
struct TRuns {
    struct TFree {
        void operator()(std::int32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::int32_t[], TFree> Storage;
    std::int32_t* Run[3] = {};
    explicit TRuns(const TZOV& tiling)
    {
        std::int32_t largest = 0;
        for (std::int32_t b = 0; b < tiling.FBlockCount; ++b)
            largest = std::max(largest, tiling.FBlockArea[b]);
        const std::size_t area = static_cast<std::size_t>(largest);
        if (area == 0)
            return;
        // Lines of 64 bytes start at multiples of 16 integers of a run.
        constexpr std::size_t Align = 2 << 20;
        const std::size_t bytes = (3 * area * 4 + Align - 1) / Align * Align;
        Storage.reset(static_cast<std::int32_t*>(std::aligned_alloc(Align, bytes)));
        if (!Storage)
            throw std::bad_alloc();
        AdviseHugePages(Storage.get(), bytes);
        for (int p = 0; p < 3; ++p)
            Run[p] = Storage.get() + p * area;
    }
};

} // namespace

TPictureEncoding EncodePictureByBlocks(const TBitmap& picture, TZOVbits& bits, const std::int32_t (&targets)[3])
{
    TZOV tiling;
    tiling.SetTiling({picture.Width(), picture.Height()});
    TRuns runs(tiling);
    TRowBuffers rows;
    TCoderScratch scratch;

    bits.Reset();
    bits.WriteBits(tiling.FSize.X, 4095);
    bits.WriteBits(tiling.FSize.Y, 4095);
    TPictureEncoding report;
    report.Size = tiling.FSize;
    report.Blocks = tiling.FBlockCount;
    std::int32_t* bitStats[3] = {&report.BitsY, &report.BitsCb, &report.BitsCr};
    std::int32_t* countStats[3] = {&report.NonZeroY, &report.NonZeroCb, &report.NonZeroCr};
    std::int32_t positionMark = 0;   // the header counts with the first Y record
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        GatherRuns(picture, tiling.FBlockPos[b], MakeOrder(tiling.FBlockDim[b]), rows, runs.Run);
        for (int p = 0; p < 3; ++p) {
            std::int32_t* run = runs.Run[p];
            ForwardButterflies(run, n);
            const TStepChoice choice = FindStepFast(run, n, targets[p]);
            const std::int32_t s = CodableStepFor(choice.Largest, n, choice.Step);
            *countStats[p] += EncodeRecordInPlace(bits, run, n, s, scratch, false, nullptr, false);
            *bitStats[p] += bits.FPosition - positionMark;
            positionMark = bits.FPosition;
        }
    }
    return report;
}

void DecodePictureByBlocks(TZOVbits& bits, TBitmap& picture)
{
    const std::int32_t width = bits.ReadBits(4095);
    const std::int32_t height = bits.ReadBits(4095);
    TZOV tiling;
    tiling.SetTiling({width, height});
    picture.SetSize(width, height);
    picture.SetPixelFormat(pf24bit);
    TRuns runs(tiling);
    TRowBuffers rows;
    TCoderScratch scratch;

    const std::int64_t first = bits.FPosition;
    TBitReader reader(bits, first);
    for (std::int32_t b = 0; b < tiling.FBlockCount; ++b) {
        const std::int32_t n = tiling.FBlockArea[b];
        for (int p = 0; p < 3; ++p) {
            DecodeRecord(reader, runs.Run[p], n, scratch, false, false, nullptr);
            InverseButterfliesAscending(runs.Run[p], n);
        }
        ScatterRuns(runs.Run, MakeOrder(tiling.FBlockDim[b]), tiling.FBlockPos[b], rows, picture);
    }

    // The buffer ends as a reading of every record would leave it.
    const std::int64_t end = reader.Position();
    const std::int64_t ones = bits.OnesBetween(first, end);
    bits.FOnes += static_cast<std::int32_t>(ones);
    bits.FZeros += static_cast<std::int32_t>(end - first - ones);
    bits.FPosition = static_cast<std::int32_t>(end);
    // Missing words read as 0, which decodes, but to a picture that is not
    // the one written: a stream that needed them is a truncated file.
    if (bits.ReadMissingWords())
        bits.Damaged("it is truncated");
}
