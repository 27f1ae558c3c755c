// Micro-benchmarks of every codec stage, fast and plain, on corpus pictures.
// Each benchmark first checks its result against the plain reference (a
// mismatch aborts the run with an error) and only then times it.
//
//   zov_bench [--benchmark_filter=REGEX]      # pictures from ZOV_BENCH_BMP
//                                              # (default: the build's corpus-bmp)
#include "bmp_file.h"
#include "fastpath.h"
#include "picture_codec.h"
#include "reference.h"
#include "thread_pool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A variable that is set but empty still counts as set, so the built-in default is used only when
// the variable is absent.
std::string BitmapFolder()
{
    const char* dir = std::getenv("ZOV_BENCH_BMP");
    return dir ? dir : ZOV_CORPUS_BMP_DIR;
}

// Loads a picture on first use and keeps it until the program ends, so repeated stages do not read
// the file again. The returned reference stays valid while other pictures are added, because a
// std::map never moves its elements. A failed read throws before anything is stored. The map has
// no lock, so call this from one thread at a time.
const TBitmap& Picture(const std::string& name)
{
    static std::map<std::string, TBitmap> pictures;
    auto it = pictures.find(name);
    if (it == pictures.end()) {
        TBitmap pic;
        if (!ReadPlainBitmap(BitmapFolder() + "/" + name + ".bmp", pic))
            throw ZovError("cannot read " + name);
        it = pictures.emplace(name, std::move(pic)).first;
    }
    return it->second;
}

// Joins Y, Cb and Cr end to end, so that one vector comparison covers a whole codec. Plane p
// starts at p * PixelCount, the layout that restore() in TransformStage relies on.
std::vector<std::int32_t> Planes(const TZOV& codec)
{
    std::vector<std::int32_t> all;
    for (const IntArray* plane : {&codec.FPlaneY, &codec.FPlaneCb, &codec.FPlaneCr})
        all.insert(all.end(), plane->get(), plane->get() + codec.FTiling.PixelCount);
    return all;
}

// The planes of a picture, samples (transformed = false) or coefficients.
std::unique_ptr<TZOV> Codec(const std::string& name, bool transformed)
{
    // The conversion gets its own copy, which keeps the cached picture unchanged for later
    // benchmarks.
    TBitmap pic = Picture(name);
    auto codec = std::make_unique<TZOV>();
    FromBitmapPlain(*codec, pic);
    if (transformed)
        TransformAllPlain(*codec);
    return codec;
}

// SkipWithError only marks the run as failed and does not leave the caller, so a stage has to
// return itself when this gives false.
bool Check(benchmark::State& state, bool ok, const char* what)
{
    if (!ok)
        state.SkipWithError(what);
    return ok;
}

// The counter holds the megapixels of one iteration; the library multiplies it by the iterations
// and divides by the time. For 1920 x 1080 that is 2.0736, so 10 iterations in 0.5 s show about
// 41.5 MP/s. Width is cast first so that the product is formed in double.
void SetPixels(benchmark::State& state, const std::string& name)
{
    const TBitmap& pic = Picture(name);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pic.Width()) * pic.Height() / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Colour conversion with gathering into bisection order.
void FromBitmapStage(benchmark::State& state, const std::string& name, bool plain, int threads)
{
    TBitmap pic = Picture(name);
    TZOV reference, codec;
    FromBitmapPlain(reference, pic);
    const TCodecOptions options{threads, plain};
    codec.FromBitmap(pic, options);
    if (!Check(state, Planes(codec) == Planes(reference), "planes differ from the plain conversion"))
        return;
    for (auto _ : state)
        codec.FromBitmap(pic, options);
    SetPixels(state, name);
}

// Starts from sample planes, not coefficients, since no inverse transform runs here. The same
// output bitmap is written again by every pass.
void ToBitmapStage(benchmark::State& state, const std::string& name, bool plain, int threads)
{
    std::unique_ptr<TZOV> codec = Codec(name, false);
    TBitmap reference, out;
    ToBitmapPlain(*codec, reference);
    const TCodecOptions options{threads, plain};
    codec->ToBitmap(out, options);
    if (!Check(state, out == reference, "picture differs from the plain conversion"))
        return;
    for (auto _ : state)
        codec->ToBitmap(out, options);
    SetPixels(state, name);
}

