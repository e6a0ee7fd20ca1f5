// The layer compiler: one "Layer" block becomes one SEfLayer with one new
// texture unit. Keywords set the blend, depth and alpha states, the colour,
// alpha and coordinate generation and the unit's modifiers and sequence; at
// the end of the block the state words are built and the texture is chosen
// and loaded through the renderer's texture operations.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "Render3D.h"
#include "Script.h"

namespace {

// Ids start at 1 because the reading loop stops at 0 or below. The three cloud ids and the four
// sky ids must each stay consecutive, since they index a word table and mSkyColors by their
// distance from the first of the group.
enum
{
  LK_Map = 1, LK_Blend = 2, LK_NoPortalBlend = 3, LK_AlphaFunc = 4, LK_DepthFunc = 5,
  LK_ClampTexCoords = 6, LK_RGBGen = 7, LK_AlphaGen = 8, LK_TexGen = 9, LK_TCGen = 10,
  LK_TexCoordMod = 11, LK_TCMod = 12, LK_DepthMask = 13, LK_NoDepthTest = 14, LK_Sequence = 15,
  LK_CloudsDepth = 16, LK_CloudsSize = 17, LK_CloudsSpeed = 18, LK_SkyPointColor = 19,
  LK_SkyCornerColor = 20, LK_SkySmoothCornerColor0 = 21, LK_SkySmoothCornerColor1 = 22,
  LK_Procedure = 23, LK_TexType = 24, LK_NoMipmaps = 25, LK_BumpDetect = 26, LK_TexColorOp = 27,
  LK_ForceOpaque = 28,
};

// Table order is the script format: the first prefix wins.
const SKeywordDesc sLayerKeywords[] = {
  {LK_Map, "Map"},
  {LK_TexType, "TexType"},
  {LK_Blend, "Blend"},
  {LK_NoPortalBlend, "NoPortalBlend"},
  {LK_DepthFunc, "DepthFunc"},
  {LK_AlphaFunc, "AlphaFunc"},
  {LK_ClampTexCoords, "ClampTexCoords"},
  {LK_RGBGen, "rgbGen"},
  {LK_AlphaGen, "AlphaGen"},
  {LK_TexGen, "TexGen"},
  {LK_TCGen, "tcGen"},
  {LK_TexCoordMod, "TexCoordMod"},
  {LK_TCMod, "tcMod"},
  {LK_DepthMask, "DepthMask"},
  {LK_NoDepthTest, "NoDepthTest"},
  {LK_Sequence, "Sequence"},
  {LK_Procedure, "Procedure"},
  {LK_NoMipmaps, "NoMipmaps"},
  {LK_BumpDetect, "BumpDetect"},
  {LK_TexColorOp, "TexColorOp"},
  {LK_CloudsDepth, "CloudsDepth"},
  {LK_CloudsSize, "CloudsSize"},
  {LK_CloudsSpeed, "CloudsSpeed"},
  {LK_SkyPointColor, "SkyPointColor"},
  {LK_SkyCornerColor, "SkyCornerColor"},
  {LK_SkySmoothCornerColor0, "SkySmoothCornerColor0"},
  {LK_SkySmoothCornerColor1, "SkySmoothCornerColor1"},
  {LK_ForceOpaque, "ForceOpaque"},
  {0, nullptr},
};

// One row of a word table. A null word ends each table, and both search functions rely on it.
struct SNamedValue
{
  const char *mWord;
  uint32_t mValue;
};

// Searched by prefix, unlike the other tables, so a word that begins another one would have to
// stand after it.
const SNamedValue sTexTypes[] = {
  {"Base", ETT_Base}, {"Bump", ETT_Bump}, {"Env", ETT_Env}, {"Normal", ETT_Normal}, {"Cube", ETT_Cube},
  {nullptr, 0}};

const SNamedValue sAlphaFuncs[] = {
  {"GT0", GS_ALPHATEST_GT0}, {"LT128", GS_ALPHATEST_LT128}, {"GE128", GS_ALPHATEST_GE128}, {nullptr, 0}};

const SNamedValue sRGBGens[] = {
  {"Wave", ERGB_Wave},
  {"Identity", ERGB_Identity},
  {"Object", ERGB_Object},
  {"OneMinusObject", ERGB_OneMinusObject},
  {"FromClient", ERGB_FromClient},
  {"LightingDiffuse", ERGB_LightingDiffuse},
  {"DynLightingDiffuse", ERGB_DynLightingDiffuse},
  {"LightingDiffuseSpecular", ERGB_LightingDiffuseSpecular},
  {"OneMinusFromClient", ERGB_OneMinusFromClient},
  {"Fixed", ERGB_Fixed},
  {nullptr, 0},
};

const SNamedValue sAlphaGens[] = {
  {"Wave", EALPHA_Wave},
  {"Identity", EALPHA_Identity},
  {"Object", EALPHA_Object},
  {"OneMinusObject", EALPHA_OneMinusObject},
  {"FromClient", EALPHA_FromClient},
  {"LightingSpecular", EALPHA_LightingSpecular},
  {"DynLightingSpecular", EALPHA_DynLightingSpecular},
  {"OneMinusFromClient", EALPHA_OneMinusFromClient},
  {"Portal", EALPHA_Portal},
  {"Fixed", EALPHA_Fixed},
  {"VertDecay", EALPHA_VertDecay},
  {"TimeDecay", EALPHA_TimeDecay},
  {nullptr, 0},
};

const SNamedValue sTexGens[] = {
  {"Environment", EGTC_Environment}, {"SphereMap", EGTC_SphereMap},
  {"SphereMapEnvironment", EGTC_SphereMapEnvironment}, {"Lightmap", EGTC_Lightmap},
  {"Texture", EGTC_Base}, {"Base", EGTC_Base}, {nullptr, 0}};

const SNamedValue sBumpChannels[] = {
  {"Green", FT_CHANNEL_GREEN}, {"Red", FT_CHANNEL_RED}, {"Blue", FT_CHANNEL_BLUE},
  {"Intensity", FT_CHANNEL_INTENSITY}, {"Alpha", FT_CHANNEL_ALPHA}, {nullptr, 0}};

const SNamedValue sColorOps[] = {
  {"BlendDiffuseAlpha", ECO_BlendDiffuseAlpha}, {"Modulate", ECO_Modulate},
  {"Modulate4X", ECO_Modulate4X}, {"Modulate2X", ECO_Modulate2X}, {"Add", ECO_Add},
  {"AddSigned", ECO_AddSigned}, {"AddSigned2X", ECO_AddSigned2X}, {"BumpEnvMap", ECO_BumpEnvMap},
  {"SelectArg1", ECO_SelectArg1}, {nullptr, 0}};

// Source and destination factors have separate tables because they set different bits and accept
// different words. SRC_COLOR, for one, is known only as a destination.
const SNamedValue sSrcFactors[] = {
  {"ONE", GS_BLSRC_ONE}, {"ZERO", GS_BLSRC_ZERO}, {"DST_COLOR", GS_BLSRC_DSTCOL},
  {"ONE_MINUS_DST_COLOR", GS_BLSRC_ONEMINUSDSTCOL}, {"SRC_ALPHA", GS_BLSRC_SRCALPHA},
  {"ONE_MINUS_SRC_ALPHA", GS_BLSRC_ONEMINUSSRCALPHA}, {"DST_ALPHA", GS_BLSRC_DSTALPHA},
  {"ONE_MINUS_DST_ALPHA", GS_BLSRC_ONEMINUSDSTALPHA}, {"SRC_ALPHA_SATURATE", GS_BLSRC_ALPHASATURATE},
  {nullptr, 0}};

const SNamedValue sDstFactors[] = {
  {"ONE", GS_BLDST_ONE}, {"ZERO", GS_BLDST_ZERO}, {"SRC_ALPHA", GS_BLDST_SRCALPHA},
  {"ONE_MINUS_SRC_ALPHA", GS_BLDST_ONEMINUSSRCALPHA}, {"DST_ALPHA", GS_BLDST_DSTALPHA},
  {"ONE_MINUS_DST_ALPHA", GS_BLDST_ONEMINUSDSTALPHA}, {"SRC_COLOR", GS_BLDST_SRCCOL},
  {"ONE_MINUS_SRC_COLOR", GS_BLDST_ONEMINUSSRCCOL}, {nullptr, 0}};

// Whole-word, case-insensitive; false when the word is not in the table.
bool sFind(const SNamedValue *table, const char *word, uint32_t *out)
{
  // A missing argument may be passed as null and counts as not found. The output is written only
  // on a match, so the caller's earlier value survives a bad word.
  if (!word)
    return false;
  for (const SNamedValue *row = table; row->mWord; row++)
    if (!strcasecmp(row->mWord, word)) {
      *out = row->mValue;
      return true;
    }
  return false;
}

// The table word is a prefix of the argument ("Environment" is Env).
bool sFindPrefix(const SNamedValue *table, const char *word, uint32_t *out)
{
  // Unlike sFind this does not accept a null word, so the caller checks the argument first.
  for (const SNamedValue *row = table; row->mWord; row++)
    if (!strncasecmp(row->mWord, word, strlen(row->mWord))) {
      *out = row->mValue;
      return true;
    }
  return false;
}

// A float times 255, truncated toward zero, kept as its low eight bits. A
// value beyond the int range saturates first instead of overflowing.
uint8_t sByteOf(float f)
{
  double x = (double)f * 255.0;
  // Only NaN differs from itself. It has no integer value, so it becomes 0 before the range tests,
  // which it would pass through.
  if (!(x == x))
    return 0;
  if (x >= 2147483647.0)
    x = 2147483647.0;
  if (x <= -2147483648.0)
    x = -2147483648.0;
  // Values outside 0 to 1 wrap and are not clamped: 0.5 gives 127 and 1.0 gives 255, but 2.0 gives
  // 510, kept as 254, and -1.0 gives -255, kept as 1.
  return (uint8_t)((uint32_t)(int32_t)x & 0xff);
}

float sClamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

// The wave of an rgbGen or AlphaGen Wave: the layer's wave (made on first
// use) cleared, then read from the parameters after the kind if any.
void sGenWave(SWaveForm **slot, char *params)
{
  SWaveForm *w = *slot ? *slot : (SWaveForm *)gfAllocZero(sizeof(SWaveForm), "new");
  *slot = w;
  if (!w)
    return;
  // The record may be left from an earlier Wave keyword in the same block, whose values must not
  // show through when the new parameters set fewer of them.
  memset(w, 0, sizeof(*w));
  if (params)
    CEffector::mfCompileWaveForm(w, params);
}

// Everything a block sets before the state words are built.
struct SLayerParse
{
  char mMap[EF_MAP_NAME_ROOM + 1];
  int mTexType;
  // The depth bits of the main and portal states. They are kept apart from the blend factors
  // because a blend keyword clears them and a later DepthMask may set the main ones again.
  uint32_t mMainBase, mPortalBase;
  // Zero in both factors of a pair means no blending.
  uint32_t mSrc, mDst, mPortalSrc, mPortalDst;
  uint32_t mClamp, mDepthFunc, mAlphaTest;
  uint32_t mChannel;
  bool mNoMips;
};

bool sMapTool() { return gSystemInfo.mMapToolMode != 0; }

SColorF *sSkyTable(int id)
{
  switch (id) {
  case LK_SkyPointColor: return CEffector::mSkyPointColors;
  case LK_SkyCornerColor: return CEffector::mSkyCornerColors;
  case LK_SkySmoothCornerColor0: return CEffector::mSkySmoothCornerColors0;
  default: return CEffector::mSkySmoothCornerColors1;
  }
}

// Sets one sky colour for a layer in a table shared by all effectors, so the last script to name
// that layer and corner wins. A copy goes to the effector's own description when descriptions
// exist.
void sSkyColor(SEffector *ef, int layer, int id, const char *arg)
{
  const char *word = sLayerKeywords[0].mWord;
  for (const SKeywordDesc *row = sLayerKeywords; row->mId; row++)
    if (row->mId == id)
      word = row->mWord;
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing %s argument in Effector '%s'\n", word, ef->mName);
    return;
  }
  // The tables hold the first eight layers only.
  if (layer < 0 || layer >= MAX_SKY_LAYERS) {
    EF_LOG(3, "%s for layer %d in Effector '%s' ignored (sky colours exist for layers 0 to %d)\n", word,
           layer, ef->mName, (int)MAX_SKY_LAYERS - 1);
    return;
  }
  SColorF *entry = &sSkyTable(id)[layer];
  gfGetColor(arg, entry);
  // The description is filled before the channel swap below, so it keeps the colour in script
  // order while the shared table holds the renderer's order.
  if (CEffector::mpDescs && ef->mIndex >= 0 && ef->mIndex < MAX_EF_SLOTS)
    CEffector::mpDescs[ef->mIndex].mSkyColors[layer][id - LK_SkyPointColor] = *entry;
  if (gbBGRA)
    gfEfSwapRedBlue(entry);
}

