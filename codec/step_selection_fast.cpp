// Step selection as an order statistic: the step FindStep's search returns,
// computed from the B-th largest magnitude of the block.
//
// Why it is the same step: the share at step s depends only on
// b(s) = #{v != 0 : |v| >= s - s div 2} and grows with b. With i non-zero
// coefficients, let B be the smallest b with share(b) >= target (1 <= B <= i
// for targets 1 .. 1000). Then share(b(s)) < target exactly when b(s) < B,
// i.e. when s - s div 2 exceeds a_B, the B-th largest magnitude, and the
// smallest such s is 2 a_B + 1. The search only tries steps up to 2^24, so
// when 2 a_B + 1 passes 2^24 (a_B >= 2^23) the result is 2^24. A target
// above 1000 is met at step 1; a target of 0 or less, or a block without a
// non-zero coefficient, never: 2^24.
//
// How a_B is found in one pass: a strided sample of the block gives a
// window of magnitudes [lo, hi] that holds a_B with near certainty (the
// sample's order statistics a few standard deviations of rank either side
// of its own B). One scan then counts the zeros, the magnitudes above the
// window and those inside it, keeps the largest magnitude, and collects the
// magnitudes inside the window (a few per cent of the block). If a_B lies
// in the window, it is selected among the collected ones; otherwise a
// further scan collects the side that holds it, whose size is known by then.
// Magnitudes are clamped to 2^23, since every larger one gives 2^24 alike.
#include "fastpath.h"
#include "step_selection_kernels.h"
#include "step_scan.h"
#include "thread_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::int32_t LargestStep = 16777216;   // 2^24
using TKernel = TStepScan;
constexpr std::uint32_t Saturate = StepSaturate;

inline std::uint32_t Magnitude(std::int32_t v) { return StepMagnitude(v); }

// KeptPermille's share for b survivors among i non-zero coefficients.
inline std::int64_t Share(std::int64_t b, std::int64_t i)
{
    if (i - b > b)
        return b * 1000 / i;
    return 1000 - (i - b) * 1000 / i;
}

// B: the smallest b with share(b, i) >= target, for i >= 1 and targets 1 .. 1000.
std::int64_t RankFor(std::int64_t i, std::int32_t target)
{
    std::int64_t lo = 0, hi = i;   // share(hi) = 1000 >= target
    while (lo < hi) {
        std::int64_t mid = (lo + hi) / 2;
        if (Share(mid, i) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;   // at least 1, since share(0) = 0 < target
}

TKernel KernelFor(TStepKernel kernel)
{
    return StepKernels(kernel).Scan;
}

TKernel BestKernel()
{
    return KernelFor(ActiveKernels());
}

constexpr std::int64_t Chunk = 1 << 14;   // the collecting scan checks its room per chunk

// Room for collected magnitudes, left uncleared: a scan writes only the
// few per cent of its room that it collects, and untouched fresh pages
// cost no fault.
class TCollected {
public:
    std::uint32_t* data() const { return FData.get(); }
    std::size_t size() const { return FSize; }
    // At least n places; the contents are not kept.
    void Fit(std::size_t n)
    {
        if (FSize >= n)
            return;
        FData.reset();
        FData.reset(static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t))));
        if (!FData) {
            FSize = 0;
            throw std::bad_alloc();
        }
        FSize = n;
    }
    void Release()
    {
        FData.reset();
        FSize = 0;
    }

private:
    struct TFree {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], TFree> FData;
    std::size_t FSize = 0;
};

// Scans coeffs[0 .. n) with the window [lo, hi], collecting into buf while
// fewer than `capacity` magnitudes fit.
TScan Scan(TKernel kernel, const std::int32_t* coeffs, std::int64_t n, std::uint32_t lo, std::uint32_t hi,
           TCollected& buf, std::size_t capacity)
{
    buf.Fit(capacity + 8);
    TScan s;
    for (std::int64_t from = 0; from < n; from += Chunk) {
        const std::int64_t to = std::min(n, from + Chunk);
        if (s.Complete && s.Collected + static_cast<std::size_t>(to - from) > capacity)
            s.Complete = false;
        kernel(coeffs, from, to, lo, hi, s.Complete ? buf.data() : nullptr, s);
    }
    return s;
}

