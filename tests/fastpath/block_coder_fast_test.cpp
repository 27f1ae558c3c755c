// Word-level subset coding, the candidate-list block coder, the record walk
// and the bit-level join against their plain twins.
#include "fastpath.h"
#include "fastpath_fixtures.h"
#include "record_words.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iostream>
#include <numeric>

namespace {

void ExpectSameBuffer(const TZOVbits& a, const TZOVbits& b, const std::string& what)
{
    ASSERT_EQ(a.FPosition, b.FPosition) << what;
    ASSERT_EQ(a.FCapacity, b.FCapacity) << what;
    ASSERT_EQ(a.FOnes, b.FOnes) << what;
    ASSERT_EQ(a.FZeros, b.FZeros) << what;
    ASSERT_EQ(a.ContainerBytes(), b.ContainerBytes()) << what;
}

std::vector<std::uint32_t> RandomSet(std::mt19937& rng, std::int32_t n, double density, std::int32_t& k)
{
    std::vector<std::uint32_t> bits((static_cast<std::size_t>(n) + 31) / 32, 0u);
    std::bernoulli_distribution one(density);
    k = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (one(rng)) {
            bits[i >> 5] |= 1u << (i & 31);
            ++k;
        }
    return bits;
}

// Steps that FindStep picks for a block, plus a few fixed small ones.
std::vector<std::int32_t> StepsFor(const std::vector<std::int32_t>& v, bool small = true)
{
    std::vector<std::int32_t> steps;
    if (small)
        steps = {1, 2, 3, 8};
    for (std::int32_t target : {5, 33, 333, 900, 999})
        steps.push_back(CodableStep(v.data(), static_cast<std::int32_t>(v.size()),
                                    FindStepPlain(v.data(), static_cast<std::int32_t>(v.size()), target)));
    return steps;
}

// The record at bit 11 of in read up to its outputs, which are then written
// in pieces of 64 in order and once more backwards (each piece then has to
// find its first value afresh): the outputs of the record, where each piece
// says whether it holds a value (pieces of zeros are not written).
void ExpectSameValuesWritten(const TZOVbits& in, const std::vector<std::int32_t>& want, std::int64_t end,
                             const std::string& what)
{
    const std::int32_t n = static_cast<std::int32_t>(want.size());
    TBitReader reader(in, 11);
    TCoderScratch scratch;
    TRecordValues values = ReadRecordValues(reader, n, scratch);
    ASSERT_EQ(reader.Position(), end) << what;
    constexpr std::int32_t piece = 64;
    for (bool backwards : {false, true}) {
        std::vector<std::int32_t> out(want.size(), -7);
        for (std::int32_t i = 0; i < (n + piece - 1) / piece; ++i) {
            const std::int32_t from = (backwards ? (n + piece - 1) / piece - 1 - i : i) * piece;
            const std::int32_t count = std::min(piece, n - from);
            const bool any = std::any_of(want.begin() + from, want.begin() + from + count,
                                         [](std::int32_t v) { return v != 0; });
            ASSERT_EQ(values.Writes(from, count), any) << what << " at " << from;
            ASSERT_EQ(values.Write(from, count, out.data()), any) << what << " at " << from;
            if (!any)   // zeros only, left to the caller
                std::fill(out.begin() + from, out.begin() + from + count, 0);
        }
        ASSERT_EQ(out, want) << what << (backwards ? " backwards" : " in order");
    }
}

// Encodes v at s with both coders, compares everything, then decodes the
// record with both decoders and with a second cursor, and walks over it.
void ExpectSameRecord(const std::vector<std::int32_t>& v, std::int32_t s, const std::string& what)
{
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    TZOV plain, fast;
    TZOVbits plainBits, fastBits;
    plainBits.Reset();
    fastBits.Reset();
    plainBits.WriteBits(0x2A5, 0x7FF);   // 11 bits: records start anywhere within a word
    fastBits.WriteBits(0x2A5, 0x7FF);
    plain.FBits = &plainBits;
    fast.FBits = &fastBits;
    std::vector<std::int32_t> plainOut(v.size()), fastOut(v.size());
    const std::int32_t plainSignificant = EncodeBlockPlain(plain, v.data(), plainOut.data(), n, s);
    const std::int32_t fastSignificant = fast.EncodeBlock(v.data(), fastOut.data(), n, s);
    ASSERT_EQ(fastOut, plainOut) << what << " at step " << s;
    ASSERT_EQ(fastSignificant, plainSignificant) << what;
    ExpectSameBuffer(fastBits, plainBits, what + " at step " + std::to_string(s));

    TZOVbits in;
    const std::vector<std::uint8_t> bytes = plainBits.ContainerBytes();
    in.LoadFromBytes(bytes.data(), bytes.size(), "record");
    in.ReadBits(0x7FF);
    TZOV decoder;
    decoder.FBits = &in;
    std::vector<std::int32_t> decoded(v.size(), 12345);
    DecodeBlockPlain(decoder, decoded.data(), n);
    ASSERT_EQ(decoded, plainOut) << what;
    ASSERT_EQ(in.FPosition, plainBits.FPosition) << what;
    TBitReader reader(in, 11);
    std::vector<std::int32_t> again(v.size(), -1);
    TCoderScratch scratch;
    DecodeRecord(reader, again.data(), n, scratch);
    ASSERT_EQ(again, plainOut) << what;
    ASSERT_EQ(reader.Position(), plainBits.FPosition) << what;
    ExpectSameValuesWritten(in, plainOut, plainBits.FPosition, what);
    TBitReader walker(in, 11);
    SkipRecord(walker, n);
    ASSERT_EQ(walker.Position(), plainBits.FPosition) << what;
}

} // namespace

