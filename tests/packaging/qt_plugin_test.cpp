// The Qt image format plugin seen from a Qt program: QImageReader gives the
// decoder's pixels, QImageWriter writes what the encoder writes.
// QT_PLUGIN_PATH points at the plugin folder of the build.
#include "../../bits/zovbits.h"
#include "../../codec/bitmap.h"
#include "../../codec/picture_codec.h"
#include "../../codec/rate_control.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A picture of odd size (a 1 x 1 block in its corner) with colours that
// differ per channel, so swapped or shifted channels show.
TBitmap Pattern(int width, int height)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(40 + 5 * x);            // blue
            p[1] = static_cast<std::uint8_t>(200 - 7 * y);           // green
            p[2] = static_cast<std::uint8_t>((x * y * 13) & 0xFF);   // red
        }
    return picture;
}

const std::int32_t Targets[3] = {333, 33, 33};

std::vector<std::uint8_t> EncodeBytes(const TBitmap& picture, TBitmap* decoded = nullptr)
{
    TZOVbits bits;
    TPictureReconstruction recon;
    EncodePicture(picture, bits, Targets, {}, &recon);
    if (decoded)
        *decoded = recon.Picture;
    return bits.ContainerBytes();
}

TBitmap FromQImage(const QImage& image)
{
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    TBitmap picture(bgr.width(), bgr.height());
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(picture.ScanLine(y), bgr.constScanLine(y), static_cast<std::size_t>(picture.Stride()));
    return picture;
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

class QtPlugin : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(QtPlugin, IsAnnouncedForTheZovTypeAndName)
{
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("zov"));
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("zov"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-zov"));
    EXPECT_TRUE(QImageReader::imageFormatsForMimeType("image/x-zov").contains("zov"));
}

TEST_F(QtPlugin, ReaderGivesTheDecodersPixels)
{
    TBitmap decoded;
    const std::vector<std::uint8_t> bytes = EncodeBytes(Pattern(37, 23), &decoded);
    WriteFile(Path("pattern.zov"), bytes);

    QImageReader reader(Path("pattern.zov"));
    EXPECT_EQ(reader.format(), "zov");
    EXPECT_EQ(reader.size(), QSize(37, 23));   // from the header, before decoding
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(FromQImage(image), decoded);

    // The same through a device that is not a file.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader fromBuffer(&buffer, "zov");
    const QImage again = fromBuffer.read();
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(FromQImage(again), decoded);
}

// Without a telling name, a zov file is known by its exact shape, and other
// pictures are never taken for one.
TEST_F(QtPlugin, ContentTellsZovFromOtherFiles)
{
    const std::vector<std::uint8_t> zov = EncodeBytes(Pattern(9, 7));
    WriteFile(Path("zov-without-name"), zov);
    std::vector<std::uint8_t> truncated(zov.begin(), zov.end() - 4);
    WriteFile(Path("truncated-without-name"), truncated);
    QImage(9, 7, QImage::Format_RGB32).save(Path("png-without-name"), "PNG");
    QImage(9, 7, QImage::Format_RGB32).save(Path("bmp-without-name"), "BMP");

    const struct {
        const char* Name;
        QByteArray Format;
    } cases[] = {
        {"zov-without-name", "zov"},
        {"truncated-without-name", ""},
        {"png-without-name", "png"},
        {"bmp-without-name", "bmp"},
    };
    for (const auto& c : cases) {
        QImageReader reader(Path(c.Name));
        EXPECT_EQ(reader.format(), c.Format) << c.Name;
    }
    QImageReader reader(Path("zov-without-name"));
    EXPECT_EQ(FromQImage(reader.read()).Width(), 9);
}

TEST_F(QtPlugin, DamagedFilesGiveNoPicture)
{
    std::vector<std::uint8_t> good = EncodeBytes(Pattern(16, 16));
    std::vector<std::uint8_t> garbled = good;
    for (std::size_t i = 8; i < garbled.size(); ++i)
        garbled[i] = 0xFF;
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        {"empty", {}},
        {"short count", {0, 1, 0}},
        {"negative count", {0, 0, 0, 0x80, 1, 2, 3, 4}},
        {"no words", {0, 0, 0, 0}},
        {"empty picture", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"count past the words", {0, 0, 0, 1, 3, 0x10, 0, 0}},
        {"garbled records", garbled},
    };
    for (const auto& c : cases) {
        WriteFile(Path("bad.zov"), c.Bytes);
        QImageReader reader(Path("bad.zov"));
        EXPECT_TRUE(reader.read().isNull()) << c.Name;
    }
}

