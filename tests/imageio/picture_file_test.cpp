// Loading and saving picture files: every kind and depth against ImageMagick
// and the source colours, kinds not supported, names that are bytes, the
// errors, and atomic saving.
#include "picture_file.h"
#include "bmp_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
    int bpp;                // bitmaps: bits per pixel in the header; PNG: bit depth (0: not checked)
    int kind;               // bitmaps: compression field; PNG: colour type (-1: not checked)
    bool sameColours;       // reads back to exactly the source pixels
    int tolerance;          // largest difference from ImageMagick's reading
};

// Each kind and depth, made by ImageMagick from a picture of ours and read
// against ImageMagick's own reading of the file.
const TVariant Variants[] = {
    {"BMP 24-bit", 0, "-type TrueColor -compress None BMP3:", 24, 0, true, 0},
    {"BMP 24-bit, 124-byte header", 0, "-type TrueColor -compress None BMP:", 24, 0, true, 0},
    {"BMP 32-bit", 0, "-alpha set -type TrueColorAlpha BMP:", 32, 3, true, 0},
    {"BMP 8-bit palette", 200, "-type Palette -compress None BMP3:", 8, 0, true, 0},
    {"BMP 8-bit RLE", 200, "-type Palette BMP3:", 8, 1, true, 0},
    {"BMP 4-bit palette", 12, "-type Palette -compress None BMP3:", 4, 0, true, 0},
    {"BMP 1-bit palette", 2, "-type Palette -compress None BMP3:", 1, 0, true, 0},
    // ImageMagick widens 5 and 6-bit channels by repeating their top bits,
    // which is at most 1 away from the exact scaling done here.
    {"BMP 16-bit 565", 0, "-define bmp:subtype=RGB565 BMP:", 16, 3, false, 1},
    {"BMP 16-bit 555", 0, "-define bmp:subtype=RGB555 BMP:", 16, 3, false, 1},
    {"BMP OS2", 0, "-type TrueColor BMP2:", 24, -1, true, 0},
    {"BMP OS2 palette", 12, "-type Palette BMP2:", 4, -1, true, 0},
    {"PNG truecolour", 0, "PNG24:", 8, 2, true, 0},
    {"PNG truecolour interlaced", 0, "-interlace PNG PNG24:", 8, 2, true, 0},
    {"PNG 16-bit truecolour", 0, "-depth 16 PNG48:", 16, 2, true, 0},
    {"PNG RGBA opaque", 0, "PNG32:", 8, 6, true, 0},
    {"PNG 16-bit RGBA opaque", 0, "PNG64:", 16, 6, true, 0},
    {"PNG palette", 200, "PNG8:", 8, 3, true, 0},
    {"PNG 4-bit palette", 12, "-define png:bit-depth=4 -define png:color-type=3 PNG:", 4, 3, true, 0},
    {"PNG grey", 0, "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8 PNG:", 8, 0, false, 0},
    // ImageMagick cuts 16-bit samples down to 8 bits (1680 becomes 6); ours
    // are rounded to the nearest (7).
    {"PNG 16-bit grey", 0, "-colorspace Gray -depth 16 -define png:color-type=0 PNG:", 16, 0, false, 1},
    {"PNG 2-bit grey", 0, "-colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2 PNG:", 2, 0,
     false, 0},
    {"PNG 1-bit grey", 0, "-type Bilevel -define png:color-type=0 -define png:bit-depth=1 PNG:", 1, 0, false, 0},
    {"PNG grey with alpha opaque", 0, "-colorspace Gray -alpha set -define png:color-type=4 PNG:", 8, 4, false, 0},
    {"JPEG 420", 0, "-quality 90 -sampling-factor 2x2 JPG:", 0, -1, false, 0},
    {"JPEG 422", 0, "-quality 90 -sampling-factor 2x1 JPG:", 0, -1, false, 0},
    {"JPEG 440", 0, "-quality 90 -sampling-factor 1x2 JPG:", 0, -1, false, 0},
    {"JPEG 444", 0, "-quality 90 -sampling-factor 1x1 JPG:", 0, -1, false, 0},
    {"JPEG 411", 0, "-quality 90 -sampling-factor 4x1 JPG:", 0, -1, false, 0},
    {"JPEG progressive", 0, "-quality 90 -interlace JPEG JPG:", 0, -1, false, 0},
    {"JPEG grey", 0, "-quality 90 -colorspace Gray JPG:", 0, -1, false, 0},
    {"JPEG CMYK", 0, "-quality 95 -colorspace CMYK JPG:", 0, -1, false, 1},
};

