// Collecting a view's render items: marking the potentially visible leaves,
// walking the level's BSP tree with frustum clipping and light splitting, and
// letting every object of the frame cull itself and push its items.
#include "WorldWalk.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CObject.h"
#include "Culling.h"
#include "EfRecords.h"
#include "ConsoleVars.h"
#include "Model.h"
#include "RendElement.h"
#include "RendItems.h"
#include "Render3D.h"
#include "Ticks.h"
#include "View.h"
#include "World.h"

int gVisFrame;
int gSkyVisFrame;
int gSurfFrame;
int gViewCount;
bool gbSkyVisible;
int gNumObjects;
int gCurObjectIndex;
CCObject *gCurObject;
CCObject *gDrawObject;
CModel *gpCurModel;
CCObject *gpTraceIgnore;

// Objects added to the host's for this frame.
static CCObject *sAddedObjects[MAX_KEY_OBJECTS];
static int sNumAddedObjects;

// Numbers below this are the host's; number 0 stays the world's even
// when the host gives no objects.
static int sHostObjects()
{
  return gRenderFrame.mpObjects && gRenderFrame.mNumObjects > 1 ? gRenderFrame.mNumObjects : 1;
}

CCObject *gfRendObject(int index)
{
  int host = sHostObjects();
  if (index <= 0)
    return nullptr;
  if (index < host)
    return gRenderFrame.mpObjects ? gRenderFrame.mpObjects[index] : nullptr;
  index -= host;
  return index < sNumAddedObjects ? sAddedObjects[index] : nullptr;
}

int gfAddRendObject(CCObject *object)
{
  int n = sHostObjects() + sNumAddedObjects;
  if (n >= MAX_KEY_OBJECTS)
    return -1;
  sAddedObjects[sNumAddedObjects++] = object;
  return n;
}

int gfNumRendObjects() { return sHostObjects() + sNumAddedObjects; }

// The detail light is appended once per frame, however many views walk it.
static bool sbDetailLightAdded;

void gfBeginFrameWalk()
{
  gbSkyVisible = false;
  sbDetailLightAdded = false;
  gNumObjects = gRenderFrame.mpObjects && gRenderFrame.mNumObjects > 0 ? gRenderFrame.mNumObjects : 0;
  sNumAddedObjects = 0;
}

void gfResetWorldWalk()
{
  gVisFrame = gSkyVisFrame = gSurfFrame = gViewCount = 0;
  gbSkyVisible = false;
  sbDetailLightAdded = false;
  gNumObjects = 0;
  sNumAddedObjects = 0;
  gCurObjectIndex = 0;
  gCurObject = nullptr;
  gDrawObject = nullptr;
  gpCurModel = nullptr;
  gpTraceIgnore = nullptr;
}

// Time-stamp ticks, read only while the renderer's log file is open.
static uint64_t sTicks(const CRender3D *r)
{
  return r->mLogFile ? gfReadTicks() : 0;
}

static int sElapsedMs(const CRender3D *r, uint64_t start)
{
  if (!r->mLogFile)
    return 0;
  return (int)((double)(sTicks(r) - start) * gSystemInfo.mSecondsPerTick * 1000.0);
}

static void sRenderLog(const CRender3D *r, const char *format, ...) KOR_PRINTF(2, 3);
static void sRenderLog(const CRender3D *r, const char *format, ...)
{
  if (!r->mLogFile)
    return;
  va_list args;
  va_start(args, format);
  vfprintf(r->mLogFile, format, args);
  va_end(args);
}

int gfFogVolumeForBox(const SVector3 *mins, const SVector3 *maxs)
{
  const CModelBsp *w = gpWorld;
  if (!w || w->mNumFogs <= 1)
    return 0;
  int n = w->mNumFogs < w->mFogs.Num() ? w->mNumFogs : w->mFogs.Num();
  // A volume number must fit the sort key's fog field.
  if (n > MAX_KEY_FOGS)
    n = MAX_KEY_FOGS;
  for (int j = 1; j < n; j++) {
    const SFogVolume &f = w->mFogs[j];
    if (mins->x <= f.mMaxs.x && maxs->x >= f.mMins.x && mins->y <= f.mMaxs.y && maxs->y >= f.mMins.y &&
        mins->z <= f.mMaxs.z && maxs->z >= f.mMins.z)
      return j;
  }
  return 0;
}

void CRender3D::mfBuildRendItems()
{
  mfOccludeBspWorld();
  mfOccludeObjects();
  mfBuildSprites();
  mfBuildClientPolyItems();
}

// Stamps a potentially visible leaf and its parents up to the first one that
// already carries the stamp.
static void sStampUp(SLevelNodeHead *h, int SLevelNodeHead::*stamp, int frame, int maxSteps)
{
  while (h && h->*stamp != frame && maxSteps-- >= 0) {
    h->*stamp = frame;
    h = h->mpParent;
  }
}

