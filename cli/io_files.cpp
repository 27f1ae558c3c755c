// Reading inputs whole, telling pictures from zov files, refusing outputs
// that would overwrite an input.
#include "io_files.h"

#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"
#include "../imageio/picture_kind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

bool IsStandardStream(const std::string& name) { return name == "-"; }

std::string InputLabel(const std::string& name) { return IsStandardStream(name) ? "standard input" : name; }

namespace {

// A named input or standard input, read on in pieces.
class TInput {
public:
    explicit TInput(const std::string& name)
        : FName(InputLabel(name)), FFile(IsStandardStream(name) ? nullptr : std::make_unique<TFileReader>(name))
    {
    }
    std::vector<std::uint8_t> Read(std::uint64_t limit)
    {
        return FFile ? FFile->ReadToEnd(limit) : ReadDescriptorToEnd(STDIN_FILENO, FName, limit);
    }
    // Up to limit more bytes appended to bytes.
    void ReadOnto(std::vector<std::uint8_t>& bytes, std::uint64_t limit)
    {
        if (FFile) {
            FFile->ReadToEnd(bytes, limit);
            return;
        }
        const std::vector<std::uint8_t> more = ReadDescriptorToEnd(STDIN_FILENO, FName, limit);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }

private:
    std::string FName;
    std::unique_ptr<TFileReader> FFile;
};

// Larger than any picture file of 4095 x 4095 pixels: an uncompressed
// bitmap is 48 MiB, a PNG that fails to compress little more.
constexpr std::uint64_t MostPictureFileBytes = std::uint64_t{256} << 20;

} // namespace

std::vector<std::uint8_t> ReadPictureInput(const std::string& name)
{
    std::vector<std::uint8_t> bytes = TInput(name).Read(MostPictureFileBytes + 1);
    if (bytes.size() > MostPictureFileBytes)
        throw ZovError(InputLabel(name) + " is longer than any picture file of at most 4095 x 4095 pixels (256 MiB)");
    return bytes;
}

std::vector<std::uint8_t> ReadZovInput(const std::string& name)
{
    TInput input(name);
    std::vector<std::uint8_t> bytes = input.Read(4);
    if (bytes.size() == 4) {
        const std::int32_t words = static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                             static_cast<std::uint32_t>(bytes[3]) << 24);
        if (words > 0) {
            // A bogus count from an endless pipe costs at most this much; a
            // stream that needed the words beyond it reads as truncated.
            constexpr std::uint64_t MostStreamBytes = std::uint64_t{1} << 30;
            input.ReadOnto(bytes, std::min(MostStreamBytes, std::uint64_t{4} * static_cast<std::uint32_t>(words)));
        }
    }
    return bytes;
}

void RefusePictureAsZov(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    const TFileKind kind = SniffFileKind(bytes.data(), bytes.size());
    if (kind != TFileKind::Zov)
        throw ZovError(name + " is not a zov file (it is a " + FileKindName(kind) + " picture)");
}

void RefuseSameFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    struct TFile {
        const std::string* Name;
        const char* Role;
        dev_t Device;
        ino_t Inode;
    };
    std::vector<TFile> seen;
    auto check = [&seen](const std::string& name, const char* role, bool compare) {
        struct stat st {};
        if (IsStandardStream(name) || stat(name.c_str(), &st) != 0)
            return;   // a new name: the writer says what is wrong with it, if anything
        for (const TFile& f : seen)
            if (compare && f.Device == st.st_dev && f.Inode == st.st_ino)
                throw ZovError(name + " is the same file as the " + f.Role + " " + *f.Name + "; nothing was written");
        seen.push_back({&name, role, st.st_dev, st.st_ino});
    };
    for (const std::string& name : inputs)
        check(name, "input", false);
    for (const std::string& name : outputs)
        check(name, "output", true);
}

void RefuseTerminalOutput()
{
    if (isatty(STDOUT_FILENO))
        throw ZovError("standard output is a terminal: redirect it to a file or a pipe");
}

void WriteStandardOutput(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t done = write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            throw FileError(std::string("Cannot write file standard output: ") +
                            std::strerror(done < 0 ? errno : ENOSPC));
        at += static_cast<std::size_t>(done);
    }
}
