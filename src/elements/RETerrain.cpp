// The terrain element: its creation, script keywords and derived sizes, the
// height and static maps, the smoothing, the textures, and the element slots
// that hand the terrain to the frame.
#include "RETerrain.h"


#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Assert.h"
#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "EfRecords.h"
#include "FileNames.h"
#include "HostCalls.h"
#include "PathUtils.h"
#include "RendItems.h"
#include "Render3D.h"
#include "Script.h"
#include "TexPic.h"
#include "WorldWalk.h"

STerrainOps gTerrainOps;
STerrainStats gTerrainStats;

namespace {

const SKeywordDesc kTerrainKeywords[] = {
  {1, "HeightScale"}, {2, "TWidth"},     {3, "THeight"},  {4, "HeightMap"}, {5, "StaticMap"},
  {6, "Detail"},      {7, "ScaleDetail"}, {9, "CoverTex"}, {10, "CoverWrap"}, {8, "Lightmap"},
  {11, "WaterLevel"}, {12, "ScaleX"},    {13, "ScaleY"},  {14, "MaxDistance"}, {0, nullptr},
};

// A script number as a size: out-of-range values become -1, which the size
// check refuses.
int sTruncate(float f)
{
  if (!(f > -1.0e6f && f < 1.0e6f))
    return -1;
  return (int)f;
}

void sSetText(TArray<char> &text, const char *value)
{
  text.Free();
  if (!value)
    return;
  int n = (int)strlen(value);
  if (!text.Grow(n + 1))
    return;
  memcpy(text.mpData, value, (size_t)n + 1);
}

const char *sText(const TArray<char> &text) { return text.Num() > 0 ? text.mpData : ""; }

int32_t sLong(int32_t v) { return gSystemInfo.mpfnConvertLong ? gSystemInfo.mpfnConvertLong(v) : v; }
float sFloat(float v) { return gSystemInfo.mpfnConvertFloat ? gSystemInfo.mpfnConvertFloat(v) : v; }

// The name through the host's terrain search path, in the engine's
// backslashed form.
void sResolve(const char *name, char (&out)[KOR_MAX_PATH])
{
  char resolved[KOR_MAX_PATH];
  resolved[0] = 0;
  if (gSystemInfo.mPathResolver)
    gSystemInfo.mPathResolver->mfResolvePath(name, gSystemInfo.mTerrainTexturesPath, resolved);
  resolved[KOR_MAX_PATH - 1] = 0;
  if (!resolved[0])
    snprintf(resolved, sizeof(resolved), "%s", name);
  gfConvertToDosPath(out, resolved);
}

// A regular file as found on disk; null for a folder, a device, a pipe or a
// missing file.
FILE *sOpen(const char *path)
{
  char real[KOR_MAX_PATH];
  if (!gfResolveFileName(path, real, sizeof(real)))
    gfConvertToUnixPath(real, path);
  return gfOpenRegularFile(real);
}

// A map file the terrain names, opened for reading; when it will not
// open, one error line names the file and why, and null comes back.
FILE *sOpenMap(const char *what, const char *path)
{
  char real[KOR_MAX_PATH];
  if (!gfResolveFileName(path, real, sizeof(real)))
    gfConvertToUnixPath(real, path);
  int error = 0;
  FILE *f = gfOpenRegular(real, &error);
  if (!f && gSystemInfo.mLog) {
    char why[256];
    gfOpenFailureText(real, error, why, sizeof(why));
    gSystemInfo.mLog->mfError("Terrain %s '%s' %s", what, real, why);
  }
  return f;
}

// The terrain's map that opened but does not hold what the terrain wants.
void sMapDamaged(const char *what, const char *path, const char *why)
{
  char real[KOR_MAX_PATH];
  if (!gfResolveFileName(path, real, sizeof(real)))
    gfConvertToUnixPath(real, path);
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("Terrain %s '%s' damaged: %s", what, real, why);
}

struct SFileCloser
{
  FILE *mFile;
  ~SFileCloser()
  {
    if (mFile)
      fclose(mFile);
  }
};

} // namespace

// ---- creation

STerrainSector::STerrainSector()
    : mpTerrain(nullptr), mpCollide(nullptr), mMins(0, 0, 0), mMaxs(0, 0, 0), mCenter(0, 0, 0),
      mLink{nullptr, nullptr, this}, mRadius(0), mpHeights(nullptr), mDist(0), mLodErrors{0, 0, 0, 0}, mTexName(0),
      mCellX(0), mCellY(0), mInteriorList(0), mFullList(0), mLastDrawTime(0), mFrame(0), mLod(TERRAIN_NO_LOD),
      mListLod(TERRAIN_NO_LOD)
{
}

