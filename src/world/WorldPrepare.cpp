// Preparing a loaded level: effectors for every surface (grouped by name),
// the sky, texture coordinates in texels turned into 0..1, the colliders of
// each leaf, the brushes' sound environments and the deform-edge buffers.
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "Effector.h"
#include "LevelFile.h"
#include "Render3D.h"
#include "TexRegistry.h"
#include "TexPic.h"
#include "WorldElements.h"
#include "World.h"

// The level's own surfaces: a pack their textures would come from that
// does not open is named.
static SEffector *sEfForName(const char *name, int lightmap, int kind, int flags)
{
  STexLevelLoads level(name);
  return gRenderer ? gRenderer->mfEfForName(name, lightmap, kind, flags) : nullptr;
}

static void sEfDelete(SEffector *ef)
{
  if (gRenderer && ef)
    gRenderer->mfEfDelete(ef);
}

void CModelBsp::mfPostLoad()
{
  KOR_GUARD
  mfPrepareWorld();
  if (!gSystemInfo.mNoVideo)
    mfAllocDeformEdges();
  KOR_UNGUARD("CModelBsp::mfPostLoad")
}

void CModelBsp::mfAllocDeformEdges()
{
  for (int i = 0; i < mNumSurfaces; i++) {
    SWorldSurface &s = mSurfaces[i];
    SEffector *ef = s.mpEffector;
    if (!ef || !s.mpElement || s.mpElement->mType != ERE_BspFace || ef->mDeforms.Num() <= 0 ||
        !(ef->mFlags & EF_NODEFORMEDGES))
      continue;
    CREBspFace *f = static_cast<CREBspFace *>(s.mpElement);
    if (f->mpDeformEdges || f->mbSharesArrays)
      continue;
    f->mpDeformEdges = (uint8_t *)gfHostAlloc(4 * (size_t)f->mNumVerts, "new");
    if (f->mpDeformEdges)
      memset(f->mpDeformEdges, 0, 4 * (size_t)f->mNumVerts);
  }
}

// The sky effector of the first sky surface; the surface is finished when
// the effector brought a sky box, else it goes on as an ordinary surface.
static bool sTakeSky(SWorldSurface &s, bool &haveSky)
{
  if (!haveSky) {
    CEffector::mpSkyEf = sEfForName(s.mpTexInfo->mpName, -1, EEF_World, 0);
    haveSky = true;
    if (!CEffector::mSkyBox[0]) {
      haveSky = false;
      s.mpTexInfo->mFlags &= ~4;
      sEfDelete(CEffector::mpSkyEf);
      CEffector::mpSkyEf = nullptr;
      return false;
    }
  }
  s.mpTexInfo->mpEffector = CEffector::mpSkyEf;
  s.mpEffector = nullptr;
  delete s.mpElement;
  s.mpElement = nullptr;
  return true;
}

// A picture without a size would give no coordinates at all.
void gfEfFirstPictureSize(const SEffector *ef, int *w, int *h)
{
  *w = *h = 64;
  const STexLayer *u = gfEfFirstTextureUnit(ef);
  if (u && u->mpTexPic && u->mpTexPic->mSrcWidth > 0 && u->mpTexPic->mSrcHeight > 0) {
    *w = u->mpTexPic->mSrcWidth;
    *h = u->mpTexPic->mSrcHeight;
  }
}

static void sNormaliseST(SWorldSurface &s)
{
  int w, h;
  gfEfFirstPictureSize(s.mpEffector, &w, &h);
  float sx = 1.0f / (float)w, sy = 1.0f / (float)h;
  CREBase *e = s.mpElement;
  if (e->mType == ERE_BspFace) {
    CREBspFace *f = static_cast<CREBspFace *>(e);
    for (int i = 0; i < f->mNumVerts; i++) {
      f->mpVerts[i].mST[0] *= sx;
      f->mpVerts[i].mST[1] *= sy;
    }
  } else if (e->mType == ERE_CurvePatch && gWorldOps.mpfnScalePatchST) {
    gWorldOps.mpfnScalePatchST(e, sx, sy);
  }
}

static void sFinishGroup(SWorldSurface *head)
{
  for (SWorldSurface *s = head; s; s = s->mpNext) {
    if (!s->mpEffector)
      s->mpEffector = sEfForName(s->mpTexInfo->mpName, s->mLightmap, EEF_World, s->mpTexInfo->mFlags);
    s->mpTexInfo->mpEffector = s->mpEffector;
    if (s->mpEffector && (s->mpEffector->mFlags & EF_SKY))
      s->mpEffector = nullptr;
    if (!s->mpEffector)
      continue;
    if (s->mNumStyles > 0 && !(s->mpEffector->mFlags & EF_LIGHTMAPPED))
      s->mNumStyles = 0;
    if (!(s->mSurfFlags & 1) && s->mpElement)
      sNormaliseST(*s);
  }
}

