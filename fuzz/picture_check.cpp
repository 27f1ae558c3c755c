// Fuzz property: any bytes as a picture file give a picture of at most
// 4095 x 4095 that FromBitmap takes, or a ZovError; pictures the fast bitmap
// reader takes read the same through QImage.
#include "fuzz_checks.h"
#include "bmp_file.h"
#include "picture_file.h"
#include "zov.h"

#include <QImage>

#include <cstdio>
#include <cstring>

namespace {

std::string CompareWithQImage(const std::uint8_t* data, std::size_t size, const TBitmap& fast)
{
    QImage image;
    if (!image.loadFromData(data, static_cast<int>(size), "BMP"))
        return "the fast bitmap reader takes a file QImage refuses";
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.width() != fast.Width() || image.height() != fast.Height())
        return "the fast bitmap reader and QImage give different sizes";
    for (int y = 0; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), fast.ScanLine(y), static_cast<std::size_t>(fast.Stride())) != 0)
            return "the fast bitmap reader and QImage differ in row " + std::to_string(y);
    return {};
}

} // namespace

std::string CheckPictureInput(const std::uint8_t* data, std::size_t size, const std::string& scratchName)
{
    std::FILE* f = std::fopen(scratchName.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        throw FileError("Cannot write file " + scratchName);

    TBitmap picture;
    try {
        picture = LoadPictureFile(scratchName);
    } catch (const ZovError&) {
        return {};  // refused with a message: the expected outcome for most bytes
    }
    if (picture.Width() > MaxPictureSide || picture.Height() > MaxPictureSide)
        return "a picture larger than 4095 x 4095 was read";

    TBitmap fast;
    if (DecodePlainBitmap(data, size, "fuzz input", fast)) {
        if (!(fast == picture))
            return "reading from memory and from the file give different pictures";
        std::string failure = CompareWithQImage(data, size, fast);
        if (!failure.empty())
            return failure;
    }
    TZOV codec;
    TCodecOptions options;
    options.Threads = 2;
    codec.FromBitmap(picture, options);
    return {};
}
