// The resource-pack reader: the eight-slot pack cache, the directory, the
// three ways of reading a member, the LZSS decoder and the default-pack hook.
#include "ResFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "FileNames.h"
#include "PathUtils.h"
#include "ResFileHook.h"
#include "Ticks.h"

SResCacheItem gResCache[RES_CACHE_SLOTS];
static uint64_t sUseCounter;

// ---------------------------------------------------------------------------
// Little-endian fields of the file, read byte by byte.

static int32_t sGet32(const uint8_t *p)
{
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                   ((uint32_t)p[3] << 24));
}

static void sPut32(uint8_t *p, int32_t v)
{
  uint32_t u = (uint32_t)v;
  p[0] = (uint8_t)u;
  p[1] = (uint8_t)(u >> 8);
  p[2] = (uint8_t)(u >> 16);
  p[3] = (uint8_t)(u >> 24);
}

static float sNowSeconds()
{
  return (float)((double)gfReadTicks() * gSystemInfo.mSecondsPerTick);
}

// Reads exactly count bytes at offset; false on a seek or short read.
static bool sReadAt(FILE *f, long offset, void *to, int count)
{
  if (offset < 0 || count < 0 || fseek(f, offset, SEEK_SET) != 0)
    return false;
  return count == 0 || fread(to, 1, (size_t)count, f) == (size_t)count;
}

// ---------------------------------------------------------------------------
// LZSS

enum { LZ_RING = 4096, LZ_MAXMATCH = 18, LZ_START = LZ_RING - LZ_MAXMATCH };

// The decoder's state is global: the ring's last 18 bytes carry over from one
// stream to the next, as packs written for it expect.
static uint8_t sRing[LZ_RING];

void gfLZSSReset() { memset(sRing, 0, sizeof(sRing)); }

// The ring holds the last 4096 bytes of output at their write positions:
// output byte i sits at (4078 + i) mod 4096. Once 4096 bytes are out, a
// reference's bytes are all in the output already and are copied from there.
static void sSyncRing(const uint8_t *out, int done)
{
  int from = done > LZ_RING ? done - LZ_RING : 0;
  for (int i = from; i < done; i++)
    sRing[(LZ_START + i) & (LZ_RING - 1)] = out[i];
}

// Whole flag groups straight from the output while far from both ends: a
// group reads at most 17 bytes. in and out tell where it stopped; the careful
// loop goes on from there.
static void sDecodeFast(const uint8_t *src, int srcLength, uint8_t *dst, int capacity, int &in, int &out)
{
  // A group writes at most 8 x 18 bytes, and the last copy up to 14 past them.
  enum { GROUP_IN = 17, GROUP_OUT = 8 * LZ_MAXMATCH + 16 };
  uint64_t runWord = 0;
  int runEnd = -1, runBack = 0;
  while (in + GROUP_IN <= srcLength && out + GROUP_OUT <= capacity) {
    unsigned flags = src[in++];
    if (flags == 0xFF) {
      memcpy(dst + out, src + in, 8);
      in += 8;
      out += 8;
      continue;
    }
    for (int bit = 0; bit < 8; bit++, flags >>= 1) {
      if (flags & 1) {
        dst[out++] = src[in++];
        continue;
      }
      int b1 = src[in], b2 = src[in + 1];
      in += 2;
      int pos = b1 | ((b2 & 0xF0) << 4);
      int len = (b2 & 0x0F) + 3;
      // How far back the ring position lies; 0 is a full ring back.
      int back = (out + LZ_START - pos) & (LZ_RING - 1);
      if (back == 0)
        back = LZ_RING;
      const uint8_t *from = dst + out - back;
      uint8_t *to = dst + out;
      if (back < 8) {
        // A repeat closer than 8 bytes (a flat run): its period laid out
        // over 32 bytes apart from the output, then written whole; the slack
        // past len is rewritten later and stays inside the group's room.
        if (!(back & (back - 1))) {
          // 1, 2 or 4 bytes: one 8-byte word repeats. A run of such repeats
          // goes on from the word the last one left in hand, not from bytes
          // just written.
          uint64_t word;
          if (out == runEnd && back == runBack) {
            word = runWord;
          } else if (back == 1) {
            word = from[0] * 0x0101010101010101ull;
          } else if (back == 2) {
            uint16_t v;
            memcpy(&v, from, 2);
            word = v * 0x0001000100010001ull;
          } else {
            uint32_t v;
            memcpy(&v, from, 4);
            word = v * 0x0000000100000001ull;
          }
          for (int k = 0; k < 32; k += 8)
            memcpy(to + k, &word, 8);
          int turn = 8 * (len & 7);
          runWord = turn ? word >> turn | word << (64 - turn) : word;
          runEnd = out + len;
          runBack = back;
        } else {
          uint8_t pattern[32];
          memcpy(pattern, from, (size_t)back);
          for (int n = back; n < 32; n += n)
            memcpy(pattern + n, pattern, (size_t)(n < 32 - n ? n : 32 - n));
          memcpy(to, pattern, 32);
        }
        out += len;
        continue;
      }
      // Non-overlapping 8-byte steps; the slack past len is rewritten later
      // and stays inside the group's room.
      memcpy(to, from, 8);
      memcpy(to + 8, from + 8, 8);
      if (len > 16)
        memcpy(to + 16, from + 16, 8);
      out += len;
    }
  }
}

