// The fast plain bitmap reader and writer, checked against ImageMagick's reading
// of the same files.
#include "bmp_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <array>
#include <functional>

namespace {

// Bytes one stored 24-bit row takes: three per pixel, rounded up to a multiple of 4. Width 5 gives
// (15 + 3) / 4 * 4 = 16, one padding byte; width 4 gives exactly 12. The cast comes before the
// multiplication, so the arithmetic is done in size_t.
std::size_t Stride24(int width) { return (3 * static_cast<std::size_t>(width) + 3) / 4 * 4; }

// Hand-made 8-bit file: `colours` palette entries (entry i = (i, 2i, 3i+1)),
// pixel (x, y) of the picture has index (x + 7 y) mod 256 and rows are
// stored bottom-up.
std::vector<std::uint8_t> MakePaletteFile(int width, int height, int colours)
{
    // One byte per pixel, so the rounding applies to the width itself: width 5 gives 8, width 8
    // stays 8.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    const std::size_t offset = 54 + 4 * static_cast<std::size_t>(colours);
    // Starting from zeros settles the compression field, the fourth byte of each palette entry and
    // the row padding, none of which is written below.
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
    // The colour count is stored even when it is 256. With a smaller count the pixels still use
    // indices up to 255, which is how callers get indices beyond the table.
    SetField32(bytes, 46, colours);
    for (int i = 0; i < colours; ++i) {
        bytes[54 + 4 * i] = static_cast<std::uint8_t>(i);
        // The products wrap to a byte: entry 200 has green 400 - 256 = 144. Tests that work out
        // expected colours have to use the same casts.
        bytes[55 + 4 * i] = static_cast<std::uint8_t>(2 * i);
        bytes[56 + 4 * i] = static_cast<std::uint8_t>(3 * i + 1);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes[offset + (height - 1 - y) * stride + x] = static_cast<std::uint8_t>((x + 7 * y) % 256);
    return bytes;
}

// The widths cover each possible padding: 1 and 5 need one byte, 2 needs two, 3 and 7 need three,
// 4 needs none. The header is checked field by field because the reader tests below take
// PlainBitmapBytes as their starting point.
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
        // Has to stop the test on a mismatch, since the checks below index straight into the
        // bytes.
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

        // Two independent readings: ImageMagick shows that the file means the same to another
        // program, the reader of this library that writer and reader agree.
        EXPECT_EQ(ReadWithImageMagick(name), picture);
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

    // The bytes are kept because the second write goes to the same name and must leave them as
    // they are.
    const std::vector<std::uint8_t> old = ReadBytes(name);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG, the "File too large" expected below. This has to be in place
    // before the limit is lowered.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Rows of 5 pixels take 16 bytes, so the limit is byte 1661 of a file of 54 + 16 * 1500 =
    // 24054. Only the soft limit is lowered, which lets the process raise it again without
    // privileges.
    small.rlim_cur = 54 + 16 * 100 + 7;   // inside row 100, past a piece boundary
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Stays empty if the write goes through, so the comparison further down also catches a missing
    // error.
    std::string message;
    try {
        WritePlainBitmap(MakePicture(5, 1500, 1, 3), name);
    } catch (const FileError& e) {
        message = e.what();
    }
    // Limit and signal handling are put back before anything is checked, so that a failing check,
    // and the tests that follow, can write files normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message, "Cannot write file " + name + ": File too large");
    EXPECT_EQ(ReadBytes(name), old);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"tall.bmp"});
}

// The empty directory afterwards shows that the refusal leaves neither a file nor a temporary
// behind.
TEST(PlainBitmapWriter, RefusesAnEmptyPicture)
{
    TScratchDir dir;
    EXPECT_THROW(WritePlainBitmap(TBitmap(), dir / "empty.bmp"), ZovError);
    EXPECT_TRUE(dir.List().empty());
}