// Whatever the QImage's format, the file is the encoder's stream of the
// picture's 24-bit colours, and the decoder reads it back.
TEST_F(QtPlugin, WriterWritesTheEncodersFile)
{
    const TBitmap pattern = Pattern(21, 13);
    QImage base(21, 13, QImage::Format_BGR888);
    for (int y = 0; y < 13; ++y)
        std::memcpy(base.scanLine(y), pattern.ScanLine(y), 3 * 21);
    const QImage sources[] = {
        base,
        base.convertToFormat(QImage::Format_RGB32),
        base.convertToFormat(QImage::Format_ARGB32),   // opaque: the colours as they are
        base.convertToFormat(QImage::Format_Grayscale8),
        base.convertToFormat(QImage::Format_Indexed8),
    };
    for (const QImage& source : sources) {
        SCOPED_TRACE(static_cast<int>(source.format()));
        QImageWriter writer(Path("written.zov"));
        ASSERT_TRUE(writer.write(source)) << writer.errorString().toStdString();
        const std::vector<std::uint8_t> file = ReadFile(Path("written.zov"));

        TBitmap expected;
        EXPECT_EQ(file, EncodeBytes(FromQImage(source), &expected));
        TZOVbits bits;
        bits.LoadFromFile(Path("written.zov").toStdString());
        TBitmap decoded;
        DecodePicture(bits, decoded);
        EXPECT_EQ(decoded, expected);
    }
}

// A quality set on the writer encodes at that quality, as zovconv encode
// --quality does (0, below Qt's range of 1 .. 100, as the lowest); without
// one, the default targets.
TEST_F(QtPlugin, WriterQualityChoosesTheQualityMode)
{
    const TBitmap pattern = Pattern(33, 20);
    QImage image(33, 20, QImage::Format_BGR888);
    for (int y = 0; y < 20; ++y)
        std::memcpy(image.scanLine(y), pattern.ScanLine(y), 3 * 33);
    const struct {
        int Quality;
        double Encoded;
    } cases[] = {{0, 1}, {1, 1}, {60, 60}, {100, 100}};
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Quality);
        QImageWriter writer(Path("quality.zov"));
        writer.setQuality(c.Quality);
        ASSERT_TRUE(writer.write(image));
        TZOVbits bits;
        EncodePictureAtQuality(pattern, bits, c.Encoded);
        EXPECT_EQ(ReadFile(Path("quality.zov")), bits.ContainerBytes());
        files.push_back(ReadFile(Path("quality.zov")));
    }
    // The qualities really differ, and none is the default targets' file.
    EXPECT_NE(files[1], files[2]);
    EXPECT_NE(files[2], files[3]);
    QImageWriter plain(Path("default.zov"));
    ASSERT_TRUE(plain.write(image));
    EXPECT_EQ(ReadFile(Path("default.zov")), EncodeBytes(pattern));
    for (const auto& file : files)
        EXPECT_NE(file, ReadFile(Path("default.zov")));
}

// Translucent pixels are laid over white, as the converter lays them.
TEST_F(QtPlugin, WriterLaysTranslucentPicturesOverWhite)
{
    const struct {
        QRgb Pixel;          // alpha, red, green, blue
        std::uint8_t Blue, Green, Red;
    } cases[] = {
        {0x00000000u, 255, 255, 255},   // transparent black: white
        {0x00123456u, 255, 255, 255},
        {0xFF102030u, 0x30, 0x20, 0x10},   // opaque: unchanged
        {0x80000000u, 127, 127, 127},   // half black: (255 * 127 + 127) / 255
        {0x80FF0000u, 127, 127, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pixel);
        QImage image(10, 6, QImage::Format_ARGB32);
        image.fill(c.Pixel);
        QImageWriter writer(Path("translucent.zov"));
        ASSERT_TRUE(writer.write(image));
        TBitmap expected(10, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                std::uint8_t* p = expected.ScanLine(y) + 3 * x;
                p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
            }
        EXPECT_EQ(ReadFile(Path("translucent.zov")), EncodeBytes(expected));
    }
}

TEST_F(QtPlugin, WriterRefusesPicturesTheFormatCannotHold)
{
    QImage wide(4096, 1, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QImageWriter writer(Path("wide.zov"));
    EXPECT_FALSE(writer.write(wide));
    EXPECT_TRUE(ReadFile(Path("wide.zov")).empty());   // nothing of a stream written
}

} // namespace
