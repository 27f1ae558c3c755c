// Picture files through the fast bitmap path or QImage, saved atomically.
#include "picture_file.h"

#include "bmp_file.h"
#include "qimage_files.h"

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