// Stored top-down, a picture must decode to the same pixels as its bottom-up form. The 24-bit half
// can compare with the picture the file was made from; the palette half has no such picture and
// takes ImageMagick's reading as its reference.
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
        EXPECT_EQ(ReadWithImageMagick(name), picture);

        WriteBytes(name, ToTopDown(MakePaletteFile(width, 4, 256)));
        const TBitmap reference = ReadWithImageMagick(name);
        // Makes sure that there is a usable reference before anything is compared with it.
        ASSERT_EQ(reference.Width(), width);
        // The target still holds the 24-bit picture from above, so this also checks that a
        // successful read replaces old contents.
        ASSERT_TRUE(ReadPlainBitmap(name, back));
        EXPECT_EQ(back, reference);
    }
}

TEST(PlainBitmapReader, PaletteFilesIncludingIndicesBeyondTheTable)
{
    TScratchDir dir;
    // 256 entries, a short table of 3 (most indices beyond it: black), and
    // odd widths for every row padding.
    for (int colours : {256, 3, 1})
        for (int width : {1, 2, 3, 5, 8}) {
            SCOPED_TRACE(std::to_string(colours) + " colours, width " + std::to_string(width));
            const std::string name = dir / "p.bmp";
            WriteBytes(name, MakePaletteFile(width, 40, colours));
            TBitmap expected(width, 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < width; ++x) {
                    // The same formula MakePaletteFile stores. With 40 rows 7 * y reaches 273, so
                    // the index runs past 255 and wraps: row 37 starts at 259 - 256 = 3.
                    const int i = (x + 7 * y) % 256;
                    // Pixels whose index lies outside the table are left as the new picture has
                    // them, which is the black the reader must produce.
                    if (i < colours) {
                        std::uint8_t* p = expected.ScanLine(y) + 3 * x;
                        p[0] = static_cast<std::uint8_t>(i);
                        p[1] = static_cast<std::uint8_t>(2 * i);
                        p[2] = static_cast<std::uint8_t>(3 * i + 1);
                    }
                }
            TBitmap back;
            ASSERT_TRUE(ReadPlainBitmap(name, back));
            EXPECT_EQ(back, expected);
            // ImageMagick is asked only about the full table. For the short tables the picture
            // computed here is the sole reference.
            if (colours == 256 && HaveImageMagick()) {
                EXPECT_EQ(ReadWithImageMagick(name), expected);
            }
        }
}

// The indices reach 8 + 7 * 4 = 36 with only 17 colours, so both ways of reading must also agree
// on indices beyond the table.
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
    // The larger headers, with 10 stray bytes before the
    // pixels: the reader follows the header size and the pixel offset.
    TScratchDir dir;
    for (std::uint32_t headerSize : {64u, 108u, 124u})
        for (bool palette : {false, true}) {
            SCOPED_TRACE(std::to_string(headerSize) + (palette ? ", 8 bits" : ", 24 bits"));
            const auto plain = palette ? MakePaletteFile(5, 3, 256) : PlainBitmapBytes(MakePicture(5, 3, 0, 3));
            const std::size_t oldOffset = Field32(plain, 10);
            // The pixels move by the growth of the header plus the 10 stray bytes. For 24 bits and
            // a 64-byte header that is 54 + 24 + 10 = 88; with 256 colours and 124 bytes it is
            // 1078 + 84 + 10 = 1172.
            const std::size_t offset = oldOffset + (headerSize - 40) + 10;
            std::vector<std::uint8_t> bytes(offset + plain.size() - oldOffset, 0);
            // Copies the 14-byte file header and the first 40 bytes of the info header; the fields
            // a larger header adds stay zero.
            std::copy(plain.begin(), plain.begin() + 54, bytes.begin());
            // The palette directly follows the info header, so the gap comes after it and not
            // before. For 24 bits oldOffset is 54 and nothing is copied.
            std::copy(plain.begin() + 54, plain.begin() + oldOffset, bytes.begin() + 14 + headerSize);   // palette
            std::copy(plain.begin() + oldOffset, plain.end(), bytes.begin() + offset);
            // These three fields came over with their old values and are corrected after the copy.
            SetField32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
            SetField32(bytes, 10, static_cast<std::uint32_t>(offset));
            SetField32(bytes, 14, headerSize);
            WriteBytes(dir / "large.bmp", bytes);
            WriteBytes(dir / "plain.bmp", plain);
            // The reference is read from the unchanged file, so it does not depend on how
            // ImageMagick treats the larger headers or the gap.
            const TBitmap reference = ReadWithImageMagick(dir / "plain.bmp");
            ASSERT_EQ(reference.Width(), 5);
            TBitmap back;
            ASSERT_TRUE(ReadPlainBitmap(dir / "large.bmp", back));
            EXPECT_EQ(back, reference);
        }
}

