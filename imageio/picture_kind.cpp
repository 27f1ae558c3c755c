// Picture signatures: the fixed bytes each kind's files begin with.
#include "picture_kind.h"

#include "../bits/zov_errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The size test comes first, so a short or empty buffer gives false and nothing past it is read.
// The length is passed in because the TIFF signatures hold a 0 byte, where strlen would stop.
bool StartsWith(const std::uint8_t* data, std::size_t size, std::size_t at, const char* magic,
                std::size_t length)
{
    return size >= at + length && std::memcmp(data + at, magic, length) == 0;
}

}  // namespace

TFileKind SniffFileKind(const std::uint8_t* data, std::size_t size)
{
    if (StartsWith(data, size, 0, "BM", 2))
        return TFileKind::Bmp;
    if (StartsWith(data, size, 0, "\x89PNG\r\n\x1a\n", 8))
        return TFileKind::Png;
    if (StartsWith(data, size, 0, "\xff\xd8\xff", 3))
        return TFileKind::Jpeg;
    if (StartsWith(data, size, 0, "GIF87a", 6) || StartsWith(data, size, 0, "GIF89a", 6))
        return TFileKind::Gif;
    if (StartsWith(data, size, 0, "II*\0", 4) || StartsWith(data, size, 0, "MM\0*", 4))
        return TFileKind::Tiff;
    // RIFF is a container that other formats share, so bytes 8 to 11 must also match. 8 + 4 = 12
    // is the furthest any signature reaches, hence FileKindProbeSize.
    if (StartsWith(data, size, 0, "RIFF", 4) && StartsWith(data, size, 8, "WEBP", 4))
        return TFileKind::WebP;
    // Empty and very short input ends here too.
    return TFileKind::Zov;
}

TFileKind SniffFileKind(const std::string& name)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw FileError("Cannot open file " + name + ": " + std::strerror(errno));
    std::uint8_t head[FileKindProbeSize];
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the 12 bytes are there
    // or the file ends.
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close may change errno.
            const int err = errno;
            ::close(fd);
            throw FileError("Cannot read file " + name + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return SniffFileKind(head, got);
}

const char* FileKindName(TFileKind kind)
{
    switch (kind) {
    case TFileKind::Zov: return "zov";
    case TFileKind::Bmp: return "BMP";
    case TFileKind::Png: return "PNG";
    case TFileKind::Jpeg: return "JPEG";
    case TFileKind::Gif: return "GIF";
    case TFileKind::Tiff: return "TIFF";
    case TFileKind::WebP: return "WebP";
    }
    return "zov";
}
