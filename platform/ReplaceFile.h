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
// untouched). Whether a read-only file may be replaced is the caller's to
// ask first (gfFileReadOnly); on Windows, whose move refuses one, its
// attribute is lifted for the move and kept on the new file.
bool gfReplaceFile(const char *target, const void *data, size_t size, bool sync);

// Whether path (a link followed) is a regular file whose mode gives this
// user no write permission: the owner's, the group's or the others' bits,
// whichever class the user falls in, and for root none of the three (root
// passes the permission check, so access() would call anything writable).
// Replacing renames over a file, which its own mode does not stop: the
// callers refuse such a file unless asked. On Windows: the read-only
// attribute.
bool gfFileReadOnly(const char *path);

// Whether both paths name one file that is there: its device and inode (on
// Windows its volume and file index), as a link to it, a hard link or
// another spelling would. Before an output is written, the callers ask it of
// each input, so that none is written over.
bool gfSameFile(const char *a, const char *b);
