// Whole-picture encoding and decoding on the fast kernels and a thread pool.
//
// Encoding: every (block, plane) record is independent until the records
// are concatenated, so each is a task: transform the source run into the
// reconstruction's run (the source planes are never changed, so nothing has
// to be transformed back), choose the step, code the record into a buffer of
// its own while the run becomes the dequantised coefficients, transform the
// run back (without a reconstruction the run is only scratch, and neither
// the dequantisation nor the transform back is done). The buffers are then joined in record order by a bit-level
// append; the stream never depends on the number of threads or the order in
// which tasks finish. Failures are reported for the first record in order.
//
// Decoding: the stream carries no record lengths, so a record's start is
// known only once the record before it is passed: a walk over the fields
// that give lengths finds the starts on the calling thread, and each record
// is handed to the pool, to be decoded and transformed back, as soon as the
// walk has passed it.
#include "fastpath.h"
#include "reference.h"
#include "stream.h"
#include "thread_pool.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// The coders can leave their coefficients at bit-reversed places, which
// saves the inverse transform its reversal pass; that scatter only pays
// while the run stays in the cache (1 MB here), the tiled reversal beyond.
inline bool ScatterReversed(std::int32_t n) { return n <= (1 << 18); }

inline void TransformBack(std::int32_t* run, std::int32_t n, TThreadPool& pool)
{
    if (ScatterReversed(n))
        InverseButterflies(run, n);
    else
        InverseWHTParallel(run, n, pool);
}

struct TRecord {
    TZOVbits Bits;
    std::int32_t Significant = 0;
};

} // namespace

void EncodeFast(TZOV& codec, TZOVbits& bits, TZOV& recon, const TStepRequest& request, TThreadPool& pool,
                bool reconstruct)
{
    recon.SetSize(codec.FSize);
    const std::int32_t blocks = codec.FBlockCount;
    const std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int32_t* reconPlanes[3] = {recon.FPlaneY.get(), recon.FPlaneCb.get(), recon.FPlaneCr.get()};
    std::vector<std::int32_t> starts(static_cast<std::size_t>(blocks));
    for (std::int32_t b = 0, start = 0; b < blocks; start += codec.FBlockArea[b], ++b)
        starts[b] = start;

    // Largest records first, so that the last tasks to start are short.
    std::vector<TRecord> records(static_cast<std::size_t>(3 * blocks));
    TRecordFaults faults(records.size());
    std::vector<std::int32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return codec.FBlockArea[a / 3] > codec.FBlockArea[b / 3];
    });
    for (std::int32_t r : order) {
        pool.Submit([&, r] {
            TRecord& record = records[r];
            faults.Run(r, [&] {
                const std::int32_t b = r / 3, p = r % 3, n = codec.FBlockArea[b];
                std::int32_t* run = reconPlanes[p] + starts[b];
                ForwardWHTCopyParallel(planes[p] + starts[b], run, n, pool);
                const std::int32_t s = RecordStep(request, p, run, n, &pool);
                AdjustRecordValues(request, run, n, s);
                TCoderScratch scratch;
                record.Bits.Reset();
                record.Significant = EncodeRecordInPlace(record.Bits, run, n, s, scratch, ScatterReversed(n), &pool,
                                                         reconstruct);
                if (reconstruct)
                    TransformBack(run, n, pool);
            });
        });
    }
    pool.Wait();
    faults.RethrowFirst();

    codec.FBits = &bits;
    TStreamWriter stream(bits, codec.FSize);
    for (TRecord& record : records)
        stream.Append(record.Bits, record.Significant);
    codec.SetStatistics(stream.Statistics());
}

void DecodeFast(TZOV& codec, TZOVbits& bits, TThreadPool& pool)
{
    codec.FBits = &bits;
    TStreamReader stream(bits);
    codec.SetSize(stream.Tiling().Size);
    const TTiling& tiling = stream.Tiling();
    std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};

    // Each record whose walk succeeds is handed to the pool at once, to be
    // decoded and transformed back while the walk goes on; the stream holds
    // the largest blocks first.
    TRecordFaults faults(tiling.Records());
    auto decodeRecord = [&](std::size_t r, bool onPool) {
        const std::int32_t n = tiling.BlockArea[r / 3];
        std::int32_t* run = planes[r % 3] + tiling.BlockStart[r / 3];
        TBitReader reader(bits, stream.Start(r));
        TCoderScratch scratch;
        if (!onPool) {
            DecodeRecord(reader, run, n, scratch);
            return;
        }
        DecodeRecord(reader, run, n, scratch, false, ScatterReversed(n), &pool);
        TransformBack(run, n, pool);
    };
    const std::int64_t end = stream.Walk(
        pool, 1, faults,
        [&](std::size_t r) { pool.Submit([&, r] { faults.Run(r, [&] { decodeRecord(r, true); }); }); },
        [&](std::size_t r) { decodeRecord(r, false); });
    stream.Finish(end);
}