// The kind of an rgbGen or AlphaGen keyword and the parameters after it;
// false (logged) when the kind is missing or unknown.
bool sGenKind(SEffector *ef, const char *keyword, const SNamedValue *kinds, const char *name, char *value,
              uint32_t *gen, char **params)
{
  const char *arg = name ? name : value;
  // Parameters follow a quoted kind; a kind given with '=' has none.
  *params = name ? value : nullptr;
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing parameters for %s in Effector '%s' (Skipping)\n", keyword, ef->mName);
    return false;
  }
  if (!sFind(kinds, arg, gen)) {
    EF_LOG(3, "unknown %s parameter '%s' in Effector '%s'\n", keyword, arg, ef->mName);
    return false;
  }
  return true;
}

void sRGBGen(SEffector *ef, SEfLayer *lr, const char *name, char *value)
{
  uint32_t gen;
  char *params;
  if (!sGenKind(ef, "rgbGen", sRGBGens, name, value, &gen, &params))
    return;
  // Stored only once the kind is known to be valid; a bad keyword leaves the layer's earlier kind
  // in force.
  lr->mRGBGen = (int32_t)gen;
  switch (gen) {
  case ERGB_Wave:
    sGenWave(&lr->mpRGBWave, params);
    break;
  // The lighting flags belong to the whole effector. They are not taken back if a later rgbGen in
  // the same block chooses another kind.
  case ERGB_LightingDiffuse: ef->mFlags |= EF_LIGHTING; break;
  case ERGB_DynLightingDiffuse: ef->mFlags |= EF_LIGHTING | EF_DYNLIGHTING; break;
  case ERGB_Fixed:
    if (!params) {
      EF_LOG(3, "missing RgbGen Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
      // Only the colour bytes are set here, so an alpha given by AlphaGen Fixed is kept.
      lr->mFixedRGBA[0] = lr->mFixedRGBA[1] = lr->mFixedRGBA[2] = 255;
    } else {
      SColorF c(1, 1, 1, 1);
      gfGetColor(params, &c);
      // A named colour with a factor is not clamped by the reader.
      c.r = sClamp01(c.r);
      c.g = sClamp01(c.g);
      c.b = sClamp01(c.b);
      c.a = sClamp01(c.a);
      if (gbBGRA)
        gfEfSwapRedBlue(&c);
      // All four bytes are written, alpha included, so this overrides an earlier AlphaGen Fixed,
      // while a later one still wins. The fraction is dropped: 0.5 gives 127.
      lr->mFixedRGBA[0] = (uint8_t)(int)(c.r * 255.0f);
      lr->mFixedRGBA[1] = (uint8_t)(int)(c.g * 255.0f);
      lr->mFixedRGBA[2] = (uint8_t)(int)(c.b * 255.0f);
      lr->mFixedRGBA[3] = (uint8_t)(int)(c.a * 255.0f);
    }
    break;
  }
}

void sAlphaGen(SEffector *ef, SEfLayer *lr, const char *name, char *value)
{
  uint32_t gen;
  char *params;
  if (!sGenKind(ef, "AlphaGen", sAlphaGens, name, value, &gen, &params))
    return;
  lr->mAlphaGen = (int32_t)gen;
  switch (gen) {
  case EALPHA_Wave:
    sGenWave(&lr->mpAlphaWave, params);
    break;
  case EALPHA_DynLightingSpecular: ef->mFlags |= EF_DYNLIGHTING; break;
  case EALPHA_Fixed:
    if (!params) {
      EF_LOG(3, "missing AlphaGen Fixed value in Effector '%s' (use 1.0)\n", ef->mName);
      lr->mFixedRGBA[3] = 255;
    } else
      lr->mFixedRGBA[3] = sByteOf(gfGetFloat(params));
    break;
  case EALPHA_VertDecay:
  case EALPHA_TimeDecay:
    if (!params) {
      if (gen == EALPHA_VertDecay)
        EF_LOG(3, "missing AlphaGen VertDecay value in Effector '%s' (use 1.0)\n", ef->mName);
      else
        EF_LOG(3, "missing AlphaGen TimeDecay value in Effector '%s' (use 1.0)\n", ef->mName);
      // A decay without its values cannot be computed, so the kind stored above is replaced by
      // Identity.
      lr->mAlphaGen = EALPHA_Identity;
    } else {
      // The zeros stand for whatever sscanf does not reach: "0.5" alone gives alphas 127 and 0 and
      // range 0. The range is read with %i, so "0x10" is 16 and "010" is 8, and it is then cut to
      // 16 bits.
      float a1 = 0, a2 = 0;
      int range = 0;
      sscanf(params, "%f %f %i", &a1, &a2, &range);
      lr->mDecayAlpha.mAlpha1 = sByteOf(a1);
      lr->mDecayAlpha.mAlpha2 = sByteOf(a2);
      lr->mDecayAlpha.mRange = (int16_t)range;
    }
    break;
  }
}

// Applies one keyword of the block.
void sLayerKeyword(SEffector *ef, SEfLayer *lr, STexLayer *unit, int layer, SLayerParse &lp, int id,
                   char *name, char *value)
{
  // A quoted argument arrives as the name and one given with '=' as the value. Keywords with a
  // single argument accept both forms.
  const char *arg = name ? name : value;
  const char *efName = ef->mName;
  uint32_t v;
  switch (id) {
  case LK_Map:
    if (gfEfMissing(arg)) {
      EF_LOG(3, "missing Map argument for layer %d in Effector '%s'\n", layer, efName);
      break;
    }
    // A name that is too long is still used in its cut form; the message is the only sign.
    if (!gfEfCopyBounded(lp.mMap, EF_MAP_NAME_ROOM, arg))
      EF_LOG(3, "Map name '%s' too long for layer %d in Effector '%s' (cut to %d characters)\n", arg, layer,
             efName, (int)EF_MAP_NAME_ROOM);
    break;
  case LK_TexType:
    if (gfEfMissing(arg)) {
      EF_LOG(3, "missing TexType argument for layer %d in Effector '%s'\n", layer, efName);
      break;
    }
    if (sFindPrefix(sTexTypes, arg, &v))
      lp.mTexType = (int)v;
    else {
      EF_LOG(3, "unknown TexType argument (%s) for layer %d in Effector '%s'\n", arg, layer, efName);
      // An unknown type falls back to Base even after a valid TexType earlier in the block,
      // whereas a bad AlphaFunc or DepthFunc leaves the earlier choice alone.
      lp.mTexType = ETT_Base;
    }
    break;
  case LK_Blend:
    CEffector::mfCompileBlend(arg, ef, &lp.mSrc, &lp.mDst);
    // Blending turns depth writing off, so order matters in the script: a DepthMask after Blend
    // turns it on again, but one before Blend is forgotten. This also happens when the blend text
    // was rejected.
    lp.mMainBase = 0;
    break;
  case LK_NoPortalBlend:
    CEffector::mfCompileBlend(arg, ef, &lp.mPortalSrc, &lp.mPortalDst);
    // The portal state has its own depth bits. DepthMask and NoDepthTest change only the main
    // ones.
    lp.mPortalBase = 0;
    break;
  case LK_DepthFunc:
    // LEqual is the zero state, so naming it only matters for undoing an earlier Equal.
    if (arg && !strcasecmp(arg, "LEqual"))
      lp.mDepthFunc = 0;
    else if (arg && !strcasecmp(arg, "Equal"))
      lp.mDepthFunc = GS_DEPTHFUNC_EQUAL;
    else
      EF_LOG(3, "unknown DepthFunc name '%s' in Effector '%s'\n", arg ? arg : "", efName);
    break;
  case LK_AlphaFunc:
    if (sFind(sAlphaFuncs, arg, &v))
      lp.mAlphaTest = v;
    else
      EF_LOG(3, "invalid AlphaFunc name '%s' in Effector '%s'\n", arg ? arg : "", efName);
    break;
  case LK_ClampTexCoords: lp.mClamp = GS_CLAMP; break;
  case LK_RGBGen: sRGBGen(ef, lr, name, value); break;
  case LK_AlphaGen: sAlphaGen(ef, lr, name, value); break;
  case LK_TexGen:
  case LK_TCGen:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing parameters for TexGen in Effector '%s' (Skipping)\n", efName);
    else if (sFind(sTexGens, arg, &v))
      unit->eGenTC = (uint8_t)v;
    else
      EF_LOG(3, "unknown TexGen parameter '%s' in Effector '%s'\n", arg, efName);
    break;
  case LK_TexCoordMod:
  case LK_TCMod:
    if (value)
      CEffector::mfCompileTexModificate(ef, layer, value, unit);
    break;
  case LK_DepthMask:
    // A bare DepthMask with no argument means on.
    if (gfEfMissing(arg) || gfGetBool(arg))
      lp.mMainBase |= GS_DEPTHWRITE;
    else
      lp.mMainBase &= ~(uint32_t)GS_DEPTHWRITE;
    break;
  case LK_NoDepthTest:
    // Depth writing goes off together with the test. A DepthMask later in the block can bring the
    // writing back while the test stays off.
    lp.mMainBase = (lp.mMainBase & ~(uint32_t)GS_DEPTHWRITE) | GS_NODEPTHTEST;
    break;
  case LK_Sequence:
    // The sequence is compiled into the unit at once, before the map is looked at, which is why a
    // block without a Map can still end up with a texture.
    if (value)
      CEffector::mfCompileSequence(ef, lr, layer, unit, value);
    break;
  case LK_Procedure:
    // Only the lookup happens here; the size check against the texture waits until sChooseTexture.
    // Without the lookup hook the procedure is null and the map is loaded like any other.
    if (gfEfMissing(arg))
      EF_LOG(3, "missing Procedure argument for layer %d in Effector '%s'\n", layer, efName);
    else
      unit->mpProcedure = gEfCompilerOps.mpfnProcForName ? gEfCompilerOps.mpfnProcForName(arg, 0) : nullptr;
    break;
  case LK_NoMipmaps: lp.mNoMips = true; break;
  case LK_BumpDetect:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing BumpDetect argument for layer %d in Effector '%s'\n", layer, efName);
    else if (sFind(sBumpChannels, arg, &v))
      lp.mChannel = v;
    else {
      EF_LOG(3, "invalid BumpDetect argument '%s' in Effector '%s'\n", arg, efName);
      // An unknown channel still asks for bump detection, from intensity.
      lp.mChannel = FT_CHANNEL_INTENSITY;
    }
    break;
  case LK_TexColorOp:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing parameters for TexColorOp in Effector '%s' (Skipping)\n", efName);
    else if (sFind(sColorOps, arg, &v))
      unit->mColorOp = (uint8_t)v;
    else
      EF_LOG(3, "unknown TexColorOp parameter '%s' for TexColorOp in Effector '%s' (Skipping)\n", arg, efName);
    break;
  case LK_CloudsDepth:
  case LK_CloudsSize:
  case LK_CloudsSpeed: {
    // In the order of the ids, since the word is picked by id - LK_CloudsDepth.
    static const char *const sWords[] = {"CloudsDepth", "CloudsSize", "CloudsSpeed"};
    if (gfEfMissing(arg)) {
      EF_LOG(3, "missing %s argument for layer %d in Effector '%s'\n", sWords[id - LK_CloudsDepth], layer,
             efName);
      break;
    }
    float f = gfGetFloat(arg);
    if (id == LK_CloudsDepth)
      lr->mCloudsDepth = f;
    else if (id == LK_CloudsSize)
      lr->mCloudsSize = f;
    else
      lr->mCloudsSpeed = f;
    break;
  }
  case LK_SkyPointColor:
  case LK_SkyCornerColor:
  case LK_SkySmoothCornerColor0:
  case LK_SkySmoothCornerColor1: sSkyColor(ef, layer, id, arg); break;
  case LK_ForceOpaque:
    // Both marks are needed: the effector's flag makes gfEfFirstTextureUnit look for marked units,
    // and the unit's mark tells it which one to take.
    unit->mbForceOpaque = 1;
    ef->mFlags2 |= EF2_FORCEOPAQUE;
    break;
  }
}

// Null for layer 0, for a previous layer that is not in the effector's array and for one without
// units, so callers need just one test.
STexLayer *sPrevFirstUnit(SEffector *ef, int layer)
{
  if (layer <= 0 || layer - 1 >= ef->mLayers.Num())
    return nullptr;
  SEfLayer &prev = ef->mLayers[layer - 1];
  return prev.mTexLayers.Num() > 0 ? prev.mTexLayers[0] : nullptr;
}

// Loads the unit's texture by the map name and the unit's procedure; 0 when
// the layer must be dropped at once (the automatic bump textures).
int sChooseTexture(SEffector *ef, int layer, STexLayer *unit, const SLayerParse &lp, uint32_t flags,
                   int user, uint32_t state)
{
  CRender3D *r = gRenderer;
  const char *map = lp.mMap;
  const int type = lp.mTexType;
  const char *efName = ef->mName;

  // A procedure is handled before the special map names, so $Lightmap and the automatic bump names
  // have no special meaning for a unit that has one.
  if (unit->mpProcedure) {
    SEfProcInfo info = {};
    if (gEfCompilerOps.mpfnProcInfo)
      gEfCompilerOps.mpfnProcInfo(unit->mpProcedure, &info);
    STexPic *tex;
    if (!strcasecmp(map, "$Whiteimage"))
      tex = r->mfLoadPalTexture("T00/white", 0, nullptr, user, type);
    else {
      if ((r->mFeatures & RFT_PALETTED_TEXTURES) && (info.mFlags & 0x8))
        flags |= FT_HWPALETTE;
      if (info.mType == ETP_Sparks_Kind)
        flags |= FT_LINEAR | FT_NOMIPS;
      tex = r->mfLoadPalTexture(map, flags, nullptr, user, type);
    }
    // A failed load is not reported as a dropped layer. The procedure is removed, the renderer's
    // mpNoTexture takes its place, and mfCompileLayer judges the result by the texture's flags.
    if (!tex) {
      if (!sMapTool())
        EF_LOG(3, "Couldn't load ProcTexture '%s' in Effector '%s'\n", map, efName);
      unit->mpProcedure = nullptr;
      tex = r->mpNoTexture;
    } else if (tex->mSrcWidth != info.mWidth || tex->mSrcHeight != info.mHeight) {
      EF_LOG(3, "Texture '%s' size not correspond to Procedure '%s' size in Effector '%s'\n", map,
             info.mName ? info.mName : "", efName);
      // The procedure is tied to one exact size, so it is removed on any mismatch. Without the
      // mpfnProcInfo hook the info stays zero, and every texture with a non-zero size is refused
      // here.
      unit->mpProcedure = nullptr;
      tex = r->mpNoTexture;
    }
    unit->mpTexPic = tex;
    return 1;
  }
  if (!strcasecmp(map, "$Whiteimage")) {
    unit->mpTexPic = r->mpWhiteTexture;
    return 1;
  }
  if (!strcasecmp(map, "$Lightmap")) {
    STexPic *tex = ef->mpLightmap;
    // White takes the place of a missing lightmap, so the layer still compiles. The message is for
    // world effectors outside the map tool only.
    if (!tex) {
      if (ef->mType == EEF_World && !sMapTool())
        EF_LOG(3, "$Lightmap specified in '%s', no lightmap found in Level file (probably need to rebuild)\n",
               efName);
      tex = r->mpWhiteTexture;
    }
    unit->mpTexPic = tex;
    return 1;
  }
  // Makes a bump texture of the same size as the previous layer's texture. That layer must already
  // be compiled and have a texture, so layer 0 cannot use this name.
  if (type == ETT_Bump && !strcasecmp(map, "$AutoProc")) {
    if (layer == 0) {
      EF_LOG(5, "$AutoProc map name specified for Layer 0 in Effector '%s'\n", efName);
      return 0;
    }
    STexLayer *prev = sPrevFirstUnit(ef, layer);
    if (!prev || !prev->mpTexPic) {
      EF_LOG(5, "Missing Layer %d in Effector '%s'\n", layer - 1, efName);
      return 0;
    }
    char name[EF_COMPOSED_NAME_ROOM + 1];
    // The name is built from the effector and the map word, so effector "wall" gives
    // "wall_$AutoProc". A longer result is cut to the buffer.
    snprintf(name, sizeof(name), "%s_%s", efName, map);
    int w = prev->mpTexPic->mTexWidth, h = prev->mpTexPic->mTexHeight;
    // Room for the whole upload at four bytes a texel (at least the 64 KB
    // scratch), zeroed, so the texture manager never reads past it.
    size_t bytes = 65536;
    // 128 by 128 needs exactly 65536 bytes and stays at the minimum, while 256 by 256 raises it to
    // 262144. The size_t casts keep the product out of int arithmetic.
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192 && (size_t)w * (size_t)h * 4 > bytes)
      bytes = (size_t)w * (size_t)h * 4;
    uint8_t *data = (uint8_t *)gfAllocZero(bytes, "AutoProc");
    unit->mpTexPic = r->mfCreateTexture(name, w, h, flags | FT_AUTOPROC, data, user);
    // The buffer goes as soon as the texture is made, so mfCreateTexture must not keep the
    // pointer.
    gfHostFree(data);
    ef->mFlags |= EF_AUTOPROC;
    return 1;
  }
  if (type == ETT_Bump && !strcasecmp(map, "$AutoPic")) {
    if (layer == 0) {
      EF_LOG(5, "$AutoPic map name specified for Layer 0 in Effector '%s'\n", efName);
      return 0;
    }
    STexLayer *prev = sPrevFirstUnit(ef, layer);
    if (!prev || !prev->mpTexPic) {
      EF_LOG(5, "Missing Layer texture %d in Effector '%s'\n", layer - 1, efName);
      return 0;
    }
    // Loads the previous layer's picture a second time, as a bump texture, by its full name. The
    // buffer takes its size from that field plus one, so the name fits with its terminator.
    char name[sizeof(prev->mpTexPic->mFullName) + 1];
    gfEfCopyBounded(name, (int)sizeof(name) - 1, prev->mpTexPic->mFullName);
    unit->mpTexPic = r->mfLoadTexture(name, flags, user, ETT_Bump);
    ef->mFlags |= EF_AUTOPIC;
    return 1;
  }
  if (!*map)
    return 1; // the unit keeps what a sequence gave it
  // From here on the map is an ordinary name. The special names above return earlier and never get
  // this flag.
  if (state & GS_ALPHATEST_MASK)
    flags |= FT_FULLRES;
  // A cube map is six pictures: map "sky" loads sky_xpos, sky_xneg and so on to sky_zneg. The unit
  // keeps only the first face, so a failure of the other five is not noticed here.
  if (type == ETT_Cube) {
    static const char *const sFaces[] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};
    STexPic *first = nullptr;
    for (int i = 0; i < 6; i++) {
      char name[EF_COMPOSED_NAME_ROOM + 1];
      snprintf(name, sizeof(name), "%s_%s", map, sFaces[i]);
      STexPic *tex = r->mfLoadTexture(name, flags, user, ETT_Cube);
      if (i == 0)
        first = tex;
    }
    unit->mpTexPic = first;
  } else
    unit->mpTexPic = r->mfLoadTexture(map, flags, user, type);
  return 1;
}

} // namespace

