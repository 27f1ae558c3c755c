// Picture files to and from the codec's 24-bit picture type, without Qt.
//
// Reading: the kind is told by the file's first bytes, never by its name:
// bitmaps by our own reader (bmp_file.h), PNG through libspng (png_file.h),
// JPEG through libjpeg-turbo (jpeg_file.h); the result is always 24 bits per
// pixel with the file's colours, transparency laid over white (one warning
// through the sink of picture_common.h), a JPEG turned as its Exif
// orientation says. GIF, TIFF and WebP files are refused as kinds not
// supported. Files are opened by the name's bytes as the system gave them.
// Writing: a plain 24-bit bitmap (BI_RGB) for a ".bmp" name, PNG for ".png",
// JPEG for ".jpg" or ".jpeg", atomically (temporary file in the same folder,
// then rename). No library prints: every failure throws a ZovError subclass
// whose one-line message names the file.
#pragma once

#include "../codec/bitmap.h"
#include "picture_common.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TPictureType { Bmp, Png, Jpeg };

// Throws FileError (cannot be read), ZovError (not a picture, a kind not
// supported, damaged or truncated) or LimitError (wider or higher than 4095
// pixels, from the header before any pixel memory).
TBitmap LoadPictureFile(const std::string& name);

// Format chosen by the name's ending (case-insensitive ".png", ".jpg" or
// ".jpeg"; anything else is a bitmap); jpegQuality 1..100 for JPEG only.
void SavePictureFile(const TBitmap& picture, const std::string& name, int jpegQuality = 90);

// Always a plain 24-bit bitmap, whatever the name.
void SaveBitmapFile(const TBitmap& picture, const std::string& name);

// A picture file held in memory, of any kind the files are read in; name labels the messages.
TBitmap ReadPictureBytes(const std::uint8_t* data, std::size_t size, const std::string& name);

// The bytes of a picture file of that type (jpegQuality 1..100, used for Jpeg only).
std::vector<std::uint8_t> WritePictureBytes(const TBitmap& picture, TPictureType type, int jpegQuality = 90);

// The type a name's ending asks for (case-insensitive ".bmp", ".png",
// ".jpg" or ".jpeg"); none for any other name.
std::optional<TPictureType> PictureTypeOfEnding(const std::string& name);

// The type SavePictureFile writes for a name: its ending's, a bitmap for any other.
TPictureType PictureTypeOfName(const std::string& name);
