// The block-at-a-time picture codec, on one thread and on pools, against
// FromBitmap + Encode and Decode + ToBitmap: the same streams, statistics,
// pictures and errors.
#include "fastpath_fixtures.h"
#include "picture_codec.h"

#include <gtest/gtest.h>

namespace {

// Holds EncodePicture and DecodePicture to the results of the codec object TZOV, which serves as
// the reference. Each side's output is packed into a TEncoded or TDecoded, so that one comparison
// covers streams, counters, pictures and error messages. ExpectSameAsTheObject drives most tests:
// it computes the reference once, then repeats the block codec for each entry of ThreadCounts,
// with and without reconstruction. The remaining tests cover the plain options, refused sizes and
// damaged streams.
const TCodecOptions OneThread{1, false};
const TCodecOptions Plain{1, true};
// One block after the other, and blocks as tasks on pools of several sizes.
const TCodecOptions ThreadCounts[] = {{1, false}, {2, false}, {7, false}, {0, false}};

struct TEncoded {
    std::vector<std::uint8_t> Container;
    // Filled by position: stream position, ones, zeros, width, height, blocks, then bits and
    // non-zero counts per plane. Both encode helpers must keep this order, and the empty-picture
    // test reads index 0 as the stream position.
    std::vector<std::int32_t> Statistics;
    TBitmap Recon;                            // the picture the stream decodes to
    std::vector<std::uint64_t> PlaneErrors;   // squared errors of Y, Cb, Cr
};

std::uint64_t SquaredError(const std::int32_t* a, const std::int32_t* b, std::int32_t n)
{
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Widened before subtracting, because the difference of two 32-bit values may need 33
        // bits.
        const std::int64_t d = std::int64_t{a[i]} - b[i];
        sum += static_cast<std::uint64_t>(d * d);
    }
    return sum;
}

// With withRecon, also the reconstruction's picture and plane errors.
TEncoded EncodeBlockByBlock(const TBitmap& picture, const std::int32_t (&targets)[3],
                            const TCodecOptions& options = OneThread, bool withRecon = false)
{
    TZOVbits bits;
    TPictureReconstruction recon;
    // A null reconstruction pointer selects encoding alone; the picture and errors returned below
    // then come from an object the encoder never received.
    const TPictureEncoding r = EncodePicture(picture, bits, targets, options, withRecon ? &recon : nullptr);
    return {bits.ContainerBytes(),
            {bits.FPosition, bits.FOnes, bits.FZeros, r.Size.X, r.Size.Y, r.Blocks, r.BitsY, r.BitsCb, r.BitsCr,
             r.NonZeroY, r.NonZeroCb, r.NonZeroCr},
            recon.Picture,
            {recon.PlaneSquaredError[0], recon.PlaneSquaredError[1], recon.PlaneSquaredError[2]}};
}

// The reference side. Encode fills recon along with the stream, and the plane errors are measured
// here from the planes of the two objects, independently of the sums EncodePicture reports.
TEncoded EncodeThroughTheObject(const TBitmap& picture, const std::int32_t (&targets)[3], const TCodecOptions& options)
{
    TBitmap pic = picture;
    TZOV src, recon;
    src.FromBitmap(pic, options);
    TZOVbits bits;
    src.Encode(bits, recon, targets[0], targets[1], targets[2], options);
    TBitmap reconPicture;
    recon.ToBitmap(reconPicture, options);
    const std::int32_t n = src.FTiling.PixelCount;
    const TPlaneStatistics* s = src.FStatistics.Plane;
    return {bits.ContainerBytes(),
            {bits.FPosition, bits.FOnes, bits.FZeros, src.FTiling.Size.X, src.FTiling.Size.Y, src.FTiling.BlockCount,
             s[0].Bits, s[1].Bits, s[2].Bits, s[0].Significant, s[1].Significant, s[2].Significant},
            reconPicture,
            {SquaredError(src.FPlaneY.get(), recon.FPlaneY.get(), n),
             SquaredError(src.FPlaneCb.get(), recon.FPlaneCb.get(), n),
             SquaredError(src.FPlaneCr.get(), recon.FPlaneCr.get(), n)}};
}

struct TDecoded {
    std::string Error;
    TBitmap Picture;
    std::int32_t Position = 0, Ones = 0, Zeros = 0;
    // Compares all five fields, so two decodes agree only if they also stopped at the same
    // position with the same bit counts.
    friend bool operator==(const TDecoded&, const TDecoded&) = default;
};

template <class Decode>
TDecoded DecodeWith(const std::vector<std::uint8_t>& container, Decode decode)
{
    TDecoded d;
    TZOVbits bits;
    // Loading stands outside the try, so an error thrown here ends the test instead of becoming a
    // result to compare.
    bits.LoadFromBytes(container.data(), container.size(), "stream");
    try {
        decode(bits, d.Picture);
    } catch (const DamagedStreamError& e) {
        // Discards whatever was decoded before the error. Two failures are therefore equal exactly
        // when their messages are, however far each decoder had come.
        return {e.what(), {}, 0, 0, 0};
    }
    d.Position = bits.FPosition;
    d.Ones = bits.FOnes;
    d.Zeros = bits.FZeros;
    return d;
}

