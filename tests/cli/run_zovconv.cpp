// Starting zovconv with captured output, and a private mount namespace.
#include "run_zovconv.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadAll(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

} // namespace

TRunResult RunZovconv(const std::vector<std::string>& args, long fileSizeLimit, const char* stdoutFile)
{
    std::FILE* out = stdoutFile ? std::fopen(stdoutFile, "w") : std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        throw std::runtime_error("tmpfile failed");
    std::vector<std::string> all = {ZOVCONV_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Standard input is empty, never the terminal the tests run from.
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        // A converter that waits forever fails the test instead of hanging it.
        alarm(60);
        if (fileSizeLimit > 0) {
            // SIGXFSZ as a shell leaves it: the converter itself must turn
            // the limit into a write error.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TRunResult result;
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stdoutFile)
        std::fclose(out);
    else
        result.Out = ReadAll(out);
    result.Err = ReadAll(err);
    return result;
}

bool PrivateMountNamespace()
{
    static const bool done = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
}
