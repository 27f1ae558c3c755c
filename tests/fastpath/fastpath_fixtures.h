// Shared material of the fast-path tests: corpus pictures, their transformed
// planes as real coefficient blocks, and random data.
#pragma once

#include "bmp_file.h"
#include "reference.h"
#include "../common/corpus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

inline const std::vector<std::string>& CorpusNames()
{
    static const std::vector<std::string> names = {
        "astronaut-512x512", "camera-grey-512x512", "chelsea-palette-451x300",
        "coffee-600x400",    "life-767x511",        "friends-1024x1536",
        "seeding-1920x1080", "storm-1920x1080",     "kleiber-4095x3391"};
    return names;
}

inline TBitmap CorpusPicture(const std::string& name)
{
    TBitmap pic;
    const std::string path = std::string(ZOV_CORPUS_BMP_DIR "/") + name + ".bmp";
    if (!ReadPlainBitmap(path, pic))
        ADD_FAILURE() << "cannot read " << path;
    return pic;
}

// A block run of one plane: its coefficients after the plain transform.
struct TCorpusBlock {
    std::string What;
    std::vector<std::int32_t> Coeffs;
};

// The coefficient blocks of every plane of a corpus picture.
inline std::vector<TCorpusBlock> CorpusBlocks(const std::string& name)
{
    TBitmap pic = CorpusPicture(name);
    TZOV codec;
    FromBitmapPlain(codec, pic);
    TransformAllPlain(codec);
    std::vector<TCorpusBlock> blocks;
    const std::int32_t* planes[3] = {codec.FPlaneY.get(), codec.FPlaneCb.get(), codec.FPlaneCr.get()};
    std::int32_t start = 0;
    for (std::int32_t b = 0; b < codec.FTiling.BlockCount; ++b) {
        for (int p = 0; p < 3; ++p) {
            const std::int32_t* run = planes[p] + start;
            blocks.push_back({name + " block " + std::to_string(b) + " plane " + std::to_string(p),
                              std::vector<std::int32_t>(run, run + codec.FTiling.BlockArea[b])});
        }
        start += codec.FTiling.BlockArea[b];
    }
    return blocks;
}

inline TBitmap RandomPicture(std::mt19937& rng, std::int32_t width, std::int32_t height)
{
    TBitmap pic(width, height);
    for (auto& byte : pic.Pixels())
        byte = static_cast<std::uint8_t>(rng());
    return pic;
}

// Coefficient-like data: mostly small, some zeros, a few large values.
inline std::vector<std::int32_t> RandomCoefficients(std::mt19937& rng, std::int32_t n, std::int32_t scale)
{
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    std::uniform_int_distribution<int> kind(0, 9);
    for (auto& x : v) {
        int k = kind(rng);
        std::int32_t magnitude = k < 3 ? 0 : k < 9 ? static_cast<std::int32_t>(rng() % (scale + 1)) : static_cast<std::int32_t>(rng() % (64 * scale + 1));
        x = (rng() & 1) ? magnitude : -magnitude;
    }
    return v;
}
