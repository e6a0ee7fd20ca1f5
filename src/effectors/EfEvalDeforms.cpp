// Vertex deforms: the batch's positions move along their normals (or away
// from the deform centre) before the layers are evaluated.
#include <cmath>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfEval.h"
#include "FastSqrt.h"
#include "Frame.h"
#include "SystemInfo.h"
#include "WaveForms.h"
#include "WorldWalk.h"

SVector3 gDeformCenter;

namespace {

bool sSkipEdges()
{
  return gRB.mpEffector && (gRB.mpEffector->mFlags & EF_NODEFORMEDGES);
}

// The edge mark the filling element left in the normal's fourth word.
bool sIsEdge(int k)
{
  uint32_t mark;
  memcpy(&mark, gfRBNormal(k) + 3, 4);
  return mark != 0;
}

void sMove(int k, float d)
{
  float *p = gfRBPos(k);
  const float *n = gfRBNormal(k);
  p[0] += n[0] * d;
  p[1] += n[1] * d;
  p[2] += n[2] * d;
}

// Moves every vertex (but the marked edges when the effector asks) by the
// displacement given for its position.
template <class TDisplacement> void sMoveEach(TDisplacement displacement)
{
  int n = gfRBNumVerts();
  bool skipEdges = sSkipEdges();
  for (int k = 0; k < n; k++)
    if (!skipEdges || !sIsEdge(k))
      sMove(k, displacement(k, gfRBPos(k)));
}

void sMoveAll(float d)
{
  sMoveEach([d](int, const float *) { return d; });
}

// The base coordinates of vertex k: where the elements wrote them, which is
// inside the vertex when the batch shares them with the first texture unit.
const float *sBaseTexCoords(int k)
{
  if ((gRB.mVertexType & EVT_BASESHARED) && !(gRB.mVertexType & EVT_BASE))
    return gfRBTexCoord(k, 0);
  return gRB.mpTexCoords0 + 2 * (intptr_t)k;
}

} // namespace

void fWaveDeform_C(SDeform *deform)
{
  const SWaveForm &w = deform->mWave;
  float scale = CV_r_WaveScale.mVarFloat;
  int kind = w.mWaveType;
  bool standing = w.mFreq == 0;
  if (standing && (kind == EWF_Sin || kind == EWF_Square || kind == EWF_Triangle)) {
    // A standing displacement reads the sine table whatever the kind.
    sMoveAll((gSinTable[gfWaveIndexTrunc(w.mPhase)] + w.mLevel) * scale * w.mAmp);
  } else if (!standing && kind == EWF_Square) {
    sMoveAll(scale * gSquareTable[gfWaveIndexTrunc(gEfTime * w.mFreq + w.mPhase)] * w.mAmp + w.mLevel);
  } else if (!standing && (kind == EWF_Sin || kind == EWF_Triangle)) {
    const float *table = kind == EWF_Sin ? gSinTable : gTriangleTable;
    float timePhase = gEfTime * w.mFreq;
    sMoveEach([&](int, const float *p) {
      float x = (p[0] + p[1] + p[2]) * deform->mInvDiv + timePhase + w.mPhase;
      return scale * table[gfWaveIndex(x)] * w.mAmp + w.mLevel;
    });
  } else if (gSystemInfo.mLog) {
    gSystemInfo.mLog->mfError("ERROR: fWaveDeform_C called with invalid function '%d' in Effector '%s'\n", kind,
                              gfRBEffectorName());
  }
}

void fBulgeDeform_C(SDeform *deform)
{
  const SWaveForm &w = deform->mWave;
  float scale = CV_r_WaveScale.mVarFloat;
  float timePhase = gEfTime * w.mFreq;
  sMoveEach([&](int k, const float *p) {
    const float *st = sBaseTexCoords(k);
    float x = (st[0] + st[1] + p[0] + p[1] + p[2]) * deform->mInvDiv + timePhase + w.mPhase;
    return scale * gSinTable[gfWaveIndex(x)] * w.mAmp + w.mLevel;
  });
}

void fSqueezeDeform_C(SDeform *deform)
{
  sMoveAll(EvalWaveForm(&deform->mWave));
}

void fFromCenterDeform_C(SDeform *deform)
{
  // Without an object the wave's time counts from 0.
  float start = gCurObject ? gCurObject->mStartTime : 0.0f;
  float d = EvalWaveForm2(&deform->mWave, gElemTime - start);
  int n = gfRBNumVerts();
  for (int k = 0; k < n; k++) {
    float *p = gfRBPos(k);
    SVector3 dir = SVector3(p[0], p[1], p[2]) - gDeformCenter;
    float q = gfDot(dir, dir);
    if (q != 0) {
      float len = gfFastSqrt(q);
      if (len != 0)
        dir = SVector3(dir.x / len, dir.y / len, dir.z / len);
    }
    p[0] += dir.x * d;
    p[1] += dir.y * d;
    p[2] += dir.z * d;
  }
}

void gfRB_EvalDeforms()
{
  SEffector *ef = gRB.mpEffector;
  if (!ef)
    return;
  for (int i = 0; i < ef->mDeforms.Num(); i++) {
    SDeform *deform = &ef->mDeforms[i];
    void (*routine)(SDeform *) = nullptr;
    switch (deform->mDeformType) {
    case EDT_Wave: routine = gRBEvalFuncs.mpWaveDeform; break;
    case EDT_Bulge: routine = gRBEvalFuncs.mpBulgeDeform; break;
    case EDT_Squeeze: routine = gRBEvalFuncs.mpSqueezeDeform; break;
    case EDT_FromCenter: routine = gRBEvalFuncs.mpFromCenterDeform; break;
    default:
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfError("Unknown deform type %d in Effector '%s'\n", deform->mDeformType, ef->mName);
      continue;
    }
    if (routine)
      routine(deform);
  }
}
