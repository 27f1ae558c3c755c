// Subset coding: the worked bit strings, the tables, round trips across the
// split boundaries, and damaged input.
#include "bit_reader.h"
#include "subset_reading.h"
#include "zovbits.h"
#include "zov_errors.h"
#include "../common/bit_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

std::vector<std::uint32_t> SetOf(std::int32_t n, const std::set<std::int32_t>& ones)
{
    std::vector<std::uint32_t> bits((n + 31) / 32 + 1, 0u);
    for (std::int32_t p : ones)
        bits[p >> 5] |= 1u << (p & 31);
    return bits;
}

std::set<std::int32_t> Range(std::int32_t from, std::int32_t to)
{
    std::set<std::int32_t> s;
    for (std::int32_t p = from; p < to; ++p)
        s.insert(p);
    return s;
}

// What a reader makes of a counted subset: the set and the cursor after
// it, or the message of the fault it reports.
struct TOutcome {
    std::vector<std::uint32_t> Set;
    std::int64_t End = 0;
    std::string Fault;
    bool operator==(const TOutcome&) const = default;
};

template <class Read>
TOutcome OutcomeOf(Read read)
{
    TOutcome outcome;
    try {
        read(outcome);
    } catch (const DamagedStreamError& e) {
        outcome = {};
        outcome.Fault = e.what();
    }
    return outcome;
}

// The counted subset of n at bit 0 of a container, read by the buffer, by a
// second cursor and by the bit-level reader.
std::vector<TOutcome> ReadThreeWays(const std::vector<std::uint8_t>& container, std::int32_t n)
{
    std::vector<TOutcome> outcomes;
    outcomes.push_back(OutcomeOf([&](TOutcome& o) {
        TZOVbits bits;
        bits.LoadFromBytes(container.data(), container.size(), "map");
        o.Set = bits.ReadCountedSubset(n);
        o.End = bits.FPosition;
    }));
    outcomes.push_back(OutcomeOf([&](TOutcome& o) {
        TZOVbits bits;
        bits.LoadFromBytes(container.data(), container.size(), "map");
        TBitReader in(bits, 0);
        o.Set = in.ReadCountedSubset(n);
        o.End = in.Position();
    }));
    outcomes.push_back(OutcomeOf([&](TOutcome& o) {
        TZOVbits bits;
        bits.LoadFromBytes(container.data(), container.size(), "map");
        o.Set = bits.ReadCountedSubsetPlain(n);
        o.End = bits.FPosition;
    }));
    return outcomes;
}

bool Same(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::int32_t n)
{
    for (std::int32_t p = 0; p < n; ++p)
        if (((a[p >> 5] >> (p & 31)) & 1u) != ((b[p >> 5] >> (p & 31)) & 1u))
            return false;
    return true;
}

} // namespace

TEST(BinomTables, LimitsAndEntries)
{
    const std::int32_t limits[17] = {0, 2345, 2345, 2345, 477, 193, 110, 75, 58, 49, 43, 39, 37, 35, 34, 34, 33};
    for (int k = 1; k <= 16; ++k) {
        EXPECT_EQ(BinomLimits[k], limits[k]);
        EXPECT_EQ(BinomTables[k][k - 1], 0);
        EXPECT_EQ(BinomTables[k][k], 1);
    }
    EXPECT_EQ(BinomTables[1][2345], 2345);
    EXPECT_EQ(BinomTables[3][2345], 2146453540);
    EXPECT_EQ(BinomTables[16][33], 1166803110);
    EXPECT_EQ(BinomTables[3][8], 56);
    EXPECT_EQ(BinomTables[2][10], 45);
    // Every entry by the recurrence, and the zeros in front of each table
    // that the vector rank decoder may load.
    for (int k = 1; k <= 16; ++k) {
        for (std::size_t pad = 1; pad <= TBinomTables::Padding; ++pad)
            ASSERT_EQ(BinomTables[k][-static_cast<std::ptrdiff_t>(pad)], 0) << k;
        for (std::int32_t i = 1; i <= BinomLimits[k]; ++i)
            ASSERT_EQ(BinomTables[k][i], BinomTables[k][i - 1] + (k == 1 ? 1 : BinomTables[k - 1][i - 1]))
                << "C(" << i << ", " << k << ")";
    }
}