TEST(SubsetCodingFast, WordScansWriteAndReadWhatBitScansDo)
{
    std::mt19937 rng(17);
    const TKernelSet before = ActiveKernels();
    for (TKernelSet kernels : {TKernelSet::Portable, TKernelSet::Avx2})
    for (std::int32_t n : {1, 2, 3, 31, 32, 33, 34, 47, 100, 478, 2345, 2346, 4095, 4096, 5000, 46341, 100000})
        for (double density : {0.0, 0.001, 0.02, 0.3, 0.5, 0.7, 0.98, 1.0}) {
            if (!SelectKernels(kernels))
                continue;
            const std::string what = std::string(KernelSetName(kernels)) + " n " + std::to_string(n) + " density " +
                                     std::to_string(density);
            std::int32_t k = 0;
            std::vector<std::uint32_t> set = RandomSet(rng, n, density, k);
            TZOVbits fast, plain;
            fast.Reset();
            plain.Reset();
            fast.WriteBits(5, 7);
            plain.WriteBits(5, 7);
            fast.WriteCountedSubset(set.data(), n, k);
            plain.WriteCountedSubsetPlain(set.data(), n, k);
            ExpectSameBuffer(fast, plain, what);

            const std::vector<std::uint8_t> bytes = plain.ContainerBytes();
            TZOVbits a, b;
            a.LoadFromBytes(bytes.data(), bytes.size(), "a");
            b.LoadFromBytes(bytes.data(), bytes.size(), "b");
            a.ReadBits(7);
            b.ReadBits(7);
            ASSERT_EQ(a.ReadCountedSubset(n), set) << what;
            ASSERT_EQ(b.ReadCountedSubsetPlain(n), set) << what;
            ASSERT_EQ(a.FPosition, plain.FPosition) << what;
            ASSERT_EQ(b.FPosition, plain.FPosition) << what;
            TBitReader reader(a, 3), walker(a, 3);   // WriteBits(5, 7) took 3 bits
            ASSERT_EQ(reader.ReadCountedSubset(n), set) << what;
            ASSERT_EQ(walker.SkipCountedSubset(n), k) << what;
            ASSERT_EQ(walker.Position(), reader.Position()) << what;
        }
    SelectKernels(before);
}

// Sets that start anywhere in a word: the short leaves are read as one
// window of up to three words, the long ones word by word; each build of
// the writer against the bit scans, at every minority count a leaf takes.
TEST(SubsetCodingFast, SetsAtEveryOffsetWrittenAsBitScansWriteThem)
{
    std::mt19937 rng(19);
    const TKernelSet before = ActiveKernels();
    for (TKernelSet kernels : {TKernelSet::Portable, TKernelSet::Avx2}) {
        if (!SelectKernels(kernels))
            continue;
        for (std::int32_t first : {0, 1, 17, 31, 32, 63})
            for (std::int32_t n : {2, 32, 33, 40, 63, 64, 65, 100, 2345})
                for (double density : {0.02, 0.1, 0.3, 0.5, 0.8, 0.97}) {
                    std::int32_t k = 0;
                    std::vector<std::uint32_t> set = RandomSet(rng, first + n + 64, density, k);
                    k = 0;
                    for (std::int32_t i = first; i < first + n; ++i)
                        k += static_cast<std::int32_t>(set[static_cast<std::size_t>(i) / 32] >> (i % 32) & 1u);
                    set.resize((static_cast<std::size_t>(first) + static_cast<std::size_t>(n) + 31) / 32);   // the set's own words only
                    TZOVbits fast, plain;
                    fast.Reset();
                    plain.Reset();
                    fast.WriteBits(3, 3);
                    plain.WriteBits(3, 3);
                    fast.WriteSubset(set.data(), first, n, k);
                    plain.WriteSubsetPlain(set.data(), first, n, k);
                    ExpectSameBuffer(fast, plain, std::string(KernelSetName(kernels)) + " first " + std::to_string(first) +
                                                      " n " + std::to_string(n) + " k " + std::to_string(k));
                }
    }
    SelectKernels(before);
}

