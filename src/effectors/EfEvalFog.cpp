// Fog of a batch in a fog volume: the per-vertex fog factors, the fog-ramp
// coordinates and their ramp, the fog layers' colours and the fading of a
// blended layer by the fog.
#include <cmath>

#include "ConsoleVars.h"
#include "EfEval.h"
#include "FastSqrt.h"
#include "FogRamp.h"
#include "View.h"
#include "WaveForms.h"
#include "World.h"

namespace {

// Coordinate pairs the fading routines compute at a time.
enum { FOG_SCRATCH_VERTS = 1024 };

const float kRampStart = 1.0f / 512;
const float kHeightLow = 1.0f / 32;
const float kHeightHigh = 0.96875f;

// The volume's fog wave, when it has one.
bool sFogWave(const SFogVolume *v, SWaveForm *wave)
{
  memcpy(wave, v->mFogGen, sizeof(*wave));
  return wave->mWaveType != EWF_None;
}

// The fog wave's amplitude, at least 1.
float sWaveAmplitude(const SWaveForm *wave)
{
  float a = EvalWaveForm(wave);
  return a >= 1 ? a : 1;
}

// World-space plane distance of an object-space point.
float sPlaneDistance(const SFogVolume *v, const SVector3 &p)
{
  const SVector3 &n = v->mPlane.mNormal;
  const SObjectTransform &o = gObjTransform;
  return gfDot(o.mObjAxes[0], n) * p.x + gfDot(o.mObjAxes[1], n) * p.y + gfDot(o.mObjAxes[2], n) * p.z +
         gfDot(o.mObjOrigin, n) - v->mPlane.mDist;
}

// Fog-ramp coordinates of vertices first .. first + count - 1; the density
// must be current.
void sFogCoords(const SFogVolume *v, int first, int count, float *out, int stride)
{
  float density = v->mDensity;
  const float *m = gObjTransform.mModelView.m;
  float o = gfDot(gCurView.mForward, gObjTransform.mObjOrigin - gCurView.mOrigin);
  float eye = v->mbPlane ? sPlaneDistance(v, gObjTransform.mEyePos) : 1;
  uint8_t *dst = reinterpret_cast<uint8_t *>(out);
  for (int k = first; k < first + count; k++, dst += stride) {
    const float *p = gfRBPos(k);
    float s = density * (o - (m[2] * p[0] + m[6] * p[1] + m[10] * p[2])) + kRampStart;
    // Without a plane the whole volume counts as deep fog, as the eye does.
    float t = kHeightHigh;
    if (v->mbPlane) {
      float h = sPlaneDistance(v, SVector3(p[0], p[1], p[2]));
      if (eye < 0)
        t = h < 1 ? kHeightLow : h * kHeightHigh / (h - eye) + kHeightLow;
      else
        t = h >= 0 ? kHeightHigh : kHeightLow;
    }
    float st[2] = {s, t};
    memcpy(dst, st, 8);
  }
}

void sCoordsDensity(SFogVolume *v)
{
  SWaveForm wave;
  if (sFogWave(v, &wave))
    v->mDensity = 1 / (sWaveAmplitude(&wave) * 8);
}

// Fades the chosen channels of every vertex by its fog amount.
void sFade(bool color, bool alpha)
{
  int n = gfRBNumVerts();
  SFogVolume *v = gRB.mpFog;
  if (!n)
    return;
  auto fade = [color, alpha](int k, float amount) {
    float keep = 1 - amount;
    uint8_t *c = gfRBColor(k);
    if (color)
      for (int i = 0; i < 3; i++)
        c[i] = gfRoundByte(c[i] * keep);
    if (alpha)
      c[3] = gfRoundByte(c[3] * keep);
  };
  if (!CV_r_FogNoTess.mVarInt) {
    if (gRB.mpFogFactors)
      for (int k = 0; k < n; k++)
        fade(k, gRB.mpFogFactors[k]);
    return;
  }
  if (!v)
    return;
  sCoordsDensity(v);
  // Any batch size: the coordinates go through the scratch a part at a time.
  float scratch[2 * FOG_SCRATCH_VERTS];
  for (int first = 0; first < n; first += FOG_SCRATCH_VERTS) {
    int count = n - first < FOG_SCRATCH_VERTS ? n - first : FOG_SCRATCH_VERTS;
    sFogCoords(v, first, count, scratch, 8);
    for (int i = 0; i < count; i++)
      fade(first + i, gfFogRamp(scratch[2 * i], scratch[2 * i + 1]));
  }
}

template <class TFunc> void sEachFogged(TFunc f)
{
  int n = gfRBNumVerts();
  if (!gRB.mpFogFactors)
    return;
  for (int k = 0; k < n; k++)
    f(gfRBColor(k), gRB.mpFogFactors[k]);
}

} // namespace

