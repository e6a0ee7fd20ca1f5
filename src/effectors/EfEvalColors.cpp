// Colours and alphas of a layer: the rgbGen, then the AlphaGen, then the
// fading by fog, written into the packed colour of every vertex.
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfEval.h"
#include "Frame.h"
#include "Render3D.h"
#include "View.h"
#include "WaveForms.h"
#include "WorldWalk.h"

namespace {

enum { RDF_NOSPECULAR = 0x1000 }; // SRenderFrame::mRdFlags: no specular highlights

// The batch's fields are read once: the stores into the vertices could
// otherwise alias them and make every step read them again.
template <class TFunc> void sEachColor(TFunc f)
{
  const int n = gfRBNumVerts();
  const intptr_t stride = gRB.mVertStride;
  uint8_t *c = n ? gfRBColor(0) : nullptr;
  for (int k = 0; k < n; k++, c += stride)
    f(c, k);
}

// Red and blue of a packed colour exchanged when the device takes them so,
// the word read and written whole: bytes r g b a reversed are a b g r, turned
// by one byte b g r a.
inline uint32_t sSwapRBWord(uint32_t w)
{
  const uint32_t r = __builtin_bswap32(w);
  return (r >> 8) | (r << 24);
}

// The client's words into the vertices with red and blue exchanged. Four
// words are turned at once (the half-words exchanged, then green and alpha
// taken back from the word as it was) and stored one by one: the stores into
// the interleaved vertices are what the loop waits on.
void sCopySwapped(const uint8_t *client)
{
  const int n = gfRBNumVerts();
  const intptr_t stride = gRB.mVertStride;
  uint8_t *c = n ? gfRBColor(0) : nullptr;
  int k = 0;
#ifdef __SSE2__
  const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u), moved = _mm_set1_epi32(0x00FF00FF);
  for (; k + 4 <= n; k += 4, c += 4 * stride) {
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(client + 4 * (intptr_t)k));
    __m128i halves = _mm_or_si128(_mm_slli_epi32(w, 16), _mm_srli_epi32(w, 16));
    w = _mm_or_si128(_mm_and_si128(w, keep), _mm_and_si128(halves, moved));
    const uint32_t words[4] = {(uint32_t)_mm_cvtsi128_si32(w), (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(w, 4)),
                               (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(w, 8)),
                               (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(w, 12))};
    memcpy(c, &words[0], 4);
    memcpy(c + stride, &words[1], 4);
    memcpy(c + 2 * stride, &words[2], 4);
    memcpy(c + 3 * stride, &words[3], 4);
  }
#endif
  for (; k < n; k++, c += stride) {
    uint32_t w;
    memcpy(&w, client + 4 * (intptr_t)k, 4);
    w = sSwapRBWord(w);
    memcpy(c, &w, 4);
  }
}

void sFill(const uint8_t rgba[4])
{
  uint32_t word;
  memcpy(&word, rgba, 4);
  sEachColor([word](uint8_t *c, int) { memcpy(c, &word, 4); });
}

void sFillAlpha(uint8_t a)
{
  sEachColor([a](uint8_t *c, int) { c[3] = a; });
}

const uint8_t *sClient(int k) { return gRB.mpColors + 4 * (intptr_t)k; }

void sFromClient()
{
  if (!gRB.mpColors)
    return;
  float scale = gfOverbrightScale();
  if (scale == 1.0f) {
    // The common case: the client's words as they are, or with red and blue
    // exchanged, each loop with nothing but its copy.
    const uint8_t *client = gRB.mpColors;
    if (gbBGRA)
      sCopySwapped(client);
    else
      sEachColor([client](uint8_t *c, int k) { memcpy(c, client + 4 * (intptr_t)k, 4); });
    return;
  }
  sEachColor([scale](uint8_t *c, int k) {
    memcpy(c, sClient(k), 4);
    if (scale != 1.0f)
      for (int i = 0; i < 3; i++)
        c[i] = gfTruncByte(c[i] * scale);
    gfSwapRB(c);
  });
}

void sOneMinusFromClient()
{
  if (!gRB.mpColors)
    return;
  float scale = gfOverbrightScale();
  sEachColor([scale](uint8_t *c, int k) {
    const uint8_t *client = sClient(k);
    for (int i = 0; i < 3; i++)
      c[i] = gfTruncByte((255 - client[i]) * scale);
    gfSwapRB(c);
  });
}

// The object-space direction to the eye from vertex k, unit length unless
// the reciprocal root came out 0.
SVector3 sToEye(int k)
{
  SVector3 e = gObjTransform.mEyePos - gfRBPosVec(k);
  float r = gfRSqrt(gfDot(e, e));
  return r != 0 ? e * r : e;
}

