// The row colour conversions (portable, AVX2, dispatched) against the 80-bit per-pixel formula.
#include "colour_rows.h"
#include "x86/colour_rows_avx2.h"
#include "x86/avx512.h"
#include "zovtypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using ForwardRow = void (*)(const std::uint8_t*, std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*);
using BackRow = void (*)(const std::int32_t*, const std::int32_t*, const std::int32_t*, std::int32_t, std::uint8_t*);
using ForwardBytesRow = void (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*);

struct TVariant {
    std::string Name;
    ForwardRow Forward;
    BackRow Back;
    ForwardBytesRow ForwardBytes;
};

TVariant VariantOf(const char* name, TKernelSet set)
{
    const TColourKernels& k = ColourKernels(set);
    return {name, k.RGBRowToYCbCr, k.YCbCrRowToRGB, k.RGBRowToYCbCrBytes};
}

std::vector<TVariant> Variants()
{
    std::vector<TVariant> v{VariantOf("portable", TKernelSet::Portable),
                            {"dispatched", RGBRowToYCbCr, YCbCrRowToRGB, RGBRowToYCbCrBytes}};
    if (CpuHasAvx2()) {
        v.push_back(VariantOf("avx2", TKernelSet::Avx2));
        // The set's kernel into bytes may be the 16-lane one: the 8-lane one too.
        TVariant eight = VariantOf("avx2, 8 lanes", TKernelSet::Avx2);
        eight.ForwardBytes = RGBRowToYCbCrBytesAvx2;
        v.push_back(eight);
    }
    if (CpuHasAvx512()) {
        TVariant sixteen = VariantOf("avx512", TKernelSet::Avx2);
        sixteen.ForwardBytes = RGBRowToYCbCrBytesAvx512;
        v.push_back(sixteen);
    }
    return v;
}

// The bytes of RGBToYCbCr's samples: Y, then Cb and Cr as signed bytes.
std::uint8_t SampleByte(std::int32_t v) { return static_cast<std::uint8_t>(v); }

// Collects triples into rows of an odd length (so that every step position
// and the overlapping last step are hit) and checks each full row with every
// variant against YCbCrToRGB.
class TBackChecker {
public:
    explicit TBackChecker(std::int32_t rowLength = 1021) : FRowLength(rowLength) {}
    ~TBackChecker() { Flush(); }

    void Add(std::int32_t y, std::int32_t cb, std::int32_t cr)
    {
        FY.push_back(y);
        FCb.push_back(cb);
        FCr.push_back(cr);
        if (static_cast<std::int32_t>(FY.size()) == FRowLength)
            Flush();
    }

    void Flush()
    {
        const auto n = static_cast<std::int32_t>(FY.size());
        if (n == 0)
            return;
        std::vector<std::uint8_t> expected(3 * static_cast<std::size_t>(n)), got(expected.size());
        for (std::int32_t i = 0; i < n; ++i)
            YCbCrToRGB({FY[i], FCb[i], FCr[i]}, &expected[3 * static_cast<std::size_t>(i)]);
        for (const TVariant& v : FVariants) {
            v.Back(FY.data(), FCb.data(), FCr.data(), n, got.data());
            for (std::int32_t i = 0; i < n; ++i)
                for (int b = 0; b < 3; ++b)
                    if (got[3 * i + b] != expected[3 * i + b] && ++FMismatches <= 10)
                        ADD_FAILURE() << v.Name << ": Y Cb Cr " << FY[i] << " " << FCb[i] << " " << FCr[i] << " byte " << b
                                      << " gives " << int{got[3 * i + b]} << ", not " << int{expected[3 * i + b]};
        }
        FY.clear();
        FCb.clear();
        FCr.clear();
    }

    std::int64_t Mismatches() const { return FMismatches; }

private:
    std::int32_t FRowLength;
    std::vector<TVariant> FVariants = Variants();
    std::vector<std::int32_t> FY, FCb, FCr;
    std::int64_t FMismatches = 0;
};

// Exact numerators of the back formulas (colour_fast.h), for any 32-bit inputs.
std::int64_t Numerator0(std::int64_t y, std::int64_t cr) { return 1402 * cr + 1000 * y; }
std::int64_t Numerator1(std::int64_t y, std::int64_t cb, std::int64_t cr) { return 100000 * y - 34414 * cb - 71414 * cr; }
std::int64_t Numerator2(std::int64_t y, std::int64_t cb) { return 1772 * cb + 1000 * y; }