// Makes the effector's layer array hold exactly count records; records past
// the old end are zero-filled, records cut off are released first.
bool gfEfResizeLayers(SEffector *ef, int count)
{
  if (!ef || count < 0)
    return false;
  for (int i = count; i < ef->mLayers.Num(); i++)
    ef->mLayers[i].mfRelease();
  // The number of records that keep their contents: the smaller of the old and new counts.
  int old = ef->mLayers.Num() < count ? ef->mLayers.Num() : count;
  // An empty array is freed outright, because a reallocation to zero bytes may return null and
  // would look like a failure.
  if (count == 0) {
    ef->mLayers.Free();
    return true;
  }
  // The records move as raw bytes and may change address, so pointers to layers taken before this
  // call must be fetched again.
  SEfLayer *p = (SEfLayer *)gfHostRealloc(ef->mLayers.mpData, sizeof(SEfLayer) * (size_t)count, "TArray");
  if (!p) {
    // The records past count have already been released above, so they must leave the count even
    // though the array was not resized.
    ef->mLayers.mnUse = old;
    return false;
  }
  // Growing from 2 to 5 clears records 2 to 4. Their null pointers let mfRelease run on them
  // before they are ever filled.
  if (count > old)
    memset((void *)(p + old), 0, sizeof(SEfLayer) * (size_t)(count - old));
  ef->mLayers.mpData = p;
  ef->mLayers.mnUse = ef->mLayers.mnMax = count;
  return true;
}