// Pass 1's map and list, with AVX2 eight coefficients at a time and one by
// one, against the definition: runs with a last part word, magnitudes up
// to the largest that the step allows, steps from 1 to 2^20, with and
// without the indices.
TEST(BlockCoderFast, FirstPassListedAlikeByBothBuilds)
{
    std::mt19937 rng(79);
    std::vector<std::pair<const char*, TCoderKernels>> builds = {{"portable", CoderKernels(TKernelSet::Portable)}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", CoderKernels(TKernelSet::Avx2)});
    for (std::int32_t n : {1, 5, 31, 32, 33, 64, 100, 4096})
        for (std::int32_t s : {1, 2, 3, 7, 1000, 1 << 20}) {
            const std::int32_t h = s / 2, limit = s - h;
            std::vector<std::int32_t> run(static_cast<std::size_t>(n));
            for (std::int32_t& v : run) {
                const std::uint32_t r = rng() % 8;
                const std::int32_t largest = (1 << 30) - 1 - h;   // |v| + h below 2^30
                const std::int32_t magnitude = r == 0   ? largest
                                               : r < 3 ? static_cast<std::int32_t>(rng() % (4u * static_cast<std::uint32_t>(s)))
                                               : r < 5 ? limit - 1 + static_cast<std::int32_t>(rng() % 3)
                                                       : static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(largest));
                v = rng() & 1u ? magnitude : -magnitude;
            }
            std::vector<std::uint32_t> wantMap((static_cast<std::size_t>(n) + 31) / 32, 0u), wantQuotient;
            std::vector<std::int32_t> wantIndex;
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(run[static_cast<std::size_t>(i)]));
                if (magnitude < limit)
                    continue;
                wantMap[static_cast<std::size_t>(i) / 32] |= 1u << (i % 32);
                wantQuotient.push_back(static_cast<std::uint32_t>((magnitude + h) / s) |
                                       (run[static_cast<std::size_t>(i)] > 0 ? 0x80000000u : 0u));
                wantIndex.push_back(i);
            }
            const TDivider divide(static_cast<std::uint32_t>(s));
            for (const auto& [name, kernels] : builds)
                for (bool withIndex : {false, true}) {
                    const std::string what = std::string(name) + " n " + std::to_string(n) + " step " + std::to_string(s);
                    std::vector<std::uint32_t> map(wantMap.size(), 0xFFFFFFFFu), quotient(run.size() + 8, 7u);
                    std::vector<std::int32_t> index(run.size() + 8, -1);
                    const std::int32_t j = kernels.ListSignificant(run.data(), n, static_cast<std::uint32_t>(h), limit,
                                                                   divide, map.data(), quotient.data(),
                                                                   withIndex ? index.data() : nullptr);
                    ASSERT_EQ(j, static_cast<std::int32_t>(wantQuotient.size())) << what;
                    ASSERT_EQ(map, wantMap) << what;
                    quotient.resize(static_cast<std::size_t>(j));
                    ASSERT_EQ(quotient, wantQuotient) << what;
                    if (withIndex) {
                        index.resize(static_cast<std::size_t>(j));
                        ASSERT_EQ(index, wantIndex) << what;
                    }
                }
        }
}

