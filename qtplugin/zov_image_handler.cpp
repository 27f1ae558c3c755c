// QImage <-> zov through the codec's whole-picture calls.
#include "zov_image_handler.h"

#include "../bits/zov_errors.h"
#include "../bits/zovbits.h"
#include "../codec/bitmap.h"
#include "../codec/picture_codec.h"
#include "../codec/rate_control.h"

#include <QFile>
#include <QImage>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The converter's and the viewer's default targets (per mille kept: luma,
// Cb, Cr).
constexpr std::int32_t DefaultTargets[3] = {333, 33, 33};

constexpr int HeaderBytes = 8;   // the word count and the stream's first word

// Builds the word byte by byte, so neither the host's byte order nor the pointer's alignment
// matters; p must have four readable bytes. The cast to unsigned char comes first because a signed
// char of 0xFF would widen to all ones and spoil the higher bytes. Bytes 05 30 00 00 give
// 0x00003005.
std::uint32_t LittleEndianWord(const char* p)
{
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}

// What labels the device in messages: its file name when it has one.
std::string DeviceName(QIODevice* device)
{
    // qobject_cast gives null for a null device as well as for one that is not a QFile, so both
    // fall through to the generic label.
    if (const auto* file = qobject_cast<QFile*>(device); file && !file->fileName().isEmpty())
        return file->fileName().toStdString();
    return "zov stream";
}

// The container's bytes: the count, then no more words than it announces
// (a longer file's rest is ignored, as the file reader ignores it).
std::vector<std::uint8_t> ReadContainer(QIODevice* device)
{
    std::vector<std::uint8_t> bytes(4);
    // Fewer than four bytes hold no count: the empty result goes on to LoadFromBytes, which judges
    // it.
    if (device->read(reinterpret_cast<char*>(bytes.data()), 4) != 4)
        return {};
    const std::int32_t n = static_cast<std::int32_t>(LittleEndianWord(reinterpret_cast<const char*>(bytes.data())));
    // A zero or negative count has no words to fetch. The four bytes go back alone, and the loader
    // decides what they mean.
    if (n <= 0)
        return bytes;
    // Grown as the data arrives, so a bogus count costs no memory.
    std::uint64_t wanted = static_cast<std::uint64_t>(n) * 4;
    constexpr std::uint64_t Chunk = 1 << 20;
    while (wanted > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min(wanted, Chunk));
        const std::size_t old = bytes.size();
        // Room for a full piece is made first and trimmed to what arrived, so a short read leaves
        // no gap and the loop asks again for the rest.
        bytes.resize(old + piece);
        const qint64 got = device->read(reinterpret_cast<char*>(bytes.data() + old), static_cast<qint64>(piece));
        // End of data and a read error are handled alike: the unused room is dropped and the
        // shortened container is returned, its count still announcing more.
        if (got <= 0) {
            bytes.resize(old);
            break;
        }
        bytes.resize(old + static_cast<std::size_t>(got));
        wanted -= static_cast<std::uint64_t>(got);
    }
    return bytes;
}

// The picture's 24-bit colours; translucent pixels laid over white, as the
// converter lays transparent pictures.
TBitmap OpaquePicture(const QImage& image)
{
    TBitmap picture;
    if (!image.hasAlphaChannel()) {
        // BGR888 has the bitmap's own byte order, so whole rows can be copied. The copy takes the
        // bitmap's stride, which must therefore not exceed QImage's row, padded to a multiple of 4
        // bytes.
        const QImage source = image.convertToFormat(QImage::Format_BGR888);
        // convertToFormat reports a failed allocation by a null image, not by an exception;
        // throwing here lets write handle both in one place.
        if (source.isNull())
            throw std::bad_alloc();
        picture.SetSizeUncleared(source.width(), source.height());
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            std::memcpy(picture.ScanLine(y), source.constScanLine(y), static_cast<std::size_t>(picture.Stride()));
        return picture;
    }
    // ARGB32 keeps colours not multiplied by alpha, as the blend below expects; a premultiplied
    // format would apply alpha twice.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        throw std::bad_alloc();
    picture.SetSizeUncleared(source.width(), source.height());
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::uint8_t* out = picture.ScanLine(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const unsigned a = static_cast<unsigned>(qAlpha(in[x]));
            // Blends one channel with white, rounding to nearest by the added 127. Black at alpha
            // 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha 255 returns c itself and alpha 0
            // gives 255. The sum before rounding is at most 255 * 255, so the result fits a byte.
            const auto over = [a](int c) {
                return static_cast<std::uint8_t>((static_cast<unsigned>(c) * a + 255 * (255 - a) + 127) / 255);
            };
            out[3 * x] = over(qBlue(in[x]));
            out[3 * x + 1] = over(qGreen(in[x]));
            out[3 * x + 2] = over(qRed(in[x]));
        }
    }
    return picture;
}

} // namespace

