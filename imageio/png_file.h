// PNG files through libspng: every colour type and depth read, limits set
// before decoding, damage refused; plain 8-bit RGB written fast.
#pragma once

#include "../codec/bitmap.h"
#include "picture_common.h"

#include <cstdint>
#include <string>
#include <vector>

// The PNG file the source holds, as 24 bits: palette, grey, grey with alpha,
// RGB and RGBA of every depth, interlaced or not. 16-bit samples are rounded
// to 8 bits (v / 257 to the nearest); transparent pixels (an alpha channel or
// a transparency chunk) are laid over white, with one warning.
// Throws LimitError for sides above 4095 (from the header, before decoding),
// ZovError "PNG file NAME is truncated" (the file ends before its end chunk)
// and "PNG file NAME is damaged (REASON)" (checksums, bad data, chunks over
// the size limits).
TBitmap ReadPngFile(TByteSource& source, const std::string& name);

// The picture as an 8-bit RGB PNG file, quickly compressed (the up filter,
// zlib level 1 with run-length matching).
std::vector<std::uint8_t> PngBytes(const TBitmap& picture);
