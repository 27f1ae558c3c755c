// The container writer under injected faults: a full disk (a 16 KiB tmpfs,
// a file size limit, /dev/full), a read-only folder, a name that is a
// folder, a missing folder. Each save fails with a message naming the file,
// an existing file keeps its bytes, and no temporary file is left behind.
#include "zovbits.h"
#include "zov_errors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class ContainerFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("zov-faults-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // A 64 KiB container: four times what the small disk holds.
        big.Reset();
        for (int i = 0; i < 16384; ++i)
            big.WriteBits(-1, -1);
        ASSERT_EQ(big.ContainerBytes().size(), 4u + 65536u);
    }
    void TearDown() override
    {
        if (mounted)
            umount2(disk.c_str(), MNT_DETACH);
        big.Clear();
        fs::remove_all(dir);
    }

    // A 16 KiB tmpfs at dir/disk; false where mounting is not allowed.
    bool MountSmallDisk()
    {
        disk = dir / "disk";
        fs::create_directory(disk);
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") == 0;
        return mounted;
    }

    // Saves big to name and checks the failure's message.
    void ExpectSaveFails(const std::string& name, const std::string& message)
    {
        try {
            big.SaveToFile(name);
            ADD_FAILURE() << "saving to " << name << " succeeded";
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }

    fs::path dir, disk;
    bool mounted = false;
    TZOVbits big;
    const std::vector<std::uint8_t> old = std::vector<std::uint8_t>(1000, 0x5A);
};

} // namespace

TEST_F(ContainerFaults, FullDiskKeepsTheExistingFileAndLeavesNoTemporary)
{
    if (!MountSmallDisk())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    WriteAll(disk / "keep.zov", old);
    ExpectSaveFails((disk / "keep.zov").string(),
                    "Cannot write file " + (disk / "keep.zov").string() + ": No space left on device");
    ExpectSaveFails((disk / "new.zov").string(),
                    "Cannot write file " + (disk / "new.zov").string() + ": No space left on device");
    EXPECT_EQ(ReadAll(disk / "keep.zov"), old);
    EXPECT_EQ(Entries(disk), std::set<std::string>{"keep.zov"});

    // The disk still works: a small container fits and replaces the file.
    TZOVbits small;
    small.Reset();
    small.SaveToFile((disk / "keep.zov").string());
    EXPECT_EQ(ReadAll(disk / "keep.zov"), small.ContainerBytes());
    EXPECT_EQ(Entries(disk), std::set<std::string>{"keep.zov"});
}

TEST_F(ContainerFaults, FileSizeLimitKeepsTheExistingFileAndLeavesNoTemporary)
{
    WriteAll(dir / "keep.zov", old);
    // The kernel refuses writes past 8 KiB with EFBIG once SIGXFSZ is ignored.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectSaveFails((dir / "keep.zov").string(),
                    "Cannot write file " + (dir / "keep.zov").string() + ": File too large");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadAll(dir / "keep.zov"), old);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"keep.zov"});
}

TEST_F(ContainerFaults, FullDeviceIsReportedAndStaysADevice)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ExpectSaveFails("/dev/full", "Cannot write file /dev/full: No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(ContainerFaults, FoldersThatCannotHoldTheFile)
{
    // A name that is a folder: the folder and its content stay.
    fs::create_directory(dir / "folder.zov");
    WriteAll(dir / "folder.zov" / "inside", old);
    ExpectSaveFails((dir / "folder.zov").string(), "Cannot create file " + (dir / "folder.zov").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "folder.zov"));
    EXPECT_EQ(ReadAll(dir / "folder.zov" / "inside"), old);

    // A folder that does not exist.
    ExpectSaveFails((dir / "none" / "x.zov").string(), "Cannot create file " + (dir / "none" / "x.zov").string() +
                                                              ": No such file or directory");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"folder.zov"});

    // A folder that cannot be written: its permissions for an ordinary
    // user; a read-only mount for root, whom permissions do not stop.
    fs::path locked;
    if (geteuid() != 0) {
        locked = dir / "locked";
        fs::create_directory(locked);
        WriteAll(locked / "keep.zov", old);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        if (!MountSmallDisk())
            GTEST_SKIP() << "cannot mount a read-only tmpfs";
        locked = disk;
        WriteAll(locked / "keep.zov", old);
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0);
    }
    TZOVbits small;
    small.Reset();
    try {
        small.SaveToFile((locked / "keep.zov").string());
        ADD_FAILURE() << "saved into a folder that cannot be written";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + (locked / "keep.zov").string() +
                                            (geteuid() != 0 ? ": Permission denied" : ": Read-only file system"));
    }
    EXPECT_EQ(ReadAll(locked / "keep.zov"), old);
    EXPECT_EQ(Entries(locked), std::set<std::string>{"keep.zov"});
    if (!mounted)
        fs::permissions(locked, fs::perms::owner_all);  // so that TearDown can remove it
}