// Surfaces grouped by texinfo name (case ignored), each group a chain
// through mpNext with the last surface met at its head.
static int sGroupSurfaces(CModelBsp *w, SWorldSurface **heads, bool &haveSky)
{
  int numGroups = 0;
  for (int i = 0; i < w->mNumSurfaces; i++) {
    SWorldSurface &s = w->mSurfaces[i];
    s.mpNext = nullptr;
    if ((s.mpTexInfo->mFlags & 4) && sTakeSky(s, haveSky))
      continue;
    if (!w->mpLightmaps || CV_r_FullBright.mVarInt)
      s.mLightmap = -2;
    int g = 0;
    while (g < numGroups && strcasecmp(heads[g]->mpTexInfo->mpName, s.mpTexInfo->mpName))
      g++;
    if (g < numGroups) {
      s.mpNext = heads[g];
      heads[g] = &s;
    } else if (numGroups < MAX_MAP_EFFECTORS) {
      heads[numGroups++] = &s;
    } else {
      gfLevelError("MAX_MAP_EFFECTORS");
    }
  }
  return numGroups;
}

static void sCollectColliders(CModelBsp *w)
{
  for (int i = 0; i < w->mNumLeafs; i++) {
    SLevelLeaf &leaf = w->mLeafs[i];
    gfHostFree(leaf.mppColliders);
    leaf.mppColliders = nullptr;
    leaf.mNumColliders = 0;
    int n = 0;
    for (int k = 0; k < leaf.mNumFaces; k++) {
      CREBase *e = leaf.mppFaces[k]->mpElement;
      if (e && (e->mFlags & REF_COLLIDER) && dynamic_cast<CRECollider *>(e))
        n++;
    }
    if (!n)
      continue;
    leaf.mppColliders = (CREBase **)gfHostAlloc(sizeof(CREBase *) * (size_t)n, "new");
    if (!leaf.mppColliders)
      continue;
    for (int k = 0; k < leaf.mNumFaces; k++) {
      CREBase *e = leaf.mppFaces[k]->mpElement;
      CRECollider *c = e && (e->mFlags & REF_COLLIDER) ? dynamic_cast<CRECollider *>(e) : nullptr;
      if (!c)
        continue;
      c->mCollideSlots[0] = c->mCollideSlots[1] = -1;
      leaf.mppColliders[leaf.mNumColliders++] = c;
    }
  }
}

static void sSoundEnvironments(CModelBsp *w)
{
  for (int i = 0; i < w->mNumBrushes; i++) {
    SWorldBrush &b = w->mBrushes[i];
    if (!(b.mContents & 0x40000) || !b.mNumSides)
      continue;
    SWorldTexInfo *t = w->mBrushSides[b.mFirstSide].mpTexInfo;
    // The shared "Clip" record stands for a side without texinfo.
    if (!t || t == gfClipTexInfo()) {
      b.mSndEnvironment = 0;
    } else if (t->mpEffector) {
      b.mSndEnvironment = t->mpEffector->mSndEnvironment;
    } else {
      int before = CEffector::mNumNormalEfs;
      SEffector *ef = sEfForName(t->mpName, -1, EEF_World, 0);
      if (!ef)
        continue;
      b.mSndEnvironment = ef->mSndEnvironment;
      // Only an effector this lookup made is given back: one found in the
      // table may be drawing surfaces.
      if (CEffector::mNumNormalEfs > before)
        sEfDelete(ef);
    }
  }
}

void CModelBsp::mfPrepareWorld()
{
  KOR_GUARD
  gfLevelLog(5, "\n  Creating World Effectors (%i elements)...\n", mNumSurfaces);
  int efsBefore = CEffector::mNumNormalEfs;
  CEffector::mSkyBox[0] = nullptr;
  CEffector::mpSkyEf = nullptr;
  CEffector::mSkyTint = SColorF(1, 1, 1, 1);
  CEffector::mLightning.mMap[0] = 0;
  bool haveSky = false;
  SWorldSurface **heads = (SWorldSurface **)gfHostAlloc(sizeof(SWorldSurface *) * MAX_MAP_EFFECTORS, "new");
  if (heads) {
    int numGroups = sGroupSurfaces(this, heads, haveSky);
    for (int g = 0; g < numGroups; g++)
      sFinishGroup(heads[g]);
    gfHostFree(heads);
  }
  CEffector::mpLightningEf =
      haveSky && CEffector::mLightning.mMap[0] ? sEfForName(CEffector::mLightning.mMap, -1, EEF_World, 0) : nullptr;
  sCollectColliders(this);
  sSoundEnvironments(this);
  gfLevelLog(5, "  Created %d Effectors!\n\n", mNumEffectorsAtSurfaces + CEffector::mNumNormalEfs - efsBefore);
  KOR_UNGUARD("CModelBsp::mfPrepareWorld")
}
