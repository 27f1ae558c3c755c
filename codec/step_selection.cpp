// Step selection: the smallest step whose kept share of a block's non-zero
// coefficients falls below the target, the keep-one rule over it, and the
// adjustment that keeps every chosen step codable.
//
// Limits: steps run from 1 to 16777216 (2^24); the doubling search stops
// once the step is no longer below 16777215. A share is per mille, rounded
// away from 500; each branch multiplies the smaller count (at most n / 2,
// 2^21) by 1000, which fits 32 bits.
#include "fastpath.h"
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

std::int32_t TZOV::KeptPermille(const std::int32_t* coeffs, std::int32_t n, std::int32_t s)
{
    std::int64_t limit = s - s / 2;
    std::int64_t nonzero = 0, kept = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t a = std::llabs(static_cast<std::int64_t>(coeffs[i]));
        nonzero += a != 0;
        kept += a >= limit && a != 0;
    }
    if (nonzero == 0)
        return 1000;
    if (nonzero - kept > kept)
        return static_cast<std::int32_t>(kept * 1000 / nonzero);
    return static_cast<std::int32_t>(1000 - (nonzero - kept) * 1000 / nonzero);
}

std::int32_t FindStepPlain(const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    std::int32_t lo = 0, hi = 1;
    for (;;) {
        if (TZOV::KeptPermille(coeffs, n, hi) < target)
            break;
        if (hi >= 16777215)
            break;
        lo = hi;
        hi *= 2;
    }
    while (hi - lo > 1) {
        std::int32_t mid = (hi + lo) / 2;
        if (TZOV::KeptPermille(coeffs, n, mid) < target)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

std::int32_t TZOV::FindStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t target)
{
    return FindStepFast(coeffs, n, target).Step;
}

std::int32_t KeepOneStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t s)
{
    std::int64_t largest = 0;
    for (std::int32_t i = 0; i < n; ++i)
        largest = std::max<std::int64_t>(largest, std::llabs(static_cast<std::int64_t>(coeffs[i])));
    if (largest == 0)
        return s;
    // Every magnitude below the bound is dropped, every one from it on kept:
    // what s keeps, or the largest magnitudes when s keeps nothing.
    const std::int64_t bound = std::min<std::int64_t>(s - s / 2, largest);
    std::int64_t dropped = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int64_t a = std::llabs(static_cast<std::int64_t>(coeffs[i]));
        if (a < bound)
            dropped = std::max(dropped, a);
    }
    // Step 2 D + 1 keeps exactly the magnitudes above D. Beyond 32 bits only
    // magnitudes the thresholds cannot carry remain, which CodableStep refuses.
    return static_cast<std::int32_t>(std::min<std::int64_t>(2 * dropped + 1, INT32_MAX));
}

std::int32_t RecordStepPlain(const std::int32_t* coeffs, std::int32_t n, std::int32_t target, TStepRule rule)
{
    std::int32_t s = FindStepPlain(coeffs, n, target);
    if (rule == TStepRule::KeepOne)
        s = KeepOneStep(coeffs, n, s);
    return CodableStep(coeffs, n, s);
}

std::int32_t QualityStep(double normalised, std::int32_t n)
{
    const std::int64_t fieldEnd = std::int64_t{1} << LimitBits(255 * n);
    const double step = normalised * std::sqrt(static_cast<double>(n));
    if (!(step < static_cast<double>(fieldEnd)))   // also for NaN
        return static_cast<std::int32_t>(fieldEnd - 1);
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::llround(step)));
}

std::int64_t KeptFrom(const TStepRequest& request, std::int32_t s)
{
    const std::int64_t coder = s - s / 2;
    if (!(request.ZeroBelow > 0.5))
        return coder;
    return std::max<std::int64_t>(coder, static_cast<std::int64_t>(std::ceil(request.ZeroBelow * s)));
}

void AdjustRecordValues(const TStepRequest& request, std::int32_t* run, std::int32_t n, std::int32_t s)
{
    const std::int64_t from = KeptFrom(request, s);
    if (from == s - s / 2)
        return;
    for (std::int32_t k = 0; k < n; ++k)
        if (std::llabs(static_cast<std::int64_t>(run[k])) < from)
            run[k] = 0;
}

std::int32_t RecordStepPlain(const TStepRequest& request, int p, const std::int32_t* coeffs, std::int32_t n)
{
    if (!request.ByQuality)
        return RecordStepPlain(coeffs, n, request.Targets[p], request.Rule);
    return CodableStep(coeffs, n, QualityStep(request.Normalised[p], n));
}

std::int32_t CodableStep(const std::int32_t* coeffs, std::int32_t n, std::int32_t s)
{
    std::int64_t largest = 0;
    for (std::int32_t i = 0; i < n; ++i)
        largest = std::max<std::int64_t>(largest, std::llabs(static_cast<std::int64_t>(coeffs[i])));
    return CodableStepFor(largest, n, s);
}

std::int32_t CodableStepFor(std::int64_t largest, std::int32_t n, std::int32_t s)
{
    // Every test magnitude |v| + s div 2 must stay below 2^30, or the next
    // threshold would not fit 32 bits. The largest such step is
    // 2^31 - 2 max|v| - 1 (8388607 for a white 2048 x 2048 luma block).
    constexpr std::int64_t limit = std::int64_t{1} << 30;
    if (largest + s / 2 >= limit) {
        std::int64_t fitting = 2 * limit - 2 * largest - 1;
        if (fitting < 1)
            throw LimitError("A block cannot be coded: its coefficients reach " + std::to_string(largest) +
                             ", beyond what a zov stream can hold");
        s = static_cast<std::int32_t>(fitting);
    }
    // The step field keeps only the low B bits of the step. A block that
    // keeps a coefficient must get a step the field can carry.
    int fieldBits = LimitBits(255 * n);
    std::int64_t fieldLimit = std::int64_t{1} << fieldBits;
    if (s >= fieldLimit && largest >= s - s / 2)
        s = static_cast<std::int32_t>(fieldLimit - 1);
    return s;
}
