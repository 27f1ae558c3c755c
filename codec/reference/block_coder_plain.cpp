// The plain block coder: every pass scans all n coefficients, as the format
// defines the block record (docs/format.md, "Block record").
//
// Thresholds: T1 = s, T(k+1) = 2 Tk. The encoder never writes a block whose
// test magnitudes |v| + s div 2 reach 2^30 (see CodableStep), so every
// threshold fits 31 bits; the decoder refuses a record that would pass it.
#include "reference.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t ThresholdLimit = std::int64_t{1} << 30;

inline std::int64_t Magnitude(std::int32_t v) { return std::llabs(static_cast<std::int64_t>(v)); }

} // namespace

std::int32_t EncodeBlockPlain(TZOV& codec, const std::int32_t* coeffs, std::int32_t* out, std::int32_t n,
                              std::int32_t s)
{
    std::int32_t significant = 0;
    TZOVbits* bits = codec.FBits;
    bits->WriteBitsPlain(s, 255 * n);
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = 0;
    std::vector<std::uint32_t> map((static_cast<std::size_t>(n) + 31) / 32);
    std::int64_t h = s / 2;
    std::int64_t t = s;
    std::int64_t previous = 0;
    std::int32_t d = n;
    while (d != 0) {
        std::fill(map.begin(), map.begin() + (d + 31) / 32, 0u);
        std::int32_t c = 0, j = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (out[i] != previous)
                continue;
            if (t <= Magnitude(coeffs[i]) + h) {
                out[i] = static_cast<std::int32_t>(t);
                map[c >> 5] |= 1u << (c & 31);
                ++j;
            }
            ++c;
        }
        bits->WriteCountedSubsetPlain(map.data(), d, j);
        if (j != 0 && t >= ThresholdLimit)
            throw LimitError("A block cannot be coded at step " + std::to_string(s) +
                             ": its magnitudes reach 2^30");
        d = j;
        previous = t;
        if (t == s)
            significant = j;
        t += t;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (out[i] == 0 || out[i] <= s)
            continue;
        std::int32_t step = out[i];
        do {
            step /= 2;
            bool up = Magnitude(coeffs[i]) + h >= static_cast<std::int64_t>(out[i]) + step;
            if (up)
                out[i] += step;
            bits->WriteBit(up);
        } while (step > s);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (out[i] == 0)
            continue;
        if (coeffs[i] > 0) {
            bits->WriteBit(true);
        } else {
            bits->WriteBit(false);
            out[i] = -out[i];
        }
    }
    return significant;
}

void DecodeBlockPlain(TZOV& codec, std::int32_t* out, std::int32_t n)
{
    TZOVbits* bits = codec.FBits;
    std::int32_t s = bits->ReadBitsPlain(255 * n);
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = 0;
    std::int64_t t = s;
    std::int64_t previous = 0;
    std::int32_t d = n;
    while (d != 0) {
        std::vector<std::uint32_t> map = bits->ReadCountedSubsetPlain(d);
        std::int32_t c = 0, j = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (out[i] != previous)
                continue;
            if ((map[c >> 5] >> (c & 31)) & 1u) {
                out[i] = static_cast<std::int32_t>(t);
                ++j;
            }
            ++c;
        }
        d = j;
        // A step of 0 cannot make anything significant, and no encoder
        // writes a pass beyond the threshold 2^30.
        if (j != 0 && (t == 0 || t >= ThresholdLimit))
            bits->Damaged("a block record's thresholds are out of range");
        previous = t;
        t += t;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (out[i] == 0 || out[i] <= s)
            continue;
        std::int32_t step = out[i];
        do {
            step /= 2;
            if (bits->ReadBit())
                out[i] += step;
        } while (step > s);
    }
    for (std::int32_t i = 0; i < n; ++i)
        if (out[i] != 0 && !bits->ReadBit())
            out[i] = -out[i];
}