void STerrainSector::mfFree()
{
  gfHostFree(mpHeights);
  mpHeights = nullptr;
  mStatics.Free();
  delete mpCollide;
  mpCollide = nullptr;
  if (gTerrainOps.mpfnFreeGeometry)
    gTerrainOps.mpfnFreeGeometry(this);
  mInteriorList = mFullList = 0;
  mLod = TERRAIN_NO_LOD;
}

CRETerrain::CRETerrain()
    : mpHeightGrid(nullptr), mpDetailTex(nullptr), mpLightmapTex(nullptr), mpStaticMap(nullptr), mNumStaticNames(0),
      mNumSectorsY(0), mViewRelX(0), mViewRelY(0), mTWidth(0), mTHeight(0), mGridWidth(0), mGridHeight(0),
      mMins(0, 0, 0), mMaxs(0, 0, 0), mHeightScale(2.0f / 3.0f), mLodFactor(1.0f / 180.0f), mMaxDistance(512.0f),
      mFarDist(0), mHalfWidth(0), mHalfHeight(0), mWaterLevel(46.66f), mScaleDetail(0.25f), mScaleX(1.0f),
      mScaleY(1.0f), mpDistTable(nullptr), mFadeScale(0), mCoverWrap(0), mWalkRoot(-1), mbWalkReady(false)
{
  mType = ERE_Terrain;
  mFlags = REF_OBJECT_SPACE | REF_COLLIDER | REF_SHARED;
  memset(mStaticNames, 0, sizeof(mStaticNames));
}

CRETerrain::~CRETerrain()
{
  gfHostFree(mpHeightGrid);
  gfHostFree(mpStaticMap);
  gfHostFree(mpDistTable);
  for (int i = 0; i < mSectorGrid.Num(); i++) {
    if (STerrainSector *s = mSectorGrid[i]) {
      s->mfFree();
      delete s;
    }
  }
  mSectorGrid.Free();
  mVisSectors.Free();
  mNodes.Free();
  mWalkNodes.Free();
  mWalkSectors.Free();
  mHeightMap.Free();
  mStaticMap.Free();
  mDetail.Free();
  mLightmap.Free();
  mCoverTex.Free();
}

CRETerrain *gfNewTerrain()
{
  void *block = gfHostNew(sizeof(CRETerrain), "new CRETerrain");
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(CRETerrain));
  return new (block) CRETerrain;
}

// ---- compile

int CRETerrain::mfCompile(SEffector *ef, char *text)
{
  KOR_GUARD
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, kTerrainKeywords, &name, &value)) > 0) {
    const char *arg = name ? name : value;
    float f = arg ? gfGetFloat(arg) : 0.0f;
    switch (id) {
    case 1: mHeightScale = f; break;
    case 2: mTWidth = sTruncate(f); break;
    case 3: mTHeight = sTruncate(f); break;
    case 4: sSetText(mHeightMap, arg); break;
    case 5: sSetText(mStaticMap, arg); break;
    case 6: sSetText(mDetail, arg); break;
    case 7: mScaleDetail = f; break;
    case 8: sSetText(mLightmap, arg); break;
    case 9: sSetText(mCoverTex, arg); break;
    case 10: mCoverWrap = arg ? gfGetInt(arg) : 0; break;
    case 11: mWaterLevel = f; break;
    case 12: mScaleX = f; break;
    case 13: mScaleY = f; break;
    case 14: mMaxDistance = f; break;
    }
    name = value = nullptr;
  }
  if (mTWidth > 0 && (mTWidth & 31))
    mTWidth = (mTWidth + 31) & ~31;
  if (mTHeight > 0 && (mTHeight & 31))
    mTHeight = (mTHeight + 31) & ~31;
  if (!mfCheckSizes()) {
    gfHostLog(3, "Terrain in Effector '%s' is not built\n", ef ? ef->mName : "");
    return 1;
  }
  mGridWidth = mTWidth + 1;
  mGridHeight = mTHeight + 1;
  mHalfWidth = mTWidth / 2;
  mHalfHeight = mTHeight / 2;
  mFarDist = mMaxDistance - 64;
  // Terrains of 64 cells a side or fewer lie wholly inside the fade start:
  // they have no fade (the factor would divide by zero or turn negative).
  mFadeScale = mTWidth / 2 - 32 > 0 ? 16.0f / (float)(mTWidth / 2 - 32) : 0.0f;
  mfBuild();
  if (gTerrainOps.mpfnCompiled)
    gTerrainOps.mpfnCompiled(this);
  return 1;
  KOR_UNGUARD("CRETerrain::mfCompile")
}

