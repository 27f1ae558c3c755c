// The module of picture files through QImage (see qimage_files.h).
#include "qimage_files.h"

#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

namespace {

constexpr int MaxSide = 4095;   // the codec stores each side in 12 bits

// Checks the upper bound only: 4095 passes, 4096 throws.
void CheckSize(int width, int height, const std::string& name)
{
    if (width > MaxSide || height > MaxSide)
        throw LimitError("Picture " + name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         ", larger than 4095 x 4095 for the codec");
}

// The common path of LoadWithQImage and LoadBytes, which differ only in what the reader is
// attached to. The pixels are copied out, so the result needs neither the reader nor its source.
TBitmap LoadFromReader(QImageReader& reader, const std::string& name)
{
    // Set before size(), which already has to pick a format; a file with a misleading ending is
    // then still read by its content.
    reader.setDecideFormatFromContent(true);
    // The header's size, where the format tells it, refuses a huge picture
    // before any pixel memory is taken.
    const QSize claimed = reader.size();
    // An invalid size means the format does not tell it in advance; the check after reading covers
    // that case.
    if (claimed.isValid())
        CheckSize(claimed.width(), claimed.height(), name);
    QImage image;
    if (!reader.read(&image))
        throw ZovError(name + " is not a picture that can be read (" + reader.errorString().toStdString() + ")");
    CheckSize(image.width(), image.height(), name);
    // BGR888 has the byte order of TBitmap, so rows can be copied as they are.
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.isNull())
        throw ZovError(name + " is not a picture that can be read (conversion to 24 bits failed)");

    TBitmap picture(image.width(), image.height());
    // Copied row by row because QImage pads its lines to a multiple of 4 bytes: at width 5 a line
    // takes 16 bytes, of which 15 are pixels.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Stride());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture.ScanLine(y), image.constScanLine(y), rowBytes);
    return picture;
}

TBitmap LoadWithQImage(const std::string& name)
{
    QImageReader reader(QFile::decodeName(name.c_str()));
    return LoadFromReader(reader, name);
}

TBitmap LoadBytes(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    // Wraps the caller's bytes without copying, so data must stay valid until this function
    // returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return LoadFromReader(reader, name);
}

// Encodes into memory; name serves only the messages.
QByteArray EncodePng(const TBitmap& picture, const std::string& name)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture to " + name);
    // A view of the picture's rows, no copy.
    const QImage image(picture.Pixels().data(), picture.Width(), picture.Height(), picture.Stride(),
                       QImage::Format_BGR888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright, since a buffer has no file ending to tell it.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw ZovError("Cannot encode " + name + " as PNG (" + writer.errorString().toStdString() + ")");
    buffer.close();
    return bytes;
}

void SavePng(const TBitmap& picture, const std::string& name)
{
    // Encoding is complete before the file is touched, so a picture that cannot be encoded leaves
    // an existing file as it was.
    const QByteArray bytes = EncodePng(picture, name);
    WriteFileAtomically(name, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::uint8_t> PngBytes(const TBitmap& picture)
{
    const QByteArray bytes = EncodePng(picture, "a PNG file");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

// C linkage keeps the name unmangled, as the loader looks it up by that string with dlsym.
extern "C" const TQImageFiles* ZovQImageFiles()
{
    // The order must follow the fields of TQImageFiles. The table is static, so the pointer stays
    // good while the module is loaded.
    static const TQImageFiles files = {LoadWithQImage, SavePng, LoadBytes, PngBytes};
    return &files;
}
