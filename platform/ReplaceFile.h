// Writing a whole file so that a failed write never costs the old one.
#pragma once

#include <cstddef>

// A link is written through: the file it ends at is the target. A regular
// or missing target gets the bytes in a temporary file created exclusively
// next to it ("<target>.tmpXXXXXX", never a name someone else may have left
// there), which takes the old file's mode (a new file: 0666 less the process
// mask, as fopen would give it) and is renamed over the target only when all
// of it is written (and, with sync, on disk). Anything else (a device, a
// pipe) is never renamed over: the bytes are written straight into it. A
// folder is refused. False when any step fails (a regular target is then
// untouched).
bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync);
