// Headers with nothing behind them decode in work bounded by the picture
// size: a stream whose words are held, all zero, decodes to zeros; one
// that runs past the words held is refused as damaged, whatever its word
// count announces.
#include "zov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A container: word count, then the 24 header bits (width, height in 12
// bits each) in headerBytes bytes of the first word, then zero words.
std::vector<std::uint8_t> Container(std::int32_t count, std::int32_t width, std::int32_t height,
                                    std::size_t headerBytes = 4, std::size_t zeroWords = 0)
{
    std::uint32_t header = static_cast<std::uint32_t>(width) | (static_cast<std::uint32_t>(height) << 12);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * i)));
    for (std::size_t i = 0; i < headerBytes; ++i)
        bytes.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
    bytes.resize(bytes.size() + 4 * zeroWords, 0);
    return bytes;
}

struct THeaderCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    TPoint Size;           // the size decoded, when it decodes
    const char* Damage;    // else the reason in the damaged-stream message
};

constexpr const char* Ends = "it ends before the picture is complete";
constexpr const char* Truncated = "it is truncated";

class BoundedWork : public ::testing::TestWithParam<THeaderCase> {
};

} // namespace

TEST_P(BoundedWork, HeaderAloneDecodesToZerosOrDamage)
{
    const THeaderCase& c = GetParam();
    TZOVbits bits;
    bits.LoadFromBytes(c.Bytes.data(), c.Bytes.size(), "zov file h.zov");
    TZOV codec;
    if (c.Damage) {
        try {
            codec.Decode(bits);
            FAIL() << "decoded a stream that ends after its header";
        } catch (const DamagedStreamError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("zov file h.zov is damaged: ") + c.Damage);
        }
        return;
    }
    codec.Decode(bits);
    ASSERT_EQ(codec.FTiling.Size, c.Size);
    const std::int32_t n = codec.FTiling.PixelCount;
    for (const IntArray* plane : {&codec.FPlaneY, &codec.FPlaneCb, &codec.FPlaneCr})
        EXPECT_TRUE(std::all_of(plane->get(), plane->get() + n, [](std::int32_t v) { return v == 0; }));
    TBitmap picture;
    codec.ToBitmap(picture);
    EXPECT_EQ(picture.Width(), c.Size.X);
    EXPECT_EQ(picture.Height(), c.Size.Y);
    EXPECT_TRUE(std::all_of(picture.Pixels().begin(), picture.Pixels().end(), [](std::uint8_t b) { return b == 0; }));
}

// All 432 records of 4095 x 4095 kept empty take 13392 bits, with the
// header 13416: 420 words hold them, 419 do not. The word count 2^31 - 1
// announces more words than any file holds.
INSTANTIATE_TEST_SUITE_P(
    Headers, BoundedWork,
    ::testing::Values(
        THeaderCase{"zero_words_held_4095x4095", Container(420, 4095, 4095, 4, 419), {4095, 4095}, nullptr},
        THeaderCase{"zero_words_short_4095x4095", Container(419, 4095, 4095, 4, 418), {}, Ends},
        THeaderCase{"max_count_4095x4095", Container(0x7FFFFFFF, 4095, 4095), {}, Truncated},
        THeaderCase{"max_count_4095x1", Container(0x7FFFFFFF, 4095, 1), {}, Truncated},
        THeaderCase{"max_count_0x4095", Container(0x7FFFFFFF, 0, 4095), {0, 4095}, nullptr},
        THeaderCase{"one_word_4095x4095", Container(1, 4095, 4095), {}, Ends},
        THeaderCase{"header_cut_short_4095x4095", Container(1, 4095, 4095, 3), {}, Ends}),
    [](const auto& info) { return std::string(info.param.Name); });