// The rgbGen step; returns the kind it wrote as.
void sRGBGen(const SEfLayer *layer)
{
  static const uint8_t white[4] = {255, 255, 255, 255};
  switch (layer->mRGBGen) {
  case ERGB_Identity: sFill(white); break;
  case ERGB_Object: gfRBCall(gRBEvalFuncs.mpRGBObject); break;
  case ERGB_OneMinusObject: gfRBCall(gRBEvalFuncs.mpRGBOneMinusObject); break;
  case ERGB_LightingDiffuse: gfRBCall(gRBEvalFuncs.mpRGBLightingDiffuse); break;
  case ERGB_DynLightingDiffuse:
    gfRBCall(gRBEvalFuncs.mpRGBDynLightingDiffuse);
    break;
  case ERGB_FogAlpha: gfRBCall(gRBEvalFuncs.mpRGBFogAlpha); break;
  case ERGB_OneMinusFog: gfRBCall(gRBEvalFuncs.mpRGBOneMinusFog); break;
  case ERGB_FogColor: gfRBCall(gRBEvalFuncs.mpRGBFogColor); break;
  case ERGB_FromClient: sFromClient(); break;
  case ERGB_OneMinusFromClient: sOneMinusFromClient(); break;
  case ERGB_Wave:
    if (layer->mpRGBWave)
      gfRBCall(gRBEvalFuncs.mpRGBWave, layer->mpRGBWave);
    break;
  case ERGB_Fixed: sFill(layer->mFixedRGBA); break;
  default: break; // shared, lighting-with-specular and unknown kinds write nothing
  }
}

void sAlphaGen(const SEfLayer *layer)
{
  int rgb = layer->mRGBGen;
  switch (layer->mAlphaGen) {
  case EALPHA_Identity:
    if (rgb != ERGB_Identity && rgb != ERGB_Fixed)
      sFillAlpha(255);
    break;
  case EALPHA_Object: gfRBCall(gRBEvalFuncs.mpAlphaObject); break;
  case EALPHA_OneMinusObject: gfRBCall(gRBEvalFuncs.mpAlphaOneMinusObject); break;
  case EALPHA_LightingSpecular:
    gfRBCall(gRBEvalFuncs.mpAlphaLightingSpecular);
    break;
  case EALPHA_DynLightingSpecular:
    gfRBCall(gRBEvalFuncs.mpAlphaDynLightingSpecular);
    break;
  case EALPHA_FromClient:
    if (rgb != ERGB_FromClient && gRB.mpColors)
      sEachColor([](uint8_t *c, int k) { c[3] = sClient(k)[3]; });
    break;
  case EALPHA_Wave:
    if (layer->mpAlphaWave)
      gfRBCall(gRBEvalFuncs.mpAlphaWave, layer->mpAlphaWave);
    break;
  case EALPHA_Fixed:
    if (rgb != ERGB_Fixed)
      sFillAlpha(layer->mFixedRGBA[3]);
    break;
  case EALPHA_VertDecay:
    gfRBCall(gRBEvalFuncs.mpAlphaVertDecay, layer->mDecayAlpha.mAlpha1, layer->mDecayAlpha.mAlpha2,
                                    (float)layer->mDecayAlpha.mRange);
    break;
  case EALPHA_TimeDecay:
    gfRBCall(gRBEvalFuncs.mpAlphaTimeDecay, layer->mDecayAlpha.mAlpha1, layer->mDecayAlpha.mAlpha2,
                                    (float)layer->mDecayAlpha.mRange);
    break;
  default: break; // shared, one-minus-client, portal (the backend's) and the rest
  }
}

void sFogFade(const SEfLayer *layer)
{
  if (!gRB.mFog)
    return;
  gRB.mbFogDone = 0;
  void (*routine)() = nullptr;
  switch (layer->mFogKind) {
  case EFB_Color: routine = gRBEvalFuncs.mpFogColor; break;
  case EFB_ColorAlpha: routine = gRBEvalFuncs.mpFogColorAlpha; break;
  case EFB_Alpha: routine = gRBEvalFuncs.mpFogAlpha; break;
  default: return;
  }
  gRB.mbFogDone = 1;
  if (routine)
    routine();
}

// The specular alpha of vertex k for the light vector l (unit length).
uint8_t sSpecularAlpha(int k, const SVector3 &l)
{
  SVector3 n = gfRBNormalVec(k);
  SVector3 r = n * (2 * gfDot(l, n)) - l;
  float s = gfDot(r, sToEye(k));
  if (!(s >= 0))
    return 0;
  return gfRoundByte(gfSpecularPower(s) * 255);
}

void sLightingDiffuse()
{
  SVector3 l = gCurObject ? gCurObject->mObjLightDir : SVector3(1, 0, 0);
  const SVector3 a = gAmbientLight, d = gDirectedLight;
  uint32_t ambient;
  memcpy(&ambient, gAmbientLightRGBA, 4);
  sEachColor([&](uint8_t *c, int k) {
    float o = gfDot(l, gfRBNormalVec(k));
    if (o < 0) {
      memcpy(c, &ambient, 4);
      return;
    }
    c[0] = gfRoundByte(a.x + d.x * o);
    c[1] = gfRoundByte(a.y + d.y * o);
    c[2] = gfRoundByte(a.z + d.z * o);
    c[3] = 255;
  });
}

} // namespace

