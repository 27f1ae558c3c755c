// JPEG files through libjpeg-turbo: every kind read under control (a scan
// limit, damage as an error, Exif orientation), and written at a quality.
#pragma once

#include "../codec/bitmap.h"
#include "picture_common.h"

#include <cstdint>
#include <string>
#include <vector>

// Scans a file may hold; progressive files from cameras and tools have about
// ten, while every further scan costs a pass over the whole picture.
constexpr int MaxJpegScans = 500;

// The JPEG file the source holds, as 24 bits: baseline and progressive,
// grey, YCbCr with any chroma sampling, RGB, and CMYK or YCCK (inks taken
// off white, each channel (255 - C)(255 - K) / 255, with Adobe's inverted
// storage read as such), turned and mirrored as its Exif orientation says.
// Throws LimitError for sides above 4095 (from the header, before the
// pixels), ZovError "JPEG file NAME is truncated" (it ends early), "JPEG file
// NAME is damaged (REASON)" (bad data, also where the library would only warn
// and go on), "JPEG file NAME has more than 500 scans" (stopped while
// reading the 501st), "JPEG file NAME: this kind of JPEG is not supported
// (REASON)" (12-bit samples, lossless or hierarchical coding).
TBitmap ReadJpegFile(TByteSource& source, const std::string& name);

// The picture as a baseline JPEG file at the quality (1 to 100, else
// ZovError): chroma at full resolution from quality 90 up, halved both ways
// below; optimised Huffman tables.
std::vector<std::uint8_t> JpegBytes(const TBitmap& picture, int quality);
