// zovconv among other programs: JSON figures checked against the library's,
// standard input and output through real pipes, FIFOs as inputs, several
// inputs with one broken, thumbnails, --quiet on every command.
#include "reference_encoding.h"
#include "run_zovconv.h"
#include "../imageio/picture_fixtures.h"
#include "../../cli/commands.h"
#include "../../imageio/bmp_file.h"
#include "../../imageio/picture_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string Fixtures = ZOV_CLI_FIXTURES;
namespace fs = std::filesystem;
using nlohmann::json;

// Runs a shell command line; its exit status.
int Shell(const std::string& line)
{
    // system() hands back a wait status, not an exit code, so it is unpacked here. A death by
    // signal becomes 128 plus the signal number, as shells report it: signal 9 gives 137. For a
    // pipeline the status is that of its last command, so callers that end a line in cat also
    // compare the bytes it wrote.
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Inside single quotes the shell takes every character literally, spaces and dollar signs
// included. The name itself must hold no single quote, as that would end the quoting.
std::string Quoted(const std::string& name) { return "'" + name + "'"; }

const std::string Zovconv = Quoted(ZOVCONV_PATH);

json Parsed(const std::string& text)
{
    try {
        return json::parse(text);   // the whole of standard output, nothing around it
    } catch (const json::exception& e) {
        // ADD_FAILURE records the failure and carries on, which also makes it usable in a function
        // that returns a value, where an ASSERT macro would not compile. The text is printed with
        // it to show what was there instead of JSON.
        ADD_FAILURE() << e.what() << " in:\n" << text;
        return json::object();
    }
}

// The library's figures of planes and their groups against the JSON's.
void ExpectPlanes(const json& j, const std::int64_t (&bits)[3], const std::int64_t (&significant)[3])
{
    // The order of the names must match the index order of bits and significant: 0 is Y, 1 is Cb,
    // 2 is Cr.
    const char* planes[3] = {"Y", "Cb", "Cr"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(planes[p]);
        EXPECT_EQ(j["planes"][planes[p]]["bits"], bits[p]);
        EXPECT_EQ(j["planes"][planes[p]]["significant"], significant[p]);
        // A plane with no significant coefficients has no average, so the JSON must say null
        // rather than carry the result of a division by zero.
        if (significant[p] == 0)
            EXPECT_TRUE(j["planes"][planes[p]]["bits_per_coefficient"].is_null());
        else
            EXPECT_DOUBLE_EQ(j["planes"][planes[p]]["bits_per_coefficient"].get<double>(),
                             double(bits[p]) / double(significant[p]));
    }
    // Chroma is Cb and Cr together, total is all three planes. The sums are taken in bits, before
    // any rounding to bytes.
    const std::int64_t groupBits[3] = {bits[0], bits[1] + bits[2], bits[0] + bits[1] + bits[2]};
    const std::int64_t groupCount[3] = {significant[0], significant[1] + significant[2],
                                        significant[0] + significant[1] + significant[2]};
    const char* groups[3] = {"luma", "chroma", "total"};
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(groups[g]);
        EXPECT_EQ(j[groups[g]]["bits"], groupBits[g]);
        // Bytes are rounded up from the group's own bits, so they need not add up: luma and chroma
        // of 9 bits each take 2 bytes apiece, yet their total of 18 bits takes 3.
        EXPECT_EQ(j[groups[g]]["bytes"], (groupBits[g] + 7) / 8);
        EXPECT_EQ(j[groups[g]]["significant"], groupCount[g]);
        // Groups without coefficients are passed over here; the black picture in the next test
        // covers the null of the total.
        if (groupCount[g] > 0) {
            EXPECT_DOUBLE_EQ(j[groups[g]]["bits_per_coefficient"].get<double>(), double(groupBits[g]) / groupCount[g]);
        }
    }
}

