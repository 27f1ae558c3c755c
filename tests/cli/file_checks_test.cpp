// What zovconv checks about its files before it writes: outputs that are an
// input under another name, encode outputs named like pictures, inputs that
// are pictures rather than zov files, zov files cut inside their stream.
#include "run_zovconv.h"
#include "../imageio/picture_fixtures.h"
#include "../../imageio/bmp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Runs zovconv as a separate process on files in a scratch directory and compares its exit status,
// its messages and what is left on disk. State passes from one run to the next through files in
// that directory, so a test that needs a zov file encodes one first and asserts that this worked.
// Refusals caused by the files themselves end with status 1, a refusal of the output's name with
// status 2.
const std::string Fixtures = ZOV_CLI_FIXTURES;
namespace fs = std::filesystem;

// Gives two real files further names through symbolic and hard links and passes those names as
// outputs. Comparing path strings would not notice the links, so these cases pass only if zovconv
// finds out which file a name leads to.
TEST(FileChecks, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    TScratchDir dir;
    const std::string photo = dir / "photo.bmp";
    fs::copy_file(Fixtures + "/coffee-61x37.bmp", photo);
    const std::string zov = dir / "photo.zov";
    ASSERT_EQ(RunZovconv({"encode", photo, zov, "--quiet"}).Status, 0);
    const auto photoBytes = ReadBytes(photo);
    const auto zovBytes = ReadBytes(zov);
    // Other names of the same two files.
    fs::create_symlink("photo.bmp", dir / "link-to-photo.zov");
    fs::create_hard_link(photo, dir / "hard-photo.zov");
    fs::create_hard_link(photo, dir / "hard-photo.png");
    fs::create_symlink("photo.zov", dir / "link-to-zov.bmp");
    fs::create_hard_link(zov, dir / "hard-zov.png");

    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"encode", photo, dir / "link-to-photo.zov"}, dir / "link-to-photo.zov" + " is the same file as the input " + photo},
        {{"encode", photo, dir / "hard-photo.zov"}, dir / "hard-photo.zov" + " is the same file as the input " + photo},
        {{"encode", photo, dir / "new.zov", "--recon", photo}, photo + " is the same file as the input " + photo},
        {{"encode", photo, dir / "new.zov", "--recon", dir / "hard-photo.png"},
         dir / "hard-photo.png" + " is the same file as the input " + photo},
        {{"encode", photo, zov, "--recon", dir / "hard-zov.png"},
         dir / "hard-zov.png" + " is the same file as the output " + zov},
        {{"decode", zov, dir / "link-to-zov.bmp"}, dir / "link-to-zov.bmp" + " is the same file as the input " + zov},
        {{"decode", zov, dir / "hard-zov.png"}, dir / "hard-zov.png" + " is the same file as the input " + zov},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const TRunResult run = RunZovconv(c.args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "zovconv: " + c.message + "; nothing was written\n");
        EXPECT_EQ(ReadBytes(photo), photoBytes);
        EXPECT_EQ(ReadBytes(zov), zovBytes);
        EXPECT_FALSE(fs::exists(dir / "new.zov"));
        // Seven is the two files plus the five links made above; an eighth entry is something a
        // refused run left behind.
        EXPECT_EQ(dir.List().size(), 7u) << "a temporary was left";
    }
}

TEST(FileChecks, EncodeRefusesOutputsNamedLikePictures)
{
    TScratchDir dir;
    for (const char* name : {"out.bmp", "out.PNG", "out.jpg", "out.Jpeg"}) {
        SCOPED_TRACE(name);
        const TRunResult run = RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", dir / name});
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("encode writes a zov file"), std::string::npos) << run.Err;
        EXPECT_TRUE(dir.List().empty());
    }
    // Names that only look alike are zov names.
    for (const char* name : {"out.bmp.zov", "outpng", "out.jpg2"}) {
        // The first name ends in another extension, the second has no dot and the third goes on
        // past jpg, so the whole last extension has to be compared. This loop runs second because
        // it fills the directory the first one expects empty.
        SCOPED_TRACE(name);
        EXPECT_EQ(RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", dir / name, "--quiet"}).Status, 0);
    }
}

// The kind has to come from the contents: two of the files are named .zov and hold barely more
// than a dozen bytes, too few for a picture decoder to finish.
TEST(FileChecks, PicturesGivenAsZovFilesAreNamed)
{
    TScratchDir dir;
    WriteBytes(dir / "jpeg.zov", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1});
    WriteBytes(dir / "anim.zov", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0});
    const struct {
        std::string file;
        const char* kind;
    } cases[] = {
        {Fixtures + "/astronaut-47x29.png", "PNG"},
        {Fixtures + "/coffee-61x37.bmp", "BMP"},
        {dir / "jpeg.zov", "JPEG"},
        {dir / "anim.zov", "GIF"},
    };
    for (const auto& c : cases)
        for (const char* command : {"decode", "info"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            std::vector<std::string> args = {command, c.file};
            if (std::string(command) == "decode")
                args.push_back(dir / "out.bmp");
            const TRunResult run = RunZovconv(args);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, "zovconv: " + c.file + " is not a zov file (it is a " + c.kind + " picture)\n");
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        }
}

