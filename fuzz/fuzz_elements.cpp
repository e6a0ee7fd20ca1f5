// Feeds arbitrary text to the effector compiler as the block of a ClientEffect
// section: the first byte picks the element kind (blended polygons, animated
// blended polygons, particle spray, tree, terrain, flare), the rest is the
// block the element compiles itself. A compiled element is copied, and the
// blends and sprays are run for a few frames into a small render buffer.
// Pools, orient tables, slot tables and the buffer's counts must hold
// whatever the text says.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "../tests/effectors/EfTestSupport.h"
#include "CObject.h"
#include "ClientEffects.h"
#include "EfCompiler.h"
#include "Frame.h"
#include "Names.h"
#include "RBOverflow.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RETerrain.h"
#include "RETree.h"
#include "RenderBuffer.h"
#include "TexPic.h"
#include "View.h"
#include "WorldWalk.h"

namespace
{
// Empties the buffer on a flush, as a backend does.
class CFuzzRenderer : public CRecordingRenderer
{
public:
  void mfRB_End() override
  {
    gRB.mNumVerts = gRB.mNumIndices = 0;
    gRB.mpVerts = gRB.mpVertBase;
  }
};

enum { FUZZ_VERTS = 64, FUZZ_TRIS = 64 };

// A small interleaved buffer with every array a blend or spray may write.
struct SFuzzBuffer
{
  uint32_t mVerts[FUZZ_VERTS * 8];
  uint32_t mIndices[FUZZ_TRIS * 3];
  uint8_t mColors[FUZZ_VERTS * 4];
  float mNormals[FUZZ_VERTS * 4];
  float mTexCoords[FUZZ_VERTS * 2];
  float mTexCoords1[FUZZ_VERTS * 2];
  float mFogFactors[FUZZ_VERTS];
};

void sStart(SEffector *ef, int) { gRB.mpEffector = ef; }

void sOpenBuffer(SFuzzBuffer *b, SEffector *ef, int vertexType)
{
  gfRB_Reset();
  MAX_RENDVERTS = FUZZ_VERTS;
  MAX_RENDTRIS = FUZZ_TRIS;
  gRB.mpVertBase = gRB.mpVerts = reinterpret_cast<uint8_t *>(b->mVerts);
  gRB.mpIndices = b->mIndices;
  gRB.mpColors = b->mColors;
  gRB.mpNormals = b->mNormals;
  gRB.mpTexCoords0 = b->mTexCoords;
  gRB.mpTexCoords1 = b->mTexCoords1;
  gRB.mpFogFactors = b->mFogFactors;
  gRB.mVertStride = 32;
  gRB.mOffsColor = 12;
  gRB.mOffsTC = 16;
  gRB.mVertexType = vertexType;
  gRB.mpEffector = ef;
  gRBOps.mpfnStart = sStart;
}

void sCheckBuffer()
{
  if (gRB.mNumVerts < 0 || gRB.mNumVerts > FUZZ_VERTS || gRB.mNumIndices < 0 || gRB.mNumIndices > 3 * FUZZ_TRIS)
    __builtin_trap();
  for (int i = 0; i < gRB.mNumIndices; i++)
    if (gRB.mpIndices[i] >= (uint32_t)gRB.mNumVerts)
      __builtin_trap();
}

void sRunBlend(CREPolyBlend_Base *b, SEffector *ef, CCObject *o, int vertexType)
{
  if (b->mNumOrients < 0 || b->mNumOrients > MAX_BLEND_ORIENTS)
    __builtin_trap();
  for (int i = 0; i < b->mNumOrients; i++)
    if (b->mOrients[i] && (b->mOrients[i] < CEffector::mOrients || b->mOrients[i] >= CEffector::mOrients + MAX_ORIENTS))
      __builtin_trap();
  SFuzzBuffer buf;
  memset(&buf, 0, sizeof(buf));
  sOpenBuffer(&buf, ef, vertexType);
  gDrawObject = o;
  for (int frame = 0; frame < 6; frame++) {
    // As every frame does: the status counters would run over in a long run.
    gRenderer->mfResetFrameStats();
    gElemTime = 0.4f * frame;
    b->mfOccludeObject(o);
    b->mfPrepare();
    sCheckBuffer();
  }
  for (auto &layer : gBlendSlots)
    for (STexPic *tex : layer)
      gfBlendChainRuns(tex, nullptr);
  b->mfIsAlive(ef, o, 1.0f);
  gDrawObject = nullptr;
}

void sRunSpray(CREParticleSpray *s, SEffector *ef, CCObject *o, int vertexType)
{
  SFuzzBuffer buf;
  memset(&buf, 0, sizeof(buf));
  sOpenBuffer(&buf, ef, vertexType);
  gCurObject = o;
  for (int frame = 0; frame < 8; frame++) {
    gRenderer->mfResetFrameStats();
    gFrameID++;
    gElemTime = 0.1f * frame;
    s->mfUpdate(&s->mInfo);
    if (s->mInfo.mNumLive < 0 || s->mInfo.mNumLive > s->mInfo.mTotalParticles + s->mInfo.mTotalSparks)
      __builtin_trap();
    s->mfPrepare();
    sCheckBuffer();
  }
  gCurObject = nullptr;
}
} // namespace

