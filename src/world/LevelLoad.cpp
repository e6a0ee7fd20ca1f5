// Loading a level (".dlv"): one bounds-checked reader per lump, in the
// file's reading order. Sizes of whole records that do not divide a lump are
// reported and the whole records used; an index that points outside its
// array, or a count that does not fit, is reported and the level is not
// loaded at all (nothing of it stays behind).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ConsoleVars.h"
#include "Effector.h"
#include "LevelFile.h"
#include "Render3D.h"
#include "TexRegistry.h"
#include "ResFile.h"
#include "WorldElements.h"
#include "World.h"

// The shared record of brush sides without a texinfo.
static char sClipName[] = "Clip";
// mpName points at the static array above, not at host memory as the names made by mfLoadTexinfo
// do, so this record must stay out of whatever frees those names.
static SWorldTexInfo sClipTexInfo = {{{0, 0, 0, 0}, {0, 0, 0, 0}}, 0, sClipName, nullptr};

SWorldTexInfo *gfClipTexInfo() { return &sClipTexInfo; }

// ---- reading fields

int32_t gfLevelLong(const uint8_t *p)
{
  // The copy through memcpy lets p stand at any byte offset of a lump. Without a converter
  // installed the bytes are taken in the machine's own order.
  int32_t v;
  memcpy(&v, p, 4);
  return gSystemInfo.mpfnConvertLong ? gSystemInfo.mpfnConvertLong(v) : v;
}

float gfLevelFloat(const uint8_t *p)
{
  float v;
  memcpy(&v, p, 4);
  return gSystemInfo.mpfnConvertFloat ? gSystemInfo.mpfnConvertFloat(v) : v;
}

int16_t gfLevelShort(const uint8_t *p)
{
  int16_t v;
  memcpy(&v, p, 2);
  return gSystemInfo.mpfnConvertShort ? gSystemInfo.mpfnConvertShort(v) : v;
}

static SVector3 sVec(const uint8_t *p) { return SVector3(gfLevelFloat(p), gfLevelFloat(p + 4), gfLevelFloat(p + 8)); }

// Hands out the reader's own buffer and not a copy, so callers copy what they keep. A missing lump
// comes back as null with size 0; the record loops then run zero times.
SLevelLump gfReadLump(const char *name)
{
  SLevelLump l = {nullptr, 0};
  if (!gCurResFile)
    return l;
  int n = gCurResFile->mfFileRead(name);
  const void *buf = n > 0 ? gCurResFile->mfFileGetBuf(name) : nullptr;
  if (buf) {
    l.mpData = (const uint8_t *)buf;
    l.mSize = n;
  } else if (const char *why = gfMemberRefusal(*gCurResFile, name)) {
    // There but unreadable is no empty member: the file is not whole, and
    // the model that asked is not loaded as if it were.
    gLumpsRefused++;
    gfLevelError("<%s>: its member <%s> does not read: %s", gCurResFile->mfGetPath(), name, why);
  }
  return l;
}

const char *gfMemberRefusal(CResFile &file, const char *name)
{
  const char *why = file.mfGetError();
  // With no error pending the member is not even looked up: index stays -1 and the answer is null,
  // which gfReadLump takes as a lump that is simply absent.
  int index = why ? file.mfFileFind(name) : -1;
  // A member stored empty (or packed to nothing) reads as no bytes: it is
  // empty, not damaged.
  if (index < 0 || file.mfFileUnpackedLength(index) == 0)
    return nullptr;
  return why;
}

int gLumpsRefused;

// The loader's reports in one place: level -1 is the log's error operation.
static void sReport(int level, const char *format, va_list args)
{
  if (!gSystemInfo.mLog)
    return;
  // Longer reports are cut at 511 characters. The finished text then goes out through "%s", so a
  // percent sign in a resource name is not read as a format a second time.
  char text[512];
  vsnprintf(text, sizeof(text), format, args);
  if (level < 0)
    gSystemInfo.mLog->mfError("%s", text);
  else
    gSystemInfo.mLog->mfLog(level, "%s", text);
}

void gfLevelError(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  sReport(-1, format, args);
  va_end(args);
}

void gfLevelLog(int level, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  sReport(level, format, args);
  va_end(args);
}

// The number of whole records; a remainder is reported with the lump's
// message (when it has one) and ignored.
static int sRecords(const SLevelLump &l, int recordSize, const char *funnyMessage, const char *model)
{
  // The message must hold exactly one %s, for the model's name. A plane lump of 50 bytes with
  // 20-byte records is reported and gives 2 records; the last 10 bytes are not read.
  if (l.mSize % recordSize && funnyMessage)
    gfLevelError(funnyMessage, model);
  return l.mSize / recordSize;
}

// True when first .. first + count - 1 lies inside 0 .. total - 1.
static bool sRange(int64_t first, int64_t count, int64_t total)
{
  // The sum is made in 64 bits, so a first of 2147483647 from the file cannot wrap round to a
  // small number. A count of 1 makes this the check of a single index; a count of 0 passes even
  // when first equals total.
  return first >= 0 && count >= 0 && first + count <= total;
}

// Drops the old contents and grows to n + extra zeroed records. The zero fill is relied on: fields
// a loader does not reach stay null or 0. T must be a type that may be cleared with memset.
template <class T> static bool sAllocZero(TArray<T> &a, int n, int extra, const char *model)
{
  a.Free();
  if (!a.Grow(n + extra)) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", model);
    return false;
  }
  if (a.Num() > 0)
    memset((void *)&a[0], 0, sizeof(T) * (size_t)a.Num());
  return true;
}

// Reads a lump of whole records into a zero-filled array with room for
// extra records beyond them.
template <class T>
static bool sOpenLump(SLevelLump *l, const char *lump, int recordSize, const char *funny, TArray<T> &array,
                      int extra, int *count, const char *model)
{
  *l = gfReadLump(lump);
  *count = sRecords(*l, recordSize, funny, model);
  // The extra records are not part of *count, so range checks against the count never let a file
  // index reach them. *count is already set when the allocation fails; the caller then returns
  // false and mfLoadModel frees the level.
  return sAllocZero(array, *count, extra, model);
}

