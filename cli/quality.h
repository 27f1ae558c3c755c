// Peak signal-to-noise ratio of a reconstruction against its source, as text.
#pragma once

#include "../codec/picture_error.h"

#include <cstdint>
#include <optional>
#include <string>

// PsnrDb with two decimals after a point ("34.56"); "inf" when the error
// is 0, "-" when nothing was compared.
std::string PsnrText(const TSquaredError& error);