// Forward and inverse transform of every block of every plane, one thread.
void TransformStage(benchmark::State& state, const std::string& name, bool plain, bool inverse)
{
    // Each codec is the expected result of the other: forward must turn the samples into the
    // coefficients, and inverse must turn the coefficients back into exactly the same samples.
    std::unique_ptr<TZOV> samples = Codec(name, false), coefficients = Codec(name, true);
    TZOV& from = inverse ? *coefficients : *samples;
    // The input has to be copied out because run() transforms the planes in place.
    const std::vector<std::int32_t> input = Planes(from), expected = Planes(inverse ? *samples : *coefficients);
    auto run = [&] {
        // Blocks lie one after another in each plane, so a block starts at the sum of the areas
        // before it: after areas of 64 and 32 the third block starts at 96. The offset moves on
        // only once all three planes are done.
        std::int32_t start = 0;
        for (std::int32_t b = 0; b < from.FTiling.BlockCount; ++b) {
            for (IntArray* plane : {&from.FPlaneY, &from.FPlaneCb, &from.FPlaneCr}) {
                if (plain)
                    (inverse ? InverseWHTPlain : ForwardWHTPlain)(plane->get(), start, from.FTiling.BlockArea[b]);
                else
                    (inverse ? InverseWHTFast : ForwardWHTFast)(plane->get() + start, from.FTiling.BlockArea[b]);
            }
            start += from.FTiling.BlockArea[b];
        }
    };
    // Undoes Planes(): cuts the joined copy back into the three planes, PixelCount values each.
    auto restore = [&] {
        std::size_t at = 0;
        for (IntArray* plane : {&from.FPlaneY, &from.FPlaneCb, &from.FPlaneCr}) {
            std::copy(input.begin() + at, input.begin() + at + from.FTiling.PixelCount, plane->get());
            at += from.FTiling.PixelCount;
        }
    };
    run();
    if (!Check(state, Planes(from) == expected, "transform differs from the plain one"))
        return;
    for (auto _ : state) {
        // The check and each pass leave transformed data behind, so without restore() the next
        // pass would transform its own output. The clock stops meanwhile to keep the copying out
        // of the result.
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        run();
    }
    SetPixels(state, name);
}