// The level's own surfaces: a pack their textures would come from that
// does not open is named.
static SEffector *sEfForName(const char *name, int lightmap, int kind, int flags)
{
  STexLevelLoads level(name);
  // Null without a renderer, so each caller has to cope with a surface or fog that has no
  // effector.
  return gRenderer ? gRenderer->mfEfForName(name, lightmap, kind, flags) : nullptr;
}

// ---- the lumps

bool CModelBsp::mfLoadHeader()
{
  // A new level names again the packs it cannot open.
  gfTexForgetToldPacks();
  SLevelLump l = gfReadLump(LUMP_HEADER);
  // The header is exactly two words, ident and version. A missing lump has size 0 and ends here
  // too.
  if (l.mSize != 8) {
    gfLevelLog(3, "<%s> is not a DLV file\n", mName);
    return false;
  }
  if ((uint32_t)gfLevelLong(l.mpData) != DLV_IDENT) {
    gfLevelLog(3, "LoadBSPModel: <%s> is not a DLV file\n", mName);
    return false;
  }
  // The version is kept because mfLoadTexinfo chooses its record layout by it.
  mVersion = gfLevelLong(l.mpData + 4);
  if (mVersion != DLV_VERSION_50 && mVersion != DLV_VERSION_51) {
    gfLevelLog(3, "LoadBSPModel: <%s> has wrong version number (%i should be %i)\n", mName, mVersion,
               DLV_VERSION_50);
    return false;
  }
  return true;
}

bool CModelBsp::mfLoadTexinfo()
{
  SLevelLump l = gfReadLump(LUMP_TEXINFO);
  bool v50 = mVersion == DLV_VERSION_50;
  int size = v50 ? TEXINFO50_SIZE : TEXINFO51_SIZE;
  // Both layouts start with the same 40 bytes, eight floats, the flags and a word that is not
  // read, and differ in the name after them: 40 + 36 = 76 bytes for version 50, 40 + 64 = 104 for
  // version 51.
  int nameSize = v50 ? 36 : 64;
  // A remainder in a version 51 lump is dropped without a report, since no message is passed for
  // it.
  int n = sRecords(l, size, v50 ? "CModelBsp::mfLoadTexinfo: funny data size in resource <%s>" : nullptr, mName);
  if (!sAllocZero(mTexInfos, n, 0, mName))
    return false;
  mNumTexInfos = n;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * size;
    SWorldTexInfo &t = mTexInfos[i];
    // Two rows of four floats: k = 5 lands in mVecs[1][1].
    for (int k = 0; k < 8; k++)
      t.mVecs[k / 4][k % 4] = gfLevelFloat(r + 4 * k);
    t.mFlags = gfLevelLong(r + 32);
    // The name field need not hold its terminator.
    int len = 0;
    while (len < nameSize && r[40 + len])
      len++;
    // Each name is a host allocation of its own. If one fails, the records after it still hold the
    // null names of the zero fill.
    t.mpName = (char *)gfHostAlloc((size_t)len + 1, "new");
    if (!t.mpName) {
      gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
      return false;
    }
    memcpy(t.mpName, r + 40, (size_t)len);
    t.mpName[len] = 0;
  }
  return true;
}

bool CModelBsp::mfLoadPlanes()
{
  SLevelLump l;
  // The array gets 12 zeroed planes beyond mNumPlanes. Later lumps check their plane numbers
  // against mNumPlanes and so cannot refer to them.
  if (!sOpenLump(&l, LUMP_PLANES, 20, "CModelBsp::mfLoadPlanes: funny data size in resource <%s>", mPlanes, 12, &mNumPlanes, mName))
    return false;
  int n = mNumPlanes;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 20;
    SPlane &p = mPlanes[i];
    p.mNormal = sVec(r);
    p.mDist = gfLevelFloat(r + 12);
    p.mType = (uint8_t)gfLevelLong(r + 16);
    // The sign bits and the normal index are not in the file; both are worked out from mNormal,
    // which therefore has to be set first.
    gfPlaneSignBits(&p);
    p.mNormalIndex = (uint8_t)gfDirToNormalIndex(&p.mNormal);
  }
  return true;
}

bool CModelBsp::mfLoadBrushSides()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_BRUSHSIDES, 8, "CModelBsp::mfLoadBrushSides: funny data size in resource <%s>", mBrushSides, 6, &mNumBrushSides, mName))
    return false;
  int n = mNumBrushSides;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 8;
    int plane = gfLevelLong(r), tex = gfLevelLong(r + 4);
    if (!sRange(plane, 1, mNumPlanes)) {
      gfLevelError("CModelBsp::mfLoadBrushSides: bad plane number (%d) in resource <%s>", plane, mName);
      return false;
    }
    // -1 is "no texinfo"; anything else below it is as bad as one too high.
    if (tex < -1 || tex >= mNumTexInfos) {
      gfLevelError("CModelBsp::mfLoadBrushSides: Bad brushside texinfo");
      return false;
    }
    // Sides keep pointers into mPlanes and mTexInfos, so neither array may be grown or reallocated
    // while the level is in use.
    mBrushSides[i].mpPlane = &mPlanes[plane];
    mBrushSides[i].mpTexInfo = tex < 0 ? &sClipTexInfo : &mTexInfos[tex];
  }
  return true;
}

bool CModelBsp::mfLoadBrushes()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_BRUSHES, 12, "CModelBsp::mfLoadBrushes: funny data size in resource <%s>", mBrushes, 1, &mNumBrushes, mName))
    return false;
  int n = mNumBrushes;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 12;
    SWorldBrush &b = mBrushes[i];
    // Brushes keep their sides as an index and a count, not as a pointer. The check below is what
    // lets mfLoadFog and later users index mBrushSides with them.
    b.mFirstSide = gfLevelLong(r);
    b.mNumSides = gfLevelLong(r + 4);
    b.mContents = gfLevelLong(r + 8);
    if (!sRange(b.mFirstSide, b.mNumSides, mNumBrushSides)) {
      gfLevelError("CModelBsp::mfLoadBrushes: bad side range (%d) in resource <%s>", b.mFirstSide, mName);
      return false;
    }
  }
  return true;
}

