// Picture files through QImage, for every format but the plain bitmap. The
// functions live in a module of their own, loaded the first time a picture
// needs them, so that a program converting plain bitmaps never loads Qt.
#pragma once

#include "../codec/bitmap.h"

#include <string>

struct TQImageFiles {
    // Any picture QImage reads, as 24 bits; refuses sides above 4095 from
    // the header where the format tells them. Throws ZovError, LimitError.
    TBitmap (*Load)(const std::string& name);
    // The picture as PNG, atomically. Throws ZovError, FileError.
    void (*SavePng)(const TBitmap& picture, const std::string& name);
};

// The module's functions, loaded on first use from the folder of the
// running program. Throws ZovError when the module cannot be loaded.
const TQImageFiles& QImageFiles();

// The module's one entry point.
extern "C" const TQImageFiles* ZovQImageFiles();
