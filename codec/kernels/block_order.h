// Where a block's pixels stand in its runs, and the moves between a picture
// and the runs, for the block-at-a-time picture codec.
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
// rx[x] + ry[y]. The places of one tile (256 consecutive places, 16 lines
// of 64 bytes) belong to the pixels at fixed offsets (dx[k], dy[k]) from a
// base pixel, spread over the block. The picture is converted a tile row
// at a time (the block rows of one base row and its offsets) into row
// buffers, from which whole tiles are written (decoding: the tiles are
// read into the row buffers, which are then converted). A tile is 1 KB of
// an integer run read from start to end, where single lines would be
// scattered cache misses.
#pragma once

#include "zov.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

constexpr int LinePlaces = 16;
constexpr int TilePlaces = 256;

struct TBlockOrder {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::int32_t> RX, RY;    // place = RX[x] + RY[y]
    int Tile = 1;                        // places per tile: TilePlaces, or the area if smaller
    std::int32_t DXMask = 0, DYMask = 0; // pixel bits that choose a place within a tile
    std::vector<std::int32_t> RowDY;     // offsets of the rows of one base row, ascending
    std::int32_t RowStride = 0;          // integers from one row buffer row to the next
    std::int32_t Offset[TilePlaces] = {};  // place k of a tile: row buffer index - base x
    std::vector<std::int32_t> BaseX;     // x of the base pixels of a row
    std::vector<std::int32_t> BaseRX;    // and their RX
    std::vector<std::int32_t> BaseY;     // y of the base rows, ascending
};

TBlockOrder MakeOrder(TPoint dim);

// Row buffers of the three components: RowDY.size() rows of Width each,
// RowStride apart; as integers (ScatterRuns), or as bytes (GatherRuns: the
// planes one after the other in Bytes, each `size` long).
struct TRowBuffers {
    std::vector<std::int32_t> Y, Cb, Cr;
    std::vector<std::uint8_t> Bytes;
    void Fit(std::size_t size);
    void FitBytes(std::size_t size);
};

// The samples of a picture fit bytes (Y 0 .. 255, Cb and Cr -127 .. 127), so
// encoding gathers into byte runs, which take a quarter of the memory and
// of the scattered writes; each plane is widened to integers just before
// its transform. Runs are 16-byte aligned.
struct TByteRuns {
    std::uint8_t* Run[3] = {};
};

// The block at pos of the picture into its three byte runs, at reversed
// places: the base rows g (counted from 0 in BaseY) with from <= g *
// RowDY.size() < to, so that bands which split the block's rows 0 ..
// Height evenly get even shares (bands of base rows write disjoint tiles,
// so they can run on different threads, each with its own row buffers).
void GatherRuns(const TBitmap& picture, TPoint pos, const TBlockOrder& o, TRowBuffers& rows, const TByteRuns& runs,
                std::int32_t from = 0, std::int32_t to = MaxPictureSide + 1);
// A byte run as integers: Y unsigned, Cb and Cr signed.
void Widen(const std::uint8_t* from, std::int32_t n, bool isSigned, std::int32_t* to);

// Sum of the squared differences between n source samples (any integer
// type: a plane, or a byte run read as unsigned for Y and signed for Cb and
// Cr) and decoded samples at the same places. Any two 32-bit samples differ
// by less than 2^32, so each square fits; the sum is modulo 2^64.
template <class Sample>
std::uint64_t SquaredError(const Sample* source, const std::int32_t* decoded, std::int64_t n)
{
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t d = std::int64_t{source[i]} - decoded[i];
        const std::uint64_t m = static_cast<std::uint64_t>(d < 0 ? -d : d);
        sum += m * m;
    }
    return sum;
}
// A byte run of plane p (0 Y, 1 Cb, 2 Cr) against decoded samples.
inline std::uint64_t SampleRunError(const std::uint8_t* source, int p, const std::int32_t* decoded, std::int64_t n)
{
    return p == 0 ? SquaredError(source, decoded, n)
                  : SquaredError(reinterpret_cast<const std::int8_t*>(source), decoded, n);
}
// The three integer runs of a block, samples at reversed places, into the
// picture (16-byte aligned runs); the base rows of the band from `from` to
// before `to`, as for GatherRuns.
void ScatterRuns(std::int32_t* const (&runs)[3], const TBlockOrder& o, TPoint pos, TRowBuffers& rows,
                 TBitmap& picture, std::int32_t from = 0, std::int32_t to = MaxPictureSide + 1);

// Storage for runs kept for reuse by the tasks of one picture: fresh pages
// cost a fault and a clearing each, and giving them back costs every
// thread a TLB flush. Thread-safe.
class TStorageCache {
public:
    struct TFree {
        void operator()(std::uint8_t* p) const;
    };
    using TBytes = std::unique_ptr<std::uint8_t[], TFree>;
    TStorageCache() = default;
    TStorageCache(const TStorageCache&) = delete;
    TStorageCache& operator=(const TStorageCache&) = delete;
    // bytes of storage, uncleared: a kept one of that size, or a new one.
    TBytes Take(std::size_t bytes);
    void Give(std::size_t bytes, TBytes storage);

private:
    std::mutex FMutex;
    std::vector<std::pair<std::size_t, TBytes>> FKept;
};

// Storage for runs, 16-byte aligned, so that the lines of a run are
// aligned vectors; zeroed or left as the allocator gives it (large fresh
// storage is zero anyway, and calloc then clears nothing itself). With a
// cache, the storage comes from it uncleared and goes back to it.
class TRunStorage {
public:
    TRunStorage(std::size_t places, std::size_t bytesPerPlace, bool zeroed);
    TRunStorage(std::size_t places, std::size_t bytesPerPlace, TStorageCache& cache);
    ~TRunStorage();
    TRunStorage(const TRunStorage&) = delete;
    TRunStorage& operator=(const TRunStorage&) = delete;
    // The run that starts `bytesBefore` bytes per place into the storage.
    std::uint8_t* At(std::size_t bytesBefore) const { return FData.get() + bytesBefore * FPlaces; }

private:
    std::size_t FPlaces = 0;
    std::size_t FBytes = 0;
    TStorageCache* FCache = nullptr;
    TStorageCache::TBytes FData;
};