// Reads a source and a destination factor from the text. With fewer than two words the outputs
// stay untouched; an unknown word becomes ONE, and words after the second are ignored.
void CEffector::mfCompileBlend(const char *text, SEffector *ef, uint32_t *src, uint32_t *dst)
{
  const char *efName = ef ? ef->mName : "";
  char words[2][EF_BLEND_WORD_ROOM + 1];
  int n = 0;
  const char *p = text ? text : "";
  while (n < 2) {
    // As signed values the bytes from 128 up are negative, so they separate words just as spaces
    // and control characters do. The cast gives the same result where plain char is unsigned.
    while (*p && (signed char)*p <= 32)
      p++;
    if (!*p)
      break;
    const char *start = p;
    while (*p && (signed char)*p > 32)
      p++;
    // A word longer than its room names no factor; it is reported cut.
    size_t len = (size_t)(p - start);
    if (len > EF_BLEND_WORD_ROOM)
      len = EF_BLEND_WORD_ROOM;
    memcpy(words[n], start, len);
    words[n][len] = 0;
    n++;
  }
  if (n < 2) {
    EF_LOG(3, "invalid Blend name '%s' in Effector '%s'\n", text ? text : "", efName);
    return;
  }
  uint32_t v;
  if (sFind(sSrcFactors, words[0], &v))
    *src = v;
  else {
    // With "SRC_COLOR ZERO" the source becomes ONE, and the resulting ONE ZERO pair is then taken
    // by mfCompileLayer as no blending.
    EF_LOG(3, "unknown SRC BlendMode '%s' in Effector '%s', substituting ONE\n", words[0], efName);
    *src = GS_BLSRC_ONE;
  }
  if (sFind(sDstFactors, words[1], &v))
    *dst = v;
  else {
    EF_LOG(3, "unknown DST BlendMode '%s' in Effector '%s', substituting ONE\n", words[1], efName);
    *dst = GS_BLDST_ONE;
  }
}

