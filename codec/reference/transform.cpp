// Integer Walsh-Hadamard transform over a block's run in bisection order
// (docs/format.md, "Samples"): the plain recursive form and the walks over
// all blocks.
//
// Definition: F(x) = F(S) followed by F(D), S[j] = x[2j] + x[2j+1],
// D[j] = x[2j+1] - x[2j]; F of one value is that value. The inverse undoes a
// pair by halving: t = (s + d) div 2 (toward zero), later = t, earlier = s - t.
//
// Ranges: for picture samples (|v| <= 255) a run of n = 2^m values gives
// |coefficient| <= 255 * n, at most 255 * 2^22 = 1069547520 < 2^31 for the
// largest block, so sums stay in 32 bits. Damaged data can exceed that; all
// sums and differences therefore wrap modulo 2^32 through unsigned types.
#include "fastpath.h"
#include "reference.h"

#include <vector>

namespace {

inline std::int32_t Add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t Sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

void TZOV::ForwardWHT(std::int32_t* plane, std::int32_t start, std::int32_t n)
{
    ForwardWHTFast(plane + start, n);
}

void TZOV::InverseWHT(std::int32_t* plane, std::int32_t start, std::int32_t n)
{
    InverseWHTFast(plane + start, n);
}

void ForwardWHTPlain(std::int32_t* plane, std::int32_t start, std::int32_t n)
{
    std::int32_t* x = plane + start;
    if (n <= 1)
        return;
    if (n == 2) {
        std::int32_t a = x[0], b = x[1];
        x[0] = Add(a, b);
        x[1] = Sub(b, a);
        return;
    }
    std::int32_t h = n / 2;
    std::vector<std::int32_t> A(static_cast<std::size_t>(h)), B(static_cast<std::size_t>(h));
    while (h >= 1) {
        for (std::int32_t j = 0; j < h; ++j) {
            A[j] = Add(x[2 * j + 1], x[2 * j]);
            B[j] = Sub(x[2 * j + 1], x[2 * j]);
        }
        for (std::int32_t j = 0; j < h; ++j) {
            x[j] = A[j];
            x[h + j] = B[j];
        }
        if (h >= 2)
            ForwardWHTPlain(plane, start + h, h);
        h /= 2;
    }
}

void InverseWHTPlain(std::int32_t* plane, std::int32_t start, std::int32_t n)
{
    std::int32_t* x = plane + start;
    if (n <= 1)
        return;
    if (n == 2) {
        std::int32_t t = Add(x[0], x[1]) / 2;
        x[1] = t;
        x[0] = Sub(x[0], t);
        return;
    }
    std::vector<std::int32_t> A(static_cast<std::size_t>(n / 2)), B(static_cast<std::size_t>(n / 2));
    for (std::int32_t h = 1; h < n; h *= 2) {
        if (h >= 2)
            InverseWHTPlain(plane, start + h, h);
        for (std::int32_t j = 0; j < h; ++j) {
            A[j] = x[j];
            B[j] = x[h + j];
        }
        for (std::int32_t j = 0; j < h; ++j) {
            std::int32_t t = Add(A[j], B[j]) / 2;
            x[2 * j + 1] = t;
            x[2 * j] = Sub(A[j], t);
        }
    }
}

void TZOV::TransformAll()
{
    for (std::int32_t b = 0; b < FTiling.BlockCount; ++b) {
        const std::int32_t start = FTiling.BlockStart[b], n = FTiling.BlockArea[b];
        ForwardWHT(FPlaneY.get(), start, n);
        ForwardWHT(FPlaneCb.get(), start, n);
        ForwardWHT(FPlaneCr.get(), start, n);
    }
}

void TZOV::UntransformAll()
{
    for (std::int32_t b = 0; b < FTiling.BlockCount; ++b) {
        const std::int32_t start = FTiling.BlockStart[b], n = FTiling.BlockArea[b];
        InverseWHT(FPlaneY.get(), start, n);
        InverseWHT(FPlaneCb.get(), start, n);
        InverseWHT(FPlaneCr.get(), start, n);
    }
}

void TransformAllPlain(TZOV& codec)
{
    const TTiling& tiling = codec.FTiling;
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t start = tiling.BlockStart[b], n = tiling.BlockArea[b];
        ForwardWHTPlain(codec.FPlaneY.get(), start, n);
        ForwardWHTPlain(codec.FPlaneCb.get(), start, n);
        ForwardWHTPlain(codec.FPlaneCr.get(), start, n);
    }
}

void UntransformAllPlain(TZOV& codec)
{
    const TTiling& tiling = codec.FTiling;
    for (std::int32_t b = 0; b < tiling.BlockCount; ++b) {
        const std::int32_t start = tiling.BlockStart[b], n = tiling.BlockArea[b];
        InverseWHTPlain(codec.FPlaneY.get(), start, n);
        InverseWHTPlain(codec.FPlaneCb.get(), start, n);
        InverseWHTPlain(codec.FPlaneCr.get(), start, n);
    }
}
