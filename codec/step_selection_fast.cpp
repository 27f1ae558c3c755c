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

#include <algorithm>
#include <array>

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

} // namespace

TStepChoice FindStepFast(const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    std::array<std::uint32_t, Coarse> coarse{};
    std::uint32_t largest = 0;
    std::int64_t zeros = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint32_t a = Magnitude(coeffs[k]);
        largest = std::max(largest, a);
        zeros += a == 0;
        ++coarse[std::min(a, Saturate) >> FineBits];
    }
    TStepChoice choice{LargestStep, largest};
    const std::int64_t i = n - zeros;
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
    while (above + coarse[bucket] < rank) {
        above += coarse[bucket];
        --bucket;
    }
    if (bucket == Coarse - 1)
        return choice;   // a_B >= 2^23: nothing up to 2^24 meets the target

    std::array<std::uint32_t, 1u << FineBits> fine{};
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint32_t a = Magnitude(coeffs[k]);
        if ((std::min(a, Saturate) >> FineBits) == static_cast<std::uint32_t>(bucket))
            ++fine[a & ((1u << FineBits) - 1)];
    }
    int bin = (1 << FineBits) - 1;
    while (above + fine[bin] < rank) {
        above += fine[bin];
        --bin;
    }
    const std::uint32_t aB = (static_cast<std::uint32_t>(bucket) << FineBits) | static_cast<std::uint32_t>(bin);
    choice.Step = static_cast<std::int32_t>(2 * aB + 1);
    return choice;
}