// Each case alters a good 4 x 4 file of 24 bits just enough to cause one complaint, and the whole
// message is compared. The wording separates contradictory values ("is damaged") from kinds of
// bitmap the reader recognises but does not decode ("not supported").
TEST(BitmapReader, DamagedOrUnsupportedHeadersAreOneLineErrors)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes plain = PlainBitmapBytes(MakePicture(4, 4, 0));
    // Builds a change that writes v at offset at. The inner lambda captures by value because it is
    // called after set32 has returned.
    const auto set32 = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { SetField32(b, at, v); }; };
    const auto set8 = [](std::size_t at, std::uint8_t v) { return [=](Bytes& b) { b.at(at) = v; }; };
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        const char* message;   // after "Bitmap file x.bmp"
    } cases[] = {
        {"two planes", set8(26, 2), " is damaged (2 planes)"},
        {"7 bits", set8(28, 7), " is damaged (7 bits per pixel)"},
        {"RLE8 with 24 bits", set32(30, 1), " is damaged (compression 1 with 24 bits per pixel)"},
        {"bit fields with 24 bits", set32(30, 3), " is damaged (compression 3 with 24 bits per pixel)"},
        {"unknown compression", set32(30, 9), " is damaged (compression 9 with 24 bits per pixel)"},
        {"width 0", set32(18, 0), " is damaged (a size of 0 x 4)"},
        {"negative width", set32(18, 0xFFFFFFFE), " is damaged (a size of -2 x 4)"},
        {"height 0", set32(22, 0), " is damaged (a size of 4 x 0)"},
        {"pixels inside the header", set32(10, 20), " is damaged (pixels inside the headers)"},
        {"8-byte info header", set32(14, 8), " is damaged (an info header of 8 bytes)"},
        {"embedded JPEG", set32(30, 4), ": this kind of bitmap is not supported (embedded JPEG)"},
        {"64 bits", set8(28, 64), ": this kind of bitmap is not supported (64 bits per pixel)"},
        {"OS/2 Huffman", [](Bytes& b) { SetField32(b, 14, 64); SetField32(b, 30, 3); },
         ": this kind of bitmap is not supported (OS/2 Huffman compression)"},
        {"too short for a header", [](Bytes& b) { b.resize(10); }, " is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = plain;
        c.change(bytes);
        TBitmap picture;
        try {
            (void)DecodePlainBitmap(bytes.data(), bytes.size(), "x.bmp", picture);
            ADD_FAILURE() << "no error";
        } catch (const ZovError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Bitmap file x.bmp") + c.message);
        }
        // A refused file must leave the caller's picture empty, not partly filled.
        EXPECT_EQ(picture.Width(), 0);
    }
    // A file that is no bitmap at all is left to the other readers.
    Bytes other = plain;
    // Without the BM signature the reader returns false instead of throwing. The target starts as
    // a 2 x 1 picture, so that clearing it would be noticed.
    other[0] = 'A';
    TBitmap untouched(2, 1);
    TBitmap picture = untouched;
    EXPECT_FALSE(DecodePlainBitmap(other.data(), other.size(), "x.bmp", picture));
    EXPECT_EQ(picture, untouched);
}

