// The fast pipeline (pipeline.h). block_order.h says where a block's pixels
// stand in its runs; a run of planes is in bisection order.
#include "pipeline.h"

#include "block_order.h"
#include "huge_pages.h"
#include "strip_scatter.h"
#include "thread_pool.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Runs from this long are shared out among the threads of a pool: a few
// such blocks make most of a large picture, and one block's work would be
// the time of the whole.
constexpr std::int32_t SharedRun = 1 << 18;

// Into planes, the coders can leave the coefficients at bit-reversed places,
// which saves the inverse transform its reversal pass; that scatter only
// pays while the run stays in the cache (1 MB here), the tiled reversal
// beyond.
inline bool ScatterReversed(std::int32_t n) { return n <= (1 << 18); }

// The blocks in the order their tasks start: largest first, so that the
// last tasks to start are short.
std::vector<std::int32_t> LargestFirst(const TTiling& tiling)
{
    std::vector<std::int32_t> order(static_cast<std::size_t>(tiling.BlockCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return tiling.BlockArea[a] > tiling.BlockArea[b]; });
    return order;
}

// Calls band(from, to) for PoolPieces ranges of the rows of a block of
// `height` rows, on the pool.
template <class Band>
void InBands(TThreadPool& pool, std::int32_t height, Band band)
{
    const std::int32_t pieces = static_cast<std::int32_t>(PoolPieces);
    const std::int32_t step = (height + pieces - 1) / pieces;
    pool.RunGroup(PoolPieces, [&](std::size_t i) {
        const std::int32_t from = static_cast<std::int32_t>(i) * step;
        band(from, from + step);
    });
}

// Gathers (picture into byte runs) or scatters (integer runs into the
// picture) a block, in bands on the pool for a shared block.
// On one thread the row buffers may come from the caller, kept from block
// to block.
void GatherBlock(const TBitmap& picture, TPoint pos, const TBlockOrder& order, const TByteRuns& samples,
                 TThreadPool* sharedOn, TRowBuffers* kept = nullptr)
{
    if (sharedOn == nullptr) {
        TRowBuffers own;
        GatherRuns(picture, pos, order, kept != nullptr ? *kept : own, samples);
        return;
    }
    InBands(*sharedOn, order.Height, [&](std::int32_t from, std::int32_t to) {
        TRowBuffers rows;
        GatherRuns(picture, pos, order, rows, samples, from, to);
    });
}

void ScatterBlock(std::int32_t* const (&runs)[3], const TBlockOrder& order, TPoint pos, TBitmap& picture,
                  TThreadPool* sharedOn)
{
    if (sharedOn == nullptr) {
        TRowBuffers rows;
        ScatterRuns(runs, order, pos, rows, picture);
        return;
    }
    InBands(*sharedOn, order.Height, [&](std::int32_t from, std::int32_t to) {
        TRowBuffers rows;
        ScatterRuns(runs, order, pos, rows, picture, from, to);
    });
}

// A run into planes, in bisection order, from coefficients in their own
// order, or at bit-reversed places when `reversed`.
void InverseIntoPlane(std::int32_t* run, std::int32_t n, bool reversed, TThreadPool* pool)
{
    if (reversed)
        InverseButterflies(run, n);
    else if (pool != nullptr)
        InverseWHTParallel(run, n, *pool);
    else
        InverseWHTFast(run, n);
}

// One record read and inverse transformed into run (samples at reversed
// places). The outputs go into the run a column block at a time, just
// before the block's lowest levels: one trip through memory less.
void DecodeRecordTransformed(TBitReader& reader, std::int32_t* run, std::int32_t n, TCoderScratch& scratch)
{
    TRecordValues values = ReadRecordValues(reader, n, scratch);
    InverseButterfliesAscendingFilled(run, n, [&](std::int32_t from, std::int32_t count) {
        return values.Write(from, count, run);
    });
}

