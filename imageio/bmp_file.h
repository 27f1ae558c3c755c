// Fast reader and writer of plain uncompressed bitmaps, without Qt.
//
// API:
//   TBitmap pic;
//   if (!ReadPlainBitmap("in.bmp", pic))      // false: a variant not handled
//       ...fall back to another reader...    // here (RLE, 1/4/16/32 bits, OS/2)
//   WritePlainBitmap(pic, "out.bmp");         // 24-bit BI_RGB, atomically
//
// Handled on reading: "BM" files with an info header of 40, 64, 108 or 124
// bytes (the sizes QImage reads), one plane, BI_RGB, 24 bits per pixel or 8 bits with a colour table of at
// most 256 entries, bottom-up (positive height) or top-down (negative height),
// rows padded to 4 bytes. The pixels go straight into the picture in one pass.
// Palette indices beyond the table read as black, as QImage does.
//
// Errors (handled variants only; all name the file):
//   FileError  "Cannot open file NAME", read errors
//   LimitError "... larger than 4095 x 4095 ..." before any pixel memory
//   ZovError   "Bitmap file NAME is truncated ..." when the header promises
//              more pixel bytes than the file holds
#pragma once

#include "../codec/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a plain bitmap file into picture. Returns false, leaving picture
// untouched, when the file is not a variant handled here.
[[nodiscard]] bool ReadPlainBitmap(const std::string& name, TBitmap& picture);

// The same over bytes in memory; name only labels error messages.
[[nodiscard]] bool DecodePlainBitmap(const std::uint8_t* data, std::size_t size, const std::string& name,
                                     TBitmap& picture);

// Writes a 24-bit BI_RGB bottom-up bitmap with a 40-byte info header,
// atomically (temporary file in the same folder, then rename).
// An empty picture throws ZovError.
void WritePlainBitmap(const TBitmap& picture, const std::string& name);

// The bytes WritePlainBitmap writes.
std::vector<std::uint8_t> PlainBitmapBytes(const TBitmap& picture);
