// Whether the shared corpus is here (its bitmaps made by the test run's
// first step): a test that needs it starts with ZOV_REQUIRE_CORPUS() and is
// skipped with a message, not failed, in a tree without it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

inline bool HaveCorpus()
{
    return std::filesystem::exists(ZOV_CORPUS_BMP_DIR "/coffee-600x400.bmp");
}

#define ZOV_REQUIRE_CORPUS()                                                                          \
    do {                                                                                              \
        if (!HaveCorpus())                                                                            \
            GTEST_SKIP() << "the shared corpus is not here (" ZOV_CORPUS_BMP_DIR "): nothing to check"; \
    } while (false)
