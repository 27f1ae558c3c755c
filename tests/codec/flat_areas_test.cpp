// Flat areas under the default step rule: flat pictures, a photograph with a
// flat band and a white border, black shapes on white. Their flat blocks
// must come back as the colour conversion alone gives them back (each plane
// of a flat block keeps its one coefficient, exactly), on every encoding
// path, and every stream must decode to the encoder's reconstruction.
#include "bmp_file.h"
#include "picture_codec.h"
#include "zov.h"

#include "../common/corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TBitmap Flat(std::int32_t width, std::int32_t height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    TBitmap pic(width, height);
    for (std::size_t i = 0; i < pic.Pixels().size(); i += 3) {
        pic.Pixels()[i] = blue;
        pic.Pixels()[i + 1] = green;
        pic.Pixels()[i + 2] = red;
    }
    return pic;
}

void Fill(TBitmap& pic, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t value)
{
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                pic.ScanLine(y)[3 * x + c] = value;
}

// What the colour conversion alone gives back: to planes and back, no coding.
TBitmap ColourRoundTrip(const TBitmap& picture)
{
    TBitmap pic = picture;
    TZOV codec;
    codec.FromBitmap(pic, {1, true});
    TBitmap back;
    codec.ToBitmap(back, {1, true});
    return back;
}

// A rectangle of the picture, in which every pixel must come back as the
// colour conversion gives it back.
struct TRect {
    std::int32_t X0, Y0, X1, Y1;
};

struct TCase {
    std::string What;
    TBitmap Picture;
    std::vector<TRect> Flat;   // the flat areas; empty: the whole picture
};

// 520 x 328 blocks as 512 | 8 columns and 256 | 64 | 8 rows: a photograph
// in the 512 x 256 block, a grey band in the 512 x 64 one, and white in the
// 8-wide column and the 8-high row, which are blocks of their own.
TCase PhotoWithBandAndBorder()
{
    TBitmap photo;
    if (!ReadPlainBitmap(ZOV_CORPUS_BMP_DIR "/coffee-600x400.bmp", photo))
        ADD_FAILURE() << "no corpus photograph";
    TBitmap pic = Flat(520, 328, 255, 255, 255);
    for (std::int32_t y = 0; y < 256 && y < photo.Height(); ++y)
        std::copy_n(photo.ScanLine(y), 3 * 512, pic.ScanLine(y));
    Fill(pic, 0, 256, 512, 320, 128);
    return {"photo with a flat band and a white border", pic, {{0, 256, 520, 328}, {512, 0, 520, 328}}};
}

// 200 x 120 blocks as 128 | 64 | 8 columns and 64 | 32 | 16 | 8 rows: black
// bars, a disc and lines in some blocks, the others white.
TCase ShapesOnWhite()
{
    TBitmap pic = Flat(200, 120, 255, 255, 255);
    Fill(pic, 10, 10, 20, 60, 0);     // a bar in the 128 x 64 block
    Fill(pic, 30, 40, 110, 44, 0);    // a line in it
    for (std::int32_t y = 64; y < 96; ++y)   // a disc in the 64 x 32 block at (128, 64)
        for (std::int32_t x = 128; x < 192; ++x)
            if ((x - 160) * (x - 160) + (y - 80) * (y - 80) < 150)
                Fill(pic, x, y, x + 1, y + 1, 0);
    Fill(pic, 3, 100, 90, 103, 0);    // a line in the 128 x 16 block at (0, 96)
    // White: the 64 x 64 block at (128, 0), the 8-wide column, the 8-high row.
    return {"black shapes on white", pic, {{128, 0, 192, 64}, {192, 0, 200, 120}, {0, 112, 200, 120}}};
}

std::vector<TCase> Cases()
{
    std::vector<TCase> cases = {
        {"white 64 x 64", Flat(64, 64, 255, 255, 255), {}},
        {"grey 100, 200 x 120", Flat(200, 120, 100, 100, 100), {}},
        {"a colour, 37 x 21", Flat(37, 21, 40, 90, 200), {}},
        {"1 x 1", Flat(1, 1, 30, 10, 200), {}},
        {"3 x 5", Flat(3, 5, 250, 128, 3), {}},
        {"grey 100 as one 512 x 512 block", Flat(512, 512, 100, 100, 100), {}},
        {"grey 50 as one 512 x 512 block", Flat(512, 512, 50, 50, 50), {}},
    };
    if (HaveCorpus())
        cases.push_back(PhotoWithBandAndBorder());
    cases.push_back(ShapesOnWhite());
    return cases;
}

struct TPath {
    const char* Name;
    TCodecOptions Options;
    bool FromPicture;
};