// Huge pages for the 2 MB pages of run (n places, not touched yet) of which
// the record writes at least half in its column blocks of c, small ones for
// the rest: a picture's chroma records leave most blocks of their high rows
// zero, which then take no memory, and each 2 MB of memory costs the
// system its clearing.
void AdvisePagesWritten(const TRecordValues& values, std::int32_t* run, std::int32_t n, std::int32_t c)
{
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(run);
    const std::uintptr_t end = begin + static_cast<std::uintptr_t>(n) * sizeof(std::int32_t);
    const std::uintptr_t first = begin & ~(Huge - 1);
    std::vector<std::uintptr_t> written((end - first + Huge - 1) / Huge, 0);   // bytes per page
    for (std::int32_t b = 0; b < n; b += c) {
        if (!values.Writes(b, c))
            continue;
        std::uintptr_t from = begin + static_cast<std::uintptr_t>(b) * sizeof(std::int32_t);
        const std::uintptr_t to = from + static_cast<std::uintptr_t>(c) * sizeof(std::int32_t);
        while (from < to) {
            const std::uintptr_t pageEnd = (from & ~(Huge - 1)) + Huge;
            written[(from - first) / Huge] += std::min(to, pageEnd) - from;
            from = std::min(to, pageEnd);
        }
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::uintptr_t page = first + i * Huge;
        if (page >= begin && page + Huge <= end && 2 * written[i] >= Huge)
            AdviseHugePages(reinterpret_cast<void*>(page), Huge);
    }
}

// A large block's three records into the picture: their strips go straight
// into it, which spares the runs a trip through memory. The column blocks
// of the runs are filled plane after plane, so each record is read when its
// plane's first block is asked for, in stream order, all three with one
// scratch, which stays in the cache.
void DecodeBlockInStrips(TBitReader& reader, std::int32_t* const (&runs)[3], std::int32_t n,
                         TCoderScratch& scratch, TStripScatter& scatter)
{
    TRecordValues values;
    int read = 0;   // records read
    TCoefficientFill fills[3];
    for (int p = 0; p < 3; ++p)
        fills[p] = [&, p](std::int32_t from, std::int32_t count) {
            if (read == p) {
                values = ReadRecordValues(reader, n, scratch);
                ++read;
                AdvisePagesWritten(values, runs[p], n, count);
            }
            return values.Write(from, count, runs[p]);
        };
    InverseThreeToStrips(runs, n, fills, scatter.StripOrder(), std::ref(scatter));
}

std::int32_t* PlaneRun(TZOV& planes, int p, std::int32_t start)
{
    IntArray* plane[3] = {&planes.FPlaneY, &planes.FPlaneCb, &planes.FPlaneCr};
    return plane[p]->get() + start;
}

const std::int32_t* PlaneRun(const TZOV& planes, int p, std::int32_t start)
{
    const IntArray* plane[3] = {&planes.FPlaneY, &planes.FPlaneCb, &planes.FPlaneCr};
    return plane[p]->get() + start;
}

std::int32_t* IntRun(const TRunStorage& storage, std::size_t p)
{
    return reinterpret_cast<std::int32_t*>(storage.At(4 * p));
}

// --- encoding -------------------------------------------------------------------

// The work of one block's records, on one thread or as a task of a pool.
class TBlockEncoder {
public:
    TBlockEncoder(const TSampleSource& source, const TSampleSink& sink, const TStepRequest& request,
                  const TTiling& tiling, TThreadPool* pool)
        : FSource(source), FSink(sink), FRequest(request), FTiling(tiling), FPool(pool)
    {
    }
    bool Reconstructs() const { return FSink.Picture != nullptr || FSink.Planes != nullptr; }

    // The picture's samples of block b into its byte runs (through the
    // caller's row buffers where given and the block is not shared).
    void Gather(std::int32_t b, const TBlockOrder& order, const TByteRuns& samples, TRowBuffers* rows = nullptr) const
    {
        GatherBlock(*FSource.Picture, FTiling.BlockPos[b], order, samples, Shared(b), rows);
    }

