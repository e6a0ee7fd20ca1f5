// A particle spray at its steady state: one frame's simulation of every live
// particle and the quads written for them, in particles per second; the peer
// copies the same number of vertex bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "CObject.h"
#include "Frame.h"
#include "NullRender.h"
#include "RBOverflow.h"
#include "REParticleSpray.h"
#include "REFactory.h"
#include "RenderBuffer.h"
#include "TestHost.h"
#include "View.h"
#include "WorldWalk.h"

namespace {

enum { VERTS = 16384, STRIDE = 24 };

std::vector<uint8_t> sVerts(VERTS *STRIDE), sCopy(VERTS *STRIDE);
std::vector<uint32_t> sIndices(VERTS / 4 * 6);

class CEmptyingRender : public CNullRender3D
{
public:
  void mfRB_End() override
  {
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
  }
};

void sStart(SEffector *ef, int) { gRB.mpEffector = ef; }

void BM_SprayFrame(benchmark::State &state)
{
  CTestHost host;
  CEmptyingRender r;
  gRenderer = &r;
  gRBOps.mpfnStart = sStart;
  MAX_RENDVERTS = VERTS;
  MAX_RENDTRIS = VERTS / 2;
  gRB.mpVertBase = gRB.mpVerts = sVerts.data();
  gRB.mpIndices = sIndices.data();
  gRB.mVertStride = STRIDE;
  gRB.mOffsColor = 12;
  gRB.mVertexType = 3;
  gCurView.mLeft = SVector3(0, 1, 0);
  gCurView.mUp = SVector3(0, 0, 1);
  CCObject obj;
  memset((void *)&obj, 0, sizeof(obj));
  gCurObject = &obj;
  CREParticleSpray *s = static_cast<CREParticleSpray *>(gfCreateREByType(9));
  std::string script = "TotalParticles = 4096 Emits = 70 VarEmits = 10 Particle { Polygons Size = 2 Life = 60 "
                       "Force (0 0 -0.01) StackSize = 4 }";
  std::vector<char> text(script.begin(), script.end());
  text.push_back(0);
  s->mfCompile(nullptr, text.data());
  // Up to the steady state: about as many born as die each frame.
  for (int i = 0; i < 120; i++) {
    gFrameID++;
    s->mfUpdate(&s->mInfo);
  }
  int64_t particles = 0;
  for (auto _ : state) {
    gFrameID++;
    s->mfUpdate(&s->mInfo);
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
    s->mfPrepare();
    particles += s->mInfo.mNumLive;
    benchmark::DoNotOptimize(sVerts.data());
  }
  state.counters["particles/s"] = benchmark::Counter((double)particles, benchmark::Counter::kIsRate);
  state.counters["live"] = s->mInfo.mNumLive;
  delete s;
  gCurObject = nullptr;
  gRBOps.mpfnStart = nullptr;
  gfRB_Reset();
  gRenderer = nullptr;
}
BENCHMARK(BM_SprayFrame);

// The peer: the bytes of four vertices per particle of the same count.
void BM_CopySameVertexBytes(benchmark::State &state)
{
  const size_t bytes = (size_t)state.range(0) * 4 * STRIDE;
  int64_t particles = 0;
  for (auto _ : state) {
    memcpy(sCopy.data(), sVerts.data(), bytes < sCopy.size() ? bytes : sCopy.size());
    particles += state.range(0);
    benchmark::DoNotOptimize(sCopy.data());
  }
  state.counters["particles/s"] = benchmark::Counter((double)particles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopySameVertexBytes)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
