// The fast plain bitmap reader and writer, checked against QImage's reading
// of the same files.
#include "bmp_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <functional>

namespace {

std::size_t Stride24(int width) { return (3 * static_cast<std::size_t>(width) + 3) / 4 * 4; }

// Hand-made 8-bit file: `colours` palette entries (entry i = (i, 2i, 3i+1)),
// pixel (x, y) of the picture has index (x + 7 y) mod 256 and rows are
// stored bottom-up.
std::vector<std::uint8_t> MakePaletteFile(int width, int height, int colours)
{
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    const std::size_t offset = 54 + 4 * static_cast<std::size_t>(colours);
    std::vector<std::uint8_t> bytes(offset + stride * height, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    SetField32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    SetField32(bytes, 10, static_cast<std::uint32_t>(offset));
    SetField32(bytes, 14, 40);
    SetField32(bytes, 18, width);
    SetField32(bytes, 22, height);
    bytes[26] = 1;
    bytes[28] = 8;
    SetField32(bytes, 46, colours);
    for (int i = 0; i < colours; ++i) {
        bytes[54 + 4 * i] = static_cast<std::uint8_t>(i);
        bytes[55 + 4 * i] = static_cast<std::uint8_t>(2 * i);
        bytes[56 + 4 * i] = static_cast<std::uint8_t>(3 * i + 1);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[offset + (height - 1 - y) * stride + x] = static_cast<std::uint8_t>((x + 7 * y) % 256);
    return bytes;
}

TEST(PlainBitmapWriter, HeaderIsPlain24BitAndRowsArePadded)
{
    TScratchDir dir;
    for (int width : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 3;
        const TBitmap picture = MakePicture(width, height, 0, width);
        const std::string name = dir / "w.bmp";
        WritePlainBitmap(picture, name);
        const auto bytes = ReadBytes(name);
        const std::size_t stride = Stride24(width);

        EXPECT_EQ(bytes, PlainBitmapBytes(picture));
        ASSERT_EQ(bytes.size(), 54 + stride * height);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Field32(bytes, 2), bytes.size());
        EXPECT_EQ(Field32(bytes, 10), 54u);
        EXPECT_EQ(Field32(bytes, 14), 40u);
        EXPECT_EQ(Field32(bytes, 18), static_cast<std::uint32_t>(width));
        EXPECT_EQ(Field32(bytes, 22), static_cast<std::uint32_t>(height));   // positive: bottom-up
        EXPECT_EQ(Field16(bytes, 26), 1u);
        EXPECT_EQ(Field16(bytes, 28), 24u);
        EXPECT_EQ(Field32(bytes, 30), 0u);                                   // BI_RGB
        EXPECT_EQ(Field32(bytes, 34), stride * height);
        // First stored row is the picture's bottom row; padding is zero.
        for (int x = 0; x < 3 * width; ++x)
            ASSERT_EQ(bytes[54 + x], picture.ScanLine(height - 1)[x]);
        for (std::size_t i = 3 * width; i < stride; ++i)
            EXPECT_EQ(bytes[54 + i], 0);

        EXPECT_EQ(ReadWithQImage(name), picture);
        TBitmap back;
        ASSERT_TRUE(ReadPlainBitmap(name, back));
        EXPECT_EQ(back, picture);
    }
}

// The rows go out straight from the picture, many per system call: a tall
// picture takes several calls, and a file size limit inside a row fails
// after a partial call, leaving the old file and no temporary.
TEST(PlainBitmapWriter, TallPicturesAndAPartialWrite)
{
    TScratchDir dir;
    const TBitmap picture = MakePicture(5, 1500, 0, 3);
    const std::string name = dir / "tall.bmp";
    WritePlainBitmap(picture, name);
    EXPECT_EQ(ReadBytes(name), PlainBitmapBytes(picture));

    const std::vector<std::uint8_t> old = ReadBytes(name);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 54 + 16 * 100 + 7;   // inside row 100, past a piece boundary
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        WritePlainBitmap(MakePicture(5, 1500, 1, 3), name);
    } catch (const FileError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message, "Cannot write file " + name + ": File too large");
    EXPECT_EQ(ReadBytes(name), old);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"tall.bmp"});
}

TEST(PlainBitmapWriter, RefusesAnEmptyPicture)
{
    TScratchDir dir;
    EXPECT_THROW(WritePlainBitmap(TBitmap(), dir / "empty.bmp"), ZovError);
    EXPECT_TRUE(dir.List().empty());
}

