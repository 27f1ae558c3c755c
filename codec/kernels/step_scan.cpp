// The portable scans of the fast step choice and the table of kernels.
#include "step_scan.h"
#include "x86/step_scan_avx2.h"

#include <algorithm>

namespace {
// Measures coefficient magnitudes for the step choice: one scan tallies them against a window and
// can collect those inside, the other finds the largest up to a bound. ScanPortable adds to the
// TScan it is given, so successive ranges can share one.
constexpr std::uint32_t Saturate = StepSaturate;
inline std::uint32_t Magnitude(std::int32_t v) { return StepMagnitude(v); }
} // namespace

void ScanPortable(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t lo, std::uint32_t hi,
                  std::uint32_t* out, TScan& s)
{
    std::uint32_t largest = s.Largest;
    std::int64_t zeros = 0, above = 0, inside = 0;
    std::size_t pos = s.Collected;
    for (std::int64_t k = from; k < to; ++k) {
        const std::uint32_t a = Magnitude(coeffs[k]);
        // Taken before the clamp, so Largest can exceed Saturate.
        largest = std::max(largest, a);
        const std::uint32_t m = std::min(a, Saturate);
        zeros += m == 0;
        above += m > hi;
        const bool in = m >= lo && m <= hi;
        inside += in;
        if (out) {
            // Stored without a branch; pos moves only for a hit. With window 2 to 5, magnitudes 7,
            // 3 leave 3 at the first slot, overwriting 7.
            out[pos] = m;
            pos += in;
        }
    }
    s.Largest = largest;
    s.Zeros += zeros;
    s.Above += above;
    s.Inside += inside;
    if (out)
        s.Collected = pos;
}

std::uint32_t LargestUpToPortable(const std::int32_t* coeffs, std::int64_t from, std::int64_t to, std::uint32_t top)
{
    std::uint32_t best = 0;
    for (std::int64_t k = from; k < to; ++k) {
        const std::uint32_t m = Magnitude(coeffs[k]);
        // Larger magnitudes count as 0.
        best = std::max(best, m <= top ? m : 0u);
    }
    return best;
}

const TStepKernels& StepKernels(TKernelSet set)
{
    static constexpr TStepKernels portable{ScanPortable, LargestUpToPortable};
    static constexpr TStepKernels avx2{ScanAvx2, LargestUpToAvx2};
    return set == TKernelSet::Avx2 ? avx2 : portable;
}