int CRETerrain::mfCheckSizes()
{
  // Sides are whole sectors of 32 cells; the sector code reads rows by W and
  // columns by H, so only square terrains fit the grid.
  if (mTWidth < TERRAIN_SECTOR_CELLS || mTHeight < TERRAIN_SECTOR_CELLS || mTWidth > TERRAIN_MAX_SIDE ||
      mTHeight > TERRAIN_MAX_SIDE) {
    gfHostLog(3, "Terrain size %d x %d is outside %d .. %d\n", mTWidth, mTHeight, TERRAIN_SECTOR_CELLS,
              TERRAIN_MAX_SIDE);
    return 0;
  }
  if (mTWidth != mTHeight) {
    gfHostLog(3, "Terrain size %d x %d is not square\n", mTWidth, mTHeight);
    return 0;
  }
  if (!(mScaleX > 0) || !(mScaleY > 0) || !std::isfinite(mScaleX) || !std::isfinite(mScaleY)) {
    gfHostLog(3, "Terrain scale %g x %g is not above 0\n", mScaleX, mScaleY);
    return 0;
  }
  return 1;
}

// ---- build

int CRETerrain::mfBuild()
{
  KOR_GUARD
  if (!mfCheckSizes())
    return 0;
  gfHostFree(mpDistTable);
  mpDistTable = (float *)gfHostAlloc((size_t)mTWidth * (size_t)mTHeight * sizeof(float), "new");
  if (!mpDistTable)
    return 0;
  for (int r = 0; r < mTHeight; r++)
    for (int c = 0; c < mTWidth; c++) {
      float dr = (float)(r - mTHeight / 2), dc = (float)(c - mTWidth / 2);
      mpDistTable[c + r * mTWidth] = sqrtf(dr * dr + dc * dc);
    }
  if (!mfLoadMaps())
    return 0;
  mfLoadTextures();
  mfBuildSectors();
  mfCreateTree();
  return 1;
  KOR_UNGUARD("CRETerrain::mfBuild")
}

// The height map: two int32 sizes, then width x height float32 heights.
// False with the reason in why when the file does not hold the terrain's.
static int sReadHeights(CRETerrain *t, FILE *f, char (&why)[128])
{
  int32_t head[2];
  size_t got = fread(head, 1, sizeof(head), f);
  if (got != sizeof(head)) {
    snprintf(why, sizeof(why), "cut short at byte %zu", got);
    return 0;
  }
  if (sLong(head[0]) != t->mTWidth || sLong(head[1]) != t->mTHeight) {
    snprintf(why, sizeof(why), "%d x %d where the terrain wants %d x %d", (int)sLong(head[0]), (int)sLong(head[1]),
             t->mTWidth, t->mTHeight);
    return 0;
  }
  TArray<float> row;
  if (!row.Grow(t->mTWidth)) {
    snprintf(why, sizeof(why), "no memory for a row of %d heights", t->mTWidth);
    return 0;
  }
  const float scale = t->mHeightScale;
  size_t at = sizeof(head);
  for (int r = 0; r < t->mTHeight; r++) {
    // A short file fails the load rather than leaving rows unset.
    got = fread(row.mpData, 1, 4 * (size_t)t->mTWidth, f);
    if (got != 4 * (size_t)t->mTWidth) {
      snprintf(why, sizeof(why), "cut short at byte %zu", at + got);
      return 0;
    }
    at += got;
    float *out = &t->mfHeight(r, 0);
    for (int c = 0; c < t->mTWidth; c++) {
      float h = sFloat(row[c]) * scale;
      // A value that is not a number would poison every bound built from it.
      out[c] = std::isfinite(h) ? h : 0.0f;
    }
  }
  return 1;
}

// The companion list of static names: "name value" lines, ending at an
// empty name, a value of 0 or the 64th name.
static void sReadStaticNames(CRETerrain *t, const char *mapPath)
{
  char path[KOR_MAX_PATH];
  gfStripExtension(mapPath, path);
  gfAddExtension(path, ".txt");
  FILE *f = sOpen(path);
  if (!f)
    return;
  SFileCloser closer{f};
  char line[1024];
  while (t->mNumStaticNames < TERRAIN_MAX_STATIC_NAMES && fgets(line, sizeof(line), f)) {
    // The whole word is read (a line holds at most 1024 bytes) and cut to
    // what a name keeps.
    char word[sizeof(line)];
    float value = 0;
    if (sscanf(line, "%1023s %f", word, &value) < 1 || !word[0] || value == 0)
      break;
    snprintf(t->mStaticNames[t->mNumStaticNames++], TERRAIN_STATIC_NAME_ROOM, "%s", word);
  }
}

