// Binomial tables of the subset coder, built once at start-up.
#include "zovbits.h"

const std::int32_t BinomLimits[17] = {
    0, 2345, 2345, 2345, 477, 193, 110, 75, 58, 49, 43, 39, 37, 35, 34, 34, 33,
};

std::int32_t* BinomTables[17] = {};

namespace {

int BuildCount = 0;

// Builds the tables when the program starts and frees them when it ends.
struct TablesAtStartUp {
    TablesAtStartUp() { BuildBinomTables(); }
    ~TablesAtStartUp() { FreeBinomTables(); }
} tablesAtStartUp;

} // namespace

void BuildBinomTables()
{
    if (BuildCount++ != 0)
        return;
    BinomTables[1] = new std::int32_t[BinomLimits[1] + 1]();
    for (std::int32_t i = 0; i <= BinomLimits[1]; ++i)
        BinomTables[1][i] = i;
    // C(i, k) = C(i - 1, k) + C(i - 1, k - 1). BinomLimits never grows with
    // k, so table k - 1 always holds the entry needed.
    for (int k = 2; k <= 16; ++k) {
        std::int32_t* t = new std::int32_t[BinomLimits[k] + 1]();
        t[k - 1] = 0;
        for (std::int32_t i = k; i <= BinomLimits[k]; ++i)
            t[i] = t[i - 1] + BinomTables[k - 1][i - 1];
        BinomTables[k] = t;
    }
}

void FreeBinomTables()
{
    if (BuildCount == 0 || --BuildCount != 0)
        return;
    for (auto& table : BinomTables) {
        delete[] table;
        table = nullptr;
    }
}
