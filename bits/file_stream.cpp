// File reader and atomic file writer over POSIX calls.
#include "file_stream.h"

#include "zov_errors.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name, int err)
{
    throw FileError(std::string("Cannot ") + what + " file " + name + ": " + std::strerror(err));
}

} // namespace

TFileReader::TFileReader(const std::string& name) : FName(name)
{
    FFile = std::fopen(name.c_str(), "rb");
    if (!FFile)
        Fail("open", name, errno);
    struct stat st {};
    int err = 0;
    if (fstat(fileno(FFile), &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    if (err != 0) {
        std::fclose(FFile);
        FFile = nullptr;
        Fail("open", name, err);
    }
    FRegular = S_ISREG(st.st_mode);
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
        Fail("read", FName, errno);
    return got;
}

std::uint64_t TFileReader::Size()
{
    struct stat st {};
    if (fstat(fileno(FFile), &st) != 0)
        Fail("read", FName, errno);
    return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::vector<std::uint8_t> TFileReader::ReadToEnd(std::uint64_t limit)
{
    std::vector<std::uint8_t> bytes;
    ReadToEnd(bytes, limit);
    return bytes;
}

void TFileReader::ReadToEnd(std::vector<std::uint8_t>& bytes, std::uint64_t limit)
{
    // A regular file is read in one piece of its size; a pipe in growing
    // chunks, so a short stream costs little and a long one few copies.
    const std::size_t start = bytes.size();
    std::uint64_t chunk = FRegular ? Size() + 1 : 65536;
    while (bytes.size() - start < limit) {
        const std::size_t at = bytes.size();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - (at - start)));
        bytes.resize(at + want);
        const std::size_t got = Read(bytes.data() + at, want);
        bytes.resize(at + got);
        if (got < want)
            break;
        chunk = std::min<std::uint64_t>(std::max<std::uint64_t>(chunk, bytes.size() - start), std::uint64_t{1} << 28);
    }
}

std::vector<std::uint8_t> ReadDescriptorToEnd(int fd, const std::string& name, std::uint64_t limit)
{
    // A pipe gives what it holds per call, often a few KiB: read into a
    // buffer and append, so the vector grows by doubling, not per call.
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
        const ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("read", name, errno);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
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

// The name a chain of symbolic links ends at (the name itself when it is
// no link); the final target need not exist. errno and an empty result when
// the chain is too long or a link cannot be read.
std::string FollowLinks(const std::string& name)
{
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return {};
        target.resize(static_cast<std::size_t>(n));
        if (target.empty()) {
            errno = ENOENT;
            return {};
        }
        path = target[0] == '/' || path.find('/') == std::string::npos ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// --- temporaries removed when a signal ends the process --------------------

// The names of the temporary files being written, for the signal handler:
// a fixed table of atomic pointers, so the handler reads it without locks.
constexpr int MaxActiveTemporaries = 64;
std::atomic<const char*> ActiveTemporaries[MaxActiveTemporaries];

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[3];

void RemoveTemporariesAndEnd(int sig)
{
    const int saved = errno;
    for (auto& slot : ActiveTemporaries)
        if (const char* name = slot.load())
            unlink(name);
    // SA_RESETHAND has put back the default action; a handler that was there
    // before gets the signal instead. Raised now, it arrives on return.
    for (int i = 0; i < 3; ++i)
        if (EndingSignals[i] == sig && PreviousActions[i].sa_handler != SIG_DFL)
            sigaction(sig, &PreviousActions[i], nullptr);
    raise(sig);
    errno = saved;
}

void IgnoreFileSizeSignal(int) {}

// Once per process: remove temporaries on the ending signals (unless they
// are ignored), and let a file size limit fail the write instead of ending
// the process. A handler, unlike SIG_IGN, is not inherited by programs this
// process starts.
void InstallSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 3; ++i) {
            struct sigaction now {};
            if (sigaction(EndingSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
                continue;
            PreviousActions[i] = now;
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(EndingSignals[i], &action, nullptr);
        }
        struct sigaction now {};
        if (sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = IgnoreFileSizeSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGXFSZ, &action, nullptr);
        }
    });
}

void Register(const char* name) noexcept
{
    for (auto& slot : ActiveTemporaries) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, name))
            return;
    }
    // More writers at once than slots: this one is only not removed on a signal.
}

