// zovconv as users run it: round trips, the printed figures against the
// library's, every error path and the usage errors.
#include "reference_encoding.h"
#include "run_zovconv.h"
#include "../imageio/picture_fixtures.h"
#include "../../codec/statistics.h"
#include "../../codec/zov.h"
#include "../../imageio/bmp_file.h"
#include "../../imageio/picture_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace {

// Runs the converter as a process and holds its files and printed figures against
// EncodeWithLibrary, which does the same encoding inside the test. The printed text is cut into
// words by LineWords, and GroupFigures and Decimal turn those words into values that can be
// compared, so the tests depend on the word order of the output lines but not on their padding.
// The tables of failing calls separate status 1, for files that cannot be used, from status 2, for
// command lines that cannot be understood.
const std::string Fixtures = ZOV_CLI_FIXTURES;

// The words of the first line of text that starts with prefix.
std::vector<std::string> LineWords(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) {
            // Splitting at blanks makes column padding irrelevant, but punctuation stays on the
            // words, as in "(41.41" and "KiB),". Callers have to allow for it.
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            return words;
        }
    ADD_FAILURE() << "no line starting with \"" << prefix << "\" in:\n" << text;
    // Sixteen empty words keep the fixed indices used in this file, the highest being 10, inside
    // the vector after a miss.
    return std::vector<std::string>(16);
}

// "34.56" -> 34.56; a decimal comma is a failure.
double Decimal(const std::string& text)
{
    // Without this check a decimal comma could slip through: in the C locale stod stops at it and
    // reads "34,56" as 34.
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    return std::stod(text);
}

// "luma      42406 bytes (41.41 KiB), 4.24 bits per coefficient": the
// bytes, the size in KiB as the statistics write it ("41.41K") and the
// bits per coefficient.
std::vector<std::string> GroupFigures(const std::string& text, const std::string& name)
{
    const auto w = LineWords(text, name);
    EXPECT_EQ(w.size(), 9u) << text;
    // EXPECT_EQ lets the function run on, and ASSERT_EQ cannot be used in a function that returns
    // a value, so a short line has to be turned away here before it is indexed.
    if (w.size() < 9)
        return {"", "", ""};
    EXPECT_EQ(w[2], "bytes");
    EXPECT_EQ(w[4], "KiB),");
    // Word 3 still has its opening bracket: "(41.41" becomes "41.41" and then "41.41K", the form
    // StatisticsText gives. This fits KiB lines alone, which is why the MiB test reads its words
    // directly.
    return {w[1], w[3].substr(1) + "K", w[5]};
}

// The fields lie in the 54 bytes of a file header (14) and an info header (40), so the length is
// asserted before they are read. A failed ASSERT leaves this helper but not the test that called
// it.
void ExpectPlainBitmapHeader(const std::string& name)
{
    const auto bytes = ReadBytes(name);
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Field16(bytes, 28), 24u) << "bits per pixel";
    EXPECT_EQ(Field32(bytes, 30), 0u) << "BI_RGB";
}

struct TRoundTrip {
    const char* input;
    const char* output;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter; without
// it the struct would be printed as raw bytes.
void PrintTo(const TRoundTrip& r, std::ostream* out) { *out << r.input << " to " << r.output; }

class RoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(RoundTrip, DecodedPictureIsTheLibrarysReconstruction)
{
    TScratchDir dir;
    const std::string in = Fixtures + "/" + GetParam().input;
    const std::string zov = dir / "x.zov";
    const std::string out = dir / GetParam().output;
    const std::string recon = dir / (std::string("recon-") + GetParam().output);

    const TRunResult encoded = RunZovconv({"encode", in, zov, "--recon", recon});
    ASSERT_EQ(encoded.Status, 0) << encoded.Err;
    EXPECT_EQ(encoded.Err, "");
    const TRunResult decoded = RunZovconv({"decode", zov, out});
    ASSERT_EQ(decoded.Status, 0) << decoded.Err;
    EXPECT_EQ(decoded.Out + decoded.Err, "");