// The rank-th largest of v[0 .. count), all in [lo, hi], 1 <= rank <= count;
// v is reordered.
std::uint32_t SelectLargest(std::uint32_t* v, std::size_t count, std::uint32_t lo, std::uint32_t hi, std::int64_t rank)
{
    constexpr int MaxBinBits = 12;
    for (;;) {
        if (count <= 2048 || lo == hi) {
            std::uint32_t* nth = v + (count - static_cast<std::size_t>(rank));
            std::nth_element(v, nth, v + count);
            return *nth;
        }
        const std::uint32_t range = hi - lo;
        // About eight values a bin: fewer bins to clear and walk.
        const int binBits = std::min(MaxBinBits, static_cast<int>(std::bit_width(count)) - 3);
        const int shift = std::max(0, static_cast<int>(std::bit_width(range)) - binBits);
        const std::size_t bins = (range >> shift) + 1;
        // Two histograms, for even and odd places, halve the chains of
        // increments of one bin.
        std::array<std::uint32_t, 1u << MaxBinBits> hist, odd;
        std::fill_n(hist.begin(), bins, 0u);
        std::fill_n(odd.begin(), bins, 0u);
        std::size_t k = 0;
        for (; k + 2 <= count; k += 2) {
            ++hist[(v[k] - lo) >> shift];
            ++odd[(v[k + 1] - lo) >> shift];
        }
        if (k < count)
            ++hist[(v[k] - lo) >> shift];
        for (std::size_t b = 0; b < bins; ++b)
            hist[b] += odd[b];
        std::size_t bin = bins - 1;
        while (hist[bin] < rank) {
            rank -= hist[bin];
            --bin;
        }
        if (shift == 0)
            return lo + static_cast<std::uint32_t>(bin);
        const std::uint32_t binLo = lo + (static_cast<std::uint32_t>(bin) << shift);
        const std::uint32_t binHi = std::min(hi, binLo + ((1u << shift) - 1));
        std::size_t kept = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint32_t x = v[j];
            v[kept] = x;
            kept += x >= binLo && x <= binHi;
        }
        count = kept;
        lo = binLo;
        hi = binHi;
    }
}

// A window of clamped magnitudes for the first scan and the room to
// collect what falls inside it.
struct TWindow {
    std::uint32_t Lo = 1, Hi = Saturate;
    std::size_t Capacity = 0;
};

constexpr std::int32_t SampledFrom = 1 << 12;   // shorter blocks collect every non-zero magnitude
constexpr double Spread = 4.5;                  // window half-width, in standard deviations of rank

// The window a strided sample suggests, with room for four times the
// share of the sample inside it: false when the sample holds too few
// non-zero magnitudes to judge.
bool SampleWindow(const std::int32_t* coeffs, std::int64_t n, std::int32_t target, TWindow& w)
{
    constexpr std::int64_t MaxSample = 8192;
    constexpr std::int64_t Run = 16;   // one cache line: a sample costs a miss per run, not per value
    const std::int64_t wanted = std::clamp<std::int64_t>(n / 64, 512, MaxSample);
    // Runs an odd number of runs apart: a power of two would pick one
    // frequency pattern only.
    const std::int64_t stride = ((n / (wanted / Run) / Run) | 1) * Run;
    std::array<std::uint32_t, MaxSample> sample;
    std::int64_t taken = 0, m = 0;
    // Runs start mid-stride: the first coefficients, the largest of most
    // blocks, would otherwise weigh a whole stride each.
    const std::int64_t start = stride / 2 / Run * Run;
    // Every run is a cache miss: ask for all of them before reading any.
    for (std::int64_t k = start, runs = 0; k + Run <= n && runs < MaxSample / Run; k += stride, ++runs) {
        __builtin_prefetch(coeffs + k);
        __builtin_prefetch(coeffs + k + Run - 1);
    }
    for (std::int64_t k = start; k + Run <= n && taken < MaxSample; k += stride)
        for (std::int64_t j = k; j < k + Run; ++j, ++taken) {
            const std::uint32_t a = std::min(Magnitude(coeffs[j]), Saturate);
            sample[static_cast<std::size_t>(m)] = a;
            m += a != 0;
        }
    if (m < 64)
        return false;
    const std::int64_t b = RankFor(m, target);
    const double sd = std::sqrt(static_cast<double>(b) * static_cast<double>(m - b) / static_cast<double>(m));
    const std::int64_t d = static_cast<std::int64_t>(Spread * sd) + 2;
    // Descending rank r is ascending index m - r.
    std::uint32_t* const first = sample.data();
    std::uint32_t* const last = first + m;
    std::uint32_t* low = first;
    if (b + d <= m) {
        low = first + (m - b - d);
        std::nth_element(first, low, last);
        w.Lo = std::max(*low, 1u);
    }
    if (b - d >= 1) {
        std::uint32_t* high = first + (m - b + d);
        std::nth_element(low, high, last);
        w.Hi = *high;
    }
    std::int64_t inside = 0;
    for (std::int64_t k = 0; k < m; ++k)
        inside += sample[static_cast<std::size_t>(k)] >= w.Lo && sample[static_cast<std::size_t>(k)] <= w.Hi;
    const double perSample = static_cast<double>(n) / static_cast<double>(taken);
    w.Capacity = static_cast<std::size_t>(4.0 * static_cast<double>(inside) * perSample) + Chunk;
    return true;
}