    // Record p of block b into out from the samples, in run (the plane's
    // own run for planes); leaves the run as the decoded samples for a sink.
    // Returns the first pass's count; adds a picture's squared error.
    std::int32_t Code(std::int32_t b, int p, const TByteRuns& samples, std::int32_t* run, TZOVbits& out,
                      TCoderScratch& scratch, std::uint64_t& squaredError) const
    {
        const std::int32_t n = FTiling.BlockArea[b];
        TThreadPool* shared = Shared(b);
        if (FSource.Picture != nullptr) {
            const TRunFill widen = [&](std::int32_t from, std::int32_t count) {
                Widen(samples.Run[p] + from, count, p != 0, run + from);
            };
            if (shared != nullptr)
                ForwardButterfliesOnPool(run, n, widen, *shared);
            else
                ForwardButterfliesFromBytes(samples.Run[p], run, n, p != 0);
        } else {
            const std::int32_t* from = PlaneRun(*FSource.Planes, p, FTiling.BlockStart[b]);
            if (FPool != nullptr)
                ForwardWHTCopyParallel(from, run, n, *FPool);
            else
                ForwardWHTCopy(from, run, n);
        }
        const std::int32_t s = RecordStep(FRequest, p, run, n, FPool);
        AdjustRecordValues(FRequest, run, n, s);
        const bool reversed = FSink.Planes != nullptr && ScatterReversed(n);
        const std::int32_t significant =
            EncodeRecordInPlace(out, run, n, s, scratch,
                                {.Reversed = reversed, .Dequantise = Reconstructs(), .Pool = FPool});
        if (FSink.Planes != nullptr) {
            InverseIntoPlane(run, n, reversed, FPool);
        } else if (FSink.Picture != nullptr) {
            if (shared != nullptr)
                InverseButterfliesAscendingOnPool(run, n, *shared);
            else
                InverseButterfliesAscending(run, n);
            if (FSource.Picture != nullptr && FSink.SquaredError != nullptr)
                squaredError += SampleRunError(samples.Run[p], p, run, n);
        }
        return significant;
    }

    // Block b's decoded runs into the sink's picture.
    void Scatter(std::int32_t b, const TBlockOrder& order, std::int32_t* const (&runs)[3]) const
    {
        ScatterBlock(runs, order, FTiling.BlockPos[b], *FSink.Picture, Shared(b));
    }

    // The runs of block b: the sink planes' own runs, or from storage.
    void Runs(std::int32_t b, const TRunStorage* storage, std::int32_t* (&runs)[3]) const
    {
        for (int p = 0; p < 3; ++p)
            runs[p] = FSink.Planes != nullptr ? PlaneRun(*FSink.Planes, p, FTiling.BlockStart[b])
                                              : IntRun(*storage, static_cast<std::size_t>(p));
    }

private:
    TThreadPool* Shared(std::int32_t b) const { return FTiling.BlockArea[b] >= SharedRun ? FPool : nullptr; }

    const TSampleSource& FSource;
    const TSampleSink& FSink;
    const TStepRequest& FRequest;
    const TTiling& FTiling;
    TThreadPool* FPool;
};

void SizeSink(const TSampleSink& sink, TPoint size)
{
    if (sink.Planes != nullptr)
        sink.Planes->SetSize(size);
    if (sink.Picture != nullptr)
        sink.Picture->SetSizeUncleared(size.X, size.Y);   // the blocks cover every pixel
    if (sink.SquaredError != nullptr)
        std::fill(sink.SquaredError, sink.SquaredError + 3, std::uint64_t{0});
}