// A bitmap put together field by field: info header of infoSize bytes (12:
// OS/2 1), the extra bytes behind it (masks), the colour table, the pixels.
std::vector<std::uint8_t> MakeBitmap(std::uint32_t infoSize, std::int32_t width, std::int32_t height, int bpp,
                                     std::uint32_t compression, const std::vector<std::uint8_t>& extra,
                                     const std::vector<std::uint8_t>& table,
                                     const std::vector<std::uint8_t>& pixels)
{
    // Fields not written below stay zero, among them the number of colours used. A table shorter
    // than the bit depth allows therefore shows only in the pixel offset.
    std::vector<std::uint8_t> b(14 + infoSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    SetField32(b, 14, infoSize);
    // The 12-byte header has 16-bit sides at 18 and 20, planes at 22 and bits per pixel at 24. It
    // has no compression field, so that argument is ignored here.
    if (infoSize == 12) {
        b[18] = static_cast<std::uint8_t>(width), b[19] = static_cast<std::uint8_t>(width >> 8);
        b[20] = static_cast<std::uint8_t>(height), b[21] = static_cast<std::uint8_t>(height >> 8);
        b[22] = 1;
        b[24] = static_cast<std::uint8_t>(bpp);
    } else {
        SetField32(b, 18, static_cast<std::uint32_t>(width));
        SetField32(b, 22, static_cast<std::uint32_t>(height));
        b[26] = 1;
        b[28] = static_cast<std::uint8_t>(bpp);
        SetField32(b, 30, compression);
    }
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), table.begin(), table.end());
    // At this point the size is exactly where the pixels will start, so this must come before they
    // are appended, and the total file size after.
    SetField32(b, 10, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), pixels.begin(), pixels.end());
    SetField32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

// Lays out each value with its lowest byte first, as the file stores masks and 32-bit pixels:
// 0x00FF0000 becomes 00 00 FF 00.
std::vector<std::uint8_t> Le32(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}

// The picture's pixels as (blue, green, red) triples, top row first.
std::vector<std::array<int, 3>> PixelsOf(const TBitmap& picture)
{
    std::vector<std::array<int, 3>> pixels;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            pixels.push_back({p[0], p[1], p[2]});
        }
    return pixels;
}

// A false result is recorded but does not stop the test; the picture is still returned, and the
// caller's own comparison shows what it holds. Errors thrown by the reader pass through.
TBitmap Decode(const std::vector<std::uint8_t>& bytes)
{
    TBitmap picture;
    EXPECT_TRUE(DecodePlainBitmap(bytes.data(), bytes.size(), "x.bmp", picture));
    return picture;
}

TEST(BitmapReader, BitFieldsAreScaledExactlyToEightBits)
{
    using Pixels = std::vector<std::array<int, 3>>;
    // 16 bits 5-6-5 in bit fields: 31 and 63 are 255; 16 of 31 is 132, 32 of
    // 63 is 130, 1 of 31 is 8 (rounded to the nearest).
    const auto rgb565 = MakeBitmap(40, 2, 1, 16, 3, Le32({0xF800, 0x07E0, 0x001F}), {},
                                   {0xFF, 0xFF, 0x01, 0x84});   // 0xFFFF, 0x8401 = (16, 32, 1)
    // The masks are given as red, green, blue, while PixelsOf lists blue first, so (16, 32, 1)
    // comes out as {8, 130, 132}.
    EXPECT_EQ(PixelsOf(Decode(rgb565)), (Pixels{{255, 255, 255}, {8, 130, 132}}));
    // 16 bits without bit fields: 5-5-5, the top bit unused.
    const auto rgb555 = MakeBitmap(40, 2, 1, 16, 0, {}, {}, {0xFF, 0xFF, 0x10, 0x42});
    // 0x4210 holds 16 in all three channels, and 16 * 255 / 31 = 131.6 rounds to 132. The first
    // pixel has the unused top bit set, which must not change its colour.
    EXPECT_EQ(PixelsOf(Decode(rgb555)), (Pixels{{255, 255, 255}, {132, 132, 132}}));
    // 10-bit channels in 32 bits, masks inside a 56-byte header: 1023 is
    // 255, 512 is 128, 1 is 0.
    auto header56 = MakeBitmap(56, 1, 1, 32, 3, {}, {}, Le32({1023u << 20 | 512u << 10 | 1u}));
    // The masks go to 14 + 40 = 54 and the two fields after it. The 56-byte header ends at 70, so
    // they lie inside it and no extra bytes are passed to MakeBitmap.
    SetField32(header56, 54, 0x3FF00000);
    SetField32(header56, 58, 0x000FFC00);
    SetField32(header56, 62, 0x000003FF);
    EXPECT_EQ(PixelsOf(Decode(header56)), (Pixels{{0, 128, 255}}));
    // Masks whose bits have a gap are refused.
    const auto gap = MakeBitmap(40, 1, 1, 16, 3, Le32({0xF801, 0x07E0, 0x001E}), {}, {0, 0, 0, 0});
    TBitmap picture;
    // 0xF801 is bits 11 to 15 plus bit 0. Blue gives up bit 0 with 0x001E, so the masks do not
    // overlap and the gap alone is the reason to refuse.
    EXPECT_THROW((void)DecodePlainBitmap(gap.data(), gap.size(), "x.bmp", picture), ZovError);
}