// Compiles one block into a given record, such as a shade layer, or into the effector's own array
// when existing is null. It returns 1 only when the unit has a loaded texture. On a later failure
// the record and its new unit stay where they are, and cleaning up is left to the caller.
int CEffector::mfCompileLayer(SEffector *ef, int layer, char *text, SEfLayer *existing)
{
  KOR_GUARD
  if (!ef || layer < 0 || !gRenderer)
    return 0;
  SEfLayer *lr = existing;
  if (!lr) {
    // A record already at that place is compiled afresh.
    for (int i = layer; i < ef->mLayers.Num(); i++)
      ef->mLayers[i].mfRelease();
    // The count drops to layer so that gfEfResizeLayers sees the released records as past the end:
    // it neither releases them again nor keeps their old bytes. For layer 1 of 3, records 1 and 2
    // are released and record 1 comes back zeroed.
    if (layer < ef->mLayers.Num())
      ef->mLayers.mnUse = layer;
    if (!gfEfResizeLayers(ef, layer + 1))
      return 0;
    // Taken only after the resize, which may have moved the array.
    lr = &ef->mLayers[layer];
    lr->mState = GS_DEPTHWRITE;
  }
  STexLayer *unit = gfNewTexLayer();
  if (!unit)
    return 0;
  int before = lr->mTexLayers.Num();
  lr->mTexLayers.Add(unit);
  // A failed Add shows only in the count, and the unit still belongs to this function.
  if (lr->mTexLayers.Num() == before) {
    gfDeleteTexLayer(unit);
    return 0;
  }
  lr->mTexLayers.Shrink();

  SLayerParse lp;
  memset(&lp, 0, sizeof(lp));
  // Both states write depth unless a blend or depth keyword says otherwise. The other state fields
  // start at zero, which means no blending, LEqual and no alpha test.
  lp.mMainBase = lp.mPortalBase = GS_DEPTHWRITE;
  if (text) {
    CEfSectionReader reader(text, sLayerKeywords);
    int id;
    // Keywords take effect in script order, so a later one overrides an earlier one of the same
    // kind.
    while ((id = reader.mfNext()) > 0)
      sLayerKeyword(ef, lr, unit, layer, lp, id, reader.mpName, reader.mpValue);
  }

  // ONE ZERO is no blending at all.
  if (lp.mSrc == GS_BLSRC_ONE && lp.mDst == GS_BLDST_ZERO) {
    lp.mSrc = lp.mDst = 0;
    // The depth bits are reset as a whole, so a DepthMask or NoDepthTest in the same block has no
    // effect together with ONE ZERO.
    lp.mMainBase = GS_DEPTHWRITE;
  }
  if (lp.mPortalSrc == GS_BLSRC_ONE && lp.mPortalDst == GS_BLDST_ZERO) {
    lp.mPortalSrc = lp.mPortalDst = 0;
    lp.mPortalBase = GS_DEPTHWRITE;
  }
  // Clamping, depth function and alpha test have no portal variants and go into both states.
  uint32_t common = lp.mClamp | lp.mDepthFunc | lp.mAlphaTest;
  lr->mState = lp.mMainBase | lp.mDst | lp.mSrc | common;
  lr->mPortalState = lp.mPortalBase | lp.mPortalDst | lp.mPortalSrc | common;

  uint32_t flags = ((ef->mFlags & EF_NOMIPMAPS) || lp.mNoMips) ? (uint32_t)(FT_LINEAR | FT_NOMIPS) : 0;
  flags |= lp.mChannel;
  // Tested after ONE ZERO has been reduced to zero, so such a layer is loaded as an unblended one.
  if (lp.mSrc || lp.mDst)
    flags |= FT_NOGAMMA;
  if (ef->mType == EEF_2D)
    flags |= FT_DEFAULT;

  int user = (int)lr->mState;
  if (lp.mTexType == ETT_Bump || lp.mTexType == ETT_Env) {
    // Without either bump feature the layer is dropped before anything is loaded, and the effector
    // is not marked as bumped.
    if (!(gRenderer->mFeatures & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
      return 0;
    user = lp.mTexType == ETT_Bump ? 0xa0 : 0xb0;
    ef->mFlags |= EF_BUMP;
  }

  if (!sChooseTexture(ef, layer, unit, lp, flags, user, lr->mState))
    return 0;

  // A texture record can exist without its picture, so the pointer alone does not prove success.
  // The unit gets its type only when the picture is there.
  if (unit->mpTexPic && !(unit->mpTexPic->mTexFlags & FT_NOTLOADED)) {
    unit->mTexType = lp.mTexType;
    return 1;
  }
  // The map tool gets no message, but the layer fails there all the same.
  if (!sMapTool())
    EF_LOG(3, "Couldn't load Texture '%s' in Effector '%s'\n", lp.mMap, ef->mName);
  return 0;
  KOR_UNGUARD("CEffector::mfCompileLayer")
}