void Unregister(const char* name) noexcept
{
    for (auto& slot : ActiveTemporaries) {
        const char* expected = name;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

// Creates a new temporary file beside target, with mode 0666 for the kernel
// to reduce by the umask, close-on-exec. The name is "." + the start of the
// target's name + ".tmp-" + 6 random letters, at most the folder's name limit.
int CreateTemporary(const std::string& target, std::unique_ptr<char[]>& tempName)
{
    const std::string folder = FolderOf(target);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    const std::string suffix = ".tmp-XXXXXX";
    std::string base = BaseOf(target);
    if (1 + base.size() + suffix.size() > nameMax)
        base.resize(nameMax > 1 + suffix.size() ? nameMax - 1 - suffix.size() : 0);
    std::string pattern = folder + "/." + base + suffix;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // No entropy source: the process id and a counter keep names apart.
            static std::atomic<unsigned> counter{0};
            const unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + counter++ * 40503u;
            for (int i = 0; i < 6; ++i)
                random[i] = static_cast<unsigned char>(v >> (5 * i));
        }
        for (int i = 0; i < 6; ++i)
            pattern[pattern.size() - 6 + i] = letters[random[i] % (sizeof letters - 1)];
        const int fd = open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            tempName.reset(new char[pattern.size() + 1]);
            std::memcpy(tempName.get(), pattern.c_str(), pattern.size() + 1);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& name) : FName(name)
{
    if (name.empty())
        Fail("create", name, ENOENT);
    if (name.back() == '/')
        Fail("create", name, EISDIR);
    // What the name leads to, as the system follows it (through magic links
    // like /dev/stdout too).
    struct stat target {};
    const bool exists = stat(name.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode))
        Fail("create", name, EISDIR);
    if (exists && S_ISCHR(target.st_mode)) {
        // Opened without waiting: the check below refuses a name that has
        // become a pipe since.
        FFd = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (FFd < 0)
            Fail("create", name, errno);
        struct stat opened {};
        if (fstat(FFd, &opened) != 0 || !S_ISCHR(opened.st_mode) ||
            fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) & ~O_NONBLOCK) != 0) {
            close(FFd);
            FFd = -1;
            throw FileError("Cannot create file " + name + ": it is not a regular file");
        }
        FDirect = true;
        return;
    }
    if (exists && !S_ISREG(target.st_mode))
        throw FileError("Cannot create file " + name + ": it is not a regular file");
    // A regular file or a new one: the name the temporary is renamed to.
    FTarget = FollowLinks(name);
    if (FTarget.empty())
        Fail("create", name, errno);

    InstallSignalHandlers();
    FFd = CreateTemporary(FTarget, FTempName);
    if (FFd < 0)
        Fail("create", name, errno);
    Register(FTempName.get());

    // A replaced file keeps its permission bits.
    if (exists && fchmod(FFd, target.st_mode & 0777) != 0) {
        const int err = errno;
        Discard();
        Fail("create", name, err);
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
    if (FTempName) {
        unlink(FTempName.get());
        Unregister(FTempName.get());
        FTempName.reset();
    }
}

void TAtomicFileWriter::FailWrite(int err)
{
    Discard();
    Fail("write", FName, err);
}

void TAtomicFileWriter::Write(const void* data, std::size_t count)
{
    const TPiece piece{data, count};
    WritePieces(&piece, 1);
}

void TAtomicFileWriter::WritePieces(const TPiece* pieces, std::size_t count)
{
    if (FFd < 0)
        Fail("write", FName, EBADF);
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
        Fail("write", FName, EBADF);
    const int fd = FFd;
    FFd = -1;
    if (close(fd) != 0)
        FailWrite(errno);
    if (!FDirect && rename(FTempName.get(), FTarget.c_str()) != 0) {
        const int err = errno;
        Discard();
        Fail("create", FName, err);
    }
    // Unregistered only after the rename: a signal in between finds no file
    // under the temporary name any more.
    if (FTempName) {
        Unregister(FTempName.get());
        FTempName.reset();
    }
    FCommitted = true;
}

void WriteFileAtomically(const std::string& name, const void* data, std::size_t count)
{
    TAtomicFileWriter writer(name);
    writer.Write(data, count);
    writer.Commit();
}
