// The blocked in-place transform and the tiled bit reversal against the
// plain recursive transform.
#include "fastpath.h"
#include "fastpath_fixtures.h"
#include "thread_pool.h"
#include "x86/transform_avx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <climits>
#include <iostream>

namespace {

std::vector<std::int32_t> PlainForward(std::vector<std::int32_t> v)
{
    ForwardWHTPlain(v.data(), 0, static_cast<std::int32_t>(v.size()));
    return v;
}

std::vector<std::int32_t> PlainInverse(std::vector<std::int32_t> v)
{
    InverseWHTPlain(v.data(), 0, static_cast<std::int32_t>(v.size()));
    return v;
}

void ExpectSameBothWays(const std::vector<std::int32_t>& v, const std::string& what)
{
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    std::vector<std::int32_t> fast = v;
    ForwardWHTFast(fast.data(), n);
    ASSERT_EQ(fast, PlainForward(v)) << "forward, " << what;
    std::vector<std::int32_t> copy(v.size());
    ForwardWHTCopy(v.data(), copy.data(), n);
    ASSERT_EQ(copy, fast) << "forward into a copy, " << what;
    // The inverse on arbitrary data exercises the truncating halving of odd
    // sums and the wrap-around of sums that leave 32 bits.
    fast = v;
    InverseWHTFast(fast.data(), n);
    ASSERT_EQ(fast, PlainInverse(v)) << "inverse, " << what;
    // Coefficients in their own order, samples left at reversed places.
    fast = v;
    InverseButterfliesAscending(fast.data(), n);
    BitReverse(fast.data(), n);
    ASSERT_EQ(fast, PlainInverse(v)) << "ascending inverse, " << what;
}

// The butterfly kernels of the block pipeline in each build the machine runs.
struct TButterflyBuild {
    const char* Name;
    void (*Forward)(std::int32_t*, std::int32_t);
    void (*InverseAscending)(std::int32_t*, std::int32_t);
};

std::vector<TButterflyBuild> Builds()
{
    std::vector<TButterflyBuild> builds = {{"portable", TransformKernels(TKernelSet::Portable).ForwardButterflies, TransformKernels(TKernelSet::Portable).InverseButterfliesAscending}};
    if (CpuHasAvx2())
        builds.push_back({"AVX2", TransformKernels(TKernelSet::Avx2).ForwardButterflies, TransformKernels(TKernelSet::Avx2).InverseButterfliesAscending});
    return builds;
}

// Forward butterflies then bit reversal is the forward transform; the
// ascending inverse butterflies then bit reversal the inverse.
void ExpectButterfliesMatch(const TButterflyBuild& build, const std::vector<std::int32_t>& v, const std::string& what)
{
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    std::vector<std::int32_t> fast = v;
    build.Forward(fast.data(), n);
    BitReverse(fast.data(), n);
    ASSERT_EQ(fast, PlainForward(v)) << build.Name << " forward, " << what;
    fast = v;
    build.InverseAscending(fast.data(), n);
    BitReverse(fast.data(), n);
    ASSERT_EQ(fast, PlainInverse(v)) << build.Name << " inverse, " << what;
}

} // namespace

TEST(TransformFast, ButterflyBuildsOnEveryLength)
{
    std::mt19937 rng(17);
    if (!CpuHasAvx2())
        std::cout << "[   NOTE   ] no AVX2 here: only the portable build is checked\n";
    for (const TButterflyBuild& build : Builds())
        for (int m = 0; m <= 22; ++m) {
            const std::int32_t n = 1 << m;
            ExpectButterfliesMatch(build, RandomCoefficients(rng, n, 300), "coefficients, n = 2^" + std::to_string(m));
            // Full-range values wrap in the sums and give odd sums to halve at
            // every level, so the order of the inverse levels shows.
            std::vector<std::int32_t> wide(static_cast<std::size_t>(n));
            for (auto& x : wide)
                x = static_cast<std::int32_t>(rng());
            ExpectButterfliesMatch(build, wide, "full 32-bit range, n = 2^" + std::to_string(m));
        }
}