static uint32_t sColorByte(float c)
{
  // Cuts the fraction off and clamps: 0.5 gives 127, 2.0 gives 510 and so 255, a negative colour
  // gives 0.
  int v = (int)(c * 255.0f);
  return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool CModelBsp::mfLoadFog()
{
  mNumFogs = 0;
  // Returning here leaves mFogs ungrown. mfLoadSurfaces takes an empty mFogs to mean that fogs
  // were not read and gives its surfaces fog 0.
  if (CV_r_NoFog.mVarInt)
    return true;
  SLevelLump l = gfReadLump(LUMP_FOG);
  int n = sRecords(l, 72, "CModelBsp::mfLoadFog: funny data size in resource <%s>", mName);
  if (n <= 0)
    return true;
  // Entry 0 stays zeroed and stands for no fog, so lump record k becomes mFogs[k + 1].
  // mfLoadSurfaces adds the same 1 to a surface's fog number, which turns the file's -1 into 0.
  if (!sAllocZero(mFogs, n + 1, 0, mName))
    return false;
  mNumFogs = n + 1;
  for (int k = 0; k < n; k++) {
    const uint8_t *r = l.mpData + k * 72;
    SFogVolume &f = mFogs[k + 1];
    f.mBrush = gfLevelLong(r + 64);
    if (!sRange(f.mBrush, 1, mNumBrushes)) {
      gfLevelError("CModelBsp::mfLoadFog: fog brushNumber out of range (%d) in resource <%s>", f.mBrush, mName);
      return false;
    }
    const SWorldBrush &b = mBrushes[f.mBrush];
    // The box below reads six sides from the first one on, so a brush with fewer is refused.
    if (b.mNumSides < 6 || !sRange(b.mFirstSide, 6, mNumBrushSides)) {
      gfLevelError("CModelBsp::mfLoadFog: fog brush sideNumber out of range (%d) in resource <%s>", b.mFirstSide,
                   mName);
      return false;
    }
    const SWorldBrushSide *s = &mBrushSides[b.mFirstSide];
    // Relies on the brush's first six sides being axial in the order -x, +x, -y, +y, -z, +z. The
    // plane of a lower side faces down its axis, so its distance is the negated bound: a box
    // starting at x = -128 has normal (-1, 0, 0) and distance 128, and the minus sign gives -128
    // back.
    f.mMins = SVector3(-s[0].mpPlane->mDist, -s[2].mpPlane->mDist, -s[4].mpPlane->mDist);
    f.mMaxs = SVector3(s[1].mpPlane->mDist, s[3].mpPlane->mDist, s[5].mpPlane->mDist);
    char name[65];
    // The name field may fill all 64 bytes, so the terminator is put in the 65th byte of the copy.
    memcpy(name, r, 64);
    name[64] = 0;
    SEffector *ef = sEfForName(name, -1, EEF_World, 1024);
    // Without an effector the volume keeps its brush and box with zero colours. It still counts,
    // because surfaces refer to the volumes by number.
    if (!ef)
      continue;
    // Red goes in the lowest byte and a full alpha in the highest: the colour (1, 0.5, 0) packs to
    // 0xFF007FFF.
    f.mColorPacked = sColorByte(ef->mFogColor.r) | sColorByte(ef->mFogColor.g) << 8 |
                     sColorByte(ef->mFogColor.b) << 16 | 0xFFu << 24;
    // The lower bound of 1 also keeps the divisions below away from zero.
    float d = ef->mFogDensity < 1 ? 1 : ef->mFogDensity;
    if (CV_r_FogNoTess.mVarInt) {
      ef->mFogDensity = 2 * d;
      if (ef->mFogGen.mWaveType) {
        ef->mFogGen.mLevel *= 2;
        ef->mFogGen.mAmp *= 2;
      }
      f.mDepthScale = 1.0f / (16 * d);
    } else {
      // With d = 100 a fog that has an axis gets 2 / 10000 = 0.0002, one without gets 1 / 100 =
      // 0.01.
      f.mDepthScale = ef->mFogAxis ? 2.0f / (d * d) : 1.0f / d;
    }
    f.mColor[0] = ef->mFogColor.r;
    f.mColor[1] = ef->mFogColor.g;
    f.mColor[2] = ef->mFogColor.b;
    f.mColor[3] = ef->mFogColor.a;
    f.mbPlane = ef->mFogAxis;
    f.mDensity = ef->mFogDensity;
    // The destination's size decides how much is copied, so the effector's mFogGen must be at
    // least as large as the volume's.
    memcpy(f.mFogGen, &ef->mFogGen, sizeof(f.mFogGen));
    // The plane faces into the fog from its open side. For a positive axis it lies on the top and
    // points down: with the top at 128, a point at z = 100 is -100 + 128 = 28 in front of it. For
    // a negative axis it lies on the bottom and points up; axis 0 leaves it zeroed.
    if (ef->mFogAxis > 0) {
      f.mPlane.mNormal = SVector3(0, 0, -1);
      f.mPlane.mDist = -f.mMaxs.z;
    } else if (ef->mFogAxis < 0) {
      f.mPlane.mNormal = SVector3(0, 0, 1);
      f.mPlane.mDist = f.mMins.z;
    }
  }
  return true;
}

// ---- surfaces

namespace
{
// The vertex and index lumps the surfaces refer into.
struct SGeometry
{
  // Both pointers are raw lump bytes still in the file's byte order. The counts are in records: 44
  // bytes for a vertex, 4 for an index.
  const uint8_t *mpVerts;
  int mNumVerts;
  const uint8_t *mpIndices;
  int mNumIndices;
};
} // namespace

// Checks one surface's vertex and index runs: the runs inside their lumps,
// every index inside the surface's vertices.
static bool sCheckRuns(const SGeometry &g, int firstV, int numV, int firstI, int numI)
{
  // The runs are checked first because the loop reads the index lump through them. Indices count
  // from the surface's own first vertex, so a surface with 10 vertices may use 0 to 9 wherever its
  // run starts, and one without vertices can have no indices.
  if (!sRange(firstV, numV, g.mNumVerts) || !sRange(firstI, numI, g.mNumIndices))
    return false;
  for (int i = 0; i < numI; i++) {
    int v = gfLevelLong(g.mpIndices + 4 * (firstI + i));
    if (v < 0 || v >= numV)
      return false;
  }
  return true;
}

static int32_t *sCopyIndices(const SGeometry &g, int first, int n)
{
  // Null means no memory, but it may also come back for n = 0, so callers treat it as a failure
  // only when n is not 0. The same holds for sCopyVerts.
  int32_t *out = (int32_t *)gfHostAlloc(sizeof(int32_t) * (size_t)n, "new");
  for (int i = 0; out && i < n; i++)
    out[i] = gfLevelLong(g.mpIndices + 4 * (first + i));
  return out;
}

// 32-byte vertices; lightmap s, t left 0 when not wanted.
static SWorldVert *sCopyVerts(const SGeometry &g, int first, int n, bool lightmap)
{
  SWorldVert *out = (SWorldVert *)gfHostAlloc(sizeof(SWorldVert) * (size_t)n, "new");
  for (int i = 0; out && i < n; i++) {
    const uint8_t *r = g.mpVerts + LEVEL_VERTEX_SIZE * (first + i);
    SWorldVert &v = out[i];
    for (int k = 0; k < 3; k++)
      v.mXYZ[k] = gfLevelFloat(r + 4 * k);
    v.mST[0] = gfLevelFloat(r + 12);
    v.mST[1] = gfLevelFloat(r + 16);
    v.mLM[0] = lightmap ? gfLevelFloat(r + 20) : 0;
    v.mLM[1] = lightmap ? gfLevelFloat(r + 24) : 0;
    // The colour is four single bytes, so it is copied as it stands; the byte-order converter
    // would reverse its channels.
    memcpy(&v.mColor, r + 40, 4);
  }
  return out;
}

static inline int sWord(const uint8_t *record, int w) { return gfLevelLong(record + 4 * w); }
static inline float sWordF(const uint8_t *record, int w) { return gfLevelFloat(record + 4 * w); }

// Which of a face's two vertex sets it draws: the tessellated one unless
// fog asks otherwise. -1: the surface is to stay empty.
static int sFaceSet(SWorldSurface &s, const uint8_t *r, const CModelBsp *w)
{
  // A face without tessellated indices draws its primary set. It leaves before the effector
  // lookup, so mpEffector is not set here.
  if (sWord(r, SW_TESS_NUMINDICES) == 0)
    return 0;
  // This has to come before the lookup below, which takes the lightmap number as an argument.
  if (!w->mpLightmaps || CV_r_FullBright.mVarInt)
    s.mLightmap = -2;
  SEffector *ef = sEfForName(s.mpTexInfo->mpName, s.mLightmap, EEF_World, s.mpTexInfo->mFlags);
  s.mpEffector = ef;
  // Asks the file's word and not s.mFog, as the two differ when the fog lump was not read: the
  // word may name a fog while s.mFog is 0.
  bool fogged = sWord(r, SW_FOG) != -1;
  if (!fogged || s.mFog != 0) {
    bool primary = CV_r_FogNoTess.mVarInt && fogged && ef && !(ef->mFlags2 & EF2_TESSSIZE);
    return primary ? 0 : 1;
  }
  // The file wants fog but none is loaded. A surface whose effector is fog alone then has nothing
  // to show and stays empty; others fall back to the primary set.
  return ef && (ef->mFlags & EF_FOGONLY) ? -1 : 0;
}

// There are two kinds of failure here, as in the mesh and patch loaders. Setting *bad refuses the
// whole level; a null return without it costs just this surface, which mfLoadSurfaces then fills
// with a plain CREBase.
static CREBase *sLoadFace(SWorldSurface &s, const uint8_t *r, const SGeometry &g, CModelBsp *w, bool *bad)
{
  int set = sFaceSet(s, r, w);
  if (set < 0)
    return new CREBase;
  int firstV = sWord(r, set ? SW_TESS_FIRSTVERT : SW_FIRSTVERT), numV = sWord(r, set ? SW_TESS_NUMVERTS : SW_NUMVERTS);
  int firstI = sWord(r, set ? SW_TESS_FIRSTINDEX : SW_FIRSTINDEX), numI = sWord(r, set ? SW_TESS_NUMINDICES : SW_NUMINDICES);
  if (!sCheckRuns(g, firstV, numV, firstI, numI)) {
    *bad = true;
    return nullptr;
  }
  CREBspFace *f = new CREBspFace;
  if (!f)
    return nullptr;
  // The element points back into mSurfaces, which must therefore keep its place in memory once
  // surfaces are being loaded.
  f->mpSurface = &s;
  f->mNumVerts = numV;
  f->mNumIndices = numI;
  f->mpVerts = sCopyVerts(g, firstV, numV, true);
  f->mpIndices = sCopyIndices(g, firstI, numI);
  if ((numV && !f->mpVerts) || (numI && !f->mpIndices)) {
    delete f;
    return nullptr;
  }
  SPlane &p = f->mPlane;
  // The normal comes from the record and the distance from the first vertex: normal (0, 0, 1) with
  // a vertex at z = 64 gives 64. sOfferElement drops a face by this plane when the eye is not in
  // front of it.
  p.mNormal = SVector3(sWordF(r, SW_NORMAL), sWordF(r, SW_NORMAL + 1), sWordF(r, SW_NORMAL + 2));
  // A face without points has no point to put its plane through.
  p.mDist = numV ? gfDot(p.mNormal, SVector3(f->mpVerts[0].mXYZ[0], f->mpVerts[0].mXYZ[1], f->mpVerts[0].mXYZ[2])) : 0;
  p.mType = (uint8_t)gfPlaneType(&p.mNormal);
  gfPlaneSignBits(&p);
  f->mSurfaceParam = sWord(r, SW_PARAM);
  w->mNumFacesLoaded++;
  return f;
}

// A mesh has one vertex set and gets no lightmap coordinates. Its normals go into an array of
// their own, three floats per vertex, because sCopyVerts does not carry them over.
static CREBase *sLoadMesh(const uint8_t *r, const SGeometry &g, CModelBsp *w, bool *bad)
{
  int firstV = sWord(r, SW_FIRSTVERT), numV = sWord(r, SW_NUMVERTS);
  int firstI = sWord(r, SW_FIRSTINDEX), numI = sWord(r, SW_NUMINDICES);
  if (!sCheckRuns(g, firstV, numV, firstI, numI)) {
    *bad = true;
    return nullptr;
  }
  CRETriMesh *m = new CRETriMesh;
  if (!m)
    return nullptr;
  m->mCenter = SVector3(sWordF(r, SW_CENTER), sWordF(r, SW_CENTER + 1), sWordF(r, SW_CENTER + 2));
  m->mMins = SVector3(sWordF(r, SW_MINS), sWordF(r, SW_MINS + 1), sWordF(r, SW_MINS + 2));
  m->mMaxs = SVector3(sWordF(r, SW_MAXS), sWordF(r, SW_MAXS + 1), sWordF(r, SW_MAXS + 2));
  m->mRadius = sWordF(r, SW_NORMAL);
  m->mNumVerts = numV;
  m->mNumIndices = numI;
  m->mpVerts = sCopyVerts(g, firstV, numV, false);
  m->mpIndices = sCopyIndices(g, firstI, numI);
  m->mpNormals = (float *)gfHostAlloc(sizeof(float) * 3 * (size_t)numV, "new");
  if ((numV && (!m->mpVerts || !m->mpNormals)) || (numI && !m->mpIndices)) {
    delete m;
    return nullptr;
  }
  for (int i = 0; i < numV; i++)
    for (int k = 0; k < 3; k++)
      m->mpNormals[3 * i + k] = gfLevelFloat(g.mpVerts + LEVEL_VERTEX_SIZE * (firstV + i) + 28 + 4 * k);
  w->mNumMeshesLoaded++;
  return m;
}

static CREBase *sLoadPatch(SWorldSurface &s, const uint8_t *r, const SGeometry &g, CModelBsp *w, bool *bad)
{
  // Counted before the checks, so the number logged at the end includes patches that are left out.
  // World effects are counted the same way, faces and meshes only once they are complete.
  w->mNumPatchesLoaded++;
  int firstV = sWord(r, SW_FIRSTVERT), numV = sWord(r, SW_NUMVERTS);
  int width = sWord(r, SW_PARAM), height = sWord(r, SW_PARAM + 1);
  if (!sRange(firstV, numV, g.mNumVerts)) {
    *bad = true;
    return nullptr;
  }
  // A grid that its points do not fill is left out.
  if (width < 1 || height < 1 || (int64_t)width * height != numV) {
    gfLevelError("Bad Curve patch definition");
    return nullptr;
  }
  CREBase *e = nullptr;
  if (gWorldOps.mpfnMakeCurvePatch) {
    // Ten floats per point in the order of SPatchVert: position, texture and lightmap coordinates
    // are the first 28 bytes of a file vertex and are copied in one run, then the normal from byte
    // 28.
    float *points = (float *)gfHostAlloc(sizeof(float) * 10 * (size_t)numV, "new");
    if (!points)
      return nullptr;
    for (int i = 0; i < numV; i++) {
      const uint8_t *v = g.mpVerts + LEVEL_VERTEX_SIZE * (firstV + i);
      for (int k = 0; k < 7; k++)
        points[10 * i + k] = gfLevelFloat(v + 4 * k);
      for (int k = 0; k < 3; k++)
        points[10 * i + 7 + k] = gfLevelFloat(v + 28 + 4 * k);
    }
    SVector3 mins(sWordF(r, SW_MINS), sWordF(r, SW_MINS + 1), sWordF(r, SW_MINS + 2));
    SVector3 maxs(sWordF(r, SW_MAXS), sWordF(r, SW_MAXS + 1), sWordF(r, SW_MAXS + 2));
    e = gWorldOps.mpfnMakeCurvePatch(&s, points, width, height, &mins, &maxs);
    // The points are freed as soon as the operation returns, so an implementation of
    // mpfnMakeCurvePatch must copy what it wants to keep.
    gfHostFree(points);
  }
  // Also reached when no patch operation is installed; the surface then gets a plain element.
  if (!e)
    gfLevelLog(3, "Empty curve patch!\n");
  return e;
}

static CREBase *sLoadWorldEffect(SWorldSurface &s, const uint8_t *r, CModelBsp *w)
{
  w->mNumEffectsLoaded++;
  SEffector *ef = sEfForName(s.mpTexInfo->mpName, -1, EEF_Flare, 0);
  if (!ef || !ef->mpClientEffect) {
    gfLevelLog(3, "World effect '%s' hasn't ClientEffect stage (ignoring)\n", s.mpTexInfo->mpName);
    return nullptr;
  }
  s.mpEffector = ef;
  // The effect receives the raw surface record, still in the file's byte order and inside the
  // lump's buffer.
  return ef->mpClientEffect->mfAddWorldEffect(ef, &s, r);
}

bool CModelBsp::mfLoadSurfaces()
{
  SLevelLump l = gfReadLump(LUMP_SURFACES);
  // The three lump buffers are used side by side through the whole loop, so reading one must not
  // invalidate another. Spare bytes at the end of the index or vertex lump are dropped without a
  // report.
  SLevelLump li = gfReadLump(LUMP_INDEXES), lv = gfReadLump(LUMP_VERTEXES);
  SGeometry g = {lv.mpData, lv.mSize / LEVEL_VERTEX_SIZE, li.mpData, li.mSize / 4};
  int n = sRecords(l, LEVEL_SURFACE_SIZE, "CModelBsp::mfLoadSurfaces: funny data size in resource <%s>", mName);
  CEffector::mpSkyZone = nullptr;
  // The counter is shared by all levels; the difference taken at the end is the number of
  // effectors these surfaces added.
  int efsBefore = CEffector::mNumNormalEfs;
  mNumFacesLoaded = mNumPatchesLoaded = mNumMeshesLoaded = mNumEffectsLoaded = 0;
  if (!sAllocZero(mSurfaces, n, 0, mName))
    return false;
  mNumSurfaces = n;
  bool fogsRead = mFogs.Num() > 0;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * LEVEL_SURFACE_SIZE;
    SWorldSurface &s = mSurfaces[i];
    int tex = sWord(r, SW_TEXINFO), fog = sWord(r, SW_FOG);
    if (tex < 0 || tex >= mNumTexInfos) {
      gfLevelError("CModelBsp::mfLoadFaces: Error texinfo number (%i >= %i)", tex, mNumTexInfos);
      return false;
    }
    s.mpTexInfo = &mTexInfos[tex];
    // With two fogs in the lump mNumFogs is 3: fog 1 passes as entry 2, fog 2 would be entry 3 and
    // is refused. If fogs were not read, just numbers below -1 are refused.
    if (fog < -1 || (fogsRead && (int64_t)fog + 1 >= mNumFogs)) {
      gfLevelError("CModelBsp::mfLoadSurfaces: bad fog number (%d) in resource <%s>", fog, mName);
      return false;
    }
    s.mFog = fogsRead ? fog + 1 : 0;
    s.mLightmap = sWord(r, SW_LIGHTMAP);
    // Negative numbers pass, as they name no lightmap. With no lightmaps loaded the number is not
    // checked, so it must not be used as an index without a look at mNumLightmaps.
    if (mNumLightmaps > 0 && s.mLightmap >= mNumLightmaps) {
      gfLevelError("CModelBsp::mfLoadSurfaces: bad lightmap number (%d) in resource <%s>", s.mLightmap, mName);
      return false;
    }
    int numStyles = sWord(r, SW_NUMSTYLES), firstStyle = sWord(r, SW_FIRSTSTYLE);
    // When no styles were loaded, as without video, the file's style range is ignored and the
    // surface keeps zero styles.
    if (numStyles > 0 && mLightStyles.Num() > 0) {
      if (!sRange(firstStyle, numStyles, mLightStyles.Num())) {
        gfLevelError("CModelBsp::mfLoadSurfaces: bad light style range (%d) in resource <%s>", firstStyle, mName);
        return false;
      }
      s.mNumStyles = numStyles;
      s.mpStyles = &mLightStyles[firstStyle];
    }
    s.mSurfFlags = sWord(r, SW_NORMALISED) ? 1 : 0;
    int type = sWord(r, SW_TYPE), plane = sWord(r, SW_PLANE);
    // A face has to name a valid plane. Other surface types may carry any number here and keep a
    // null mpPlane when it is out of range.
    if (sRange(plane, 1, mNumPlanes))
      s.mpPlane = &mPlanes[plane];
    else if (type == MST_PLANAR) {
      gfLevelError("CModelBsp::mfLoadSurfaces: bad plane number (%d) in resource <%s>", plane, mName);
      return false;
    }
    bool bad = false;
    switch (type) {
    case MST_PLANAR: s.mpElement = sLoadFace(s, r, g, this, &bad); break;
    case MST_PATCH: s.mpElement = sLoadPatch(s, r, g, this, &bad); break;
    case MST_TRIANGLE_SOUP: s.mpElement = sLoadMesh(r, g, this, &bad); break;
    case MST_FLARE: s.mpElement = sLoadWorldEffect(s, r, this); break;
    default: gfLevelError("Unknown DrawElement type %d\n", type); break;
    }
    if (bad) {
      gfLevelError("CModelBsp::mfLoadSurfaces: surface %d lies outside the vertices or indices in resource <%s>",
                   i, mName);
      return false;
    }
    // Past this line the surface has an element, whatever its loader returned, so a skipped patch
    // or effect does not leave a null pointer behind.
    if (!s.mpElement && !(s.mpElement = new CREBase)) {
      gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
      return false;
    }
  }
  gfLevelLog(5, "\n  %d Faces loaded\n", mNumFacesLoaded);
  gfLevelLog(5, "  %d Curve patches loaded\n", mNumPatchesLoaded);
  gfLevelLog(5, "  %d World models loaded\n", mNumMeshesLoaded);
  gfLevelLog(5, "  %d World effects loaded\n", mNumEffectsLoaded);
  mNumEffectorsAtSurfaces = CEffector::mNumNormalEfs - efsBefore;
  return true;
}

