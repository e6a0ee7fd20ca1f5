// Render elements and effectors built in code for drawing batches: an
// element that appends its quads to the open batch in any vertex format, and
// a world effector with one white layer per render state. Shared by the
// backend's tests and its benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "EfRecords.h"
#include "Effector.h"
#include "RBOverflow.h"
#include "RendElement.h"
#include "RendItems.h"
#include "RenderBuffer.h"

// One vertex as the test writes it into any format: position, colour,
// coordinates of unit 0 and 1.
struct STestVert
{
  float x, y, z;
  uint8_t rgba[4];
  float s, t, s2, t2;
};

// An element that appends its vertices and triangles to the open batch.
class CTestGeometry : public CREBase
{
public:
  std::vector<STestVert> mVerts;
  std::vector<uint32_t> mIndices;
  int mPrepared = 0;
  int mDLights = 0;

  void mfPrepare() override
  {
    mPrepared++;
    if (!gfRB_CheckOverflow((int)mVerts.size(), (int)mIndices.size()))
      return;
    int base = gRB.mNumVerts;
    for (const STestVert &v : mVerts) {
      uint8_t *p = gRB.mpVertBase + (size_t)gRB.mNumVerts * (size_t)gRB.mVertStride;
      float *f = reinterpret_cast<float *>(p);
      f[0] = v.x;
      f[1] = v.y;
      f[2] = v.z;
      memcpy(p + gRB.mOffsColor, v.rgba, 4);
      float *tc = reinterpret_cast<float *>(p + gRB.mOffsTC);
      tc[0] = v.s;
      tc[1] = v.t;
      if (gRB.mVertStride - gRB.mOffsTC >= 16) {
        tc[2] = v.s2;
        tc[3] = v.t2;
      }
      memcpy(gRB.mpColors + 4 * gRB.mNumVerts, v.rgba, 4);
      gRB.mpTexCoords0[2 * gRB.mNumVerts] = v.s;
      gRB.mpTexCoords0[2 * gRB.mNumVerts + 1] = v.t;
      gRB.mpTexCoords1[2 * gRB.mNumVerts] = v.s2;
      gRB.mpTexCoords1[2 * gRB.mNumVerts + 1] = v.t2;
      gRB.mNumVerts++;
    }
    gfRBPutIndices(gRB.mNumIndices, mIndices.data(), (int)mIndices.size(), (uint32_t)base);
    gRB.mNumIndices += (int)mIndices.size();
    gRB.mDLightBits |= (uint32_t)mDLights;
  }

  // A quad facing the eye at distance x, spanning [y0, y1] x [z0, z1].
  void mfAddQuad(float x, float y0, float z0, float y1, float z1, const uint8_t rgba[4])
  {
    uint32_t b = (uint32_t)mVerts.size();
    const float c[4][4] = {{y0, z0, 0, 0}, {y1, z0, 1, 0}, {y1, z1, 1, 1}, {y0, z1, 0, 1}};
    for (auto &k : c) {
      STestVert v = {x, k[0], k[1], {rgba[0], rgba[1], rgba[2], rgba[3]}, k[2], k[3], k[2], k[3]};
      mVerts.push_back(v);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      mIndices.push_back(b + i);
  }
};

// An opaque world effector with one layer per state; each layer shows the
// picture with the client's colour.
inline SEffector *gfTestEffector(const char *name, const std::vector<uint32_t> &states, STexPic *pic,
                                 int sort = ES_Opaque, int format = 0)
{
  SEffector *ef = CEffector::mfAlloc(EEF_World, -1);
  if (!ef)
    return nullptr;
  snprintf(ef->mName, sizeof(ef->mName), "%s", name);
  ef->eSort = sort;
  ef->mVertFormat = format;
  ef->mCull = 2;
  gfPackEffectorSortKey(sort, ef->mIndex, &ef->mSortKey);
  for (uint32_t state : states) {
    int i = ef->mLayers.Num();
    ef->mLayers.Grow(1);
    SEfLayer *layer = &ef->mLayers[i];
    memset((void *)layer, 0, sizeof(SEfLayer));
    layer->mfAddTexLayers(1);
    layer->mTexLayers[0]->mpTexPic = pic;
    layer->mTexLayers[0]->mColorOp = ECO_Modulate;
    layer->mTexLayers[0]->eGenTC = EGTC_Shared;
    layer->mRGBGen = ERGB_FromClient;
    layer->mAlphaGen = EALPHA_FromClient;
    layer->mState = state;
  }
  return ef;
}