int64_t gfLZSSMostOutput(int64_t sourceLength)
{
  if (sourceLength <= 0)
    return 0;
  int64_t groups = sourceLength / 17, rest = sourceLength % 17;
  return 144 * groups + (rest ? 18 * ((rest - 1) / 2) + ((rest - 1) & 1) : 0);
}

int gfLZSSDecode(const uint8_t *source, uint8_t *destination, int sourceLength, int capacity, SLZSSEnd *end)
{
  if (end)
    *end = SLZSSEnd();
  if (!source || sourceLength <= 0)
    return 0;
  if (!destination || capacity < 0)
    capacity = 0;
  memset(sRing, ' ', LZ_START);
  int in = 0, out = 0, w = LZ_START;
  unsigned flags = 0;
  while (in < sourceLength) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      // At a group's start, far enough into the output that every reference
      // lies within it: the fast path, then the ring catches up.
      if (out >= LZ_RING && out < capacity) {
        int before = out;
        sDecodeFast(source, sourceLength, destination, capacity, in, out);
        if (out != before) {
          sSyncRing(destination, out);
          w = (LZ_START + out) & (LZ_RING - 1);
        }
        if (in >= sourceLength)
          break;
      }
      flags = 0xFF00u | source[in++];
      if (in >= sourceLength)
        break;
    }
    if (flags & 1) {
      uint8_t c = source[in++];
      if (out < capacity)
        destination[out] = c;
      out += out <= capacity; // past the end, only "more" is counted
      sRing[w] = c;
      w = (w + 1) & (LZ_RING - 1);
    } else {
      if (in + 1 >= sourceLength) {
        if (end)
          end->mbCut = true;
        break; // the stream ends inside a reference
      }
      int b1 = source[in++], b2 = source[in++];
      int pos = b1 | ((b2 & 0xF0) << 4);
      int len = (b2 & 0x0F) + 3;
      for (int k = 0; k < len; k++) {
        uint8_t c = sRing[(pos + k) & (LZ_RING - 1)];
        if (out < capacity)
          destination[out] = c;
        out += out <= capacity;
        sRing[w] = c;
        w = (w + 1) & (LZ_RING - 1);
      }
    }
  }
  if (end)
    end->mProduced = out;
  return out < capacity ? out : capacity;
}

// ---------------------------------------------------------------------------
// The cache

