// Loading and saving picture files: every bitmap variant, PNG and JPEG
// against QImage and the source colours, the errors, and atomic saving.
#include "picture_file.h"
#include "bmp_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

namespace {

template <class Error>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "expected error not thrown";
    return {};
}

struct TVariant {
    const char* what;
    int colours;            // distinct colours of the source picture (0: any)
    const char* output;     // ImageMagick options and output format
    int bpp;                // bits per pixel in the bitmap header (0: not a bitmap)
    int compression;        // compression field of the bitmap header
    bool fastPath;          // read by the plain bitmap reader
    bool sameColours;       // reads back to exactly the source pixels
};

const TVariant Variants[] = {
    {"24-bit", 0, "-type TrueColor -compress None BMP3:", 24, 0, true, true},
    {"24-bit, 124-byte header", 0, "-type TrueColor -compress None BMP:", 24, 0, true, true},
    {"32-bit", 0, "-alpha set -type TrueColorAlpha BMP:", 32, 3, false, true},
    {"8-bit palette", 200, "-type Palette -compress None BMP3:", 8, 0, true, true},
    {"8-bit RLE", 200, "-type Palette BMP3:", 8, 1, false, true},
    {"4-bit palette", 12, "-type Palette -compress None BMP3:", 4, 0, false, true},
    {"1-bit palette", 2, "-type Palette -compress None BMP3:", 1, 0, false, true},
    // Qt widens 5/6-bit channels by shifting: compared with QImage only.
    {"16-bit", 0, "-define bmp:subtype=RGB565 BMP:", 16, 3, false, false},
    {"PNG truecolour", 0, "PNG24:", 0, 0, false, true},
    {"PNG palette", 200, "PNG8:", 0, 0, false, true},
    {"JPEG", 0, "-quality 95 JPG:", 0, 0, false, false},
};

void PrintTo(const TVariant& v, std::ostream* out) { *out << v.what; }

class PictureVariant : public ::testing::TestWithParam<TVariant> {};

TEST_P(PictureVariant, LoadsTo24BitsWithTheFilesColours)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    const TVariant& v = GetParam();
    TScratchDir dir;
    // Odd width and height, so every row of every depth is padded.
    const TBitmap source = MakePicture(37, 21, v.colours, 5);
    WritePlainBitmap(source, dir / "source.bmp");
    const std::string name = dir / "variant";
    ASSERT_TRUE(RunConvert(dir / "source.bmp" + " " + v.output + name)) << v.output;

    if (v.bpp != 0) {
        const auto bytes = ReadBytes(name);
        ASSERT_EQ(Field16(bytes, 28), static_cast<std::uint32_t>(v.bpp)) << "ImageMagick wrote another depth";
        ASSERT_EQ(Field32(bytes, 30), static_cast<std::uint32_t>(v.compression));
    }
    TBitmap fast;
    if (v.bpp != 0) {
        EXPECT_EQ(ReadPlainBitmap(name, fast), v.fastPath);
    }

    const TBitmap loaded = LoadPictureFile(name);
    const TBitmap reference = ReadWithQImage(name);
    ASSERT_EQ(reference.Width(), 37);
    EXPECT_EQ(loaded, reference);
    if (v.sameColours) {
        EXPECT_EQ(loaded, source);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureVariant, ::testing::ValuesIn(Variants),
                         [](const ::testing::TestParamInfo<TVariant>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(LoadPictureFile, ErrorsNameTheFile)
{
    TScratchDir dir;
    WriteBytes(dir / "text.bmp", {'h', 'e', 'l', 'l', 'o', '\n'});
    WriteBytes(dir / "empty.png", {});

    EXPECT_EQ(MessageOf<FileError>([&] { LoadPictureFile(dir / "missing.png"); }),
              "Cannot open file " + dir / "missing.png" + ": No such file or directory");
    EXPECT_EQ(MessageOf<FileError>([&] { LoadPictureFile(dir.Path()); }),
              "Cannot open file " + dir.Path() + ": Is a directory");
    for (const std::string& name : {dir / "text.bmp", dir / "empty.png"}) {
        const std::string message = MessageOf<ZovError>([&] { LoadPictureFile(name); });
        EXPECT_NE(message.find(name + " is not a picture"), std::string::npos) << message;
    }

    // A truncated plain bitmap is reported as such, not handed to QImage.
    auto bytes = PlainBitmapBytes(MakePicture(8, 8, 0));
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir / "cut.bmp", bytes);
    const std::string message = MessageOf<ZovError>([&] { LoadPictureFile(dir / "cut.bmp"); });
    EXPECT_EQ(message, "Bitmap file " + dir / "cut.bmp" + " is truncated");
}

TEST(LoadPictureFile, RefusesPicturesLargerThanTheCodecHolds)
{
    TScratchDir dir;
    // Real files just over the limit, through QImage.
    SavePictureFile(MakePicture(4096, 2, 0), dir / "wide.png");
    SavePictureFile(MakePicture(2, 4096, 0), dir / "high.png");
    // Headers claiming a size over the limit with no pixels behind them:
    // refused from the header (decoding them would fail differently).
    const auto png = ReadBytes(dir / "wide.png");
    const std::string pngText(png.begin(), png.end());
    const std::size_t idat = pngText.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    WriteBytes(dir / "header.png", std::vector<std::uint8_t>(png.begin(), png.begin() + idat + 20));
    auto claimed = PlainBitmapBytes(MakePicture(1, 1, 0));
    SetField32(claimed, 18, 5000);
    SetField32(claimed, 22, 10);
    claimed[28] = 32;
    WriteBytes(dir / "claimed32.bmp", claimed);
    SetField32(claimed, 18, 100000);
    SetField32(claimed, 22, 100000);
    claimed[28] = 24;
    WriteBytes(dir / "claimed24.bmp", claimed);

    for (const char* file : {"wide.png", "high.png", "header.png", "claimed32.bmp", "claimed24.bmp"}) {
        SCOPED_TRACE(file);
        const std::string message = MessageOf<LimitError>([&] { LoadPictureFile(dir / file); });
        EXPECT_NE(message.find(dir / file), std::string::npos) << message;
        EXPECT_NE(message.find("larger than 4095 x 4095"), std::string::npos) << message;
    }

    // QImage refuses a 32-bit header of 100000 x 100000 as no picture at all.
    SetField32(claimed, 18, 100000);
    claimed[28] = 32;
    WriteBytes(dir / "absurd32.bmp", claimed);
    const std::string message = MessageOf<ZovError>([&] { LoadPictureFile(dir / "absurd32.bmp"); });
    EXPECT_NE(message.find(dir / "absurd32.bmp"), std::string::npos) << message;
}

TEST(SavePictureFile, FormatFollowsTheNameCaseInsensitively)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(37, 5, 0, 11);
    const struct {
        const char* name;
        bool png;
    } cases[] = {{"a.png", true}, {"b.PNG", true}, {"c.Png", true}, {"d.bmp", false}, {"e.BMP", false},
                 {"f", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / c.name;
        SavePictureFile(picture, name);
        const auto bytes = ReadBytes(name);
        if (c.png) {
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
        } else {
            EXPECT_EQ(bytes, PlainBitmapBytes(picture));
        }
        EXPECT_EQ(LoadPictureFile(name), picture);
        EXPECT_EQ(ReadWithQImage(name), picture);
    }
}

// Keeps file writes of this process below a few kilobytes while it lives:
// a write beyond fails with EFBIG like a full disk fails with ENOSPC.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int);
};