// ---- the tree

bool CModelBsp::mfLoadLeafFaces()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_LEAFFACES, 4, "CModelBsp::mfLoadLeafFaces: funny data size in resource <%s>", mLeafFaces, 0, &mNumLeafFaces, mName))
    return false;
  int n = mNumLeafFaces;
  for (int i = 0; i < n; i++) {
    int s = gfLevelLong(l.mpData + 4 * i);
    if (!sRange(s, 1, mNumSurfaces)) {
      gfLevelError("CModelBsp::mfLoadLeafFaces: bad surface number");
      return false;
    }
    // Leafs later point at runs of this array, which is why the surfaces must be loaded before it
    // and the leafs after it.
    mLeafFaces[i] = &mSurfaces[s];
  }
  return true;
}

bool CModelBsp::mfLoadBModels()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_MODELS, 56, "CModelBsp::mfLoadBModels: funny data size in resource <%s>", mSubModels, 0, &mNumSubModels, mName))
    return false;
  // Model 0 is the world: a level without it has nothing to draw or trace.
  if (mNumSubModels <= 0) {
    gfLevelError("CModelBsp::mfLoadBModels: no world model in resource <%s>", mName);
    return false;
  }
  int n = mNumSubModels;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 56;
    SWorldModel &m = mSubModels[i];
    SVector3 lo = sVec(r), hi = sVec(r + 12);
    // The box is grown by one unit on each side. mfLoadLightGrid derives its grid from model 0's
    // grown box, so this amount also decides how many grid points that lump must hold.
    m.mMins = SVector3(lo.x - 1, lo.y - 1, lo.z - 1);
    m.mMaxs = SVector3(hi.x + 1, hi.y + 1, hi.z + 1);
    for (int k = 0; k < 3; k++)
      m.mKept[k] = gfLevelFloat(r + 24 + 4 * k);
    m.mFirstSurface = gfLevelLong(r + 36);
    m.mNumSurfaces = gfLevelLong(r + 40);
    m.mKept2 = gfLevelLong(r + 44);
    if (!sRange(m.mFirstSurface, m.mNumSurfaces, mNumSurfaces)) {
      gfLevelError("CModelBsp::mfLoadBModels: bad surface range (%d) in resource <%s>", m.mFirstSurface, mName);
      return false;
    }
    float corner[3];
    const float *mn = &m.mMins.x, *mx = &m.mMaxs.x;
    // Takes the bound farther from zero on each axis: -100 to 50 in the file is -101 to 51 here
    // and gives -101. The radius is thus measured from the model's origin, not from the box's
    // centre, and the sphere holds the box however it is turned.
    for (int k = 0; k < 3; k++)
      corner[k] = std::fabs(mn[k]) > std::fabs(mx[k]) ? mn[k] : mx[k];
    m.mRadius = std::sqrt(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
  }
  return true;
}

