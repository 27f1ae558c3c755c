// Reading inputs whole, telling pictures from zov files, refusing outputs
// that would overwrite an input.
#include "io_files.h"

#include "../bits/file_stream.h"
#include "../bits/zov_errors.h"
#include "../imageio/picture_kind.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool IsStandardStream(const std::string& name) { return name == "-"; }

std::string InputLabel(const std::string& name) { return IsStandardStream(name) ? "standard input" : name; }

std::vector<std::uint8_t> ReadInput(const std::string& name)
{
    if (IsStandardStream(name))
        return ReadDescriptorToEnd(STDIN_FILENO, InputLabel(name));
    return TFileReader(name).ReadToEnd();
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
