// Byte sources, the size limit and the warning sink of the picture readers.
#include "picture_common.h"

#include "../bits/zov_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

// Feeds the picture readers their bytes and carries their warnings. A TByteSource over a file
// takes the head at construction, then Read hands those bytes out again before going on in the
// file, so a reader starts at byte 0 after the kind was told. Warnings go through one process-wide
// sink, guarded by a mutex.
void CheckPictureSides(std::int64_t width, std::int64_t height, const std::string& name)
{
    if (width > MaxPictureSide || height > MaxPictureSide)
        throw LimitError("Picture " + name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                         ", larger than 4095 x 4095 for the codec");
}

TByteSource::TByteSource(const std::uint8_t* data, std::size_t size) : FMemory(data), FSize(size) {}

TByteSource::TByteSource(TFileReader& file) : FFile(&file)
{
    FHeadBytes = file.Read(FHead, HeadSize);
}

std::size_t TByteSource::Read(void* out, std::size_t count)
{
    auto* to = static_cast<std::uint8_t*>(out);
    if (FMemory) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, FSize - FPos));
        if (count > 0)
            std::memcpy(to, FMemory + FPos, count);
        FPos += count;
        return count;
    }
    std::size_t got = 0;
    // A first Read of 54 bytes takes 32 from the head and 22 from the file.
    if (FPos < FHeadBytes) {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(count, FHeadBytes - FPos));
        std::memcpy(to, FHead + FPos, got);
        FPos += got;
        if (got == count || FHeadBytes < HeadSize)
            return got;   // a head shorter than HeadSize was the whole file
    }
    const std::size_t rest = FFile->Read(to + got, count - got);
    FPos += rest;
    return got + rest;
}

std::uint64_t TByteSource::Size()
{
    return FMemory ? FSize : FFile->Size();
}

namespace {

std::mutex SinkMutex;

void PrintWarning(const std::string& warning)
{
    std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, warning.c_str());
}

TPictureWarningSink& Sink()
{
    // Built on first use, so a warning during static initialisation of another unit still finds
    // it.
    static TPictureWarningSink sink = PrintWarning;
    return sink;
}

} // namespace

TPictureWarningSink SetPictureWarningSink(TPictureWarningSink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex);
    // The swap leaves the former sink in the parameter, which is returned.
    std::swap(Sink(), sink);
    return sink;
}

void WarnAboutPicture(const std::string& warning)
{
    // Called as a copy outside the lock, so a sink may itself warn or replace the sink without
    // deadlock.
    TPictureWarningSink sink;
    {
        std::lock_guard<std::mutex> lock(SinkMutex);
        sink = Sink();
    }
    if (sink)
        sink(warning);
}

std::string TransparencyWarning(const std::string& name)
{
    return name + " has transparency; flattened onto white";
}
