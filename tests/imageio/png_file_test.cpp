// PNG files: truncation and damage refused with one line, chunk limits,
// transparency laid over white with one warning.
#include "bmp_file.h"
#include "picture_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The chunk CRC, as zlib computes it for libspng.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n)
{
    return static_cast<std::uint32_t>(crc32_z(0, p, n));
}

std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    // The first byte is widened before its shift, since 0x80 or more moved up by 24 bits does not
    // fit a signed int.
    return std::uint32_t{b.at(at)} << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Where the chunk of that type starts (its length field).
std::size_t ChunkAt(const Bytes& png, const char* type)
{
    // The walk starts after the 8-byte signature. Each step adds the data length plus 12 for
    // length, type and checksum: IHDR at 8 with 13 data bytes puts the next chunk at 33.
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + Be32(png, at))
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at;
    // ADD_FAILURE records the failure without stopping the test, so the caller goes on with offset
    // 0.
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// A chunk with its length and checksum, to put into a file.
Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes b(12 + data.size());
    PutBe32(b, 0, static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, b.begin() + 4);
    std::copy(data.begin(), data.end(), b.begin() + 8);
    // The checksum covers type and data but not the length field: for 3 data bytes it covers 7
    // bytes from offset 4 and is stored at offset 11.
    PutBe32(b, 8 + data.size(), Crc32(&b[4], 4 + data.size()));
    return b;
}

std::string MessageOf(const Bytes& bytes)
{
    // Success becomes the text "read", so callers compare one string for either outcome.
    // Exceptions other than ZovError pass through and fail the test.
    try {
        (void)ReadPictureBytes(bytes.data(), bytes.size(), "x.png");
    } catch (const ZovError& e) {
        return e.what();
    }
    return "read";
}

TEST(PngReader, TruncatedAnywhereIsRefused)
{
    std::vector<std::pair<std::string, Bytes>> files = {
        {"written here", WritePictureBytes(MakePicture(37, 21, 0), TPictureType::Png)}};
    TScratchDir dir;
    WritePlainBitmap(MakePicture(37, 21, 40), dir / "s.bmp");
    // The interlaced file joins only if convert succeeds; without ImageMagick the test still
    // covers the file written here.
    if (RunConvert(dir / "s.bmp" + " -interlace PNG PNG8:" + dir / "i.png"))
        files.push_back({"interlaced palette", ReadBytes(dir / "i.png")});
    for (const auto& [what, png] : files) {
        const std::size_t idat = ChunkAt(png, "IDAT");
        const std::size_t iend = ChunkAt(png, "IEND");
        // The cuts fall after the signature, inside and after IHDR, after the IDAT length, before
        // and inside its data, before the checksum ahead of IEND, around IEND's header, and one
        // byte short of the end.
        for (std::size_t keep : {std::size_t{8}, std::size_t{20}, std::size_t{33}, idat + 4, idat + 8, idat + 30,
                                 iend - 4, iend, iend + 8, png.size() - 1}) {
            SCOPED_TRACE(what + ", cut to " + std::to_string(keep) + " of " + std::to_string(png.size()) + " bytes");
            EXPECT_EQ(MessageOf(Bytes(png.begin(), png.begin() + keep)), "PNG file x.png is truncated");
        }
        // The whole file must read, which shows that the refusals above come from the cut alone.
        EXPECT_EQ(MessageOf(png), "read");
    }
}

