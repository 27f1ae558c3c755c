// Huge-page advice for large buffers that are touched first by many writers.
#pragma once

#include <cstddef>

// Advises the whole 2 MB pages inside [data, data + bytes) to huge pages:
// a large plane or picture then costs a few dozen page faults instead of one
// per 4 KB. Advice only: where it is not supported nothing happens.
void AdviseHugePages(void* data, std::size_t bytes);
