// Picture files: the reader chosen by content, the writer by name.
#include "picture_file.h"

#include "bmp_file.h"
#include "jpeg_file.h"
#include "picture_kind.h"
#include "png_file.h"
#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"

#include <algorithm>
#include <cctype>

namespace {

// Joins the picture formats behind one way to load and one to save. Loading goes by content:
// ReadPicture looks at the source's first bytes and passes the source, still at its start, to the
// matching reader. Saving goes by the name's ending, with BMP as the fallback, so a file's ending
// has no say in how it is read.
constexpr char SupportedKinds[] = "BMP, PNG, JPEG";

// The ending must be given in lower case, as the name's tail alone is lowered: "photo.JPG" matches
// ".jpg".
bool EndsWith(const std::string& name, const std::string& ending)
{
    if (name.size() < ending.size())
        return false;
    std::string tail = name.substr(name.size() - ending.size());
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ending;
}

TBitmap ReadPicture(TByteSource& source, const std::string& name)
{
    const TFileKind kind = SniffFileKind(source.Head(), source.HeadBytes());
    switch (kind) {
    case TFileKind::Bmp:
        return ReadBitmapFile(source, name);
    case TFileKind::Png:
        return ReadPngFile(source, name);
    case TFileKind::Jpeg:
        return ReadJpegFile(source, name);
    case TFileKind::Gif:
    case TFileKind::Tiff:
    case TFileKind::WebP:
        throw ZovError(name + ": this kind of picture is not supported (" + FileKindName(kind) +
                       "; supported kinds: " + SupportedKinds + ")");
    // Recognised, but no picture, so it shares the error below.
    case TFileKind::Zov:
        break;
    }
    throw ZovError(name + " is not a picture (supported kinds: " + std::string(SupportedKinds) + ")");
}

} // namespace

TBitmap LoadPictureFile(const std::string& name)
{
    // The source keeps a pointer to the reader, so the reader has to be declared first and outlive
    // it.
    TFileReader reader(name);
    TByteSource source(reader);
    return ReadPicture(source, name);
}

TBitmap ReadPictureBytes(const std::uint8_t* data, std::size_t size, const std::string& name)
{
    TByteSource source(data, size);
    return ReadPicture(source, name);
}

std::optional<TPictureType> PictureTypeOfEnding(const std::string& name)
{
    if (EndsWith(name, ".bmp"))
        return TPictureType::Bmp;
    if (EndsWith(name, ".png"))
        return TPictureType::Png;
    if (EndsWith(name, ".jpg") || EndsWith(name, ".jpeg"))
        return TPictureType::Jpeg;
    return std::nullopt;
}

TPictureType PictureTypeOfName(const std::string& name)
{
    // A name such as "scan.tiff", or one without an ending, is therefore written as BMP.
    return PictureTypeOfEnding(name).value_or(TPictureType::Bmp);
}

std::vector<std::uint8_t> WritePictureBytes(const TBitmap& picture, TPictureType type, int jpegQuality)
{
    switch (type) {
    case TPictureType::Png:
        return PngBytes(picture);
    case TPictureType::Jpeg:
        return JpegBytes(picture, jpegQuality);
    case TPictureType::Bmp:
        break;
    }
    return PlainBitmapBytes(picture);
}

void SavePictureFile(const TBitmap& picture, const std::string& name, int jpegQuality)
{
    const TPictureType type = PictureTypeOfName(name);
    if (type == TPictureType::Bmp) {
        SaveBitmapFile(picture, name);
        return;
    }
    // Checked here so that the error names the file, which the encoders are not told.
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw ZovError("Cannot write an empty picture to " + name);
    // The whole file is encoded in memory first, so a failed encoding leaves an existing file of
    // that name as it was.
    const std::vector<std::uint8_t> bytes = WritePictureBytes(picture, type, jpegQuality);
    WriteFileAtomically(name, bytes.data(), bytes.size());
}

void SaveBitmapFile(const TBitmap& picture, const std::string& name)
{
    WritePlainBitmap(picture, name);
}