static void sCloseItem(SResCacheItem &item)
{
  for (int i = 0; i < item.mDir.Num(); i++)
    gfHostFree(item.mDir[i].mpData);
  item.mDir.Free();
  if (item.mpFile)
    fclose(item.mpFile);
  item.mpFile = nullptr;
  item.mPath[0] = 0;
  item.mFileSize = 0;
  item.mnDamagedOpens = 0;
  item.mFlags &= RCF_InUse; // the in-use bit belongs to the objects holding the slot
}

void gfResCacheReset()
{
  CResFile::mfCloseAll();
  for (SResCacheItem &item : gResCache) {
    item.mLastUse = 0;
    item.mUseStamp = 0;
    item.mMode = 0;
  }
  sUseCounter = 0;
}

CResFile::CResFile(const char *path)
    : mSlot(-1), mOpenFailure(RO_None), mSysError(0), mExternalResult(0), mExternalWord(0)
{
  mError[0] = 0;
  if (!path)
    path = "";
  int slot = -1;
  for (int i = 0; i < RES_CACHE_SLOTS && slot < 0; i++)
    if (gResCache[i].mPath[0] && !strcasecmp(gResCache[i].mPath, path))
      slot = i;
  if (slot < 0) {
    for (int i = 0; i < RES_CACHE_SLOTS; i++) {
      if (gResCache[i].mFlags & RCF_InUse)
        continue;
      if (slot < 0 || gResCache[i].mUseStamp < gResCache[slot].mUseStamp)
        slot = i;
    }
    if (slot < 0) {
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfError("CResFile::CResFile: Couldn't find free Cache items");
      snprintf(mError, sizeof(mError), "CResFile::CResFile: Couldn't find free Cache items");
      return;
    }
    SResCacheItem &item = gResCache[slot];
    sCloseItem(item);
    item.mnUsers = 0;
    snprintf(item.mPath, sizeof(item.mPath), "%s", path);
  }
  SResCacheItem &item = gResCache[slot];
  mSlot = slot;
  item.mFlags |= RCF_InUse;
  item.mnUsers++;
  item.mLastUse = sNowSeconds();
  item.mUseStamp = ++sUseCounter;
}

CResFile::~CResFile()
{
  SResCacheItem *item = mfItem();
  if (!item)
    return;
  if (item->mnUsers > 0)
    item->mnUsers--;
  if (item->mnUsers == 0) {
    item->mFlags &= ~RCF_InUse;
    // Positions are reset only once no object reads the pack any more.
    for (int i = 0; i < item->mDir.Num(); i++)
      item->mDir[i].mReadPos = 0;
  }
}

void CResFile::mfSetError(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(mError, sizeof(mError), format, args);
  va_end(args);
}

const char *CResFile::mfGetPath() const
{
  SResCacheItem *item = mfItem();
  return item ? item->mPath : "";
}

// Every operation starts from "no error", so a message describes the last one.
bool CResFile::mfUsable(const char *method)
{
  mError[0] = 0;
  if (mSlot >= 0)
    return true;
  mfSetError("%s - No cache slot for the resource file", method);
  return false;
}

SResDirEntry *CResFile::mfCheckedEntry(const char *method, int index, bool needFile)
{
  if (!mfUsable(method))
    return nullptr;
  SResCacheItem &item = *mfItem();
  if (index < 0 || index >= item.mDir.Num() || (needFile && !item.mpFile)) {
    mfSetError("%s - error file number in resource file <%s>", method, item.mPath);
    return nullptr;
  }
  return &item.mDir[index];
}

void CResFile::mfClose()
{
  if (SResCacheItem *item = mfItem()) {
    sCloseItem(*item);
    item->mFlags = 0;
    item->mnUsers = 0;
  }
}

void CResFile::mfCloseAll()
{
  for (SResCacheItem &item : gResCache) {
    sCloseItem(item);
    item.mFlags = 0;
    item.mnUsers = 0;
  }
}

