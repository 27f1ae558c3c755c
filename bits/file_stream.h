// File access for the container and picture files: a reader over a named
// file and an atomic writer that never leaves a partial or damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads raw bytes from a named file. Opening failure throws FileError
// "Cannot open file NAME".
class TFileReader {
public:
    explicit TFileReader(const std::string& name);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // Reads up to count bytes; returns how many were read (less at the end).
    // A read error throws FileError.
    std::size_t Read(void* data, std::size_t count);
    // Size of the file in bytes (as it is now).
    std::uint64_t Size();

private:
    std::string FName;
    std::FILE* FFile = nullptr;
};

// Writes a file atomically: the bytes go into a temporary file in the same
// folder, which replaces the named file only on Commit. If anything fails, or
// the writer is destroyed without Commit, the temporary file is removed and
// an existing file of that name is left exactly as it was.
// Failures are caught as they happen; the data is not forced to disk with
// fsync (durability across a power loss is the file system's, as for every
// other picture tool), which would double the time of a large save.
// A name that is a device or pipe (not a regular file) is written directly:
// replacing it by a regular file would destroy it.
// Creation failures throw FileError "Cannot create file NAME"; write
// failures (full disk) throw FileError "Cannot write file NAME: REASON".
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
    // Flushes, syncs and renames the temporary file over the named one.
    void Commit();

private:
    void Discard() noexcept;
    [[noreturn]] void FailWrite(int err);

    std::string FName;
    std::string FTempName;   // empty when writing a device directly
    int FFd = -1;
    bool FDirect = false;
    bool FCommitted = false;
};

// Writes a whole buffer to a named file atomically.
void WriteFileAtomically(const std::string& name, const void* data, std::size_t count);