bool CModelBsp::mfLoadLeafBrushes()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_LEAFBRUSHES, 4, "CModelBsp::mfLoadLeafBrushes: funny data size in resource <%s>", mLeafBrushes, 1, &mNumLeafBrushes, mName))
    return false;
  int n = mNumLeafBrushes;
  for (int i = 0; i < n; i++) {
    int b = gfLevelLong(l.mpData + 4 * i);
    if (!sRange(b, 1, mNumBrushes)) {
      gfLevelError("CModelBsp::mfLoadLeafBrushes: bad brush number (%d) in resource <%s>", b, mName);
      return false;
    }
    mLeafBrushes[i] = b;
  }
  return true;
}

bool CModelBsp::mfLoadLeafs()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_LEAFS, 48, "CModelBsp::mfLoadLeafs: funny data size in resource <%s>", mLeafs, 7, &mNumLeafs, mName))
    return false;
  int n = mNumLeafs;
  mNumClusters = 0;
  mNumAreas = 0;
  int maxArea = -1;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 48;
    SLevelLeaf &f = mLeafs[i];
    // -1 is accepted for the cluster and the area and stands for none. CONTENTS_NODE is refused as
    // a leaf's contents because it is the mark mfLoadNodes writes into nodes, and the tree reaches
    // both through the same head type.
    f.mCluster = gfLevelLong(r);
    f.mArea = gfLevelLong(r + 4);
    int first = gfLevelLong(r + 32), count = gfLevelLong(r + 36);
    f.mContents = gfLevelLong(r + 44);
    // Clusters and areas index rows and tables sized by the largest one.
    if (f.mCluster < -1 || f.mCluster >= MAX_MAP_CLUSTERS || f.mArea < -1 || f.mArea >= MAX_MAP_AREAS ||
        !sRange(first, count, mNumLeafFaces) || f.mContents == CONTENTS_NODE) {
      gfLevelError("CModelBsp::mfLoadLeafs: bad leaf %d in resource <%s>", i, mName);
      return false;
    }
    for (int k = 0; k < 3; k++) {
      (&f.mMins.x)[k] = (float)gfLevelLong(r + 8 + 4 * k);
      (&f.mMaxs.x)[k] = (float)gfLevelLong(r + 20 + 4 * k);
    }
    // An empty run may start at mNumLeafFaces, one past the last entry, so its address is not
    // taken.
    f.mppFaces = count ? &mLeafFaces[first] : nullptr;
    f.mNumFaces = count;
    f.mKept[0] = gfLevelShort(r + 40);
    f.mKept[1] = gfLevelShort(r + 42);
    // The count is the largest number plus one: clusters 0 and 4 alone give 5.
    if (f.mCluster + 1 > mNumClusters)
      mNumClusters = f.mCluster + 1;
    if (f.mArea > maxArea)
      maxArea = f.mArea;
  }
  mNumAreas = maxArea + 1;
  // One portal entry for each ordered pair of areas: 3 areas give 9.
  return sAllocZero(mAreas, mNumAreas, 0, mName) && sAllocZero(mAreaPortals, mNumAreas * mNumAreas, 0, mName);
}