int CResFile::Open(int mode)
{
  mOpenFailure = RO_CantOpen;
  mSysError = 0;
  if (!mfUsable("CResFile::Open"))
    return 0;
  SResCacheItem &item = *mfItem();
  const char *path = item.mPath;
  if (!path[0]) {
    mfSetError("CResFile::Open - No Resource name");
    return 0;
  }
  if (item.mFlags & RCF_Open) {
    mOpenFailure = RO_None;
    return 1;
  }

  char real[RES_PATH_SIZE];
  if (!gfResolveFileName(path, real, sizeof(real)))
    snprintf(real, sizeof(real), "%s", path);
  if (mode == RA_Read) {
    item.mpFile = gfOpenRegular(real, &mSysError);
    if (!item.mpFile) {
      mExternalResult = gfResExternalOpen(path, &mExternalWord);
      // The hook has no source of packs; even a success would leave no file.
      mfSetError("CResFile::Open - Can't open for read resource file <%s>", path);
      return 0;
    }
  } else if (mode == RA_ReadWrite) {
    errno = 0;
    item.mpFile = fopen(real, "r+b");
    if (!item.mpFile) {
      mSysError = errno;
      mfSetError("CResFile::Open - Can't open for write resource file <%s>", path);
      return 0;
    }
  } else if (mode & RA_Create) {
    errno = 0;
    item.mpFile = fopen(real, "w+b");
    if (!item.mpFile) {
      mSysError = errno;
      mfSetError("CResFile::Open - Can't create resource file <%s>", path);
      return 0;
    }
  } else {
    mfSetError("CResFile::Open - Error access mode for file <%s>", path);
    return 0;
  }
  item.mMode = mode;
  item.mFileSize = 0;
  if (fseek(item.mpFile, 0, SEEK_END) == 0)
    item.mFileSize = ftell(item.mpFile);
  if (item.mFileSize < 0)
    item.mFileSize = 0;

  bool ok;
  if (mode & 1) {
    // The file is there: a failure from here on is in its bytes.
    mOpenFailure = RO_Damaged;
    ok = mfReadHeader(item);
  } else {
    uint8_t h[RES_HEADER_SIZE];
    memcpy(h, "DPCK", 4);
    sPut32(h + 4, RES_VERSION);
    sPut32(h + 8, 0);
    sPut32(h + 12, 0);
    sPut32(h + 16, -1);
    ok = fseek(item.mpFile, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof(h), item.mpFile) == sizeof(h) &&
         fflush(item.mpFile) == 0;
    if (!ok) {
      mSysError = errno;
      mfSetError("CResFile::Open - Error write header in resource file <%s>", path);
    }
  }
  if (!ok) {
    if (mOpenFailure == RO_Damaged)
      item.mnDamagedOpens++;
    // A failed open leaves the slot not open.
    item.mDir.Free();
    fclose(item.mpFile);
    item.mpFile = nullptr;
    return 0;
  }
  item.mFlags |= RCF_Open;
  item.mnDamagedOpens = 0;
  mOpenFailure = RO_None;
  return 1;
}