TEST(BlockCoderFast, RandomBlocksAtManySteps)
{
    std::mt19937 rng(23);
    for (int m = 0; m <= 16; m += (m < 6 ? 1 : 5))
        for (std::int32_t scale : {0, 3, 200, 1 << 16}) {
            const std::vector<std::int32_t> v = RandomCoefficients(rng, 1 << m, scale);
            for (std::int32_t s : StepsFor(v))
                ExpectSameRecord(v, s, "random n " + std::to_string(1 << m) + " scale " + std::to_string(scale));
        }
    // Magnitudes at the edge of the thresholds: the fast coder hands blocks
    // that reach 2^30 to the plain coder, which throws after its passes.
    const std::vector<std::int32_t> big = {(1 << 30) - 5, 3, -(1 << 29), 0};
    ExpectSameRecord(big, 4, "just below 2^30");
    // At step 2^20 a threshold of 2^30 finds 2^30 + 2^19 significant: the
    // plain coder throws after that pass; at step 10 no threshold of 2^30 or
    // more finds anything.
    for (std::int32_t s : {10, 1 << 20}) {
        const std::vector<std::int32_t> over = {1 << 30, -7, 0, 1};
        TZOV plain, fast;
        TZOVbits pb, fb;
        pb.Reset();
        fb.Reset();
        plain.FBits = &pb;
        fast.FBits = &fb;
        std::vector<std::int32_t> po(4), fo(4);
        auto outcome = [](auto code) {
            try {
                code();
            } catch (const LimitError& e) {
                return std::string(e.what());
            }
            return std::string("coded");
        };
        const std::string plainOutcome = outcome([&] { EncodeBlockPlain(plain, over.data(), po.data(), 4, s); });
        EXPECT_EQ(outcome([&] { fast.EncodeBlock(over.data(), fo.data(), 4, s); }), plainOutcome);
        EXPECT_EQ(plainOutcome == "coded", s == 10);
        ExpectSameBuffer(fb, pb, "2^30 at step " + std::to_string(s));
        EXPECT_EQ(fo, po);
    }
}

// The record calls of one thread with every way of handing over the run:
// outputs already zero or not, at natural or bit-reversed places, and the
// encoder with and without its dequantised values.
TEST(BlockCoderFast, RecordsIntoZeroedAndReversedRuns)
{
    std::mt19937 rng(53);
    for (std::int32_t n : {1, 2, 32, 64, 4096}) {
        const std::vector<std::int32_t> v = RandomCoefficients(rng, n, 300);
        for (std::int32_t s : StepsFor(v)) {
            const std::string what = "n " + std::to_string(n) + " step " + std::to_string(s);
            TZOV plain;
            TZOVbits expected;
            expected.Reset();
            expected.WriteBits(0x2A5, 0x7FF);
            plain.FBits = &expected;
            std::vector<std::int32_t> plainOut(v.size());
            const std::int32_t significant = EncodeBlockPlain(plain, v.data(), plainOut.data(), n, s);
            const int m = std::countr_zero(static_cast<std::uint32_t>(n));
            std::vector<std::int32_t> reversedOut(v.size());
            for (std::int32_t i = 0; i < n; ++i) {
                std::uint32_t r = 0;
                for (int b = 0; b < m; ++b)
                    r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (m - 1 - b);
                reversedOut[r] = plainOut[static_cast<std::size_t>(i)];
            }
            TCoderScratch scratch;   // shared by every call, as a thread's is
            for (bool reversed : {false, true}) {
                const std::vector<std::int32_t>& want = reversed ? reversedOut : plainOut;
                for (bool dequantise : {false, true}) {
                    TZOVbits bits;
                    bits.Reset();
                    bits.WriteBits(0x2A5, 0x7FF);
                    std::vector<std::int32_t> run = v;
                    EXPECT_EQ(EncodeRecordInPlace(bits, run.data(), n, s, scratch, {.Reversed = reversed, .Dequantise = dequantise}),
                              significant) << what;
                    ExpectSameBuffer(bits, expected, what);
                    if (dequantise) {
                        EXPECT_EQ(run, want) << what << (reversed ? " reversed" : "");
                    }
                }
                for (bool zeroed : {false, true}) {
                    const std::string how = what + (reversed ? " reversed" : "") + (zeroed ? " zeroed" : "");
                    std::vector<std::int32_t> out(v.size(), zeroed ? 0 : -9);
                    TBitReader reader(expected, 11);
                    DecodeRecord(reader, out.data(), n, scratch, {.Reversed = reversed, .Zeroed = zeroed});
                    EXPECT_EQ(out, want) << how;
                    EXPECT_EQ(reader.Position(), expected.FPosition) << how;
                    std::vector<std::int32_t> again(v.size(), zeroed ? 0 : -9);
                    TZOVbits in;
                    const std::vector<std::uint8_t> bytes = expected.ContainerBytes();
                    in.LoadFromBytes(bytes.data(), bytes.size(), "record");
                    in.ReadBits(0x7FF);
                    DecodeRecord(in, again.data(), n, scratch, {.Reversed = reversed, .Zeroed = zeroed});
                    EXPECT_EQ(again, want) << how;
                    EXPECT_EQ(in.FPosition, expected.FPosition) << how;
                }
            }
        }
    }
}

