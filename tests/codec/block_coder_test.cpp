// Block records: the worked record, edge records, the closed form of the
// reconstruction, and decoding damaged records.
#include "zov.h"
#include "../common/bit_string.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Ints = std::vector<std::int32_t>;

namespace {

// Encodes one block into a fresh buffer; returns the record's bits.
std::string Record(const Ints& coeffs, std::int32_t s, Ints& out, std::int32_t* nonzero = nullptr)
{
    TZOVbits bits;
    bits.Reset();
    TZOV z;
    z.FBits = &bits;
    out.assign(coeffs.size(), 12345);
    const std::int32_t n = static_cast<std::int32_t>(coeffs.size());
    const std::int32_t significant = z.EncodeBlock(coeffs.data(), out.data(), n, s);
    if (nonzero)
        *nonzero = significant;
    return BitString(bits);
}

Ints Decoded(const std::string& record, std::int32_t n, std::int32_t* consumed = nullptr)
{
    TZOVbits bits;
    bits.Reset();
    WriteBitString(bits, record);
    bits.FPosition = 0;
    TZOV z;
    z.FBits = &bits;
    Ints out(n, 777);
    z.DecodeBlock(out.data(), n);
    if (consumed)
        *consumed = bits.FPosition;
    return out;
}

} // namespace

TEST(BlockCoder, WorkedRecord)
{
    Ints out;
    std::int32_t nonzero = 0;
    std::string bits = Record({37, -5, 0, 12}, 8, out, &nonzero);
    EXPECT_EQ(bits, "0001000000" "11001" "0110" "101" "0" "010" "101");
    EXPECT_EQ(bits.size(), 29u);
    EXPECT_EQ(out, (Ints{40, -8, 0, 16}));
    EXPECT_EQ(nonzero, 3);
    std::int32_t consumed = 0;
    EXPECT_EQ(Decoded(bits, 4, &consumed), (Ints{40, -8, 0, 16}));
    EXPECT_EQ(consumed, 29);
}

TEST(BlockCoder, EdgeRecords)
{
    struct Case {
        const char* what;
        Ints coeffs;
        std::int32_t step;
        const char* bits;
        Ints out;
    };
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0}, 8, "0001000000" "000", {0, 0, 0, 0}},
        {"step beyond its field, nothing kept", {200}, 401, "10001001" "0", {0}},
        {"one coefficient, step 1", {-3}, 1, "10000000" "1" "1" "0" "1" "0", {-3}},
        {"half-way rounds up", {12, -12, 11, 0}, 8, nullptr, {16, -16, 8, 0}},
        {"a negative below half a step is plain 0", {-3, 0}, 8, nullptr, {0, 0}},
    };
    for (const Case& c : cases) {
        Ints out;
        std::string bits = Record(c.coeffs, c.step, out);
        if (c.bits) {
            EXPECT_EQ(bits, c.bits) << c.what;
        }
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(Decoded(bits, static_cast<std::int32_t>(c.coeffs.size())), c.out) << c.what;
    }
}

// The reconstruction is |v|/s rounded half up, times s, with v's sign; step 1
// is lossless; the decoder reproduces it and reads exactly the record.
TEST(BlockCoder, ClosedFormOnRandomBlocks)
{
    std::mt19937 rng(29);
    for (int trial = 0; trial < 400; ++trial) {
        std::int32_t n = 1 << (rng() % 11);
        std::int32_t range = 1 << (rng() % 20);
        Ints coeffs(n);
        for (auto& v : coeffs)
            v = rng() % 3 == 0 ? 0 : static_cast<std::int32_t>(rng() % (2 * range + 1)) - range;
        std::int32_t s = trial % 10 == 0 ? 1 : 1 + static_cast<std::int32_t>(rng() % (2 * range));
        s = std::min(s, (1 << LimitBits(255 * n)) - 1);  // a step the record's field carries
        Ints out;
        std::int32_t nonzero = 0;
        std::string bits = Record(coeffs, s, out, &nonzero);
        std::int32_t expectNonzero = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            std::int64_t q = (std::llabs(coeffs[i]) + s / 2) / s;
            std::int64_t expect = coeffs[i] > 0 ? q * s : -q * s;
            ASSERT_EQ(out[i], expect) << "n " << n << " s " << s << " v " << coeffs[i];
            expectNonzero += q != 0;
        }
        EXPECT_EQ(nonzero, expectNonzero);
        std::int32_t consumed = 0;
        ASSERT_EQ(Decoded(bits, n, &consumed), out);
        ASSERT_EQ(consumed, static_cast<std::int32_t>(bits.size()));
    }
}

TEST(BlockCoder, DecoderRefusesImpossibleThresholds)
{
    // n = 1: step 0 (8 bits), then a pass count of 1 at threshold 0.
    EXPECT_THROW(Decoded("00000000" "1", 1), DamagedStreamError);
    // Step 2^23 - 1 in the 31-bit field of n = 2^23? Too large a block for a
    // test; n = 4 with step 1020 and passes doubling past 2^30 instead:
    // every pass keeps its one candidate until the threshold leaves 31 bits.
    std::string record = "0011111111";  // step 1020
    record += "100" "00";               // pass 1: 1 of 4, at position 0
    for (int pass = 0; pass < 25; ++pass)
        record += "1";                  // later passes: 1 of 1
    EXPECT_THROW(Decoded(record, 4), DamagedStreamError);
}

TEST(BlockCoder, RandomRecordsNeverCrash)
{
    std::mt19937 rng(31);
    int refused = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        std::int32_t n = 1 << (rng() % 13);
        std::vector<std::uint8_t> file(4 + 4 * (1 + rng() % 64));
        std::uint32_t words = static_cast<std::uint32_t>((file.size() - 4) / 4);
        for (int b = 0; b < 4; ++b)
            file[b] = static_cast<std::uint8_t>(words >> (8 * b));
        for (std::size_t b = 4; b < file.size(); ++b)
            file[b] = static_cast<std::uint8_t>(rng() & rng());  // sparse ones
        TZOVbits bits;
        bits.LoadFromBytes(file.data(), file.size(), "random record");
        TZOV z;
        z.FBits = &bits;
        Ints out(n);
        try {
            z.DecodeBlock(out.data(), n);
        } catch (const DamagedStreamError&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}