float gfFogRamp(float depth, float height)
{
  float d = depth - kRampStart;
  if (!(d >= 0) || !(height >= kHeightLow))
    return 0;
  if (height < 31.0f / 32)
    d = d * (height - kHeightLow) * 1.0666666f;
  float v = d * 8;
  if (v > 1)
    v = 1;
  return gFogRampTable[(int)(v * 255)];
}

void gfFillFogRampTexels(uint32_t *out, int width, int height)
{
  if (!out || width < 1 || height < 1)
    return;
  // The device open makes the built-in textures before the render buffer's
  // allocation fills the ramp table; an empty table would make the ramp
  // transparent throughout and no fog would show on the first open.
  gfRB_FillTables();
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      float v = gfFogRamp(((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
      out[y * width + x] = 0xFFFFFFu | (uint32_t)(uint8_t)(255.0f * v) << 24;
    }
}

void gfCalcFogCoords(float *out, int stride)
{
  SFogVolume *v = gRB.mpFog;
  if (!v || !out)
    return;
  sCoordsDensity(v);
  sFogCoords(v, 0, gfRBNumVerts(), out, stride);
}

void gfRB_EvalFog()
{
  if (gRB.mpLayers == gRBFogLayers && !CV_r_FogNoTess.mVarInt && gRBEvalFuncs.mpCalcFog)
    gRBEvalFuncs.mpCalcFog();
}

void fCalcFog_C()
{
  SFogVolume *v = gRB.mpFog;
  if (!v || !gRB.mpFogFactors)
    return;
  SWaveForm wave;
  if (sFogWave(v, &wave)) {
    float a = sWaveAmplitude(&wave);
    v->mDensity = v->mbPlane ? 2 / (a * a) : 1 / a;
  }
  // The plane in the object's space, scaled by the density.
  float density = v->mDensity;
  const SVector3 &normal = v->mPlane.mNormal;
  SVector3 plane(density * gfDot(gObjTransform.mObjAxes[0], normal), density * gfDot(gObjTransform.mObjAxes[1], normal),
                 density * gfDot(gObjTransform.mObjAxes[2], normal));
  float dist = density * (v->mPlane.mDist - gfDot(gObjTransform.mObjOrigin, normal));
  float eye = gfDot(gObjTransform.mEyePos, plane) - dist;
  int n = gfRBNumVerts();
  for (int k = 0; k < n; k++) {
    SVector3 p = gfRBPosVec(k);
    float h = gfDot(plane, p) - dist;
    float factor = 0;
    if (h >= 0) {
      SVector3 e = gObjTransform.mEyePos - p;
      float len = gfFastSqrt(gfDot(e, e));
      factor = eye >= 0 ? len * (h + eye) * 0.5f : len * (h / (h - eye)) * (h * 0.5f);
      if (!(factor <= 1))
        factor = factor > 1 ? 1 : 0; // NaN counts as no fog
    }
    gRB.mpFogFactors[k] = factor;
  }
}

void fRGBFogColor_C()
{
  const SFogVolume *v = gRB.mpFog;
  if (!v)
    return;
  sEachFogged([v](uint8_t *c, float f) {
    for (int i = 0; i < 3; i++)
      c[i] = gfTruncByte(f * v->mColor[i] * 255);
    c[3] = 255;
  });
}

void fRGBOneMinusFog_C()
{
  sEachFogged([](uint8_t *c, float f) {
    uint8_t g = gfTruncByte((1 - f) * 255);
    c[0] = c[1] = c[2] = g;
    c[3] = 255;
  });
}

void fRGBFogAlpha_C()
{
  const SFogVolume *v = gRB.mpFog;
  if (!v)
    return;
  sEachFogged([v](uint8_t *c, float f) {
    memcpy(c, &v->mColorPacked, 4);
    c[3] = gfTruncByte(f * 255);
  });
}

void fFogColor_C() { sFade(true, false); }
void fFogAlpha_C() { sFade(false, true); }
void fFogColorAlpha_C() { sFade(true, true); }
