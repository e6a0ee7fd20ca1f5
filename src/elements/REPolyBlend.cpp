// Blended polygons: their script, the colour of an object, the quad or beam
// per orient written into the render buffer, and the animated kind's frames
// and draw-range chains.
#include "REPolyBlend.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "CObject.h"
#include "Culling.h"
#include "EfRecords.h"
#include "Effector.h"
#include "FastSqrt.h"
#include "Frame.h"
#include "HostCalls.h"
#include "RBOverflow.h"
#include "RBVertexParts.h"
#include "REFactory.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "Script.h"
#include "Status.h"
#include "TexPic.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"

SPolyBlendStats gPolyBlendStats;
STexPic *gBlendSlots[BLEND_SLOT_LAYERS][BLEND_SLOT_TEXTURES];
int (*gpfnFlareObjectColor)(CCObject *object, SColorF *color);

CREPolyBlend::CREPolyBlend() { mType = ERE_PolyBlend; }
CREAnimPolyBlend::CREAnimPolyBlend() { mType = ERE_AnimPolyBlend; }

CREBase *gfNewPolyBlend(int kind, bool factory)
{
  CREPolyBlend_Base *e = nullptr;
  if (kind == ERE_PolyBlend)
    e = gfNewZeroed<CREPolyBlend>("new CREPolyBlend");
  else if (kind == ERE_AnimPolyBlend)
    e = gfNewZeroed<CREAnimPolyBlend>("new CREAnimPolyBlend");
  if (e && factory) {
    e->mNumOrients = 1;
    e->mOrients[0] = &CEffector::mOrients[0];
    e->mScaleX = e->mScaleY = 8;
  }
  return e;
}

void CREPolyBlend_Base::mfCopyTo(CREPolyBlend_Base *e) const
{
  mfCopyBaseTo(e);
  e->mScaleX = mScaleX;
  e->mScaleY = mScaleY;
  e->mNumOrients = mNumOrients;
  memcpy(e->mOrients, mOrients, sizeof(mOrients));
  e->mRGBStyle = mRGBStyle;
  e->mAlphaStyle = mAlphaStyle;
  e->mBlendType = mBlendType;
  e->mRGBDecayTime = mRGBDecayTime;
  e->mAlphaDecayTime = mAlphaDecayTime;
  e->mRGBFrom = mRGBFrom;
  e->mRGBTo = mRGBTo;
  e->mAlphaFrom = mAlphaFrom;
  e->mAlphaTo = mAlphaTo;
}

CREBase *CREPolyBlend::mfCopy()
{
  CREPolyBlend *e = gfNewZeroed<CREPolyBlend>("new CREPolyBlend");
  if (e)
    mfCopyTo(e);
  return e;
}

CREBase *CREAnimPolyBlend::mfCopy()
{
  CREAnimPolyBlend *e = gfNewZeroed<CREAnimPolyBlend>("new CREAnimPolyBlend");
  if (e)
    mfCopyTo(e);
  return e;
}

// ---- script

namespace {

enum { PBK_Trace = 1, PBK_Type, PBK_Scale, PBK_ScalX, PBK_ScalY, PBK_Orients, PBK_RGBStyle, PBK_AlphaStyle };

// Table order is part of the format: keywords match as prefixes.
const SKeywordDesc sBlendKeywords[] = {
    {PBK_Trace, "Trace"},     {PBK_Type, "Type"},         {PBK_Scale, "Scale"},
    {PBK_ScalX, "ScalX"},     {PBK_ScalY, "ScalY"},       {PBK_Orients, "Orients"},
    {PBK_RGBStyle, "RGBStyle"}, {PBK_AlphaStyle, "AlphaStyle"}, {0, nullptr},
};

const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

// A Decay entry: "from to time" from its block into the three fields.
void sDecay(SEffector *ef, const char *style, const char *block, int *kind, float *from, float *to, float *time)
{
  if (!style || strcasecmp(style, "Decay")) {
    gfHostLog(3, "unknown RgbStyle parameter '%s' in Effector '%s' (CREPolyBlend)\n", style ? style : "",
              sEfName(ef));
    return;
  }
  *kind = 1;
  float v[3] = {1, 0, 1};
  if (!block || gfGetFloats(block, v, 3) < 1) {
    gfHostLog(3, "missing RgbStyle Decay value in Effector '%s' (skipped) (CREPolyBlend)\n", sEfName(ef));
    v[0] = 1, v[1] = 0, v[2] = 1;
  }
  *from = v[0];
  *to = v[1];
  *time = v[2];
}

} // namespace