static bool sAreaVisible(const CModelBsp *w, int area)
{
  const uint8_t *bits = gRenderFrame.mpAreaBits;
  // Without area bits every area is visible; an area the level does not
  // number has no bit to hide it.
  if (!bits || area < 0 || area >= w->mNumAreas)
    return true;
  return (bits[area >> 3] >> (area & 7)) & 1;
}

void CRender3D::mfMarkLeaves()
{
  CModelBsp *w = gpWorld;
  if (!w)
    return;
  const bool sky = (gCurView.mFlags & RVF_SKYZONE) != 0;
  if (!sky && CV_r_LockPVS.mVarInt)
    return;
  SLevelLeaf *leaf = w->mfPointInLeaf(&gCurView.mPVSOrigin);
  int cluster = leaf ? leaf->mCluster : -1;
  int &viewCluster = sky ? mSkyViewCluster : mViewCluster;
  if (cluster == viewCluster && (sky || !(gRenderFrame.mRdFlags & RDF_MARKPVS)))
    return;
  (sky ? mpSkyViewLeaf : mpViewLeaf) = leaf;
  viewCluster = cluster;
  int &frame = sky ? gSkyVisFrame : gVisFrame;
  frame++;
  int SLevelNodeHead::*stamp = sky ? &SLevelNodeHead::mVisFrame2 : &SLevelNodeHead::mVisFrame;

  int numLeafs = w->mNumLeafs < w->mLeafs.Num() ? w->mNumLeafs : w->mLeafs.Num();
  int numNodes = w->mNumNodes < w->mNodes.Num() ? w->mNumNodes : w->mNodes.Num();
  if (numLeafs < 0)
    numLeafs = 0;
  if (numNodes < 0)
    numNodes = 0;
  if (CV_r_NoVis.mVarInt || !w->mpVisData) {
    for (int i = 0; i < numLeafs; i++)
      w->mLeafs[i].*stamp = frame;
    for (int i = 0; i < numNodes; i++)
      w->mNodes[i].*stamp = frame;
    return;
  }
  const uint8_t *vis = w->mfClusterPVS(cluster);
  const int rowBytes = w->mfVisRowBytes();
  for (int i = 0; i < numLeafs; i++) {
    SLevelLeaf &l = w->mLeafs[i];
    int c = l.mCluster;
    if (c < 0 || (c >> 3) >= rowBytes || !((vis[c >> 3] >> (c & 7)) & 1))
      continue;
    if (!sky && !sAreaVisible(w, l.mArea))
      continue;
    sStampUp(&l, stamp, frame, numNodes);
  }
}

// A portal view's walk also culls against its clip plane (clip bit 4): what
// lies wholly behind the portal would be clipped away by the device.
static SPlane sClipCull;

// Frustum clipping of a node's box: false when it lies behind a plane; planes
// the box is wholly in front of leave the clip bits.
static bool sClipNode(const SLevelNodeHead *h, int *clipBits)
{
  if (CV_r_NoCull.mVarInt)
    return true;
  for (int i = 0; i < 5; i++) {
    if (!(*clipBits & (1 << i)))
      continue;
    int side = gfBoxPlaneSide(&h->mMins, &h->mMaxs, i < 4 ? &gCurView.mFrustum[i] : &sClipCull);
    if (side == 2)
      return false;
    if (side == 1)
      *clipBits &= ~(1 << i);
  }
  return true;
}

static void sGrowVisBounds(const SLevelNodeHead *h)
{
  SRenderView &v = gCurView;
  for (int i = 0; i < 3; i++) {
    if (h->mMins[i] < v.mVisMins[i])
      v.mVisMins[i] = h->mMins[i];
    if (h->mMaxs[i] > v.mVisMaxs[i])
      v.mVisMaxs[i] = h->mMaxs[i];
  }
}

// A walk deeper than the level's node count can only be a cycle.
static bool sTooDeep(int depth)
{
  return !gpWorld || depth > gpWorld->mNodes.Num();
}

// The walk the three node walks share: visible nodes inside the frustum,
// down to their leaves. `bits` travels with the walk and is split at each
// node (the lit walk's light bits; the others carry nothing).
template <typename TVisible, typename TLeaf, typename TSplit>
static void sWalkNodes(SLevelNodeHead *node, int clipBits, int bits, int depth, TVisible visible, TLeaf leafFn,
                       TSplit split)
{
  while (node && visible(node) && !sTooDeep(depth)) {
    if (!sClipNode(node, &clipBits))
      return;
    if (!gfIsNode(node)) {
      SLevelLeaf *leaf = static_cast<SLevelLeaf *>(node);
      sGrowVisBounds(leaf);
      leafFn(leaf, bits);
      return;
    }
    SLevelNode *n = static_cast<SLevelNode *>(node);
    int front = bits, back = bits;
    split(n, bits, &front, &back);
    sWalkNodes(n->mpChildren[0], clipBits, front, depth + 1, visible, leafFn, split);
    node = n->mpChildren[1];
    bits = back;
    depth++;
  }
}