TDecoded DecodeBlockByBlock(const std::vector<std::uint8_t>& container, const TCodecOptions& options = OneThread)
{
    return DecodeWith(container, [&](TZOVbits& bits, TBitmap& picture) { DecodePicture(bits, picture, options); });
}

TDecoded DecodeThroughTheObject(const std::vector<std::uint8_t>& container, const TCodecOptions& options)
{
    return DecodeWith(container, [&](TZOVbits& bits, TBitmap& picture) {
        TZOV codec;
        codec.Decode(bits, options);
        codec.ToBitmap(picture, options);
    });
}

void ExpectSameAsTheObject(const TBitmap& picture, const std::int32_t (&targets)[3], const std::string& what,
                           const TCodecOptions& reference = OneThread)
{
    const TEncoded expected = EncodeThroughTheObject(picture, targets, reference);
    const TDecoded expectedPicture = DecodeThroughTheObject(expected.Container, reference);
    // Without this check two decoders failing with the same message would count as agreement.
    ASSERT_EQ(expectedPicture.Error, "") << what;
    for (const TCodecOptions& options : ThreadCounts) {
        const std::string where = what + ", threads " + std::to_string(options.Threads);
        const TEncoded got = EncodeBlockByBlock(picture, targets, options);
        ASSERT_EQ(got.Container, expected.Container) << where;
        // The containers already match here, so a difference must lie in the counters alone.
        ASSERT_EQ(got.Statistics, expected.Statistics) << where;
        ASSERT_TRUE(DecodeBlockByBlock(got.Container, options) == expectedPicture) << where;
        // With the reconstruction: the same stream, the decoded picture and
        // the codec object's plane errors.
        const TEncoded withRecon = EncodeBlockByBlock(picture, targets, options, true);
        // Asking for the reconstruction must not change the stream.
        ASSERT_EQ(withRecon.Container, expected.Container) << where << ", reconstructing";
        ASSERT_EQ(withRecon.Statistics, expected.Statistics) << where << ", reconstructing";
        ASSERT_TRUE(withRecon.Recon == expected.Recon) << where;
        // Closes the loop: the picture the encoder reconstructs is the one a decoder gets from its
        // stream.
        ASSERT_TRUE(withRecon.Recon == expectedPicture.Picture) << where;
        ASSERT_EQ(withRecon.PlaneErrors, expected.PlaneErrors) << where;
    }
}

TBitmap FlatPicture(std::int32_t width, std::int32_t height, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2)
{
    TBitmap pic(width, height);
    // Steps by whole pixels and writes three bytes each time, so it relies on the buffer size
    // being a multiple of 3.
    for (std::size_t i = 0; i < pic.Pixels().size(); i += 3) {
        pic.Pixels()[i] = b0;
        pic.Pixels()[i + 1] = b1;
        pic.Pixels()[i + 2] = b2;
    }
    return pic;
}

} // namespace

// Every kind of block: lines shorter than 16 places, tall and wide blocks
// whose line offsets lie all in y or all in x, and squares.
TEST(PictureCodecFast, EveryBlockShapeAndSeveralTargets)
{
    std::mt19937 rng(20261222);
    const TPoint sizes[] = {{1, 1}, {3, 1}, {1, 3}, {5, 3}, {16, 1}, {1, 16}, {17, 33}, {64, 1}, {1, 64},
                            {2, 2048}, {2048, 2}, {255, 257}, {4095, 7}, {7, 4095}, {640, 480}};
    // The last row goes outside the 1 to 1000 of the others, with 0, -5 and 1002: both routes must
    // treat such targets alike.
    const std::int32_t targets[][3] = {{333, 33, 33}, {1, 1, 1}, {1000, 1000, 1000}, {999, 500, 2}, {0, -5, 1002}};
    // The generator runs on through both loops, so each of the 75 combinations gets a different
    // picture.
    for (const TPoint size : sizes)
        for (const auto& t : targets)
            ExpectSameAsTheObject(RandomPicture(rng, size.X, size.Y), t,
                                  std::to_string(size.X) + " x " + std::to_string(size.Y) + " at " +
                                      std::to_string(t[0]) + "/" + std::to_string(t[1]) + "/" + std::to_string(t[2]));
}

// The plain options go through the codec object's own steps.
TEST(PictureCodecFast, ThePlainPathGivesTheSameStreamAndReconstruction)
{
    std::mt19937 rng(11);
    for (const TPoint size : {TPoint{5, 3}, TPoint{67, 45}}) {
        const TBitmap picture = RandomPicture(rng, size.X, size.Y);
        const TEncoded expected = EncodeThroughTheObject(picture, {400, 50, 20}, OneThread);
        const TEncoded plain = EncodeBlockByBlock(picture, {400, 50, 20}, Plain, true);
        EXPECT_EQ(plain.Container, expected.Container);
        EXPECT_EQ(plain.Statistics, expected.Statistics);
        EXPECT_TRUE(plain.Recon == expected.Recon);
        EXPECT_EQ(plain.PlaneErrors, expected.PlaneErrors);
        // Crosses the paths: the plain decoder and the object's non-plain one read the same
        // stream.
        EXPECT_TRUE(DecodeBlockByBlock(plain.Container, Plain) == DecodeThroughTheObject(plain.Container, OneThread));
    }
}