bool CModelBsp::mfLoadNodes()
{
  SLevelLump l;
  if (!sOpenLump(&l, LUMP_NODES, 36, "CModelBsp::mfLoadNodes: funny data size in resource <%s>", mNodes, 6, &mNumNodes, mName))
    return false;
  // Every walk and point search starts at node 0: without it the level
  // cannot be walked.
  if (mNumNodes <= 0) {
    gfLevelError("CModelBsp::mfLoadNodes: no nodes in resource <%s>", mName);
    return false;
  }
  int n = mNumNodes;
  for (int i = 0; i < n; i++) {
    const uint8_t *r = l.mpData + i * 36;
    SLevelNode &d = mNodes[i];
    d.mContents = CONTENTS_NODE;
    int plane = gfLevelLong(r);
    if (!sRange(plane, 1, mNumPlanes)) {
      gfLevelError("CModelBsp::mfLoadNodes: bad plane number (%d) in resource <%s>", plane, mName);
      return false;
    }
    d.mpPlane = &mPlanes[plane];
    for (int k = 0; k < 2; k++) {
      int c = gfLevelLong(r + 4 + 4 * k);
      d.mChildNums[k] = c;
      // A child from 0 up is a node, a negative one is leaf -1 - c: -1 is leaf 0 and -5 is leaf 4.
      bool ok = c >= 0 ? c < mNumNodes : -1 - (int64_t)c < mNumLeafs;
      if (!ok) {
        gfLevelError("CModelBsp::mfLoadNodes: bad child (%d) in resource <%s>", c, mName);
        return false;
      }
      // A child may come later in the array than its parent, since all records are already
      // allocated. The casts need nodes and leafs to begin with the fields of SLevelNodeHead.
      d.mpChildren[k] = c >= 0 ? (SLevelNodeHead *)&mNodes[c] : (SLevelNodeHead *)&mLeafs[-1 - c];
    }
    for (int k = 0; k < 3; k++) {
      (&d.mMins.x)[k] = (float)gfLevelLong(r + 12 + 4 * k);
      (&d.mMaxs.x)[k] = (float)gfLevelLong(r + 24 + 4 * k);
    }
  }
  // The walk follows the children of any node, so it has to wait until all of them are set.
  return mfSetParents();
}