int CREPolyBlend_Base::mfCompile(SEffector *ef, char *text)
{
  char empty[1] = "";
  char *cursor = text ? text : empty;
  char *name, *value;
  int id;
  while ((id = gfGetKeyword(&cursor, sBlendKeywords, &name, &value)) > 0) {
    const char *arg = name ? name : value;
    const char *block = name ? value : nullptr;
    switch (id) {
    case PBK_Trace: mFlags |= REF_BLEND_TRACE; break;
    case PBK_Type:
      if (arg && !strcasecmp(arg, "Beam"))
        mBlendType = EBT_Beam;
      else
        gfHostLog(3, "unknown Type parameter '%s' in Effector '%s' (CREPolyBlend)\n", arg ? arg : "", sEfName(ef));
      break;
    case PBK_Scale: mScaleX = mScaleY = gfGetFloat(arg); break;
    case PBK_ScalX: mScaleX = gfGetFloat(arg); break;
    case PBK_ScalY: mScaleY = gfGetFloat(arg); break;
    case PBK_Orients:
      mfCompileOrients(ef, &mNumOrients, mOrients, value);
      if (mNumOrients > 0 && mOrients[0] == &CEffector::mOrients[0])
        mFlags |= REF_BLEND_ORIENT0;
      break;
    case PBK_RGBStyle: sDecay(ef, arg, block, &mRGBStyle, &mRGBFrom, &mRGBTo, &mRGBDecayTime); break;
    case PBK_AlphaStyle: sDecay(ef, arg, block, &mAlphaStyle, &mAlphaFrom, &mAlphaTo, &mAlphaDecayTime); break;
    }
  }
  return 1;
}

void CREPolyBlend_Base::mfCompileOrients(SEffector *ef, int *count, SOrient **orients, const char *text)
{
  if (!count || !orients)
    return;
  int numbers[MAX_BLEND_ORIENTS];
  int n = 0;
  const char *p = text;
  while (p && n < MAX_BLEND_ORIENTS) {
    char *end;
    long v = strtol(p, &end, 0);
    if (end == p)
      break;
    numbers[n++] = v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : (int)v);
    p = end;
  }
  if (n == 0) {
    gfHostLog(5, "Can't declare orient for effector '%s'\n", sEfName(ef));
    return;
  }
  // Only the accepted orients are kept: a refused number (negative ones too)
  // ends the list.
  int kept = 0;
  for (; kept < n; kept++) {
    int o = numbers[kept];
    if (o < 0 || o >= CEffector::mNumOrients || o >= MAX_ORIENTS) {
      gfHostLog(3, "Can't declare %d orient (Use Ortho mode)\n", o);
      break;
    }
    orients[kept] = &CEffector::mOrients[o];
  }
  *count = kept;
}

// ---- colour and quads

namespace {

float sClamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// How far a fade of this length has gone; a fade of no length is complete.
float sFade(float elapsed, float length)
{
  if (!(length > 0))
    return 1;
  return elapsed / length;
}

} // namespace

