// zovconv's output under faults: full disks, read-only and missing folders,
// folder names, device files. An existing output file stays as it was, no
// temporary file is left, the message is one clear line, exit status 1.
#include "run_zovconv.h"
#include "../imageio/picture_fixtures.h"
#include "../../imageio/bmp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const std::string Fixtures = ZOV_CLI_FIXTURES;
const std::vector<std::uint8_t> OldContent = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// A zov file of a picture big enough that its bitmap (about 49 KB) and PNG
// overflow the small file systems and limits below.
std::string MakeZov(const TScratchDir& dir)
{
    WritePlainBitmap(MakePicture(128, 128, 0, 3), dir / "big.bmp");
    const std::string zov = dir / "big.zov";
    const TRunResult run = RunZovconv({"encode", dir / "big.bmp", zov, "--luma", "999", "--chroma", "999", "--quiet"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    return zov;
}

// Output commands writing NAME: decode to a bitmap, to a PNG, and encode.
std::vector<std::vector<std::string>> Writers(const std::string& zov, const std::string& big, const std::string& folder)
{
    return {{"decode", zov, folder + "/out.bmp"},
            {"decode", zov, folder + "/out.png"},
            {"encode", big, folder + "/out.zov", "--luma", "999", "--chroma", "999"}};
}

void ExpectCleanFailure(const TRunResult& run, const std::string& message)
{
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("zovconv: " + message, 0), 0u) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
}

// Runs every writer against an existing output file in folder and checks it
// fails with message (the output name is appended to its start), leaving
// the folder's names and the file's bytes as they were.
void ExpectFailuresKeepExistingFiles(const std::vector<std::vector<std::string>>& writers,
                                     const std::string& folder, const std::string& message,
                                     const std::string& reason, long fileSizeLimit = 0)
{
    for (const auto& args : writers) {
        const std::string out = args[2];
        SCOPED_TRACE(args[0] + " to " + out);
        WriteBytes(out, OldContent);
        std::vector<std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            before.push_back(e.path().filename().string());
        std::sort(before.begin(), before.end());

        const TRunResult run = RunZovconv(args, fileSizeLimit);
        ExpectCleanFailure(run, message + out);
        EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
        EXPECT_EQ(ReadBytes(out), OldContent) << "the existing file was damaged";
        std::vector<std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            after.push_back(e.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "a temporary file was left";
    }
}

TEST(FaultInjection, FileSizeLimitActsLikeAFullDisk)
{
    // Works for every user, root included: writes beyond 4 KB fail (EFBIG).
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    ExpectFailuresKeepExistingFiles(Writers(zov, dir / "big.bmp", dir.Path()), dir.Path(), "Cannot write file ",
                                    "File too large", 4096);
}

TEST(FaultInjection, FullFileSystem)
{
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    const std::string small = dir / "small";
    std::filesystem::create_directory(small);
    if (!PrivateMountNamespace() || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root and mount namespaces)";
    ExpectFailuresKeepExistingFiles(Writers(zov, dir / "big.bmp", small), small, "Cannot write file ",
                                    "No space left on device");
    umount(small.c_str());
}

TEST(FaultInjection, ReadOnlyFolder)
{
    // Root may write into any folder whatever its mode bits, so the folder is
    // made read-only by a read-only bind mount.
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    for (const auto& args : Writers(zov, dir / "big.bmp", locked))
        WriteBytes(args[2], OldContent);
    if (!PrivateMountNamespace() || mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot make a read-only bind mount here (needs root and mount namespaces)";
    for (const auto& args : Writers(zov, dir / "big.bmp", locked)) {
        SCOPED_TRACE(args[2]);
        ExpectCleanFailure(RunZovconv(args), "Cannot create file " + args[2] + ": Read-only file system");
        EXPECT_EQ(ReadBytes(args[2]), OldContent);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 3);
    umount(locked.c_str());
}

TEST(FaultInjection, FoldersThatCannotHoldTheFile)
{
    // /proc takes no new files, even from root; a missing folder never does.
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    for (const auto& [folder, reason] : {std::pair{std::string("/proc"), ": No such file or directory"},
                                         std::pair{dir / "missing", ": No such file or directory"}})
        for (const auto& args : Writers(zov, dir / "big.bmp", folder)) {
            SCOPED_TRACE(args[2]);
            ExpectCleanFailure(RunZovconv(args), "Cannot create file " + args[2] + reason);
            EXPECT_FALSE(std::filesystem::exists(args[2]));
        }
}

TEST(FaultInjection, OutputNameIsAFolder)
{
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    for (const auto& args : Writers(zov, dir / "big.bmp", dir.Path())) {
        SCOPED_TRACE(args[2]);
        std::filesystem::create_directory(args[2]);
        std::filesystem::create_directory(args[2] + "/inside");
        ExpectCleanFailure(RunZovconv(args), "Cannot create file " + args[2] + ": Is a directory");
        EXPECT_TRUE(std::filesystem::is_directory(args[2] + "/inside"));
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"big.bmp", "big.zov", "out.bmp", "out.png", "out.zov"}));
}

TEST(FaultInjection, FullDevice)
{
    // A device that is always full, like /dev/full: it is written, not
    // replaced. Made in a private file system, so a faulty writer could only
    // replace this copy of the device.
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    const std::string devices = dir / "dev";
    std::filesystem::create_directory(devices);
    if (!PrivateMountNamespace() || mount("tmpfs", devices.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a private file system here (needs root and mount namespaces)";
    for (const auto& args : Writers(zov, dir / "big.bmp", devices)) {
        const std::string& device = args[2];
        SCOPED_TRACE(device);
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "cannot make the device";
        ExpectCleanFailure(RunZovconv(args), "Cannot write file " + device + ": No space left on device");
        struct stat st {};
        ASSERT_EQ(stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(devices), {}), 3) << "a temporary file was left";
    umount(devices.c_str());
}

TEST(FaultInjection, ReportToAFullDevice)
{
    // Standard output on /dev/full: the lost report is a failure too.
    TScratchDir dir;
    const std::string zov = MakeZov(dir);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", zov}, {"encode", dir / "big.bmp", dir / "again.zov"}, {"--help"}}) {
        SCOPED_TRACE(args[0]);
        const TRunResult run = RunZovconv(args, 0, "/dev/full");
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "zovconv: Cannot write file standard output: No space left on device\n");
    }
}

} // namespace
