// ScatterRuns and GatherRuns against a pixel-by-pixel reference built from
// the recursive bisection, over every block shape, inside a larger picture
// and in bands of base rows.
#include "block_order.h"
#include "cpu_features.h"
#include "reference.h"
#include "x86/avx512.h"
#include "x86/block_order_avx2.h"
#include "zovtypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The place of each pixel (row by row) of a block: its bisection index,
// bits reversed.
std::vector<std::int32_t> PlacesOf(TPoint dim)
{
    const int m = std::countr_zero(static_cast<std::uint32_t>(dim.X)) + std::countr_zero(static_cast<std::uint32_t>(dim.Y));
    IntMatrix ids = NewIntMatrix(dim.X, dim.Y);
    for (std::int32_t y = 0; y < dim.Y; ++y)
        for (std::int32_t x = 0; x < dim.X; ++x)
            ids[y][x] = y * dim.X + x;
    std::vector<std::int32_t> order(static_cast<std::size_t>(dim.X) * dim.Y);
    GatherBlockPlain(ids, {0, 0}, dim, order.data());
    std::vector<std::int32_t> places(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < m; ++bit)
            reversed |= ((static_cast<std::uint32_t>(i) >> bit) & 1u) << (m - 1 - bit);
        places[static_cast<std::size_t>(order[i])] = static_cast<std::int32_t>(reversed);
    }
    return places;
}

struct TRuns {
    explicit TRuns(std::size_t n) : Storage(n, 3 * 4 + 3, false) {}
    TRunStorage Storage;
    std::int32_t* Ints(int p) const { return reinterpret_cast<std::int32_t*>(Storage.At(4 * static_cast<std::size_t>(p))); }
    std::uint8_t* Bytes(int p) const { return Storage.At(12 + static_cast<std::size_t>(p)); }
};

TBitmap Filled(std::int32_t width, std::int32_t height, std::uint8_t value)
{
    TBitmap pic(width, height);
    for (std::uint8_t& b : pic.Pixels())
        b = value;
    return pic;
}

// Bands as the pools cut a block's rows (only 16 of them with `few`), and
// uneven cuts, the last one running past the block.
std::vector<std::vector<std::int32_t>> BandCuts(std::int32_t height, bool few)
{
    std::vector<std::vector<std::int32_t>> cuts;
    for (std::int32_t bands : {16, 2, 3}) {
        const std::int32_t step = (height + bands - 1) / bands;
        std::vector<std::int32_t> cut;
        for (std::int32_t i = 0; i <= bands; ++i)
            cut.push_back(i * step);
        cuts.push_back(cut);
        if (few)
            return cuts;
    }
    std::vector<std::int32_t> uneven = {0, 1, height / 3 + 1, height - 1, height + 5};
    std::sort(uneven.begin(), uneven.end());
    cuts.push_back(uneven);
    return cuts;
}

const TPoint Pos{5, 3};

void FillRandomly(TBitmap& picture, std::mt19937& rng)
{
    for (std::size_t i = 0; i < picture.Pixels().size(); i += 4) {
        const std::uint32_t r = rng();
        for (std::size_t k = i; k < std::min(i + 4, picture.Pixels().size()); ++k)
            picture.Pixels()[k] = static_cast<std::uint8_t>(r >> (8 * (k - i)));
    }
}