bool CResFile::mfReadHeader(SResCacheItem &item)
{
  const char *path = item.mPath;
  uint8_t h[RES_HEADER_SIZE];
  if (!sReadAt(item.mpFile, 0, h, sizeof(h))) {
    mfSetError("CResFile::Open - Error read header in resource file <%s>", path);
    return false;
  }
  if (memcmp(h, "DPCK", 4)) {
    mfSetError("CResFile::Open - Error header-id in resource file <%s>", path);
    return false;
  }
  if (sGet32(h + 4) != RES_VERSION) {
    mfSetError("CResFile::Open - Error version number in resource file <%s>", path);
    return false;
  }
  int count = sGet32(h + 12);
  int next = sGet32(h + 16);
  if (count == 0) {
    mfSetError("CResFile::Open - Empty resource file <%s>", path);
    return false;
  }
  // The count is outside input: no more entries than the file can hold.
  long room = (item.mFileSize - RES_HEADER_SIZE) / RES_ENTRY_SIZE;
  if (count < 0 || count > room) {
    mfSetError("CResFile::Open - Error number directory files in resource file <%s>", path);
    return false;
  }
  item.mDir.Free();
  if (!item.mDir.Grow(count)) {
    mfSetError("CResFile::Open - Can't allocate memory for directory in resource file <%s>", path);
    return false;
  }
  item.mDir.mnUse = 0;
  while (next >= 0) {
    if (item.mDir.mnUse >= count) {
      mfSetError("CResFile::Open - Error number directory files in resource file <%s>", path);
      return false;
    }
    uint8_t e[RES_ENTRY_SIZE];
    if (!sReadAt(item.mpFile, next, e, sizeof(e))) {
      mfSetError("CResFile::Open - Error read directory in resource file <%s>", path);
      return false;
    }
    SResDirEntry &d = item.mDir.mpData[item.mDir.mnUse++];
    memcpy(d.mName, e, RES_NAME_SIZE);
    d.mName[RES_NAME_SIZE - 1] = 0;
    d.mStoredSize = sGet32(e + 64);
    d.mDataOffset = sGet32(e + 68);
    d.mCompression = sGet32(e + 84);
    d.mLoadedLength = 0;
    d.mReadPos = 0;
    d.mpData = nullptr;
    next = sGet32(e + 72);
  }
  if (item.mDir.mnUse != count) {
    mfSetError("CResFile::Open - Error number directory files in resource file <%s>", path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Members

int CResFile::mfNumFiles() const
{
  SResCacheItem *item = mfItem();
  return item ? item->mDir.Num() : 0;
}

const SResDirEntry *CResFile::mfEntry(int index) const
{
  SResCacheItem *item = mfItem();
  if (!item || index < 0 || index >= item->mDir.Num())
    return nullptr;
  return &item->mDir[index];
}

int CResFile::mfFileFind(const char *name) const
{
  SResCacheItem *item = mfItem();
  if (!item || !name)
    return -1;
  for (int i = 0; i < item->mDir.Num(); i++)
    if (!strcasecmp(item->mDir[i].mName, name))
      return i;
  return -1;
}

int CResFile::mfFileGetNum(const char *name)
{
  if (!mfUsable("CResFile::mfFileGetNum"))
    return -1;
  int i = mfFileFind(name);
  if (i < 0)
    mfSetError("CResFile::mfFileGetNum - Can't find file <%s> in resource file <%s>", name ? name : "",
               mfGetPath());
  return i;
}

// A member's bytes lie inside the open pack.
static bool sInsideFile(const SResCacheItem &item, const SResDirEntry &e)
{
  return e.mDataOffset >= 0 && e.mStoredSize >= 0 && (long)e.mDataOffset + e.mStoredSize <= item.mFileSize;
}

// Each kind of damaged member has its own text (method, then the member
// name and the pack path); data past the end of the pack is a short read and
// takes its text, as a failed allocation keeps its own.
static const char kReadError[] = "%s - Error read file <%s> in resource file <%s>";
static const char kSizeOutOfRange[] = "%s - Size %i of file <%s> is out of range in resource file <%s>";
static const char kUnpackedOutOfRange[] = "%s - Unpacked size %i of file <%s> is out of range in resource file <%s>";
static const char kUnpacksShort[] =
    "%s - Packed file <%s> is damaged: it unpacks to %i bytes, not its %i, in resource file <%s>";
static const char kUnpacksLong[] =
    "%s - Packed file <%s> is damaged: it unpacks to more than its %i bytes in resource file <%s>";
static const char kUnpacksCut[] =
    "%s - Packed file <%s> is damaged: it ends inside a reference in resource file <%s>";
static const char kNoUnpackedSize[] = "%s - Packed file <%s> is too short to hold its size in resource file <%s>";

// Reads the packed member e: its unpacked size into *outLength, the decoded
// bytes into destination (allocated for it when null and capacity is -1).
bool CResFile::mfReadPacked(SResDirEntry &e, uint8_t *destination, int capacity, int *outLength,
                            const char *method)
{
  SResCacheItem &item = *mfItem();
  const char *path = item.mPath;
  if (e.mCompression != RCT_LZSS) {
    mfSetError("%s - Unknown compression %d for file <%s> in resource file <%s>", method, e.mCompression,
               e.mName, path);
    return false;
  }
  if (e.mStoredSize == 0) {
    mfSetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", method, e.mStoredSize,
               e.mName, path);
    return false;
  }
  if (e.mStoredSize < 0) {
    mfSetError(kSizeOutOfRange, method, e.mStoredSize, e.mName, path);
    return false;
  }
  if (e.mStoredSize < 4) {
    mfSetError(kNoUnpackedSize, method, e.mName, path);
    return false;
  }
  if (!sInsideFile(item, e)) {
    mfSetError(kReadError, method, e.mName, path);
    return false;
  }
  uint8_t prefix[4];
  if (!sReadAt(item.mpFile, e.mDataOffset, prefix, 4)) {
    mfSetError(kReadError, method, e.mName, path);
    return false;
  }
  int unpacked = sGet32(prefix);
  if (unpacked == 0) {
    mfSetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", method, unpacked, e.mName,
               path);
    return false;
  }
  if (unpacked < 0 || unpacked > kMaxMemberSize || unpacked > gfLZSSMostOutput(e.mStoredSize - 4)) {
    mfSetError(kUnpackedOutOfRange, method, unpacked, e.mName, path);
    return false;
  }
  if (destination && unpacked > capacity) {
    mfSetError("%s - Buffer of %i bytes too small for file <%s> (%i bytes) in resource file <%s>", method,
               capacity, e.mName, unpacked, path);
    return false;
  }
  uint8_t *work = (uint8_t *)gfHostAlloc((size_t)e.mStoredSize, "malloc");
  if (!work) {
    mfSetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", method, e.mStoredSize,
               e.mName, path);
    return false;
  }
  uint8_t *to = destination;
  if (!to && !(to = (uint8_t *)gfHostAlloc((size_t)unpacked, "malloc"))) {
    gfHostFree(work);
    mfSetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", method, unpacked,
               e.mName, path);
    return false;
  }
  int streamLength = e.mStoredSize - 4;
  if (streamLength > 0 && fread(work, 1, (size_t)streamLength, item.mpFile) != (size_t)streamLength) {
    gfHostFree(work);
    if (to != destination)
      gfHostFree(to);
    mfSetError(kReadError, method, e.mName, path);
    return false;
  }
  SLZSSEnd end;
  gfLZSSDecode(work, to, streamLength, unpacked, &end);
  gfHostFree(work);
  // A stream that goes on past its size has written its member whole: what
  // lies beyond is not written, and the first bytes are the member (said,
  // for the pack's maker). A reader that checks packs refuses it.
  if (end.mProduced > unpacked && !mbRefuseLong) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfWarning("%s - Packed file <%s> unpacks to more than its %i bytes in resource file <%s>: "
                                  "its first %i bytes are kept",
                                  method, e.mName, unpacked, path, unpacked);
    end.mProduced = unpacked;
    end.mbCut = false;
  }
  // A stream that gives fewer or more bytes than its size says, or stops
  // inside a reference, is damaged: its member is not handed out.
  if (end.mProduced != unpacked || end.mbCut) {
    if (to != destination)
      gfHostFree(to);
    if (end.mProduced > unpacked)
      mfSetError(kUnpacksLong, method, e.mName, unpacked, path);
    else if (end.mProduced < unpacked)
      mfSetError(kUnpacksShort, method, e.mName, end.mProduced, unpacked, path);
    else
      mfSetError(kUnpacksCut, method, e.mName, path);
    return false;
  }
  if (!destination)
    e.mpData = to;
  *outLength = unpacked;
  return true;
}

