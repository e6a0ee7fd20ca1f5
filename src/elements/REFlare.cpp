// Flares fixed in the level: the Flare block of an effector, the per-surface
// flare made when the level loads, and the per-view measure of its corona.
#include "REFlare.h"

#include <cstring>
#include <strings.h>

#include "CObject.h"
#include "ConsoleVars.h"
#include "Culling.h"
#include "EfCompiler.h"
#include "LevelFile.h"
#include "Render3D.h"
#include "RendItems.h"
#include "Script.h"
#include "View.h"
#include "World.h"
#include "WorldWalk.h"

namespace {

// Carries a level flare from script text to a queued corona. mfCompile fills one CREFlareProp
// template per effector, and mfAddWorldEffect then makes a CREFlare for a surface, holding the
// colour, normal and light style read from the level record. When the surface is seen,
// mfAddSurface joins the two again and mfAddFlare projects the object's origin, works out the
// colour and queues the flare effector's client effect. Screen point, colour and fade live in the
// SCoronaState of the current portal depth, which the backend's depth test uses later.
#define FLARE_KEYWORDS(X) \
  X(FK_Flare, 1, "Flare") \
  X(FK_RgbStyle, 2, "RgbStyle") \
  X(FK_ColorScale, 3, "ColorScale") \
  X(FK_EmitType, 5, "EmitType") \
  X(FK_Offset, 4, "Offset") \
  X(FK_NoBreakable, 6, "NoBreakable") \
  X(FK_NoLStyle, 7, "NoLStyle")
enum { FLARE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sFlareKeywords[] = {FLARE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// Words of a world-effect surface record.
enum { FW_COLOR = 19, FW_NORMAL = 25, FW_BASESTYLE = 32, FW_STYLE = 33 };

// Offsets are counted in 4-byte words, so word 19 (FW_COLOR) starts at byte 76 of the record.
const uint8_t *sWord(const void *record, int word) { return (const uint8_t *)record + 4 * word; }

// The host's light-style table has MAX_LIGHTSTYLES entries; a style number
// from the level file outside it names no style.
bool sStyleValid(int style) { return style >= 0 && style < MAX_LIGHTSTYLES; }

// The block holds the style's number or colour and may be missing, in which case a default is
// logged and used. Poly and Identity take no value, and mfAddFlare gives both the surface's own
// colour.
void sRgbStyle(CREFlareProp *p, SEffector *ef, const char *arg, const char *block)
{
  if (!strcasecmp(arg, "Poly")) {
    p->mRGBStyle = FRGB_Poly;
  } else if (!strcasecmp(arg, "LightStyle")) {
    p->mRGBStyle = FRGB_LightStyle;
    if (gfEfMissing(block)) {
      EF_LOG(3, "missing RgbStyle LightStyle value in Effector '%s' (use 0)\n", ef->mName);
      p->mRGBLightStyle = 0;
    } else
      p->mRGBLightStyle = gfGetInt(block);
  } else if (!strcasecmp(arg, "Fixed")) {
    p->mRGBStyle = FRGB_Fixed;
    if (gfEfMissing(block)) {
      EF_LOG(3, "missing RgbStyle Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
      p->mColor = SColorF(0.988235f, 0.988235f, 0.988235f, 1);
    } else {
      // Only a colour read from the script needs its channels swapped; the default above has equal
      // red and blue.
      gfGetColor(block, &p->mColor);
      if (gbBGRA)
        gfEfSwapRedBlue(&p->mColor);
    }
  } else {
    p->mRGBStyle = FRGB_Identity;
  }
}

// The unit vector from a to b by the fast inverse square root: one Newton
// step on the bit-level estimate. A zero vector stays zero.
SVector3 sFastDirection(const SVector3 &a, const SVector3 &b)
{
  SVector3 v(b.x - a.x, b.y - a.y, b.z - a.z);
  float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
  if (len2 <= 0)
    return v;
  // Halving the bits of the float and subtracting them from the constant estimates 1/sqrt(len2).
  // For len2 = 4 the estimate is about 0.483, and the Newton step brings it to about 0.499,
  // against an exact 0.5.
  int32_t i;
  memcpy(&i, &len2, 4);
  i = 0x5f3759df - (i >> 1);
  float y;
  memcpy(&y, &i, 4);
  y = y * (1.5f - 0.5f * len2 * y * y);
  if (y == 0)
    return v;
  return SVector3(v.x * y, v.y * y, v.z * y);
}

float sClamp01(float f) { return f < 0 ? 0 : f > 1 ? 1 : f; }

} // namespace

// ---- the template

CREFlareProp::CREFlareProp()
    : mpFlare(nullptr), mRGBStyle(FRGB_Identity), mColorScale(1), mColor(0, 0, 0, 0), mRGBLightStyle(0), mOffset(0),
      mEmitType(FEMIT_Point)
{
  mType = ERE_FlareProp;
  mFlags = REF_OBJECT_SPACE;
  mbDLight = 0;
}

// Returns 1 only when a Flare line led to a usable flare effector. A keyword without its argument
// is logged and leaves the earlier value in place.
int CREFlareProp::mfCompile(SEffector *ef, char *text)
{
  KOR_GUARD
  if (!ef)
    return 0;
  CEfSectionReader reader(text, sFlareKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    bool missing = gfEfMissing(arg);
    switch (id) {
    case FK_Flare:
      if (missing) {
        EF_LOG(3, "missing Flare argument for Flare Stage in Effector '%s'\n", ef->mName);
        break;
      }
      // Each Flare line with an argument replaces mpFlare, even by null, so the last one decides
      // the result.
      mpFlare = CEffector::mfForName(arg, -1, EEF_Flare, 0);
      // A flare effector nobody wrote draws nothing worth a corona.
      if (mpFlare && (mpFlare->mFlags & (EF_NOSCRIPT | EF_DEFAULTCOPY)))
        mpFlare = nullptr;
      break;
    // The value is passed on as the style's block only when the style stood as a name; otherwise
    // sRgbStyle gets null and falls back to its defaults.
    case FK_RgbStyle:
      if (missing)
        EF_LOG(3, "missing RgbStyle argument for Light Stage in Effector '%s'\n", ef->mName);
      else
        sRgbStyle(this, ef, arg, !gfEfMissing(reader.mpName) ? reader.mpValue : nullptr);
      break;
    case FK_ColorScale:
      if (missing)
        EF_LOG(3, "missing ColorScale argument for Light Stage in Effector '%s'\n", ef->mName);
      else
        mColorScale = gfGetFloat(arg);
      break;
    case FK_EmitType:
      if (missing)
        EF_LOG(3, "missing EmitType argument for Light Stage in Effector '%s'\n", ef->mName);
      else if (!strcasecmp(arg, "Poly"))
        mEmitType = FEMIT_Poly;
      else if (!strcasecmp(arg, "Point"))
        mEmitType = FEMIT_Point;
      break;
    case FK_Offset:
      if (missing)
        EF_LOG(3, "missing Offset argument for Light Stage in Effector '%s'\n", ef->mName);
      else
        mOffset = gfGetFloat(arg);
      break;
    // This flag is set on the effector, not on the template, because mfAddWorldEffect reads it
    // from there.
    case FK_NoBreakable: ef->mFlags |= EF_NOBREAKABLE; break;
    case FK_NoLStyle: break;
    }
  }
  // Written as a negation so that a NaN is replaced by 1 along with zero and negative scales.
  if (!(mColorScale > 0))
    mColorScale = 1;
  return mpFlare ? 1 : 0;
  KOR_UNGUARD("CREFlareProp::mfCompile")
}

// Builds the surface's flare and attaches it to a new world object. The flare is deleted here if
// that object can't be made, so a non-null result is always one that an object refers to.
CREBase *CREFlareProp::mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record)
{
  if (!ef || !surface || !record)
    return nullptr;
  CREFlare *f = new CREFlare;
  if (!f)
    return nullptr;
  for (int k = 0; k < 3; k++) {
    f->mColor[k] = gfLevelFloat(sWord(record, FW_COLOR + k));
    f->mNormal[k] = gfLevelFloat(sWord(record, FW_NORMAL + k));
  }
  f->mColor[3] = 1;
  int base = gfLevelLong(sWord(record, FW_BASESTYLE));
  int style = gfLevelLong(sWord(record, FW_STYLE));
  f->mStyle = sStyleValid(style) ? style : -1;
  // Styles from 128 up are driven by the host, unless NoBreakable was given. With base 3 and a
  // valid style 130, the host is told (3, 130) and mDynStyle becomes 130; with equal numbers the
  // host isn't called but mDynStyle is still set.
  if (!(ef->mFlags & EF_NOBREAKABLE) && style >= 128 && sStyleValid(style)) {
    if (base != style && gSystemInfo.mpfnFlareLightStyle)
      gSystemInfo.mpfnFlareLightStyle(base, style);
    f->mDynStyle = style;
  }
  if (!gfNewWorldEffectObject(surface, record, COK_FLARE, f)) {
    delete f;
    return nullptr;
  }
  return f;
}

// ---- the per-surface flare

CREFlare::CREFlare() : mStyle(-1), mDynStyle(-1), mBreakStart(0), mBreakEnd(0)
{
  mType = ERE_Flare;
  mFlags = REF_OBJECT_SPACE;
  mbDLight = 0;
  memset(mStates, 0, sizeof(mStates));
  for (SCoronaState &s : mStates)
    s.mLastFrame = -1;
  mColor[0] = mColor[1] = mColor[2] = 0;
  mColor[3] = 1;
  mNormal = SVector3(0, 0, 0);
}

// The type check must come before the cast, since an effector's client effect can be another kind
// of element.
void CREFlare::mfAddSurface(SWorldSurface *surface)
{
  if (!surface || !surface->mpObject || !surface->mpEffector)
    return;
  CREBase *prop = surface->mpEffector->mpClientEffect;
  if (prop && prop->mType == ERE_FlareProp)
    mfAddFlare(surface->mpObject, static_cast<CREFlareProp *>(prop));
}

// Each portal depth has its own slot, so a flare seen at two depths in one frame doesn't mix their
// positions and fades. Depths past the table share the last slot: depth 9 uses slot 7.
SCoronaState *CREFlare::mfCurrentState()
{
  int depth = gRenderer ? gRenderer->mPortalDepth : 0;
  return &mStates[depth < 0 ? 0 : depth >= MAX_CORONA_DEPTHS ? MAX_CORONA_DEPTHS - 1 : depth];
}

CREFlare *gfObjectFlare(CCObject *object)
{
  if (!object || !(object->mKind & COK_FLARE) || !object->mpElement || object->mpElement->mType != ERE_Flare)
    return nullptr;
  return static_cast<CREFlare *>(object->mpElement);
}

// For a break from 10 to 13 the factor is 0.6 at 10.1, 0 from 10.25 to 12, 0.5 at 12.5 and 1 again
// from 13. A start time of 0 means no break.
float CREFlare::mfBreakFade(float t) const
{
  if (mBreakStart == 0 || mBreakStart > t + 0.01f || t >= mBreakEnd)
    return 1;
  float d = t - mBreakStart;
  if (d < 0.25f)
    return 1 - 4 * d;
  float left = mBreakEnd - t;
  return left < 1 ? 1 - left : 0;
}

int CREFlare::mfAddFlare(CCObject *obj, CREFlareProp *prop)
{
  if (!obj || !prop || !gRenderer || !CV_r_Coronas.mVarInt || !(gRenderer->mFeatures & RFT_OPEN))
    return 1;
  float eye[4], clip[4];
  gfProjectPoint(&obj->mOrigin, &gCurView.mTransform.mModelView, &gCurView.mProjection, eye, clip);
  // A point behind the viewer has a negative w and can't pass both comparisons; the negated form
  // also rejects NaN.
  for (int k = 0; k < 3; k++)
    if (!(clip[k] > -clip[3] && clip[k] < clip[3]))
      return 1;
  float ndc[2];
  int screen[2];
  if (!gfClipToScreen(clip, &gCurView, ndc, screen))
    return 1;
  if (screen[0] < 0 || screen[0] > gCurView.mViewWidth || screen[1] < 0 || screen[1] > gCurView.mViewHeight)
    return 1;

  SCoronaState &t = *mfCurrentState();
  float now = gRenderFrame.mTime;
  // A flare that missed the previous frame at this depth, even just by leaving the screen, starts
  // again as invisible with its fade dated two time units back. This comparison has to precede the
  // update of mLastFrame.
  if (t.mLastFrame != gFrameID - 1) {
    t.mbVisible = 0;
    t.mFadeStart = now - 2;
  }
  t.mLastFrame = gFrameID;

  float f = mfBreakFade(now);
  float c[4];
  const float *styles = gRenderFrame.mpLightStyles;
  // The host-driven style takes precedence over the surface's own. When both are -1, sStyleValid
  // fails below and the surface or Fixed colour is used.
  int style = mDynStyle >= 0 ? mDynStyle : mStyle;
  if (prop->mRGBStyle == FRGB_LightStyle && styles && sStyleValid(style)) {
    // A host-driven style already carries the light's brightness, so the break factor is dropped.
    if (mDynStyle >= 0)
      f = 1;
    c[0] = styles[4 * style];
    c[1] = styles[4 * style + 1];
    c[2] = styles[4 * style + 2];
    c[3] = 1;
  } else {
    // A Fixed colour of the flare effector stands for the surface's own.
    const bool fixed = prop->mRGBStyle == FRGB_Fixed;
    float scale = mColor[3] != 1 ? mColor[3] : 1;
    for (int k = 0; k < 3; k++)
      c[k] = (fixed ? prop->mColor[k] : mColor[k]) * scale;
    c[3] = mColor[3];
  }
  // The effector's ColorScale brightens (or dims) the corona before the clamp.
  f *= prop->mColorScale > 0 ? prop->mColorScale : 1;
  if (f != 1)
    for (int k = 0; k < 3; k++)
      c[k] *= f;
  // The corona dims as the surface turns from the viewer: at 60 degrees off the normal it keeps
  // about half its colour. From behind, the product is negative and the clamp below makes it
  // black.
  if (prop->mEmitType == FEMIT_Poly) {
    SVector3 v = sFastDirection(obj->mOrigin, gCurView.mOrigin);
    float d = gfDot(v, mNormal);
    for (int k = 0; k < 3; k++)
      c[k] *= d;
  }
  // Clamping comes last so that the factors can offset each other: 0.8 with a ColorScale of 2 and
  // a facing factor of 0.5 stays 0.8, where an earlier clamp would give 0.5.
  for (int k = 0; k < 3; k++)
    t.mRGB[k] = sClamp01(c[k]);
  t.mAlpha = sClamp01(c[3]);
  t.mScreenX = gCurView.mViewX + screen[0];
  t.mScreenY = gCurView.mViewY + screen[1];
  t.mEyeZ = eye[2];

  // The corona is drawn by the flare effector's own client effect; without
  // one there is nothing to queue.
  SEffector *flareEf = prop->mpFlare;
  if (!flareEf || !flareEf->mpClientEffect)
    return 1;
  int number = gfAddRendObject(obj);
  if (number < 0)
    return 1;
  // The object number is merged into the sort key by OR, which needs those bits of mSortKey to be
  // clear. The result is inverted because 0 means queued here.
  return gfAddRendItem(flareEf->mSortKey | ((uint32_t)number << RIK_OBJ_SHIFT), flareEf->mpClientEffect) ? 0 : 1;
}
