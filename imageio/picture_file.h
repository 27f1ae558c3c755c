// Picture files to and from the codec's 24-bit picture type.
//
// Reading: plain uncompressed bitmaps through a fast reader of our own,
// every other bitmap variant, PNG and JPEG through QImage; the result is
// always 24 bits per pixel with the file's colours.
// Writing: a plain 24-bit bitmap (BI_RGB) for a ".bmp" name, PNG for a
// ".png" name, atomically (temporary file in the same folder, then rename).
// Failures throw ZovError subclasses whose message names the file.
#pragma once

#include "../codec/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TPictureType { Bmp, Png, Jpeg };

// Throws FileError (cannot be read), ZovError (not a picture) or LimitError
// (wider or higher than 4095 pixels).
TBitmap LoadPictureFile(const std::string& name);

// Format chosen by the name's ending (case-insensitive ".png", else bitmap).
void SavePictureFile(const TBitmap& picture, const std::string& name);

// Always a plain 24-bit bitmap, whatever the name.
void SaveBitmapFile(const TBitmap& picture, const std::string& name);

// A picture file held in memory, of any kind the files are read in; name labels the messages.
TBitmap ReadPictureBytes(const std::uint8_t* data, std::size_t size, const std::string& name);

// The bytes of a picture file of that type (jpegQuality 1..100, used for Jpeg only).
std::vector<std::uint8_t> WritePictureBytes(const TBitmap& picture, TPictureType type, int jpegQuality = 90);