// The record's outputs from its map and values, eight at a time with AVX2
// and one by one, over maps of every density, ranges that start and end
// anywhere on word boundaries, and a last part word.
TEST(BlockCoderFast, RecordWordsWrittenAlikeByBothBuilds)
{
    std::mt19937 rng(61);
    const bool avx2 = CpuHasAvx2();
    if (!avx2)
        std::cout << "[   NOTE   ] no AVX2 here: only the portable build is checked\n";
    for (std::int32_t n : {1, 31, 32, 33, 1000, 4096})
        for (double density : {0.0, 0.03, 0.33, 0.9, 1.0}) {
            std::int32_t k = 0;
            const std::vector<std::uint32_t> map = RandomSet(rng, n, density, k);
            std::vector<std::uint32_t> values(static_cast<std::size_t>(k) + 8, 0u);
            for (std::int32_t i = 0; i < k; ++i)
                values[static_cast<std::size_t>(i)] = rng() | 1u;   // not zero, as values are
            const std::size_t words = map.size();
            for (std::size_t from : {std::size_t{0}, words / 3})
                for (std::size_t to : {words, words - words / 4}) {
                    if (to < from)
                        continue;
                    std::size_t first = 0;   // the value of word from
                    for (std::size_t w = 0; w < from; ++w)
                        first += static_cast<std::size_t>(std::popcount(map[w]));
                    std::vector<std::int32_t> expected(32 * words + 8, -3), got = expected;
                    const std::uint32_t* endPlain =
                        CoderKernels(TKernelSet::Portable).WriteRecordWords(map.data(), values.data() + first, n, from, to, expected.data());
                    // Reference: every place of the range, zero or its value.
                    std::size_t v = first;
                    for (std::size_t i = 32 * from; i < std::min<std::size_t>(32 * to, static_cast<std::size_t>(n)); ++i)
                        ASSERT_EQ(expected[i], (map[i / 32] >> (i % 32) & 1u) ? static_cast<std::int32_t>(values[v++]) : 0)
                            << "n " << n << " at " << i;
                    ASSERT_EQ(endPlain, values.data() + v);
                    if (avx2) {
                        const std::uint32_t* endAvx2 =
                            CoderKernels(TKernelSet::Avx2).WriteRecordWords(map.data(), values.data() + first, n, from, to, got.data());
                        ASSERT_EQ(got, expected) << "n " << n << " density " << density << " words " << from << ".." << to;
                        ASSERT_EQ(endAvx2, endPlain);
                    }
                }
        }
}