// The mean of a 3 x 3 block, summed row by row in reading order.
static float sMean(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2)
{
  float sum = 0;
  sum += a0, sum += a1, sum += a2;
  sum += b0, sum += b1, sum += b2;
  sum += c0, sum += c1, sum += c2;
  return sum / 9.0f;
}

// One pass of 3 x 3 means in place over the inner points of a grid of
// stride columns and rows rows: point (r + 1, c + 1) becomes the mean of
// rows r .. r + 2 and columns c .. c + 2, which includes the points this pass
// already wrote. Forward runs rows and columns up, backward down. The block
// slides along the row in registers, the point just written among them.
// Four points go at a time, their heights read in one copy a row and their
// means written in one: every height is read before the pass writes it, and
// the instrumented builds check each load and store.
static void sSmoothPass(float *grid, int stride, int rows, bool forward)
{
  const int inner = stride - 2;
  for (int n = 0; n < rows - 2; n++) {
    const int r = forward ? n : rows - 3 - n;
    const float *a = grid + (size_t)r * (size_t)stride, *c = a + 2 * stride;
    float *b = grid + (size_t)(r + 1) * (size_t)stride;
    float A[4], B[4], C[4], out[4];
    if (forward) {
      float a0 = a[0], a1 = a[1], b0 = b[0], b1 = b[1], c0 = c[0], c1 = c[1];
      int m = 0;
      for (; m + 4 <= inner; m += 4) {
        memcpy(A, a + m + 2, sizeof(A));
        memcpy(B, b + m + 2, sizeof(B));
        memcpy(C, c + m + 2, sizeof(C));
        for (int k = 0; k < 4; k++) {
          const float v = sMean(a0, a1, A[k], b0, b1, B[k], c0, c1, C[k]);
          out[k] = v;
          a0 = a1, a1 = A[k], b0 = v, b1 = B[k], c0 = c1, c1 = C[k];
        }
        memcpy(b + m + 1, out, sizeof(out));
      }
      for (; m < inner; m++) {
        const float a2 = a[m + 2], b2 = b[m + 2], c2 = c[m + 2];
        const float v = sMean(a0, a1, a2, b0, b1, b2, c0, c1, c2);
        b[m + 1] = v;
        a0 = a1, a1 = a2, b0 = v, b1 = b2, c0 = c1, c1 = c2;
      }
    } else {
      float a1 = a[inner], a2 = a[inner + 1], b1 = b[inner], b2 = b[inner + 1], c1 = c[inner], c2 = c[inner + 1];
      int m = inner - 1;
      for (; m >= 3; m -= 4) {
        memcpy(A, a + m - 3, sizeof(A));
        memcpy(B, b + m - 3, sizeof(B));
        memcpy(C, c + m - 3, sizeof(C));
        for (int k = 3; k >= 0; k--) {
          const float v = sMean(A[k], a1, a2, B[k], b1, b2, C[k], c1, c2);
          out[k] = v;
          a2 = a1, a1 = A[k], b2 = v, b1 = B[k], c2 = c1, c1 = C[k];
        }
        memcpy(b + m - 2, out, sizeof(out));
      }
      for (; m >= 0; m--) {
        const float a0 = a[m], b0 = b[m], c0 = c[m];
        const float v = sMean(a0, a1, a2, b0, b1, b2, c0, c1, c2);
        b[m + 1] = v;
        a2 = a1, a1 = a0, b2 = v, b1 = b0, c2 = c1, c1 = c0;
      }
    }
  }
}

