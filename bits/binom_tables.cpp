// The binomial tables of the subset coder, computed by the compiler.
#include "zovbits.h"

namespace {

// C(i, k) = C(i - 1, k) + C(i - 1, k - 1). BinomLimits never grows with k,
// so table k - 1 always holds the entry needed.
constexpr TBinomTables MakeBinomTables()
{
    TBinomTables t{};
    std::size_t at = 0;
    for (int k = 1; k <= 16; ++k) {
        at += TBinomTables::Padding;
        t.Start[k] = at;
        at += static_cast<std::size_t>(BinomLimits[k]) + 1;
    }
    for (std::int32_t i = 0; i <= BinomLimits[1]; ++i)
        t.Data[t.Start[1] + static_cast<std::size_t>(i)] = i;
    for (int k = 2; k <= 16; ++k)
        for (std::int32_t i = k; i <= BinomLimits[k]; ++i)
            t.Data[t.Start[k] + static_cast<std::size_t>(i)] =
                t.Data[t.Start[k] + static_cast<std::size_t>(i) - 1] +
                t.Data[t.Start[k - 1] + static_cast<std::size_t>(i) - 1];
    return t;
}

} // namespace

constexpr TBinomTables BinomTables = MakeBinomTables();
static_assert(BinomTables[3][2345] == 2146453540, "C(2345, 3), the largest entry");