int CREPolyBlend_Base::mfObjectColor(CCObject *o, float pos[3], SColorF *color)
{
  if (!o || !pos || !color)
    return 0;
  SVector3 p;
  if (o->mFlags & COF_SUN)
    p = gCurView.mOrigin + gSunDir * 2000;
  else if (o->mFlags & COF_EYE_RELATIVE)
    p = gRenderFrame.mViewOrg + o->mOrigin + SVector3(0, 0, 2000);
  else
    p = o->mOrigin;
  pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;

  *color = SColorF(o->mColor[0] / 255.0f, o->mColor[1] / 255.0f, o->mColor[2] / 255.0f, o->mColor[3] / 255.0f);
  if (o->mColor[0] + o->mColor[1] + o->mColor[2] == 0)
    *color = SColorF(1, 1, 1, 1);
  if (o->mKind & COK_FLARE) {
    if (!gpfnFlareObjectColor || !gpfnFlareObjectColor(o, color) || color->a == 0)
      return 0;
    color->r *= color->a;
    color->g *= color->a;
    color->b *= color->a;
    color->a = 1;
    return 1;
  }
  const float t = gElemTime - o->mStartTime;
  if (mRGBStyle == 0 && mAlphaStyle == 0) {
    const float *styles = gRenderFrame.mpLightStyles;
    if (styles) {
      const float *c = styles + 4 * o->mLightStyle;
      *color = SColorF(c[0], c[1], c[2], 1);
    } else
      *color = SColorF(1, 1, 1, 1);
    return 1;
  }
  if (mRGBStyle) {
    // Past its time the ramp stays at its end.
    float v = mRGBStyle == EBS_Decay ? sClamp(sFade(t, mRGBDecayTime), 0, 1) * BLEND_FULL : BLEND_FULL;
    *color = SColorF(v, v, v, 1);
  }
  if (mAlphaStyle == 1) {
    float f = gElemTime - 0.001f > mAlphaDecayTime + o->mStartTime ? 1 : sFade(t, mAlphaDecayTime);
    color->a = mAlphaFrom + sClamp(f, 0, 1) * (mAlphaTo - mAlphaFrom);
  }
  return 1;
}

void CREPolyBlend_Base::mfMakeQuad(CCObject *o, const float pos[3], uint32_t packed, const SOrient *orient)
{
  if (!o || !orient || !gRB.mpVerts || !gfRBHasIndices())
    return;
  SVector3 p(pos[0], pos[1], pos[2]);
  if (gCurView.mFlags & RVF_PORTAL) {
    SVector3 n(gCurView.mClipPlane[0], gCurView.mClipPlane[1], gCurView.mClipPlane[2]);
    p = p - n * (2 * (gfDot(n, p) - gCurView.mClipPlane[3]));
  }
  p += orient->mOrigin;
  SVector3 a, b, n;
  if (orient->mFlags & 1) {
    a = -gCurView.mLeft;
    b = gCurView.mUp;
    n = gCurView.mForward;
  } else {
    a = orient->mAxisX;
    b = orient->mAxisY;
    n = orient->mNormal;
  }
  SVector3 toEye = gCurView.mOrigin - p;
  float e = gfFastSqrt(gfDot(toEye, toEye));
  if (gCurView.mFlags & RVF_MIRROR)
    b = -b;
  float sx = 10, sy = 10;
  if (mScaleX > 0)
    sx = mScaleX, sy = mScaleY;
  else if (mScaleX < 0)
    sx = -0.1f * e * mScaleX, sy = -0.1f * e * mScaleY;

  SVector3 q[4];
  if (mBlendType == EBT_Beam) {
    SVector3 start(o->mBeamStart[0], o->mBeamStart[1], o->mBeamStart[2]), end = o->mOrigin;
    SVector3 d = end - start;
    float len = sqrtf(gfDot(d, d));
    d = len > 0 ? d * (1.0f / len) : SVector3(0, 0, 0);
    SVector3 s = gfCross(d, gCurView.mUp);
    q[0] = start + s * sx, q[1] = start - s * sx, q[2] = end - s * sy, q[3] = end + s * sy;
  } else {
    q[0] = p + a * sx + b * sy, q[1] = p - a * sx + b * sy, q[2] = p - a * sx - b * sy, q[3] = p + a * sx - b * sy;
  }

  static const float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const int type = gRB.mVertexType;
  SVertPlaces places = gfVertPlaces(type);
  // A blend of the plain type still gives its colour to the colour array.
  if ((type & ~EVT_NORMALS) == 0)
    places.mColorArray = true;
  const bool normals = (type & EVT_NORMALS) && gRB.mpNormals;
  const int base = gRB.mNumVerts;
  uint8_t *v = gRB.mpVerts;
  for (int k = 0; k < 4; k++) {
    memcpy(v, q[k].mfData(), 12);
    gfWriteVertParts(v, base + k, places, gRB.mOffsColor, gRB.mOffsTC, packed, tc[k][0], tc[k][1]);
    if (normals) {
      float *nn = gRB.mpNormals + 4 * (size_t)(base + k);
      nn[0] = -n.x, nn[1] = -n.y, nn[2] = -n.z;
    }
    v += gRB.mVertStride;
  }
  static const uint8_t order[6] = {3, 0, 2, 2, 0, 1};
  gfRBPutIndices(gRB.mNumIndices, order, 6, (uint32_t)base);
  gRB.mpVerts = v;
}