// The values of a list from levels, refinement and sign bits, with AVX2
// eight at a time and one by one, against the digits read bit by bit:
// levels of 0 to 3 (the vector groups), some up to 29 and runs of eights
// (groups that fall back), at steps that wrap the product.
TEST(BlockCoderFast, ListValuesAlikeByBothBuilds)
{
    std::mt19937 rng(67);
    for (std::int32_t j : {1, 7, 8, 31, 32, 33, 1000}) {
        std::vector<std::uint8_t> level(static_cast<std::size_t>(j));
        std::int64_t refinementBits = 0;
        for (std::uint8_t& m : level) {
            const unsigned r = rng() % 100;
            m = static_cast<std::uint8_t>(r < 80 ? r % 4 : r < 95 ? 8 : 9 + rng() % 21);
            refinementBits += m;
        }
        TZOVbits bits;
        bits.Reset();
        bits.WriteBits(0x15, 0x1F);   // the list starts inside a word
        for (std::int64_t i = 0; i < refinementBits + j; ++i)
            bits.WriteBits(static_cast<std::int32_t>(rng() & 1u), 1);
        for (std::uint32_t s : {1u, 7u, 123457u}) {
            // Expected: digits most significant first, then the signs.
            std::vector<std::uint32_t> expected(static_cast<std::size_t>(j));
            TBitReader in(bits, 5);
            TBitReader signs(bits, 5 + refinementBits);
            for (std::int32_t c = 0; c < j; ++c) {
                const int m = level[static_cast<std::size_t>(c)];
                std::uint32_t q = 1;
                for (int d = 0; d < m; ++d)
                    q = 2 * q + static_cast<std::uint32_t>(in.ReadBits(1));
                expected[static_cast<std::size_t>(c)] = signs.ReadBits(1) ? q * s : 0u - q * s;
            }
            using TRefine = void (*)(TBitReader&, TBitReader&, const std::uint8_t*, std::int32_t, std::int64_t,
                                     std::uint32_t, std::uint32_t*);
            std::vector<std::pair<const char*, TRefine>> builds = {{"portable", CoderKernels(TKernelSet::Portable).RefineValues}};
            if (CpuHasAvx2())
                builds.push_back({"avx2", CoderKernels(TKernelSet::Avx2).RefineValues});
            for (const auto& [name, refine] : builds) {
                TBitReader digits(bits, 5), signBits(bits, 5 + refinementBits);
                std::vector<std::uint32_t> got(static_cast<std::size_t>(j) + 8, 0u);
                refine(digits, signBits, level.data(), j, refinementBits, s, got.data());
                got.resize(static_cast<std::size_t>(j));
                ASSERT_EQ(got, expected) << name << " j " << j << " step " << s;
                ASSERT_EQ(digits.Position(), 5 + refinementBits) << name;
                ASSERT_EQ(signBits.Position(), 5 + refinementBits + j) << name;
            }
        }
    }
}

// One pass after the first, with AVX2 eight candidates at a time and one by
// one, against the map and the survivors worked out here: lists of every
// length around the word and vector boundaries, levels from 2 to 2^30,
// sign bits masked off (pass 2) or not, into another list or in place.
TEST(BlockCoderFast, SurvivorsKeptAlikeByBothBuilds)
{
    std::mt19937 rng(71);
    std::vector<std::pair<const char*, TCoderKernels>> builds = {{"portable", CoderKernels(TKernelSet::Portable)}};
    if (CpuHasAvx2())
        builds.push_back({"avx2", CoderKernels(TKernelSet::Avx2)});
    for (std::int32_t d : {1, 7, 8, 9, 31, 32, 33, 64, 100, 1000})
        for (std::uint32_t level : {2u, 4u, 1u << 10, 1u << 30})
            for (bool signs : {false, true}) {
                std::vector<std::uint32_t> from(static_cast<std::size_t>(d));
                for (std::uint32_t& q : from) {
                    const std::uint32_t top = 1u + (rng() % 30);   // magnitudes of every size below 2^30
                    q = (rng() >> (32 - top)) | (rng() % 5 == 0 ? level : 0u);
                    if (signs && (rng() & 1u))
                        q |= 0x80000000u;
                }
                const std::uint32_t mask = signs ? 0x7FFFFFFFu : ~0u;
                std::vector<std::uint32_t> wantMap((static_cast<std::size_t>(d) + 31) / 32, 0u), wantKept;
                for (std::int32_t c = 0; c < d; ++c)
                    if ((from[static_cast<std::size_t>(c)] & mask) >= level) {
                        wantMap[static_cast<std::size_t>(c) / 32] |= 1u << (c % 32);
                        wantKept.push_back(from[static_cast<std::size_t>(c)] & mask);
                    }
                for (const auto& [name, kernels] : builds)
                    for (bool inPlace : {false, true}) {
                        const std::string what = std::string(name) + " d " + std::to_string(d) + " level " +
                                                 std::to_string(level) + (signs ? " signs" : "") +
                                                 (inPlace ? " in place" : "");
                        std::vector<std::uint32_t> list = from, other(from.size() + 8, 0xDEADBEEFu);
                        list.resize(from.size() + 8, 0xDEADBEEFu);
                        std::vector<std::uint32_t> map(wantMap.size(), 0xFFFFFFFFu);
                        std::uint32_t* out = inPlace ? list.data() : other.data();
                        const std::int32_t kept = kernels.KeepSurvivors(list.data(), d, level, mask, out, map.data());
                        ASSERT_EQ(kept, static_cast<std::int32_t>(wantKept.size())) << what;
                        ASSERT_EQ(std::vector<std::uint32_t>(out, out + kept), wantKept) << what;
                        ASSERT_EQ(map, wantMap) << what;
                    }
            }
}