TWindow ChooseWindow(const std::int32_t* coeffs, std::int64_t n, std::int32_t target)
{
    TWindow w;
    if (n < SampledFrom || !SampleWindow(coeffs, n, target, w)) {
        w = TWindow{};
        w.Capacity = static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 16));
    }
    return w;
}

// The step from a first scan s (window [lo, hi], collected into buf),
// scanning again if a_B is outside the window or was not all collected.
TStepChoice Resolve(TKernel kernel, const std::int32_t* coeffs, std::int64_t n, std::int32_t target, std::uint32_t lo,
                    std::uint32_t hi, TScan s, TCollected& buf)
{
    TStepChoice choice{LargestStep, s.Largest};
    const std::int64_t i = n - s.Zeros;
    if (target > 1000) {
        choice.Step = 1;
        return choice;
    }
    if (target <= 0 || i == 0)
        return choice;
    const std::int64_t rank = RankFor(i, target);
    // A further scan collects a side whose size is known, so two suffice.
    for (int scans = 0; scans < 3; ++scans) {
        std::int64_t expected = s.Inside;
        if (rank <= s.Above) {
            lo = hi + 1;   // hi < 2^23 here, since nothing is above 2^23
            hi = Saturate;
            expected = s.Above;
        } else if (rank > s.Above + s.Inside) {
            expected = i - s.Above - s.Inside;
            hi = lo - 1;   // lo > 1 here, since nothing non-zero is below 1
            lo = 1;
        } else if (s.Complete) {
            hi = std::min(hi, std::min(s.Largest, Saturate));   // no collected magnitude is larger
            const std::uint32_t aB = SelectLargest(buf.data(), s.Collected, lo, hi, rank - s.Above);
            if (aB < Saturate)
                choice.Step = static_cast<std::int32_t>(2 * aB + 1);
            return choice;
        }
        // The new window's count is known: collect all of it.
        s = Scan(kernel, coeffs, n, lo, hi, buf, static_cast<std::size_t>(expected) + Chunk);
    }
    throw ZovError("Step selection: the scans of a block disagree on its magnitude counts");
}

TStepChoice FindStepOn(TKernel kernel, const std::int32_t* coeffs, std::int32_t n, std::int32_t target,
                       const TWindow& w)
{
    thread_local TCollected buf;
    const bool search = target >= 1 && target <= 1000;
    const TScan s = Scan(kernel, coeffs, n, w.Lo, w.Hi, buf, search ? w.Capacity : 0);
    TStepChoice choice = Resolve(kernel, coeffs, n, target, w.Lo, w.Hi, s, buf);
    // A rare rescan may have grown the buffer far beyond what the window needs.
    if (buf.size() > (std::size_t{1} << 22))
        buf.Release();
    return choice;
}

constexpr std::size_t Pieces = PoolPieces;

} // namespace

bool StepKernelAvailable(TStepKernel kernel)
{
    return KernelsAvailable(kernel);
}

TStepChoice FindStepWith(TStepKernel kernel, const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    return FindStepOn(KernelFor(kernel), coeffs, n, target, ChooseWindow(coeffs, n, target));
}

TStepChoice FindStepInWindow(TStepKernel kernel, const std::int32_t* coeffs, std::int32_t n, std::int32_t target,
                             std::uint32_t lo, std::uint32_t hi, std::size_t capacity)
{
    return FindStepOn(KernelFor(kernel), coeffs, n, target, TWindow{lo, hi, capacity});
}

TStepChoice FindStepFast(const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    return FindStepOn(BestKernel(), coeffs, n, target, ChooseWindow(coeffs, n, target));
}

