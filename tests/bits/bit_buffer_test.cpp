// Bit buffer: field widths, growth, counters, word-level against bit-level.
#include "zovbits.h"
#include "zov_errors.h"
#include "../common/bit_string.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

TEST(BitBuffer, WorkedExampleWords)
{
    TZOVbits bits;
    bits.Reset();
    bits.WriteBits(5, 4095);
    bits.WriteBits(3, 4095);
    EXPECT_EQ(BitString(bits), "101000000000110000000000");
    EXPECT_EQ(bits.Words()[0], 0x00003005u);
    EXPECT_EQ(bits.FPosition, 24);
    EXPECT_EQ(bits.FOnes, 4);
    EXPECT_EQ(bits.FZeros, 20);
    bits.FPosition = 0;
    EXPECT_EQ(bits.ReadBits(4095), 5);
    EXPECT_EQ(bits.ReadBits(4095), 3);
}

TEST(BitBuffer, FieldWidthFollowsLimit)
{
    struct Case {
        std::int32_t value, limit;
        const char* bits;
    };
    const Case cases[] = {
        {7, 0, ""},                // limit 0: no bits at all
        {5, 3, "10"},              // truncated to the limit's two digits
        {1, 1, "1"},
        {0, 255, "00000000"},
        {-1, -1, "11111111111111111111111111111111"},  // top bit set: 32 bits
        {0x40000000, 0x7FFFFFFF, "0000000000000000000000000000001"},
    };
    for (const Case& c : cases) {
        TZOVbits bits;
        bits.Reset();
        bits.WriteBits(c.value, c.limit);
        EXPECT_EQ(BitString(bits), c.bits) << c.value << " / " << c.limit;
        bits.FPosition = 0;
        std::uint32_t mask = std::string(c.bits).size() == 32 ? ~0u : (1u << std::string(c.bits).size()) - 1u;
        EXPECT_EQ(static_cast<std::uint32_t>(bits.ReadBits(c.limit)), static_cast<std::uint32_t>(c.value) & mask);
    }
}

TEST(BitBuffer, GrowsBy8192BitsWhenFull)
{
    TZOVbits bits;
    bits.Reset();
    for (int i = 0; i < 8192; ++i)
        bits.WriteBit(i % 3 == 0);
    EXPECT_EQ(bits.FCapacity, 8192);
    EXPECT_EQ(bits.ContainerBytes().size(), 1028u);
    bits.WriteBit(true);
    EXPECT_EQ(bits.FCapacity, 16384);
    EXPECT_EQ(bits.ContainerBytes().size(), 2052u);
    EXPECT_EQ(bits.FOnes + bits.FZeros, bits.FPosition);
}

// A buffer written again after Reset keeps its storage for the words to
// come: each word the capacity takes must start at zero, whatever the
// longer stream before left there, in a buffer that grows past its storage
// again as well as in one that stays within it.
TEST(BitBuffer, WrittenAgainAfterResetAsIfFresh)
{
    std::mt19937 rng(11);
    TZOVbits reused;
    reused.Reset();
    for (int i = 0; i < 30000; ++i)   // about 480 K bits of ones
        reused.WriteBits(-1, -1);
    for (int bitsAfter : {100, 20000, 2000000}) {
        reused.Reset();
        TZOVbits fresh;
        fresh.Reset();
        EXPECT_EQ(reused.FPosition, 0);
        EXPECT_EQ(reused.FCapacity, 8192);
        for (int written = 0; written < bitsAfter;) {
            const std::int32_t value = static_cast<std::int32_t>(rng() & rng());
            const std::int32_t limit = static_cast<std::int32_t>(rng() >> (rng() % 32));
            reused.WriteBits(value, limit);
            fresh.WriteBitsPlain(value, limit);
            written += LimitBits(limit);
        }
        ASSERT_EQ(reused.FCapacity, fresh.FCapacity) << bitsAfter;
        EXPECT_EQ(reused.FOnes, fresh.FOnes) << bitsAfter;
        EXPECT_EQ(reused.FZeros, fresh.FZeros) << bitsAfter;
        EXPECT_EQ(reused.ContainerBytes(), fresh.ContainerBytes()) << bitsAfter;
        // Reading on past the cursor finds the zeros of the capacity.
        EXPECT_EQ(reused.OnesBetween(reused.FPosition, reused.FCapacity), 0) << bitsAfter;
    }
}

