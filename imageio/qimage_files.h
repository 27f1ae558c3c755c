// Picture files through QImage, for every format but the plain bitmap. The
// functions live in a module of their own, loaded the first time a picture
// needs them, so that a program converting plain bitmaps never loads Qt.
#pragma once

#include "../codec/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TQImageFiles {
    // Any picture QImage reads, as 24 bits; refuses sides above 4095 from
    // the header where the format tells them. Throws ZovError, LimitError.
    TBitmap (*Load)(const std::string& name);
    // The picture as PNG, atomically. Throws ZovError, FileError.
    void (*SavePng)(const TBitmap& picture, const std::string& name);
    // The same two over bytes in memory; name labels the messages.
    TBitmap (*LoadBytes)(const std::uint8_t* data, std::size_t size, const std::string& name);
    std::vector<std::uint8_t> (*PngBytes)(const TBitmap& picture);
};

// The module's functions, loaded on first use from the folder of the
// running program. Throws ZovError when the module cannot be loaded.
const TQImageFiles& QImageFiles();

// The module's one entry point.
extern "C" const TQImageFiles* ZovQImageFiles();