const TPath Paths[] = {
    {"plain object", {1, true}, false},     {"fast object, one thread", {1, false}, false},
    {"fast object, 4 threads", {4, false}, false}, {"picture, plain", {1, true}, true},
    {"picture, one thread", {1, false}, true},     {"picture, 4 threads", {4, false}, true},
};

// The stream and its reconstruction on one path.
std::vector<std::uint8_t> Encode(const TBitmap& picture, const std::int32_t (&targets)[3], const TPath& path,
                                 TBitmap& reconstruction)
{
    TZOVbits bits;
    if (path.FromPicture) {
        TPictureReconstruction recon;
        EncodePicture(picture, bits, targets, path.Options, &recon);
        reconstruction = recon.Picture;
    } else {
        TBitmap pic = picture;
        TZOV source, recon;
        source.FromBitmap(pic, path.Options);
        source.Encode(bits, recon, targets[0], targets[1], targets[2], path.Options);
        recon.ToBitmap(reconstruction, path.Options);
    }
    return bits.ContainerBytes();
}

TBitmap DecodePlainly(const std::vector<std::uint8_t>& container)
{
    TZOVbits bits;
    bits.LoadFromBytes(container.data(), container.size(), "stream");
    TZOV codec;
    codec.Decode(bits, {1, true});
    TBitmap pic;
    codec.ToBitmap(pic, {1, true});
    return pic;
}

// The first pixel of the rectangle where the two pictures differ, or "".
std::string FirstDifference(const TBitmap& got, const TBitmap& expected, const TRect& r)
{
    for (std::int32_t y = r.Y0; y < r.Y1; ++y)
        for (std::int32_t x = r.X0; x < r.X1; ++x)
            for (int c = 0; c < 3; ++c)
                if (got.ScanLine(y)[3 * x + c] != expected.ScanLine(y)[3 * x + c])
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                           std::to_string(c) + ": " + std::to_string(got.ScanLine(y)[3 * x + c]) + " instead of " +
                           std::to_string(expected.ScanLine(y)[3 * x + c]);
    return "";
}

} // namespace

TEST(FlatAreas, ComeBackAsTheColourConversionGivesThemOnEveryPath)
{
    const std::int32_t targetSets[][3] = {{999, 999, 999}, {333, 33, 33}};
    for (const TCase& c : Cases()) {
        const TBitmap expected = ColourRoundTrip(c.Picture);
        std::vector<TRect> flat = c.Flat;
        if (flat.empty())
            flat.push_back({0, 0, c.Picture.Width(), c.Picture.Height()});
        for (const auto& targets : targetSets) {
            std::vector<std::uint8_t> first;
            for (const TPath& path : Paths) {
                const std::string where = c.What + " at " + std::to_string(targets[0]) + "/" +
                                          std::to_string(targets[1]) + "/" + std::to_string(targets[2]) + ", " +
                                          path.Name;
                TBitmap recon;
                const std::vector<std::uint8_t> stream = Encode(c.Picture, targets, path, recon);
                if (first.empty())
                    first = stream;
                EXPECT_TRUE(stream == first) << where << ": not the stream of the plain path";
                EXPECT_TRUE(DecodePlainly(stream) == recon) << where << ": decodes to another picture";
                for (const TRect& r : flat)
                    EXPECT_EQ(FirstDifference(recon, expected, r), "") << where;
            }
        }
    }
    // The made-up pictures are checked above; the photograph needs the corpus.
    ZOV_REQUIRE_CORPUS();
}

// The default rule changes only blocks that keep nothing or that no step
// brings below the target: the photograph's block is coded as the share
// rule codes it, while the literal rule blackens the band and the border.
TEST(FlatAreas, TheLiteralRuleLosesThemWhereTheDefaultKeepsThem)
{
    ZOV_REQUIRE_CORPUS();
    const TCase c = PhotoWithBandAndBorder();
    TCodecOptions literal;
    literal.StepRule = TStepRule::Literal;
    TPictureReconstruction keepOne, share;
    TZOVbits bits;
    EncodePicture(c.Picture, bits, {333, 33, 33}, {}, &keepOne);
    EncodePicture(c.Picture, bits, {333, 33, 33}, literal, &share);
    EXPECT_EQ(FirstDifference(keepOne.Picture, share.Picture, {0, 0, 512, 256}), "");
    EXPECT_NE(FirstDifference(ColourRoundTrip(c.Picture), share.Picture, {0, 256, 512, 320}), "");
    EXPECT_NE(FirstDifference(ColourRoundTrip(c.Picture), share.Picture, {512, 0, 520, 256}), "");
}
