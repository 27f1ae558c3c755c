// The converter's jobs: encode (one picture or several into a folder),
// decode, info and thumbnail.
#pragma once

#include "command_line.h"

#include <ostream>

// Runs a parsed command. Reports go to out, or to err when the command's
// data goes to standard output; every failure is one line
// "zovconv: MESSAGE" on err. Returns the exit status: 0, or 1 when the
// command (or, for several inputs, any one of them) failed.
int RunCommand(const TCommand& command, std::ostream& out, std::ostream& err);

// The picture scaled so that its longer side is size pixels (the other side
// in proportion, at least 1): the mean of the pixels each target pixel
// covers when it shrinks, the nearest pixel when it grows.
TBitmap ScaledPicture(const TBitmap& picture, std::int32_t size);