static void sNoSplit(const SLevelNode *, int, int *, int *) {}

// Each surface of the leaf once per stamp; a surface without an element is sky.
static void sAddLeafSurfaces(SLevelLeaf *leaf, int SWorldSurface::*stamp, int frame, bool markSky)
{
  for (int k = 0; k < leaf->mNumFaces && leaf->mppFaces; k++) {
    SWorldSurface *s = leaf->mppFaces[k];
    if (!s || s->*stamp == frame)
      continue;
    s->*stamp = frame;
    if (s->mpElement)
      s->mpElement->mfAddSurface(s);
    else if (markSky)
      gbSkyVisible = true;
  }
}

void CRender3D::mfWalkNode(SLevelNodeHead *node, int clipBits, int depth)
{
  sWalkNodes(
      node, clipBits, 0, depth, [](const SLevelNodeHead *h) { return h->mVisFrame == gVisFrame; },
      [](SLevelLeaf *leaf, int) { sAddLeafSurfaces(leaf, &SWorldSurface::mFrame, gSurfFrame, true); }, sNoSplit);
}

void CRender3D::mfAddLeafSurfacesLit(SLevelLeaf *leaf, int lightBits)
{
  for (int k = 0; k < leaf->mNumFaces && leaf->mppFaces; k++) {
    SWorldSurface *s = leaf->mppFaces[k];
    if (!s)
      continue;
    if (s->mFrame != gSurfFrame) {
      s->mFrame = gSurfFrame;
      if (!s->mpElement)
        gbSkyVisible = true;
      else
        s->mpElement->mfAddLitSurface(s, lightBits);
      continue;
    }
    // Met again in this view: lights that reach it only from this leaf still count.
    CREBase *e = s->mpElement;
    if (lightBits && e && e->mbDLight && (e->mDLightMask & lightBits) != lightBits)
      e->mfAddLights(lightBits);
  }
}

// The lights a node's plane leaves on each side (within its radius of the
// plane, a light reaches both).
static void sSplitLights(const SLevelNode *n, int lightBits, int *front, int *back)
{
  uint32_t f = 0, b = 0, bits = (uint32_t)lightBits;
  int numLights = gRenderFrame.mpDLights ? gRenderFrame.mNumDLights : 0;
  if (numLights > MAX_DLIGHTS)
    numLights = MAX_DLIGHTS;
  for (int i = 0; i < numLights; i++) {
    if (!(bits & (1u << i)))
      continue;
    const SDynLight &l = gRenderFrame.mpDLights[i];
    float d = n->mpPlane ? gfDot(l.mOrigin, n->mpPlane->mNormal) - n->mpPlane->mDist : 0;
    if (d > -l.mRadius)
      f |= 1u << i;
    if (d < l.mRadius)
      b |= 1u << i;
  }
  *front = (int)f;
  *back = (int)b;
}

void CRender3D::mfWalkNodeLit(SLevelNodeHead *node, int clipBits, int lightBits, int depth)
{
  sWalkNodes(
      node, clipBits, lightBits, depth, [](const SLevelNodeHead *h) { return h->mVisFrame == gVisFrame; },
      [this](SLevelLeaf *leaf, int bits) { mfAddLeafSurfacesLit(leaf, bits); }, sSplitLights);
}

void CRender3D::mfWalkSkyNode(SLevelNodeHead *node, int clipBits, int depth)
{
  sWalkNodes(
      node, clipBits, 0, depth, [](const SLevelNodeHead *h) { return h->mVisFrame2 == gSkyVisFrame; },
      [](SLevelLeaf *leaf, int) { sAddLeafSurfaces(leaf, &SWorldSurface::mFrame2, gViewCount, false); }, sNoSplit);
}

// Appends the detail light to the package's copy of the frame's lights.
static void sAddDetailLight()
{
  if (sbDetailLightAdded)
    return;
  // Never into the host's array, which need not have room for it.
  SDynLight *own = gfFrameLights();
  int n = gRenderFrame.mpDLights ? gRenderFrame.mNumDLights : 0;
  n = n < 0 ? 0 : n > MAX_DLIGHTS ? MAX_DLIGHTS : n;
  if (gRenderFrame.mpDLights != own && n)
    memcpy(own, gRenderFrame.mpDLights, sizeof(SDynLight) * (size_t)n);
  gRenderFrame.mpDLights = own;
  gRenderFrame.mNumDLights = n;
  SDynLight &l = own[n];
  l = SDynLight();
  l.mOrigin = gRenderFrame.mViewOrg;
  l.mRadius = CV_r_DetailDistance.mVarFloat;
  l.mDLFlags = DLF_DETAIL;
  gRenderFrame.mNumDLights++;
  sbDetailLightAdded = true;
}

