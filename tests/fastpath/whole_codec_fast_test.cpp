// The whole codec: plain, one thread, two and many give identical files,
// statistics, reconstructions and decoded pictures, and fail alike.
#include "fastpath.h"
#include "fastpath_fixtures.h"
#include "stream.h"

#include <gtest/gtest.h>

namespace {

// The outcome of one encoding run in a form that compares with ==. SourceAfter holds the source's
// own planes as they stand once Encode has returned, so a variant that leaves different values
// behind in its input is caught even when its container matches.
struct TEncoded {
    std::vector<std::uint8_t> Container;
    // Nine values in a fixed order: bit position, ones, zeros, then Bits for the three planes,
    // then Significant for the three planes. FiguresOf lists its values in the same order, and the
    // damage test reads element 0 as the stream's length in bits.
    std::vector<std::int32_t> Statistics;
    std::vector<std::int32_t> Recon;
    std::vector<std::int32_t> SourceAfter;
};

// Joins Y, Cb and Cr in that order, PixelCount values from each, so a 3 x 1 picture gives 9
// values. Anything a plane might hold beyond PixelCount is not compared.
std::vector<std::int32_t> Planes(const TZOV& codec)
{
    std::vector<std::int32_t> all;
    for (const IntArray* plane : {&codec.FPlaneY, &codec.FPlaneCb, &codec.FPlaneCr})
        all.insert(all.end(), plane->get(), plane->get() + codec.FTiling.PixelCount);
    return all;
}

TEncoded EncodeWith(const TBitmap& picture, const TCodecOptions& options, std::int32_t luma, std::int32_t chroma)
{
    TBitmap pic = picture;
    TZOV src, recon;
    src.FromBitmap(pic, options);
    TZOVbits bits;
    // The two chroma targets differ by one: luma 999 with chroma 998 encodes at 999, 998 and 999.
    // The statistics and both sets of planes are read only after this call.
    src.Encode(bits, recon, luma, chroma, chroma + 1, options);
    const TPlaneStatistics* s = src.FStatistics.Plane;
    return {bits.ContainerBytes(),
            {bits.FPosition, bits.FOnes, bits.FZeros, s[0].Bits, s[1].Bits, s[2].Bits, s[0].Significant,
             s[1].Significant, s[2].Significant},
            Planes(recon), Planes(src)};
}

// When decoding fails only Error is set; the planes, picture and counters keep their empty or zero
// defaults. An empty Error means the stream decoded.
struct TDecoded {
    std::string Error;
    std::vector<std::int32_t> Planes;
    TBitmap Picture;
    std::int32_t Position = 0, Ones = 0, Zeros = 0;
};

TDecoded DecodeWith(const std::vector<std::uint8_t>& container, const TCodecOptions& options)
{
    TDecoded d;
    TZOVbits bits;
    // The name becomes part of the damage message, so FiguresOf must load under the same one for
    // the messages to be equal. Loading stands outside the try: damage has to be reported by
    // Decode, and an exception thrown here would end the test.
    bits.LoadFromBytes(container.data(), container.size(), "stream");
    TZOV codec;
    try {
        codec.Decode(bits, options);
    } catch (const DamagedStreamError& e) {
        // Returns before the planes are read, so what a decoder had filled in before it failed is
        // never compared between variants.
        d.Error = e.what();
        return d;
    }
    d.Planes = Planes(codec);
    codec.ToBitmap(d.Picture, options);
    d.Position = bits.FPosition;
    d.Ones = bits.FOnes;
    d.Zeros = bits.FZeros;
    return d;
}

// What the stream information measures: the encoder's statistics (as
// TEncoded holds them) and where the stream ends, or the error.
struct TFigures {
    std::string Error;
    std::vector<std::int32_t> Statistics;
};

TFigures FiguresOf(const std::vector<std::uint8_t>& container)
{
    TZOVbits bits;
    bits.LoadFromBytes(container.data(), container.size(), "stream");
    try {
        // This must run before the counters of bits are read, because they are compared with the
        // encoder's final ones.
        const TStreamStatistics s = ReadStreamFigures(bits).Statistics;
        return {"", {bits.FPosition, bits.FOnes, bits.FZeros, s.Plane[0].Bits, s.Plane[1].Bits, s.Plane[2].Bits,
                     s.Plane[0].Significant, s.Plane[1].Significant, s.Plane[2].Significant}};
    } catch (const DamagedStreamError& e) {
        return {e.what(), {}};
    }
}

const TCodecOptions Plain{1, true};
// Tests pick entries by index, so the order matters: entry 0, the single-threaded fast run, is
// also the reference when the plain code is left out.
const TCodecOptions ThreadCounts[] = {{1, false}, {2, false}, {7, false}, {0, false}};

// The ASSERT macros return from this function only, so after a failure the caller's loop still
// goes on to its next picture.
void ExpectSameEverywhere(const TBitmap& picture, const std::string& what, bool withPlain, std::int32_t luma = 333,
                          std::int32_t chroma = 33)
{
    // Without the plain code the reference comes from the same options as the first pass of the
    // loop, which then checks only that a repeated run gives the same result.
    const TEncoded reference = EncodeWith(picture, withPlain ? Plain : ThreadCounts[0], luma, chroma);
    for (const TCodecOptions& options : ThreadCounts) {
        const TEncoded e = EncodeWith(picture, options, luma, chroma);
        const std::string where = what + ", threads " + std::to_string(options.Threads);
        ASSERT_EQ(e.Container, reference.Container) << where;
        ASSERT_EQ(e.Statistics, reference.Statistics) << where;
        ASSERT_EQ(e.Recon, reference.Recon) << where;
        ASSERT_EQ(e.SourceAfter, reference.SourceAfter) << where;
    }
    const TDecoded expected = DecodeWith(reference.Container, withPlain ? Plain : ThreadCounts[0]);
    ASSERT_EQ(expected.Error, "") << what;
    const TFigures figures = FiguresOf(reference.Container);
    ASSERT_EQ(figures.Error, "") << what;
    ASSERT_EQ(figures.Statistics, reference.Statistics) << what << ": the stream's figures";
    // The encoder's reconstruction has to equal what a decoder makes of the stream, value for
    // value.
    ASSERT_EQ(expected.Planes, reference.Recon) << what;
    for (const TCodecOptions& options : ThreadCounts) {
        const TDecoded d = DecodeWith(reference.Container, options);
        const std::string where = what + ", decoding on threads " + std::to_string(options.Threads);
        ASSERT_EQ(d.Planes, expected.Planes) << where;
        ASSERT_TRUE(d.Picture == expected.Picture) << where;
        // Equal counters show that each variant stopped at the same bit, which equal planes alone
        // would not prove.
        ASSERT_EQ(std::vector<std::int32_t>({d.Position, d.Ones, d.Zeros}),
                  std::vector<std::int32_t>({expected.Position, expected.Ones, expected.Zeros}))
            << where;
    }
}

} // namespace

