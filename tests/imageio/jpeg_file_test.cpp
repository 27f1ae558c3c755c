// JPEG files: the scan limit, Exif orientation, damage and truncation
// refused with one line, the header's size limit, and writing at a quality.
#include "bmp_file.h"
#include "jpeg_fixtures.h"
#include "picture_file.h"
#include "picture_fixtures.h"
#include "../../bits/zov_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns the outcome of a read into text that can be compared: the error's message, or "read" when
// nothing was thrown. Just ZovError is caught, so an exception of an unrelated type escapes and
// fails the calling test.
std::string MessageOf(const Bytes& bytes)
{
    try {
        (void)ReadPictureBytes(bytes.data(), bytes.size(), "x.jpg");
    } catch (const ZovError& e) {
        return e.what();
    }
    return "read";
}

TEST(JpegReader, AtMost500ScansAreRead)
{
    // 500 and 501 lie on either side of the limit. 2 and 694 are the ends of the range
    // ManyScanJpeg can make, 694 being 1 DC scan plus 63 coefficients times 11 scans.
    for (int scans : {2, 500, 501, 694}) {
        SCOPED_TRACE(std::to_string(scans) + " scans");
        const Bytes jpeg = ManyScanJpeg(16, 8, scans);
        // The fixture returns no bytes when libjpeg fails, which would otherwise look like a fault
        // of the reader.
        ASSERT_FALSE(jpeg.empty());
        if (scans <= 500) {
            EXPECT_EQ(ReadPictureBytes(jpeg.data(), jpeg.size(), "x.jpg").Width(), 16);
        } else {
            EXPECT_EQ(MessageOf(jpeg), "JPEG file x.jpg has more than 500 scans");
        }
    }
}

// A JPEG of pixels whose positions can be told apart, with an Exif block of
// that orientation (in either byte order): read as ImageMagick turns it.
TEST(JpegReader, ExifOrientationsOneToEight)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    TScratchDir dir;
    WritePlainBitmap(MakePicture(24, 16, 0, 9), dir / "s.bmp");
    // Full-resolution chroma and top quality keep neighbouring pixels distinct, so a wrong turn or
    // mirror shows up in the comparison.
    ASSERT_TRUE(RunConvert(dir / "s.bmp" + " -quality 100 -sampling-factor 1x1 JPG:" + dir / "plain.jpg"));
    const Bytes plain = ReadBytes(dir / "plain.jpg");
    // The picture without an Exif block is the reference for "not turned", both for orientation 1
    // and for the unusable blocks below.
    const TBitmap stored = LoadPictureFile(dir / "plain.jpg");
    for (bool littleEndian : {true, false})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE((littleEndian ? "II, orientation " : "MM, orientation ") + std::to_string(orientation));
            const std::string name = dir / "o.jpg";
            WriteBytes(name, WithExifOrientation(plain, orientation, littleEndian));
            const TBitmap picture = LoadPictureFile(name);
            // Orientations 5 to 8 swap the axes, so the 24 x 16 picture comes out 16 wide.
            EXPECT_EQ(picture.Width(), orientation >= 5 ? 16 : 24);
            EXPECT_EQ(picture, ReadWithImageMagick(name, "-auto-orient"));
            // Checks both directions: orientation 1 must leave the pixels alone, and each of the
            // others must change them.
            EXPECT_EQ(orientation == 1, picture == stored);
        }
    // Exif blocks that are cut short, point outside themselves or hold a
    // value out of range leave the picture as stored.
    for (Bytes exif : {ExifBlock(6, true, 1), ExifBlock(6, false, 1), ExifBlock(6, false, 2), ExifBlock(6, true, 3),
                       ExifBlock(9, true), ExifBlock(0, false)}) {
        const Bytes jpeg = WithApp1(plain, exif);
        EXPECT_EQ(ReadPictureBytes(jpeg.data(), jpeg.size(), "x.jpg"), stored);
    }
}

