// Resource packs ("DPCK"): a header, a chain of 88-byte directory entries and
// the members' data, each stored plainly or LZSS-packed. Packs are read through
// a cache of eight open packs shared by every CResFile object.
#pragma once

#include <cstdint>
#include <cstdio>

#include "TArray.h"

enum
{
  RES_CACHE_SLOTS = 8,
  RES_NAME_SIZE = 64,
  RES_PATH_SIZE = 1024,
  RES_HEADER_SIZE = 20,
  RES_ENTRY_SIZE = 88,
  RES_VERSION = 1,
};

// Access modes of CResFile::Open.
enum
{
  RA_Read = 1,
  RA_ReadWrite = 3,
  RA_Create = 4,
};

// Slot flags.
enum
{
  RCF_InUse = 1,
  RCF_Open = 2,
};

// Why the last CResFile::Open failed.
enum
{
  RO_None = 0,     // it did not fail
  RO_CantOpen = 1, // the file would not open (missing, a folder, no access)
  RO_Damaged = 2,  // it opened, but its header or directory is bad
};

// Member compression types.
enum
{
  RCT_Stored = 0,
  RCT_LZSS = 2,
};

// One member as the directory holds it in memory.
struct SResDirEntry
{
  char mName[RES_NAME_SIZE];
  int mStoredSize;
  int mLoadedLength; // 0 until read, then the (unpacked) length
  int mDataOffset;
  int mReadPos;      // where the next piecewise read continues
  int mCompression;
  uint8_t *mpData;   // cached bytes once loaded, else null
};

struct SResCacheItem
{
  char mPath[RES_PATH_SIZE];
  FILE *mpFile;
  int mFlags;
  float mLastUse;          // seconds, when an object last took the slot
  TArray<SResDirEntry> mDir;
  int mMode;
  // Objects holding the slot: the in-use bit stays set while any does, so a
  // pack in use is never evicted under another object's feet.
  int mnUsers;
  // Order of taking; picks the least recently taken slot exactly, where two
  // float times close together would tie.
  uint64_t mUseStamp;
  long mFileSize;          // length of the open pack, bounds every offset
  // Opens of this path that found it damaged, in a row: a reader that tries
  // the same pack for each of its members reports the damage once.
  int mnDamagedOpens;
};

extern SResCacheItem gResCache[RES_CACHE_SLOTS];

class CResFile
{
public:
  // Members larger than this are refused (an unpacked size is outside input).
  static const int kMaxMemberSize = 256 * 1024 * 1024;

  explicit CResFile(const char *path);
  ~CResFile();
  CResFile(const CResFile &) = delete;
  CResFile &operator=(const CResFile &) = delete;

  int Open(int mode);
  void mfClose();
  static void mfCloseAll();

  const char *mfGetError() const { return mError[0] ? mError : nullptr; }
  const char *mfGetPath() const;

  int mfFileGetNum(const char *name);
  int mfFileFind(const char *name) const;

  // Loads the member into the cache (once); its length, 0 on failure.
  int mfFileRead(int index);
  int mfFileRead(const char *name);
  // Reads the member into the caller's buffer of capacity bytes; the length,
  // 0 on failure (also when the member does not fit).
  int mfFileRead(int index, void *destination, int capacity);
  int mfFileRead(const char *name, void *destination, int capacity);
  // The same for a buffer the caller sized from mfFileUnpackedLength.
  int mfFileRead(int index, void *destination);
  int mfFileRead(const char *name, void *destination);
  // The next length bytes from the member's read position, in a new host
  // block (tag "malloc") that the caller frees; null on failure.
  uint8_t *mfFileRead2(int index, int length);
  uint8_t *mfFileRead2(const char *name, int length);

  const void *mfFileGetBuf(int index);
  const void *mfFileGetBuf(const char *name);
  // Loaded length, else the stored size; -1 for a bad index.
  int mfFileLength(int index);
  int mfFileLength(const char *name);
  // The member's length once unpacked (reads a packed member's size prefix);
  // -1 for a bad index or an unreadable prefix.
  int mfFileUnpackedLength(int index);

  int mfNumFiles() const;
  const SResDirEntry *mfEntry(int index) const;

  int mSlot;              // -1 when the cache had no slot to give
  // After a failed Open: RO_CantOpen with the system's error number in
  // mSysError (ENOENT for a missing file, EISDIR for a folder; 0 when the
  // system was not asked), or RO_Damaged with the reader's reason in mError.
  // A damaged file must never be reported as missing.
  int mOpenFailure;
  int mSysError;
  // How many opens in a row found the pack damaged, this one included
  // (until the slot is closed or an open succeeds).
  int mfDamagedOpens() const { return mSlot >= 0 ? gResCache[mSlot].mnDamagedOpens : 0; }
  // A packed member whose stream goes on past its unpacked size is kept
  // (its first bytes, with a warning) unless this is set: then it is
  // damaged, as a pack checker calls it.
  bool mbRefuseLong = false;
  int mExternalResult;    // result of the external-open hook
  int mExternalWord;      // word the hook may fill
  char mError[RES_PATH_SIZE];

private:
  SResCacheItem *mfItem() const { return mSlot >= 0 ? &gResCache[mSlot] : nullptr; }
  bool mfUsable(const char *method);
  // The directory entry of the index, or null with the method's message: no
  // cache slot, an index outside the directory, or (when the call reads the
  // pack) no open file.
  SResDirEntry *mfCheckedEntry(const char *method, int index, bool needFile);
  void mfSetError(const char *format, ...) KOR_PRINTF(2, 3);
  bool mfReadHeader(SResCacheItem &item);
  bool mfReadPacked(SResDirEntry &e, uint8_t *destination, int capacity, int *outLength,
                    const char *method);
  bool mfStoredInside(const SResDirEntry &e, const char *method);
};

// How a decoded stream ended: the bytes it gave (capacity + 1 when it would
// give more than the destination holds), and whether its input ran out
// inside a reference.
struct SLZSSEnd
{
  int mProduced = 0;
  bool mbCut = false;
};
// Decodes an LZSS stream (4096-byte ring, matches of 3 to 18 bytes) into
// destination, writing at most capacity bytes; returns the bytes written.
int gfLZSSDecode(const uint8_t *source, uint8_t *destination, int sourceLength, int capacity,
                 SLZSSEnd *end = nullptr);
// The most bytes a stream of sourceLength bytes can give: 144 for each whole
// group of 17 (a flag byte and eight 18-byte references), and from a last
// part group of r bytes its (r - 1) / 2 references and an odd byte as a
// literal.
int64_t gfLZSSMostOutput(int64_t sourceLength);
// Clears the decoder's ring (its tail carries over between streams).
void gfLZSSReset();

int gfResExternalOpen(const char *path, int *word);
void gfResOpenDefaultPack(const char *dataDir);
// Empties every slot and forgets the use order: a fresh cache for tests.
void gfResCacheReset();
