// Sections that declare system-wide data rather than how the effector is
// drawn: the host's light styles and surface materials, and the sky's
// lightning.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "LightMaterial.h"
#include "Script.h"

namespace {

// Each compile method walks its section's text with a CEfSectionReader over one of the keyword
// tables and branches on the id that mfNext returns. The results go to different places: light
// style strings go straight to a host callback, surface and light materials are written into
// records obtained through callbacks, and lightning settings fill mLightning. Each callback is
// tested for null before it is called. A missing argument is logged and the loop moves on, so one
// bad entry does not cost the rest of the section.
#define LIGHT_STYLE_KEYWORDS(X) \
  X(LS_ValueString, 1, "ValueString")
// The keyword list expands twice, into enum ids here and into table rows below, so an id and its
// word are always edited together. The {0, nullptr} row ends the table.
enum { LIGHT_STYLE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sLightStyleKeywords[] = {LIGHT_STYLE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define MATERIAL_KEYWORDS(X) \
  X(MT_Type, 1, "Type") \
  X(MT_Friction, 2, "Friction") \
  X(MT_FootSound, 3, "FootSound") \
  X(MT_RFootSound, 4, "RFootSound") \
  X(MT_HitSound, 5, "HitSound") \
  X(MT_ExplodeSound, 6, "ExplodeSound") \
  X(MT_AmbientSound, 7, "AmbientSound")
enum { MATERIAL_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sMaterialKeywords[] = {MATERIAL_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define LIGHTNING_KEYWORDS(X) \
  X(LN_Map, 1, "Map") \
  X(LN_Distance, 2, "Distance") \
  X(LN_Delay, 3, "Delay") \
  X(LN_SndVolume, 5, "SndVolume") \
  X(LN_SndDelay, 4, "SndDelay")
enum { LIGHTNING_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sLightningKeywords[] = {LIGHTNING_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define LIGHT_MATERIAL_KEYWORDS(X) \
  X(LM_Front, 1, "Front") \
  X(LM_Back, 2, "Back") \
  X(LM_Both, 3, "Both") \
  X(LM_Side, 4, "Side")
enum { LIGHT_MATERIAL_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sLightMaterialKeywords[] = {LIGHT_MATERIAL_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// Specular stands before Diffuse although its id is larger. The code branches on ids, so row
// position affects only how words are matched.
#define SIDE_KEYWORDS(X) \
  X(SP_Ambient, 1, "Ambient") \
  X(SP_Specular, 3, "Specular") \
  X(SP_Diffuse, 2, "Diffuse") \
  X(SP_Emission, 4, "Emission") \
  X(SP_Shininess, 5, "Shininess")
enum { SIDE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sSideKeywords[] = {SIDE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The initialiser is positional: its order must follow the member order of SLightMaterialSide, or
// colours would silently change places.
SLightMaterialSide sFront(const SLightMaterial *m)
{
  return {m->mFrontAmbient, m->mFrontDiffuse, m->mFrontSpecular, m->mFrontEmission, m->mFrontShininess};
}
SLightMaterialSide sBack(const SLightMaterial *m)
{
  return {m->mBackAmbient, m->mBackDiffuse, m->mBackSpecular, m->mBackEmission, m->mBackShininess};
}
void sSetFront(SLightMaterial *m, const SLightMaterialSide &s)
{
  m->mFrontAmbient = s.mAmbient;
  m->mFrontDiffuse = s.mDiffuse;
  m->mFrontSpecular = s.mSpecular;
  m->mFrontEmission = s.mEmission;
  m->mFrontShininess = s.mShininess;
}
void sSetBack(SLightMaterial *m, const SLightMaterialSide &s)
{
  m->mBackAmbient = s.mAmbient;
  m->mBackDiffuse = s.mDiffuse;
  m->mBackSpecular = s.mSpecular;
  m->mBackEmission = s.mEmission;
  m->mBackShininess = s.mShininess;
}

// Position gives the stored type number, counted from 1: "Stone" is 1 and "Mud" is 10. Inserting a
// word in the middle would renumber all those after it.
const char *const sMaterialTypes[] = {"Stone", "Glass", "Wood", "Water", "HotLava",
                                      "Metal", "Poison", "Soft", "Sand", "Mud"};

} // namespace

// Passes each ValueString to the host under the given style number. It returns 1 even when the
// effector is null or the number is out of range, so the result does not tell whether a style was
// set.
int CEffector::mfCompileLightStyle(SEffector *ef, int style, char *text)
{
  KOR_GUARD
  if (!ef)
    return 1;
  // The host indexes its style table with the number: keep it inside.
  if (style < 0 || style >= MAX_LIGHTSTYLES) {
    EF_LOG(3, "LightStyle %i out of range (0..%d) in Effector '%s' (skipping)!\n", style, MAX_LIGHTSTYLES - 1,
           ef->mName);
    return 1;
  }
  // Set only after the range check, so a rejected number leaves the effector unmarked.
  ef->mFlags |= EF_LIGHTSTYLE;
  CEfSectionReader reader(text, sLightStyleKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    if (gfEfMissing(arg))
      EF_LOG(3, "missing ValueString argument for LightStyle %i in Effector '%s'\n", style, ef->mName);
    else if (gSystemInfo.mpfnSetLightStyle)
      gSystemInfo.mpfnSetLightStyle(style, arg);
  }
  return 1;
  KOR_UNGUARD("CEffector::mfCompileLightStyle")
}

// Edits the host's own material record in place. Fields whose keywords are absent keep what the
// record already held, and the return value depends on the type and not on whether every line was
// understood.
int CEffector::mfCompileMaterial(SEffector *ef, const char *matName, char *text)
{
  KOR_GUARD
  if (!ef || !matName || !gSystemInfo.mpfnMaterialForName)
    return 0;
  SMaterial *m = gSystemInfo.mpfnMaterialForName(matName, 0);
  if (!m)
    return 0;
  ef->mFlags |= EF_MATERIALS;
  CEfSectionReader reader(text, sMaterialKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    const char *word = gfKeywordWord(sMaterialKeywords, id);
    if (gfEfMissing(arg)) {
      EF_LOG(3, "missing %s argument for material '%s' in Materials Effector '%s'\n", word, matName, ef->mName);
    } else if (id == MT_Type) {
      // 0 means no match. It is still stored after the message, which makes the method return 0
      // unless a later Type line supplies a known word.
      int type = 0;
      for (int i = 0; i < (int)(sizeof(sMaterialTypes) / sizeof(sMaterialTypes[0])); i++)
        if (!strcasecmp(arg, sMaterialTypes[i]))
          type = i + 1;
      if (!type)
        EF_LOG(3, "Unknown material type '%s' for material '%s' in Materials Effector '%s'\n", arg, matName,
               ef->mName);
      m->mType = type;
    } else if (id == MT_Friction) {
      m->mFriction = gfGetFloat(arg);
    } else {
      // The sound ids 3 to 7 must stay contiguous and in the order of this array. HitSound, for
      // example, is 5, and 5 - 3 selects slot 2, &m->mHitSound. Without a sound callback the slot
      // gets 0.
      int32_t *sounds[] = {&m->mFootSound, &m->mRFootSound, &m->mHitSound, &m->mExplodeSound, &m->mAmbientSound};
      *sounds[id - MT_FootSound] = gSystemInfo.mpfnSoundForName ? gSystemInfo.mpfnSoundForName(arg, 0) : 0;
    }
  }
  // Tests the record, not the text, so a type set before this call also counts. Friction and
  // sounds written above stay in the record even when 0 is returned.
  if (m->mType == 0)
    return 0;
  // Zero friction counts as unset, so a script that writes 0 ends up with 1.0 as well.
  if (m->mFriction == 0.0f)
    m->mFriction = 1.0f;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileMaterial")
}

// Resets the timing, distance and volume values to defaults before reading, so a section that
// names only some keywords gets defaults for the others and nothing from an earlier section. A
// null ef is accepted: the settings are still read, but no flag or description is written.
void CEffector::mfCompileLightning(SEffector *ef, char *text)
{
  KOR_GUARD
  SLightning &l = mLightning;
  l.mDistance[0] = 8192;
  l.mDistance[1] = 16384;
  l.mDelay[0] = 2;
  l.mDelay[1] = 10;
  l.mSndDelay[0] = 0.2f;
  l.mSndDelay[1] = 4;
  l.mSndVolume[0] = 0.5f;
  l.mSndVolume[1] = 1;
  l.mNextTime = 0;
  const char *efName = ef ? ef->mName : "";
  CEfSectionReader reader(text, sLightningKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    if (id == LN_Map) {
      if (gfEfMissing(arg)) {
        EF_LOG(3, "missing Map name in Lightning stage (Effector: '%s')\n", efName);
      } else {
        // Only a Map name marks the effector; a section with just distances or delays does not.
        if (ef)
          ef->mFlags |= EF_LIGHTNING;
        gfEfCopyBounded(l.mMap, (int)sizeof(l.mMap) - 1, arg);
      }
    } else {
      float *pair = id == LN_Distance ? l.mDistance : id == LN_Delay ? l.mDelay : id == LN_SndDelay ? l.mSndDelay
                                                                                                    : l.mSndVolume;
      const char *word = id == LN_Distance ? "Distance" : id == LN_Delay ? "Delay" : id == LN_SndDelay ? "SndDelay"
                                                                                                       : "SndVolume";
      if (gfEfMissing(arg)) {
        EF_LOG(3, "missing %s parms in Lightning stage (Effector: '%s')\n", word, efName);
      } else {
        // Parsed into a local array first, so an argument with no readable number leaves the
        // default pair untouched.
        float read[2];
        int n = gfGetFloats(arg, read, 2);
        if (n >= 1) {
          pair[0] = read[0];
          // A single number serves as both ends: "Delay 5" gives 5 and 5, while "Delay 3 8" gives
          // 3 and 8.
          pair[1] = n >= 2 ? read[1] : read[0];
        }
      }
    }
  }
  // The description table is indexed by effector slot, hence the bounds check before the copy.
  if (gSystemInfo.mMapToolMode && mpDescs && ef && ef->mIndex >= 0 && ef->mIndex < MAX_EF_SLOTS)
    mpDescs[ef->mIndex].mLightning = l;
  KOR_UNGUARD("CEffector::mfCompileLightning")
}

// Fills in the caller's side without clearing it first, so properties the block does not name keep
// the values passed in.
void CEffector::mfCompileSideMaterial(SEffector *ef, const char *matName, SLightMaterialSide *side, char *text)
{
  KOR_GUARD
  if (!side)
    return;
  const char *efName = ef ? ef->mName : "";
  CEfSectionReader reader(text, sSideKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    if (gfEfMissing(reader.mpValue)) {
      EF_LOG(3, "missing %s argument for LightMaterial '%s' in LightMaterials Effector '%s'\n", gfKeywordWord(sSideKeywords, id),
             matName ? matName : "", efName);
    } else if (id == SP_Shininess) {
      side->mShininess = gfGetFloat(reader.mpValue);
    } else {
      SColorF *c = id == SP_Ambient ? &side->mAmbient : id == SP_Diffuse ? &side->mDiffuse
                   : id == SP_Specular ? &side->mSpecular : &side->mEmission;
      gfGetColor(reader.mpValue, c);
    }
  }
  KOR_UNGUARD("CEffector::mfCompileSideMaterial")
}

int CEffector::mfCompileDeclareLightMaterial(SEffector *ef, const char *matName, char *text)
{
  KOR_GUARD
  if (!ef || !gEfCompilerOps.mpfnAddLightMaterial)
    return 0;
  SLightMaterial *m = gEfCompilerOps.mpfnAddLightMaterial(matName);
  if (!m)
    return 0;
  ef->mpLightMaterial = m;
  // Applies until a Side keyword says otherwise; an unrecognised Side word changes nothing.
  m->mSide = LMS_Both;
  const char *n = matName ? matName : "";
  CEfSectionReader reader(text, sLightMaterialKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *word = gfKeywordWord(sLightMaterialKeywords, id);
    if (id == LM_Side) {
      const char *arg = reader.mfArg();
      if (gfEfMissing(arg))
        EF_LOG(3, "missing Side argument for LightMaterial '%s' in LightMaterials Effector '%s'\n", n, ef->mName);
      else if (!strcasecmp(arg, "Front"))
        m->mSide = LMS_Front;
      else if (!strcasecmp(arg, "Back"))
        m->mSide = LMS_Back;
      else if (!strcasecmp(arg, "Both"))
        m->mSide = LMS_Both;
    } else if (gfEfMissing(reader.mpValue)) {
      EF_LOG(3, "missing %s properties for LightMaterial '%s' in LightMaterials Effector '%s'\n", word, n, ef->mName);
    } else if (id == LM_Front) {
      // The material keeps its two sides as flat fields, so one side is copied out, edited by
      // mfCompileSideMaterial and copied back.
      SLightMaterialSide side = sFront(m);
      mfCompileSideMaterial(ef, n, &side, reader.mpValue);
      sSetFront(m, side);
    } else {
      // Both starts from the back side and then overwrites the whole front. If the back shininess
      // is 10 and the block names only Ambient, the front shininess becomes 10 too.
      SLightMaterialSide side = sBack(m);
      mfCompileSideMaterial(ef, n, &side, reader.mpValue);
      sSetBack(m, side);
      if (id == LM_Both)
        sSetFront(m, side);
    }
  }
  return 0;
  KOR_UNGUARD("CEffector::mfCompileDeclareLightMaterial")
}
