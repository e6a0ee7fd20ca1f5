// One world-surface batch per iteration through the Direct3D backend: batch
// start, the element's vertices into the locked buffers, flush with its
// layer draws (a white texture bound, as in the OpenGL peer), on the
// stand-in with drawing and recording off (the null device: the package's
// own cost). Arguments: the effector's layers (1 or 2), and the runtime: 0
// the retail runtime, which reads no index of a draw that nothing draws (as
// the OpenGL peer's null driver reads none), 1 the debug runtime, which
// checks every index of every draw as the tests run it.
// Peers in the same run: a plain copy of the same vertex and index bytes,
// and the same batch through the OpenGL backend on the recording driver
// without forwarding (a module of its own, GLBatchPeer.so, loaded beside
// this program: the two backends cannot be linked into one), alone and in
// turns with the Direct3D batch.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "BinDir.h"
#include "D3D8Control.h"
#include "Frame.h"
#include "HostWndProc.h"
#include "ImageWriters.h"
#include "KorWin32Control.h"
#include "RBBatch.h"
#include "Render3DD3D.h"
#include "RenderBuffer.h"
#include "PackWriter.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "TexPicD3D.h"
#include "TexturesD3D.h"

namespace {

// The Direct3D renderer opened windowed on the stand-in, in a frame.
struct SD3DBatch
{
  CTestHost mHost;
  CRender3DD3D *mpR = nullptr;
  CTestGeometry mGeometry;
  SEffector *mpEffector = nullptr;
  bool mbOpen = false, mbLocked = false;
  int mSavedBGRA;

  explicit SD3DBatch(int layers, int debugRuntime = 1) : mSavedBGRA(gbBGRA)
  {
    KorWin32Reset();
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DSetRecording(0);
    KorD3DSetDebugRuntime(debugRuntime);
    gbBGRA = 1;
    mHost.mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    mHost.mConsole.mfSet("vid_width", "64");
    mHost.mConsole.mfSet("vid_height", "48");
    mHost.mConsole.mfSet("vid_fullscreen", "0");
    mHost.mfSetDataFolder(gfBinDir() + "/../data");
    snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s", "KorD3D8.auto");
    void *block = gfHostAlloc(sizeof(CRender3DD3D), "new CRender3DD3D");
    memset(block, 0, sizeof(CRender3DD3D));
    mpR = new (block) CRender3DD3D(0, 0);
    gRenderer = mpR;
    mbOpen = mpR->mfOpen("d3d batch bench") != 0;
    if (!mbOpen)
      return;
    STexPic *white = mfWhiteTexture();
    if (!white)
      return;
    mpEffector = gfTestEffector("d3d batch", gfBatchStates(layers), white);
    gfBatchGeometry(mGeometry);
    mbLocked = mpR->mfLock(0, 0, 1, 1) != 0;
  }
  ~SD3DBatch()
  {
    if (!mTexDir.empty()) {
      unlink((mTexDir + "/T00/white.png").c_str());
      rmdir((mTexDir + "/T00").c_str());
      rmdir(mTexDir.c_str());
    }
    if (mbLocked)
      mpR->mfUnLock();
    if (mbOpen)
      mpR->mfClose(0);
    delete mpR;
    gRenderer = nullptr;
    gbBGRA = mSavedBGRA;
    KorD3DReset();
    KorWin32Reset();
  }
  // A white 1 x 1 texture loaded from a folder of its own, as the OpenGL
  // peer binds one: the sample data has none, and without it the layers
  // would bind no texture at all.
  STexPic *mfWhiteTexture()
  {
    char tmpl[] = "/tmp/kord3dbatchXXXXXX";
    if (!mkdtemp(tmpl))
      return nullptr;
    mTexDir = tmpl;
    SPicture white;
    white.mWidth = white.mHeight = 1;
    white.mRGBA.assign(4, 255);
    if (mkdir((mTexDir + "/T00").c_str(), 0755) != 0 ||
        !gfWriteFileBytes(mTexDir + "/T00/white.png", gfWritePNG(white)))
      return nullptr;
    gSystemInfo.mTexturesPath = mHost.mInfo.mTexturesPath = mHost.mPaths.mfAdd("BenchTexturesPath", {mTexDir});
    STexPic *t = D3D_LoadTexture("T00/white", 0x4003, 101, 1, 0, -1);
    return t && t->mAPIName > 0 && !gfIsNoTexCopy(t) ? t : nullptr;
  }
  std::string mTexDir;

  SD3DBatch(const SD3DBatch &) = delete;
  SD3DBatch &operator=(const SD3DBatch &) = delete;