// Smaller limits for trees and spray pools: a tree or pool past them runs
// the same code (the same cut at the limit, the same exhausted pool) over
// more vertices and particles, at up to a tenth of a second an input.
enum { FUZZ_TREE_VERTS = 2048, FUZZ_SPRAY_PARTICLES = 256, FUZZ_SPRAY_SPARKS = 1024 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  gTreeVertexLimit = FUZZ_TREE_VERTS;
  gSprayParticleLimit = FUZZ_SPRAY_PARTICLES;
  gSpraySparkLimit = FUZZ_SPRAY_SPARKS;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  if (size < 1 || size > (1u << 14))
    return 0;
  static const char *const kKinds[] = {"PolyBlend", "AnimPolyBlend", "ParticleSpray", "Tree", "Terrain", "Flare"};
  const int kind = data[0] % 6;
  const int vertexType = (data[0] / 6) % 48;
  std::string body = std::string("ClientEffect '") + kKinds[kind] + "' {" +
                     std::string(reinterpret_cast<const char *>(data + 1), size - 1) + "\n}";
  std::vector<char> text(body.begin(), body.end());
  text.push_back(0);

  CFuzzRenderer *renderer = ::new CFuzzRenderer();
  renderer->mpWhiteTexture = renderer->mfTexture("T00/white");
  renderer->mpNoTexture = renderer->mfTexture("T00/notex");
  gRenderer = renderer;
  gfInstallClientEffectOps();
  gEfElementOps.mpfnDelete = [](CREBase *e) { delete e; };
  // The table the Flare and tree keywords look their effectors up in.
  CEffector::mfInit();
  memset(gBlendSlots, 0, sizeof(gBlendSlots));
  // Two view-facing orients and one of its own axes to point at.
  CEffector::mNumOrients = 3;
  memset(CEffector::mOrients, 0, sizeof(SOrient) * 3);
  CEffector::mOrients[0].mFlags = OF_NOAXISX;
  CEffector::mOrients[1].mFlags = OF_NOAXISX;
  CEffector::mOrients[1].mOrigin = SVector3(0, 5, 0);
  CEffector::mOrients[2].mAxisX = SVector3(0, 1, 0);
  CEffector::mOrients[2].mAxisY = SVector3(0, 0, 1);
  CEffector::mOrients[2].mNormal = SVector3(-1, 0, 0);
  memset(&gCurView, 0, sizeof(gCurView));
  gCurView.mForward = SVector3(1, 0, 0);
  gCurView.mLeft = SVector3(0, 1, 0);
  gCurView.mUp = SVector3(0, 0, 1);
  memset(&gRenderFrame, 0, sizeof(gRenderFrame));
  gfResetTreeRandom();

  void *p = gfAllocZero(sizeof(SEffector), "new SEffector");
  SEffector *ef = new (p) SEffector;
  strcpy(ef->mName, "Fuzz");
  CEffector::mfCompile(ef, text.data());

  std::vector<uint8_t> objectBytes(sizeof(CCObject), 0);
  CCObject *o = reinterpret_cast<CCObject *>(objectBytes.data());
  o->mOrigin = SVector3(100, 0, 0);
  o->mBeamStart[0] = 90;
  o->mColor[0] = 200;
  o->mColor[3] = 255;
  o->mAxes.m[0] = o->mAxes.m[4] = o->mAxes.m[8] = 1;
  o->mpEffector = ef;

  if (CREBase *e = ef->mpClientEffect) {
    if (CREBase *copy = e->mfCopy())
      delete copy;
    switch (e->mType) {
    case ERE_PolyBlend:
    case ERE_AnimPolyBlend: sRunBlend(static_cast<CREPolyBlend_Base *>(e), ef, o, vertexType); break;
    case ERE_ParticleSpray: sRunSpray(static_cast<CREParticleSpray *>(e), ef, o, vertexType); break;
    default: break;
    }
  }

  ef->~SEffector();
  gfHostFree(ef);
  CEffector::mfShutdown();
  CName::mfFreeTable();
  gfResetTerrainGlobals();
  memset(gBlendSlots, 0, sizeof(gBlendSlots));
  gfRB_Reset();
  gRBOps.mpfnStart = nullptr;
  CEffector::mNumOrients = 0;
  CEffector::mbSkyBoxPending = 0;
  memset(CEffector::mSkyBox, 0, sizeof(CEffector::mSkyBox));
  memset(&gEfCompilerOps, 0, sizeof(gEfCompilerOps));
  memset(&gEfElementOps, 0, sizeof(gEfElementOps));
  gRenderer = nullptr;
  renderer->~CFuzzRenderer();
  ::operator delete(renderer);
  host->mLog.mEntries.clear();
  return 0;
}
