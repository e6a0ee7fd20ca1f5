// The pass every effector goes through once compiled (or built without a
// script): it settles the sort class, fills default colour operations and
// coordinate sources, adds the automatic lightmap layer, gives blended layers
// their fog kind, merges layers into texture units where the device allows,
// decides the vertex data and computes the effector's part of the sort key.
#include <cstring>

#include "ConsoleVars.h"
#include "Effector.h"
#include "RendElement.h"
#include "Render3D.h"

namespace {

// The working tables of the vertex-type walk are fixed; a script may hold
// more layers, which the walk then leaves alone.
enum { MAX_WALK_LAYERS = 64, MAX_WALK_UNITS = 8, MAX_SOURCES = 8 };

bool sHasUnits(const SEfLayer &l) { return l.mTexLayers.Num() > 0 && l.mTexLayers.mpData && l.mTexLayers[0]; }

bool sBlended(uint32_t state) { return (state & GS_BLEND_MASK) != 0; }

bool sAnimPolyBlend(const SEffector *ef)
{
  return ef->mpClientEffect && ef->mpClientEffect->mType == ERE_AnimPolyBlend;
}

int sFeatures() { return gRenderer ? gRenderer->mFeatures : 0; }

int sFogKind(uint32_t state)
{
  switch (state & GS_BLEND_MASK) {
  case GS_BLSRC_ONE | GS_BLDST_ONE:
  case GS_BLSRC_DSTCOL | GS_BLDST_ZERO:
  case GS_BLSRC_ZERO | GS_BLDST_SRCCOL:
  case GS_BLSRC_ZERO | GS_BLDST_ONEMINUSSRCCOL:
    return EFB_Color;
  case GS_BLSRC_ONE | GS_BLDST_ONEMINUSSRCALPHA:
    return EFB_ColorAlpha;
  case GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA:
  case GS_BLSRC_ONEMINUSSRCALPHA | GS_BLDST_SRCALPHA:
    return EFB_Alpha;
  default:
    return 0;
  }
}

// Removes layer index with everything it owns; the rest move down.
void sRemoveLayer(SEffector *ef, int index)
{
  ef->mLayers[index].mfRelease();
  ef->mLayers.Remove(index);
  ef->mLayers.Shrink();
}

// Moves a copy of the first unit of layer `from` into unit `slot` of layer
// `to` (which must have that unit), then frees the source unit.
void sTakeUnit(SEffector *ef, int to, int slot, int from)
{
  SEfLayer &src = ef->mLayers[from];
  STexLayer *dst = ef->mLayers[to].mTexLayers[slot];
  src.mTexLayers[0]->mfCopy(dst);
  gfDeleteTexLayer(src.mTexLayers[0]);
  src.mTexLayers[0] = nullptr;
}

// Step 8: a lightmapped world surface whose script did not draw the lightmap
// gets a lightmap layer first and its own layer modulated over it.
void sAddLightmapLayer(SEffector *ef)
{
  if (!ef->mLayers.Grow(1))
    return;
  int n = ef->mLayers.Num();
  memmove((void *)&ef->mLayers[1], (const void *)&ef->mLayers[0], sizeof(SEfLayer) * (size_t)(n - 1));
  SEfLayer &l0 = ef->mLayers[0];
  memset((void *)&l0, 0, sizeof(SEfLayer));
  l0.mState = GS_DEPTHWRITE;
  l0.mfAddTexLayers(1);
  if (sHasUnits(l0)) {
    l0.mTexLayers[0]->mColorOp = ECO_Modulate;
    l0.mTexLayers[0]->mpTexPic = ef->mpLightmap;
  }
  SEfLayer &l1 = ef->mLayers[1];
  l1.mState = (l1.mState & ~(GS_BLEND_MASK | GS_DEPTHWRITE)) | GS_BLSRC_DSTCOL | GS_BLDST_ZERO;
}

void sDescribeLayers(SEffector *ef)
{
  if (!CEffector::mpDescs || ef->mIndex < 0 || ef->mIndex >= MAX_EF_SLOTS)
    return;
  SEffectorDesc &d = CEffector::mpDescs[ef->mIndex];
  int n = ef->mLayers.Num();
  for (int i = 0; i < n && i < MAX_EF_DESC_LAYERS; i++) {
    SEfLayerDesc &ld = d.mLayerDescs[i];
    ld.mLayer.mfRelease();
    ld.mLayer.mfCopyFrom(ef->mLayers[i]);
    if (sHasUnits(ef->mLayers[i])) {
      STexLayer *unit = ef->mLayers[i].mTexLayers[0];
      unit->mfCopy(&ld.mTexLayer);
      if (unit->mpSequence)
        ld.mSequence.mfCopy(unit->mpSequence);
    }
  }
  d.mbCompiled = 1;
  d.mNumLayers = n;
}

// Step 11: layer 1 drawn in the second texture unit of layer 0.
void sMergeMultitexture(SEffector *ef)
{
  int features = sFeatures();
  if (!(features & RFT_MULTITEXTURE) || ef->eSort == ES_Portal || ef->mLayers.Num() < 2)
    return;
  SEfLayer &l0 = ef->mLayers[0];
  SEfLayer &l1 = ef->mLayers[1];
  if (!sHasUnits(l0) || !sHasUnits(l1) || (ef->mFlags & EF_BUMP) || sBlended(l0.mState))
    return;
  if ((l0.mState & ~0x1FFu) != (l1.mState & ~0x1FFu))
    return;
  // Layer 1's own colour generation would be lost in a texture unit.
  bool plain1 = l1.mRGBGen == ERGB_Identity && l1.mAlphaGen == EALPHA_Identity;
  uint32_t blend1 = l1.mState & GS_BLEND_MASK;
  int op;
  if ((blend1 == (GS_BLSRC_ZERO | GS_BLDST_SRCCOL) || blend1 == (GS_BLSRC_DSTCOL | GS_BLDST_ZERO)) && plain1)
    op = ECO_Modulate;
  else if ((features & RFT_TEXENV_ADD) && ef->eSort != ES_Sky && l0.mRGBGen == ERGB_Identity &&
           l0.mAlphaGen == EALPHA_Identity && plain1 && blend1 == (GS_BLSRC_ONE | GS_BLDST_ONE))
    op = ECO_Add;
  else
    return;
  if (l0.mTexLayers.Num() < 2)
    l0.mfAddTexLayers(1);
  if (l0.mTexLayers.Num() < 2 || !l0.mTexLayers[1])
    return;
  sTakeUnit(ef, 0, 1, 1);
  sRemoveLayer(ef, 1);
  ef->mFlags |= EF_MULTITEXTURE;
  ef->mLayers[0].mTexLayers[0]->mColorOp = (uint8_t)op;
}

// Step 12: base, bump and environment layers drawn in one layer's units.
void sPackBump(SEffector *ef)
{
  if (!(sFeatures() & RFT_MULTITEXTURE) || !(ef->mFlags & EF_BUMP) || ef->mLayers.Num() < 1)
    return;
  int b = sHasUnits(ef->mLayers[0]) && ef->mLayers[0].mTexLayers[0]->mbLightmap ? 1 : 0;
  if (ef->mLayers.Num() <= b + 2)
    return;
  for (int k = 0; k < 3; k++)
    if (!sHasUnits(ef->mLayers[b + k]) || ef->mLayers[b + k].mTexLayers[0]->mTexType != k)
      return;
  SEfLayer &base = ef->mLayers[b];
  if (base.mTexLayers.Num() < 3)
    base.mfAddTexLayers(3 - base.mTexLayers.Num());
  if (base.mTexLayers.Num() < 3 || !base.mTexLayers[1] || !base.mTexLayers[2])
    return;
  sTakeUnit(ef, b, 1, b + 1);
  sTakeUnit(ef, b, 2, b + 2);
  sRemoveLayer(ef, b + 2);
  sRemoveLayer(ef, b + 1);
  ef->mFlags |= EF_MULTITEXTURE;
}

// Step 16: which vertex data the effector's layers need.
int sVertexType(SEffector *ef)
{
  int units[MAX_SOURCES] = {};
  bool notFirst[MAX_SOURCES] = {};
  int mods[MAX_SOURCES] = {};
  int nl = ef->mLayers.Num();
  int walkLayers = nl < MAX_WALK_LAYERS ? nl : MAX_WALK_LAYERS;
  for (int i = 0; i < walkLayers; i++) {
    SEfLayer &l = ef->mLayers[i];
    int nu = l.mTexLayers.mpData ? l.mTexLayers.Num() : 0;
    for (int j = 0; j < nu && j < MAX_WALK_UNITS; j++) {
      STexLayer *u = l.mTexLayers[j];
      if (!u)
        continue;
      if (u->mpSequence)
        ef->mFlags2 |= EF2_SEQUENCES;
      if (u->mbLightmap)
        ef->mFlags |= EF_LIGHTMAPUNIT;
      if (u->eGenTC >= MAX_SOURCES)
        continue;
      units[u->eGenTC]++;
      if (j > 0)
        notFirst[u->eGenTC] = true;
      mods[u->eGenTC] += u->mTCMods.Num();
    }
  }
  if (sAnimPolyBlend(ef)) {
    ef->mFlags2 |= EF2_ANIMPOLYBLEND;
    ef->mFlags2 &= ~EF2_SEQUENCES;
  }
  bool normals = (ef->mFlags & EF_NEEDNORMALS) != 0;
  int v = 0;
  if (gSystemInfo.mMapToolMode) {
    if (units[EGTC_Base])
      v |= EVT_BASE;
    if (units[EGTC_Lightmap])
      v |= EVT_LIGHTMAP;
    if (normals)
      v |= EVT_NORMALS;
    return v;
  }
  auto convert = [&](int from) {
    for (int i = 0; i < walkLayers; i++) {
      SEfLayer &l = ef->mLayers[i];
      int nu = l.mTexLayers.mpData ? l.mTexLayers.Num() : 0;
      for (int j = 0; j < nu && j < MAX_WALK_UNITS; j++)
        if (l.mTexLayers[j] && l.mTexLayers[j]->eGenTC == from)
          l.mTexLayers[j]->eGenTC = EGTC_Shared;
    }
  };
  bool base = units[EGTC_Base] > 0, lm = units[EGTC_Lightmap] > 0;
  if (base && lm && !notFirst[EGTC_Base] && !notFirst[EGTC_Lightmap]) {
    v = EVT_BASE | EVT_LIGHTMAP;
  } else {
    if (base) {
      if (mods[EGTC_Base] > 0) {
        v = EVT_BASE;
      } else {
        v = EVT_BASESHARED;
        convert(EGTC_Base);
      }
    }
    if (lm) {
      v |= EVT_LMSHARED;
      convert(EGTC_Lightmap);
    }
  }
  if (normals)
    v |= EVT_NORMALS;
  int i = 0;
  for (; i < walkLayers; i++) {
    SEfLayer &l = ef->mLayers[i];
    if (!sHasUnits(l) || l.mTexLayers[0]->eGenTC == EGTC_None)
      break;
    if (ef->mType == EEF_World) {
      if (l.mRGBGen != ERGB_Identity || l.mAlphaGen != EALPHA_Identity)
        break;
    } else if (ef->mType == EEF_Kind3 || ef->mType == EEF_2D) {
      if (l.mRGBGen != ERGB_FromClient || l.mAlphaGen != EALPHA_FromClient)
        break;
    } else {
      break;
    }
  }
  if (i == nl) {
    v |= EVT_COLORS;
    for (int k = 0; k < nl; k++) {
      ef->mLayers[k].mRGBGen = ERGB_Shared;
      ef->mLayers[k].mAlphaGen = EALPHA_Shared;
    }
  }
  return v;
}

} // namespace