void PrintTo(const TVariant& v, std::ostream* out) { *out << v.what; }

class PictureVariant : public ::testing::TestWithParam<TVariant> {};

int LargestDifference(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.Pixels().size(); ++i)
        largest = std::max(largest, std::abs(int{a.Pixels()[i]} - int{b.Pixels()[i]}));
    return largest;
}

TEST_P(PictureVariant, ReadsAsImageMagickDoes)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    const TVariant& v = GetParam();
    TScratchDir dir;
    // Odd width and height, so every row of every depth is padded and every
    // chroma block is partial.
    const TBitmap source = MakePicture(37, 21, v.colours, 5);
    WritePlainBitmap(source, dir / "source.bmp");
    const std::string name = dir / "variant";
    ASSERT_TRUE(RunConvert(dir / "source.bmp" + " " + v.output + name)) << v.output;

    const auto bytes = ReadBytes(name);
    if (bytes[0] == 'B') {
        const std::size_t depthAt = Field32(bytes, 14) == 12 ? 24 : 28;   // OS/2 1 or Windows header
        ASSERT_EQ(Field16(bytes, depthAt), static_cast<std::uint32_t>(v.bpp)) << "ImageMagick wrote another depth";
        if (v.kind >= 0) {
            ASSERT_EQ(Field32(bytes, 30), static_cast<std::uint32_t>(v.kind));
        }
    } else if (bytes[1] == 'P') {
        ASSERT_EQ(bytes.at(24), v.bpp) << "ImageMagick wrote another depth";
        ASSERT_EQ(bytes.at(25), v.kind) << "ImageMagick wrote another colour type";
    }
    std::vector<std::string> warnings;
    const TPictureWarningSink old = SetPictureWarningSink([&](const std::string& w) { warnings.push_back(w); });
    const TBitmap loaded = LoadPictureFile(name);
    SetPictureWarningSink(old);
    EXPECT_TRUE(warnings.empty());
    const TBitmap reference = ReadWithImageMagick(name);
    ASSERT_EQ(reference.Width(), 37);
    EXPECT_LE(LargestDifference(loaded, reference), v.tolerance);
    if (v.sameColours) {
        EXPECT_EQ(loaded, source);
    }
    EXPECT_EQ(ReadPictureBytes(bytes.data(), bytes.size(), name), loaded);

    // Cut short anywhere in its pixels, it is refused with one line: never
    // read with rows made up.
    for (std::size_t keep : {bytes.size() / 2, bytes.size() * 9 / 10, bytes.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(keep) + " of " + std::to_string(bytes.size()) + " bytes");
        const std::string message =
            MessageOf<ZovError>([&] { (void)ReadPictureBytes(bytes.data(), keep, "cut"); });
        EXPECT_NE(message.find(" cut is truncated"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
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

    // A truncated plain bitmap is reported as such.
    auto bytes = PlainBitmapBytes(MakePicture(8, 8, 0));
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir / "cut.bmp", bytes);
    const std::string message = MessageOf<ZovError>([&] { LoadPictureFile(dir / "cut.bmp"); });
    EXPECT_EQ(message, "Bitmap file " + dir / "cut.bmp" + " is truncated");
}

TEST(LoadPictureFile, OtherKindsAreNamedAsNotSupported)
{
    TScratchDir dir;
    const struct {
        const char* file;
        std::string bytes;
        const char* kind;
    } cases[] = {
        {"a.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00", "GIF"},
        {"a.tif", std::string("II*\0\x08\0\0\0", 8), "TIFF"},
        {"a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WebP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteBytes(dir / c.file, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(MessageOf<ZovError>([&] { LoadPictureFile(dir / c.file); }),
                  dir / c.file + ": this kind of picture is not supported (" + c.kind +
                      "; supported kinds: BMP, PNG, JPEG)");
    }
}

// Names are bytes: a name that is no UTF-8 (Latin-1 "é", a lone 0xFF) is
// opened, saved and named in messages as it is.
TEST(PictureFiles, NamesThatAreNotUtf8)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(9, 7, 0, 2);
    for (const char* file : {"caf\xe9.png", "\xff\xfe.jpg", "\xe9t\xe9.bmp"}) {
        SCOPED_TRACE(file);
        const std::string name = dir / file;
        SavePictureFile(picture, name);
        EXPECT_EQ(dir.List(), std::vector<std::string>{file});
        const TBitmap back = LoadPictureFile(name);
        EXPECT_EQ(back.Width(), 9);
        if (PictureTypeOfName(name) != TPictureType::Jpeg) {
            EXPECT_EQ(back, picture);
        }
        auto bytes = ReadBytes(name);
        bytes.resize(bytes.size() - 3);
        WriteBytes(name, bytes);
        const std::string message = MessageOf<ZovError>([&] { LoadPictureFile(name); });
        EXPECT_NE(message.find(name + " is truncated"), std::string::npos) << message;
        std::remove(name.c_str());
    }
}