// Parents from a walk down from the root. A node met twice means the nodes
// do not form a tree (a walk of them would never end): refused.
bool CModelBsp::mfSetParents()
{
  if (mNumNodes <= 0)
    return true;
  // A node is marked in seen when it is pushed and so is pushed at most once; a stack of mNumNodes
  // entries cannot overflow.
  TArray<int> stack;
  TArray<uint8_t> seen;
  if (!sAllocZero(stack, mNumNodes, 0, mName) || !sAllocZero(seen, mNumNodes, 0, mName))
    return false;
  int top = 0;
  stack[top++] = 0;
  seen[0] = 1;
  mNodes[0].mpParent = nullptr;
  bool ok = true;
  while (top > 0 && ok) {
    SLevelNode &d = mNodes[stack[--top]];
    for (int k = 0; k < 2; k++) {
      d.mpChildren[k]->mpParent = &d;
      int c = d.mChildNums[k];
      // Leafs end a path: they get their parent but are neither marked nor pushed. Nodes the walk
      // does not reach keep a null parent and are no error.
      if (c < 0)
        continue;
      if (seen[c]) {
        ok = false;
        break;
      }
      seen[c] = 1;
      stack[top++] = c;
    }
  }
  stack.Free();
  seen.Free();
  if (!ok)
    gfLevelError("CModelBsp::mfLoadNodes: the nodes do not form a tree in resource <%s>", mName);
  return ok;
}