uint32_t CEffector::mfPostCompile(SEffector *ef)
{
  if (!ef)
    return 0;
  // 1. Default material.
  if (!ef->mpMaterial && ef->mType != EEF_System && gSystemInfo.mNumMaterials && *gSystemInfo.mNumMaterials &&
      gSystemInfo.mMaterials && *gSystemInfo.mMaterials)
    ef->mpMaterial = (*gSystemInfo.mMaterials)[0];
  // 2-5. Sort classes and draw routines given by flags.
  if (ef->mFlags & EF_SKY) {
    ef->mpDrawFunc = gRenderer ? gRenderer->mfGetDrawFunc(3) : nullptr;
    ef->eSort = ES_Sky;
  }
  if ((ef->mFlags & EF_POLYGONOFFSET) && ef->eSort == 0)
    ef->eSort = ES_Decal;
  else if (ef->eSort == ES_Decal)
    ef->mFlags |= EF_POLYGONOFFSET;
  if (ef->mFlags & EF_FOGONLY)
    ef->eSort = ES_FogOnly;
  bool animPoly = sAnimPolyBlend(ef);
  if (animPoly)
    ef->mpDrawFunc = gRenderer ? gRenderer->mfGetDrawFunc(5) : nullptr;

  TArray<SEfLayer> &layers = ef->mLayers;
  // 6. Layer defaults.
  if (layers.Num() > 0 && sHasUnits(layers[0])) {
    for (int i = 0; i < layers.Num(); i++) {
      SEfLayer &l = layers[i];
      if (!sHasUnits(l))
        continue;
      STexLayer *u = l.mTexLayers[0];
      if (u->mColorOp == 0)
        u->mColorOp = ECO_Modulate;
      // A fixed colour below full alpha (the translucent scriptless surface)
      // is not white and stays fixed.
      if (l.mRGBGen == ERGB_Fixed && l.mFixedRGBA[0] == 255 && l.mFixedRGBA[1] == 255 && l.mFixedRGBA[2] == 255 &&
          l.mFixedRGBA[3] == 255)
        l.mRGBGen = ERGB_Identity;
      if (l.mAlphaGen == EALPHA_Fixed && l.mFixedRGBA[3] == 255)
        l.mAlphaGen = EALPHA_Identity;
      if (CV_r_NoLightCalc.mVarInt) {
        if (l.mRGBGen == ERGB_LightingDiffuse || l.mRGBGen == ERGB_DynLightingDiffuse)
          l.mRGBGen = ERGB_Identity;
        if (l.mAlphaGen == EALPHA_LightingSpecular || l.mAlphaGen == EALPHA_DynLightingSpecular)
          l.mAlphaGen = EALPHA_Identity;
      }
      if (animPoly && u->mpSequence)
        l.mState |= GS_ANIMSEQUENCE;
    }
  }
  // 7. Normals.
  bool normals = ef->mDeforms.Num() > 0;
  for (int i = 0; i < layers.Num() && !normals; i++) {
    SEfLayer &l = layers[i];
    if (!sHasUnits(l))
      continue;
    if (l.mRGBGen == ERGB_LightingDiffuse || l.mRGBGen == ERGB_LightingDiffuseSpecular ||
        l.mRGBGen == ERGB_DynLightingDiffuse || l.mAlphaGen == EALPHA_LightingSpecular ||
        l.mAlphaGen == EALPHA_DynLightingSpecular || l.mTexLayers[0]->eGenTC > EGTC_Base)
      normals = true;
  }
  if (normals)
    ef->mFlags |= EF_NEEDNORMALS;
  // 8. Automatic lightmap layer; only a layer 0 that does not blend at all
  // may be drawn over the lightmap.
  if (layers.Num() > 0 && ef->mpLightmap && !(ef->mFlags & EF_SCRIPTLAYERS) && sHasUnits(layers[0]) &&
      !layers[0].mTexLayers[0]->mbLightmap && layers[0].mRGBGen != ERGB_FromClient && !sBlended(layers[0].mState))
    sAddLightmapLayer(ef);
  // 9. Coordinate sources, fog kinds, sort classes and the detail texture.
  for (int i = 0; i < layers.Num(); i++) {
    SEfLayer &l = layers[i];
    if (!sHasUnits(l))
      continue;
    STexLayer *u = l.mTexLayers[0];
    if (ef->mpLightmap && u->mpTexPic == ef->mpLightmap) {
      u->mbLightmap = 1;
      if (u->eGenTC == EGTC_None)
        u->eGenTC = EGTC_Lightmap;
      ef->mFlags |= EF_LIGHTMAPPED;
    } else if (u->eGenTC == EGTC_None) {
      u->eGenTC = EGTC_Base;
    }
    if (sBlended(l.mState) && sBlended(layers[0].mState)) {
      if (l.mCloudsDepth == 0.0f && !(ef->mFlags & EF_FOGONLY))
        l.mFogKind = sFogKind(l.mState);
      if (ef->eSort == 0)
        ef->eSort = (l.mState & GS_DEPTHWRITE) ? ES_SeeThrough : ES_Banner;
    } else {
      if (ef->eSort == 0 && !(l.mState & GS_NODEPTHTEST))
        ef->eSort = ES_Opaque;
      if (!(ef->mFlags & (EF_NODETAIL | EF_DETAIL)) && !ef->mpDetail && ef->mType == EEF_World && gRenderer) {
        const char *name = CV_r_DetailDefault.mVarString ? CV_r_DetailDefault.mVarString : "";
        STexPic *t = gRenderer->mfLoadTexture(name, 0, 0, 0);
        ef->mpDetail = t && !(t->mTexFlags & FT_DEFAULT) ? t : nullptr;
      }
    }
  }
  // 10. Map-tool description (before the merges).
  sDescribeLayers(ef);
  // 11, 12. Merges into texture units.
  sMergeMultitexture(ef);
  sPackBump(ef);
  // 13. A lightmap no unit shows is let go.
  if (ef->mpLightmap && !(ef->mFlags & EF_LIGHTMAPPED)) {
    ef->mpLightmap = nullptr;
    ef->mLightmapIndex = -3;
  }
  // 14. The lightmap goes to the second unit.
  for (int i = 0; i < layers.Num(); i++) {
    SEfLayer &l = layers[i];
    if (l.mTexLayers.Num() == 2 && sHasUnits(l) && l.mTexLayers[1] && l.mTexLayers[0]->mbLightmap) {
      STexLayer *t = l.mTexLayers[0];
      l.mTexLayers[0] = l.mTexLayers[1];
      l.mTexLayers[1] = t;
    }
  }
  // 15. Portal state swap.
  if (ef->eSort == ES_Portal) {
    for (int i = 0; i < layers.Num(); i++) {
      SEfLayer &l = layers[i];
      if (!sHasUnits(l))
        continue;
      uint32_t state = l.mState;
      if (!l.mTexLayers[0]->mbLightmap)
        state |= GS_DEPTHWRITE;
      l.mState = l.mPortalState;
      l.mPortalState = state;
    }
  }
  // 16. Vertex data.
  ef->mVertexType = sVertexType(ef);
  // 17-21. Sort class, pass flags, vertex format and the sort key.
  if (ef->eSort == 0)
    ef->eSort = ES_Opaque;
  if (layers.Num() == 1 && ef->mDeforms.Num() == 0 && !(ef->mFlags & EF_BUMP)) {
    bool mods = false;
    SEfLayer &l = layers[0];
    for (int j = 0; j < l.mTexLayers.Num() && l.mTexLayers.mpData; j++)
      if (l.mTexLayers[j] && l.mTexLayers[j]->mTCMods.Num() > 0)
        mods = true;
    if (!mods)
      ef->mFlags2 |= EF2_SINGLEPASS;
  }
  if (ef->eSort <= ES_Opaque)
    ef->mFlags2 |= EF2_OPAQUESORT;
  else if (ef->mFlags & EF_FOGONLY)
    ef->mFlags2 |= EF2_FOGONLY;
  ef->mVertFormat = ef->mType == EEF_Model ? 0 : 1;
  ef->mSortKey = ((uint32_t)ef->eSort & 0xF) << 28 | ((uint32_t)ef->mIndex & 0x7FF) << 7;
  return ef->mSortKey;
}
