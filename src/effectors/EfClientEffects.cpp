// The ClientEffect section, which gives an effector a render element of its
// own (blended polygons, sprays, trees, terrain, flares, the sky-zone marker),
// and the DruvoMap section, the surface and light-compiler parameters the
// host's map tools read.
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "RendElement.h"
#include "Script.h"

namespace {

// Turns two section bodies of an effector script into data the effector owns. mfClEfCompile looks
// the section's quoted kind up in a name table, has the factory in gEfCompilerOps build a matching
// element, lets that element read the body, and stores it in mpClientEffect only when that
// succeeds. mfCompileDruvoMap works only in map-tool mode: it hangs a fresh zero-filled record on
// mpMapParams, then takes the keywords one by one, trying the plain switches first, then the
// flag-bit table, and last the keywords that need a value.
struct SClientEffectKind
{
  const char *mName;
  int mType;
};
// Compared in this order.
const SClientEffectKind sClientEffectKinds[] = {
  {"PolyBlend", ERE_PolyBlend}, {"AnimPolyBlend", ERE_AnimPolyBlend}, {"ParticleSpray", ERE_ParticleSpray},
  {"Tree", ERE_Tree},           {"Terrain", ERE_Terrain},            {"Flare", ERE_FlareProp},
  {"SkyZone", ERE_SkyZone},     {nullptr, 0},
};

// Numbering starts at 1 because a result of 0 or less from the section reader ends the loop in
// mfCompileDruvoMap; a keyword numbered 0 would stop the section there.
enum
{
  DM_TransHole = 1, DM_LMRes, DM_Sky, DM_NoImpact, DM_Structural, DM_Fog, DM_AreaPortal, DM_Trans, DM_Origin,
  DM_Water, DM_Slime, DM_Lava, DM_NoSkyLight, DM_NoSolid, DM_PlayerClip, DM_MonsterClip, DM_NoLightmap,
  DM_NoDamage, DM_Hint, DM_NoDraw, DM_SurfLight, DM_SurfColor, DM_SurfLStyle, DM_SunParms, DM_LFType,
  DM_LFScale, DM_LFNormalizedColor, DM_LFPerPixel, DM_LFFunc, DM_MapTexture, DM_Mins, DM_Maxs,
};

// Prefix matching: "TransHole" stands before "Trans".
const SKeywordDesc sDruvoMapKeywords[] = {
  {DM_LMRes, "LMRes"},
  {DM_TransHole, "TransHole"},
  {DM_Mins, "Mins"},
  {DM_Maxs, "Maxs"},
  {DM_NoLightmap, "NoLightmap"},
  {DM_NoDraw, "NoDraw"},
  {DM_NoSolid, "NoSolid"},
  {DM_NoDamage, "NoDamage"},
  {DM_NoImpact, "NoImpact"},
  {DM_Hint, "Hint"},
  {DM_Fog, "Fog"},
  {DM_Sky, "Sky"},
  {DM_AreaPortal, "AreaPortal"},
  {DM_Trans, "Trans"},
  {DM_Structural, "Structural"},
  {DM_Water, "Water"},
  {DM_Slime, "Slime"},
  {DM_Lava, "Lava"},
  {DM_PlayerClip, "PlayerClip"},
  {DM_MonsterClip, "MonsterClip"},
  {DM_Origin, "Origin"},
  {DM_SurfLight, "SurfLight"},
  {DM_SurfLStyle, "SurfLStyle"},
  {DM_SurfColor, "SurfColor"},
  {DM_SunParms, "SunParms"},
  {DM_MapTexture, "MapTexture"},
  {DM_NoSkyLight, "NoSkyLight"},
  {DM_LFType, "LFType"},
  {DM_LFFunc, "LFFunc"},
  {DM_LFScale, "LFScale"},
  {DM_LFPerPixel, "LFPerPixel"},
  {DM_LFNormalizedColor, "LFNormalizedColor"},
  {0, nullptr},
};

// The flag keywords: bits of the surface flags and of the contents.
struct SMapFlagBits
{
  int mId;
  uint32_t mSurfFlags;
  uint32_t mContents;
};
// Rows are ORed into the record, so keywords add up: Water followed by Slime gives contents
// 0x80000020 | 0x80000010 = 0x80000030. PlayerClip is the one row with bits in both words.
const SMapFlagBits sMapFlagBits[] = {
  {DM_TransHole, 0x800000, 0},         {DM_NoLightmap, 0x200000, 0},
  {DM_NoDraw, 0x80, 0},                {DM_NoSolid, 0, 0x80000000u},
  {DM_NoDamage, 0x1000000, 0},         {DM_NoImpact, 0x200, 0},
  {DM_Hint, 0x100, 0},                 {DM_Fog, 0, 0x80000080u},
  {DM_Sky, 0x4, 0},                    {DM_AreaPortal, 0, 0x80008000u},
  {DM_Trans, 0, 0x10000000},           {DM_Structural, 0, 0x800},
  {DM_Water, 0, 0x80000020u},          {DM_Slime, 0, 0x80000010u},
  {DM_Lava, 0, 0x80000008u},           {DM_PlayerClip, 0x2000000, 0x80010000u},
  {DM_MonsterClip, 0, 0x80020000u},    {DM_Origin, 0, 0x81000000u},
};

// Returns false for an id without a row, which tells mfCompileDruvoMap to treat the keyword as one
// that needs a value.
bool sApplyFlagBits(SMapSurfParams *p, int id)
{
  for (const SMapFlagBits &row : sMapFlagBits)
    if (row.mId == id) {
      p->mSurfFlags |= row.mSurfFlags;
      p->mContents |= row.mContents;
      return true;
    }
  return false;
}

int sLFType(const char *word)
{
  if (!strcasecmp(word, "Color"))
    return 1;
  if (!strcasecmp(word, "Alpha"))
    return 2;
  // Either order gives 3, the bits of Color (1) and Alpha (2) together.
  if (!strcasecmp(word, "AlphaColor") || !strcasecmp(word, "ColorAlpha"))
    return 3;
  // 0 means unknown: sApplyValue then logs the word and leaves mLFType as it was.
  return 0;
}

// A valued keyword; the value is present.
void sApplyValue(SMapSurfParams *p, SEffector *ef, int id, const char *arg)
{
  switch (id) {
  case DM_LMRes: p->mLMRes = gfGetInt(arg); break;
  case DM_Mins: gfGetVector(arg, &p->mMins); break;
  case DM_Maxs: gfGetVector(arg, &p->mMaxs); break;
  case DM_SurfLight: p->mSurfLight = gfGetFloat(arg); break;
  case DM_SurfLStyle: p->mSurfLStyle = gfGetInt(arg); break;
  // The map tools read the colour as written: no red-blue exchange.
  case DM_SurfColor: gfGetColor(arg, &p->mSurfColor); break;
  // The room passed is one less than the array, which leaves the byte for the terminating zero;
  // longer text is cut without a message.
  case DM_SunParms: gfEfCopyBounded(p->mSunParms, (int)sizeof(p->mSunParms) - 1, arg); break;
  case DM_MapTexture: gfEfCopyBounded(p->mMapTexture, (int)sizeof(p->mMapTexture) - 1, arg); break;
  case DM_LFScale: p->mLFScale = gfGetFloat(arg); break;
  case DM_LFType:
    if (int t = sLFType(arg))
      p->mLFType = t;
    else
      EF_LOG(3, "Unknown LFType '%s' in Effector '%s'\n", arg, ef->mName);
    break;
  case DM_LFFunc:
    if (!strcasecmp(arg, "Modulate"))
      p->mLFFunc = 1;
    else
      EF_LOG(3, "Unknown LFFunc '%s' in Effector '%s'\n", arg, ef->mName);
    break;
  }
}

} // namespace

