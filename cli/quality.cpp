// PSNR of pictures and planes as text.
#include "quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string PsnrText(const TSquaredError& error)
{
    if (error.Count == 0)
        return "-";
    const std::optional<double> db = PsnrDb(error);
    if (!db)
        return "inf";
    // snprintf's %f follows LC_NUMERIC, which this program never sets, so
    // the C locale's point it is.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *db);
    return text;
}