TEST(WholeCodecFast, SmallAndOddPicturesAtSeveralTargets)
{
    std::mt19937 rng(37);
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {3, 1}, {1, 7}, {5, 3}, {33, 17}, {255, 129}, {64, 64}};
    // Seven sizes at four target pairs make 28 pictures, all drawn from one generator. The fixed
    // seed repeats them on each run, but adding or reordering cases changes the pictures that
    // follow.
    for (auto [w, h] : sizes)
        for (auto [luma, chroma] : {std::pair{333, 33}, std::pair{999, 998}, std::pair{1, 1}, std::pair{50, 5}})
            ExpectSameEverywhere(RandomPicture(rng, w, h),
                                 std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(luma), true,
                                 luma, chroma);
}

TEST(WholeCodecFast, CorpusPicturesPlainAndEveryThreadCount)
{
    ZOV_REQUIRE_CORPUS();
    // The plain encoder takes seconds on the largest pictures; they are
    // compared between thread counts only (and with the reference streams).
    for (const std::string& name : CorpusNames()) {
        const TBitmap picture = CorpusPicture(name);
        // The limit is 1572864 pixels, inclusive: a 1920 x 1080 picture has 2073600 and is
        // compared between thread counts only.
        ExpectSameEverywhere(picture, name, picture.Width() * picture.Height() <= 1024 * 1536);
    }
}