int CRETerrain::mfLoadMaps()
{
  KOR_GUARD
  const int W = mTWidth, H = mTHeight;
  gfHostFree(mpHeightGrid);
  size_t gridCount = (size_t)mGridWidth * (size_t)mGridHeight;
  mpHeightGrid = (float *)gfHostAlloc(gridCount * sizeof(float), "new");
  if (!mpHeightGrid)
    return 0;
  memset(mpHeightGrid, 0, gridCount * sizeof(float));
  char path[KOR_MAX_PATH];
  sResolve(sText(mHeightMap), path);
  // The load fails as it did before; what failed is said once, by name.
  FILE *f = mHeightMap.Num() ? sOpenMap("height map", path) : nullptr;
  if (!f) {
    gfHostFree(mpHeightGrid);
    mpHeightGrid = nullptr;
    return 0;
  }
  char why[128];
  int ok = sReadHeights(this, f, why);
  fclose(f);
  if (!ok) {
    sMapDamaged("height map", path, why);
    return 0;
  }

  sResolve(sText(mStaticMap), path);
  f = mStaticMap.Num() ? sOpenMap("static map", path) : nullptr;
  if (!f)
    return 0;
  gfHostFree(mpStaticMap);
  size_t cells = (size_t)W * (size_t)H;
  mpStaticMap = (uint8_t *)gfHostAlloc(cells, "new");
  size_t got = mpStaticMap ? fread(mpStaticMap, 1, cells, f) : 0;
  ok = mpStaticMap && got == cells;
  fclose(f);
  if (mpStaticMap && !ok) {
    snprintf(why, sizeof(why), "cut short at byte %zu", got);
    sMapDamaged("static map", path, why);
  }
  if (!ok) {
    gfHostFree(mpStaticMap);
    mpStaticMap = nullptr;
    return 0;
  }
  mNumStaticNames = 0;
  sReadStaticNames(this, path);
  // Without names every cell is cleared: one fill rather than a test a cell.
  if (mNumStaticNames == 0)
    memset(mpStaticMap, 0, cells);
  else
    for (size_t i = 0; i < cells; i++)
      if (mpStaticMap[i] >= mNumStaticNames)
        mpStaticMap[i] = 0;

  for (int r = 0; r <= H; r++)
    mfHeight(r, 0) = mfHeight(r, W) = 0;
  for (int c = 0; c <= W; c++)
    mfHeight(0, c) = mfHeight(H, c) = 0;
  sSmoothPass(mpHeightGrid, mGridWidth, mGridHeight, true);
  sSmoothPass(mpHeightGrid, mGridWidth, mGridHeight, false);
  return 1;
  KOR_UNGUARD("CRETerrain::mfLoadMaps")
}

// The texture path is the terrain's while its textures load, and is given
// back on every way out.
struct STerrainTexturePath
{
  TSearchPath mSaved;
  STerrainTexturePath() : mSaved(gSystemInfo.mTexturesPath)
  {
    gSystemInfo.mTexturesPath = gSystemInfo.mTerrainTexturesPath;
  }
  ~STerrainTexturePath() { gSystemInfo.mTexturesPath = mSaved; }
};

STexPic *gfLoadTerrainTexture(const char *name, uint32_t flags)
{
  if (!gRenderer || !name || !name[0])
    return nullptr;
  STerrainTexturePath swap;
  return gRenderer->mfLoadTexture(name, flags, 0, 0);
}

void CRETerrain::mfLoadTextures()
{
  KOR_GUARD
  mpDetailTex = nullptr;
  if (mDetail.Num()) {
    mpDetailTex = gfLoadTerrainTexture(sText(mDetail), 0);
    if (mpDetailTex && (mpDetailTex->mTexFlags & FT_DEFAULT))
      mpDetailTex = nullptr;
  }
  mpLightmapTex = gfLoadTerrainTexture(sText(mLightmap), FT_KEEPDATA | FT_KEEPCHANNEL);
  KOR_UNGUARD("CRETerrain::mfLoadTextures")
}

// ---- element slots

int CRETerrain::mfAddObject(CCObject *object, int)
{
  return gfAddTerrainObject(this, object, object ? object->mpEffector : nullptr);
}

int gfAddTerrainObject(CRETerrain *t, CCObject *object, SEffector *ef)
{
  if (!CV_r_Terrains.mVarInt || !object)
    return 1;
  SVector3 mins = t->mMins + object->mOrigin, maxs = t->mMaxs + object->mOrigin;
  if (gfCullObjBox(&mins, &maxs) == 2)
    return 1;
  if (!ef)
    return 1;
  int index = gfAddRendObject(object);
  if (index >= 0)
    gfPushRendItem(ef->mSortKey, index, 0, 0, t);
  return 1;
}

int CRETerrain::mfOccludeObject(CCObject *object) { return gfAddTerrainObject(this, object, nullptr); }

void CRETerrain::mfAddSurface(SWorldSurface *surface)
{
  if (surface)
    gfAddTerrainObject(this, surface->mpObject, surface->mpEffector);
}

void CRETerrain::mfAddLitSurface(SWorldSurface *surface, int) { mfAddSurface(surface); }

CREBase *CRETerrain::mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record)
{
  return gfAddSharedWorldEffect(ef, surface, record);
}
