// The orientation tag of a photograph's Exif block, and the picture turned
// as it says.
#pragma once

#include "../codec/bitmap.h"

#include <cstddef>
#include <cstdint>

// The orientation (1 to 8) that an Exif block gives: the bytes of a JPEG
// APP1 segment after its marker and length, starting "Exif\0\0" and then a
// TIFF header with its first directory. 1 (as stored) when the block is
// none, holds no orientation tag, or the value is out of range; a damaged
// block is read only as far as it is whole.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// The picture as it is to be shown for an orientation 1 to 8: 2 mirrored
// left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored
// along the main diagonal, 6 turned a quarter clockwise, 7 mirrored along
// the other diagonal, 8 turned a quarter anticlockwise.
TBitmap Oriented(TBitmap picture, int orientation);
