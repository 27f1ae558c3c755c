// File access for the container and picture files: a reader over a named
// file and an atomic writer that never leaves a partial or damaged file.
//
// Every failure is a FileError whose message says what was being done, names
// the file and gives the system's reason:
//   "Cannot open file NAME: REASON"    (reading)
//   "Cannot read file NAME: REASON"
//   "Cannot create file NAME: REASON"  (writing)
//   "Cannot write file NAME: REASON"
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Reads raw bytes from a named file, a pipe or a device. A folder is refused
// as the system refuses reading it.
class TFileReader {
public:
    explicit TFileReader(const std::string& name);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // Reads up to count bytes; returns how many were read (less only at the
    // end). A read error throws FileError.
    std::size_t Read(void* data, std::size_t count);
    // Size of the file in bytes as it is now; 0 for a pipe or a device.
    std::uint64_t Size();
    // Whether it is a regular file (whose Size means something).
    bool IsRegular() const { return FRegular; }
    // Everything from here to the end, but no more than limit bytes.
    std::vector<std::uint8_t> ReadToEnd(std::uint64_t limit = UINT64_MAX);
    // The same appended to bytes, without a copy.
    void ReadToEnd(std::vector<std::uint8_t>& bytes, std::uint64_t limit);

private:
    std::string FName;
    std::FILE* FFile = nullptr;
    bool FRegular = false;
};

// The bytes of an open descriptor up to its end (standard input, say), but
// no more than limit; name labels the read error.
std::vector<std::uint8_t> ReadDescriptorToEnd(int fd, const std::string& name, std::uint64_t limit = UINT64_MAX);

// Writes a file atomically: the bytes go into a temporary file in the same
// folder, which replaces the named file only on Commit. If anything fails, or
// the writer is destroyed without Commit, the temporary file is removed and
// an existing file of that name is left exactly as it was.
// - Failures are caught as they happen; the data is not forced to disk with
//   fsync (durability across a power loss is the file system's, as for every
//   other picture tool), which would double the time of a large save.
// - A symbolic link is written through: its final target is replaced, the
//   link stays.
// - A character device (/dev/null, a terminal) is written directly: replacing
//   it by a regular file would destroy it. Any other name that is not a
//   regular file (a pipe, a socket, a block device) is refused at once,
//   without waiting for a reader.
// - A new file gets mode 0666 less the umask (the kernel applies it, or the
//   folder's default ACL); a replaced file keeps its permission bits, never
//   set-user-ID, set-group-ID or sticky.
// - The temporary file's name always fits the file system's name limit, its
//   descriptor is closed on exec, and it is removed when the process ends by
//   SIGINT, SIGTERM or SIGHUP during the write. SIGXFSZ (a file size limit)
//   does not end the process: the write fails with "File too large".
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const std::string& name);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    void Write(const void* data, std::size_t count);
    // Writes the pieces one after the other, as many as the system takes
    // per call, without copying them together first.
    struct TPiece {
        const void* Data;
        std::size_t Size;
    };
    void WritePieces(const TPiece* pieces, std::size_t count);
    // Closes and renames the temporary file over the named one.
    void Commit();

private:
    void Discard() noexcept;
    [[noreturn]] void FailWrite(int err);

    std::string FName;        // as given, for the messages
    std::string FTarget;      // the file really replaced (symbolic links followed)
    std::unique_ptr<char[]> FTempName;   // null when writing a device directly
    int FFd = -1;
    bool FDirect = false;
    bool FCommitted = false;
};

// Writes a whole buffer to a named file atomically.
void WriteFileAtomically(const std::string& name, const void* data, std::size_t count);
