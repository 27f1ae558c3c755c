// TBitReader: subset decoding and skipping on a second cursor.
#include "bit_reader.h"

#include "subset_reading.h"

#include <algorithm>

// Decoding is handed to the shared subset_reading code, while skipping recurses through the same
// halves and advances the cursor by field widths alone.
std::vector<std::uint32_t> TBitReader::ReadCountedSubset(std::int32_t n)
{
    return subset_reading::ReadCountedSubset(*this, n);
}

std::int32_t TBitReader::SkipCountedSubset(std::int32_t n)
{
    const std::int32_t k = ReadBits(n);
    // The field can hold more than n: for n = 5, its 3 bits reach 7.
    if (k < 0 || k > n)
        Damaged("a significance count is out of range");
    SkipSubset(n, k);
    return k;
}

// The field widths of ReadSubset, case by case.
void TBitReader::SkipSubset(std::int32_t n, std::int32_t k)
{
    if (k == 0 || k == n)
        return;
    const std::int32_t c = std::min(k, n - k);
    switch (SubsetLeaf(n, c)) {
    case TSubsetLeaf::Empty: break;
    case TSubsetLeaf::Position: Skip(LimitBits(n - 1)); break;
    // For n = 8 the 28 pairs have indices up to 27, so 5 bits; the 64-bit product keeps n * (n -
    // 1) from overflowing.
    case TSubsetLeaf::Pair: Skip(LimitBits(static_cast<std::int32_t>(std::int64_t{n} * (n - 1) / 2 - 1))); break;
    case TSubsetLeaf::Rank: Skip(LimitBits(BinomTables[c][n])); break;
    case TSubsetLeaf::Split: {
        const std::int32_t h = n / 2;
        const std::int32_t d = subset_reading::ReadBounded(*this, n, k, h);
        SkipSubset(h, d);
        // An odd n leaves the second half longer: 9 gives 4 and 5.
        SkipSubset(n - h, k - d);
        break;
    }
    }
}