// ---- per object

namespace {

uint32_t sPack(const SColorF &c)
{
  uint8_t b[4];
  for (int i = 0; i < 4; i++)
    b[i] = (uint8_t)(sClamp(c[i], 0, 1) * 255.0f);
  uint32_t w;
  memcpy(&w, b, 4);
  return w;
}

void sSetWord(int vertex, int32_t value)
{
  if (gRB.mpNormals)
    memcpy(gRB.mpNormals + 4 * (size_t)vertex + 3, &value, 4);
}

// The quad just written (first vertex v, first index i) joins the chain of
// each texture its layers show.
void sChainQuad(SEffector *ef, CCObject *o, int quad, int v, int i)
{
  // A range: 4 vertices from the quad's first index, 6 indices, no next yet.
  sSetWord(v, 4);
  sSetWord(v + 1, i);
  sSetWord(v + 2, 6);
  sSetWord(v + 3, 0);
  int layers = ef ? ef->mLayers.Num() : 0;
  for (int l = 0; l < layers; l++) {
    SEfLayer &layer = ef->mLayers[l];
    for (int k = 0; k < layer.mTexLayers.Num(); k++) {
      STexLayer *unit = layer.mTexLayers[k];
      if (!unit || (!unit->mpTexPic && !unit->mpSequence))
        continue;
      unit->mfAnimFrame(o, 2 * quad);
      STexPic *tex = unit->mpTexPic;
      // Ranges only for the layers and textures the slot table has room for.
      // The quads' range words hold one chain link each: only the chains the
      // draw routine walks (the first unit of a sequence layer) are linked,
      // so the other layers' textures cannot splice them.
      if (!tex || l >= BLEND_SLOT_LAYERS || k != 0 || !(layer.mState & GS_ANIMSEQUENCE))
        continue;
      for (int s = 0; s < BLEND_SLOT_TEXTURES; s++) {
        if (!gBlendSlots[l][s]) {
          gBlendSlots[l][s] = tex;
          tex->mAnimQuadFirst = v;
          tex->mAnimQuadLast = v;
          break;
        }
        if (gBlendSlots[l][s] == tex) {
          sSetWord(tex->mAnimQuadLast + 3, v);
          tex->mAnimQuadLast = v;
          break;
        }
      }
    }
  }
}

} // namespace

int gfBlendChainRanges(const STexPic *tex, void (*send)(int firstVertex, int numVerts, int firstIndex, int numIndices))
{
  if (!tex || !gRB.mpNormals)
    return 0;
  auto word = [](int vertex) {
    int32_t w;
    memcpy(&w, gRB.mpNormals + 4 * (size_t)vertex + 3, 4);
    return w;
  };
  int runs = 0, runVert = 0, runFirst = 0, runCount = 0, runEnd = -1;
  auto flush = [&]() {
    if (runCount > 0) {
      if (send)
        send(runVert, runEnd - runVert, runFirst, runCount);
      runs++;
    }
    runCount = 0;
  };
  // Every range lies in the batch and the next one starts further on, so
  // the walk ends within the batch whatever the words hold.
  for (int v = tex->mAnimQuadFirst; v >= 0 && v + 3 < gRB.mNumVerts;) {
    int numVerts = word(v), first = word(v + 1), numIndices = word(v + 2), next = word(v + 3);
    if (numVerts <= 0 || numVerts > gRB.mNumVerts - v || first < 0 || numIndices <= 0 ||
        numIndices > gRB.mNumIndices - first)
      break;
    if (runCount > 0 && v == runEnd && first == runFirst + runCount)
      runCount += numIndices;
    else {
      flush();
      runVert = v;
      runFirst = first;
      runCount = numIndices;
    }
    runEnd = v + numVerts;
    if (next <= v)
      break;
    v = next;
  }
  flush();
  return runs;
}