TEST(PngReader, DamageAndOversizedChunksAreRefused)
{
    const Bytes png = WritePictureBytes(MakePicture(37, 21, 0), TPictureType::Png);
    const std::size_t idat = ChunkAt(png, "IDAT");
    const std::size_t ihdr = ChunkAt(png, "IHDR");
    Bytes pixelByte = png;              // a changed byte in the pixel data: its checksum fails
    // The data begins 8 bytes into the chunk, so this flips a bit in its 21st byte and leaves the
    // stored checksum stale.
    pixelByte[idat + 8 + 20] ^= 0x40;
    Bytes headerChecksum = png;
    // IHDR takes 12 + 13 = 25 bytes, so this is the last byte of its checksum.
    headerChecksum[ihdr + 12 + 13 - 1] ^= 1;
    Bytes badText = png;                // an ancillary chunk with a wrong checksum
    Bytes text = Chunk("tEXt", {'a', 0, 'b'});
    text.back() ^= 1;
    badText.insert(badText.begin() + idat, text.begin(), text.end());
    Bytes badStream = png;              // the checksum fixed, the compressed data not
    // The first data byte is the zlib header, whose low four bits name the method: 0xFF says 15
    // where deflate is 8. With the checksum recomputed below, only decompression can notice.
    badStream[idat + 8] = 0xFF;
    PutBe32(badStream, idat + 8 + Be32(png, idat), Crc32(&badStream[idat + 4], 4 + Be32(png, idat)));
    Bytes hugeText = png;               // a chunk longer than the format allows
    Bytes head = Chunk("tEXt", {'a', 0, 'b'});
    // PNG lengths end at 0x7FFFFFFF, so this is one too many. The length lies outside the
    // checksum, which therefore still matches.
    PutBe32(head, 0, 0x80000000u);
    hugeText.insert(hugeText.begin() + idat, head.begin(), head.end());
    const struct {
        const char* what;
        const Bytes* bytes;
    } cases[] = {{"pixel data changed", &pixelByte}, {"header checksum", &headerChecksum},
                 {"text chunk checksum", &badText}, {"bad compressed data", &badStream},
                 {"chunk over the longest length", &hugeText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = MessageOf(*c.bytes);
        // rfind from position 0 can match only at the start, making this a prefix test; the detail
        // in the brackets is left open.
        EXPECT_EQ(message.rfind("PNG file x.png is damaged (", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(PngReader, HeaderOverTheLimitIsALimitError)
{
    Bytes png = WritePictureBytes(MakePicture(3, 2, 0), TPictureType::Png);
    PutBe32(png, 16, 5000);                       // width in the header
    // The checksum at 29 covers the 17 bytes of type and header data from 12. Left stale, it would
    // get the file refused as damaged before the size limit could be tested.
    PutBe32(png, 29, Crc32(&png[12], 17));
    try {
        (void)ReadPictureBytes(png.data(), png.size(), "x.png");
        ADD_FAILURE() << "read";
    } catch (const LimitError& e) {
        EXPECT_EQ(std::string(e.what()), "Picture x.png is 5000 x 2, larger than 4095 x 4095 for the codec");
    }
}

// Transparent pixels of every PNG kind that has them, laid over white as
// ImageMagick lays them (within 1), opaque ones untouched; one warning per
// file.
TEST(PngReader, TransparencyIsLaidOverWhiteWithOneWarning)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    TScratchDir dir;
    // Opaque (10, 20, 30), fully transparent, half-transparent black and a
    // quarter-opaque red.
    const std::string pixels = "-size 1x1 xc:'rgba(10,20,30,1)' xc:'rgba(0,0,0,0)' xc:'rgba(0,0,0,0.5)' "
                               "xc:'rgba(255,0,0,0.25)' +append ";
    const struct {
        const char* what;
        const char* output;
        int colourType;
    } cases[] = {
        {"RGBA", "PNG32:", 6},
        {"16-bit RGBA", "PNG64:", 6},
        {"palette with transparency", "PNG8:", 3},
        {"grey with alpha", "-colorspace Gray -define png:color-type=4 PNG:", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir / "t.png";
        ASSERT_TRUE(RunConvert(pixels + c.output + name));
        // Byte 25 of a PNG is its colour type. Checking it makes sure convert really produced the
        // kind this case is named for.
        ASSERT_EQ(ReadBytes(name).at(25), c.colourType);
        std::vector<std::string> warnings;
        // The sink refers to the local vector, so the old one goes back right after loading,
        // before an ASSERT can leave the test.
        const TPictureWarningSink old = SetPictureWarningSink([&](const std::string& w) { warnings.push_back(w); });
        const TBitmap picture = LoadPictureFile(name);
        SetPictureWarningSink(old);
        // Comparing the whole vector checks both the text and that exactly one warning came.
        EXPECT_EQ(warnings, std::vector<std::string>{name + " has transparency; flattened onto white"});
        const TBitmap reference = ReadWithImageMagick(name, "-background white -alpha remove -alpha off");
        ASSERT_EQ(reference.Width(), 4);
        // Four pixels of three bytes make 12. Half-transparent black over white is 127.5, which
        // may round either way, hence the tolerance of 1.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(picture.Pixels()[i], reference.Pixels()[i], 1) << "byte " << i;
        const std::uint8_t* p = picture.ScanLine(0);
        // Conversion to grey changes the opaque pixel's colour, so its exact blue, green, red
        // bytes are expected only in the other cases.
        if (c.colourType != 4) {
            EXPECT_EQ((Bytes{p[0], p[1], p[2]}), (Bytes{30, 20, 10}));
        }
        EXPECT_EQ((Bytes{p[3], p[4], p[5]}), (Bytes{255, 255, 255}));
    }
}

} // namespace
