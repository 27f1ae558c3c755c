// Whole-picture encoding and decoding: the worked stream, statistics,
// round trips, the mended uncodable blocks, and damaged files.
#include "zov.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Ints = std::vector<std::int32_t>;

namespace {

Ints Plane(const IntArray& p, std::int32_t n) { return n ? Ints(p.get(), p.get() + n) : Ints{}; }

TBitmap RandomPicture(std::mt19937& rng, int w, int h, bool smooth)
{
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b.ScanLine(y)[3 * x + c] = smooth ? static_cast<std::uint8_t>((x * (c + 1) + y * 3 + rng() % 9) & 255)
                                                  : static_cast<std::uint8_t>(rng());
    return b;
}

TBitmap Flat(int w, int h, std::uint8_t v)
{
    TBitmap b(w, h);
    std::fill(b.Pixels().begin(), b.Pixels().end(), v);
    return b;
}

class ImageCodec : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zov-codec-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& n) const { return (dir / n).string(); }
    fs::path dir;
};

} // namespace

// The worked 3 x 1 picture as the share rule's steps write it, on the plain
// and the fast path.
TEST(ImageCodecStream, WorkedThreeByOnePicture)
{
    for (bool plain : {true, false}) {
        TZOV src;
        src.SetSize({3, 1});
        const std::int32_t y[3] = {100, 60, 200};
        for (int i = 0; i < 3; ++i) {
            src.FPlaneY[i] = y[i];
            src.FPlaneCb[i] = src.FPlaneCr[i] = 0;
        }
        TCodecOptions literal;
        literal.Plain = plain;
        literal.StepRule = TStepRule::Literal;
        TZOVbits bits;
        TZOV recon;
        src.Encode(bits, recon, 600, 33, 33, literal);
        EXPECT_EQ(bits.FPosition, 89);
        EXPECT_EQ(bits.Words()[0], 0x51001003u);
        EXPECT_EQ(bits.Words()[1], 0x4000009Au);
        EXPECT_EQ(bits.Words()[2], 0x00000024u);
        for (int w = 3; w < 256; ++w)
            ASSERT_EQ(bits.Words()[w], 0u);
        EXPECT_EQ(src.FStatistics.Plane[0].Bits, 49);
        EXPECT_EQ(src.FStatistics.Plane[1].Bits, 20);
        EXPECT_EQ(src.FStatistics.Plane[2].Bits, 20);
        EXPECT_EQ(src.FStatistics.Plane[0].Significant, 1);
        EXPECT_EQ(src.FStatistics.Plane[1].Significant, 0);
        EXPECT_EQ(src.FStatistics.Plane[2].Significant, 0);
        EXPECT_EQ(Plane(recon.FPlaneY, 3), (Ints{81, 81, 0}));
        EXPECT_EQ(Plane(recon.FPlaneCb, 3), (Ints{0, 0, 0}));
        EXPECT_EQ(Plane(src.FPlaneY, 3), (Ints{100, 60, 200}));  // the source is restored
        bits.FPosition = 0;
        TZOV dec;
        dec.Decode(bits);
        EXPECT_EQ(dec.FTiling.Size, (TPoint{3, 1}));
        EXPECT_EQ(Plane(dec.FPlaneY, 3), (Ints{81, 81, 0}));
    }
}

// The same picture under the default keep-one rule: block 0 keeps its step
// 81 (it already keeps 160 and drops 40), the lone sample of block 1 is coded
// at step 1 instead of 401: 8 step bits, nine passes (counts 1 at thresholds
// 1 .. 128, then 0), 7 refinement bits and a sign, 25 bits instead of 9.
TEST(ImageCodecStream, WorkedThreeByOnePictureKeepsItsLoneSample)
{
    for (bool plain : {true, false}) {
        TZOV src;
        src.SetSize({3, 1});
        const std::int32_t y[3] = {100, 60, 200};
        for (int i = 0; i < 3; ++i) {
            src.FPlaneY[i] = y[i];
            src.FPlaneCb[i] = src.FPlaneCr[i] = 0;
        }
        TCodecOptions options;
        options.Plain = plain;
        TZOVbits bits;
        TZOV recon;
        src.Encode(bits, recon, 600, 33, 33, options);
        EXPECT_EQ(bits.FPosition, 89 + 16);
        EXPECT_EQ(src.FStatistics.Plane[0].Bits, 49 + 16);
        EXPECT_EQ(src.FStatistics.Plane[1].Bits, 20);
        EXPECT_EQ(src.FStatistics.Plane[2].Bits, 20);
        EXPECT_EQ(src.FStatistics.Plane[0].Significant, 2);
        EXPECT_EQ(src.FStatistics.Plane[1].Significant, 0);
        EXPECT_EQ(Plane(recon.FPlaneY, 3), (Ints{81, 81, 200}));
        bits.FPosition = 0;
        TZOV dec;
        dec.Decode(bits, {1, true});
        EXPECT_EQ(Plane(dec.FPlaneY, 3), (Ints{81, 81, 200}));
    }
}