TEST(JpegReader, TruncatedAndDamagedFilesAreRefused)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    TScratchDir dir;
    WritePlainBitmap(MakePicture(37, 21, 0, 4), dir / "s.bmp");
    // Baseline, progressive and four-channel files, so that damage is tested on different kinds of
    // coded data.
    for (const char* options : {"-quality 90", "-quality 90 -interlace JPEG", "-colorspace CMYK"}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(RunConvert(dir / "s.bmp" + " " + options + " JPG:" + dir / "a.jpg"));
        const Bytes jpeg = ReadBytes(dir / "a.jpg");
        // The whole file must read first; otherwise the refusals below would prove nothing.
        ASSERT_EQ(MessageOf(jpeg), "read");
        const std::size_t n = jpeg.size();
        // The cuts fall in the first marker bytes, in the headers, in the coded data and in the
        // end marker: n - 2 drops just that marker, and n - 1 leaves its first byte.
        for (std::size_t keep : {std::size_t{3}, std::size_t{4}, std::size_t{30}, n / 3, n / 2, n - 40, n - 2, n - 1}) {
            SCOPED_TRACE("cut to " + std::to_string(keep) + " of " + std::to_string(n) + " bytes");
            EXPECT_EQ(MessageOf(Bytes(jpeg.begin(), jpeg.begin() + keep)), "JPEG file x.jpg is truncated");
        }
        // A marker inside the coded data, and a code no table holds (all
        // ones, stuffed).
        Bytes marker = jpeg;
        // FF D9 is the end-of-image marker. With bytes still following it, the expected message is
        // "damaged", not "truncated".
        marker[n / 2] = 0xFF;
        marker[n / 2 + 1] = 0xD9;
        Bytes badCode = jpeg;
        // Eight FF 00 pairs, each read as one FF data byte, give 64 one bits in a row. Huffman
        // codes in JPEG have at most 16 bits and none is all ones, so decoding must fail wherever
        // a code starts within the run.
        for (std::size_t i = n / 2; i < n / 2 + 16; i += 2)
            badCode[i] = 0xFF, badCode[i + 1] = 0;
        for (const Bytes* damaged : {&marker, &badCode}) {
            const std::string message = MessageOf(*damaged);
            // rfind from position 0 yields 0 only if the message starts with this text; what
            // follows is libjpeg's own wording and is left open.
            EXPECT_EQ(message.rfind("JPEG file x.jpg is damaged (Corrupt JPEG data: ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // The first three bytes look like a JPEG, so the JPEG reader takes the file, but 'h' stands
    // where a marker code belongs.
    const Bytes text = {0xFF, 0xD8, 0xFF, 'h', 'e', 'l', 'l', 'o'};
    const std::string message = MessageOf(text);
    EXPECT_EQ(message.rfind("JPEG file x.jpg is damaged (", 0), 0u) << message;
}

// Kinds of JPEG that libjpeg-turbo's 8-bit library does not decode are named
// as such: 12-bit samples, the lossless process.
TEST(JpegReader, KindsNotSupportedAreNamed)
{
    const Bytes jpeg = WritePictureBytes(MakePicture(8, 8, 0), TPictureType::Jpeg);
    // Walks the segments from just after the two-byte start marker to the baseline frame header,
    // FF C0. A segment's length counts its own two bytes but not the marker, so length 16 means a
    // step of 18. With no such header, at() throws instead of running past the end.
    std::size_t at = 2;
    while (!(jpeg.at(at) == 0xFF && jpeg.at(at + 1) == 0xC0))
        at += 2 + (jpeg.at(at + 2) << 8 | jpeg.at(at + 3));
    Bytes twelveBits = jpeg;
    // The sample precision follows the marker and length, two bytes each.
    twelveBits[at + 4] = 12;
    Bytes lossless = jpeg;
    // C3 is the frame marker of the lossless process; the rest of the header stays as it was.
    lossless[at + 1] = 0xC3;
    for (const Bytes* bytes : {&twelveBits, &lossless}) {
        const std::string message = MessageOf(*bytes);
        EXPECT_EQ(message.rfind("JPEG file x.jpg: this kind of JPEG is not supported (", 0), 0u) << message;
    }
}

TEST(JpegReader, HeaderOverTheLimitIsALimitError)
{
    Bytes jpeg = WritePictureBytes(MakePicture(8, 8, 0), TPictureType::Jpeg);
    // The frame header: FF C0, length, precision, height, width.
    std::size_t at = 2;
    while (!(jpeg.at(at) == 0xFF && jpeg.at(at + 1) == 0xC0))
        at += 2 + (jpeg.at(at + 2) << 8 | jpeg.at(at + 3));
    // Sizes are stored high byte first: 5000 becomes 19 and 136, as 19 * 256 + 136 = 5000. The
    // width stays 8, so the height alone breaks the limit.
    jpeg[at + 5] = 5000 >> 8, jpeg[at + 6] = 5000 & 0xFF;
    try {
        (void)ReadPictureBytes(jpeg.data(), jpeg.size(), "x.jpg");
        ADD_FAILURE() << "read";
    } catch (const LimitError& e) {
        EXPECT_EQ(std::string(e.what()), "Picture x.jpg is 8 x 5000, larger than 4095 x 4095 for the codec");
    }
}

// Peak signal-to-noise ratio in decibels over all samples; higher means closer. b needs at least
// as many samples as a. The floor under the sum avoids dividing by zero: two equal 64 x 48
// pictures give about 178.
double Psnr(const TBitmap& a, const TBitmap& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.Pixels().size(); ++i) {
        const double d = static_cast<double>(a.Pixels()[i]) - b.Pixels()[i];
        sum += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * a.Pixels().size() / std::max(sum, 1e-9));
}

TEST(JpegWriter, QualityGovernsSizeAndFidelity)
{
    // A smooth picture: gradients and a soft disc.
    TBitmap picture(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            // Squared distance from (30, 20); below 200 is a disc of radius about 14. The
            // gradients peak at 4 * 63 = 252 and 5 * 47 = 235, so no sample wraps around.
            const int d = (x - 30) * (x - 30) + (y - 20) * (y - 20);
            p[0] = static_cast<std::uint8_t>(4 * x);
            p[1] = static_cast<std::uint8_t>(5 * y);
            p[2] = static_cast<std::uint8_t>(d < 200 ? 220 : 40);
        }
    std::size_t lastSize = 0;
    double lastPsnr = 0;
    TScratchDir dir;
    // Rising order matters: each quality must give a larger file and a closer picture than the one
    // before it.
    for (int quality : {10, 50, 90, 100}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const Bytes jpeg = WritePictureBytes(picture, TPictureType::Jpeg, quality);
        const TBitmap back = ReadPictureBytes(jpeg.data(), jpeg.size(), "q.jpg");
        ASSERT_EQ(back.Width(), 64);
        EXPECT_GT(jpeg.size(), lastSize);
        EXPECT_GT(Psnr(picture, back), lastPsnr);
        lastSize = jpeg.size();
        lastPsnr = Psnr(picture, back);
        if (HaveImageMagick()) {
            WriteBytes(dir / "q.jpg", jpeg);
            EXPECT_EQ(ReadWithImageMagick(dir / "q.jpg"), back);
        }
    }
    // Holds the value for quality 100, the last one in the loop.
    EXPECT_GT(lastPsnr, 40);
    // The nearest values outside the accepted range of 1 to 100.
    for (int quality : {0, 101})
        EXPECT_THROW(WritePictureBytes(picture, TPictureType::Jpeg, quality), ZovError);
    EXPECT_THROW(WritePictureBytes(TBitmap(), TPictureType::Jpeg), ZovError);
}

} // namespace