// Counted subsets of the worked examples: bits in stream order.
TEST(SubsetCoding, WorkedExamples)
{
    struct Case {
        const char* what;
        std::int32_t n;
        std::set<std::int32_t> ones;
        const char* subsetBits;
    };
    const Case cases[] = {
        {"single 1 at 5 of 8", 8, {5}, "101"},
        {"single 0 at 2 of 8", 8, {0, 1, 3, 4, 5, 6, 7}, "010"},
        {"pair 3, 7 of 10", 10, {3, 7}, "110110"},
        {"tie n=4 codes zeros 2, 3", 4, {0, 1}, "101"},
        {"rank of 1, 4, 6 of 8", 8, {1, 4, 6}, "000110"},
        {"tie n=6 codes zeros 1, 4, 5", 6, {0, 2, 3}, "00100"},
        {"n=34, 16 ones split", 34, Range(0, 16), "0000100001"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> set = SetOf(c.n, c.ones);
        TZOVbits bits;
        bits.Reset();
        bits.WriteSubset(set.data(), 0, c.n, static_cast<std::int32_t>(c.ones.size()));
        EXPECT_EQ(BitString(bits), c.subsetBits) << c.what;
        bits.FPosition = 0;
        std::vector<std::uint32_t> back((c.n + 31) / 32, 0u);
        bits.ReadSubset(back.data(), 0, c.n, static_cast<std::int32_t>(c.ones.size()));
        EXPECT_TRUE(Same(back, set, c.n)) << c.what;
        EXPECT_EQ(bits.FPosition, static_cast<std::int32_t>(std::string(c.subsetBits).size())) << c.what;
    }
    // The counted form puts the count in front.
    TZOVbits bits;
    bits.Reset();
    std::vector<std::uint32_t> one = SetOf(8, {5});
    bits.WriteCountedSubset(one.data(), 8, 1);
    EXPECT_EQ(BitString(bits), "1000101");
    bits.Reset();
    std::vector<std::uint32_t> sixteen = SetOf(34, Range(0, 16));
    bits.WriteCountedSubset(sixteen.data(), 34, 16);
    EXPECT_EQ(BitString(bits), "0000100000100001");
}

TEST(SubsetCoding, SplitWritesBoundedCountFirst)
{
    // n = 40, k = 23: c = 17 splits at 20 with lo = 3, hi = 20, so the count
    // of ones in the first half goes out as d - 3 in 5 bits.
    std::set<std::int32_t> ones = Range(0, 11);
    for (std::int32_t p = 20; p < 32; ++p)
        ones.insert(p);
    ASSERT_EQ(ones.size(), 23u);
    std::vector<std::uint32_t> set = SetOf(40, ones);
    TZOVbits bits;
    bits.Reset();
    bits.WriteSubset(set.data(), 0, 40, 23);
    EXPECT_EQ(BitString(bits, 0, 5), "00010");  // d = 11, 11 - 3 = 8
}

// Round trips over many (n, k), including every boundary between the ways of
// coding; the reader must consume exactly what the writer wrote.
TEST(SubsetCoding, RoundTripsAcrossBoundaries)
{
    struct Size {
        std::int32_t n, k;
    };
    std::vector<Size> sizes = {
        {0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {2, 2}, {33, 16}, {34, 16}, {34, 17}, {34, 18},
        {2345, 3}, {2346, 3}, {477, 4}, {478, 4}, {193, 5}, {194, 5}, {33, 17}, {46340, 2}, {46341, 2},
        {2345, 2}, {2346, 2}, {10000, 2}, {100000, 1}, {65536, 65535}, {4096, 2048}, {5000, 17},
        {46340, 46338}, {46341, 46339}, {2345, 2342}, {2346, 2343},
    };
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        std::int32_t n = static_cast<std::int32_t>(rng() % 3000);
        sizes.push_back({n, n == 0 ? 0 : static_cast<std::int32_t>(rng() % (n + 1))});
    }
    for (int i = 0; i < 300; ++i) {
        std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 200);
        sizes.push_back({n, static_cast<std::int32_t>(rng() % std::min(n + 1, 20))});
    }
    for (const Size& s : sizes) {
        std::vector<std::int32_t> order(s.n);
        for (std::int32_t p = 0; p < s.n; ++p)
            order[p] = p;
        std::shuffle(order.begin(), order.end(), rng);
        std::set<std::int32_t> ones(order.begin(), order.begin() + s.k);
        std::vector<std::uint32_t> set = SetOf(s.n, ones);
        TZOVbits bits;
        bits.Reset();
        bits.WriteCountedSubset(set.data(), s.n, s.k);
        bits.WriteBits(0x2AAAAAAA, 0x3FFFFFFF);  // a marker behind the set
        std::int32_t written = bits.FPosition;
        bits.FPosition = 0;
        std::vector<std::uint32_t> back = bits.ReadCountedSubset(s.n);
        ASSERT_EQ(back.size(), static_cast<std::size_t>((s.n + 31) / 32));
        ASSERT_TRUE(Same(back, set, s.n)) << s.n << " " << s.k;
        // No stray bits past n in the last word.
        if (s.n % 32 != 0 && !back.empty()) {
            ASSERT_EQ(back.back() >> (s.n % 32), 0u) << s.n << " " << s.k;
        }
        ASSERT_EQ(bits.ReadBits(0x3FFFFFFF), 0x2AAAAAAA) << s.n << " " << s.k;
        ASSERT_EQ(bits.FPosition, written);
    }
}

