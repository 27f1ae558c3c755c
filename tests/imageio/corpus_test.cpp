// Every corpus photograph: its bitmap through our reader, its PNG through
// libspng and both through ImageMagick give the same picture, and the PNG we
// write reads back to it.
#include "picture_file.h"
#include "bmp_file.h"
#include "picture_fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace {

// Checks each corpus photograph by using one decoded bitmap as the reference for all other
// readings. The plain bitmap reader fills it first, then the PNG reading, a freshly saved PNG copy
// and, where ImageMagick is installed, its readings are compared with it. The names double as test
// parameters: they give the file names in both corpus folders and, cleaned up, the test names.
const char* const Pictures[] = {
    "astronaut-512x512",  "camera-grey-512x512", "chelsea-palette-451x300",
    "coffee-600x400",     "friends-1024x1536",   "kleiber-4095x3391",
    "life-767x511",       "seeding-1920x1080",   "storm-1920x1080",
};

class CorpusPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusPicture, BitmapPngAndImageMagickAgree)
{
    const std::string bmp = std::string(ZOV_CORPUS_BMP_DIR) + "/" + GetParam() + ".bmp";
    const std::string png = std::string(ZOV_CORPUS_DIR) + "/" + GetParam() + ".png";
    // Either file missing skips this picture alone; the other parameters still run.
    if (!std::filesystem::exists(bmp) || !std::filesystem::exists(png))
        GTEST_SKIP() << "corpus not found: " << bmp;

    TBitmap fast;
    ASSERT_TRUE(ReadPlainBitmap(bmp, fast));
    EXPECT_EQ(LoadPictureFile(png), fast);
    if (HaveImageMagick()) {
        EXPECT_EQ(ReadWithImageMagick(bmp), fast);
    }

    TScratchDir dir;
    SavePictureFile(fast, dir / "copy.png");
    EXPECT_EQ(LoadPictureFile(dir / "copy.png"), fast);
    if (HaveImageMagick()) {
        EXPECT_EQ(ReadWithImageMagick(dir / "copy.png"), fast);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPicture, ::testing::ValuesIn(Pictures),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // coffee-600x400 becomes coffee_600x400.
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
