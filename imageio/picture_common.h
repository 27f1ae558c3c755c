// What the picture readers share: one byte source over a file or memory, the
// codec's size limit, the warning sink and flattening onto white.
#pragma once

#include "../bits/file_stream.h"
#include "../codec/zov.h"   // MaxPictureSide

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Throws LimitError "Picture NAME is W x H, larger than 4095 x 4095 for the
// codec" when a side is above the limit.
void CheckPictureSides(std::int64_t width, std::int64_t height, const std::string& name);

// Bytes of a picture file, read in order, from a named file or from memory.
// The first bytes are read at once, so that the kind can be told from them
// without reading them twice.
class TByteSource {
public:
    static constexpr std::size_t HeadSize = 32;

    TByteSource(const std::uint8_t* data, std::size_t size);
    explicit TByteSource(TFileReader& file);

    // Up to count bytes; fewer only at the end. Read errors throw FileError.
    std::size_t Read(void* out, std::size_t count);
    // The file's whole size, as far as it is known (a pipe tells 0).
    std::uint64_t Size();
    // The first bytes, as many as the source holds up to HeadSize.
    const std::uint8_t* Head() const { return FMemory ? FMemory : FHead; }
    std::size_t HeadBytes() const { return FMemory ? std::min(FSize, HeadSize) : FHeadBytes; }

private:
    TFileReader* FFile = nullptr;
    const std::uint8_t* FMemory = nullptr;
    std::size_t FSize = 0;   // of the memory
    std::uint64_t FPos = 0;  // bytes handed out so far
    std::uint8_t FHead[HeadSize] = {};
    std::size_t FHeadBytes = 0;
};

// Receives each warning about a picture that was read anyway, as one line
// without the program's name or a line end, e.g. "NAME has transparency;
// flattened onto white".
using TPictureWarningSink = std::function<void(const std::string& warning)>;

// Replaces the sink and returns the one before. The first sink prints
// "PROGRAM: warning: LINE" on standard error. Safe from any thread.
TPictureWarningSink SetPictureWarningSink(TPictureWarningSink sink);

// Hands a warning to the sink.
void WarnAboutPicture(const std::string& warning);

// The warning that a picture with transparent pixels was flattened.
std::string TransparencyWarning(const std::string& name);

// A colour channel c of a pixel with opacity a (both 0..max) laid over white
// and rounded to the nearest value: (c a + max (max - a)) / max.
inline std::uint32_t OverWhite(std::uint32_t c, std::uint32_t a, std::uint32_t max)
{
    return static_cast<std::uint32_t>(
        (std::uint64_t{c} * a + std::uint64_t{max} * (max - a) + max / 2) / max);
}
