// The kind of a file, told by its first bytes, never by its name.
//
// A zov container has no magic number: it starts with its word count, a
// little-endian multiple of 256, so its first byte is always 0. None of the
// picture signatures below starts with a 0 byte, so a file recognised as a
// picture is never a zov file that an encoder wrote, and anything that is not
// recognised is taken for a zov container (and judged by its reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class TFileKind { Zov, Bmp, Png, Jpeg, Gif, Tiff, WebP };

// Bytes needed to tell every kind apart; fewer are fine (a short file is
// simply not recognised as a picture).
constexpr std::size_t FileKindProbeSize = 12;

TFileKind SniffFileKind(const std::uint8_t* data, std::size_t size);

// Reads the first bytes of the file. A file that cannot be opened or read
// throws FileError naming the file and the system's reason, worded as the
// file streams word theirs ("Cannot open file NAME: REASON").
TFileKind SniffFileKind(const std::string& name);

// "zov", "BMP", "PNG", "JPEG", "GIF", "TIFF", "WebP".
const char* FileKindName(TFileKind kind);