TEST(PlainBitmapReader, TopDownFilesReadLikeBottomUp)
{
    TScratchDir dir;
    for (int width : {1, 3, 6}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const TBitmap picture = MakePicture(width, 4, 0, 7 * width);
        const std::string name = dir / "top.bmp";
        WriteBytes(name, ToTopDown(PlainBitmapBytes(picture)));
        TBitmap back;
        ASSERT_TRUE(ReadPlainBitmap(name, back));
        EXPECT_EQ(back, picture);
        EXPECT_EQ(ReadWithQImage(name), picture);

        WriteBytes(name, ToTopDown(MakePaletteFile(width, 4, 256)));
        const TBitmap reference = ReadWithQImage(name);
        ASSERT_EQ(reference.Width(), width);
        ASSERT_TRUE(ReadPlainBitmap(name, back));
        EXPECT_EQ(back, reference);
    }
}

TEST(PlainBitmapReader, PaletteFilesMatchQImageIncludingIndicesBeyondTheTable)
{
    TScratchDir dir;
    // 256 entries, a short table of 3 (most indices beyond it: black), and
    // odd widths for every row padding.
    for (int colours : {256, 3, 1})
        for (int width : {1, 2, 3, 5, 8}) {
            SCOPED_TRACE(std::to_string(colours) + " colours, width " + std::to_string(width));
            const std::string name = dir / "p.bmp";
            WriteBytes(name, MakePaletteFile(width, 40, colours));
            const TBitmap reference = ReadWithQImage(name);
            ASSERT_EQ(reference.Width(), width);
            TBitmap back;
            ASSERT_TRUE(ReadPlainBitmap(name, back));
            EXPECT_EQ(back, reference);
        }
}

TEST(PlainBitmapReader, MemoryReaderEqualsFileReader)
{
    TScratchDir dir;
    const auto bytes = MakePaletteFile(9, 5, 17);
    WriteBytes(dir / "m.bmp", bytes);
    TBitmap fromFile;
    TBitmap fromMemory;
    ASSERT_TRUE(ReadPlainBitmap(dir / "m.bmp", fromFile));
    ASSERT_TRUE(DecodePlainBitmap(bytes.data(), bytes.size(), "m.bmp", fromMemory));
    EXPECT_EQ(fromMemory, fromFile);
}

TEST(PlainBitmapReader, LargerInfoHeadersAndGapsBeforeThePixels)
{
    // The larger headers QImage reads, with 10 stray bytes before the
    // pixels: the reader follows the header size and the pixel offset.
    TScratchDir dir;
    for (std::uint32_t headerSize : {64u, 108u, 124u})
        for (bool palette : {false, true}) {
            SCOPED_TRACE(std::to_string(headerSize) + (palette ? ", 8 bits" : ", 24 bits"));
            const auto plain = palette ? MakePaletteFile(5, 3, 256) : PlainBitmapBytes(MakePicture(5, 3, 0, 3));
            const std::size_t oldOffset = Field32(plain, 10);
            const std::size_t offset = oldOffset + (headerSize - 40) + 10;
            std::vector<std::uint8_t> bytes(offset + plain.size() - oldOffset, 0);
            std::copy(plain.begin(), plain.begin() + 54, bytes.begin());
            std::copy(plain.begin() + 54, plain.begin() + oldOffset, bytes.begin() + 14 + headerSize);   // palette
            std::copy(plain.begin() + oldOffset, plain.end(), bytes.begin() + offset);
            SetField32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
            SetField32(bytes, 10, static_cast<std::uint32_t>(offset));
            SetField32(bytes, 14, headerSize);
            WriteBytes(dir / "large.bmp", bytes);
            WriteBytes(dir / "plain.bmp", plain);
            const TBitmap reference = ReadWithQImage(dir / "plain.bmp");
            ASSERT_EQ(reference.Width(), 5);
            EXPECT_EQ(ReadWithQImage(dir / "large.bmp"), reference);
            TBitmap back;
            ASSERT_TRUE(ReadPlainBitmap(dir / "large.bmp", back));
            EXPECT_EQ(back, reference);
        }
}