// A stored member's size is in range and its bytes lie inside the pack.
bool CResFile::mfStoredInside(const SResDirEntry &e, const char *method)
{
  SResCacheItem &item = *mfItem();
  if (e.mStoredSize < 0 || e.mStoredSize > kMaxMemberSize) {
    mfSetError(kSizeOutOfRange, method, e.mStoredSize, e.mName, item.mPath);
    return false;
  }
  if (!sInsideFile(item, e)) {
    mfSetError(kReadError, method, e.mName, item.mPath);
    return false;
  }
  return true;
}

int CResFile::mfFileRead(int index)
{
  SResDirEntry *entry = mfCheckedEntry("CResFile::mfFileRead", index, true);
  if (!entry)
    return 0;
  SResCacheItem &item = *mfItem();
  SResDirEntry &e = *entry;
  if (e.mpData)
    return e.mLoadedLength;
  if (e.mCompression != RCT_Stored) {
    int length = 0;
    if (!mfReadPacked(e, nullptr, -1, &length, "CResFile::mfFileRead"))
      return 0;
    e.mLoadedLength = length;
    return length;
  }
  if (e.mStoredSize == 0) {
    mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
               e.mStoredSize, e.mName, item.mPath);
    return 0;
  }
  if (!mfStoredInside(e, "CResFile::mfFileRead"))
    return 0;
  uint8_t *data = (uint8_t *)gfHostAlloc((size_t)e.mStoredSize, "malloc");
  if (!data) {
    mfSetError("CResFile::mfFileRead - Can't allocate %i memory for file <%s> in resource file <%s>",
               e.mStoredSize, e.mName, item.mPath);
    return 0;
  }
  if (!sReadAt(item.mpFile, e.mDataOffset, data, e.mStoredSize)) {
    gfHostFree(data);
    mfSetError(kReadError, "CResFile::mfFileRead", e.mName, item.mPath);
    return 0;
  }
  e.mpData = data;
  e.mLoadedLength = e.mStoredSize;
  return e.mLoadedLength;
}