TStreamStatistics EncodeOnThread(const TBlockEncoder& coder, const TSampleSource& source, const TSampleSink& sink,
                                 const TTiling& tiling, TZOVbits& bits)
{
    // The integer runs (one, reused, without a sink picture; the sink's own
    // for planes), then three byte runs of the picture's samples.
    const std::size_t intRuns = sink.Planes != nullptr ? 0 : sink.Picture != nullptr ? 3 : 1;
    const std::size_t byteRuns = source.Picture != nullptr ? 3 : 0;
    const TRunStorage storage(tiling.LargestArea(), 4 * intRuns + byteRuns, false);
    const TByteRuns samples = byteRuns == 0 ? TByteRuns{}
                                            : TByteRuns{{storage.At(4 * intRuns), storage.At(4 * intRuns + 1),
                                                         storage.At(4 * intRuns + 2)}};
    TCoderScratch scratch;
    TRowBuffers rows;
    std::uint64_t ignored = 0;
    TStreamWriter stream(bits, tiling.Size);
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const TBlockOrder order = source.Picture != nullptr || sink.Picture != nullptr
                                      ? MakeOrder(tiling.BlockDim[b])
                                      : TBlockOrder{};
        if (source.Picture != nullptr)
            coder.Gather(b, order, samples, &rows);
        std::int32_t* runs[3];
        if (intRuns == 1)
            runs[0] = runs[1] = runs[2] = IntRun(storage, 0);
        else
            coder.Runs(b, &storage, runs);
        for (int p = 0; p < 3; ++p)
            stream.Recorded(coder.Code(b, p, samples, runs[p], bits, scratch,
                                       sink.SquaredError != nullptr ? sink.SquaredError[p] : ignored));
        if (sink.Picture != nullptr)
            coder.Scatter(b, order, runs);
    }
    return stream.Statistics();
}

struct TCodedRecord {
    TZOVbits Bits;
    std::int32_t Significant = 0;
    std::uint64_t SquaredError = 0;
};

TStreamStatistics EncodeOnPool(const TBlockEncoder& coder, const TSampleSource& source, const TSampleSink& sink,
                               const TTiling& tiling, TZOVbits& bits, TThreadPool& pool)
{
    TStorageCache cache;
    std::vector<TCodedRecord> records(tiling.Records());
    TRecordFaults faults(records.size());
    for (const std::int32_t b : LargestFirst(tiling)) {
        const std::size_t r0 = 3 * static_cast<std::size_t>(b);
        pool.Submit([&, b, r0] {
            faults.Run(r0, [&] {
                const std::size_t n = static_cast<std::size_t>(tiling.BlockArea[b]);
                const bool fromPicture = source.Picture != nullptr;
                const TBlockOrder order =
                    fromPicture || sink.Picture != nullptr ? MakeOrder(tiling.BlockDim[b]) : TBlockOrder{};
                std::unique_ptr<TRunStorage> bytes;
                TByteRuns samples;
                if (fromPicture) {
                    bytes = std::make_unique<TRunStorage>(n, 3, cache);
                    samples = {{bytes->At(0), bytes->At(1), bytes->At(2)}};
                    coder.Gather(b, order, samples);
                }
                // The integer runs: kept for a sink picture, else one per
                // record task while it codes (the sink's own for planes).
                std::unique_ptr<TRunStorage> kept;
                if (sink.Picture != nullptr)
                    kept = std::make_unique<TRunStorage>(n, 3 * 4, cache);
                std::int32_t* runs[3] = {};
                if (sink.Picture != nullptr || sink.Planes != nullptr)
                    coder.Runs(b, kept.get(), runs);
                pool.RunGroup(3, [&](std::size_t p) {
                    TCodedRecord& record = records[r0 + p];
                    faults.Run(r0 + p, [&] {
                        std::unique_ptr<TRunStorage> work;
                        std::int32_t* run = runs[p];
                        if (run == nullptr) {
                            work = std::make_unique<TRunStorage>(n, 4, cache);
                            run = IntRun(*work, 0);
                        }
                        TCoderScratch scratch;
                        record.Bits.Reset();
                        record.Significant = coder.Code(b, static_cast<int>(p), samples, run, record.Bits, scratch,
                                                        record.SquaredError);
                    });
                });
                if (sink.Picture != nullptr && !faults.Failed(r0) && !faults.Failed(r0 + 1) && !faults.Failed(r0 + 2))
                    coder.Scatter(b, order, runs);
            });
        });
    }
    pool.Wait();
    faults.RethrowFirst();

    TStreamWriter stream(bits, tiling.Size);
    for (TCodedRecord& record : records)
        stream.Append(record.Bits, record.Significant);
    if (sink.SquaredError != nullptr)
        for (std::size_t r = 0; r < records.size(); ++r)
            sink.SquaredError[r % 3] += records[r].SquaredError;
    return stream.Statistics();
}

