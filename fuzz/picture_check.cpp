// Fuzz property: any bytes as a picture file give a picture of at most
// 4095 x 4095 that FromBitmap takes, or a ZovError; the bytes read the same
// from memory as from the file, and the picture written as a bitmap and as a
// PNG reads back unchanged.
#include "fuzz_checks.h"
#include "picture_file.h"
#include "zov.h"

#include <cstdio>

std::string CheckPictureInput(const std::uint8_t* data, std::size_t size, const std::string& scratchName)
{
    std::FILE* f = std::fopen(scratchName.c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        throw FileError("Cannot write file " + scratchName);

    // Warnings (transparency) are expected for some inputs: not printed.
    const TPictureWarningSink old = SetPictureWarningSink([](const std::string&) {});
    TBitmap picture;
    try {
        picture = LoadPictureFile(scratchName);
    } catch (const ZovError&) {
        SetPictureWarningSink(old);
        try {
            (void)ReadPictureBytes(data, size, "fuzz input");
        } catch (const ZovError&) {
            return {};  // refused with a message: the expected outcome for most bytes
        }
        return "bytes refused as a file were read from memory";
    }
    TBitmap fromMemory;
    try {
        fromMemory = ReadPictureBytes(data, size, "fuzz input");
    } catch (const ZovError&) {
        SetPictureWarningSink(old);
        return "bytes read as a file were refused from memory";
    }
    SetPictureWarningSink(old);
    if (picture.Width() > MaxPictureSide || picture.Height() > MaxPictureSide)
        return "a picture larger than 4095 x 4095 was read";
    if (!(fromMemory == picture))
        return "reading from memory and from the file give different pictures";
    for (TPictureType type : {TPictureType::Bmp, TPictureType::Png}) {
        const std::vector<std::uint8_t> bytes = WritePictureBytes(picture, type);
        if (!(ReadPictureBytes(bytes.data(), bytes.size(), "written") == picture))
            return type == TPictureType::Bmp ? "the written bitmap reads differently" : "the written PNG reads differently";
    }
    TZOV codec;
    TCodecOptions options;
    options.Threads = 2;
    codec.FromBitmap(picture, options);
    return {};
}