static void (*sRunSend)(int firstIndex, int numIndices);
static void sSendIndexRun(int, int, int firstIndex, int numIndices) { sRunSend(firstIndex, numIndices); }

int gfBlendChainRuns(const STexPic *tex, void (*send)(int firstIndex, int numIndices))
{
  if (!send)
    return gfBlendChainRanges(tex, nullptr);
  sRunSend = send;
  return gfBlendChainRanges(tex, sSendIndexRun);
}

void CREPolyBlend_Base::mfPrepareQuads(bool animated)
{
  CCObject *o = gDrawObject;
  if (!o)
    return;
  (animated ? gPolyBlendStats.mAnimPrepared : gPolyBlendStats.mPrepared)++;
  float pos[3];
  SColorF color;
  if (!mfObjectColor(o, pos, &color))
    return;
  const uint32_t packed = sPack(color);
  if (animated && gRB.mNumVerts == 0)
    memset(gBlendSlots, 0, sizeof(gBlendSlots));
  int n = mNumOrients < MAX_BLEND_ORIENTS ? mNumOrients : MAX_BLEND_ORIENTS;
  for (int i = 0; i < n; i++) {
    if (!mOrients[i])
      continue;
    if (!gfRB_CheckOverflow(4, 6))
      return;
    if (animated && gRB.mNumVerts == 0)
      memset(gBlendSlots, 0, sizeof(gBlendSlots));
    int v = gRB.mNumVerts, first = gRB.mNumIndices;
    mfMakeQuad(o, pos, packed, mOrients[i]);
    gRB.mNumVerts += 4;
    gRB.mNumIndices += 6;
    gPolyBlendStats.mVerts += 4;
    gPolyBlendStats.mIndices += 6;
    if (animated)
      sChainQuad(gRB.mpEffector, o, i, v, first);
  }
}

void CREPolyBlend::mfPrepare() { mfPrepareQuads(false); }
void CREAnimPolyBlend::mfPrepare() { mfPrepareQuads(true); }

int CREPolyBlend::mfOccludeObject(CCObject *)
{
  gPolyBlendStats.mAdded++;
  return 0;
}

int CREAnimPolyBlend::mfOccludeObject(CCObject *o)
{
  gPolyBlendStats.mAnimAdded++;
  if (!o)
    return 0;
  return gfCullSphere(&o->mOrigin, 100) == 2 ? 1 : 0;
}

int CREPolyBlend::mfIsAlive(SEffector *, CCObject *o, float time)
{
  if (mRGBDecayTime == 0 || !o)
    return 1;
  return mRGBDecayTime + o->mStartTime >= time ? 1 : 0;
}

int CREAnimPolyBlend::mfIsAlive(SEffector *ef, CCObject *o, float time)
{
  if (!ef || !o)
    return 1;
  for (int l = 0; l < ef->mLayers.Num(); l++) {
    SEfLayer &layer = ef->mLayers[l];
    for (int k = 0; k < layer.mTexLayers.Num(); k++) {
      STexLayer *unit = layer.mTexLayers[k];
      STexSequence *seq = unit ? unit->mpSequence : nullptr;
      if (!seq || !(seq->mTimePerFrame != 0))
        continue;
      double steps = (time - o->mStartTime) / seq->mTimePerFrame;
      // A looping chain comes round again: a bounded walk finds it alive.
      long walk = steps < 65536 ? (long)steps : 65536;
      STexPic *f = seq->mpFirstFrame;
      for (long s = 0; s < walk && f; s++)
        f = f->mpNextFrame;
      if (!f)
        return 0;
    }
  }
  return 1;
}

void CREPolyBlend_Base::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gPolyBlendStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gPolyBlendStats.mVerts);
  gfStatusLine("Num Render AnimPolys: %i\n", gPolyBlendStats.mAnimPrepared);
  gfStatusLine("Num Occluding AnimPolys: %i\n", gPolyBlendStats.mAnimAdded);
  gfStatusLine("Num Render Polys: %i\n", gPolyBlendStats.mPrepared);
  gfStatusLine("Num Occluding Polys: %i\n", gPolyBlendStats.mAdded);
  gfStatusLine("\nBlended Polygons status info:\n");
}