// A thread's scratch goes from record to record, long and short in turn,
// and keeps the lists of the longest: what a longer record left in them
// must never reach a shorter one's record or values (every kernel build,
// with and without dequantised values, against the plain coder).
TEST(BlockCoderFast, OneScratchForRecordsOfEveryLength)
{
    std::mt19937 rng(73);
    const TKernelSet before = ActiveKernels();
    for (TKernelSet set : {TKernelSet::Portable, TKernelSet::Avx2}) {
        if (!SelectKernels(set))
            continue;
        TCoderScratch scratch;
        int record = 0;
        for (std::int32_t n : {1 << 16, 1, 64, 1 << 12, 2, 1 << 16, 32, 1 << 10}) {
            const std::vector<std::int32_t> v = RandomCoefficients(rng, n, record % 2 ? 3 : 4000);
            for (std::int32_t s : StepsFor(v, false)) {
                const std::string what = std::string(KernelSetName(set)) + " n " + std::to_string(n) + " step " +
                                         std::to_string(s);
                TZOV plain;
                TZOVbits expected, bits;
                expected.Reset();
                bits.Reset();
                plain.FBits = &expected;
                std::vector<std::int32_t> plainOut(v.size());
                const std::int32_t significant = EncodeBlockPlain(plain, v.data(), plainOut.data(), n, s);
                std::vector<std::int32_t> run = v;
                const bool dequantise = ++record % 2 == 0;
                EXPECT_EQ(EncodeRecordInPlace(bits, run.data(), n, s, scratch, {.Dequantise = dequantise}),
                          significant) << what;
                ExpectSameBuffer(bits, expected, what);
                if (dequantise) {
                    EXPECT_EQ(run, plainOut) << what;
                }
            }
        }
    }
    SelectKernels(before);
}

TEST(BlockCoderFast, CorpusBlocks)
{
    ZOV_REQUIRE_CORPUS();
    for (const std::string& name : {std::string("astronaut-512x512"), std::string("chelsea-palette-451x300"),
                                     std::string("friends-1024x1536")})
        for (const TCorpusBlock& block : CorpusBlocks(name))
            for (std::int32_t s : StepsFor(block.Coeffs, block.Coeffs.size() <= 4096))
                ExpectSameRecord(block.Coeffs, s, block.What);
}

TEST(BlockCoderFast, DamagedRecordsFailAsThePlainDecoderFails)
{
    std::mt19937 rng(29);
    const std::vector<std::int32_t> v = RandomCoefficients(rng, 1024, 500);
    TZOV encoder;
    TZOVbits bits;
    bits.Reset();
    encoder.FBits = &bits;
    std::vector<std::int32_t> out(v.size());
    encoder.EncodeBlock(v.data(), out.data(), 1024, 40);
    const std::int32_t length = bits.FPosition;
    std::vector<std::uint8_t> good = bits.ContainerBytes();
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::uint8_t> bytes = good;
        const std::int32_t bit = static_cast<std::int32_t>(rng() % length);
        bytes[4 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (trial % 2)   // and cut the words after the damage away
            bytes.resize(4 + 4 * (bit / 32 + 1));
        auto decode = [&](bool plainPath) {
            TZOVbits in;
            in.LoadFromBytes(bytes.data(), bytes.size(), "record");
            TZOV d;
            d.FBits = &in;
            std::vector<std::int32_t> result(v.size());
            try {
                if (plainPath)
                    DecodeBlockPlain(d, result.data(), 1024);
                else
                    d.DecodeBlock(result.data(), 1024);
            } catch (const DamagedStreamError& e) {
                return std::string(e.what());
            }
            return std::string("decoded ") + std::to_string(in.FPosition) + " " +
                   std::to_string(std::accumulate(result.begin(), result.end(), std::int64_t{0}));
        };
        ASSERT_EQ(decode(false), decode(true)) << "bit " << bit << " trial " << trial;
    }
}

TEST(BitBufferFast, AppendedBuffersEqualOneBufferWrittenBitByBit)
{
    std::mt19937 rng(31);
    TZOVbits whole, joined;
    whole.Reset();
    joined.Reset();
    for (int part = 0; part < 60; ++part) {
        TZOVbits piece;
        piece.Reset();
        const int fields = static_cast<int>(rng() % 4000);   // up to ~64 K bits: crosses the 8192-bit steps
        for (int f = 0; f < fields; ++f) {
            const std::int32_t value = static_cast<std::int32_t>(rng());
            const std::int32_t limit = static_cast<std::int32_t>(rng() >> (rng() % 32));
            piece.WriteBits(value, limit);
            whole.WriteBitsPlain(value, limit);
        }
        joined.AppendBits(piece);
    }
    ExpectSameBuffer(joined, whole, "joined");
}

