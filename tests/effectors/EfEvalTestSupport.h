// Fixture of the draw-time evaluation tests: a small batch in the render
// buffer with its own arrays, the tables filled and the evaluation table
// installed, frame state zeroed, and the error reports of the host log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Frame.h"
#include "RenderBuffer.h"
#include "Render3D.h"
#include "TestHost.h"
#include "View.h"
#include "WaveForms.h"
#include "World.h"
#include "WorldWalk.h"

// One vertex as a test writes it down. mfBatch spreads it out: the position goes into the vertex
// buffer, the other members into separate arrays.
struct STestVert
{
  float mPos[3];
  float mNormal[3];
  // Non-zero marks an edge vertex, which the wave, bulge and squeeze deforms leave in place under
  // EF_NODEFORMEDGES.
  uint32_t mEdge;
  float mTC0[2];
  float mTC1[2];
  // Goes to the array behind gRB.mpColors, not to the colour inside the vertex that mfColor
  // returns.
  uint8_t mClient[4];
};

class EvalTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfRB_Reset();
    gfRB_FillTables();
    gRBEvalFuncs = gRBEvalFuncs_C;
    gEfTime = gElemTime = 0;
    CV_r_WaveScale.mVarFloat = 1;
    CV_r_FogNoTess.mVarInt = 0;
    CV_r_Shininess.mVarFloat = 2;
    // Built for the same exponent as the console variable above; change both together.
    gfBuildShininessTable(2);
    gCurObject = nullptr;
    gbBGRA = 0;
    gDeformCenter = SVector3(0, 0, 0);
    memset(&gObjTransform, 0, sizeof(gObjTransform));
    memset(&gCurView, 0, sizeof(gCurView));
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    gNumActiveDLights = 0;
    // Evaluation runs with no renderer; the pointer is put back in TearDown before the base class
    // cleans up.
    mpSavedRenderer = gRenderer;
    gRenderer = nullptr;
    mpEf = new SEffector();
    // This name appears in the error texts the tests compare.
    snprintf(mpEf->mName, sizeof(mpEf->mName), "%s", "Test/Eval");
    gRB.mpEffector = mpEf;
  }
  void TearDown() override
  {
    gfRB_Reset();
    delete mpEf;
    gRenderer = mpSavedRenderer;
    gbBGRA = 0;
    HostTest::TearDown();
  }

  // Puts the vertices into a batch of that vertex format.
  void mfBatch(const std::vector<STestVert> &verts, int format = 0)
  {
    size_t n = verts.size();
    // Sized for the widest format plus two spare vertices, and filled with a non-zero byte so that
    // parts nobody wrote do not pass for zeros. The assignments may move the storage, so gRB's
    // pointers are set anew below and pointers from mfPos, mfTC or mfColor do not outlast the next
    // call.
    mVerts.assign(RB_WIDEST_VERTEX * (n + 2), 0xCD);
    mNormals.assign(4 * (n + 2), 0);
    mTC0.assign(2 * (n + 2), 0);
    mTC1.assign(2 * (n + 2), 0);
    mColors.assign(4 * (n + 2), 0);
    mFogFactors.assign(n + 2, 0);
    // The format is used as an index without a range check.
    const SRBVertFormat &f = gRBVertFormats[format];
    gRB.mVertStride = f.mStride;
    gRB.mOffsColor = f.mOffsColor;
    gRB.mOffsTC = f.mOffsTC;
    gRB.mpVertBase = gRB.mpVerts = mVerts.data();
    gRB.mpNormals = mNormals.data();
    gRB.mpTexCoords0 = mTC0.data();
    gRB.mpTexCoords1 = mTC1.data();
    gRB.mpColors = mColors.data();
    gRB.mpFogFactors = mFogFactors.data();
    gRB.mNumVerts = (int)n;
    for (size_t k = 0; k < n; k++) {
      memcpy(mfPos((int)k), verts[k].mPos, 12);
      memcpy(&mNormals[4 * k], verts[k].mNormal, 12);
      // The edge mark travels as raw integer bits in the normal's fourth float: 1 is stored as the
      // integer 1, not as 1.0f.
      memcpy(&mNormals[4 * k + 3], &verts[k].mEdge, 4);
      memcpy(&mTC0[2 * k], verts[k].mTC0, 8);
      memcpy(&mTC1[2 * k], verts[k].mTC1, 8);
      memcpy(&mColors[4 * k], verts[k].mClient, 4);
    }
  }

  float *mfPos(int k) { return reinterpret_cast<float *>(mVerts.data() + k * gRB.mVertStride); }
  float *mfTC(int k, int unit)
  {
    // Units lie 8 bytes apart, two floats each. Format 0 has room for one, so unit 1 there would
    // reach into the next vertex.
    return reinterpret_cast<float *>(mVerts.data() + k * gRB.mVertStride + gRB.mOffsTC + 8 * unit);
  }
  uint8_t *mfColor(int k) { return mVerts.data() + k * gRB.mVertStride + gRB.mOffsColor; }

  // The error reports, in order.
  std::vector<std::string> mfErrors()
  {
    std::vector<std::string> out;
    for (const CHostLog::SEntry &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error)
        out.push_back(e.mText);
    return out;
  }

  SEffector *mpEf = nullptr;
  CRender3D *mpSavedRenderer = nullptr;
  std::vector<uint8_t> mVerts;
  std::vector<float> mNormals, mTC0, mTC1, mFogFactors;
  std::vector<uint8_t> mColors;
};

inline SWaveForm gfWave(int kind, float level, float amp, float phase, float freq, int clamp = 0)
{
  return SWaveForm{kind, level, amp, phase, freq, clamp};
}

// A host-allocated copy of a record, as the compiler makes them (the layer
// and unit free it).
template <class T> T *gfHostCopy(const T &record)
{
  // The layer releases its records itself, so they must come from the host's allocator. The bytes
  // are copied raw, which suits plain records without constructors or owned memory.
  T *p = static_cast<T *>(gfAllocTagged(sizeof(T), "new"));
  memcpy(static_cast<void *>(p), &record, sizeof(T));
  return p;
}

// A layer of one textured unit per generator, with the modifiers given.
struct SLayerFixture
{
  SEfLayer mLayer = {};
  STexPic mPic = {};

  // Takes over the modifiers: they are released with the layer, so a record from gfMod must not be
  // given to two units. With textured false the unit has no picture and evaluation passes it over.
  STexLayer *mfAddUnit(int genTC, const std::vector<STCMod *> &mods = {}, bool textured = true)
  {
    mLayer.mfAddTexLayers(1);
    STexLayer *unit = mLayer.mTexLayers[mLayer.mTexLayers.Num() - 1];
    unit->mpTexPic = textured ? &mPic : nullptr;
    unit->eGenTC = (uint8_t)genTC;
    for (STCMod *m : mods)
      unit->mTCMods.Add(m);
    return unit;
  }
  ~SLayerFixture() { mLayer.mfRelease(); }
};

// The cast relies on the record starting with its kind, as the STCMod types used by the tests do.
template <class T> STCMod *gfMod(const T &record)
{
  return reinterpret_cast<STCMod *>(gfHostCopy(record));
}