TEST(FileChecks, InfoAndDecodeGiveOneVerdictOnACutFile)
{
    // A file cut inside its stream keeps its word count: the missing words
    // would read as zeros. Cut at several places, from just after the header
    // to the last byte of the stream.
    TScratchDir dir;
    WritePlainBitmap(MakePicture(96, 64, 0, 5), dir / "in.bmp");
    ASSERT_EQ(RunZovconv({"encode", dir / "in.bmp", dir / "whole.zov", "--quiet", "--luma", "900"}).Status, 0);
    const auto whole = ReadBytes(dir / "whole.zov");
    const TRunResult info = RunZovconv({"info", dir / "whole.zov"});
    ASSERT_EQ(info.Status, 0) << info.Err;
    // The stream's length in bytes, from "stream    N bits, M bytes, ...".
    const std::size_t at = info.Out.find("stream");
    ASSERT_NE(at, std::string::npos) << info.Out;
    // at + 6 steps over the six letters of the word; stoul then skips the blanks and stops behind
    // the digits.
    const std::size_t streamBits = std::stoul(info.Out.substr(at + 6));
    // Four bytes of word count come first, then the stream rounded up to whole bytes: 417825 bits
    // are 52229 bytes, so the stream would end at 52233. The last case below copies streamEnd + 4
    // bytes and needs whole to be at least that long.
    const std::size_t streamEnd = 4 + (streamBits + 7) / 8;

    for (const std::size_t size : {std::size_t{8}, streamEnd / 2, streamEnd - 4}) {
        SCOPED_TRACE(size);
        WriteBytes(dir / "cut.zov", std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
        const TRunResult decoded = RunZovconv({"decode", dir / "cut.zov", dir / "out.bmp"});
        const TRunResult described = RunZovconv({"info", dir / "cut.zov"});
        EXPECT_EQ(decoded.Status, 1);
        EXPECT_EQ(described.Status, 1);
        EXPECT_EQ(described.Out, "");
        EXPECT_EQ(decoded.Err, "zovconv: zov file " + dir / "cut.zov" + " is damaged: it is truncated\n");
        EXPECT_EQ(described.Err, decoded.Err);
    }
    // Cut after the stream, inside the zero words behind it: nothing is lost.
    WriteBytes(dir / "tail.zov", std::vector<std::uint8_t>(whole.begin(), whole.begin() + streamEnd + 4));
    // The count at the front still announces the full length, so the verdict has to depend on
    // where the stream ends, not on the count matching the file size.
    EXPECT_EQ(RunZovconv({"info", dir / "tail.zov"}).Status, 0);
    EXPECT_EQ(RunZovconv({"decode", dir / "tail.zov", dir / "out.bmp"}).Status, 0);
}

TEST(FileChecks, OutputsThatArePipesAreRefusedWithoutWaiting)
{
    TScratchDir dir;
    ASSERT_EQ(RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", dir / "x.zov", "--quiet"}).Status, 0);
    // The first list spells out its type so that the loop's initializer list can be deduced; the
    // second one then converts to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encode", Fixtures + "/coffee-61x37.bmp", dir / "fifo"},
          {"decode", dir / "x.zov", dir / "fifo.bmp"}}) {
        const std::string& fifo = args[2];
        SCOPED_TRACE(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const TRunResult run = RunZovconv(args);   // killed after a while if it waits for a reader
        // Opening a pipe for writing blocks until a reader comes. A run stuck there is ended by
        // the alarm and reports 128 + 14 = 142.
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "zovconv: Cannot create file " + fifo + ": it is not a regular file\n");
        // A temporary renamed over the output would put a regular file in the pipe's place.
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

TEST(FileChecks, LongOutputNamesAreWritten)
{
    TScratchDir dir;
    for (const std::size_t length : {244u, 255u}) {
        // The fill leaves room for the four characters of .zov: 255 gives 251 letters and a name
        // of exactly 255, the longest that common Linux file systems take. A temporary named by
        // adding to such a name would not fit.
        const std::string name = dir / (std::string(length - 4, 'z') + ".zov");
        const TRunResult run = RunZovconv({"encode", Fixtures + "/coffee-61x37.bmp", name, "--quiet"});
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_TRUE(fs::exists(name));
    }
    EXPECT_EQ(dir.List().size(), 2u);
}

} // namespace
