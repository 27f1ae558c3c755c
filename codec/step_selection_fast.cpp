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
#include "fastpath.h"
#include "thread_pool.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::int32_t LargestStep = 16777216;   // 2^24
constexpr std::uint32_t Saturate = 1u << 23;     // magnitudes from here give 2^24
constexpr int FineBits = 11;
constexpr int Coarse = (Saturate >> FineBits) + 1;   // 4097 buckets, the last saturated

inline std::uint32_t Magnitude(std::int32_t v)
{
    std::uint32_t u = static_cast<std::uint32_t>(v);
    return v < 0 ? 0u - u : u;   // |INT_MIN| = 2^31 fits
}

// KeptPermille's share for b survivors among i non-zero coefficients.
inline std::int64_t Share(std::int64_t b, std::int64_t i)
{
    if (i - b > b)
        return b * 1000 / i;
    return 1000 - (i - b) * 1000 / i;
}

// Pass 1 over coeffs[from .. to): coarse buckets, zeros, largest.
struct TCoarse {
    std::array<std::uint32_t, Coarse> Buckets{};
    std::uint32_t Largest = 0;
    std::int64_t Zeros = 0;
    void Add(const std::int32_t* coeffs, std::int64_t from, std::int64_t to)
    {
        for (std::int64_t k = from; k < to; ++k) {
            std::uint32_t a = Magnitude(coeffs[k]);
            Largest = std::max(Largest, a);
            Zeros += a == 0;
            ++Buckets[std::min(a, Saturate) >> FineBits];
        }
    }
    void Merge(const TCoarse& o)
    {
        for (int b = 0; b < Coarse; ++b)
            Buckets[b] += o.Buckets[b];
        Largest = std::max(Largest, o.Largest);
        Zeros += o.Zeros;
    }
};

// Pass 2 over coeffs[from .. to): the low bits of the magnitudes in one bucket.
struct TFine {
    std::array<std::uint32_t, 1u << FineBits> Bins{};
    void Add(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, int bucket)
    {
        for (std::int64_t k = from; k < to; ++k) {
            std::uint32_t a = Magnitude(coeffs[k]);
            if ((std::min(a, Saturate) >> FineBits) == static_cast<std::uint32_t>(bucket))
                ++Bins[a & ((1u << FineBits) - 1)];
        }
    }
    void Merge(const TFine& o)
    {
        for (std::size_t b = 0; b < Bins.size(); ++b)
            Bins[b] += o.Bins[b];
    }
};

// The step from the histograms; coarse(counts) and fine(bucket) make them.
template <class MakeCoarse, class MakeFine>
TStepChoice ChooseStep(std::int32_t n, std::int32_t target, MakeCoarse makeCoarse, MakeFine makeFine)
{
    const TCoarse coarse = makeCoarse();
    TStepChoice choice{LargestStep, coarse.Largest};
    const std::int64_t i = n - coarse.Zeros;
    if (target > 1000) {
        choice.Step = 1;
        return choice;
    }
    if (target <= 0 || i == 0)
        return choice;

    std::int64_t lo = 0, hi = i;   // share(hi) = 1000 >= target
    while (lo < hi) {
        std::int64_t mid = (lo + hi) / 2;
        if (Share(mid, i) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    const std::int64_t rank = lo;  // B, at least 1 since share(0) = 0 < target

    // The bucket holding the rank-th largest magnitude, counted from the top.
    std::int64_t above = 0;
    int bucket = Coarse - 1;
    while (above + coarse.Buckets[bucket] < rank) {
        above += coarse.Buckets[bucket];
        --bucket;
    }
    if (bucket == Coarse - 1)
        return choice;   // a_B >= 2^23: nothing up to 2^24 meets the target

    const TFine fine = makeFine(bucket);
    int bin = (1 << FineBits) - 1;
    while (above + fine.Bins[bin] < rank) {
        above += fine.Bins[bin];
        --bin;
    }
    const std::uint32_t aB = (static_cast<std::uint32_t>(bucket) << FineBits) | static_cast<std::uint32_t>(bin);
    choice.Step = static_cast<std::int32_t>(2 * aB + 1);
    return choice;
}

constexpr std::size_t Pieces = 16;

} // namespace

TStepChoice FindStepFast(const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    return ChooseStep(
        n, target,
        [&] {
            TCoarse c;
            c.Add(coeffs, 0, n);
            return c;
        },
        [&](int bucket) {
            TFine f;
            f.Add(coeffs, 0, n, bucket);
            return f;
        });
}

TStepChoice FindStepParallel(const std::int32_t* coeffs, std::int32_t n, std::int32_t target, TThreadPool& pool)
{
    if (n <= ParallelRun)
        return FindStepFast(coeffs, n, target);
    auto from = [n](std::size_t i) { return static_cast<std::int64_t>(n) * static_cast<std::int64_t>(i) / Pieces; };
    return ChooseStep(
        n, target,
        [&] {
            std::vector<TCoarse> parts(Pieces);
            pool.RunGroup(Pieces, [&](std::size_t i) { parts[i].Add(coeffs, from(i), from(i + 1)); });
            for (std::size_t i = 1; i < Pieces; ++i)
                parts[0].Merge(parts[i]);
            return parts[0];
        },
        [&](int bucket) {
            std::vector<TFine> parts(Pieces);
            pool.RunGroup(Pieces, [&](std::size_t i) { parts[i].Add(coeffs, from(i), from(i + 1), bucket); });
            for (std::size_t i = 1; i < Pieces; ++i)
                parts[0].Merge(parts[i]);
            return parts[0];
        });
}