TEST(PlainBitmapReader, LeavesOtherVariantsToTheGeneralReader)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes plain = PlainBitmapBytes(MakePicture(4, 4, 0));
    const auto set32 = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { SetField32(b, at, v); }; };
    const auto set8 = [](std::size_t at, std::uint8_t v) { return [=](Bytes& b) { b.at(at) = v; }; };
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"not BM", set8(0, 'A')},
        {"OS/2 12-byte header", set32(14, 12)},
        {"V3 56-byte header", set32(14, 56)},   // QImage refuses 52, 56 and odd sizes
        {"41-byte header", set32(14, 41)},
        {"two planes", set8(26, 2)},
        {"RLE8", set32(30, 1)},
        {"bit fields", set32(30, 3)},
        {"32 bits", set8(28, 32)},
        {"16 bits", set8(28, 16)},
        {"4 bits", set8(28, 4)},
        {"1 bit", set8(28, 1)},
        {"width 0", set32(18, 0)},
        {"negative width", set32(18, 0xFFFFFFFE)},
        {"height 0", set32(22, 0)},
        {"pixels inside the header", set32(10, 20)},
        {"too short for a header", [](Bytes& b) { b.resize(10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = plain;
        c.change(bytes);
        TBitmap untouched(2, 1);
        untouched.ScanLine(0)[0] = 9;
        TBitmap picture = untouched;
        EXPECT_FALSE(DecodePlainBitmap(bytes.data(), bytes.size(), "x.bmp", picture));
        EXPECT_EQ(picture, untouched);
    }
}

TEST(PlainBitmapReader, TruncatedFilesAreClearErrors)
{
    TScratchDir dir;
    const auto plain24 = PlainBitmapBytes(MakePicture(5, 4, 0));   // 54 + 16 * 4 bytes
    const auto plain8 = MakePaletteFile(5, 4, 256);                 // 54 + 1024 + 8 * 4 bytes
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* file;
        std::size_t keep;
    };
    const Case cases[] = {
        {"inside the info header", &plain24, 30},
        {"one byte short of the headers", &plain24, 53},
        {"headers only", &plain24, 54},
        {"inside the rows", &plain24, 54 + 20},
        {"last padding byte missing", &plain24, plain24.size() - 1},
        {"inside the palette", &plain8, 54 + 500},
        {"palette only", &plain8, 54 + 1024},
        {"last row missing", &plain8, plain8.size() - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / "cut.bmp";
        WriteBytes(name, std::vector<std::uint8_t>(c.file->begin(), c.file->begin() + c.keep));
        TBitmap picture;
        try {
            (void)ReadPlainBitmap(name, picture);
            ADD_FAILURE() << "no error";
        } catch (const ZovError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
        }
        EXPECT_EQ(picture.Width(), 0);
    }
}

TEST(PlainBitmapReader, RefusesHugeSizesBeforeTakingMemory)
{
    // The file holds only its headers; a reader that allocated first would
    // fail with bad_alloc or the truncation error, not the limit.
    const auto plain = PlainBitmapBytes(MakePicture(1, 1, 0));
    const std::int32_t sizes[][2] = {{100000, 100000}, {4096, 1}, {1, 4096}, {1, -4096},
                                     {INT_MAX, INT_MIN},   {4095, 4096}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        for (int bpp : {24, 8}) {
            auto bytes = plain;
            SetField32(bytes, 18, static_cast<std::uint32_t>(size[0]));
            SetField32(bytes, 22, static_cast<std::uint32_t>(size[1]));
            bytes[28] = static_cast<std::uint8_t>(bpp);
            TBitmap picture;
            try {
                (void)DecodePlainBitmap(bytes.data(), 54, "huge.bmp", picture);
                ADD_FAILURE() << "no error";
            } catch (const LimitError& e) {
                EXPECT_NE(std::string(e.what()).find("huge.bmp"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("larger than 4095 x 4095"), std::string::npos) << e.what();
            }
        }
    }
}

TEST(PlainBitmapReader, ReadsTheLargestSides)
{
    for (const auto& size : {std::pair{4095, 1}, std::pair{1, 4095}}) {
        const TBitmap picture = MakePicture(size.first, size.second, 0);
        const auto bytes = PlainBitmapBytes(picture);
        TBitmap back;
        ASSERT_TRUE(DecodePlainBitmap(bytes.data(), bytes.size(), "big.bmp", back));
        EXPECT_EQ(back, picture);
    }
}

TEST(PlainBitmapReader, MissingFileIsAFileError)
{
    TScratchDir dir;
    TBitmap picture;
    for (const auto& [name, reason] : {std::pair{dir / "missing.bmp", ": No such file or directory"},
                                       std::pair{dir.Path(), ": Is a directory"}}) {
        try {
            (void)ReadPlainBitmap(name, picture);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + name + reason);
        }
    }
}

} // namespace