// --- decoding -------------------------------------------------------------------

// Room in scratch for the lists of records of up to n coefficients, on huge
// pages: a large record's lists take megabytes, which would otherwise come
// a small page, and a fault, at a time.
void ReserveForRecords(TCoderScratch& scratch, std::size_t n)
{
    scratch.Candidates.reserve(n + 8);
    AdviseHugePages(scratch.Candidates.data(), scratch.Candidates.capacity() * sizeof(std::uint32_t));
    scratch.Level.reserve(n);
    AdviseHugePages(scratch.Level.data(), scratch.Level.capacity());
}

// Uncleared integer runs of the decoder on one thread, 2 MB aligned, on
// huge pages as a whole or (pagesByRecord) page by page as the records
// that write them decide.
class TDecoderRuns {
public:
    TDecoderRuns(std::size_t places, std::size_t runs, bool pagesByRecord) : FPlaces(places)
    {
        constexpr std::size_t Huge = std::size_t{2} << 20;
        const std::size_t bytes = (places * runs * sizeof(std::int32_t) + Huge - 1) / Huge * Huge;
        if (bytes == 0)
            return;
        FData.reset(static_cast<std::int32_t*>(std::aligned_alloc(Huge, bytes)));
        if (!FData)
            throw std::bad_alloc();
        if (!pagesByRecord)
            AdviseHugePages(FData.get(), bytes);
    }
    std::int32_t* Run(std::size_t p) const { return FData.get() + p * FPlaces; }

private:
    struct TFree {
        void operator()(std::int32_t* p) const { std::free(p); }
    };
    std::size_t FPlaces;
    std::unique_ptr<std::int32_t, TFree> FData;
};

void DecodeOnThread(TStreamReader& stream, const TSampleSink& sink)
{
    const TTiling& tiling = stream.Tiling();
    const TDecoderRuns storage(tiling.LargestArea(), sink.Planes != nullptr ? 0 : 3, sink.Picture != nullptr);
    TCoderScratch scratch;
    ReserveForRecords(scratch, tiling.LargestArea());
    TBitReader reader = stream.Records();
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t n = tiling.BlockArea[b];
        if (sink.Planes != nullptr) {
            for (int p = 0; p < 3; ++p) {
                std::int32_t* run = PlaneRun(*sink.Planes, p, tiling.BlockStart[b]);
                DecodeRecord(reader, run, n, scratch, {.Reversed = ScatterReversed(n)});
                InverseIntoPlane(run, n, ScatterReversed(n), nullptr);
            }
            continue;
        }
        std::int32_t* const runs[3] = {storage.Run(0), storage.Run(1), storage.Run(2)};
        if (sink.Picture == nullptr) {
            for (int p = 0; p < 3; ++p)
                DecodeRecord(reader, runs[p], n, scratch);
            continue;
        }
        const TBlockOrder order = MakeOrder(tiling.BlockDim[b]);
        TStripScatter scatter(order, InverseStripShape(n), tiling.BlockPos[b], *sink.Picture);
        if (scatter.Fits()) {
            DecodeBlockInStrips(reader, runs, n, scratch, scatter);
            continue;
        }
        for (int p = 0; p < 3; ++p) {
            AdviseHugePages(runs[p], static_cast<std::size_t>(n) * sizeof(std::int32_t));   // written whole
            DecodeRecordTransformed(reader, runs[p], n, scratch);
        }
        TRowBuffers rows;
        ScatterRuns(runs, order, tiling.BlockPos[b], rows, *sink.Picture);
    }
    stream.Finish(reader.Position());
}

