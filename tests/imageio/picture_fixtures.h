// Helpers for the picture file tests: scratch folders, file bytes, small
// synthetic pictures, and ImageMagick making variants and reading them as
// the reference.
#pragma once

#include "../../codec/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }
    // Names in the folder, sorted (hidden ones included).
    std::vector<std::string> List() const;

private:
    std::string FPath;
};

std::vector<std::uint8_t> ReadBytes(const std::string& name);
void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);

// Little-endian fields of a file's bytes.
std::uint32_t Field16(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::uint32_t Field32(const std::vector<std::uint8_t>& bytes, std::size_t at);
void SetField32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// A picture of width x height whose pixels use at most `colours` distinct
// colours (0: any), from a fixed seed.
TBitmap MakePicture(int width, int height, int colours, std::uint32_t seed = 1);

// The bottom-up bitmap's rows put top-down, with the height field negated.
std::vector<std::uint8_t> ToTopDown(const std::vector<std::uint8_t>& bottomUp);

// The picture as ImageMagick reads it (with the options given before the
// output, e.g. "-auto-orient"), as blue, green, red bytes; an empty picture
// when ImageMagick is missing or cannot read it.
TBitmap ReadWithImageMagick(const std::string& name, const std::string& options = "");

// Runs /usr/bin/convert with the arguments (a shell command line);
// false when ImageMagick is not installed or fails.
bool HaveImageMagick();
bool RunConvert(const std::string& arguments);