bool CModelBsp::mfLoadVisibility()
{
  SLevelLump l = gfReadLump(LUMP_VISIBILITY);
  if (l.mSize <= 0)
    return true;
  // A lump too short for the count becomes -1 and fails the check below. The header is the count
  // and two offsets per cluster, so 100 clusters need 4 + 800 = 804 bytes.
  int n = l.mSize >= 4 ? gfLevelLong(l.mpData) : -1;
  if (n < 0 || n > MAX_MAP_CLUSTERS || 4 + 8 * (int64_t)n > l.mSize) {
    gfLevelError("CModelBsp::mfLoadVisibility: bad visibility header in resource <%s>", mName);
    return false;
  }
  mpVisData = (uint8_t *)gfHostAlloc((size_t)l.mSize, "malloc");
  if (!mpVisData) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
    return false;
  }
  memcpy(mpVisData, l.mpData, (size_t)l.mSize);
  mVisDataSize = l.mSize;
  int *words = (int *)mpVisData;
  // The count and offsets are rewritten in the machine's byte order inside the copy; the rows
  // behind them are plain bytes and stay as they are. Offsets are measured from the start of the
  // lump.
  words[0] = n;
  for (int i = 1; i <= 2 * n; i++) {
    words[i] = gfLevelLong(l.mpData + 4 * i);
    if (words[i] < 0 || words[i] >= l.mSize) {
      gfLevelError("CModelBsp::mfLoadVisibility: row offset out of range (%d) in resource <%s>", words[i], mName);
      return false;
    }
  }
  // Points into mpVisData and is not an allocation of its own, so it must not be freed separately.
  // It is set last, when all offsets have passed.
  mpVisHeader = words;
  return true;
}

bool CModelBsp::mfLoadObjects()
{
  SLevelLump l = gfReadLump(LUMP_OBJECTS);
  if (l.mSize <= 0)
    return true;
  mpObjects = (uint8_t *)gfHostAlloc((size_t)l.mSize, "malloc");
  if (!mpObjects) {
    gfLevelError("CModelBsp::mfLoadModel: out of memory in resource <%s>", mName);
    return false;
  }
  // The bytes are kept as read and no terminator is added; mObjectsSize tells where they end.
  memcpy(mpObjects, l.mpData, (size_t)l.mSize);
  mObjectsSize = l.mSize;
  return true;
}

// ---- the whole level

void CModelBsp::mfLoadModel()
{
  KOR_GUARD
  mfFree();
  mbLoaded = 0;
  if (!gCurResFile || !mfLoadHeader())
    return;
  gpWorld = this;
  bool video = !gSystemInfo.mNoVideo;
  // The order matters, as each reader checks its numbers against lumps read before: sides need
  // texinfos and planes, fogs need brushes, surfaces need fogs, lightmaps and styles, nodes need
  // leafs, and the light grid needs model 0. The first failure stops the chain. Without video the
  // lighting, styles, fog and light grid are skipped; map tool mode skips the lightmaps alone.
  bool ok = mfLoadTexinfo() && (!video || ((gSystemInfo.mMapToolMode || mfLoadLighting()) && mfLoadLightStyles())) &&
            mfLoadPlanes() && mfLoadBrushSides() && mfLoadBrushes() && (!video || mfLoadFog()) &&
            mfLoadSurfaces() && mfLoadLeafFaces() && mfLoadBModels() && mfLoadLeafBrushes() && mfLoadLeafs() &&
            mfLoadNodes() && mfLoadVisibility() && (!video || mfLoadLightGrid()) && mfLoadObjects();
  if (!ok) {
    // Nothing of a damaged level stays: the host sees an unloaded model.
    mfFree();
    gfLevelLog(3, "LoadBSPModel: <%s> is damaged and was not loaded\n", mName);
    return;
  }
  // Has to follow the surfaces, since it copies texels for the lightmap numbers and style
  // rectangles they hold.
  if (video)
    mfKeepUnstyledTexels();
  mfPostLoad();
  // Set last, so the flag stays 0 through the load and after each early return.
  mbLoaded = 1;
  KOR_UNGUARD("CModelBsp::mfLoadModel")
}
