// The world walk over a level of 4096 leaves (a 64 x 64 grid of cells under
// a balanced tree), two surfaces a leaf, in render items per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/frontend/FakeRender.h"
#include "../tests/frontend/FrontTestVars.h"
#include "RendElement.h"
#include "RendItems.h"
#include "TestHost.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

// Stands in for a drawable element: a surface handed to it is not drawn but becomes one render
// item, pushed under mEfKey with the surface's fog. The item count therefore equals the number of
// surfaces the walk hands over.
class CItemElement : public CREBase
{
public:
  uint32_t mEfKey = 0;
  void mfAddSurface(SWorldSurface *s) override { gfPushRendItem(mEfKey, 0, s->mFog, 0, this); }
  void mfAddLitSurface(SWorldSurface *s, int bits) override
  {
    mDLightMask = bits;
    gfPushRendItem(mEfKey, 0, s->mFog, bits != 0, this);
  }
};

// Zeroes the first n elements as raw bytes after growing, so pointers start null and numbers 0.
// Use it only for types where all-zero bytes are a valid state.
template <class T> void sResize(TArray<T> &a, int n)
{
  a.Grow(n);
  memset((void *)a.mpData, 0, sizeof(T) * (size_t)n);
}

enum { GRID = 64, CELL = 64, LEAVES = GRID * GRID, FACES = 2 };

struct SBenchWorld
{
  CModelBsp *mpWorld;
  // Next free slot in both mNodes and mPlanes, so a node and its plane share an index. A full
  // build ends at LEAVES - 1.
  int mNextNode = 0;

  // Splits the cells [x0, x1) x [y0, y1) along the longer side.
  SLevelNodeHead *mfBuild(int x0, int x1, int y0, int y1, SLevelNode *parent)
  {
    CModelBsp *w = mpWorld;
    SLevelNodeHead *h;
    if (x1 - x0 == 1 && y1 - y0 == 1) {
      SLevelLeaf *l = &w->mLeafs[y0 * GRID + x0];
      l->mCluster = 0;
      h = l;
    } else {
      SLevelNode *n = &w->mNodes[mNextNode];
      // The slot is taken before the recursion below, which takes further slots from the same
      // counter; the root is node 0.
      SPlane *p = &w->mPlanes[mNextNode++];
      n->mContents = CONTENTS_NODE;
      n->mpPlane = p;
      // A tie splits along x: the 64 x 64 root gets mid 32 and plane distance 2048, then its 32 x
      // 64 halves split along y.
      bool alongX = (x1 - x0) >= (y1 - y0);
      int mid = alongX ? (x0 + x1) / 2 : (y0 + y1) / 2;
      p->mNormal = alongX ? SVector3(1, 0, 0) : SVector3(0, 1, 0);
      p->mDist = (float)(mid * CELL);
      p->mType = (uint8_t)(alongX ? EPT_AxisX : EPT_AxisY);
      // Child 0 covers the cells at or beyond the plane distance, child 1 those below it.
      n->mpChildren[0] = alongX ? mfBuild(mid, x1, y0, y1, n) : mfBuild(x0, x1, mid, y1, n);
      n->mpChildren[1] = alongX ? mfBuild(x0, mid, y0, y1, n) : mfBuild(x0, x1, y0, mid, n);
      h = n;
    }
    h->mMins = SVector3((float)(x0 * CELL), (float)(y0 * CELL), -64);
    h->mMaxs = SVector3((float)(x1 * CELL), (float)(y1 * CELL), 64);
    h->mpParent = parent;
    return h;
  }

  SBenchWorld()
  {
    CModelBsp *w = mpWorld = new CModelBsp;
    gpWorld = w;
    // The arrays get their full size first, because the loops below and mfBuild keep pointers into
    // them that a later reallocation would break.
    sResize(w->mLeafs, LEAVES);
    w->mNumLeafs = LEAVES;
    // A binary tree with 4096 leaves has 4095 inner nodes, each with one plane.
    sResize(w->mNodes, LEAVES - 1);
    w->mNumNodes = LEAVES - 1;
    sResize(w->mPlanes, LEAVES - 1);
    w->mNumPlanes = LEAVES - 1;
    sResize(w->mSurfaces, LEAVES * FACES);
    w->mNumSurfaces = LEAVES * FACES;
    sResize(w->mLeafFaces, LEAVES * FACES);
    w->mNumLeafFaces = LEAVES * FACES;
    w->mNumClusters = 1;
    for (int i = 0; i < LEAVES * FACES; i++) {
      CItemElement *e = new CItemElement;
      // The second argument repeats after 300 surfaces: surfaces 0 and 300 both pack 0.
      gfPackEffectorSortKey(2, i % 300, &e->mEfKey);
      w->mSurfaces[i].mpElement = e;
      w->mLeafFaces[i] = &w->mSurfaces[i];
    }
    for (int i = 0; i < LEAVES; i++) {
      // Leaf i owns a run of FACES entries: leaf 5 has faces 10 and 11.
      w->mLeafs[i].mppFaces = &w->mLeafFaces[i * FACES];
      w->mLeafs[i].mNumFaces = FACES;
    }
    mfBuild(0, GRID, 0, GRID, nullptr);
  }
  ~SBenchWorld() { delete mpWorld; }
};

void BM_WorldWalk(benchmark::State &state)
{
  CTestHost host;
  gfSetVariableDefaults();
  gfResetWorldWalk();
  SBenchWorld world;
  CFakeRender3D *r = new CFakeRender3D();
  r->mViewCluster = -1;
  SDynLight lights[4] = {};
  for (int i = 0; i < 4; i++) {
    // Centres lie at x 1000, 1400, 1800 and 2200 on the view's own line, so neighbouring spheres
    // of radius 300 overlap.
    lights[i].mOrigin = SVector3((float)(1000 + 400 * i), 2048, 0);
    lights[i].mRadius = 300;
  }
  SRenderFrame f;
  memset(&f, 0, sizeof(f));
  f.mWidth = 640;
  f.mHeight = 480;
  f.mFovX = 90;
  f.mFovY = 74;
  f.mViewOrg = SVector3(10, 2048, 0); // at the grid's west edge, looking east
  f.mpDLights = lights;
  f.mNumDLights = (int)state.range(0);
  gfSetRenderFrame(&f);
  gfViewFromFrame(&gRenderFrame, 480, &gCurView);
  r->mfSetViewMatrix();
  r->mfSetupFrustum();

  int64_t items = 0;
  for (auto _ : state) {
    // Emptied before each walk, so the sum below adds only that walk's items.
    gfResetRendItems();
    gSurfFrame++;
    r->mfOccludeBspWorld();
    items += gNumRendItems;
  }
  state.SetItemsProcessed(items);
  // Holds the last walk's count; the view stays the same between walks.
  state.counters["items_per_view"] = (double)gNumRendItems;
  delete r;
}

} // namespace

// Argument: the frame's dynamic lights (0 takes the plain walk).
BENCHMARK(BM_WorldWalk)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