bool TZovImageHandler::CanRead(QIODevice* device, bool formatKnown)
{
    if (!device)
        return false;
    // peek leaves the bytes in the device, so a later read still starts at the count.
    const QByteArray head = device->peek(HeaderBytes);
    if (head.size() < 4)
        return false;
    const std::uint32_t n = LittleEndianWord(head.constData());
    // A count with its top bit set would turn negative in ReadContainer. Zero passes here, though
    // the test by content below refuses it.
    if (formatKnown)
        return n <= 0x7FFFFFFFu;
    if (head.size() < HeaderBytes || n == 0 || n > 0x7FFFFFFFu)
        return false;
    // The width is in the low 12 bits and the height in the next 12: 0x00003005 is 5 wide and 3
    // high.
    const std::uint32_t first = LittleEndianWord(head.constData() + 4);
    const std::uint32_t width = first & 0xFFF, height = (first >> 12) & 0xFFF;
    if (width == 0 || height == 0)
        return false;
    // A sequential device cannot tell where its data ends, so the exact length test below is
    // replaced by a weaker one on the count.
    if (device->isSequential())
        return n % 256 == 0;
    // Measured from the current position, so a container may start inside the device but must
    // reach its end: N = 256 needs 1028 bytes. The 64-bit product holds even the largest count.
    return device->size() - device->pos() == 4 + 4 * static_cast<qint64>(n);
}

// Asks with the format taken as known, so a container that content detection would refuse, such as
// one cut short, still gets as far as read.
bool TZovImageHandler::canRead() const
{
    if (!CanRead(device(), true))
        return false;
    setFormat("zov");
    return true;
}

// Loads the container, decodes it and copies the rows into a local image. *image is assigned only
// at the end, so a failure leaves the caller's picture as it was. Codec errors and lack of memory
// become a warning and false.
bool TZovImageHandler::read(QImage* image)
{
    const std::string name = DeviceName(device());
    try {
        const std::vector<std::uint8_t> bytes = ReadContainer(device());
        TZOVbits bits;
        bits.LoadFromBytes(bytes.data(), bytes.size(), "zov file " + name);
        TBitmap picture;
        DecodePicture(bits, picture);
        if (picture.Width() == 0 || picture.Height() == 0)
            throw DamagedStreamError("zov file " + name + " holds an empty picture");
        QImage result(picture.Width(), picture.Height(), QImage::Format_BGR888);
        if (result.isNull())
            throw std::bad_alloc();
        // Rows are copied one at a time because the two images may pad their rows differently.
        for (std::int32_t y = 0; y < picture.Height(); ++y)
            std::memcpy(result.scanLine(y), picture.ScanLine(y), static_cast<std::size_t>(picture.Stride()));
        *image = std::move(result);
        return true;
    } catch (const ZovError& e) {
        qWarning("%s", e.what());
    } catch (const std::bad_alloc&) {
        qWarning("zov file %s: out of memory", name.c_str());
    }
    return false;
}

bool TZovImageHandler::write(const QImage& image)
{
    const std::string name = DeviceName(device());
    try {
        const TBitmap picture = OpaquePicture(image);
        // The whole file is made before its first byte is written.
        TZOVbits bits;
        // FQuality is stored as it was set and limited only here: 0 encodes as 1 and 250 as 100,
        // while option still returns the number given.
        if (FQuality < 0)
            EncodePicture(picture, bits, DefaultTargets);
        else
            EncodePictureAtQuality(picture, bits, std::clamp(FQuality, 1, 100));
        const std::vector<std::uint8_t> bytes = bits.ContainerBytes();
        const qint64 size = static_cast<qint64>(bytes.size());
        // A partial write counts as failure too; bytes already taken by the device are not
        // withdrawn.
        if (device()->write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
            qWarning("%s: %s", name.c_str(), qPrintable(device()->errorString()));
            return false;
        }
        return true;
    } catch (const ZovError& e) {
        qWarning("%s: %s", name.c_str(), e.what());
    } catch (const std::bad_alloc&) {
        qWarning("%s: out of memory", name.c_str());
    }
    return false;
}

bool TZovImageHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Quality;
}

// Options other than Quality are ignored. A value that does not convert to a number becomes 0,
// which write encodes as quality 1.
void TZovImageHandler::setOption(ImageOption option, const QVariant& value)
{
    if (option == Quality)
        FQuality = value.toInt();
}

QVariant TZovImageHandler::option(ImageOption option) const
{
    // Known without looking at the stream, since read makes its images in this format.
    if (option == ImageFormat)
        return QImage::Format_BGR888;
    if (option == Quality)
        return FQuality;
    if (option == Size && device()) {
        // Width and height are the stream's first two fields.
        const QByteArray head = device()->peek(HeaderBytes);
        // With a count of zero the next four bytes are no part of a stream, so no size is given;
        // the same holds when fewer than eight bytes can be peeked.
        if (head.size() < HeaderBytes || LittleEndianWord(head.constData()) == 0)
            return {};
        const std::uint32_t first = LittleEndianWord(head.constData() + 4);
        return QSize(static_cast<int>(first & 0xFFF), static_cast<int>((first >> 12) & 0xFFF));
    }
    return {};
}