// Step selection for every block of every plane at the default targets.
void StepStage(benchmark::State& state, const std::string& name, bool plain)
{
    std::unique_ptr<TZOV> codec = Codec(name, true);
    const std::int32_t targets[3] = {333, 33, 33};
    // Captures plain by reference, so that flipping the variable below switches the search this
    // lambda uses. Steps come out block by block, with Y, Cb and Cr together. Building the vector
    // is part of the measured time for both searches.
    auto run = [&] {
        std::vector<std::int32_t> steps;
        std::int32_t start = 0;
        for (std::int32_t b = 0; b < codec->FTiling.BlockCount; ++b) {
            const std::int32_t* planes[3] = {codec->FPlaneY.get(), codec->FPlaneCb.get(), codec->FPlaneCr.get()};
            for (int p = 0; p < 3; ++p)
                steps.push_back(plain ? FindStepPlain(planes[p] + start, codec->FTiling.BlockArea[b], targets[p])
                                      : FindStepFast(planes[p] + start, codec->FTiling.BlockArea[b], targets[p]).Step);
            start += codec->FTiling.BlockArea[b];
        }
        return steps;
    };
    // Runs the search that is not being timed, then flips back, so the check compares both and the
    // loop times the requested one.
    plain = !plain;
    const std::vector<std::int32_t> other = run();
    plain = !plain;
    if (!Check(state, run() == other, "steps differ between the fast and the plain search"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    SetPixels(state, name);
}

// The block coder over every block of every plane at its chosen step.
void BlockCoderStage(benchmark::State& state, const std::string& name, bool plain)
{
    std::unique_ptr<TZOV> codec = Codec(name, true);
    const std::int32_t targets[3] = {333, 33, 33};
    // All three planes write to the same range of this buffer, each over the one before. That is
    // enough here because only the written records are compared.
    std::vector<std::int32_t> out(static_cast<std::size_t>(codec->FTiling.PixelCount));
    const std::int32_t* planes[3] = {codec->FPlaneY.get(), codec->FPlaneCb.get(), codec->FPlaneCr.get()};
    std::vector<std::int32_t> steps;
    // The order in the loop header matters: start must grow by the area of the block just
    // finished, before b moves to the next one.
    for (std::int32_t b = 0, start = 0; b < codec->FTiling.BlockCount; start += codec->FTiling.BlockArea[b], ++b)
        for (int p = 0; p < 3; ++p) {
            const std::int32_t n = codec->FTiling.BlockArea[b];
            // Steps are chosen once, outside the timing and by the plain search, so both coders
            // get identical input and the loop measures coding alone.
            steps.push_back(CodableStep(planes[p] + start, n, FindStepPlain(planes[p] + start, n, targets[p])));
        }
    auto run = [&](bool plainCoder, TZOVbits& bits) {
        // Reset rewinds the stream but keeps its storage, so timed passes reuse the array that the
        // check pass already grew.
        bits.Reset();
        codec->FBits = &bits;
        std::int32_t start = 0;
        for (std::int32_t b = 0; b < codec->FTiling.BlockCount; ++b) {
            for (int p = 0; p < 3; ++p) {
                const std::int32_t n = codec->FTiling.BlockArea[b];
                // Matches the order of the push_back above: block 2, plane 1 is entry 7.
                const std::int32_t s = steps[static_cast<std::size_t>(3 * b + p)];
                if (plainCoder)
                    EncodeBlockPlain(*codec, planes[p] + start, out.data() + start, n, s);
                else
                    codec->EncodeBlock(planes[p] + start, out.data() + start, n, s);
            }
            start += codec->FTiling.BlockArea[b];
        }
    };
    TZOVbits reference, bits;
    run(true, reference);
    run(false, bits);
    if (!Check(state, bits.ContainerBytes() == reference.ContainerBytes(), "records differ from the plain coder"))
        return;
    for (auto _ : state)
        run(plain, bits);
    SetPixels(state, name);
}

void EncodeStage(benchmark::State& state, const std::string& name, bool plain, int threads)
{
    TBitmap pic = Picture(name);
    TZOV src, recon, reconPlain;
    src.FromBitmap(pic);
    TZOVbits bits, reference;
    // The reference comes from one thread on the fast path. Plain and threaded encodes must give
    // the same container byte for byte.
    src.Encode(reference, reconPlain, 333, 33, 33, {1, false});
    const TCodecOptions options{threads, plain};
    src.Encode(bits, recon, 333, 33, 33, options);
    if (!Check(state, bits.ContainerBytes() == reference.ContainerBytes(), "stream differs from one thread's"))
        return;
    for (auto _ : state)
        src.Encode(bits, recon, 333, 33, 33, options);
    SetPixels(state, name);
}

void DecodeStage(benchmark::State& state, const std::string& name, bool plain, int threads)
{
    TBitmap pic = Picture(name);
    TZOV src, recon;
    src.FromBitmap(pic);
    TZOVbits bits;
    src.Encode(bits, recon, 333, 33, 33);
    const std::vector<std::uint8_t> container = bits.ContainerBytes();
    const TCodecOptions options{threads, plain};
    // Each pass loads the container into a new reader and decodes into a new codec, so loading and
    // allocation count towards the time.
    auto decode = [&] {
        TZOVbits in;
        in.LoadFromBytes(container.data(), container.size(), "stream");
        auto codec = std::make_unique<TZOV>();
        codec->Decode(in, options);
        return codec;
    };
    // The encoder's own reconstruction is the expected result: a decoder has to arrive at exactly
    // the planes the encoder predicted, not at the source samples, which quantising may have
    // changed.
    if (!Check(state, Planes(*decode()) == Planes(recon), "decoded planes differ from the reconstruction"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(decode());
    SetPixels(state, name);
}

// Bitmap to stream block by block, against FromBitmap + Encode.
void EncodePictureStage(benchmark::State& state, const std::string& name)
{
    const TBitmap& pic = Picture(name);
    // FromBitmap works on this copy, while EncodePicture reads the cached picture directly.
    TBitmap copy = pic;
    TZOV src, recon;
    src.FromBitmap(copy);
    TZOVbits bits, reference;
    src.Encode(reference, recon, 333, 33, 33);
    const std::int32_t targets[3] = {333, 33, 33};
    const TCodecOptions options{1, false};
    EncodePicture(pic, bits, targets, options);
    if (!Check(state, bits.ContainerBytes() == reference.ContainerBytes(), "stream differs from Encode's"))
        return;
    for (auto _ : state)
        EncodePicture(pic, bits, targets, options);
    SetPixels(state, name);
}

// Stream to bitmap block by block, against Decode + ToBitmap.
void DecodePictureStage(benchmark::State& state, const std::string& name)
{
    TBitmap pic = Picture(name);
    TZOV src, recon;
    src.FromBitmap(pic);
    TZOVbits bits;
    src.Encode(bits, recon, 333, 33, 33);
    const std::vector<std::uint8_t> container = bits.ContainerBytes();
    TBitmap expected, out;
    recon.ToBitmap(expected);
    const TCodecOptions options{1, false};
    // The bitmap is declared outside and reused by every pass, while the reader is new each time
    // and its loading is timed.
    auto decode = [&] {
        TZOVbits in;
        in.LoadFromBytes(container.data(), container.size(), "stream");
        DecodePicture(in, out, options);
    };
    decode();
    if (!Check(state, out == expected, "decoded picture differs from the reconstruction"))
        return;
    for (auto _ : state)
        decode();
    SetPixels(state, name);
}

// Registers 22 benchmarks per picture, 44 in all. No picture is read here; that happens when a
// stage first runs.
void Register()
{
    // This count also ends the names of the threaded runs. Where it is 1, those names repeat the
    // fast/1 ones.
    const int all = TThreadPool::ThreadsFor(0);
    for (const std::string name : {"storm-1920x1080", "kleiber-4095x3391"}) {
        auto add = [&](const std::string& what, auto fn) {
            // The picture goes last, as in Encode/fast/1/storm-1920x1080, which is what a filter
            // has to match. Real time is needed because the processor time of the main thread
            // would miss work done by other threads.
            benchmark::RegisterBenchmark((what + "/" + name).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        for (bool plain : {false, true}) {
            const std::string kind = plain ? "plain" : "fast";
            // These lambdas run after Register has returned, so they must capture by value;
            // references to name, plain or all would dangle.
            add("FromBitmap/" + kind + "/1", [=](benchmark::State& s) { FromBitmapStage(s, name, plain, 1); });
            add("ToBitmap/" + kind + "/1", [=](benchmark::State& s) { ToBitmapStage(s, name, plain, 1); });
            add("ForwardTransform/" + kind, [=](benchmark::State& s) { TransformStage(s, name, plain, false); });
            add("InverseTransform/" + kind, [=](benchmark::State& s) { TransformStage(s, name, plain, true); });
            add("StepSelection/" + kind, [=](benchmark::State& s) { StepStage(s, name, plain); });
            add("BlockCoder/" + kind, [=](benchmark::State& s) { BlockCoderStage(s, name, plain); });
            add("Encode/" + kind + "/1", [=](benchmark::State& s) { EncodeStage(s, name, plain, 1); });
            add("Decode/" + kind + "/1", [=](benchmark::State& s) { DecodeStage(s, name, plain, 1); });
        }
        add("EncodePicture/fast/1", [=](benchmark::State& s) { EncodePictureStage(s, name); });
        add("DecodePicture/fast/1", [=](benchmark::State& s) { DecodePictureStage(s, name); });
        const std::string cores = std::to_string(all);
        add("FromBitmap/fast/" + cores, [=](benchmark::State& s) { FromBitmapStage(s, name, false, all); });
        add("ToBitmap/fast/" + cores, [=](benchmark::State& s) { ToBitmapStage(s, name, false, all); });
        add("Encode/fast/" + cores, [=](benchmark::State& s) { EncodeStage(s, name, false, all); });
        add("Decode/fast/" + cores, [=](benchmark::State& s) { DecodeStage(s, name, false, all); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize has to come first, as it takes the benchmark flags out of argv, and registration
    // has to precede the run, which sees only what is registered by then.
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