void CEffector::mfClEfCompile(SEffector *ef, char *text, const char *kind)
{
  KOR_GUARD
  if (!ef)
    return;
  if (gfEfMissing(kind)) {
    EF_LOG(3, "missing parameter in ClientEffect for Effector '%s' (skipping)\n", ef->mName);
    return;
  }
  // 0 doubles as "not found", so a table row whose ERE_ number was 0 would be reported as unknown.
  int type = 0;
  for (const SClientEffectKind *k = sClientEffectKinds; k->mName; k++)
    if (!strcasecmp(kind, k->mName)) {
      type = k->mType;
      break;
    }
  if (!type) {
    EF_LOG(3, "unknown ClientEffect (%s) in Effector '%s' (skipping)\n", kind, ef->mName);
    return;
  }
  CREBase *e = gEfCompilerOps.mpfnNewClientEffect ? gEfCompilerOps.mpfnNewClientEffect(type) : nullptr;
  if (!e)
    return;
  // The element reports its own problems; one that fails is not kept.
  if (!e->mfCompile(ef, text)) {
    gfEfDeleteElement(e);
    return;
  }
  // The old pointer is overwritten, not released, so the caller must make sure there is none;
  // mfCompile does so by skipping a ClientEffect section when an element is already set.
  ef->mpClientEffect = e;
  KOR_UNGUARD("CEffector::mfClEfCompile")
}

void CEffector::mfCompileDruvoMap(SEffector *ef, char *text)
{
  KOR_GUARD
  if (!ef || !gSystemInfo.mMapToolMode)
    return;
  // Allocated before the old record is released, so when the host gives no room the earlier record
  // stays in place.
  SMapSurfParams *p = (SMapSurfParams *)gfAllocZero(sizeof(SMapSurfParams), "new");
  if (!p)
    return;
  // A second section starts a new record; the earlier one is the effector's
  // own and would otherwise be lost.
  gfHostFree(ef->mpMapParams);
  ef->mpMapParams = p;
  CEfSectionReader reader(text, sDruvoMapKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    if (id == DM_NoSkyLight)
      p->mbNoSkyLight = 1;
    else if (id == DM_LFPerPixel)
      p->mbLFPerPixel = 1;
    else if (id == DM_LFNormalizedColor)
      p->mbLFNormalizedColor = 1;
    else if (!sApplyFlagBits(p, id)) {
      const char *arg = reader.mfArg();
      // A valued keyword without a value is skipped silently; its field keeps the zero of the
      // allocation or what an earlier keyword stored.
      if (!gfEfMissing(arg))
        sApplyValue(p, ef, id, arg);
    }
  }
  KOR_UNGUARD("CEffector::mfCompileDruvoMap")
}
