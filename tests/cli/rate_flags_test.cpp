// zovconv encode --quality, --size and --psnr: what they write and print,
// the size and PSNR bounds, the refusal of a size no quality fits, and the
// usage errors of mixing them with each other or with the per-mille targets.
#include "run_zovconv.h"
#include "../imageio/picture_fixtures.h"
#include "../../codec/rate_control.h"
#include "../../imageio/picture_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace {

// A smooth picture with some detail, large enough for sizes to matter.
TBitmap Landscape()
{
    TBitmap pic(320, 200);
    for (std::int32_t y = 0; y < pic.Height(); ++y)
        for (std::int32_t x = 0; x < pic.Width(); ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(40 + y / 2 + ((x * 7) ^ (y * 3)) % 23);
            p[1] = static_cast<std::uint8_t>(90 + (x + y) % 97);
            p[2] = static_cast<std::uint8_t>(200 - x / 3 + (x * y) % 11);
        }
    return pic;
}

std::string Printed(const std::string& out, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(out, m, std::regex(pattern)) ? m[1].str() : "";
}

double Decimal(std::string text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
    return std::stod(text);
}

} // namespace

// --quality writes what the library writes at that quality; the printed
// quality reproduces the file of --size and of --psnr.
TEST(RateFlags, QualitySizeAndPsnrWriteWhatTheyPrint)
{
    TScratchDir dir;
    const TBitmap picture = Landscape();
    SaveBitmapFile(picture, dir / "in.bmp");

    const TRunResult q = RunZovconv({"encode", dir / "in.bmp", dir / "q.zov", "--quality", "62.5"});
    ASSERT_EQ(q.Status, 0) << q.Err;
    EXPECT_NE(q.Out.find("quality 62.5\n"), std::string::npos) << q.Out;
    TZOVbits bits;
    EncodePictureAtQuality(picture, bits, 62.5);
    EXPECT_TRUE(ReadBytes(dir / "q.zov") == bits.ContainerBytes());

    const TRunResult s = RunZovconv({"encode", dir / "in.bmp", dir / "s.zov", "--size", "20K"});
    ASSERT_EQ(s.Status, 0) << s.Err;
    const std::uint64_t sized = ReadBytes(dir / "s.zov").size();
    EXPECT_LE(sized, 20480u);
    EXPECT_GE(sized * 100, (4u + 19 * 1024) * 99) << s.Out;   // within 1 % of the largest file that fits
    EXPECT_EQ(Printed(s.Out, "file +([0-9]+) bytes"), std::to_string(sized));
    const std::string sizeQuality = Printed(s.Out, "quality ([0-9.]+), the best for at most 20480 bytes");
    ASSERT_NE(sizeQuality, "") << s.Out;

    const TRunResult p = RunZovconv({"encode", dir / "in.bmp", dir / "p.zov", "--psnr", "33.3", "--recon", dir / "p.bmp"});
    ASSERT_EQ(p.Status, 0) << p.Err;
    const double psnr = PicturePsnr(picture, LoadPictureFile(dir / "p.bmp"));
    EXPECT_GE(psnr, 33.3);
    EXPECT_LE(psnr, 33.4);
    EXPECT_NEAR(Decimal(Printed(p.Out, "PSNR +([0-9,.]+) dB")), psnr, 0.006) << p.Out;
    const std::string psnrQuality = Printed(p.Out, "quality ([0-9.]+), the smallest file for a PSNR of at least 33.3 dB");
    ASSERT_NE(psnrQuality, "") << p.Out;

    for (const auto& [quality, file] : {std::pair{sizeQuality, "s.zov"}, std::pair{psnrQuality, "p.zov"}}) {
        ASSERT_EQ(RunZovconv({"encode", dir / "in.bmp", dir / "again.zov", "--quality", quality, "--quiet"}).Status, 0);
        EXPECT_TRUE(ReadBytes(dir / "again.zov") == ReadBytes(dir / file)) << quality;
    }
}

// A size that even the lowest quality exceeds: one line naming the file,
// exit 1, and neither the output nor a file it would replace touched.
TEST(RateFlags, ASizeNoQualityFitsWritesNothing)
{
    TScratchDir dir;
    // 121 blocks of three records: their step fields and pass counts alone
    // take more than a kilobyte.
    TBitmap grey(2047, 2047);
    std::fill(grey.Pixels().begin(), grey.Pixels().end(), 128);
    TZOVbits lowest;
    EncodePictureAtQuality(grey, lowest, LowestQuality);
    ASSERT_GT(ContainerBytesFor(lowest.FPosition), 1500u);
    SaveBitmapFile(grey, dir / "in.bmp");
    WriteBytes(dir / "old.zov", {1, 2, 3});
    for (const char* size : {"1500", "1K"}) {
        for (const char* out : {"new.zov", "old.zov"}) {
            const TRunResult r = RunZovconv({"encode", dir / "in.bmp", dir / out, "--size", size});
            EXPECT_EQ(r.Status, 1) << size;
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
            EXPECT_NE(r.Err.find(dir / "in.bmp"), std::string::npos) << r.Err;
            EXPECT_NE(r.Err.find("nothing written"), std::string::npos) << r.Err;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "new.zov"));
        EXPECT_TRUE(ReadBytes(dir / "old.zov") == (std::vector<std::uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "old.zov"}));
}

TEST(RateFlags, UsageErrors)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--quality", "50", "--luma", "300"}, "--luma is a per-mille target and does not mix with --quality"},
        {{"--size", "10K", "--chroma", "30"}, "--chroma is a per-mille target and does not mix with --size"},
        {{"--psnr", "30", "--cr", "3"}, "--cr is a per-mille target and does not mix with --psnr"},
        {{"--quality", "50", "--size", "10K"}, "--quality, --size and --psnr exclude each other"},
        {{"--psnr", "30", "--quality", "5"}, "--quality, --size and --psnr exclude each other"},
        {{"--quality", "0.5"}, "--quality must be a number from 1 to 100"},
        {{"--quality", "100.01"}, "--quality must be a number from 1 to 100"},
        {{"--quality", "5e1"}, "--quality must be a number from 1 to 100"},
        {{"--quality", "-3"}, "--quality must be a number from 1 to 100"},
        {{"--size", "0"}, "--size must be a whole number of bytes"},
        {{"--size", "12KB"}, "--size must be a whole number of bytes"},
        {{"--size", "1.5M"}, "--size must be a whole number of bytes"},
        {{"--psnr", "0"}, "--psnr must be a number of dB above 0"},
        {{"--psnr", "inf"}, "--psnr must be a number of dB above 0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"encode", "in.bmp", "out.zov"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRunResult r = RunZovconv(args);
        EXPECT_EQ(r.Status, 2) << c.message;
        EXPECT_EQ(r.Err.rfind(std::string("zovconv: ") + c.message, 0), 0u) << r.Err;
    }
    const TRunResult r = RunZovconv({"info", "in.zov", "--psnr", "30"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err.rfind("zovconv: --psnr is not an option of info", 0), 0u) << r.Err;
}
