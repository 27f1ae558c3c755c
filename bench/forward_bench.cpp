// The forward stages of the one-thread encode on their own, block by block
// as the pipeline runs them: gathering a picture's blocks into byte runs,
// the forward transform of each run (widened as it goes), and step
// selection on the coefficients (the converter's default targets).
//
//   zov_forward_bench [--benchmark_filter=REGEX]   # kleiber from ZOV_BENCH_BMP
//                                                   # (default: the build's corpus-bmp)
#include "block_order.h"
#include "bmp_file.h"
#include "fastpath.h"
#include "tiling.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const TBitmap& Kleiber()
{
    static const TBitmap picture = [] {
        const char* dir = std::getenv("ZOV_BENCH_BMP");
        TBitmap pic;
        if (!ReadPlainBitmap(std::string(dir ? dir : ZOV_CORPUS_BMP_DIR) + "/kleiber-4095x3391.bmp", pic))
            throw ZovError("cannot read kleiber");
        return pic;
    }();
    return picture;
}

// Storage for the largest block, reused by every block as the pipeline does.
struct TBlockRuns {
    explicit TBlockRuns(const TTiling& tiling) : Storage(tiling.LargestArea(), 4 + 3, false) {}
    TRunStorage Storage;
    std::int32_t* Ints() const { return reinterpret_cast<std::int32_t*>(Storage.At(0)); }
    TByteRuns Bytes() const { return {{Storage.At(4), Storage.At(5), Storage.At(6)}}; }
};

void Gather(const TTiling& tiling, const TBlockRuns& runs, std::int32_t b)
{
    TRowBuffers rows;
    GatherRuns(Kleiber(), tiling.BlockPos[b], MakeOrder(tiling.BlockDim[b]), rows, runs.Bytes());
}

void Transform(const TTiling& tiling, const TBlockRuns& runs, std::int32_t b, int p)
{
    ForwardButterfliesFromBytes(runs.Bytes().Run[p], runs.Ints(), tiling.BlockArea[b], p != 0);
}

// stages: 1 gather, 2 and the transform, 3 and step selection.
void ForwardStages(benchmark::State& state, int stages)
{
    const TTiling tiling = TTiling::Of({Kleiber().Width(), Kleiber().Height()});
    const TBlockRuns runs(tiling);
    TStepRequest request;
    request.Targets[0] = 333;
    request.Targets[1] = request.Targets[2] = 33;
    std::int64_t steps = 0;
    for (auto _ : state)
        for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
            Gather(tiling, runs, b);
            for (int p = 0; p < 3 && stages >= 2; ++p) {
                Transform(tiling, runs, b, p);
                if (stages >= 3)
                    steps += RecordStep(request, p, runs.Ints(), tiling.BlockArea[b]);
            }
        }
    benchmark::DoNotOptimize(steps);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(tiling.PixelCount) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK_CAPTURE(ForwardStages, Gather, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ForwardStages, GatherTransform, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ForwardStages, GatherTransformSteps, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