TEST(BitmapReader, AlphaIsLaidOverWhiteUnlessItIsUnset)
{
    using Pixels = std::vector<std::array<int, 3>>;
    std::vector<std::string> warnings;
    // The sink is shared by the whole program and this one refers to a local vector, so the old
    // one must be put back before the test returns.
    const TPictureWarningSink old = SetPictureWarningSink([&](const std::string& w) { warnings.push_back(w); });
    const auto masks = Le32({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
    // Black at full, half and no opacity, and (10, 20, 30) opaque.
    const auto mixed = MakeBitmap(40, 4, 1, 32, 6, masks, {},
                                  Le32({0xFF000000, 0x80000000, 0x00000000, 0xFF1E140A}));
    // At alpha 128 black lets through 255 - 128 = 127 of the white; at alpha 0 only white is left.
    // 0xFF1E140A is opaque with red 30, green 20 and blue 10.
    EXPECT_EQ(PixelsOf(Decode(mixed)), (Pixels{{0, 0, 0}, {127, 127, 127}, {255, 255, 255}, {10, 20, 30}}));
    // One warning for the file, although two of its pixels are not opaque.
    EXPECT_EQ(warnings, std::vector<std::string>{"x.bmp has transparency; flattened onto white"});
    // An alpha channel that is 0 everywhere was never set: the colours stand.
    warnings.clear();
    const auto unset = MakeBitmap(40, 2, 1, 32, 6, masks, {}, Le32({0x00000000, 0x001E140A}));
    // Taken literally, alpha 0 would turn both pixels white. The second one keeping (10, 20, 30)
    // shows that the channel was disregarded, and no warning is due because nothing was flattened.
    EXPECT_EQ(PixelsOf(Decode(unset)), (Pixels{{0, 0, 0}, {10, 20, 30}}));
    EXPECT_TRUE(warnings.empty());
    SetPictureWarningSink(old);
}

// Run lengths: runs, stored pixels (odd counts padded), a move, row ends
// and an early end; skipped pixels take colour 0 of the table.
TEST(BitmapReader, RunLengthsOfEightAndFourBits)
{
    using Pixels = std::vector<std::array<int, 3>>;
    const std::vector<std::uint8_t> table = {1, 2, 3, 0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    // The table's four colours again as triples, so that the expected pixels below can be written
    // as indices.
    const std::array<int, 3> c[4] = {{1, 2, 3}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const std::vector<std::uint8_t> rle8 = {
        2, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // bottom row: 1 1, then 2 3 2 stored (padded), row end
        0, 2, 2, 0, 3, 3, 0, 0,        // move 2 right, 3 3 3, row end
        1, 2, 0, 1,                    // top row: 2, then the end
    };
    auto bytes = MakeBitmap(40, 5, 3, 8, 1, {}, table, rle8);
    // The data runs from the bottom row up, the expectation from the top down. The early end
    // leaves four pixels of the top row, and the move two of the middle row, at colour 0.
    EXPECT_EQ(PixelsOf(Decode(bytes)), (Pixels{c[2], c[0], c[0], c[0], c[0],
                                               c[0], c[0], c[3], c[3], c[3],
                                               c[1], c[1], c[2], c[3], c[2]}));
    const std::vector<std::uint8_t> rle4 = {
        0, 5, 0x12, 0x31, 0x20, 0,     // bottom row: 5 stored pixels 1 2 3 1 2 in 3 bytes, padded
        0, 0,                          // row end
        5, 0x23,                       // 2 3 2 3 2, and no end mark: every row is there
    };
    bytes = MakeBitmap(40, 5, 2, 4, 2, {}, table, rle4);
    // A 4-bit run alternates between the two halves of its byte: 5 pixels of 0x23 are 2 3 2 3 2.
    EXPECT_EQ(PixelsOf(Decode(bytes)), (Pixels{c[2], c[3], c[2], c[3], c[2],
                                               c[1], c[2], c[3], c[1], c[2]}));

    // Cut anywhere before the picture is whole: refused.
    for (std::size_t keep = 0; keep < rle8.size() - 2; ++keep) {
        SCOPED_TRACE("RLE8 data cut to " + std::to_string(keep) + " bytes");
        // MakeBitmap computes the size fields from the shortened data, so the headers agree with
        // the file and the shortage shows only in the run lengths themselves.
        const auto cut = MakeBitmap(40, 5, 3, 8, 1, {}, table, {rle8.begin(), rle8.begin() + keep});
        TBitmap picture;
        try {
            (void)DecodePlainBitmap(cut.data(), cut.size(), "x.bmp", picture);
            ADD_FAILURE() << "no error";
        } catch (const ZovError& e) {
            EXPECT_EQ(std::string(e.what()), "Bitmap file x.bmp is truncated");
        }
    }
    // The longest piece keeps 8 bytes: the bottom row with its row end, and nothing of the top
    // row.
    for (std::size_t keep = 0; keep < rle4.size() - 1; ++keep) {
        SCOPED_TRACE("RLE4 data cut to " + std::to_string(keep) + " bytes");
        const auto cut = MakeBitmap(40, 5, 2, 4, 2, {}, table, {rle4.begin(), rle4.begin() + keep});
        TBitmap picture;
        EXPECT_THROW((void)DecodePlainBitmap(cut.data(), cut.size(), "x.bmp", picture), ZovError);
    }
}

// The OS/2 1 header: 16-bit sides and 3-byte colour table entries.
TEST(BitmapReader, Os2CoreHeader)
{
    using Pixels = std::vector<std::array<int, 3>>;
    // Three 4-bit pixels fill one and a half bytes: 0x01 0x10 gives indices 0, 1, 1 and an unused
    // half, and the row is padded to 4 bytes. The table has two entries of the 16 possible, so the
    // pixels start at 14 + 12 + 6 = 32.
    const auto bytes = MakeBitmap(12, 3, 1, 4, 0, {}, {1, 2, 3, 4, 5, 6}, {0x01, 0x10, 0, 0});
    EXPECT_EQ(PixelsOf(Decode(bytes)), (Pixels{{1, 2, 3}, {4, 5, 6}, {4, 5, 6}}));
}

// Cuts a good file at each boundary between headers, palette and rows, or inside one of them. Even
// a lost final padding byte counts as truncation, although all pixels are present.
TEST(PlainBitmapReader, TruncatedFilesAreClearErrors)
{
    TScratchDir dir;
    const auto plain24 = PlainBitmapBytes(MakePicture(5, 4, 0));   // 54 + 16 * 4 bytes
    const auto plain8 = MakePaletteFile(5, 4, 256);                 // 54 + 1024 + 8 * 4 bytes
    // The cases point at the two files above instead of copying them, so those must outlive the
    // table.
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
        // Only the tail is removed; the header fields still describe the whole file.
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
    // The limit holds for each side, not for the area: 4096 x 1 would need only 12288 bytes.
    // Negative heights are top-down files measured by their magnitude, and INT_MIN is included
    // because its negation does not fit in an int.
    const std::int32_t sizes[][2] = {{100000, 100000}, {4096, 1}, {1, 4096}, {1, -4096},
                                     {INT_MAX, INT_MIN},   {4095, 4096}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        // With 8 bits the palette is missing as well, so the size has to be refused before the
        // palette is looked for.
        for (int bpp : {24, 8}) {
            auto bytes = plain;
            SetField32(bytes, 18, static_cast<std::uint32_t>(size[0]));
            SetField32(bytes, 22, static_cast<std::uint32_t>(size[1]));
            bytes[28] = static_cast<std::uint8_t>(bpp);
            // The length passed below is 54, which hides the one stored row, so the reader sees
            // headers alone.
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

// The accepting side of the limit above: 4095 is still allowed in either direction. At that width
// a row has 12285 bytes and is padded to 12288.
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

// An unreadable path is an error, unlike a readable file of another kind, for which the reader
// returns false. On Linux a directory can be opened for reading and fails only when read, yet it
// has to be reported in the same form.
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