void CRender3D::mfOccludeBspWorld()
{
  uint64_t start = sTicks(this);
  int items = gNumRendItems;
  gCurView.mVisMins = SVector3(99999, 99999, 99999);
  gCurView.mVisMaxs = SVector3(-99999, -99999, -99999);
  if ((gRenderFrame.mRdFlags & RDF_NOWORLDMODEL) || !gpWorld)
    return;
  mfMarkLeaves();

  if (!gRenderFrame.mpDLights || gRenderFrame.mNumDLights < 0)
    gRenderFrame.mNumDLights = 0;
  if (gRenderFrame.mNumDLights > MAX_DLIGHTS && !sbDetailLightAdded)
    gRenderFrame.mNumDLights = MAX_DLIGHTS;
  if (CV_r_DetailTextures.mVarInt && (mFeatures & RFT_DETAIL_TEXTURES))
    sAddDetailLight();

  SLevelNodeHead *root = gpWorld->mfRoot();
  int numLights = gRenderFrame.mNumDLights;
  const int clipBits = gfViewClipCull(&sClipCull) ? 31 : 15;
  if (gCurView.mFlags & RVF_SKYZONE)
    mfWalkSkyNode(root, clipBits);
  else if (numLights <= 0)
    mfWalkNode(root, clipBits);
  else
    mfWalkNodeLit(root, clipBits, numLights >= 32 ? -1 : (int)((1u << numLights) - 1));

  sRenderLog(this, " Time 'OccludeBspWorld': %d ms (%d RendItems)\n", sElapsedMs(this, start),
             gNumRendItems - items);
}

// The object's default item: its effector's client effect, keyed by the object.
static void sPushClientEffect(int index, SEffector *ef)
{
  gfPushRendItem(ef->mSortKey, index, 0, 0, ef->mpClientEffect);
}

void CRender3D::mfOccludeObjects()
{
  KOR_GUARD
  if (!CV_r_DrawObjects.mVarInt)
    return;
  uint64_t start = sTicks(this);
  int items = gNumRendItems;
  CCObject *saved = gCurObject;
  const bool sky = (gCurView.mFlags & RVF_SKYZONE) != 0;
  int count = gRenderFrame.mpObjects ? gNumObjects : 0;
  if (count > gRenderFrame.mNumObjects)
    count = gRenderFrame.mNumObjects;
  if (count > MAX_KEY_OBJECTS) {
    // Object numbers beyond the key's field would spill into the sort class.
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "MAX_KEY_OBJECTS hit: objects %d to %d not drawn\n", MAX_KEY_OBJECTS,
                              count - 1);
    count = MAX_KEY_OBJECTS;
  }
  for (int i = 1; i < count; i++) {
    CCObject *obj = gRenderFrame.mpObjects[i];
    if (!obj)
      continue;
    gCurObjectIndex = i;
    gCurObject = obj;
    if (sky && (obj->mFlags & (COF_VIEW_MODEL | COF_NO_SKY_PASS)))
      continue;
    SEffector *ef = obj->mpEffector;
    if ((obj->mFlags & (COF_NO_SKY_PASS | COF_CLIENT_EFFECT)) && !mpCurPortal) {
      gpTraceIgnore = obj;
      if (ef && ef->mpClientEffect) {
        ef->mpClientEffect->mfOccludeObject(obj);
        sPushClientEffect(i, ef);
      }
      continue;
    }
    if (obj->mFlags & COF_SUN) {
      SVector3 to = gRenderFrame.mViewOrg + SVector3(obj->mOrigin.x, obj->mOrigin.y, 2000) - gCurView.mOrigin;
      if (gfDot(to, to) != 0)
        gSunDir = to * (1.0f / sqrtf(gfDot(to, to)));
    }
    int model = obj->mModel;
    if (model >= gModels.Num()) {
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfLog(3, "Model number: %d (> %d\n", model, gModels.Num());
    } else if (gModels[model] && gModels[model]->mIndex != 0) {
      gpCurModel = gModels[model];
      gpCurModel->mfOcclude();
    }
    if (ef && ef->mpClientEffect && ef->mpClientEffect->mfOccludeObject(obj) == 0)
      sPushClientEffect(i, ef);
  }
  gCurObject = saved;
  sRenderLog(this, " Time 'OccludeObjects': %d ms (%d RendItems)\n", sElapsedMs(this, start),
             gNumRendItems - items);
  KOR_UNGUARD("CRender3D::mfOccludeObjects")
}
