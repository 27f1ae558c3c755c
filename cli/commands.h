// The converter's three jobs; each prints its report to out and throws
// ZovError subclasses on failure.
#pragma once

#include "command_line.h"

#include <ostream>

// Picture file to zov file, the same library calls as the viewer's save.
void RunEncode(const TCommand& command, std::ostream& out);
// zov file to picture file; prints nothing.
void RunDecode(const TCommand& command);
// Size, blocks, stream length, file size and per-plane figures of a zov file.
void RunInfo(const TCommand& command, std::ostream& out);
