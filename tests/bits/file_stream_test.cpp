// The atomic writer and the reader on what the system can put in their way:
// signals during a write, file size limits, modes and the umask, names that
// are links, pipes or devices, names at the length limit, descriptors that
// leak into other programs; the reader on pipes.
#include "file_stream.h"
#include "zov_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Every umask call of this program goes through here, so a test sees
// whether the writer changes the process's mask (even for a moment, another
// thread's new file would get its mode from the changed mask).
std::atomic<int> UmaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept
{
    ++UmaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

const std::vector<std::uint8_t> Old = {'o', 'l', 'd'};
const std::vector<std::uint8_t> New = {'n', 'e', 'w', ' ', 'd', 'a', 't', 'a'};

class FileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zov-file-stream-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    static void Put(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static std::vector<std::uint8_t> Get(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    fs::path dir;
};

// Runs body in a child process and returns its wait status; the child is
// killed after 10 seconds, so a writer that blocks fails instead of hanging.
template <class F>
int InChild(F body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const FileError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(FileStream, EndingSignalDuringAWriteRemovesTheTemporary)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string name = Path("out.zov");
        Put(name, Old);
        const int status = InChild([&] {
            std::signal(sig, SIG_DFL);
            TAtomicFileWriter writer(name);
            writer.Write(New.data(), New.size());
            raise(sig);
            _exit(3);   // not reached: the signal ends the process
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(Get(name), Old);
        EXPECT_EQ(Names(), std::set<std::string>{"out.zov"}) << "a temporary was left";
    }
}

TEST_F(FileStream, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess)
{
    const std::string name = Path("big.zov");
    Put(name, Old);
    const int status = InChild([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<std::uint8_t> big(5000, 7);
        const std::string message = MessageOf([&] { WriteFileAtomically(name, big.data(), big.size()); });
        _exit(message == "Cannot write file " + name + ": File too large" ? 0 : 4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(Get(name), Old);
    EXPECT_EQ(Names(), std::set<std::string>{"big.zov"});
}

TEST_F(FileStream, ModesComeFromTheUmaskOrTheReplacedFileWithoutSpecialBits)
{
    const mode_t saved = static_cast<mode_t>(syscall(SYS_umask, 022));
    const struct {
        mode_t umask;
        int existing;   // -1: no file there yet
        mode_t expected;
    } cases[] = {
        {022, -1, 0644},
        {077, -1, 0600},
        {0, -1, 0666},
        {077, 0640, 0640},                        // the old file's bits, not the umask's
        {022, 04755, 0755},                       // set-user-ID dropped
        {022, 02775, 0775},                       // set-group-ID dropped
        {022, 01777, 0777},                       // sticky dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.existing) + " under umask " + std::to_string(c.umask));
        const std::string name = Path("m.zov");
        fs::remove(name);
        if (c.existing >= 0) {
            Put(name, Old);
            ASSERT_EQ(chmod(name.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        syscall(SYS_umask, c.umask);
        UmaskCalls = 0;
        WriteFileAtomically(name, New.data(), New.size());
        EXPECT_EQ(UmaskCalls, 0) << "the process's umask was changed";
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(Get(name), New);
    }
    syscall(SYS_umask, saved);
}

TEST_F(FileStream, LinksAreWrittenThrough)
{
    fs::create_directory(dir / "real");
    const std::string target = Path("real/target.zov");
    Put(target, Old);
    // A relative link in another folder, a chain of two, an absolute one,
    // and a link to a file that does not exist yet.
    fs::create_symlink("real/target.zov", dir / "relative.zov");
    fs::create_symlink("relative.zov", dir / "chain.zov");
    fs::create_symlink(target, dir / "absolute.zov");
    fs::create_symlink("real/later.zov", dir / "dangling.zov");
    for (const char* link : {"relative.zov", "chain.zov", "absolute.zov"}) {
        SCOPED_TRACE(link);
        Put(target, Old);
        WriteFileAtomically(Path(link), New.data(), New.size());
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(Get(target), New);
    }
    WriteFileAtomically(Path("dangling.zov"), New.data(), New.size());
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.zov"));
    EXPECT_EQ(Get(Path("real/later.zov")), New);

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_EQ(MessageOf([&] { WriteFileAtomically(Path("loop-a"), New.data(), New.size()); }),
              "Cannot create file " + Path("loop-a") + ": Too many levels of symbolic links");
    EXPECT_EQ(Names(), (std::set<std::string>{"real", "relative.zov", "chain.zov", "absolute.zov", "dangling.zov",
                                              "loop-a", "loop-b"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 2) << "a temporary was left";
}

TEST_F(FileStream, PipesAreRefusedAtOnceDevicesWrittenDirectly)
{
    const std::string fifo = Path("fifo.zov");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // With no reader, opening the pipe for writing would wait forever.
    const int status = InChild([&] {
        const std::string message = MessageOf([&] { WriteFileAtomically(fifo, New.data(), New.size()); });
        _exit(message == "Cannot create file " + fifo + ": it is not a regular file" ? 0 : 4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(), std::set<std::string>{"fifo.zov"});

    // A pipe named through the system's magic links, as /dev/stdout is.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string magic = "/proc/self/fd/" + std::to_string(fds[1]);
    EXPECT_EQ(MessageOf([&] { WriteFileAtomically(magic, New.data(), New.size()); }),
              "Cannot create file " + magic + ": it is not a regular file");
    close(fds[0]);
    close(fds[1]);

    // A link to /dev/null: the device is written, neither it nor the link replaced.
    fs::create_symlink("/dev/null", dir / "null.zov");
    WriteFileAtomically(Path("null.zov"), New.data(), New.size());
    EXPECT_TRUE(fs::is_symlink(dir / "null.zov"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(), (std::set<std::string>{"fifo.zov", "null.zov"}));
}

TEST_F(FileStream, NamesUpToTheLimitOf255BytesCanBeWritten)
{
    for (const std::size_t length : {1u, 243u, 244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string base = std::string(length - 1, 'n') + "\xc3";   // ends inside a two-byte letter
        const std::string name = Path(base);
        Put(name, Old);
        WriteFileAtomically(name, New.data(), New.size());
        EXPECT_EQ(Get(name), New);
        EXPECT_EQ(Names(), std::set<std::string>{base}) << "a temporary was left";
        fs::remove(name);
    }
    const std::string tooLong = Path(std::string(256, 'n'));
    EXPECT_EQ(MessageOf([&] { WriteFileAtomically(tooLong, New.data(), New.size()); }),
              "Cannot create file " + tooLong + ": File name too long");
    EXPECT_TRUE(Names().empty());
}

TEST_F(FileStream, TheTemporarysDescriptorIsClosedOnExec)
{
    const std::string name = Path("exec.zov");
    TAtomicFileWriter writer(name);
    writer.Write(New.data(), New.size());
    int found = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(e.path(), error);
        if (error || target.parent_path() != dir)
            continue;
        ++found;
        const int fd = std::stoi(e.path().filename().string());
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    EXPECT_EQ(found, 1);
    writer.Commit();
    EXPECT_EQ(Get(name), New);
}

TEST_F(FileStream, ErrorsGiveTheSystemsReason)
{
    fs::create_directory(dir / "folder");
    const struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { TFileReader r(Path("missing")); }, "Cannot open file " + Path("missing") + ": No such file or directory"},
        {[&] { TFileReader r(Path("folder")); }, "Cannot open file " + Path("folder") + ": Is a directory"},
        {[&] { WriteFileAtomically(Path("folder"), "x", 1); }, "Cannot create file " + Path("folder") + ": Is a directory"},
        {[&] { WriteFileAtomically(Path("none/x"), "x", 1); },
         "Cannot create file " + Path("none/x") + ": No such file or directory"},
        {[&] { WriteFileAtomically("", "x", 1); }, "Cannot create file : No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf(c.call), c.message);
}

TEST_F(FileStream, ReaderTakesAPipeToItsEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::uint8_t> sent(300000);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        for (std::size_t at = 0; at < sent.size();)
            at += static_cast<std::size_t>(write(fds[1], sent.data() + at, std::min<std::size_t>(1000, sent.size() - at)));
        _exit(0);
    }
    close(fds[1]);
    {
        TFileReader reader("/proc/self/fd/" + std::to_string(fds[0]));
        EXPECT_FALSE(reader.IsRegular());
        EXPECT_EQ(reader.ReadToEnd(), sent);
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);

    // The descriptor itself, a piece at a time as a pipe gives it, with and
    // without a limit.
    for (const std::uint64_t limit : {std::uint64_t{UINT64_MAX}, std::uint64_t{123457}}) {
        ASSERT_EQ(pipe(fds), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(fds[0]);
            for (std::size_t at = 0; at < sent.size();) {
                const ssize_t n = write(fds[1], sent.data() + at, std::min<std::size_t>(777, sent.size() - at));
                if (n <= 0)
                    break;   // the reader stopped at its limit
                at += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        close(fds[1]);
        const std::vector<std::uint8_t> got = ReadDescriptorToEnd(fds[0], "pipe", limit);
        close(fds[0]);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(got, std::vector<std::uint8_t>(sent.begin(), sent.begin() + std::min<std::uint64_t>(limit, sent.size())));
    }

    const std::string name = Path("file");
    Put(name, sent);
    TFileReader file(name);
    EXPECT_TRUE(file.IsRegular());
    EXPECT_EQ(file.ReadToEnd(1000), std::vector<std::uint8_t>(sent.begin(), sent.begin() + 1000));
    EXPECT_EQ(file.ReadToEnd().size(), sent.size() - 1000);

    // Appended to the bytes already read, up to a limit, then to the end.
    TFileReader again(name);
    std::vector<std::uint8_t> bytes = again.ReadToEnd(4);
    again.ReadToEnd(bytes, 5000);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 5004));
    again.ReadToEnd(bytes, UINT64_MAX);
    EXPECT_EQ(bytes, sent);
}

} // namespace
