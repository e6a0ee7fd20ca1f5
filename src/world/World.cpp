// The level in memory: its lifetime and its visibility and point queries.
#include "World.h"

#include <cstring>

#include "Assert.h"
#include "Light.h"
#include "RendElement.h"

CModelBsp *gpWorld;
SWorldOps gWorldOps;

// Row buffers shared by all levels: a returned row stays valid until the next
// call of the same query.
static uint8_t sPVSRow[MAX_VIS_ROW];
static uint8_t sPHSRow[MAX_VIS_ROW];

CModelBsp::CModelBsp()
    : CModel(EMT_Bsp), mNumSubModels(0), mNumPlanes(0), mNumClusters(0), mNumLeafs(0), mNumNodes(0),
      mNumTexInfos(0), mNumSurfaces(0), mNumLeafFaces(0), mNumLeafBrushes(0), mNumBrushes(0),
      mNumBrushSides(0), mNumFogs(0), mNumAreas(0), mpVisData(nullptr), mpVisHeader(nullptr),
      mVisDataSize(0), mLightingSize(0), mNumLightmaps(0), mpLightmaps(nullptr), mpObjects(nullptr), mObjectsSize(0),
      mGridSize(0, 0, 0), mGridInvSize(0, 0, 0), mGridOrigin(0, 0, 0), mGridBounds(), mNumGridPoints(0),
      mNumFacesLoaded(0), mNumPatchesLoaded(0), mNumMeshesLoaded(0), mNumEffectsLoaded(0),
      mNumEffectorsAtSurfaces(0), mVersion(0)
{
}

// Destructors cannot pass an exception on, so this one leaves no trace entry.
CModelBsp::~CModelBsp() { mfFree(); }

template <class T> static void sFreeArray(TArray<T> &a, int &count)
{
  a.Free();
  count = 0;
}

void CModelBsp::mfFree()
{
  // Restyle chains must not keep surfaces of a freed level.
  gfUnchainSurfaces(mSurfaces.mpData, mSurfaces.mnMax);
  for (int i = 0; i < mSurfaces.Num(); i++) {
    SWorldSurface &s = mSurfaces[i];
    // A world effect's element may be its effector's, shared by every surface.
    bool owned = !s.mpObject || !(s.mpElement && (s.mpElement->mFlags & REF_SHARED));
    if (s.mpObject) {
      gfHostFree(s.mpObject);
      s.mpObject = nullptr;
    }
    if (owned)
      delete s.mpElement;
    s.mpElement = nullptr;
  }
  for (int i = 0; i < mLeafs.Num(); i++) {
    gfHostFree(mLeafs[i].mppColliders);
    mLeafs[i].mppColliders = nullptr;
  }
  for (int i = 0; i < mTexInfos.Num(); i++) {
    gfHostFree(mTexInfos[i].mpName);
    mTexInfos[i].mpName = nullptr;
  }
  sFreeArray(mSubModels, mNumSubModels);
  sFreeArray(mPlanes, mNumPlanes);
  sFreeArray(mLeafs, mNumLeafs);
  sFreeArray(mNodes, mNumNodes);
  sFreeArray(mTexInfos, mNumTexInfos);
  sFreeArray(mSurfaces, mNumSurfaces);
  sFreeArray(mLeafFaces, mNumLeafFaces);
  sFreeArray(mLeafBrushes, mNumLeafBrushes);
  sFreeArray(mBrushes, mNumBrushes);
  sFreeArray(mBrushSides, mNumBrushSides);
  sFreeArray(mFogs, mNumFogs);
  mLightStyles.Free();
  mLightStyleData.Free();
  mUnstyledTexels.Free();
  sFreeArray(mAreas, mNumAreas);
  mAreaPortals.Free();
  mGridPoints.Free();
  mNumGridPoints = 0;
  mNumClusters = 0;
  gfHostFree(mpVisData);
  mpVisData = nullptr;
  mpVisHeader = nullptr;
  mVisDataSize = 0;
  gfHostFree(mpLightmaps);
  mpLightmaps = nullptr;
  mNumLightmaps = 0;
  mLightingSize = 0;
  gfHostFree(mpObjects);
  mpObjects = nullptr;
  mObjectsSize = 0;
  if (gpWorld == this)
    gpWorld = nullptr;
}