TEST(BlockCoderFast, LongRunsCodedInPiecesOnAPool)
{
    std::mt19937 rng(43);
    const std::int32_t n = 1 << 21;
    const std::vector<std::int32_t> v = RandomCoefficients(rng, n, 4000);
    for (std::int32_t target : {33, 333, 999}) {
        const std::int32_t s = CodableStep(v.data(), n, FindStepPlain(v.data(), n, target));
        TZOV plain;
        TZOVbits expected;
        expected.Reset();
        plain.FBits = &expected;
        std::vector<std::int32_t> plainOut(v.size());
        const std::int32_t significant = EncodeBlockPlain(plain, v.data(), plainOut.data(), n, s);
        for (int threads : {1, 5}) {
            TThreadPool pool(threads);
            TZOVbits bits;
            bits.Reset();
            std::vector<std::int32_t> run = v;
            TCoderScratch scratch;
            EXPECT_EQ(EncodeRecordInPlace(bits, run.data(), n, s, scratch, {.Pool = &pool}), significant);
            ExpectSameBuffer(bits, expected, "target " + std::to_string(target));
            EXPECT_EQ(run, plainOut) << "target " << target << ", " << threads << " threads";
        }
    }
}

// Long records read in pieces on a pool (the first map's subtrees, the
// long later maps, refinement and signs): the same values as the plain
// decoder when intact, the same failure or the same values when damaged.
TEST(BlockCoderFast, LongRecordsReadInPiecesOnAPool)
{
    std::mt19937 rng(47);
    const std::int32_t n = 1 << 21;
    const std::vector<std::int32_t> v = RandomCoefficients(rng, n, 4000);
    const std::int32_t s = CodableStep(v.data(), n, FindStepPlain(v.data(), n, 333));
    TZOV encoder;
    TZOVbits bits;
    bits.Reset();
    encoder.FBits = &bits;
    std::vector<std::int32_t> out(v.size());
    EncodeBlockPlain(encoder, v.data(), out.data(), n, s);
    const std::int32_t length = bits.FPosition;
    const std::vector<std::uint8_t> good = bits.ContainerBytes();
    TThreadPool pool(5);
    auto decode = [&](const std::vector<std::uint8_t>& bytes, bool plainPath) {
        TZOVbits in;
        in.LoadFromBytes(bytes.data(), bytes.size(), "record");
        std::vector<std::int32_t> result(v.size());
        std::int64_t end = 0;
        try {
            if (plainPath) {
                TZOV d;
                d.FBits = &in;
                DecodeBlockPlain(d, result.data(), n);
                end = in.FPosition;
            } else {
                TBitReader reader(in, 0);
                TCoderScratch scratch;
                DecodeRecord(reader, result.data(), n, scratch, {.Pool = &pool});
                end = reader.Position();
            }
        } catch (const DamagedStreamError& e) {
            return std::make_pair(std::string(e.what()), std::vector<std::int32_t>());
        }
        return std::make_pair("decoded to bit " + std::to_string(end), result);
    };
    const auto intact = decode(good, false);
    EXPECT_EQ(intact.first, "decoded to bit " + std::to_string(length));
    EXPECT_EQ(intact.second, out);
    // Damage early (the top of the first map), in the middle and near the
    // end (refinement and signs), flipped and cut.
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<std::uint8_t> bytes = good;
        const std::int32_t spot[3] = {64 + static_cast<std::int32_t>(rng() % 256), static_cast<std::int32_t>(rng() % length),
                                      length - 1 - static_cast<std::int32_t>(rng() % (length / 8))};
        const std::int32_t bit = spot[trial % 3];
        bytes[4 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        if (trial % 2)
            bytes.resize(4 + 4 * (bit / 32 + 1));
        EXPECT_EQ(decode(bytes, false), decode(bytes, true)) << "bit " << bit << " trial " << trial;
    }
    // A wrong split count near the top of the first map: the pieces' starts
    // no longer fit, and the fault must still be the plain decoder's.
    for (std::int32_t bit = 51; bit < 51 + 4 * 22; bit += 3) {
        std::vector<std::uint8_t> bytes = good;
        bytes[4 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(decode(bytes, false), decode(bytes, true)) << "bit " << bit;
    }
}