bool FitsInt32(std::int64_t v) { return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max(); }

} // namespace

TEST(ColourRows, TheAvx2VariantIsCheckedOnThisMachine)
{
    if (!CpuHasAvx2())
        GTEST_SKIP() << "no AVX2 here: only the portable variant is checked";
    EXPECT_GE(Variants().size(), 4u);
}

TEST(ColourRows, ForwardEqualsTheExtendedFormulaForAll16777216Pixels)
{
    constexpr std::int32_t Width = 4096;
    const std::vector<TVariant> variants = Variants();
    std::vector<std::uint8_t> row(3 * Width);
    std::vector<TYCbCr> expected(Width);
    std::vector<std::int32_t> y(Width), cb(Width), cr(Width);
    std::vector<std::uint8_t> yb(Width), cbb(Width), crb(Width);
    std::int64_t mismatches = 0;
    for (std::int32_t r = 0; r < 4096; ++r) {
        for (std::int32_t x = 0; x < Width; ++x) {
            const std::uint32_t p = static_cast<std::uint32_t>(r) * Width + static_cast<std::uint32_t>(x);
            row[3 * x] = static_cast<std::uint8_t>(p);
            row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            expected[x] = RGBToYCbCr(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        for (const TVariant& v : variants) {
            v.Forward(row.data(), Width, y.data(), cb.data(), cr.data());
            for (std::int32_t x = 0; x < Width; ++x)
                if (!(TYCbCr{y[x], cb[x], cr[x]} == expected[x]) && ++mismatches <= 10)
                    ADD_FAILURE() << v.Name << ": pixel " << int{row[3 * x]} << " " << int{row[3 * x + 1]} << " "
                                  << int{row[3 * x + 2]} << " gives " << y[x] << " " << cb[x] << " " << cr[x];
            v.ForwardBytes(row.data(), Width, yb.data(), cbb.data(), crb.data());
            for (std::int32_t x = 0; x < Width; ++x)
                if ((yb[x] != SampleByte(expected[x].Y) || cbb[x] != SampleByte(expected[x].Cb) ||
                     crb[x] != SampleByte(expected[x].Cr)) &&
                    ++mismatches <= 10)
                    ADD_FAILURE() << v.Name << " into bytes: pixel " << int{row[3 * x]} << " " << int{row[3 * x + 1]}
                                  << " " << int{row[3 * x + 2]} << " gives " << int{yb[x]} << " " << int{cbb[x]} << " "
                                  << int{crb[x]};
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Rows of every length up to 100 at every alignment of their start (the
// steps of 32 and 8 and the padded last pixels), of pixels that are often
// exact quotients (two or three equal bytes), into bytes
// exactly as RGBToYCbCr, and not a byte written past the row.
TEST(ColourRows, ForwardIntoBytesEveryRowLength)
{
    std::mt19937 rng(5);
    std::int64_t mismatches = 0;
    for (const TVariant& v : Variants())
        for (std::int32_t count = 0; count <= 100; ++count)
            for (std::int32_t offset = 0; offset < 3; ++offset) {
                std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(count + offset));
                for (std::int32_t i = offset; i < count + offset; ++i) {
                    const std::uint8_t a = static_cast<std::uint8_t>(rng()), b = static_cast<std::uint8_t>(rng());
                    // b1 = b2 with b0 - b1 even makes Cr an exact quotient.
                    const int kind = static_cast<int>(rng() % 4);
                    pixels[3 * i] = kind == 0 ? static_cast<std::uint8_t>(b ^ 2) : a;
                    pixels[3 * i + 1] = kind == 3 ? a : b;
                    pixels[3 * i + 2] = kind == 2 ? static_cast<std::uint8_t>(rng()) : b;
                }
                std::vector<std::uint8_t> out[3];
                for (auto& o : out)
                    o.assign(static_cast<std::size_t>(count + 64), 0xA5);
                v.ForwardBytes(pixels.data() + 3 * offset, count, out[0].data() + 32, out[1].data() + 32,
                               out[2].data() + 32);
                for (int p = 0; p < 3; ++p)
                    for (std::int32_t i = 0; i < count + 64; ++i) {
                        std::uint8_t want = 0xA5;
                        if (i >= 32 && i < 32 + count) {
                            const std::uint8_t* px = &pixels[3 * static_cast<std::size_t>(offset + i - 32)];
                            const TYCbCr c = RGBToYCbCr(px[0], px[1], px[2]);
                            want = SampleByte(p == 0 ? c.Y : p == 1 ? c.Cb : c.Cr);
                        }
                        if (out[p][static_cast<std::size_t>(i)] != want && ++mismatches <= 10)
                            ADD_FAILURE() << v.Name << ": row of " << count << ", plane " << p << ", byte " << i - 32
                                          << " is " << int{out[p][static_cast<std::size_t>(i)]} << ", not " << int{want};
                    }
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColourRows, BackEqualsTheExtendedFormulaOverThePictureRange)
{
    TBackChecker check;
    // Every Y of a decoded picture and beyond, chroma on a grid.
    for (std::int32_t cb = -400; cb <= 400; cb += 8)
        for (std::int32_t cr = -400; cr <= 400; cr += 8)
            for (std::int32_t y = -300; y <= 600; ++y)
                check.Add(y, cb, cr);
    // Every chroma pair, with Y where one of the bytes crosses 0 or 255.
    for (std::int32_t cb = -400; cb <= 400; ++cb)
        for (std::int32_t cr = -400; cr <= 400; ++cr)
            for (std::int64_t shift : {Numerator0(0, cr) / 1000, Numerator1(0, cb, cr) / 100000, Numerator2(0, cb) / 1000})
                for (std::int64_t edge : {0, 255})
                    for (std::int64_t d = -2; d <= 2; ++d)
                        check.Add(static_cast<std::int32_t>(edge - shift + d), cb, cr);
    // Every chroma pair for which some Y makes a quotient exact, with every Y.
    for (std::int32_t cb = -400; cb <= 400; ++cb)
        for (std::int32_t cr = -400; cr <= 400; ++cr)
            if (Numerator0(0, cr) % 1000 == 0 || Numerator1(0, cb, cr) % 100000 == 0 || Numerator2(0, cb) % 1000 == 0)
                for (std::int32_t y = -300; y <= 600; ++y)
                    check.Add(y, cb, cr);
    check.Flush();
    EXPECT_EQ(check.Mismatches(), 0);
}

TEST(ColourRows, BackEqualsTheExtendedFormulaOverTheWhole32BitRange)
{
    TBackChecker check;
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min(), Max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t extremes[] = {Min, Min + 1, -(1 << 20) - 1, -(1 << 20), -1, 0, 1, (1 << 20) - 1, 1 << 20, Max - 1, Max};
    for (std::int32_t y : extremes)
        for (std::int32_t cb : extremes)
            for (std::int32_t cr : extremes)
                check.Add(y, cb, cr);

    // Exact quotients 0..256 and their nearest inexact neighbours with inputs
    // of every magnitude: the closest the values come to an integer.
    // The x >= 0 with weight * x = r (mod divisor), r the least non-zero residue.
    auto solve = [](std::int64_t weight, std::int64_t divisor, std::int64_t r) {
        std::int32_t x = 0;
        while ((weight * x) % divisor != r)
            ++x;
        return x;
    };
    const std::int32_t nearCb = solve(34414, 100000, 2);
    const std::int32_t nearCr0[] = {solve(1402, 1000, 2), solve(1402, 1000, 998)};
    const std::int32_t nearCb2[] = {solve(1772, 1000, 4), solve(1772, 1000, 996)};
    for (std::int64_t magnitude = 1; magnitude < (1LL << 31); magnitude = magnitude * 3 + 1)
        for (std::int64_t m : {magnitude, -magnitude})
        for (std::int64_t k : {0, 1, 2, 127, 254, 255, 256})
            for (std::int64_t d : {-1, 0, 1}) {
                const std::int64_t triples[][3] = {
                    {k - 701 * m + d, d, 500 * m},            // b0 exact: Cr a multiple of 500
                    {k - 443 * m + d, 250 * m, d},            // b2 exact: Cb a multiple of 250
                    {k + 17207 * m + d, 50000 * m, 0},        // b1 exact: Cb a multiple of 50000
                    {k + (34414 * (nearCb + 50000 * m)) / 100000 + d, nearCb + 50000 * m, 0},   // b1 2e-5 below
                    {k - (1402 * (nearCr0[0] + 500 * m)) / 1000 + d, d, nearCr0[0] + 500 * m},   // b0 2e-3 off
                    {k - (1402 * (nearCr0[1] + 500 * m)) / 1000 + d, d, nearCr0[1] + 500 * m},
                    {k - (1772 * (nearCb2[0] + 250 * m)) / 1000 + d, nearCb2[0] + 250 * m, d},   // b2 4e-3 off
                    {k - (1772 * (nearCb2[1] + 250 * m)) / 1000 + d, nearCb2[1] + 250 * m, d},
                };
                for (const auto& t : triples)
                    if (FitsInt32(t[0]) && FitsInt32(t[1]) && FitsInt32(t[2]))
                        for (int copy = 0; copy < 15; ++copy)   // so that some step of 8 holds nothing else
                            check.Add(static_cast<std::int32_t>(t[0]), static_cast<std::int32_t>(t[1]),
                                      static_cast<std::int32_t>(t[2]));
            }

    std::mt19937 rng(11);
    for (int i = 0; i < 1000000; ++i) {
        std::int32_t v[3];
        for (auto& x : v)
            x = static_cast<std::int32_t>(rng()) >> (rng() % 32);
        check.Add(v[0], v[1], v[2]);
    }
    check.Flush();
    EXPECT_EQ(check.Mismatches(), 0);
}

// Short and odd rows: results as the formula and not a byte written or read
// outside the row (inputs have exactly their size for the sanitizers,
// outputs are followed by guards). The back triples are drawn once with
// chroma mostly beyond the 16-bit steps' range (|Cb|, |Cr| <= 249) and once
// with chroma within it, where the rows' steps of 32 and their overlapping
// last step do the work.
TEST(ColourRows, RowsOfEveryShortLengthAndOddLongOnesStayInsideTheRow)
{
    std::mt19937 rng(5);
    // Pixels and triples with exact quotients, mixed with arbitrary ones.
    const std::uint8_t exactPixels[][3] = {{63, 63, 63}, {0, 0, 255}, {255, 0, 0}, {252, 252, 252}, {0, 0, 0}, {10, 20, 30}};
    struct TBackCase {
        const char* Name;
        std::int32_t ChromaSpan;   // other chroma uniform in -span..span
        std::int32_t ExactTriples[6][3];
    };
    const TBackCase backCases[] = {
        {"wide chroma", 400, {{255, 127, 127}, {1, 0, 500}, {255, 250, 0}, {0, -127, -127}, {100, 10, -10}, {-20, 0, 0}}},
        // Cb = -Cr = 100 or -200 makes b1 an exact quotient.
        {"16-bit chroma", 249, {{255, 127, 127}, {-36, 100, -100}, {181, -200, 200}, {0, -127, -127}, {100, 10, -10}, {-20, 0, 0}}},
    };
    std::vector<std::int32_t> lengths;
    for (std::int32_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (std::int32_t n : {63, 64, 65, 97, 1021, 4095, 4096, 4097})
        lengths.push_back(n);
    constexpr std::int32_t Guard = 0x5A5A5A5A;
    constexpr std::int32_t GuardCount = 9;
    for (const TBackCase& c : backCases)
    for (const TVariant& v : Variants())
        for (std::int32_t n : lengths) {
            const std::string where = v.Name + ", " + c.Name + ", length " + std::to_string(n);
            std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(n));
            std::vector<std::int32_t> y(n), cb(n), cr(n);
            const auto chromaValues = static_cast<std::uint32_t>(2 * c.ChromaSpan + 1);
            for (std::int32_t i = 0; i < n; ++i) {
                for (int b = 0; b < 3; ++b)
                    pixels[3 * i + b] = rng() % 3 == 0 ? exactPixels[rng() % 6][b] : static_cast<std::uint8_t>(rng());
                const std::int32_t* t = c.ExactTriples[rng() % 6];
                const bool exact = rng() % 3 == 0;
                y[i] = exact ? t[0] : static_cast<std::int32_t>(rng() % 900) - 300;
                cb[i] = exact ? t[1] : static_cast<std::int32_t>(rng() % chromaValues) - c.ChromaSpan;
                cr[i] = exact ? t[2] : static_cast<std::int32_t>(rng() % chromaValues) - c.ChromaSpan;
            }
            std::vector<std::int32_t> outY(n + GuardCount, Guard), outCb(n + GuardCount, Guard), outCr(n + GuardCount, Guard);
            v.Forward(pixels.data(), n, outY.data(), outCb.data(), outCr.data());
            std::vector<std::uint8_t> outPixels(3 * static_cast<std::size_t>(n) + GuardCount, 0x5A);
            v.Back(y.data(), cb.data(), cr.data(), n, outPixels.data());
            for (std::int32_t i = 0; i < n; ++i) {
                EXPECT_EQ((TYCbCr{outY[i], outCb[i], outCr[i]}), RGBToYCbCr(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]))
                    << where << " pixel " << i;
                std::uint8_t expected[3];
                YCbCrToRGB({y[i], cb[i], cr[i]}, expected);
                for (int b = 0; b < 3; ++b)
                    EXPECT_EQ(outPixels[3 * i + b], expected[b]) << where << " pixel " << i << " byte " << b;
            }
            for (std::int32_t i = n; i < n + GuardCount; ++i)
                EXPECT_TRUE(outY[i] == Guard && outCb[i] == Guard && outCr[i] == Guard) << where;
            for (std::size_t i = 3 * static_cast<std::size_t>(n); i < outPixels.size(); ++i)
                EXPECT_EQ(outPixels[i], 0x5A) << where;
        }
}

// The steps of 32 take |Cb|, |Cr| <= 249 in 16-bit lanes with Y saturated
// there, and leave a step with any chroma beyond to the 8-pixel steps.
TEST(ColourRows, BackStepsOf32HoldAtTheEdgesOfTheir16BitRange)
{
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min(), Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Limit = 249;
    {
        // Chroma across the range, its ends included, with Y where 16 bits
        // saturate (any F then keeps the byte clamped) and at the 32-bit ends.
        TBackChecker check(1024);
        std::vector<std::int32_t> chroma;
        for (std::int32_t c = -Limit; c <= Limit; c += 3)
            chroma.push_back(c);
        std::vector<std::int32_t> extremeY = {Min, Min + 1, Max - 1, Max};
        for (std::int32_t d = -400; d <= 400; d += 7)
            for (std::int32_t edge : {-32768, 32767})
                extremeY.push_back(edge + d);
        for (std::int32_t cb : chroma)
            for (std::int32_t cr : chroma)
                for (std::int32_t y : extremeY)
                    check.Add(y, cb, cr);
        check.Flush();
        EXPECT_EQ(check.Mismatches(), 0);
    }
    {
        // Steps of 32 in range but for one lane, at every position, whose Cb
        // or Cr lies just or far beyond it; the others are in range, with Y
        // where the bytes are not clamped, and exact b1 pairs among them.
        TBackChecker check(1024);
        std::mt19937 rng(17);
        const std::int32_t beyond[] = {Limit + 1, -Limit - 1, Limit + 2, 32767, -32768, 32768, -32769, 1 << 20, Min, Max};
        for (std::int32_t lane = 0; lane < 32; ++lane)
            for (std::int32_t outside : beyond)
                for (bool onCb : {false, true})
                    for (std::int32_t i = 0; i < 32; ++i) {
                        const std::int32_t exactB1[] = {100, -100, 200, -200};
                        const bool exact = rng() % 8 == 0;
                        std::int32_t cb = exact ? exactB1[rng() % 4] : static_cast<std::int32_t>(rng() % (2 * Limit + 1)) - Limit;
                        std::int32_t cr = exact ? -cb : static_cast<std::int32_t>(rng() % (2 * Limit + 1)) - Limit;
                        if (i == lane)
                            (onCb ? cb : cr) = outside;
                        check.Add(static_cast<std::int32_t>(rng() % 600) - 200, cb, cr);
                    }
        check.Flush();
        EXPECT_EQ(check.Mismatches(), 0);
    }
}
