// File reader and atomic file writer over POSIX calls.
#include "file_stream.h"

#include "zov_errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

TFileReader::TFileReader(const std::string& name) : FName(name)
{
    FFile = std::fopen(name.c_str(), "rb");
    struct stat st {};
    if (FFile && (fstat(fileno(FFile), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FFile)
        throw FileError("Cannot open file " + name);
}

TFileReader::~TFileReader()
{
    if (FFile)
        std::fclose(FFile);
}

std::size_t TFileReader::Read(void* data, std::size_t count)
{
    std::size_t got = std::fread(data, 1, count, FFile);
    if (got < count && std::ferror(FFile))
        throw FileError("Cannot read file " + FName + ": " + std::strerror(errno));
    return got;
}

std::uint64_t TFileReader::Size()
{
    struct stat st {};
    if (fstat(fileno(FFile), &st) != 0)
        throw FileError("Cannot read file " + FName + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

std::string FolderOf(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

std::string BaseOf(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& name) : FName(name)
{
    struct stat target {};
    bool exists = stat(name.c_str(), &target) == 0;
    if (name.empty() || name.back() == '/' || (exists && S_ISDIR(target.st_mode)))
        throw FileError("Cannot create file " + name);
    if (exists && !S_ISREG(target.st_mode)) {
        FFd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (FFd < 0)
            throw FileError("Cannot create file " + name);
        FDirect = true;
        return;
    }

    std::string pattern = FolderOf(name) + "/." + BaseOf(name) + ".tmp-XXXXXX";
    FFd = mkstemp(pattern.data());
    if (FFd < 0)
        throw FileError("Cannot create file " + name);
    FTempName = pattern;

    // A replaced file keeps its mode; a new one gets the usual 0666 less umask.
    mode_t mode;
    if (exists) {
        mode = target.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(FFd, mode) != 0) {
        Discard();
        throw FileError("Cannot create file " + name);
    }
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    if (!FCommitted)
        Discard();
}

void TAtomicFileWriter::Discard() noexcept
{
    if (FFd >= 0) {
        close(FFd);
        FFd = -1;
    }
    if (!FTempName.empty()) {
        unlink(FTempName.c_str());
        FTempName.clear();
    }
}

void TAtomicFileWriter::FailWrite(int err)
{
    Discard();
    throw FileError("Cannot write file " + FName + ": " + std::strerror(err));
}

void TAtomicFileWriter::Write(const void* data, std::size_t count)
{
    const TPiece piece{data, count};
    WritePieces(&piece, 1);
}

void TAtomicFileWriter::WritePieces(const TPiece* pieces, std::size_t count)
{
    if (FFd < 0)
        throw FileError("Cannot write file " + FName);
    constexpr std::size_t MostPerCall = 1024;   // IOV_MAX on Linux
    iovec vec[MostPerCall];
    std::size_t next = 0;       // the first piece not yet in vec
    std::size_t used = 0, at = 0;   // vec[at .. used) still to write
    while (at < used || next < count) {
        if (at == used) {
            used = at = 0;
            while (used < MostPerCall && next < count) {
                if (pieces[next].Size != 0)
                    vec[used++] = {const_cast<void*>(pieces[next].Data), pieces[next].Size};
                ++next;
            }
            if (used == 0)
                break;
        }
        ssize_t done = writev(FFd, vec + at, static_cast<int>(used - at));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            FailWrite(errno);
        }
        if (done == 0)
            FailWrite(ENOSPC);
        // Past the pieces written whole, into the one written in part.
        std::size_t left = static_cast<std::size_t>(done);
        while (at < used && left >= vec[at].iov_len)
            left -= vec[at++].iov_len;
        if (left != 0) {
            vec[at].iov_base = static_cast<char*>(vec[at].iov_base) + left;
            vec[at].iov_len -= left;
        }
    }
}

void TAtomicFileWriter::Commit()
{
    if (FFd < 0)
        throw FileError("Cannot write file " + FName);
    if (FDirect) {
        int fd = FFd;
        FFd = -1;
        if (close(fd) != 0)
            throw FileError("Cannot write file " + FName + ": " + std::strerror(errno));
        FCommitted = true;
        return;
    }
    int fd = FFd;
    FFd = -1;
    if (close(fd) != 0) {
        int err = errno;
        FFd = -1;
        unlink(FTempName.c_str());
        FTempName.clear();
        throw FileError("Cannot write file " + FName + ": " + std::strerror(err));
    }
    if (rename(FTempName.c_str(), FName.c_str()) != 0) {
        unlink(FTempName.c_str());
        FTempName.clear();
        throw FileError("Cannot create file " + FName);
    }
    FTempName.clear();
    FCommitted = true;
}

void WriteFileAtomically(const std::string& name, const void* data, std::size_t count)
{
    TAtomicFileWriter writer(name);
    writer.Write(data, count);
    writer.Commit();
}