float gfOverbrightScale()
{
  return gRenderer ? gRenderer->mOverbrightScale : 1.0f;
}

float gfSpecularPower(float s)
{
  if (s > 1)
    return powf(s, CV_r_Shininess.mVarFloat);
  return gShininessTable[(int)(s * 16383)];
}

void fRGBObject_C()
{
  if (!gCurObject)
    return;
  uint8_t rgba[4];
  memcpy(rgba, gCurObject->mColor, 4);
  gfSwapRB(rgba);
  sFill(rgba);
}

void fRGBOneMinusObject_C()
{
  if (!gCurObject)
    return;
  uint8_t rgba[4];
  for (int i = 0; i < 4; i++)
    rgba[i] = (uint8_t)(255 - gCurObject->mColor[i]);
  gfSwapRB(rgba);
  sFill(rgba);
}

void fRGBWave_C(SWaveForm *wave)
{
  float v = EvalWaveForm(wave) * gfOverbrightScale();
  if (!(v >= 0))
    v = 0;
  if (v > 1)
    v = 1;
  uint8_t g = (uint8_t)(v * 255);
  const uint8_t rgba[4] = {g, g, g, 255};
  sFill(rgba);
}

void fRGBLightingDiffuse_C() { sLightingDiffuse(); }
void fRGBDynLightingDiffuse_C() { sLightingDiffuse(); }

void fAlphaObject_C()
{
  if (gCurObject)
    sFillAlpha(gCurObject->mColor[3]);
}

void fAlphaOneMinusObject_C()
{
  if (gCurObject)
    sFillAlpha((uint8_t)(255 - gCurObject->mColor[3]));
}

void fAlphaWave_C(SWaveForm *wave)
{
  sFillAlpha(gfTruncByte(EvalWaveForm(wave) * 255));
}

void fAlphaVertDecay_C(int first, int second, float range)
{
  int n = gfRBNumVerts();
  float top = -99999;
  for (int k = 0; k < n; k++)
    top = fmaxf(top, gfRBPos(k)[2]);
  sEachColor([&](uint8_t *c, int k) {
    float below = top - gfRBPos(k)[2];
    // A zero range is a step: the highest vertices get the first alpha.
    float e = range != 0 ? 1 - below / range : (below > 0 ? 0.0f : 1.0f);
    if (!(e >= 0))
      e = 0;
    if (e > 1)
      e = 1;
    c[3] = gfTruncByte(second + (first - second) * e);
  });
}

void fAlphaLightingSpecular_C()
{
  const SVector3 l = gObjTransform.mSunDir;
  sEachColor([&l](uint8_t *c, int k) { c[3] = sSpecularAlpha(k, l); });
}

void fAlphaDynLightingSpecular_C()
{
  if (gRenderFrame.mRdFlags & RDF_NOSPECULAR)
    sFillAlpha(0);
  else
    fAlphaLightingSpecular_C();
  const SDynLight *lights = gRenderFrame.mpDLights;
  int count = gNumActiveDLights < MAX_DLIGHTS + 1 ? gNumActiveDLights : MAX_DLIGHTS + 1;
  for (int i = 0; lights && i < count; i++)
    if (!(lights[i].mDLFlags & DLF_DETAIL))
      gfAddLightSpecular(lights[i].mObjOrigin, lights[i].mRadius);
}

void gfAddLightSpecular(const SVector3 &origin, float radius)
{
  // A light without reach adds nothing (and would divide by zero).
  if (!(radius > 0))
    return;
  float invRadius = 1 / radius;
  sEachColor([&](uint8_t *c, int k) {
    SVector3 d = origin - gfRBPosVec(k);
    float q = gfDot(d, d);
    float r = gfRSqrt(q);
    if (r == 0)
      q = 0;
    else
      d = d * r;
    // The squared distance against the radius itself, as the lights were tuned.
    if (q > radius)
      return;
    float fade = (radius - q) * invRadius;
    SVector3 n = gfRBNormalVec(k);
    SVector3 refl = n * (2 * gfDot(d, n)) - d;
    float s = gfDot(refl, sToEye(k));
    if (!(s >= 0))
      return;
    float add = gfSpecularPower(s) * fade * 255;
    int sum = c[3] + (add >= 255 ? 255 : (int)add);
    c[3] = (uint8_t)(sum > 255 ? 255 : sum);
  });
}

void gfRB_EvalColors(SEfLayer *layer)
{
  if (!layer || !gfRBNumVerts())
    return;
  sRGBGen(layer);
  sAlphaGen(layer);
  sFogFade(layer);
}

void gfNop() {}
void gfNop(int, int, float) {}