// Filled block by block while the levels run, on both builds: the same
// coefficients as filling first.
TEST(TransformFast, ButterfliesOfARunFilledAsTheyGo)
{
    std::mt19937 rng(31);
    using TFilled = void (*)(std::int32_t*, std::int32_t, const TRunFill&);
    std::vector<std::pair<std::string, TFilled>> builds = {{"portable", TransformKernels(TKernelSet::Portable).ForwardButterfliesFilled},
                                                           {"dispatched", ForwardButterfliesFilled}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", TransformKernels(TKernelSet::Avx2).ForwardButterfliesFilled});
    for (const auto& [name, filled] : builds)
        for (int m : {0, 1, 3, 8, 12, 13, 14, 17, 20, 22}) {
            const std::int32_t n = 1 << m;
            const std::vector<std::int32_t> source = RandomCoefficients(rng, n, 255);
            std::vector<std::int32_t> expected = source;
            ForwardButterflies(expected.data(), n);
            std::vector<std::int32_t> got(source.size(), 0x5A5A5A5A);
            std::int64_t filledCount = 0;
            filled(got.data(), n, [&](std::int32_t from, std::int32_t count) {
                std::copy(source.begin() + from, source.begin() + from + count, got.begin() + from);
                filledCount += count;
            });
            ASSERT_EQ(filledCount, n) << name << ", n = 2^" << m;
            ASSERT_EQ(got, expected) << name << ", n = 2^" << m;
        }
}

// From a byte run, as Y (unsigned) and as chroma (signed), on every build
// the machine runs (the 16-lane one where it has AVX-512): the plain
// forward transform of the widened samples, bit-reversed. Lengths from 1
// to 2^22 take every path: below a vector block, one chunk, column blocks
// of chunks, and column blocks that are themselves split.
TEST(TransformFast, ButterfliesFromBytesOnEveryLength)
{
    std::mt19937 rng(41);
    using TFromBytes = void (*)(const std::uint8_t*, std::int32_t*, std::int32_t, bool);
    std::vector<std::pair<std::string, TFromBytes>> builds = {
        {"portable", TransformKernels(TKernelSet::Portable).ForwardButterfliesFromBytes},
        {"dispatched", ForwardButterfliesFromBytes}};
    if (CpuHasAvx2()) {
        builds.push_back({"avx2 set", TransformKernels(TKernelSet::Avx2).ForwardButterfliesFromBytes});
        builds.push_back({"avx2", ForwardButterfliesFromBytesAvx2});
    }
    if (CpuHasAvx512())
        builds.push_back({"avx512", ForwardButterfliesFromBytesAvx512});
    else
        std::cout << "[   NOTE   ] no AVX-512 here: its build is not checked\n";
    for (int m = 0; m <= 22; ++m) {
        const std::int32_t n = 1 << m;
        // Mostly random bytes, with runs of the extremes 0, 127, 128 and 255.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (i / 64) % 5 == 1 ? static_cast<std::uint8_t>(0x7F + ((i / 320) % 4) * 0x80 / 3)
                                          : static_cast<std::uint8_t>(rng());
        for (const bool isSigned : {false, true}) {
            std::vector<std::int32_t> expected(bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i)
                expected[i] = isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
            expected = PlainForward(expected);
            for (const auto& [name, fromBytes] : builds) {
                std::vector<std::int32_t> got(bytes.size(), 0x5A5A5A5A);
                fromBytes(bytes.data(), got.data(), n, isSigned);
                BitReverse(got.data(), n);
                ASSERT_EQ(got, expected) << name << (isSigned ? ", signed" : ", unsigned") << ", n = 2^" << m;
            }
        }
    }
}

// The long runs go rows first in 16-bit words: the sums of rows that reach
// the ends of the words' range. With rows of c columns, the value of row R
// after the row levels is the sum of the samples signed by the row bits of
// R; samples chosen high where that sign is + and low where it is - give
// the largest sums (255 x 128 = 32640 unsigned, 127 x 128 + 128 x 128 =
// 32640 signed), and equal samples the plain sums (255 x 256 = 65280 at row
// 0 unsigned, -128 x 256 signed).
TEST(TransformFast, ButterfliesFromBytesAtTheEndsOfTheWords)
{
    using TFromBytes = void (*)(const std::uint8_t*, std::int32_t*, std::int32_t, bool);
    std::vector<std::pair<std::string, TFromBytes>> builds = {
        {"portable", TransformKernels(TKernelSet::Portable).ForwardButterfliesFromBytes}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", ForwardButterfliesFromBytesAvx2});
    if (CpuHasAvx512())
        builds.push_back({"avx512", ForwardButterfliesFromBytesAvx512});
    for (int m : {19, 20, 22}) {
        const std::int32_t n = 1 << m;
        const std::int32_t c = std::max(4096, n / 256);
        for (const bool isSigned : {false, true})
            for (const std::int32_t r : {-1, 0, 1, 0x80, 0x55, n / c - 1}) {   // -1: all samples equal
                const std::uint8_t high = isSigned ? 127 : 255, low = isSigned ? 0x80 : 0;
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
                for (std::int32_t k = 0; k < n; ++k) {
                    const std::uint32_t row = static_cast<std::uint32_t>(k / c);
                    const bool plus = r < 0 || std::popcount(~row & static_cast<std::uint32_t>(r) & (n / c - 1)) % 2 == 0;
                    bytes[static_cast<std::size_t>(k)] = r < 0 ? (isSigned ? low : high) : plus ? high : low;
                }
                std::vector<std::int32_t> expected(bytes.size());
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    expected[i] = isSigned ? static_cast<std::int8_t>(bytes[i]) : bytes[i];
                expected = PlainForward(expected);
                for (const auto& [name, fromBytes] : builds) {
                    std::vector<std::int32_t> got(bytes.size());
                    fromBytes(bytes.data(), got.data(), n, isSigned);
                    BitReverse(got.data(), n);
                    ASSERT_EQ(got, expected) << name << (isSigned ? ", signed" : ", unsigned") << ", row " << r
                                             << ", n = 2^" << m;
                }
            }
    }
}

// The inverse filled block by block, with blocks of zeros among random
// ones: the fill reports them and leaves them unwritten, so they must be
// neither transformed nor read.
TEST(TransformFast, InverseButterfliesOfARunFilledAsTheyGo)
{
    std::mt19937 rng(37);
    using TFilled = void (*)(std::int32_t*, std::int32_t, const TCoefficientFill&);
    std::vector<std::pair<std::string, TFilled>> builds = {{"portable", TransformKernels(TKernelSet::Portable).InverseButterfliesAscendingFilled},
                                                           {"dispatched", InverseButterfliesAscendingFilled}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", TransformKernels(TKernelSet::Avx2).InverseButterfliesAscendingFilled});
    for (const auto& [name, filled] : builds)
        for (int m : {0, 1, 3, 8, 12, 13, 14, 17, 20, 22}) {
            const std::int32_t n = 1 << m;
            std::vector<std::int32_t> source = RandomCoefficients(rng, n, 30000);
            // Zero stretches of 4096 (the smallest fill block) in a random third.
            for (std::int32_t b = 0; b < n; b += 4096)
                if (rng() % 3 == 0)
                    std::fill(source.begin() + b, source.begin() + std::min(n, b + 4096), 0);
            std::vector<std::int32_t> expected = source;
            InverseButterfliesAscending(expected.data(), n);
            std::vector<std::int32_t> got(source.size(), 0x5A5A5A5A);
            std::int64_t filledCount = 0;
            filled(got.data(), n, [&](std::int32_t from, std::int32_t count) {
                filledCount += count;
                if (std::all_of(source.begin() + from, source.begin() + from + count,
                                [](std::int32_t v) { return v == 0; }))
                    return false;
                std::copy(source.begin() + from, source.begin() + from + count, got.begin() + from);
                return true;
            });
            ASSERT_EQ(filledCount, n) << name << ", n = 2^" << m;
            ASSERT_EQ(got, expected) << name << ", n = 2^" << m;
        }
}

TEST(TransformFast, ButterflyBuildsOnExtremeValues)
{
    // Runs of the largest and smallest integers, and of -1 (whose halving
    // toward zero differs from a shift), at lengths around the chunk and
    // strip boundaries.
    for (const TButterflyBuild& build : Builds())
        for (int m : {5, 6, 7, 12, 13, 15, 16, 18, 19})
            for (std::int32_t value : {INT32_MAX, INT32_MIN, -1}) {
                std::vector<std::int32_t> v(std::size_t{1} << m, value);
                for (std::size_t i = 1; i < v.size(); i += 3)
                    v[i] = -value - 1;
                ExpectButterfliesMatch(build, v, "value " + std::to_string(value) + ", n = 2^" + std::to_string(m));
            }
}

TEST(TransformFast, EveryLengthOnRandomAndFullRangeData)
{
    std::mt19937 rng(11);
    for (int m = 0; m <= 22; ++m) {
        const std::int32_t n = 1 << m;
        ExpectSameBothWays(RandomCoefficients(rng, n, 300), "coefficients, n = " + std::to_string(n));
        if (m <= 16) {
            std::vector<std::int32_t> wide(static_cast<std::size_t>(n));
            for (auto& x : wide)
                x = static_cast<std::int32_t>(rng());
            ExpectSameBothWays(wide, "full 32-bit range, n = " + std::to_string(n));
        }
    }
}

TEST(TransformFast, EveryBasisVectorOfSmallRuns)
{
    for (std::int32_t n : {2, 4, 8, 16, 32, 64, 128, 256, 4096, 8192})
        for (std::int32_t k = 0; k < n; k += n <= 256 ? 1 : 97) {
            std::vector<std::int32_t> e(static_cast<std::size_t>(n), 0);
            e[k] = k % 2 ? -7 : 5;
            ExpectSameBothWays(e, "basis " + std::to_string(k) + " of " + std::to_string(n));
        }
}

TEST(TransformFast, BitReversalIsTheIndexPermutation)
{
    std::mt19937 rng(5);
    for (int m = 0; m <= 20; ++m) {
        const std::int32_t n = 1 << m;
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (auto& x : v)
            x = static_cast<std::int32_t>(rng());
        std::vector<std::int32_t> expected(v.size());
        for (std::int32_t i = 0; i < n; ++i) {
            std::int32_t r = 0;
            for (int b = 0; b < m; ++b)
                r |= ((i >> b) & 1) << (m - 1 - b);
            expected[r] = v[i];
        }
        std::vector<std::int32_t> copy(v.size());
        BitReverseCopy(v.data(), copy.data(), n);
        EXPECT_EQ(copy, expected) << "copy, m = " << m;
        BitReverse(v.data(), n);
        EXPECT_EQ(v, expected) << "in place, m = " << m;
    }
}

TEST(TransformFast, CorpusPlanesForwardAndBack)
{
    ZOV_REQUIRE_CORPUS();
    for (const std::string& name : {std::string("coffee-600x400"), std::string("kleiber-4095x3391")}) {
        TBitmap pic = CorpusPicture(name);
        TZOV plain, fast;
        FromBitmapPlain(plain, pic);
        FromBitmapPlain(fast, pic);
        const std::int32_t n = plain.FTiling.PixelCount;
        const std::vector<std::int32_t> samples(plain.FPlaneY.get(), plain.FPlaneY.get() + n);
        TransformAllPlain(plain);
        fast.TransformAll();
        ASSERT_TRUE(std::equal(plain.FPlaneY.get(), plain.FPlaneY.get() + n, fast.FPlaneY.get())) << name;
        ASSERT_TRUE(std::equal(plain.FPlaneCr.get(), plain.FPlaneCr.get() + n, fast.FPlaneCr.get())) << name;
        fast.UntransformAll();
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), fast.FPlaneY.get())) << name;
    }
}

TEST(TransformFast, LongRunsCutInPiecesOnAPool)
{
    std::mt19937 rng(13);
    for (int threads : {1, 3, 16})
        for (int m : {21, 22}) {
            TThreadPool pool(threads);
            const std::vector<std::int32_t> v = RandomCoefficients(rng, 1 << m, 255);
            std::vector<std::int32_t> forward(v.size());
            ForwardWHTCopyParallel(v.data(), forward.data(), 1 << m, pool);
            ASSERT_EQ(forward, PlainForward(v)) << threads << " threads, m = " << m;
            std::vector<std::int32_t> inverse = v;
            InverseWHTParallel(inverse.data(), 1 << m, pool);
            ASSERT_EQ(inverse, PlainInverse(v)) << threads << " threads, m = " << m;
            for (std::int32_t target : {1, 33, 333, 999})
                ASSERT_EQ(FindStepParallel(forward.data(), 1 << m, target, pool).Step,
                          FindStepPlain(forward.data(), 1 << m, target))
                    << threads << " threads, m = " << m << ", target " << target;
        }
}