// Word-level WriteBits/ReadBits against the bit-by-bit reference, on random
// widths across word and growth boundaries.
TEST(BitBuffer, WordLevelMatchesBitLevel)
{
    std::mt19937 rng(7);
    TZOVbits fast, plain;
    fast.Reset();
    plain.Reset();
    std::vector<std::pair<std::int32_t, std::int32_t>> fields;
    for (int i = 0; i < 20000; ++i) {
        int width = static_cast<int>(rng() % 33);
        std::int32_t limit = width == 0 ? 0 : static_cast<std::int32_t>(width == 32 ? ~0u : (1u << width) - 1u);
        std::int32_t value = static_cast<std::int32_t>(rng());
        fields.emplace_back(value, limit);
        if (width == 32 && i % 2 == 0)   // a whole word with its ones counted by the caller
            fast.WriteWord(static_cast<std::uint32_t>(value), std::popcount(static_cast<std::uint32_t>(value)));
        else
            fast.WriteBits(value, limit);
        plain.WriteBitsPlain(value, limit);
    }
    ASSERT_EQ(fast.FPosition, plain.FPosition);
    ASSERT_EQ(fast.FCapacity, plain.FCapacity);
    EXPECT_EQ(fast.FOnes, plain.FOnes);
    EXPECT_EQ(fast.FZeros, plain.FZeros);
    EXPECT_EQ(fast.ContainerBytes(), plain.ContainerBytes());
    fast.FPosition = plain.FPosition = 0;
    for (auto [value, limit] : fields) {
        int l = LimitBits(limit);
        std::uint32_t mask = l == 32 ? ~0u : (1u << l) - 1u;
        ASSERT_EQ(static_cast<std::uint32_t>(fast.ReadBits(limit)), static_cast<std::uint32_t>(value) & mask);
        ASSERT_EQ(static_cast<std::uint32_t>(plain.ReadBitsPlain(limit)), static_cast<std::uint32_t>(value) & mask);
    }
    EXPECT_EQ(fast.FPosition, plain.FPosition);
}

TEST(BitBuffer, ReadingPastTheEndIsDamage)
{
    TZOVbits bits;
    std::uint8_t file[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    bits.LoadFromBytes(file, sizeof file, "zov file x.zov");
    EXPECT_EQ(bits.ReadBits(0xFFFF), 0xFFFF);
    EXPECT_THROW(bits.ReadBits(0xFFFFF), DamagedStreamError);  // 16 + 20 > 32
    bits.FPosition = 32;
    try {
        bits.ReadBit();
        FAIL() << "read past the end";
    } catch (const DamagedStreamError& e) {
        EXPECT_STREQ(e.what(), "zov file x.zov is damaged: it ends before the picture is complete");
    }
}

// Ones between two positions, counted word by word, against bit by bit, for
// ranges inside a word, across words and over the whole buffer.
TEST(BitBuffer, OnesBetweenCountsEveryRange)
{
    std::mt19937 rng(5);
    std::vector<std::uint8_t> bytes(4 + 4 * 300);
    for (std::size_t i = 4; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(rng());
    bytes[0] = 300 % 256;   // the word count, little-endian
    bytes[1] = 300 / 256;
    TZOVbits bits;
    bits.LoadFromBytes(bytes.data(), bytes.size(), "test");
    ASSERT_EQ(bits.HeldWords(), 300);
    auto slow = [&](std::int64_t from, std::int64_t to) {
        std::int64_t ones = 0;
        for (std::int64_t p = from; p < to; ++p)
            ones += (bytes[4 + static_cast<std::size_t>(p / 8)] >> (p % 8)) & 1;
        return ones;
    };
    const std::int64_t end = 32 * 300;
    EXPECT_EQ(bits.OnesBetween(0, end), slow(0, end));
    for (int trial = 0; trial < 2000; ++trial) {
        std::int64_t from = rng() % (end + 1), to = rng() % (end + 1);
        if (trial % 4 == 0)
            to = std::min(end, from + static_cast<std::int64_t>(rng() % 70));   // within or across a word
        if (to < from)
            std::swap(from, to);
        ASSERT_EQ(bits.OnesBetween(from, to), slow(from, to)) << from << " .. " << to;
    }
}
