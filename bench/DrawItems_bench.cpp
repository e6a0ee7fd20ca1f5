// Sorted render items drawn per second on the null device (the recording
// driver without forwarding or recording: the package's own cost). A frame
// holds 512 objects, each one item of a coloured quad; runs of 64 objects
// share an effector, so a frame is 8 batches. The effectors have one, two or
// three layers (argument 1 to 3), or cycle through the three (argument 0).
// The peer in the same run copies, item by item, the same vertex and index
// bytes the items write into the render buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "CObject.h"
#include "Frame.h"
#include "GLLibrary.h"
#include "NullDevice.h"
#include "RenderBuffer.h"
#include "TestGeometry.h"
#include "View.h"

namespace {

enum
{
  OBJECTS = 512,
  EFFECTORS = 8,
  WIDTH = 64,
  HEIGHT = 48,
};

// The objects of a frame, their effectors and the elements the effectors
// hand out as client effects.
struct SItemFrame
{
  SNullDevice mDevice{"items bench", WIDTH, HEIGHT};
  STexPic mWhite;
  std::vector<CTestGeometry> mElements;
  std::vector<std::vector<uint8_t>> mObjectBlocks;
  std::vector<CCObject *> mList;
  std::vector<SEffector *> mEffectors;

  explicit SItemFrame(int layers) : mElements(EFFECTORS)
  {
    mDevice.mfWhiteTexture(&mWhite);
    const uint8_t colour[4] = {200, 100, 50, 255};
    mList.push_back(nullptr); // the world
    for (int e = 0; e < EFFECTORS; e++) {
      int n = layers ? layers : 1 + e % 3;
      std::vector<uint32_t> states((size_t)n, GS_DEPTHWRITE);
      for (int k = 1; k < n; k++)
        states[(size_t)k] = GS_BLSRC_ONE | GS_BLDST_ONE;
      SEffector *ef = gfTestEffector(("items" + std::to_string(e)).c_str(), states, &mWhite);
      if (!ef)
        return;
      mEffectors.push_back(ef);
      mElements[(size_t)e].mfAddQuad(100, -10.0f + e, -10, 10.0f + e, 10, colour);
      ef->mpClientEffect = &mElements[(size_t)e];
      for (int i = 0; i < OBJECTS / EFFECTORS; i++) {
        mObjectBlocks.emplace_back(sizeof(CCObject), 0);
        CCObject *o = reinterpret_cast<CCObject *>(mObjectBlocks.back().data());
        o->mpEffector = ef;
        mList.push_back(o);
      }
    }
  }

  // Closing frees the effectors; the elements are this frame's own.
  ~SItemFrame()
  {
    for (SEffector *ef : mEffectors)
      ef->mpClientEffect = nullptr;
  }

  // One frame through the whole cycle, as the host draws it; the items the
  // walk drew.
  int mfDraw()
  {
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = WIDTH;
    f.mHeight = HEIGHT;
    f.mFovX = 90;
    f.mFovY = 73.7398f;
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = (int)mList.size();
    f.mpObjects = mList.data();
    CRender3DOpenGL *r = mDevice.mpR;
    r->mfLock(0, 0, 1, 1);
    r->mfClearBuffers(3, 0, 0, 0, 1);
    r->mfRenderFrame(&f);
    int drawn = r->mStats[RST_RendElements];
    r->mfUnLock();
    return drawn;
  }
};

void BM_DrawSortedItemsNullDevice(benchmark::State &state)
{
  SItemFrame frame((int)state.range(0));
  if (!frame.mDevice.mbOpen || (int)frame.mList.size() != OBJECTS + 1) {
    state.SkipWithError("the recording driver did not open");
    return;
  }
  if (frame.mfDraw() != OBJECTS) {
    state.SkipWithError("the frame did not draw every item");
    return;
  }
  for (auto _ : state)
    frame.mfDraw();
  state.SetItemsProcessed(state.iterations() * OBJECTS);
}

// The peer: each item's four vertices (as the element holds them) and six
// indices copied into place, with no renderer around them.
void BM_CopyItemBytes(benchmark::State &state)
{
  const size_t vertBytes = 4 * sizeof(STestVert), indexBytes = 6 * sizeof(uint32_t);
  const size_t perItem = vertBytes + indexBytes;
  std::vector<uint8_t> src(perItem * OBJECTS, 7), dst(perItem * OBJECTS);
  for (auto _ : state) {
    for (size_t i = 0; i < OBJECTS; i++) {
      memcpy(dst.data() + i * vertBytes, src.data() + i * vertBytes, vertBytes);
      memcpy(dst.data() + OBJECTS * vertBytes + i * indexBytes, src.data() + OBJECTS * vertBytes + i * indexBytes,
             indexBytes);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * OBJECTS);
}

} // namespace

BENCHMARK(BM_DrawSortedItemsNullDevice)->Arg(1)->Arg(2)->Arg(3)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyItemBytes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