// Runs of any integers, far outside picture ranges too, into the picture:
// every pixel as YCbCrToRGB gives it, the rest untouched; bands write
// disjoint rows that together are the whole block.
void CheckScatter(TPoint dim, std::mt19937& rng, int inBands)
{
    const std::string what = std::to_string(dim.X) + " x " + std::to_string(dim.Y);
    const std::size_t n = static_cast<std::size_t>(dim.X) * dim.Y;
    const TPoint pos = Pos;
    const TRuns runs(n);
    std::int32_t* const ints[3] = {runs.Ints(0), runs.Ints(1), runs.Ints(2)};
    // Mostly -600 .. 900, every 97th any integer.
    std::uint32_t r = static_cast<std::uint32_t>(rng()) | 1u;
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < n; ++i) {
            r ^= r << 13;
            r ^= r >> 17;
            r ^= r << 5;
            ints[p][i] = i % 97 == 5 ? static_cast<std::int32_t>(r) : static_cast<std::int32_t>(r % 1501) - 600;
        }

    TBitmap expected(pos.X + dim.X + 2, pos.Y + dim.Y + 3);
    FillRandomly(expected, rng);
    TBitmap got = expected;
    const std::vector<std::int32_t> places = PlacesOf(dim);
    for (std::int32_t y = 0; y < dim.Y; ++y)
        for (std::int32_t x = 0; x < dim.X; ++x) {
            const std::int32_t at = places[static_cast<std::size_t>(y) * dim.X + x];
            YCbCrToRGB({ints[0][at], ints[1][at], ints[2][at]}, expected.ScanLine(pos.Y + y) + 3 * (pos.X + x));
        }

    const TBlockOrder order = MakeOrder(dim);
    TRowBuffers rows;
    ScatterRuns(ints, order, pos, rows, got);
    ASSERT_TRUE(got == expected) << what;
    if (!inBands)
        return;
    for (const std::vector<std::int32_t>& cut : BandCuts(dim.Y, inBands == 1)) {
        std::vector<int> writers(static_cast<std::size_t>(dim.Y), 0);
        TBitmap all = Filled(expected.Width(), expected.Height(), 0);
        for (std::size_t band = 0; band + 1 < cut.size(); ++band) {
            // A row is written if it differs from either background.
            TBitmap zeros = Filled(expected.Width(), expected.Height(), 0);
            TBitmap ones = Filled(expected.Width(), expected.Height(), 255);
            TRowBuffers own;
            ScatterRuns(ints, order, pos, own, zeros, cut[band], cut[band + 1]);
            ScatterRuns(ints, order, pos, own, ones, cut[band], cut[band + 1]);
            ScatterRuns(ints, order, pos, own, all, cut[band], cut[band + 1]);
            for (std::int32_t y = 0; y < expected.Height(); ++y) {
                const bool changed = std::any_of(zeros.ScanLine(y), zeros.ScanLine(y) + 3 * zeros.Width(),
                                                 [](std::uint8_t b) { return b != 0; }) ||
                                     std::any_of(ones.ScanLine(y), ones.ScanLine(y) + 3 * ones.Width(),
                                                 [](std::uint8_t b) { return b != 255; });
                if (changed) {
                    ASSERT_TRUE(y >= pos.Y && y < pos.Y + dim.Y) << what << ": band wrote row " << y;
                    ++writers[static_cast<std::size_t>(y - pos.Y)];
                }
            }
        }
        for (std::int32_t y = 0; y < dim.Y; ++y)
            ASSERT_EQ(writers[static_cast<std::size_t>(y)], 1) << what << ": row " << y << " of the block";
        for (std::int32_t y = 0; y < dim.Y; ++y)
            ASSERT_TRUE(std::equal(all.ScanLine(pos.Y + y) + 3 * pos.X, all.ScanLine(pos.Y + y) + 3 * (pos.X + dim.X),
                                   expected.ScanLine(pos.Y + y) + 3 * pos.X))
                << what << ": row " << y << " in bands";
    }
}

// The block of a picture into byte runs: each place the byte of
// RGBToYCbCr's sample; bands together write every place once.
void CheckGather(TPoint dim, std::mt19937& rng, int inBands)
{
    const std::string what = std::to_string(dim.X) + " x " + std::to_string(dim.Y);
    const std::size_t n = static_cast<std::size_t>(dim.X) * dim.Y;
    const TPoint pos = Pos;
    TBitmap picture(pos.X + dim.X + 2, pos.Y + dim.Y + 3);
    FillRandomly(picture, rng);
    std::vector<std::uint8_t> expected[3];
    for (auto& run : expected)
        run.assign(n, 0);
    const std::vector<std::int32_t> places = PlacesOf(dim);
    for (std::int32_t y = 0; y < dim.Y; ++y)
        for (std::int32_t x = 0; x < dim.X; ++x) {
            const std::uint8_t* pixel = picture.ScanLine(pos.Y + y) + 3 * (pos.X + x);
            const TYCbCr c = RGBToYCbCr(pixel[0], pixel[1], pixel[2]);
            const std::size_t at = static_cast<std::size_t>(places[static_cast<std::size_t>(y) * dim.X + x]);
            expected[0][at] = static_cast<std::uint8_t>(c.Y);
            expected[1][at] = static_cast<std::uint8_t>(c.Cb);
            expected[2][at] = static_cast<std::uint8_t>(c.Cr);
        }

    const TBlockOrder order = MakeOrder(dim);
    auto gathered = [&](int p, const TRuns& runs) { return std::vector<std::uint8_t>(runs.Bytes(p), runs.Bytes(p) + n); };
    {
        const TRuns runs(n);
        TRowBuffers rows;
        GatherRuns(picture, pos, order, rows, {{runs.Bytes(0), runs.Bytes(1), runs.Bytes(2)}});
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(gathered(p, runs), expected[p]) << what << ", plane " << p;
    }
    if (!inBands)
        return;
    for (const std::vector<std::int32_t>& cut : BandCuts(dim.Y, inBands == 1)) {
        // Each band into runs of its own: its places, all others untouched.
        std::vector<int> writers(n, 0);
        const TRuns all(n);
        for (std::size_t band = 0; band + 1 < cut.size(); ++band) {
            const TRuns zeros(n), ones(n);
            for (int p = 0; p < 3; ++p) {
                std::fill(zeros.Bytes(p), zeros.Bytes(p) + n, 0);
                std::fill(ones.Bytes(p), ones.Bytes(p) + n, 255);
            }
            TRowBuffers own;
            for (const TRuns* runs : {&zeros, &ones, &all})
                GatherRuns(picture, pos, order, own, {{runs->Bytes(0), runs->Bytes(1), runs->Bytes(2)}}, cut[band],
                           cut[band + 1]);
            for (std::size_t i = 0; i < n; ++i)
                if (zeros.Bytes(0)[i] != 0 || ones.Bytes(0)[i] != 255)
                    ++writers[i];
        }
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(writers[i], 1) << what << ": place " << i;
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(gathered(p, all), expected[p]) << what << ", plane " << p << " in bands";
    }
}

} // namespace

