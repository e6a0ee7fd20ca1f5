// Writing a whole file so that a failed write never costs the old one.
#pragma once

#include <cstddef>

// The bytes go to a temporary file created exclusively next to the target
// ("<target>.tmpXXXXXX", never a name someone else may have left there),
// which takes the old file's mode (a new file: 0666 less the process mask, as
// fopen would give it) and is renamed over the target only when all of it is
// written (and, with sync, on disk). False, with the target untouched, when
// any step fails.
bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync);
