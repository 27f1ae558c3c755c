// Replays every seed and every crash input of the fuzz targets through the
// targets' own properties, so that a fixed crash stays fixed.
// Crash inputs live in fuzz/crashes/TARGET/, one file each, named after
// what they found.
#include "fuzz_checks.h"
#include "zovbits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TCheck = std::function<std::string(const std::vector<std::uint8_t>&)>;

struct TTarget {
    const char* Name;
    TCheck Check;
};

std::string ScratchName() { return (fs::temp_directory_path() / ("zov-replay-" + std::to_string(::getpid()))).string(); }

std::vector<TTarget> Targets()
{
    std::vector<TTarget> targets = {
        {"container", [](const auto& b) { return CheckContainerInput(b.data(), b.size()); }},
        {"subset", [](const auto& b) { return CheckSubsetInput(b.data(), b.size()); }},
        {"roundtrip", [](const auto& b) { return CheckRoundTripInput(b.data(), b.size()); }},
    };
#ifdef ZOV_FUZZ_PICTURES
    targets.push_back({"picture", [](const auto& b) { return CheckPictureInput(b.data(), b.size(), ScratchName()); }});
#endif
    return targets;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FuzzReplay : public ::testing::TestWithParam<TTarget> {
protected:
    void TearDown() override { fs::remove(ScratchName()); }

    // Runs every file of fuzz/FOLDER/TARGET; returns how many there were.
    int ReplayFolder(const std::string& folder)
    {
        fs::path dir = fs::path(ZOV_FUZZ_DIR) / folder / GetParam().Name;
        if (!fs::is_directory(dir))
            return 0;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            std::string failure;
            EXPECT_NO_THROW(failure = GetParam().Check(ReadAll(entry.path())));
            EXPECT_EQ(failure, "");
            ++count;
        }
        return count;
    }
};

} // namespace

TEST_P(FuzzReplay, SeedsAndCrashInputsHoldEveryProperty)
{
    EXPECT_GT(ReplayFolder("seeds"), 0) << "no seeds for this target";
    ReplayFolder("crashes");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(Targets()),
                         [](const auto& info) { return std::string(info.param.Name); });