int CResFile::mfFileRead(const char *name)
{
  int i = mfFileGetNum(name);
  return mfFileRead(i); // a missing name leaves the read's own message
}

int CResFile::mfFileRead(int index, void *destination, int capacity)
{
  SResDirEntry *entry = mfCheckedEntry("CResFile::mfFileRead", index, true);
  if (!entry)
    return 0;
  SResCacheItem &item = *mfItem();
  SResDirEntry &e = *entry;
  if (!destination) {
    mfSetError("CResFile::mfFileRead - data is NULL for file <%s> in resource file <%s>", e.mName,
               item.mPath);
    return 0;
  }
  if (capacity < 0)
    capacity = 0;
  if (e.mCompression != RCT_Stored) {
    int length = 0;
    if (!mfReadPacked(e, (uint8_t *)destination, capacity, &length, "CResFile::mfFileRead"))
      return 0;
    e.mLoadedLength = length;
    return length;
  }
  if (!mfStoredInside(e, "CResFile::mfFileRead"))
    return 0;
  if (e.mStoredSize > capacity) {
    mfSetError("CResFile::mfFileRead - Buffer of %i bytes too small for file <%s> (%i bytes) in resource "
               "file <%s>",
               capacity, e.mName, e.mStoredSize, item.mPath);
    return 0;
  }
  if (!sReadAt(item.mpFile, e.mDataOffset, destination, e.mStoredSize)) {
    mfSetError(kReadError, "CResFile::mfFileRead", e.mName, item.mPath);
    return 0;
  }
  e.mLoadedLength = e.mStoredSize;
  return e.mStoredSize;
}

int CResFile::mfFileRead(const char *name, void *destination, int capacity)
{
  return mfFileRead(mfFileGetNum(name), destination, capacity);
}

int CResFile::mfFileRead(int index, void *destination)
{
  int length = mfFileUnpackedLength(index);
  return mfFileRead(index, destination, length < 0 ? 0 : length);
}

int CResFile::mfFileRead(const char *name, void *destination)
{
  return mfFileRead(mfFileGetNum(name), destination);
}