// A single pixel: the share rule drops every plane's only coefficient (the
// literal stream is 24 + 3 x 9 bits and decodes to 0); the keep-one rule
// codes each at step 1, exactly.
TEST(ImageCodecStream, OnePixelAndEmptyPictures)
{
    for (std::int32_t target : {1, 500, 1000}) {
        TBitmap pic(1, 1);
        pic.ScanLine(0)[0] = 200;
        TZOV src, recon;
        src.FromBitmap(pic);
        TZOVbits bits;
        TCodecOptions literal;
        literal.StepRule = TStepRule::Literal;
        src.Encode(bits, recon, target, target, target, literal);
        EXPECT_EQ(bits.FPosition, 51);
        EXPECT_EQ(recon.FPlaneY[0], 0);
        EXPECT_EQ(recon.FPlaneCb[0], 0);
        src.Encode(bits, recon, target, target, target);
        EXPECT_EQ(recon.FPlaneY[0], src.FPlaneY[0]);
        EXPECT_EQ(recon.FPlaneCb[0], src.FPlaneCb[0]);
        EXPECT_EQ(recon.FPlaneCr[0], src.FPlaneCr[0]);
        EXPECT_NE(src.FPlaneCb[0], 0);
    }
    TZOV empty, recon;
    TZOVbits bits;
    empty.Encode(bits, recon, 333, 33, 33);
    EXPECT_EQ(bits.FPosition, 24);
    EXPECT_EQ(empty.FStatistics.Plane[0].Bits, 0);
    EXPECT_EQ(recon.FTiling.BlockCount, 0);
    bits.FPosition = 0;
    TZOV dec;
    dec.Decode(bits);
    EXPECT_EQ(dec.FTiling.Size, (TPoint{0, 0}));
}

// Encode, save, load, decode: the decoder's planes are the reconstruction's;
// the statistics add up to the stream; encoding twice gives the same stream.
TEST_F(ImageCodec, RoundTripsOnRandomPictures)
{
    std::mt19937 rng(41);
    struct Case {
        int w, h;
        bool smooth;
        std::int32_t luma, cb, cr;
    };
    const Case cases[] = {
        {67, 45, true, 333, 33, 33}, {64, 64, false, 999, 999, 999}, {31, 17, false, 1, 1, 1},
        {128, 3, true, 900, 300, 50}, {1, 77, true, 500, 5, 995}, {255, 129, true, 50, 5, 5},
    };
    for (const Case& c : cases) {
        TBitmap pic = RandomPicture(rng, c.w, c.h, c.smooth);
        TZOV src, recon;
        src.FromBitmap(pic);
        Ints before = Plane(src.FPlaneCb, src.FTiling.PixelCount);
        TZOVbits bits;
        src.Encode(bits, recon, c.luma, c.cb, c.cr);
        EXPECT_EQ(Plane(src.FPlaneCb, src.FTiling.PixelCount), before);
        EXPECT_EQ(src.FStatistics.Bits(), bits.FPosition);
        bits.SaveToFile(Path("r.zov"));

        TZOVbits again;
        TZOV recon2;
        src.Encode(again, recon2, c.luma, c.cb, c.cr);
        EXPECT_EQ(again.ContainerBytes(), bits.ContainerBytes());

        TZOV dec;
        dec.LoadFromFile(Path("r.zov"));
        ASSERT_EQ(dec.FTiling.Size, recon.FTiling.Size);
        EXPECT_EQ(Plane(dec.FPlaneY, dec.FTiling.PixelCount), Plane(recon.FPlaneY, recon.FTiling.PixelCount));
        EXPECT_EQ(Plane(dec.FPlaneCb, dec.FTiling.PixelCount), Plane(recon.FPlaneCb, recon.FTiling.PixelCount));
        EXPECT_EQ(Plane(dec.FPlaneCr, dec.FTiling.PixelCount), Plane(recon.FPlaneCr, recon.FTiling.PixelCount));

        // Re-encoding a decoded object works the same way.
        TZOVbits third;
        TZOV recon3;
        dec.Encode(third, recon3, c.luma, c.cb, c.cr);
        third.FPosition = 0;
        TZOV dec3;
        dec3.Decode(third);
        EXPECT_EQ(Plane(dec3.FPlaneY, dec3.FTiling.PixelCount), Plane(recon3.FPlaneY, recon3.FTiling.PixelCount));
    }
}