// Clusters the visibility block holds rows for; 0 without a usable block.
static int sVisClusters(const CModelBsp *m)
{
  if (!m->mpVisData || !m->mpVisHeader || m->mVisDataSize < 4)
    return 0;
  int n = m->mpVisHeader[0];
  // The header's offset table must lie inside the block.
  if (n <= 0 || (int64_t)n * 8 + 4 > m->mVisDataSize)
    return 0;
  return n;
}

int CModelBsp::mfVisRowBytes() const
{
  int n = sVisClusters(this);
  int bytes = (n + 7) / 8;
  int fill = (mNumClusters + 7) / 8;
  if (fill > bytes)
    bytes = fill;
  return bytes > MAX_VIS_ROW ? MAX_VIS_ROW : bytes;
}

void CModelBsp::mfDecompressVis(const uint8_t *in, uint8_t *out)
{
  if (!out)
    return;
  int rowBytes = mfVisRowBytes();
  int visBytes = (sVisClusters(this) + 7) / 8;
  if (visBytes > rowBytes)
    visBytes = rowBytes;
  const uint8_t *end = mpVisData ? mpVisData + mVisDataSize : nullptr;
  int written = 0;
  while (in && end && written < visBytes && in < end) {
    if (*in) {
      out[written++] = *in++;
      continue;
    }
    if (in + 1 >= end)
      break;
    int run = in[1];
    in += 2;
    if (!run) {
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfError("CModelBsp::mfDecompressVis: 0 repeat");
      continue;
    }
    if (run > visBytes - written)
      run = visBytes - written;
    memset(out + written, 0, (size_t)run);
    written += run;
  }
  // A row cut short by the block's end, and clusters the block has no bits
  // for, are not visible.
  if (written < rowBytes)
    memset(out + written, 0, (size_t)(rowBytes - written));
}

SLevelNodeHead *CModelBsp::mfRoot()
{
  if (mNumNodes <= 0 || mNodes.Num() <= 0)
    return nullptr;
  return &mNodes[0];
}

SLevelLeaf *CModelBsp::mfPointInLeaf(const SVector3 *point)
{
  if (mType != EMT_Bsp) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("CModelBsp::mfPointInLeaf: bad object");
    return nullptr;
  }
  SLevelNodeHead *h = mfRoot();
  if (!h || !point)
    return nullptr;
  // A path longer than the node count means the nodes form a cycle.
  int steps = mNodes.Num() + 1;
  while (h && gfIsNode(h)) {
    if (--steps < 0)
      return nullptr;
    SLevelNode *n = static_cast<SLevelNode *>(h);
    if (!n->mpPlane)
      return nullptr;
    float d = gfDot(n->mpPlane->mNormal, *point) - n->mpPlane->mDist;
    h = n->mpChildren[d > 0 ? 0 : 1];
  }
  return static_cast<SLevelLeaf *>(h);
}

const uint8_t *CModelBsp::mfClusterRow(int cluster, int which, uint8_t *buffer)
{
  int n = sVisClusters(this);
  int rowBytes = mfVisRowBytes();
  if (cluster >= 0 && cluster < n) {
    int offset = mpVisHeader[1 + cluster * 2 + which];
    if (offset >= 0 && offset < mVisDataSize) {
      mfDecompressVis(mpVisData + offset, buffer);
      return buffer;
    }
  }
  memset(buffer, 0xFF, (size_t)rowBytes);
  return buffer;
}

const uint8_t *CModelBsp::mfClusterPVS(int cluster) { return mfClusterRow(cluster, 0, sPVSRow); }

const uint8_t *CModelBsp::mfClusterPHS(int cluster) { return mfClusterRow(cluster, 1, sPHSRow); }