#ifdef ZOVCONV
// zovconv prints the transparency warning as one line of its own and goes on.
TEST(PictureFiles, ZovconvPrintsTheTransparencyWarning)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    TScratchDir dir;
    ASSERT_TRUE(RunConvert("-size 3x2 xc:'rgba(10,20,30,0.5)' PNG32:" + dir / "t.png"));
    const std::string command = std::string(ZOVCONV) + " encode " + dir / "t.png" + " " + dir / "t.zov" +
                                " --quiet 2>" + dir / "err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto err = ReadBytes(dir / "err.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "zovconv: warning: " + dir / "t.png" + " has transparency; flattened onto white\n");
}
#endif

TEST(LoadPictureFile, RefusesPicturesLargerThanTheCodecHolds)
{
    TScratchDir dir;
    // Real files just over the limit.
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

    // A 32-bit header of 100000 x 100000 too, whatever its kind.
    SetField32(claimed, 18, 100000);
    claimed[28] = 32;
    WriteBytes(dir / "absurd32.bmp", claimed);
    const std::string message = MessageOf<LimitError>([&] { LoadPictureFile(dir / "absurd32.bmp"); });
    EXPECT_NE(message.find(dir / "absurd32.bmp"), std::string::npos) << message;
}

TEST(SavePictureFile, FormatFollowsTheNameCaseInsensitively)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(37, 5, 0, 11);
    const struct {
        const char* name;
        TPictureType type;
    } cases[] = {{"a.png", TPictureType::Png},   {"b.PNG", TPictureType::Png},  {"c.Png", TPictureType::Png},
                 {"d.bmp", TPictureType::Bmp},   {"e.BMP", TPictureType::Bmp},  {"f", TPictureType::Bmp},
                 {"g.jpg", TPictureType::Jpeg},  {"h.JPEG", TPictureType::Jpeg}, {"i.png.bmp", TPictureType::Bmp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / c.name;
        SavePictureFile(picture, name, 75);
        const auto bytes = ReadBytes(name);
        EXPECT_EQ(bytes, WritePictureBytes(picture, c.type, 75));
        const TBitmap back = LoadPictureFile(name);
        EXPECT_EQ(ReadWithImageMagick(name), back);
        if (c.type != TPictureType::Jpeg) {
            EXPECT_EQ(back, picture);
        } else {
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3),
                      (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}));
        }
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
    for (const char* file : {"keep.bmp", "keep.png", "keep.jpg"}) {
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