// Pictures whose steps the format's literal encoder could not write: a flat
// 256 x 256 (its one coefficient survives at a step the field cannot carry)
// and a flat 2048 x 2048 (thresholds past 2^30). Both must come back white.
TEST_F(ImageCodec, WhitePicturesRoundTripToWhite)
{
    for (int side : {256, 2048}) {
        TBitmap white = Flat(side, side, 255);
        TZOV src, recon;
        src.FromBitmap(white);
        TZOVbits bits;
        src.Encode(bits, recon, 333, 33, 33);
        bits.SaveToFile(Path("white.zov"));
        TZOV dec;
        dec.LoadFromFile(Path("white.zov"));
        TBitmap out, reconPic;
        dec.ToBitmap(out);
        recon.ToBitmap(reconPic);
        EXPECT_EQ(out, white) << side;
        EXPECT_EQ(reconPic, white) << side;
    }
}

TEST_F(ImageCodec, DamagedFilesGiveTheDamagedFileError)
{
    std::mt19937 rng(43);
    TBitmap pic = RandomPicture(rng, 40, 30, true);
    TZOV src, recon;
    src.FromBitmap(pic);
    TZOVbits bits;
    src.Encode(bits, recon, 900, 300, 300);
    std::vector<std::uint8_t> good = bits.ContainerBytes();
    auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::ofstream(Path("d.zov"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    auto expectDamaged = [&](const char* what) {
        TZOV dec;
        try {
            dec.LoadFromFile(Path("d.zov"));
            ADD_FAILURE() << what << " decoded";
        } catch (const DamagedStreamError& e) {
            EXPECT_NE(std::string(e.what()).find("zov file " + Path("d.zov") + " is damaged"), std::string::npos)
                << e.what();
        }
    };
    // Truncated inside the stream: the words the count announces are missing.
    std::int32_t streamBytes = (bits.FPosition + 7) / 8;
    write(std::vector<std::uint8_t>(good.begin(), good.begin() + 4 + streamBytes / 2));
    expectDamaged("truncated");
    // The same with the count cut to match: reads run past the last word.
    std::vector<std::uint8_t> shortCount(good.begin(), good.begin() + 4 + 4 * (streamBytes / 8));
    std::uint32_t words = static_cast<std::uint32_t>(streamBytes / 8);
    std::memcpy(shortCount.data(), &words, 4);
    write(shortCount);
    expectDamaged("short word count");
    write({1, 2});
    expectDamaged("two bytes");
    // Cut only in the zero padding behind the stream: still the same picture.
    write(std::vector<std::uint8_t>(good.begin(), good.begin() + 4 + 4 * ((streamBytes + 3) / 4)));
    TZOV dec;
    dec.LoadFromFile(Path("d.zov"));
    EXPECT_EQ(Plane(dec.FPlaneY, dec.FTiling.PixelCount), Plane(recon.FPlaneY, recon.FTiling.PixelCount));
    // Corrupted: a header that claims the largest picture over a short stream.
    std::vector<std::uint8_t> corrupt = good;
    corrupt[4] = 0xFF;
    corrupt[5] = 0xFF;
    corrupt[6] = 0xFF;
    write(corrupt);
    expectDamaged("corrupted header");
}

TEST_F(ImageCodec, RandomCorruptionNeverCrashes)
{
    std::mt19937 rng(47);
    TBitmap pic = RandomPicture(rng, 33, 21, true);
    TZOV src, recon;
    src.FromBitmap(pic);
    TZOVbits bits;
    src.Encode(bits, recon, 500, 100, 100);
    std::vector<std::uint8_t> good = bits.ContainerBytes();
    int decoded = 0, refused = 0;
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<std::uint8_t> bad = good;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f) {
            std::size_t bit = 32 + rng() % (8 * std::min<std::size_t>(bad.size() - 4, 400));
            bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        }
        TZOVbits in;
        in.LoadFromBytes(bad.data(), bad.size(), "mutant");
        TZOV dec;
        try {
            dec.Decode(in);
            TBitmap out;
            dec.ToBitmap(out);
            ++decoded;
        } catch (const DamagedStreamError&) {
            ++refused;
        } catch (const LimitError&) {
            ++refused;
        }
    }
    EXPECT_EQ(decoded + refused, 500);
    EXPECT_GT(refused, 0);
}