TEST(SavePictureFile, FailedSaveLeavesTheExistingFileAndNoTemporary)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(300, 200, 0);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    for (const char* file : {"keep.bmp", "keep.png"}) {
        SCOPED_TRACE(file);
        const std::string name = dir / file;
        WriteBytes(name, old);
        std::string message;
        {
            TFileSizeLimit limit(4096);
            message = MessageOf<FileError>([&] { SavePictureFile(picture, name); });
        }
        EXPECT_NE(message.find("Cannot write file " + name), std::string::npos) << message;
        EXPECT_EQ(ReadBytes(name), old);
        EXPECT_EQ(dir.List(), std::vector<std::string>{file});
        std::remove(name.c_str());
    }

    // A name that is a folder, and a folder that does not exist.
    std::filesystem::create_directory(dir / "folder.bmp");
    for (const auto& [name, reason] : {std::pair{dir / "folder.bmp", ": Is a directory"},
                                       std::pair{dir / "none/x.png", ": No such file or directory"}}) {
        EXPECT_EQ(MessageOf<FileError>([&] { SavePictureFile(picture, name); }), "Cannot create file " + name + reason);
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"folder.bmp"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.bmp"));
}

} // namespace

namespace {

// Bytes in memory read exactly as the same bytes on disk, for every kind, and
// the bytes written for each type are the file SavePictureFile writes.
TEST(PictureBytes, ReadAndWriteAsTheFilesDo)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(37, 21, 0, 3);
    const struct {
        TPictureType type;
        const char* file;
    } cases[] = {{TPictureType::Bmp, "a.bmp"}, {TPictureType::Png, "a.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = WritePictureBytes(picture, c.type);
        SavePictureFile(picture, dir / c.file);
        EXPECT_EQ(bytes, ReadBytes(dir / c.file));
        EXPECT_EQ(ReadPictureBytes(bytes.data(), bytes.size(), "mem"), picture);
    }

    // Damaged bytes are refused with the given name.
    auto bytes = WritePictureBytes(picture, TPictureType::Bmp);
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(MessageOf<ZovError>([&] { ReadPictureBytes(bytes.data(), bytes.size(), "stdin"); }),
              "Bitmap file stdin is truncated");
    const std::vector<std::uint8_t> text = {'h', 'i'};
    const std::string message = MessageOf<ZovError>([&] { ReadPictureBytes(text.data(), text.size(), "stdin"); });
    EXPECT_NE(message.find("stdin"), std::string::npos) << message;
    EXPECT_THROW(WritePictureBytes(TBitmap(), TPictureType::Png), ZovError);
}

} // namespace