  int mfDraw()
  {
    gfRB_Start(mpEffector, 0);
    mGeometry.mfPrepare();
    int verts = gRB.mNumVerts;
    mpR->mfRB_End();
    return verts;
  }
};

const int kQuadVerts = 4 * BATCH_QUADS, kQuadIndices = 6 * BATCH_QUADS;

void BM_D3DWorldBatchNullDevice(benchmark::State &state)
{
  SD3DBatch batch((int)state.range(0), (int)state.range(1));
  if (!batch.mbLocked || !batch.mpEffector) {
    state.SkipWithError("the Direct3D renderer did not open on the stand-in");
    return;
  }
  if (batch.mfDraw() != kQuadVerts) {
    state.SkipWithError("the batch did not hold every vertex");
    return;
  }
  state.counters["stride"] = gRB.mVertStride;
  for (auto _ : state)
    benchmark::DoNotOptimize(batch.mfDraw());
  state.SetItemsProcessed(state.iterations() * kQuadVerts);
}

// The peer: the batch's vertices at the Direct3D stride and its 16-bit
// indices copied into place, nothing else.
void BM_CopyBatchBytes(benchmark::State &state)
{
  int stride = 0;
  {
    SD3DBatch batch(1);
    if (batch.mbLocked && batch.mpEffector && batch.mfDraw() == kQuadVerts)
      stride = gRB.mVertStride;
  }
  if (stride <= 0) {
    state.SkipWithError("the Direct3D renderer did not open on the stand-in");
    return;
  }
  const size_t bytes = (size_t)kQuadVerts * (size_t)stride + (size_t)kQuadIndices * sizeof(uint16_t);
  std::vector<uint8_t> src(bytes, 7), dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuadVerts);
  state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// The OpenGL backend's module, loaded beside this program, with its batch
// opened.
struct SGLPeer
{
  void *mpModule = nullptr, *mpBatch = nullptr;
  TBatchDraw mpDraw = nullptr;
  TBatchClose mpClose = nullptr;
  const char *mpError = nullptr;

  explicit SGLPeer(int layers)
  {
    mpModule = dlopen((gfBinDir() + "/GLBatchPeer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mpModule) {
      mpError = dlerror();
      return;
    }
    TBatchOpen open = (TBatchOpen)dlsym(mpModule, "KorBenchGLBatchOpen");
    mpDraw = (TBatchDraw)dlsym(mpModule, "KorBenchGLBatchDraw");
    mpClose = (TBatchClose)dlsym(mpModule, "KorBenchGLBatchClose");
    mpBatch = open && mpDraw && mpClose ? open(layers) : nullptr;
    if (!mpBatch)
      mpError = "the OpenGL peer did not open on the recording driver";
  }
  ~SGLPeer()
  {
    if (mpBatch)
      mpClose(mpBatch);
    if (mpModule)
      dlclose(mpModule);
  }
  SGLPeer(const SGLPeer &) = delete;
  SGLPeer &operator=(const SGLPeer &) = delete;

  int mfDraw() { return mpDraw(mpBatch); }
};

// The peer: the same batch through the OpenGL backend's module.
void BM_GLWorldBatchNullDevice(benchmark::State &state)
{
  SGLPeer gl((int)state.range(0));
  if (!gl.mpBatch) {
    state.SkipWithError(gl.mpError);
    return;
  }
  if (gl.mfDraw() != kQuadVerts) {
    state.SkipWithError("the OpenGL batch did not hold every vertex");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(gl.mfDraw());
  state.SetItemsProcessed(state.iterations() * kQuadVerts);
}

// Both batches in turns in one run, 64 of each a turn, the side that goes
// first changing every turn, so that the machine's drift in speed falls on
// both alike. Counters: each side's microseconds a batch and the OpenGL
// time over the Direct3D time (above 1, the Direct3D batch is faster).
void BM_D3DAndGLBatchesInTurns(benchmark::State &state)
{
  const int layers = (int)state.range(0), kTurn = 64;
  SD3DBatch d3d(layers, (int)state.range(1));
  SGLPeer gl(layers);
  if (!d3d.mbLocked || !d3d.mpEffector || !gl.mpBatch) {
    state.SkipWithError(gl.mpError ? gl.mpError : "the Direct3D renderer did not open on the stand-in");
    return;
  }
  if (d3d.mfDraw() != kQuadVerts || gl.mfDraw() != kQuadVerts) {
    state.SkipWithError("a batch did not hold every vertex");
    return;
  }
  typedef std::chrono::steady_clock TClock;
  auto timed = [kTurn](auto draw) {
    const TClock::time_point from = TClock::now();
    for (int k = 0; k < kTurn; k++)
      benchmark::DoNotOptimize(draw());
    return std::chrono::duration<double, std::micro>(TClock::now() - from).count();
  };
  auto drawD3D = [&d3d]() { return d3d.mfDraw(); };
  auto drawGL = [&gl]() { return gl.mfDraw(); };
  double d3dUs = 0, glUs = 0;
  int64_t turns = 0;
  for (auto _ : state) {
    if (turns++ & 1) {
      glUs += timed(drawGL);
      d3dUs += timed(drawD3D);
    } else {
      d3dUs += timed(drawD3D);
      glUs += timed(drawGL);
    }
  }
  const double batches = (double)turns * kTurn;
  state.counters["d3d_us"] = d3dUs / batches;
  state.counters["gl_us"] = glUs / batches;
  state.counters["gl_over_d3d"] = glUs / d3dUs;
  state.SetItemsProcessed(state.iterations() * 2 * kTurn * kQuadVerts);
}

} // namespace

BENCHMARK(BM_D3DWorldBatchNullDevice)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"layers", "debug"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyBatchBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GLWorldBatchNullDevice)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_D3DAndGLBatchesInTurns)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"layers", "debug"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