TStepChoice FindStepParallel(const std::int32_t* coeffs, std::int32_t n, std::int32_t target, TThreadPool& pool)
{
    if (n <= ParallelRun)
        return FindStepFast(coeffs, n, target);
    const TKernel kernel = BestKernel();
    const TWindow w = ChooseWindow(coeffs, n, target);
    auto from = [n](std::size_t p) { return static_cast<std::int64_t>(n) * static_cast<std::int64_t>(p) / Pieces; };
    std::vector<TScan> scans(Pieces);
    std::vector<TCollected> bufs(Pieces);
    const std::size_t capacity = w.Capacity / Pieces * 2 + Chunk;
    pool.RunGroup(Pieces, [&](std::size_t p) {
        scans[p] = Scan(kernel, coeffs + from(p), from(p + 1) - from(p), w.Lo, w.Hi, bufs[p], capacity);
    });
    TScan all;
    for (const TScan& s : scans) {
        all.Largest = std::max(all.Largest, s.Largest);
        all.Zeros += s.Zeros;
        all.Above += s.Above;
        all.Inside += s.Inside;
        all.Collected += s.Collected;
        all.Complete = all.Complete && s.Complete;
    }
    TCollected buf;
    buf.Fit(all.Complete ? all.Collected + 8 : 0);
    if (all.Complete) {
        std::size_t pos = 0;
        for (std::size_t p = 0; p < Pieces; ++p) {
            std::copy_n(bufs[p].data(), scans[p].Collected, buf.data() + pos);
            pos += scans[p].Collected;
        }
    } else {
        all.Collected = 0;
    }
    return Resolve(kernel, coeffs, n, target, w.Lo, w.Hi, all, buf);
}

namespace {

std::uint32_t LargestUpTo(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t top)
{
    return StepKernels(ActiveKernels()).LargestUpTo(coeffs, from, to, top);
}

} // namespace

std::uint32_t LargestMagnitudeUpTo(const std::int32_t* coeffs, std::int32_t n, std::uint32_t top, TThreadPool* pool)
{
    if (!pool || n <= ParallelRun)
        return LargestUpTo(coeffs, 0, n, top);
    std::uint32_t parts[Pieces] = {};
    auto from = [n](std::size_t p) { return static_cast<std::int64_t>(n) * static_cast<std::int64_t>(p) / Pieces; };
    pool->RunGroup(Pieces, [&](std::size_t p) { parts[p] = LargestUpTo(coeffs, from(p), from(p + 1), top); });
    return *std::max_element(parts, parts + Pieces);
}

std::int32_t KeepOneStepFor(const std::int32_t* coeffs, std::int32_t n, const TStepChoice& choice, TThreadPool* pool)
{
    const std::int64_t s = choice.Step;
    if (choice.Largest == 0)
        return choice.Step;
    const std::int64_t limit = s - s / 2;   // the smallest magnitude s keeps
    // An odd step below the search's end is 2 a + 1 for a magnitude a of the
    // run, the largest that s drops: already the smallest step keeping what
    // s keeps, unless that is nothing.
    if (s % 2 == 1 && s >= 3 && s < LargestStep && limit <= choice.Largest)
        return choice.Step;
    const std::int64_t bound = std::min(limit, choice.Largest);
    if (bound <= 1)
        return 1;
    const std::int64_t dropped = LargestMagnitudeUpTo(coeffs, n, static_cast<std::uint32_t>(bound - 1), pool);
    return static_cast<std::int32_t>(std::min<std::int64_t>(2 * dropped + 1, INT32_MAX));
}

std::int32_t RecordStep(const TStepRequest& request, int p, const std::int32_t* run, std::int32_t n,
                        TThreadPool* pool)
{
    if (request.ByQuality) {
        const std::int64_t largest = LargestMagnitudeUpTo(run, n, 0xFFFFFFFFu, pool);   // for the guards
        return CodableStepFor(largest, n, QualityStep(request.Normalised[p], n));
    }
    const std::int32_t target = request.Targets[p];
    const TStepChoice choice = pool ? FindStepParallel(run, n, target, *pool) : FindStepFast(run, n, target);
    std::int32_t s = choice.Step;
    if (request.Rule == TStepRule::KeepOne)
        s = KeepOneStepFor(run, n, choice, pool);
    return CodableStepFor(choice.Largest, n, s);
}
