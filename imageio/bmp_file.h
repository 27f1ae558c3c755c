// Bitmap files, read and written by our own code, without any library.
//
// API:
//   TBitmap pic;
//   if (!ReadPlainBitmap("in.bmp", pic))      // false: the file is no bitmap
//       ...another kind of picture...        // (it does not start with "BM")
//   WritePlainBitmap(pic, "out.bmp");         // 24-bit BI_RGB, atomically
//
// Read: every kind of bitmap in use: the 12-byte OS/2 1 header, the OS/2 2
// header (16 to 64 bytes), the Windows headers of 40, 52, 56, 108 and 124
// bytes; 1, 4 and 8 bits per pixel with a colour table (indices beyond it
// read as black), 16, 24 and 32 bits; bit fields of any width, each scaled
// to 8 bits exactly (a 5-bit 31 is 255, rounded to the nearest); RLE8 and
// RLE4 (pixels the runs skip take colour 0 of the table, as in a cleared
// picture); bottom-up and top-down rows. A 32-bit alpha channel that is not
// all 0 (files that leave it unset) is laid over white, with one warning.
// Plain 24-bit and 8-bit files go straight into the picture, one pass.
//
// Errors (all name the file):
//   FileError  "Cannot open file NAME", read errors
//   LimitError "Picture NAME is W x H, larger than 4095 x 4095 ..." from the
//              header, before any pixel memory is taken
//   ZovError   "Bitmap file NAME is truncated" when the file ends before the
//              pixels it promises (never padded), "Bitmap file NAME is
//              damaged (REASON)", "Bitmap file NAME: this kind of bitmap is
//              not supported (REASON)" (OS/2 Huffman and RLE24, embedded JPEG
//              or PNG, 2 and 64 bits per pixel)
#pragma once

#include "../codec/bitmap.h"
#include "picture_common.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a bitmap file into picture. Returns false, leaving picture
// untouched, when the file does not start with "BM".
[[nodiscard]] bool ReadPlainBitmap(const std::string& name, TBitmap& picture);

// The same over bytes in memory; name only labels error messages.
[[nodiscard]] bool DecodePlainBitmap(const std::uint8_t* data, std::size_t size, const std::string& name,
                                     TBitmap& picture);

// The bitmap the source holds (which starts with "BM").
TBitmap ReadBitmapFile(TByteSource& source, const std::string& name);

// Writes a 24-bit BI_RGB bottom-up bitmap with a 40-byte info header,
// atomically (temporary file in the same folder, then rename).
// An empty picture throws ZovError.
void WritePlainBitmap(const TBitmap& picture, const std::string& name);

// The bytes WritePlainBitmap writes.
std::vector<std::uint8_t> PlainBitmapBytes(const TBitmap& picture);
