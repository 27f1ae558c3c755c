// The zov container file (docs/format.md, "Container").
#include "zovbits.h"

#include "file_stream.h"
#include "zov_errors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

void PutWord(std::uint8_t* p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

std::uint32_t GetWord(const std::uint8_t* p, std::size_t available)
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4 && i < available; ++i)
        w |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return w;
}

} // namespace

std::vector<std::uint8_t> TZOVbits::ContainerBytes() const
{
    // The whole array, not only the bits up to the cursor.
    std::int64_t n = (static_cast<std::int64_t>(FCapacity) + 31) / 32;
    std::vector<std::uint8_t> bytes(4 + 4 * static_cast<std::size_t>(n));
    PutWord(bytes.data(), static_cast<std::uint32_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        PutWord(bytes.data() + 4 + 4 * i, WordAt(i));
    return bytes;
}

void TZOVbits::WriteContainer(TAtomicFileWriter& file) const
{
    if constexpr (std::endian::native != std::endian::little) {
        const std::vector<std::uint8_t> bytes = ContainerBytes();
        file.Write(bytes.data(), bytes.size());
        return;
    }
    // Little-endian words are the file's bytes already; words of the array
    // that are not held are zero.
    const std::int64_t n = (static_cast<std::int64_t>(FCapacity) + 31) / 32;
    std::uint8_t count[4];
    PutWord(count, static_cast<std::uint32_t>(n));
    const std::int64_t held = std::min(n, FHeldWords);
    static const std::uint32_t zeros[1024] = {};
    std::vector<TAtomicFileWriter::TPiece> pieces = {{count, 4}};
    if (held > 0)
        pieces.push_back({FWords.get(), static_cast<std::size_t>(held) * 4});
    for (std::int64_t w = held; w < n; w += 1024)
        pieces.push_back({zeros, static_cast<std::size_t>(std::min<std::int64_t>(1024, n - w)) * 4});
    file.WritePieces(pieces.data(), pieces.size());
}

void TZOVbits::SaveToFile(const std::string& name) const
{
    TAtomicFileWriter file(name);
    WriteContainer(file);
    file.Commit();
}

void TZOVbits::LoadFromBytes(const std::uint8_t* data, std::size_t size, const std::string& what)
{
    if (size < 4)
        throw DamagedStreamError(what + " is damaged: it is shorter than its 4-byte word count");
    std::int32_t n = static_cast<std::int32_t>(GetWord(data, 4));
    if (n < 0)
        throw DamagedStreamError(what + " is damaged: its word count is negative");
    // Words the file announces but does not hold read as 0; memory is taken
    // only for the words really present, so a bogus count costs nothing.
    std::size_t present = (size - 4 + 3) / 4;
    std::int64_t held = std::min<std::int64_t>(n, static_cast<std::int64_t>(present));
    TWordArray words = held > 0 ? AllocateWords(static_cast<std::size_t>(held)) : TWordArray();
    // Whole words are little-endian, as in memory here; a last partial one
    // has its missing high bytes 0.
    std::int64_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        i = std::min<std::int64_t>(held, static_cast<std::int64_t>((size - 4) / 4));
        if (i > 0)
            std::memcpy(words.get(), data + 4, static_cast<std::size_t>(i) * 4);
    }
    for (; i < held; ++i) {
        std::size_t offset = 4 + 4 * static_cast<std::size_t>(i);
        words[i] = GetWord(data + offset, size - offset);
    }
    FWords = std::move(words);
    FHeldWords = held;
    FAllocated = held;
    FWordCount = n;
    FPosition = 0;
    FSource = what;
}

void TZOVbits::LoadFromFile(const std::string& name)
{
    TFileReader file(name);
    std::uint8_t head[4];
    std::size_t got = file.Read(head, 4);
    std::vector<std::uint8_t> bytes(head, head + got);
    if (got == 4) {
        std::int32_t n = static_cast<std::int32_t>(GetWord(head, 4));
        if (n > 0) {
            // No more than the count announces, and no more than is there:
            // a pipe is read to its end as a file is.
            std::vector<std::uint8_t> body = file.ReadToEnd(static_cast<std::uint64_t>(n) * 4);
            bytes.insert(bytes.end(), body.begin(), body.end());
        }
    }
    LoadFromBytes(bytes.data(), bytes.size(), "zov file " + name);
}