TEST(Json, EncodeAndInfoGiveEveryFigureOfTheLibrary)
{
    TScratchDir dir;
    for (const char* fixture : {"coffee-61x37.bmp", "astronaut-47x29.png"}) {
        SCOPED_TRACE(fixture);
        const std::string in = Fixtures + "/" + fixture;
        const std::string zov = dir / "j.zov";
        // The three targets differ from one another, so an option applied to the wrong plane
        // changes the figures and the container.
        const TRunResult run = RunZovconv({"encode", in, zov, "--json", "--luma", "700", "--cb", "90", "--cr", "45"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const json j = Parsed(run.Out);
        // The library encodes the same file with the same targets in this process. Everything
        // below is measured against that result, not against stored numbers.
        const TReference ref = EncodeWithLibrary(in, 700, 90, 45);
        EXPECT_EQ(ReadBytes(zov), ref.Container);

        EXPECT_EQ(j["input"], in);
        EXPECT_EQ(j["output"], zov);
        EXPECT_EQ(j["width"], ref.Source.Width());
        EXPECT_EQ(j["height"], ref.Source.Height());
        EXPECT_EQ(j["blocks"], ref.Blocks);
        // Objects are compared whole, so an extra or missing key fails too. The outer parentheses
        // keep the macro from splitting the braces at their commas.
        EXPECT_EQ(j["targets"], (json{{"luma", 700}, {"cb", 90}, {"cr", 45}}));
        ExpectPlanes(j, ref.Bits, ref.NonZero);
        // The stream's size is checked against a figure of its own, not against the sum of the
        // planes.
        EXPECT_EQ(j["stream"]["bits"], ref.StreamBits);
        EXPECT_EQ(j["stream"]["bytes"], (ref.StreamBits + 7) / 8);
        EXPECT_DOUBLE_EQ(j["stream"]["bits_per_pixel"].get<double>(),
                         double(ref.StreamBits) / (ref.Source.Width() * ref.Source.Height()));
        EXPECT_EQ(j["file_bytes"], ref.Container.size());
        // Psnr holds the overall value first, then Y, Cb and Cr. These are compared with a small
        // tolerance instead of exactly.
        EXPECT_NEAR(j["psnr"]["overall"].get<double>(), ref.Psnr[0], 1e-9);
        EXPECT_NEAR(j["psnr"]["Y"].get<double>(), ref.Psnr[1], 1e-9);
        EXPECT_NEAR(j["psnr"]["Cb"].get<double>(), ref.Psnr[2], 1e-9);
        EXPECT_NEAR(j["psnr"]["Cr"].get<double>(), ref.Psnr[3], 1e-9);

        // info is given the zov file alone, so size, blocks, stream and plane figures must all be
        // recoverable from the container. The targets and the PSNR are looked for in encode's
        // report only.
        const TRunResult info = RunZovconv({"info", zov, "--json"});
        ASSERT_EQ(info.Status, 0) << info.Err;
        const json i = Parsed(info.Out);
        EXPECT_EQ(i["file"], zov);
        EXPECT_EQ(i["file_bytes"], ref.Container.size());
        EXPECT_EQ(i["width"], ref.Source.Width());
        EXPECT_EQ(i["height"], ref.Source.Height());
        EXPECT_EQ(i["blocks"], ref.Blocks);
        EXPECT_EQ(i["stream"], j["stream"]);
        ExpectPlanes(i, ref.Bits, ref.NonZero);
    }
}

TEST(Json, ExactReconstructionAndNamesThatAreNoText)
{
    // A black picture comes back exactly: infinite PSNR is null, as are the
    // bits per coefficient of planes without any. A name that is no valid
    // UTF-8 still gives valid JSON.
    TScratchDir dir;
    // The byte 0xff occurs nowhere in valid UTF-8. The dot after it also ends the hex escape,
    // which would otherwise swallow a following hex digit.
    const std::string in = dir / "black-\xff.bmp";
    WritePlainBitmap(TBitmap(8, 8), in);
    const TRunResult run = RunZovconv({"encode", in, dir / "b.zov", "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const json j = Parsed(run.Out);
    // JSON has no number for infinity, hence null.
    EXPECT_TRUE(j["psnr"]["overall"].is_null());
    EXPECT_TRUE(j["psnr"]["Cr"].is_null());
    EXPECT_TRUE(j["total"]["bits_per_coefficient"].is_null());
    // rfind with position 0 tests for a prefix. Only the part before the bad byte is compared, so
    // the test does not fix what stands in for that byte.
    EXPECT_EQ(j["input"].get<std::string>().rfind(dir / "black-", 0), 0u);
}

TEST(StandardStreams, PicturesAndZovFilesGoThroughPipes)
{
    TScratchDir dir;
    for (const char* fixture : {"coffee-61x37.bmp", "astronaut-47x29.png"}) {
        SCOPED_TRACE(fixture);
        const std::string in = Fixtures + "/" + fixture;
        // The command lines below name no targets, so equal bytes also prove that zovconv's
        // defaults are 333 for luma and 33 for each chroma plane.
        const TReference ref = EncodeWithLibrary(in, 333, 33, 33);
        // cat | encode - - | cat: the zov stream, the report on standard error.
        ASSERT_EQ(Shell("cat " + Quoted(in) + " | " + Zovconv + " encode - - 2>" + Quoted(dir / "report") + " | cat >" +
                        Quoted(dir / "piped.zov")),
                  0);
        // The pipeline's status came from the last cat, so it is this comparison that shows
        // zovconv itself succeeded and that no report text got into the binary stream.
        EXPECT_EQ(ReadBytes(dir / "piped.zov"), ref.Container);
        const auto report = ReadBytes(dir / "report");
        EXPECT_EQ(std::string(report.begin(), report.end()).rfind("standard input -> standard output: ", 0), 0u);

        // decode - - of each type, and info -, all from pipes.
        for (const char* type : {"bmp", "png"}) {
            // Standard output has no name to take a picture type from, so the type is passed as an
            // option.
            SCOPED_TRACE(type);
            ASSERT_EQ(Shell("cat " + Quoted(dir / "piped.zov") + " | " + Zovconv + " decode - - --type " + type +
                            " | cat >" + Quoted(dir / (std::string("out.") + type))),
                      0);
            EXPECT_EQ(LoadPictureFile(dir / (std::string("out.") + type)), ref.Recon);
        }
        // Loading compares pixels only; this holds the bitmap's header and layout to the exact
        // bytes as well.
        EXPECT_EQ(ReadBytes(dir / "out.bmp"), PlainBitmapBytes(ref.Recon));
        ASSERT_EQ(Shell("cat " + Quoted(dir / "piped.zov") + " | " + Zovconv + " info - --json >" +
                        Quoted(dir / "info.json")),
                  0);
        const auto info = ReadBytes(dir / "info.json");
        const json j = Parsed(std::string(info.begin(), info.end()));
        EXPECT_EQ(j["file"], "standard input");
        EXPECT_EQ(j["stream"]["bits"], ref.StreamBits);
    }
    // Binary data is not written to a terminal (script gives the command one).
    if (Shell("command -v script >/dev/null") == 0) {
        // piped.zov is the one left by the last round of the loop above. Each command has a dash
        // as its output, which here leads to the terminal.
        for (const std::string& command : {"encode " + Quoted(Fixtures + "/coffee-61x37.bmp") + " -",
                                           "decode " + Quoted(dir / "piped.zov") + " - --type png",
                                           "thumbnail " + Quoted(dir / "piped.zov") + " -"}) {
            SCOPED_TRACE(command);
            // With -e script returns the command's own exit status, and -q drops its start and end
            // messages, so the captured text is the command's alone. The double quotes around the
            // command leave the single quotes of the names inside intact.
            EXPECT_EQ(Shell("script -qec \"" + Zovconv + " " + command + "\" /dev/null >" + Quoted(dir / "tty")), 1);
            const auto tty = ReadBytes(dir / "tty");
            // The command's standard error goes to the same terminal, so its message is captured
            // here. The terminal turns the newline into a carriage return and newline.
            EXPECT_EQ(std::string(tty.begin(), tty.end()),
                      "zovconv: standard output is a terminal: redirect it to a file or a pipe\r\n");
        }
    }
    // Errors name standard input.
    const TRunResult run = RunZovconv({"info", "-"});   // standard input is empty here
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "zovconv: zov file standard input is damaged: it is shorter than its 4-byte word count\n");
}

TEST(StandardStreams, FifosAreInputs)
{
    TScratchDir dir;
    const std::string in = Fixtures + "/coffee-61x37.bmp";
    const TReference ref = EncodeWithLibrary(in, 333, 33, 33);
    WriteBytes(dir / "x.zov", ref.Container);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer feeds the FIFO in the background; zovconv reads it by name.
    auto feed = [&](const std::string& file) { return "cat " + Quoted(file) + " >" + Quoted(fifo) + " & "; };
    // Opening a FIFO blocks until the other end is open too, so the writer has to run in the
    // background. The wait lets it finish before the next command line feeds the same FIFO.
    ASSERT_EQ(Shell(feed(in) + Zovconv + " encode " + Quoted(fifo) + " " + Quoted(dir / "out.zov") + " -q; wait"), 0);
    EXPECT_EQ(ReadBytes(dir / "out.zov"), ref.Container);
    ASSERT_EQ(Shell(feed(dir / "x.zov") + Zovconv + " decode " + Quoted(fifo) + " " + Quoted(dir / "out.bmp") + "; wait"),
              0);
    EXPECT_EQ(LoadPictureFile(dir / "out.bmp"), ref.Recon);
    ASSERT_EQ(Shell(feed(dir / "x.zov") + Zovconv + " info " + Quoted(fifo) + " >" + Quoted(dir / "info") + "; wait"), 0);
    const auto info = ReadBytes(dir / "info");
    // The plain text report is searched, spaces of its column included, since --json was not
    // given.
    EXPECT_NE(std::string(info.begin(), info.end()).find("stream    " + std::to_string(ref.StreamBits) + " bits"),
              std::string::npos);
}

TEST(StandardStreams, EndlessInputsEnd)
{
    // A device that never ends: a zov container is read as far as its
    // word count says, a picture up to the largest a picture file can be.
    TScratchDir dir;
    // The zeros of the device also form the word count, which is then 0: the container ends at
    // once, before any picture is complete. encode has no such count to stop it and runs into the
    // size limit instead.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"decode", "/dev/zero", dir / "o.bmp"}, "zov file /dev/zero is damaged: it ends before the picture is complete"},
        {{"info", "/dev/zero"}, "zov file /dev/zero is damaged: it ends before the picture is complete"},
        {{"encode", "/dev/zero", dir / "o.zov"},
         "/dev/zero is longer than any picture file of at most 4095 x 4095 pixels (256 MiB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const TRunResult run = RunZovconv(c.args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "zovconv: " + c.message + "\n");
    }
    // Neither an output file nor a temporary one may remain after the failures.
    EXPECT_TRUE(dir.List().empty());
}

TEST(Batch, OneBrokenInputDoesNotStopTheOthers)
{
    TScratchDir dir;
    const std::string a = Fixtures + "/coffee-61x37.bmp";
    const std::string c = Fixtures + "/astronaut-47x29.png";
    // Five bytes that begin with a bitmap's signature but stop long before its header ends.
    WriteBytes(dir / "broken.bmp", {'B', 'M', 1, 2, 3});
    const std::string out = dir / "out";   // made by zovconv

    // A good picture stands last, after both failing ones, so it is encoded only if the run goes
    // on past them. One failure is enough for exit status 1.
    const TRunResult run = RunZovconv({"encode", a, dir / "broken.bmp", dir / "missing.png", c, "-d", out});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(ReadBytes(out + "/coffee-61x37.zov"), EncodeWithLibrary(a, 333, 33, 33).Container);
    EXPECT_EQ(ReadBytes(out + "/astronaut-47x29.zov"), EncodeWithLibrary(c, 333, 33, 33).Container);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 2) << "a file for a broken input, or a temporary";
    // One line per failure, naming the file; a report per success and a summary.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    // The slash binds tighter than the plus, so the path is joined first and the text is appended
    // to it.
    EXPECT_NE(run.Err.find(dir / "broken.bmp" + " is truncated\n"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("zovconv: Cannot open file " + dir / "missing.png" + ": No such file or directory\n"),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Out.find(a + " -> " + out + "/coffee-61x37.zov: 61 x 37"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(c + " -> " + out + "/astronaut-47x29.zov: 47 x 29"), std::string::npos) << run.Out;
    EXPECT_TRUE(run.Out.ends_with("\nencoded 2 of 4 pictures, 2 failed\n")) << run.Out;

    // The same as JSON: one object with every file's figures or error.
    const TRunResult j = RunZovconv({"encode", a, dir / "broken.bmp", "-d", out, "--json"});
    EXPECT_EQ(j.Status, 1);
    const json parsed = Parsed(j.Out);
    EXPECT_EQ(parsed["encoded"], 1);
    EXPECT_EQ(parsed["failed"], 1);
    // This has to stop the test when it fails, as the lines below index both elements.
    ASSERT_EQ(parsed["files"].size(), 2u);
    // The entries follow the order of the arguments. This output exists from the run before and is
    // written again without complaint: only a name repeated within one run is refused.
    EXPECT_EQ(parsed["files"][0]["output"], out + "/coffee-61x37.zov");
    EXPECT_EQ(parsed["files"][1]["input"], dir / "broken.bmp");
    EXPECT_EQ(j.Err, "zovconv: " + parsed["files"][1]["error"].get<std::string>() + "\n");

    // Two inputs of the same name: the second would overwrite the first's
    // file. A folder given with a trailing slash is named with one slash.
    fs::copy_file(a, dir / "coffee-61x37.png");
    // Both inputs lose their extension and would become twice/coffee-61x37.zov.
    const TRunResult twice = RunZovconv({"encode", a, dir / "coffee-61x37.png", "-q", "-d", dir / "twice/"});
    EXPECT_EQ(twice.Status, 1);
    EXPECT_EQ(twice.Err, "zovconv: " + dir / "twice/coffee-61x37.zov" + " is written for an earlier input already; " +
                             dir / "coffee-61x37.png" + " was not encoded\n");
    EXPECT_EQ(ReadBytes(dir / "twice/coffee-61x37.zov"), EncodeWithLibrary(a, 333, 33, 33).Container);

    // All good: exit 0; quiet: nothing on standard output.
    const TRunResult good = RunZovconv({"encode", a, c, "-q", "-d", out});
    EXPECT_EQ(good.Status, 0);
    EXPECT_EQ(good.Out + good.Err, "");
}

TEST(Decode, JpegAtTheStatedQuality)
{
    // The bytes the picture files write for the reconstruction at that
    // quality: by the name, by --type, and to standard output.
    TScratchDir dir;
    const std::string in = Fixtures + "/coffee-61x37.bmp";
    const TReference ref = EncodeWithLibrary(in, 333, 33, 33);
    WriteBytes(dir / "x.zov", ref.Container);
    // Without an option the quality is 90. The name's extension counts in capitals too, and --type
    // wins over it: c.bmp receives a JPEG.
    const struct {
        std::vector<std::string> options;
        std::string output;
        int quality;
    } cases[] = {
        {{}, "a.jpg", 90},
        {{"--quality", "30"}, "b.JPEG", 30},
        {{"--type", "jpg", "--quality=100"}, "c.bmp", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"decode", dir / "x.zov", dir / c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TRunResult run = RunZovconv(args);
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(ReadBytes(dir / c.output), WritePictureBytes(ref.Recon, TPictureType::Jpeg, c.quality));
    }
    // Guards against a quality that is accepted but has no effect.
    EXPECT_LT(ReadBytes(dir / "b.JPEG").size(), ReadBytes(dir / "a.jpg").size());
    ASSERT_EQ(Shell(Zovconv + " decode " + Quoted(dir / "x.zov") + " - --type jpg --quality 30 >" + Quoted(dir / "out")),
              0);
    EXPECT_EQ(ReadBytes(dir / "out"), ReadBytes(dir / "b.JPEG"));
}

TEST(Thumbnail, TheLongerSideIsTheSizeAsked)
{
    TScratchDir dir;
    const std::string in = Fixtures + "/coffee-61x37.bmp";
    const TReference ref = EncodeWithLibrary(in, 333, 33, 33);
    WriteBytes(dir / "x.zov", ref.Container);
    // A portrait picture too: its height is the longer side.
    WritePlainBitmap(MakePicture(20, 50, 0, 9), dir / "tall.bmp");
    ASSERT_EQ(RunZovconv({"encode", dir / "tall.bmp", dir / "tall.zov", "-q"}).Status, 0);
    // The shorter side is scaled in proportion and rounded to the nearest pixel: 37 * 32 / 61 is
    // 19.4 and gives 19, while 37 * 128 / 61 is 77.6 and gives 78. At size 1 it is 0.6 and gives
    // 1. For the tall picture the width follows: 20 * 25 / 50 is 10.
    const struct {
        std::string zov;
        const char* size;
        int width, height;
    } cases[] = {
        {dir / "x.zov", "32", 32, 19},
        {dir / "x.zov", "61", 61, 37},
        {dir / "x.zov", "128", 128, 78},
        {dir / "x.zov", "1", 1, 1},
        {dir / "tall.zov", "25", 10, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zov + " " + c.size);
        const TRunResult run = RunZovconv({"thumbnail", "-s", c.size, c.zov, dir / "t.png"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out + run.Err, "");
        const auto bytes = ReadBytes(dir / "t.png");
        // Stops the test before the slice below could reach past the end of a short file.
        ASSERT_GE(bytes.size(), 24u);
        // The first byte of the PNG signature is not text, so the letters are taken from bytes 1
        // to 3.
        EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        const TBitmap t = LoadPictureFile(dir / "t.png");
        EXPECT_EQ(t.Width(), c.width);
        EXPECT_EQ(t.Height(), c.height);
    }
    // At the picture's own size the thumbnail is the decoded picture.
    ASSERT_EQ(RunZovconv({"thumbnail", "-s", "61", dir / "x.zov", dir / "same.png"}).Status, 0);
    EXPECT_EQ(LoadPictureFile(dir / "same.png"), ref.Recon);
    // A picture is no zov file here either.
    const TRunResult png = RunZovconv({"thumbnail", Fixtures + "/astronaut-47x29.png", dir / "t.png"});
    EXPECT_EQ(png.Status, 1);
    EXPECT_EQ(png.Err, "zovconv: " + Fixtures + "/astronaut-47x29.png is not a zov file (it is a PNG picture)\n");
}

TEST(Thumbnail, ScalingAveragesWhatEachPixelCovers)
{
    // 4 x 2 to 2 x 1: each target pixel is the rounded mean of a 2 x 2 square.
    TBitmap p(4, 2);
    // Each row is four pixels of three bytes. The first two pixels of both rows form the left
    // square, the last two the right one.
    const std::uint8_t top[12] = {0, 10, 200, 2, 20, 100, 255, 0, 1, 255, 0, 2};
    const std::uint8_t bottom[12] = {4, 30, 0, 6, 40, 0, 255, 255, 3, 255, 255, 3};
    std::copy(top, top + 12, p.ScanLine(0));
    std::copy(bottom, bottom + 12, p.ScanLine(1));
    const TBitmap s = ScaledPicture(p, 2);
    ASSERT_EQ(s.Width(), 2);
    ASSERT_EQ(s.Height(), 1);
    // Left square: (0+2+4+6)/4 is 3, (10+20+30+40)/4 is 25, (200+100+0+0)/4 is 75. Right square:
    // 255 throughout, then 510/4 is 127.5 and rounds up to 128, and 9/4 is 2.25 and rounds down to
    // 2. As ints the values print as numbers when the test fails.
    EXPECT_EQ(std::vector<int>(s.Pixels().begin(), s.Pixels().end()), (std::vector<int>{3, 25, 75, 255, 128, 2}));
    // Growing repeats pixels.
    const TBitmap g = ScaledPicture(p, 8);
    ASSERT_EQ(g.Width(), 8);
    ASSERT_EQ(g.Height(), 4);
    // Each source pixel covers a 2 x 2 square, so column 7 of row 0 comes from column 3 of the top
    // row, and row 3 comes from the bottom row, whose first byte is 4.
    EXPECT_EQ(g.ScanLine(0)[3 * 7], 255);
    EXPECT_EQ(g.ScanLine(3)[0], 4);
}

TEST(Quiet, EveryCommandTakesItAndPrintsOnlyErrors)
{
    TScratchDir dir;
    const std::string in = Fixtures + "/coffee-61x37.bmp";
    ASSERT_EQ(RunZovconv({"encode", in, dir / "x.zov", "-q"}).Status, 0);
    // Two bytes are fewer than the 4-byte word count at the start of a zov file, so info must fail
    // on it.
    WriteBytes(dir / "bad.zov", {1, 0});
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"encode", in, dir / "y.zov", "-q"}, 0},
        {{"encode", in, dir / "y.zov", "--quiet", "--recon", dir / "r.png"}, 0},
        {{"decode", dir / "x.zov", dir / "x.bmp", "-q"}, 0},
        {{"info", dir / "x.zov", "-q"}, 0},
        {{"thumbnail", dir / "x.zov", dir / "t.png", "-q"}, 0},
        {{"info", dir / "bad.zov", "-q"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const TRunResult run = RunZovconv(c.args);
        EXPECT_EQ(run.Status, c.status);
        EXPECT_EQ(run.Out, "");
        // Quiet silences reports but not errors: standard error is empty exactly when the command
        // succeeds.
        EXPECT_EQ(run.Err.empty(), c.status == 0) << run.Err;
    }
    // The --recon picture is still written under --quiet, with the pixels of the library's
    // reconstruction.
    EXPECT_EQ(LoadPictureFile(dir / "r.png"), EncodeWithLibrary(in, 333, 33, 33).Recon);
}

} // namespace
