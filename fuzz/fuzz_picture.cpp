// Fuzz target: any bytes as a picture file through imageio into FromBitmap.
//
// The bytes go to a temporary file read by LoadPictureFile (the fast bitmap
// path, else QImage). Allowed outcomes: a picture of at most 4095 x 4095, or
// a ZovError (not a picture, truncated, too large). When the fast path takes
// the bytes, QImage must read them to the same pixels.
#include "bmp_file.h"
#include "picture_file.h"
#include "zov.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Scratch file of this process; plain storage, since an exit handler removes
// the file after static objects may already be gone.
char TempFile[4096];

std::string TempName() { return TempFile; }

void WriteTemp(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(TempName().c_str(), "wb");
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();  // the fuzzer's own scratch file
}

// When the fast path reads the bytes, QImage must agree pixel for pixel.
void CompareWithQImage(const std::uint8_t* data, std::size_t size, const TBitmap& fast)
{
    QImage image;
    if (!image.loadFromData(data, static_cast<int>(size), "BMP"))
        std::abort();  // the fast path took a file QImage refuses
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.width() != fast.Width() || image.height() != fast.Height())
        std::abort();
    for (int y = 0; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), fast.ScanLine(y), static_cast<std::size_t>(fast.Stride())) != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    BuildBinomTables();
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(TempFile, sizeof TempFile, "%s/zov-fuzz-picture-%d", dir && *dir ? dir : "/tmp",
                  static_cast<int>(::getpid()));
    std::atexit([] { std::remove(TempFile); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteTemp(data, size);
    TBitmap picture;
    try {
        picture = LoadPictureFile(TempName());
    } catch (const ZovError&) {
        return 0;  // refused with a message: the expected outcome for most bytes
    }
    if (picture.Width() > MaxPictureSide || picture.Height() > MaxPictureSide)
        std::abort();

    TBitmap fast;
    bool fastPath = false;
    try {
        fastPath = DecodePlainBitmap(data, size, "fuzz input", fast);
    } catch (const ZovError&) {
        std::abort();  // LoadPictureFile read what the same reader refuses in memory
    }
    if (fastPath) {
        if (!(fast == picture))
            std::abort();
        CompareWithQImage(data, size, fast);
    }

    TZOV codec;
    codec.FromBitmap(picture);
    return 0;
}
