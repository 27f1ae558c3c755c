// Picture files through the fast bitmap path or QImage, saved atomically.
#include "picture_file.h"

#include "bmp_file.h"
#include "qimage_files.h"
#include "../bits/zov_errors.h"

#include <algorithm>
#include <cctype>

namespace {

bool EndsWithPng(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".png";
}

} // namespace

TBitmap LoadPictureFile(const std::string& name)
{
    TBitmap picture;
    if (ReadPlainBitmap(name, picture))
        return picture;
    return QImageFiles().Load(name);
}

void SavePictureFile(const TBitmap& picture, const std::string& name)
{
    if (EndsWithPng(name))
        QImageFiles().SavePng(picture, name);
    else
        SaveBitmapFile(picture, name);
}

void SaveBitmapFile(const TBitmap& picture, const std::string& name)
{
    WritePlainBitmap(picture, name);
}

TBitmap ReadPictureBytes(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    TBitmap picture;
    if (DecodePlainBitmap(data, size, name, picture))
        return picture;
    return QImageFiles().LoadBytes(data, size, name);
}

std::vector<std::uint8_t> WritePictureBytes(const TBitmap& picture, TPictureType type, int jpegQuality)
{
    (void)jpegQuality;
    switch (type) {
    case TPictureType::Bmp:
        return PlainBitmapBytes(picture);
    case TPictureType::Png:
        return QImageFiles().PngBytes(picture);
    case TPictureType::Jpeg:
        break;
    }
    throw ZovError("Writing JPEG files is not supported yet");
}