TEST(PictureCodecFast, CorpusPicturesAgainstThePlainCodec)
{
    ZOV_REQUIRE_CORPUS();
    // The reference here is the object with the plain options, while the block codec runs with the
    // non-plain ThreadCounts. The larger picture below uses the default reference.
    for (const std::string name : {"coffee-600x400", "camera-grey-512x512", "chelsea-palette-451x300"})
        ExpectSameAsTheObject(CorpusPicture(name), {333, 33, 33}, name, Plain);
    ExpectSameAsTheObject(CorpusPicture("storm-1920x1080"), {500, 50, 20}, "storm");
}

// Flat pictures reach the largest steps and coefficients: white needs the
// step the field can carry, black keeps nothing.
TEST(PictureCodecFast, FlatPicturesAtTheLimitsOfTheStepField)
{
    const std::int32_t targets[][3] = {{333, 33, 33}, {1000, 1000, 1000}, {1, 1, 1}};
    for (const auto& t : targets) {
        ExpectSameAsTheObject(FlatPicture(256, 256, 255, 255, 255), t, "white 256");
        ExpectSameAsTheObject(FlatPicture(2048, 2048, 255, 255, 255), t, "white 2048");
        ExpectSameAsTheObject(FlatPicture(300, 200, 0, 0, 0), t, "black");
        ExpectSameAsTheObject(FlatPicture(300, 200, 0, 0, 255), t, "red");
    }
}

TEST(PictureCodecFast, EmptyPicturesHaveOnlyTheHeader)
{
    for (const TPoint size : {TPoint{0, 0}, TPoint{0, 5}, TPoint{7, 0}}) {
        TBitmap pic(size.X, size.Y);
        ExpectSameAsTheObject(pic, {333, 33, 33}, std::to_string(size.X) + " x " + std::to_string(size.Y));
        // With no blocks to write, the stream position stays at 24.
        EXPECT_EQ(EncodeBlockByBlock(pic, {333, 33, 33}).Statistics[0], 24);
    }
}

TEST(PictureCodecFast, APictureTooLargeIsRefusedAsFromBitmapRefusesIt)
{
    // One more than the width of 4095 that the shape test encodes successfully.
    TBitmap pic(4096, 1);
    TZOVbits bits;
    std::string expected;
    try {
        TZOV codec;
        codec.FromBitmap(pic);
    } catch (const LimitError& e) {
        expected = e.what();
    }
    // An empty text means FromBitmap threw no LimitError, which would leave nothing to compare
    // with.
    ASSERT_NE(expected, "");
    for (const TCodecOptions& options : ThreadCounts) {
        try {
            EncodePicture(pic, bits, {333, 33, 33}, options);
            ADD_FAILURE() << "no error, threads " << options.Threads;
        } catch (const LimitError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

// Bit flips, cuts and extensions of small streams: the same picture or the
// same message as the codec object gives.
TEST(PictureCodecFast, DamagedStreamsFailAsTheObjectFails)
{
    std::mt19937 rng(7);
    // Three sizes of 300 trials give 900 damaged streams, each counted under one of these by the
    // reference decoder's outcome.
    int failures = 0, pictures = 0;
    for (const TPoint size : {TPoint{31, 29}, TPoint{64, 48}, TPoint{5, 3}}) {
        const std::vector<std::uint8_t> good =
            EncodeBlockByBlock(RandomPicture(rng, size.X, size.Y), {400, 60, 30}).Container;
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<std::uint8_t> bad = good;
            switch (trial % 3) {
            case 0:
                // The first four bytes stay intact in all three kinds of damage. For 20 bytes the
                // remainder is 0 to 15, so the index is 4 to 19, and the shifted 1 flips a single
                // bit there.
                bad[4 + rng() % (bad.size() - 4)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                // The new length runs from 4 to one less than the old, so at least one byte is
                // lost.
                bad.resize(4 + rng() % (bad.size() - 4));
                break;
            default:
                // Extends first, so the byte replaced afterwards may be an original or an appended
                // one.
                for (int i = 0; i < 8; ++i)
                    bad.push_back(static_cast<std::uint8_t>(rng()));
                bad[4 + rng() % (bad.size() - 4)] = static_cast<std::uint8_t>(rng());
            }
            const TDecoded expected = DecodeThroughTheObject(bad, OneThread);
            for (const TCodecOptions& options : ThreadCounts)
                ASSERT_TRUE(DecodeBlockByBlock(bad, options) == expected)
                    << "trial " << trial << ", threads " << options.Threads << ": " << expected.Error;
            (expected.Error.empty() ? pictures : failures) += 1;
        }
    }
    // Both outcomes must have been exercised for the comparison to mean much.
    EXPECT_GT(failures, 50);
    // Together with the check above, this keeps the test from passing when nearly all trials end
    // the same way.
    EXPECT_GT(pictures, 50);
}