void DecodeOnPool(TZOVbits& bits, TStreamReader& stream, const TSampleSink& sink, TThreadPool& pool)
{
    const TTiling& tiling = stream.Tiling();
    TStorageCache cache;
    TRecordFaults faults(tiling.Records());
    auto decodeBlock = [&](std::int32_t b) {
        const std::size_t r0 = 3 * static_cast<std::size_t>(b);
        faults.Run(r0, [&] {
            const std::int32_t n = tiling.BlockArea[b];
            const bool shared = n >= SharedRun;
            std::unique_ptr<TRunStorage> storage;
            std::int32_t* runs[3];
            if (sink.Planes != nullptr) {
                for (int p = 0; p < 3; ++p)
                    runs[p] = PlaneRun(*sink.Planes, p, tiling.BlockStart[b]);
            } else {
                storage = std::make_unique<TRunStorage>(static_cast<std::size_t>(n), 3 * 4, cache);
                for (int p = 0; p < 3; ++p)
                    runs[p] = IntRun(*storage, static_cast<std::size_t>(p));
            }
            pool.RunGroup(3, [&](std::size_t p) {
                faults.Run(r0 + p, [&] {
                    TBitReader reader(bits, stream.Start(r0 + p));
                    TCoderScratch scratch;
                    if (sink.Planes != nullptr) {
                        DecodeRecord(reader, runs[p], n, scratch, {.Reversed = ScatterReversed(n), .Pool = &pool});
                        InverseIntoPlane(runs[p], n, ScatterReversed(n), &pool);
                    } else if (sink.Picture == nullptr) {
                        DecodeRecord(reader, runs[p], n, scratch, {.Pool = &pool});
                    } else if (shared) {
                        DecodeRecord(reader, runs[p], n, scratch, {.Pool = &pool});
                        InverseButterfliesAscendingOnPool(runs[p], n, pool);
                    } else {
                        DecodeRecordTransformed(reader, runs[p], n, scratch);
                    }
                });
            });
            if (sink.Picture != nullptr && !faults.Failed(r0) && !faults.Failed(r0 + 1) && !faults.Failed(r0 + 2))
                ScatterBlock(runs, MakeOrder(tiling.BlockDim[b]), tiling.BlockPos[b], *sink.Picture,
                             shared ? &pool : nullptr);
        });
    };
    const std::int64_t end = stream.Walk(
        pool, 3, faults,
        [&](std::size_t r) {
            const std::int32_t b = static_cast<std::int32_t>(r / 3);
            pool.Submit([&decodeBlock, b] { decodeBlock(b); });
        },
        [&](std::size_t r) {
            const std::int32_t n = tiling.BlockArea[r / 3];
            const TRunStorage storage(static_cast<std::size_t>(n), 4, true);
            TBitReader reader(bits, stream.Start(r));
            TCoderScratch scratch;
            DecodeRecord(reader, IntRun(storage, 0), n, scratch, {.Zeroed = true});
        });
    stream.Finish(end);
}

} // namespace

TStreamStatistics EncodeBlocks(const TSampleSource& source, const TSampleSink& sink, TZOVbits& bits,
                               const TStepRequest& request, TThreadPool* pool)
{
    const TPoint size = source.Picture != nullptr ? TPoint{source.Picture->Width(), source.Picture->Height()}
                                                  : source.Planes->FTiling.Size;
    const TTiling tiling = TTiling::Of(size);
    SizeSink(sink, size);
    const TBlockEncoder coder(source, sink, request, tiling, pool);
    return pool != nullptr ? EncodeOnPool(coder, source, sink, tiling, bits, *pool)
                           : EncodeOnThread(coder, source, sink, tiling, bits);
}

TTiling DecodeBlocks(TZOVbits& bits, const TSampleSink& sink, TThreadPool* pool)
{
    TStreamReader stream(bits);
    const TTiling& tiling = stream.Tiling();
    if (sink.Planes != nullptr)
        sink.Planes->SetSize(tiling.Size);
    if (sink.Picture != nullptr) {
        sink.Picture->SetSizeUncleared(tiling.Size.X, tiling.Size.Y);   // the blocks cover every pixel
        sink.Picture->SetPixelFormat(pf24bit);
    }
    if (pool != nullptr)
        DecodeOnPool(bits, stream, sink, *pool);
    else
        DecodeOnThread(stream, sink);
    return tiling;
}