TEST(WholeCodecFast, WithoutReconstructionTheStreamAndStatisticsStayTheSame)
{
    ZOV_REQUIRE_CORPUS();
    // The blocks of the large picture go through the parallel record paths.
    std::mt19937 rng(43);
    const std::pair<std::string, TBitmap> pictures[] = {
        {"random 333 x 211", RandomPicture(rng, 333, 211)},
        {"seeding-1920x1080", CorpusPicture("seeding-1920x1080")},
        {"kleiber-4095x3391", CorpusPicture("kleiber-4095x3391")}};
    for (const auto& [what, picture] : pictures) {
        for (const TCodecOptions& withRecon : {ThreadCounts[0], ThreadCounts[2], ThreadCounts[3]}) {
            const std::string where = what + ", threads " + std::to_string(withRecon.Threads);
            const TEncoded reference = EncodeWith(picture, withRecon, 333, 33);
            TCodecOptions options = withRecon;
            // The only difference between the two runs, so any mismatch below comes from skipping
            // the reconstruction.
            options.Reconstruct = false;
            const TEncoded e = EncodeWith(picture, options, 333, 33);
            ASSERT_EQ(e.Container, reference.Container) << where;
            ASSERT_EQ(e.Statistics, reference.Statistics) << where;
            ASSERT_EQ(e.SourceAfter, reference.SourceAfter) << where;
            // Only the length is compared, since the values need not be there: 333 x 211 still
            // gives 3 x 70263 = 210789 entries.
            ASSERT_EQ(e.Recon.size(), reference.Recon.size()) << where;   // sized to the source
        }
    }
}

TEST(WholeCodecFast, DamagedStreamsFailAsThePlainDecoderFails)
{
    std::mt19937 rng(41);
    const TEncoded e = EncodeWith(RandomPicture(rng, 70, 45), ThreadCounts[0], 900, 300);
    // Rounds the bit position up to whole bytes: 17 bits take 3.
    const std::size_t streamBytes = static_cast<std::size_t>((e.Statistics[0] + 7) / 8);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> bytes = e.Container;
        // Skips the 4 bytes of the word count, so damage falls on bytes that carry stream bits and
        // the announced count stays as written.
        const std::size_t at = 4 + rng() % streamBytes;
        switch (trial % 3) {
        case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;  // a flipped bit
        case 1: bytes.resize(at); break;                                           // a truncated file
        // Replaces a byte and cuts the file at the end of the word holding it: for at = 10 the
        // second word is the last one kept, leaving 4 + 8 = 12 bytes. The random byte may equal
        // the old one, and then only the cut remains.
        default: bytes[at] = static_cast<std::uint8_t>(rng()); bytes.resize(4 + 4 * ((at - 4) / 4 + 1)); break;
        }
        // Some damage may still decode. Error is then empty and the planes compare real values;
        // after a failure both sides are empty and the message is what counts.
        const TDecoded plain = DecodeWith(bytes, Plain);
        ASSERT_EQ(FiguresOf(bytes).Error, plain.Error) << "trial " << trial << ": the stream's figures";
        for (const TCodecOptions& options : ThreadCounts) {
            const TDecoded fast = DecodeWith(bytes, options);
            ASSERT_EQ(fast.Error, plain.Error) << "trial " << trial;
            ASSERT_EQ(fast.Planes, plain.Planes) << "trial " << trial;
        }
    }
}

TEST(WholeCodecFast, AnUncodableBlockIsReportedForTheFirstRecordInOrder)
{
    // Planes far outside a picture's range (as a re-encoded reconstruction
    // may hold): both blocks of a 3 x 1 picture reach 2^30, with different
    // magnitudes, so the messages tell which record was reported.
    auto build = [](TZOV& codec) {
        // The size comes first, as the loop below writes into planes for three pixels.
        codec.SetSize({3, 1});
        // Luma peaks at 2^30 + 5 and Cb at a magnitude of 2^30, all within 32 bits.
        const std::int32_t y[3] = {1 << 30, 1 << 30, (1 << 30) + 5};
        for (int i = 0; i < 3; ++i) {
            codec.FPlaneY[i] = y[i];
            codec.FPlaneCb[i] = -(1 << 30) + i;
            codec.FPlaneCr[i] = 0;
        }
    };
    // Builds new planes for each call, so no run sees values that an earlier encoding left in its
    // source. Exceptions other than LimitError are not caught and fail the test.
    auto message = [&](const TCodecOptions& options) {
        TZOV src, recon;
        build(src);
        TZOVbits bits;
        try {
            src.Encode(bits, recon, 333, 33, 33, options);
        } catch (const LimitError& e) {
            return std::string(e.what());
        }
        return std::string("encoded");
    };
    const std::string expected = message(Plain);
    // Without this check the test would also pass if every variant encoded the block without
    // complaint.
    ASSERT_NE(expected, "encoded");
    for (const TCodecOptions& options : ThreadCounts)
        EXPECT_EQ(message(options), expected) << options.Threads;
}