// Every power-of-two shape from 1 x 1 to 2048 x 2048: tiles shorter than a
// line, tall and wide blocks whose tile offsets lie all in y or all in x,
// and squares. Bands (0 none, 1 the pools' cut, 2 several cuts) are checked
// up to 2^16 places and on the largest shapes of each kind.
TEST(BlockOrder, ScatterAndGatherEveryShape)
{
    std::mt19937 rng(20261222);
    for (int a = 0; a <= 11; ++a)
        for (int b = 0; b <= 11; ++b) {
            const TPoint dim{1 << a, 1 << b};
            const int inBands = a + b <= 16 ? 2 : (a == 11 && b == 11) || a == 0 || b == 0 ? 1 : 0;
            CheckScatter(dim, rng, inBands);
            CheckGather(dim, rng, inBands);
            if (HasFatalFailure())
                return;
        }
}

// Gathering with the portable kernels (the colour conversion per pixel and
// the SSE2 tile writes) on the shapes whose tiles go sixteen at a time and
// on some that do not.
TEST(BlockOrder, GatherOnThePortableKernels)
{
    const TKernelSet active = ActiveKernels();
    ASSERT_TRUE(SelectKernels(TKernelSet::Portable));
    std::mt19937 rng(20261224);
    for (const TPoint dim : {TPoint{16, 16}, TPoint{64, 8}, TPoint{256, 256}, TPoint{2048, 16}, TPoint{2048, 8},
                             TPoint{512, 1024}, TPoint{1, 2048}})
        CheckGather(dim, rng, 0);
    SelectKernels(active);
}

// The x86 builds of the tile writes against the definition: place k of the
// tile of base pixel i is byte Offset[k] + BaseX[i] of the row buffer, on
// shapes whose tiles go sixteen at a time (whole tiles of 256 places).
TEST(BlockOrder, TileWritesOfEveryX86Build)
{
    using TPack = void (*)(const TBlockOrder&, std::int32_t, const std::uint8_t* const (&)[3], const TByteRuns&);
    std::vector<std::pair<std::string, TPack>> builds;
    if (CpuHasAvx2())
        builds.push_back({"avx2", PackTileSixteensAvx2});
    if (CpuHasAvx512())
        builds.push_back({"avx512", PackTileSixteensAvx512});
    if (builds.empty())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(99);
    for (const TPoint dim : {TPoint{2048, 16}, TPoint{1024, 64}, TPoint{256, 256}, TPoint{2048, 2048}, TPoint{64, 1024},
                             TPoint{16, 2048}}) {
        const TBlockOrder o = MakeOrder(dim);
        ASSERT_TRUE(o.Tile == 256 && (o.DXMask & 15) == 0) << dim.X << " x " << dim.Y;
        const std::size_t size = o.RowDY.size() * static_cast<std::size_t>(o.RowStride);
        std::vector<std::uint8_t> rows(3 * size);
        for (auto& b : rows)
            b = static_cast<std::uint8_t>(rng());
        const std::uint8_t* const buffers[3] = {rows.data(), rows.data() + size, rows.data() + 2 * size};
        const std::size_t n = static_cast<std::size_t>(dim.X) * static_cast<std::size_t>(dim.Y);
        const std::int32_t ry = o.RY[static_cast<std::size_t>(o.BaseY.back())];
        for (const auto& [name, pack] : builds) {
            const TRuns runs(n);
            for (int p = 0; p < 3; ++p)
                std::fill(runs.Bytes(p), runs.Bytes(p) + n, 0xA5);
            pack(o, ry, buffers, {{runs.Bytes(0), runs.Bytes(1), runs.Bytes(2)}});
            std::vector<std::uint8_t> expected[3];
            for (int p = 0; p < 3; ++p) {
                expected[p].assign(n, 0xA5);
                for (std::size_t i = 0; i < o.BaseX.size(); ++i)
                    for (int k = 0; k < o.Tile; ++k)
                        expected[p][static_cast<std::size_t>(o.BaseRX[i] + ry + k)] = buffers[p][o.Offset[k] + o.BaseX[i]];
                ASSERT_TRUE(std::equal(expected[p].begin(), expected[p].end(), runs.Bytes(p)))
                    << name << ", " << dim.X << " x " << dim.Y << ", plane " << p;
            }
        }
    }
}
