// Reading and writing picture files, one thread: kleiber as PNG, JPEG and
// BMP, and the refusal of a JPEG with too many scans. Only LoadPictureFile
// and SavePictureFile are called, so that the same source times older
// builds of imageio too (bench/picture-files.sh runs both).
//
//   zov_picture_bench [--benchmark_filter=REGEX]
//   ZOV_PICTURE_DIR: a folder with kleiber.png, kleiber.bmp, kleiber.jpg
//   and scans.jpg (picture-files.sh makes them).
#include "picture_file.h"
#include "../bits/zov_errors.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string Input(const char* file)
{
    const char* dir = std::getenv("ZOV_PICTURE_DIR");
    return std::string(dir ? dir : ".") + "/" + file;
}

void Read(benchmark::State& state, const char* file)
{
    const std::string name = Input(file);
    TBitmap picture = LoadPictureFile(name);   // fails loudly before timing
    for (auto _ : state) {
        picture = LoadPictureFile(name);
        benchmark::DoNotOptimize(picture.Pixels().data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(picture.Width()) * picture.Height() / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void Write(benchmark::State& state, const char* ending)
{
    const TBitmap picture = LoadPictureFile(Input("kleiber.bmp"));
    const std::string name = "/tmp/zov-picture-bench-" + std::to_string(getpid()) + ending;
    for (auto _ : state)
        SavePictureFile(picture, name);
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f) {
        std::fseek(f, 0, SEEK_END);
        state.counters["bytes"] = double(std::ftell(f));
        std::fclose(f);
    }
    std::remove(name.c_str());
    state.counters["MP/s"] = benchmark::Counter(double(picture.Width()) * picture.Height() / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Time until a 4095 x 4095 progressive JPEG of 694 scans is refused (or, by
// a reader without a scan limit, read).
void ManyScans(benchmark::State& state)
{
    const std::string name = Input("scans.jpg");
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(LoadPictureFile(name).Width());
            state.SetLabel("read");
        } catch (const ZovError& e) {
            state.SetLabel(e.what());
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(Read, png, "kleiber.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, jpeg, "kleiber.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Read, bmp, "kleiber.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Write, png, ".png")->Unit(benchmark::kMillisecond);
#ifdef ZOV_JPEG_WRITER
BENCHMARK_CAPTURE(Write, jpeg, ".jpg")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(Write, bmp, ".bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(ManyScans)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