int CResFile::mfFileUnpackedLength(int index)
{
  SResCacheItem *item = mfItem();
  if (!item || index < 0 || index >= item->mDir.Num())
    return -1;
  SResDirEntry &e = item->mDir[index];
  if (e.mLoadedLength || e.mCompression == RCT_Stored)
    return e.mLoadedLength ? e.mLoadedLength : e.mStoredSize;
  uint8_t prefix[4];
  if (!item->mpFile || e.mStoredSize < 4 || !sInsideFile(*item, e) ||
      !sReadAt(item->mpFile, e.mDataOffset, prefix, 4))
    return -1;
  return sGet32(prefix);
}

uint8_t *CResFile::mfFileRead2(int index, int length)
{
  SResDirEntry *entry = mfCheckedEntry("CResFile::mfFileRead2", index, true);
  if (!entry)
    return nullptr;
  SResCacheItem &item = *mfItem();
  SResDirEntry &e = *entry;
  if (length <= 0) {
    mfSetError("CResFile::mfFileRead2 - Can't allocate %i memory for file <%s> in resource file <%s>", length,
               e.mName, item.mPath);
    return nullptr;
  }
  // The read stays inside the member: its cached bytes, or its stored bytes.
  long end = e.mpData ? e.mLoadedLength : e.mStoredSize;
  if (e.mReadPos < 0 || (long)e.mReadPos + length > end) {
    mfSetError("CResFile::mfFileRead2 - Read of %i bytes at %i passes the end of file <%s> in resource file <%s>",
               length, e.mReadPos, e.mName, item.mPath);
    return nullptr;
  }
  uint8_t *block = (uint8_t *)gfHostAlloc((size_t)length, "malloc");
  if (!block) {
    mfSetError("CResFile::mfFileRead2 - Can't allocate %i memory for file <%s> in resource file <%s>", length,
               e.mName, item.mPath);
    return nullptr;
  }
  if (e.mpData) {
    memcpy(block, e.mpData + e.mReadPos, (size_t)length);
  } else if (!sInsideFile(item, e)) {
    gfHostFree(block);
    mfSetError(kReadError, "CResFile::mfFileRead2", e.mName, item.mPath);
    return nullptr;
  } else if (!sReadAt(item.mpFile, (long)e.mDataOffset + e.mReadPos, block, length)) {
    gfHostFree(block);
    mfSetError(kReadError, "CResFile::mfFileRead2", e.mName, item.mPath);
    return nullptr;
  }
  e.mReadPos += length;
  return block;
}

uint8_t *CResFile::mfFileRead2(const char *name, int length)
{
  int i = mfFileGetNum(name);
  return mfFileRead2(i, length);
}

const void *CResFile::mfFileGetBuf(int index)
{
  const SResDirEntry *e = mfCheckedEntry("CResFile::mfFileGetBuf", index, false);
  return e ? e->mpData : nullptr;
}

const void *CResFile::mfFileGetBuf(const char *name)
{
  int i = mfFileGetNum(name);
  return mfFileGetBuf(i);
}

int CResFile::mfFileLength(int index)
{
  const SResDirEntry *e = mfCheckedEntry("CResFile::mfFileLength", index, false);
  if (!e)
    return -1;
  return e->mLoadedLength ? e->mLoadedLength : e->mStoredSize;
}

int CResFile::mfFileLength(const char *name)
{
  int i = mfFileGetNum(name);
  return mfFileLength(i);
}

// ---------------------------------------------------------------------------
// Hooks

int gfResExternalOpen(const char *path, int *word) { return 0; }

char gDefaultPackPath[260];

void gfResOpenDefaultPack(const char *dataDir)
{
  // The path is formed in 128 bytes, cut rather than overrun.
  snprintf(gDefaultPackPath, 128, "%s/Druvo.dpk", dataDir ? dataDir : ".");
  int word = 1;
  gfResExternalOpen(gDefaultPackPath, &word);
}

void gfOfferDefaultPack(const char *dataDir) { gfResOpenDefaultPack(dataDir); }