    // No targets were passed to zovconv above, so these three numbers have to equal its defaults.
    // If the defaults change, they must change here and in the other tests that encode without
    // targets.
    const TReference ref = EncodeWithLibrary(in, 333, 33, 33);
    EXPECT_EQ(ReadBytes(zov), ref.Container) << "the zov file differs from the library's";
    EXPECT_EQ(LoadPictureFile(out), ref.Recon);
    EXPECT_EQ(LoadPictureFile(recon), ref.Recon);
    if (std::string(GetParam().output).ends_with(".bmp") || std::string(GetParam().output).ends_with(".BMP")) {
        ExpectPlainBitmapHeader(out);
        ExpectPlainBitmapHeader(recon);
    } else {
        // The second byte tells the formats apart: a PNG signature has 'P' there, a bitmap 'M'.
        // at() throws if the file is too short.
        EXPECT_EQ(ReadBytes(out).at(1), 'P');
    }
    // The three are the zov file, the decoded picture and the reconstruction.
    EXPECT_EQ(dir.List().size(), 3u) << "stray files left behind";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip,
                         ::testing::Values(TRoundTrip{"coffee-61x37.bmp", "out.bmp"},
                                           TRoundTrip{"coffee-61x37.bmp", "out.png"},
                                           TRoundTrip{"chelsea-45x31.bmp", "out.bmp"},
                                           TRoundTrip{"astronaut-47x29.png", "out.BMP"},
                                           TRoundTrip{"astronaut-47x29.png", "out.PNG"}),
                         [](const ::testing::TestParamInfo<TRoundTrip>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ within the suite. Input and output together make them
                             // differ; the first becomes coffee_61x37_bmp_out_bmp. The cast to
                             // unsigned char matters because isalnum is undefined for negative
                             // values.
                             std::string name = std::string(info.param.input) + "_" + info.param.output;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(Encode, PrintsTheLibrarysFiguresAndInfoAgrees)
{
    // The numbers are the targets that the options should lead to. --chroma sets both Cb and Cr
    // and a --cr after it replaces its half, so 100 and 7 come out; a target not named keeps its
    // default. Options for threads, --plain and --kernels must leave the bytes as they are, since
    // the reference is encoded without them.
    const struct {
        std::vector<std::string> options;
        int luma, cb, cr;
    } cases[] = {
        {{}, 333, 33, 33},
        {{"--luma", "900", "--cb", "300", "--cr", "5"}, 900, 300, 5},
        {{"--chroma", "100", "--cr", "7"}, 333, 100, 7},
        {{"--cb=999", "--luma=1", "--threads", "1", "--plain"}, 1, 999, 33},
        {{"--luma", "700", "--kernels", "portable", "--threads", "2"}, 700, 33, 33},
    };
    TScratchDir dir;
    for (const auto& c : cases)
        for (const char* fixture : {"coffee-61x37.bmp", "chelsea-45x31.bmp"}) {
            SCOPED_TRACE(std::string(fixture) + " " + std::to_string(c.luma) + " " + std::to_string(c.cb) + " " +
                         std::to_string(c.cr));
            const std::string in = Fixtures + "/" + fixture;
            const std::string zov = dir / "s.zov";
            std::vector<std::string> args = {"encode", in, zov};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const TRunResult run = RunZovconv(args);
            ASSERT_EQ(run.Status, 0) << run.Err;
            const TReference ref = EncodeWithLibrary(in, c.luma, c.cb, c.cr);
            EXPECT_EQ(ReadBytes(zov), ref.Container);

            const auto luma = GroupFigures(run.Out, "luma");
            const auto chroma = GroupFigures(run.Out, "chroma");
            const auto total = GroupFigures(run.Out, "total");
            EXPECT_EQ(luma[0], std::to_string((ref.Bits[0] + 7) / 8));
            EXPECT_EQ(luma[1], ref.Text.LumaSize);
            EXPECT_EQ(luma[2], ref.Text.LumaPerQ);
            // The bits of both planes are added before rounding up to bytes. Rounding them one by
            // one could give a byte too many: 1 bit and 1 bit are 1 byte together but 2 apart.
            EXPECT_EQ(chroma[0], std::to_string((ref.Bits[1] + ref.Bits[2] + 7) / 8));
            EXPECT_EQ(chroma[1], ref.Text.ChromaSize);
            EXPECT_EQ(chroma[2], ref.Text.ChromaPerQ);
            // The total is held against the length of the stream itself, not against the sum of
            // the three planes.
            EXPECT_EQ(total[0], std::to_string((ref.StreamBits + 7) / 8));
            EXPECT_EQ(total[1], ref.Text.TotalSize);
            EXPECT_EQ(total[2], ref.Text.TotalPerQ);

            // stream    417825 bits, 52229 bytes (51.00 KiB), 1.74 bits per pixel
            const auto stream = LineWords(run.Out, "stream");
            EXPECT_EQ(stream[1], std::to_string(ref.StreamBits));
            EXPECT_EQ(stream[3], std::to_string((ref.StreamBits + 7) / 8));
            // In the line above, word 5 is "(51.00"; with a K added it matches the bracket plus
            // the library's "51.00K".
            EXPECT_EQ(stream[5] + "K", "(" + ref.Text.TotalSize);
            const double pixels = double(ref.Source.Width()) * ref.Source.Height();
            // Two printed decimals differ from the exact value by less than 0.01 whether they were
            // cut or rounded.
            EXPECT_NEAR(Decimal(stream[7]), ref.StreamBits / pixels, 0.01);
            EXPECT_EQ(LineWords(run.Out, "file")[1], std::to_string(ref.Container.size()));

            // PSNR  29.52 dB (Y 31.16 dB, Cb 35.18 dB, Cr 38.95 dB)
            const auto psnr = LineWords(run.Out, "PSNR");
            ASSERT_GE(psnr.size(), 12u);
            // The values stand at words 1, 4, 7 and 10 because "dB" and the plane's name lie
            // between them. Rounding to two decimals is off by at most 0.005, so 0.006 accepts a
            // rounded figure, while a truncated one can fail.
            EXPECT_NEAR(Decimal(psnr[1]), ref.Psnr[0], 0.006);
            EXPECT_NEAR(Decimal(psnr[4]), ref.Psnr[1], 0.006);
            EXPECT_NEAR(Decimal(psnr[7]), ref.Psnr[2], 0.006);
            EXPECT_NEAR(Decimal(psnr[10]), ref.Psnr[3], 0.006);

            // info has just the zov file to work from, so agreement with the encoder's figures
            // shows that they can be recovered from the stream.
            const TRunResult info = RunZovconv({"info", zov});
            ASSERT_EQ(info.Status, 0) << info.Err;
            EXPECT_EQ(LineWords(info.Out, "size")[1], std::to_string(ref.Source.Width()));
            EXPECT_EQ(LineWords(info.Out, "size")[3], std::to_string(ref.Source.Height()) + ",");
            EXPECT_EQ(LineWords(info.Out, "size")[4], std::to_string(ref.Blocks));
            EXPECT_EQ(LineWords(info.Out, "stream")[1], std::to_string(ref.StreamBits));
            // The byte count is the third word here but the second in the output of encode.
            EXPECT_EQ(LineWords(info.Out, "file")[2], std::to_string(ref.Container.size()));
            const char* planes[3] = {"Y ", "Cb", "Cr"};
            for (int p = 0; p < 3; ++p) {
                const auto words = LineWords(info.Out, planes[p]);
                EXPECT_EQ(words[1], std::to_string(ref.Bits[p])) << planes[p];
                EXPECT_EQ(words[3], std::to_string(ref.NonZero[p])) << planes[p];
            }
            EXPECT_EQ(GroupFigures(info.Out, "luma"), luma);
            EXPECT_EQ(GroupFigures(info.Out, "chroma"), chroma);
            EXPECT_EQ(GroupFigures(info.Out, "total"), total);
        }
}

TEST(Encode, ZeroCountsShowADash)
{
    // A grey ramp keeps no chroma coefficient, a black picture nothing at all.
    TScratchDir dir;
    // i / 3 is the pixel's column, so its three bytes are equal and the picture is grey. In the
    // last column the sum reaches 6 * 39 + 23 = 257 and wraps to 1, but all three bytes wrap
    // together and the pixel stays grey.
    TBitmap grey(40, 24);
    for (int y = 0; y < grey.Height(); ++y)
        for (int i = 0; i < grey.Stride(); ++i)
            grey.ScanLine(y)[i] = static_cast<std::uint8_t>(6 * (i / 3) + y);
    WritePlainBitmap(grey, dir / "grey.bmp");
    WritePlainBitmap(TBitmap(40, 24), dir / "black.bmp");

    const TRunResult g = RunZovconv({"encode", dir / "grey.bmp", dir / "grey.zov"});
    ASSERT_EQ(g.Status, 0) << g.Err;
    EXPECT_NE(GroupFigures(g.Out, "luma")[2], "-");
    // With no coefficients there is nothing to divide the bits by, so the ratio is replaced by a
    // dash. Luma still has some here, and so does the total.
    EXPECT_EQ(GroupFigures(g.Out, "chroma")[2], "-");
    EXPECT_NE(GroupFigures(g.Out, "total")[2], "-");

    const TRunResult b = RunZovconv({"encode", dir / "black.bmp", dir / "black.zov"});
    ASSERT_EQ(b.Status, 0) << b.Err;
    EXPECT_EQ(GroupFigures(b.Out, "luma")[2], "-");
    EXPECT_EQ(GroupFigures(b.Out, "chroma")[2], "-");
    EXPECT_EQ(GroupFigures(b.Out, "total")[2], "-");
    const TRunResult info = RunZovconv({"info", dir / "black.zov"});
    ASSERT_EQ(info.Status, 0) << info.Err;
    EXPECT_EQ(GroupFigures(info.Out, "total")[2], "-");
}

TEST(Encode, SizesFromOneMiBOnAreInMiB)
{
    // Noise with its chroma kept whole is several MiB of stream.
    TScratchDir dir;
    WritePlainBitmap(MakePicture(1024, 1024, 0, 11), dir / "noise.bmp");
    const TRunResult run =
        RunZovconv({"encode", dir / "noise.bmp", dir / "n.zov", "--luma", "100", "--chroma", "999"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::int64_t fileBytes = static_cast<std::int64_t>(ReadBytes(dir / "n.zov").size());
    // The test is void unless the file reaches 1048576 bytes, where the unit changes, so this is
    // asserted before the text is looked at.
    ASSERT_GE(fileBytes, 1 << 20);
    const auto file = LineWords(run.Out, "file");
    ASSERT_EQ(file.size(), 5u) << run.Out;
    EXPECT_EQ(file[1], std::to_string(fileBytes));
    // The expected text comes from FormatFixed, which cuts after two decimals: 1572864 bytes would
    // read "(1.50 MiB)".
    EXPECT_EQ(file[3] + " " + file[4], "(" + FormatFixed(fileBytes, 1 << 20, '.') + " MiB)");
    const auto total = LineWords(run.Out, "total");
    EXPECT_EQ(total[4], "MiB),");
    // Below a MiB: KiB.
    const auto luma = LineWords(run.Out, "luma");
    // The low luma target keeps this group under the limit, so one run shows both units. The
    // assertion guards that assumption.
    ASSERT_LT(std::stoll(luma[1]), 1 << 20) << run.Out;
    EXPECT_EQ(luma[4], "KiB),");
}

TEST(Encode, QuietPrintsNothing)
{
    TScratchDir dir;
    const TRunResult run = RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", dir / "q.zov", "--quiet"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out + run.Err, "");
    EXPECT_EQ(ReadBytes(dir / "q.zov"), EncodeWithLibrary(Fixtures + "/coffee-61x37.bmp", 333, 33, 33).Container);
}

// Every failure: one line "zovconv: MESSAGE" on stderr, nothing on stdout,
// exit status 1, and no output file.
TEST(Errors, ReportOneLineAndExitWithOne)
{
    TScratchDir dir;
    const std::string zov = dir / "good.zov";
    ASSERT_EQ(RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", zov, "--quiet"}).Status, 0);
    const auto good = ReadBytes(zov);

    WriteBytes(dir / "text.bmp", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    // Two bytes are fewer than the four of the word count, so not even the count can be read.
    WriteBytes(dir / "short.zov", {1, 0});
    WriteBytes(dir / "negative.zov", {0, 0, 0, 0x80, 1, 2, 3, 4});
    // A header of 600 x 400 in a container of one word: the records are missing.
    WriteBytes(dir / "cut.zov", std::vector<std::uint8_t>{1, 0, 0, 0, good[4], good[5], good[6], good[7]});
    // Taking bytes off the end leaves the header whole, so the file is still recognised as a
    // bitmap and the failure is about missing pixels.
    auto cutBitmap = ReadBytes(Fixtures + "/coffee-61x37.bmp");
    cutBitmap.resize(cutBitmap.size() - 100);
    WriteBytes(dir / "cut.bmp", cutBitmap);
    SavePictureFile(MakePicture(4096, 1, 0), dir / "wide.png");
    // Bytes 18 and 22 of a bitmap hold its width and height. The file keeps the pixels of a 1 x 1
    // picture but claims 30000 x 30000, about 2.7 GB at three bytes per pixel. The expected
    // message is about the size, so that check has to come before the one for missing pixels.
    auto huge = PlainBitmapBytes(MakePicture(1, 1, 0));
    SetField32(huge, 18, 30000);
    SetField32(huge, 22, 30000);
    WriteBytes(dir / "huge.bmp", huge);

    const struct {
        std::vector<std::string> args;
        std::string message;   // stderr must start with "zovconv: " + message
    } cases[] = {
        {{"encode", dir / "missing.bmp", dir / "o.zov"}, "Cannot open file " + dir / "missing.bmp" + ": No such file or directory"},
        {{"encode", dir.Path(), dir / "o.zov"}, "Cannot open file " + dir.Path() + ": Is a directory"},
        {{"encode", dir / "text.bmp", dir / "o.zov"}, dir / "text.bmp" + " is not a picture"},
        {{"encode", dir / "cut.bmp", dir / "o.zov"}, "Bitmap file " + dir / "cut.bmp" + " is truncated"},
        {{"encode", dir / "wide.png", dir / "o.zov"}, "Picture " + dir / "wide.png" + " is 4096 x 1, larger than 4095 x 4095"},
        {{"encode", dir / "huge.bmp", dir / "o.zov"}, "Picture " + dir / "huge.bmp" + " is 30000 x 30000, larger than 4095 x 4095"},
        {{"decode", dir / "missing.zov", dir / "o.bmp"}, "Cannot open file " + dir / "missing.zov" + ": No such file or directory"},
        {{"decode", dir / "short.zov", dir / "o.bmp"}, "zov file " + dir / "short.zov" + " is damaged"},
        {{"decode", dir / "negative.zov", dir / "o.png"}, "zov file " + dir / "negative.zov" + " is damaged"},
        {{"decode", dir / "cut.zov", dir / "o.bmp"}, "zov file " + dir / "cut.zov" + " is damaged"},
        {{"info", dir / "cut.zov"}, "zov file " + dir / "cut.zov" + " is damaged"},
        {{"info", dir / "missing.zov"}, "Cannot open file " + dir / "missing.zov" + ": No such file or directory"},
        {{"encode", Fixtures + "/coffee-61x37.bmp", dir / "none/o.zov"}, "Cannot create file " + dir / "none/o.zov" + ": No such file or directory"},
        {{"decode", zov, dir / "none/o.bmp"}, "Cannot create file " + dir / "none/o.bmp" + ": No such file or directory"},
        {{"encode", Fixtures + "/coffee-61x37.bmp", dir / "o.zov", "--recon", dir / "none/r.png"},
         "Cannot create file " + dir / "none/r.png" + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const TRunResult run = RunZovconv(c.args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        // The comparison covers just the start of the line, so a message may go on with details.
        // The newline count then makes sure it is a single line.
        EXPECT_EQ(run.Err.rfind("zovconv: " + c.message, 0), 0u) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.bmp") || std::filesystem::exists(dir / "o.png"));
        // A failing --recon leaves no zov file either.
        EXPECT_FALSE(std::filesystem::exists(dir / "o.zov"));
        // Eight is good.zov plus the seven damaged or oversized files prepared above. A new input
        // file has to be counted here.
        EXPECT_EQ(dir.List().size(), 8u) << "a temporary was left";
    }
    EXPECT_EQ(ReadBytes(zov), good);
}

TEST(Usage, BadCommandLinesSayWhatIsWrongInOneLineAndExitWithTwo)
{
    TScratchDir dir;
    const std::string in = Fixtures + "/coffee-61x37.bmp";
    const std::string out = dir / "o.zov";
    // Targets of 0 and 1000 are refused here while 1 and 999 are accepted in the encode test,
    // which pins both ends of the range. The rows that read a zov file name one that does not
    // exist: status 2 instead of 1 shows that the command line is judged before any file is
    // opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"convert", in, out},
        {"encode", in},
        {"encode", in, out, "extra"},
        {"decode", out},
        {"info"},
        {"encode", in, out, "--luma", "0"},
        {"encode", in, out, "--luma", "1000"},
        {"encode", in, out, "--luma", "-5"},
        {"encode", in, out, "--luma", "abc"},
        {"encode", in, out, "--luma", "33.3"},
        {"encode", in, out, "--luma="},
        {"encode", in, out, "--luma"},
        {"encode", in, out, "--chroma", "1000"},
        {"encode", in, out, "--cb", "0"},
        {"encode", in, out, "--cr", "99999999999"},
        {"encode", in, out, "--threads", "-1"},
        {"encode", in, out, "--frobnicate"},
        {"encode", in, out, "--recon", dir / "r.jpg"},
        {"decode", out, dir / "o.gif"},
        {"decode", out, dir / "o.bmp", "--luma", "100"},
        {"info", out, "--json", "--quiet"},
        {"thumbnail", out, dir / "t.png", "--size", "5000"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TRunResult run = RunZovconv(args);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        // zovconv: WHAT IS WRONG
        // Try 'zovconv --help' for more information.
        EXPECT_EQ(run.Err.rfind("zovconv: ", 0), 0u) << run.Err;
        // If there is no newline, find returns npos, npos + 1 wraps to 0 and the whole text is
        // compared, which fails as it should. Comparing everything behind the first newline also
        // rules out a third line.
        const std::size_t newline = run.Err.find('\n');
        EXPECT_EQ(run.Err.substr(newline + 1), "Try 'zovconv --help' for more information.\n") << run.Err;
        EXPECT_TRUE(dir.List().empty()) << "a usage error wrote a file";
    }
}

TEST(Usage, HelpAndVersionGoToStdout)
{
    const TRunResult help = RunZovconv({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Out.rfind("usage: zovconv encode IN OUT.zov", 0), 0u) << help.Out;
    for (const char* option : {"--luma", "--chroma", "--cb", "--cr", "--recon", "--quiet", "--threads", "--plain", "--json",
                               "--output-folder", "--type", "--quality", "--size", "--kernels", "thumbnail"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    // The short options are compared with the full text of the long ones, so neither pair can
    // drift apart.
    EXPECT_EQ(RunZovconv({"-h"}).Out, help.Out);

    const TRunResult version = RunZovconv({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("zovconv ", 0), 0u) << version.Out;
    EXPECT_EQ(RunZovconv({"-V"}).Out, version.Out);
}

} // namespace