// Every minority count at the largest n its code takes, with the minority
// positions at the ends of the range (ranks 0 and C(n, c) - 1, the pair
// indices 0 and the last), packed and spread, as ones and as zeros (ties
// included): the reader finds the positions the bit-level reader finds,
// from any bit offset, and consumes exactly the field.
TEST(SubsetCoding, EveryMinorityCountAtItsLargestSize)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;   // n, c
    for (std::int32_t c = 1; c <= 16; ++c)
        sizes.push_back({BinomLimits[c], c});
    sizes.push_back({46340, 2});
    sizes.push_back({100000, 1});
    sizes.push_back({2 * 16, 16});   // a tie: 16 zeros coded among 32
    sizes.push_back({2 * 3, 3});
    for (const auto& [n, c] : sizes) {
        std::vector<std::set<std::int32_t>> placements = {Range(0, c), Range(n - c, n)};
        std::set<std::int32_t> spread, ends;
        for (std::int32_t i = 0; i < c; ++i) {
            spread.insert(static_cast<std::int32_t>(static_cast<std::int64_t>(n) * i / c + (n / c > 3 ? i % 3 : 0)));
            ends.insert(i % 2 ? n - 1 - i / 2 : i / 2);
        }
        placements.push_back(spread);
        placements.push_back(ends);
        for (const std::set<std::int32_t>& minority : placements) {
            ASSERT_EQ(minority.size(), static_cast<std::size_t>(c));
            for (bool asZeros : {false, true}) {
                std::set<std::int32_t> ones = minority;
                if (asZeros) {
                    ones.clear();
                    for (std::int32_t p = 0; p < n; ++p)
                        if (!minority.count(p))
                            ones.insert(p);
                }
                const std::int32_t k = static_cast<std::int32_t>(ones.size());
                const std::string what = "n " + std::to_string(n) + " c " + std::to_string(c) +
                                         (asZeros ? " zeros" : " ones") + " from " + std::to_string(*minority.begin());
                for (std::int32_t offset : {0, 13}) {
                    std::vector<std::uint32_t> set((offset + n + 31) / 32 + 1, 0u);
                    for (std::int32_t p : ones)
                        set[(offset + p) >> 5] |= 1u << ((offset + p) & 31);
                    TZOVbits bits;
                    bits.Reset();
                    bits.WriteBits(5, 7);
                    bits.WriteSubset(set.data(), offset, n, k);
                    bits.WriteBits(0x2AAAAAAA, 0x3FFFFFFF);
                    TZOVbits plain;
                    plain.Reset();
                    plain.WriteBits(5, 7);
                    plain.WriteSubsetPlain(set.data(), offset, n, k);
                    ASSERT_EQ(BitString(bits, 0, plain.FPosition), BitString(plain)) << what;
                    bits.FPosition = 3;
                    std::vector<std::uint32_t> back(set.size(), 0u);
                    bits.ReadSubset(back.data(), offset, n, k);
                    ASSERT_EQ(back, set) << what << " at offset " << offset;
                    ASSERT_EQ(bits.FPosition, plain.FPosition) << what;
                    ASSERT_EQ(bits.ReadBits(0x3FFFFFFF), 0x2AAAAAAA) << what;
                }
            }
        }
    }
}

TEST(SubsetCoding, EdgeSizesCostWhatTheyShould)
{
    struct Case {
        std::int32_t n, k;
        std::int32_t subsetBits;  // bits of WriteSubset alone
    };
    const Case cases[] = {
        {8, 0, 0}, {8, 8, 0}, {0, 0, 0}, {1, 1, 0}, {2, 1, 1},
        {33, 16, 31},   // rank below C(33, 16) = 1166803110
        {2345, 3, 31},  // rank below C(2345, 3)
        {46340, 2, 30}, // pair index below 1073674629
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> set = SetOf(c.n, Range(0, c.k));
        TZOVbits bits;
        bits.Reset();
        bits.WriteSubset(set.data(), 0, c.n, c.k);
        EXPECT_EQ(bits.FPosition, c.subsetBits) << c.n << " " << c.k;
    }
    TZOVbits bits;
    bits.Reset();
    EXPECT_TRUE(bits.ReadCountedSubset(0).empty());
    EXPECT_EQ(bits.FPosition, 0);
}

TEST(SubsetCoding, DamagedCodesAreRefused)
{
    struct Case {
        const char* what;
        std::int32_t n;
        std::string bits;  // stream for ReadCountedSubset(n)
    };
    const Case cases[] = {
        {"count above n", 4, "111"},                    // k = 7 > 4
        {"position above n - 1", 5, "100" "111"},       // k = 1, p = 7 > 4
        {"pair index too large", 4, "010" "111"},       // k = 2 of 4 (tie), r = 7 > 5
        {"rank too large", 8, "1100" "111111"},         // k = 3 of 8, rank 63 >= 56
        {"rank just too large", 8, "1100" "000111"},    // k = 3 of 8, rank 56 = C(8, 3)
        {"pair index just too large", 10, "0100" "101101"},  // k = 2 of 10, r = 45 = 10 * 9 / 2
        {"bounded count above hi", 34, "000010" "11111"},  // k = 16, d - 0 = 31 > 16
    };
    for (const Case& c : cases) {
        TZOVbits bits;
        bits.Reset();
        WriteBitString(bits, c.bits);
        bits.FPosition = 0;
        EXPECT_THROW(bits.ReadCountedSubset(c.n), DamagedStreamError) << c.what;
    }
}

TEST(SubsetCoding, RandomBytesNeverCrash)
{
    std::mt19937 rng(5);
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> file(4 + 4 * (1 + rng() % 8));
        std::uint32_t words = static_cast<std::uint32_t>((file.size() - 4) / 4);
        std::memcpy(file.data(), &words, 4);
        for (std::size_t b = 4; b < file.size(); ++b)
            file[b] = static_cast<std::uint8_t>(rng());
        TZOVbits bits;
        bits.LoadFromBytes(file.data(), file.size(), "random");
        std::int32_t n = static_cast<std::int32_t>(rng() % 5000);
        try {
            std::vector<std::uint32_t> set = bits.ReadCountedSubset(n);
            ASSERT_EQ(set.size(), static_cast<std::size_t>((n + 31) / 32));
        } catch (const DamagedStreamError&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// Long maps whose density changes from stretch to stretch, so that their
// leaves of every kind and size follow each other in long runs (the fast
// readers decode short rank leaves in batches): every reader gives the set
// back, and on damaged copies every reader reports the same fault or reads
// the same set.
TEST(SubsetCoding, LongMapsOfMixedDensityReadAlike)
{
    const double densities[] = {0.0, 0.02, 0.1, 0.25, 1.0 / 3, 0.5, 0.6, 0.75, 0.9, 0.98, 1.0};
    std::mt19937 rng(17);
    for (std::int32_t n : {5000, 1 << 16, 300001}) {
        std::vector<std::uint32_t> set((n + 31) / 32, 0u);
        std::int32_t k = 0;
        for (std::int32_t from = 0; from < n;) {
            const std::int32_t to = std::min<std::int32_t>(n, from + 20 + static_cast<std::int32_t>(rng() % 3000));
            std::bernoulli_distribution one(densities[rng() % std::size(densities)]);
            for (std::int32_t p = from; p < to; ++p)
                if (one(rng)) {
                    set[p >> 5] |= 1u << (p & 31);
                    ++k;
                }
            from = to;
        }
        TZOVbits bits;
        bits.Reset();
        bits.WriteCountedSubset(set.data(), n, k);
        const std::int64_t written = bits.FPosition;
        const std::vector<std::uint8_t> container = bits.ContainerBytes();
        for (const TOutcome& outcome : ReadThreeWays(container, n)) {
            ASSERT_EQ(outcome.Fault, "") << n;
            ASSERT_EQ(outcome.Set, set) << n;
            ASSERT_EQ(outcome.End, written) << n;
        }
        int faults = 0;
        for (int trial = 0; trial < 60; ++trial) {
            std::vector<std::uint8_t> damaged = container;
            for (int flip = 0; flip < 3; ++flip) {
                const std::int64_t p = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(written));
                damaged[4 + p / 8] ^= static_cast<std::uint8_t>(1u << (p % 8));
            }
            const std::vector<TOutcome> outcomes = ReadThreeWays(damaged, n);
            ASSERT_EQ(outcomes[0], outcomes[2]) << n << " trial " << trial << ": " << outcomes[0].Fault;
            ASSERT_EQ(outcomes[1], outcomes[2]) << n << " trial " << trial << ": " << outcomes[1].Fault;
            faults += !outcomes[2].Fault.empty();
        }
        EXPECT_GT(faults, 0) << n;
    }
}

// The batch decoders of short leaves, portable and AVX2, against the
// bit-level reader: leaves of every n they take and every c that is not
// split (single positions and pairs as ranks too), ties and majority ones
// included, at bit offsets of all kinds, in batches that fill the AVX2
// groups of 16 and 32 partly and wholly.
TEST(SubsetCoding, LeafBatchDecodersMatchTheBitLevelReader)
{
    std::mt19937 rng(23);
    std::vector<subset_reading::TRankLeaf> leaves;
    std::int32_t at = 0;
    for (std::int32_t n = 2; n <= subset_reading::MaxBatchedLeaf; ++n)
        for (std::int32_t c = 1; c <= 16 && 2 * c <= n && n <= BinomLimits[c]; ++c)
            for (int form = 0; form < 6; ++form) {
                const std::int32_t sets = BinomTables[c][n];
                const std::int32_t v = form == 0 ? 0 : form == 1 ? sets - 1 : static_cast<std::int32_t>(rng() % sets);
                const bool ones = 2 * c < n && form % 2 == 0;
                at += static_cast<std::int32_t>(rng() % 40);
                leaves.push_back({at, n, c, v, ones});
                at += n;
            }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    // Each leaf's field: the position, the pair index or the rank.
    TZOVbits fields;
    fields.Reset();
    for (const subset_reading::TRankLeaf& leaf : leaves) {
        const std::int32_t sets = BinomTables[leaf.C][leaf.N];
        if (leaf.C <= 2)
            fields.WriteBits(sets - 1 - leaf.V, sets - 1);
        else
            fields.WriteBits(leaf.V, sets);
    }
    fields.FPosition = 0;
    const std::size_t words = static_cast<std::size_t>(at + 31) / 32 + 1;
    std::vector<std::uint32_t> expected(words, 0u);
    for (const subset_reading::TRankLeaf& leaf : leaves)
        fields.ReadSubsetPlain(expected.data(), leaf.First, leaf.N, leaf.Ones ? leaf.C : leaf.N - leaf.C);

    using TDecoder = void (*)(std::uint32_t*, const subset_reading::TRankLeaf*, int);
    std::vector<std::pair<const char*, TDecoder>> decoders = {
        {"portable", subset_reading::DecodeRankLeavesPortable},
        {"dispatched", subset_reading::DecodeRankLeaves},
    };
    if (CpuHasAvx2())
        decoders.push_back({"avx2", subset_reading::DecodeRankLeavesAvx2});
    const std::size_t total = leaves.size();
    for (std::size_t batch : {std::size_t{1}, std::size_t{9}, std::size_t{16}, std::size_t{17}, std::size_t{32},
                              std::size_t{33}, std::size_t{61}, total}) {
        for (const auto& [name, decode] : decoders) {
            std::vector<std::uint32_t> got(words, 0u);
            for (std::size_t from = 0; from < total; from += batch)
                decode(got.data(), leaves.data() + from, static_cast<int>(std::min(batch, total - from)));
            ASSERT_EQ(got, expected) << name << " in batches of " << batch;
        }
    }
}

// The compiler-built kinds and widths of short sets against the tables:
// every n and k they cover is split or not, with the width of its field
// (for a split, the bounded count's hi - lo), as the definition has it.
TEST(SubsetCoding, ShortNodesAgreeWithTheBinomialTables)
{
    for (std::int32_t n = 2; n <= subset_reading::MaxBatchedLeaf; ++n)
        for (std::int32_t k = 1; k < n; ++k) {
            const std::int32_t c = std::min(k, n - k);
            const bool leaf = c <= 2 || (c <= 16 && n <= BinomLimits[c]);
            const std::int32_t h = n / 2;
            const std::int32_t bounded = std::min(k, h) - std::max(0, k + h - n);
            const std::int32_t limit =
                c == 1 ? n - 1 : c == 2 ? n * (n - 1) / 2 - 1 : leaf ? BinomTables[c][n] : bounded;
            const std::uint8_t node = subset_reading::ShortNodes.Node[n][c];
            ASSERT_EQ((node & subset_reading::ShortNodeSplit) == 0, leaf) << n << " " << k;
            ASSERT_EQ(node & subset_reading::ShortNodeWidth, LimitBits(limit)) << n << " " << k;
        }
}
