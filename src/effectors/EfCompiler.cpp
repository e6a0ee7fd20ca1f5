// The effector compiler: the section loop over an ".Effector" body, the
// small sections it reads itself (Flare, TexProcedure, HW) and the Params
// section with its sky keywords. Script text is read in place; every name
// that reaches a fixed field is copied bounded, and everything from the
// script that is logged goes in as an argument.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "Render3D.h"
#include "RendElement.h"
#include "Script.h"

// Compiles the text of one effector into the fields, flags and owned objects of an SEffector.
// mfCompile walks the sections in script order and hands each body to a helper here or to another
// section compiler; Params bodies go through mfCompileParams, where sParamsKeyword picks the
// reader for each keyword. Work done by neighbours is reached through the hooks in this table,
// which start out null and are tested before use. Sky settings are static members of CEffector,
// and mbSkyBoxPending carries a SkyBox keyword to the end of mfCompile, where the last flags are
// set before mfPostCompile runs.
SEfCompilerOps gEfCompilerOps;

// Layer i has been compiled: warn about a layer after the first that would
// hide or depth-write over what is below it.
void gfEfWarnLayerOrder(const SEffector *ef, int i, uint32_t state)
{
  if (i <= 0 || (ef->mFlags & EF_BUMP))
    return;
  // A state word with nothing in its low byte counts as opaque. The two tests are independent, so
  // one layer can draw both warnings.
  if (!(state & 0xff))
    EF_LOG(3, "Effector '%s' has opaque maps defined after layer 0!!!\n", ef->mName);
  if (state & GS_DEPTHWRITE)
    EF_LOG(3, "Effector '%s' has depthmask enabled after layer 0!!!\n", ef->mName);
}

void gfEfDeleteElement(CREBase *element)
{
  // A null element is accepted, which lets sFlare pass the old client effect without checking that
  // there was one.
  if (element && gEfElementOps.mpfnDelete)
    gEfElementOps.mpfnDelete(element);
}

SEffectorDesc *gfEfDesc(const SEffector *ef)
{
  // The range check keeps mIndex inside the MAX_EF_SLOTS descriptions. Callers must expect null,
  // since outside map-tool mode that is the normal result.
  if (!gSystemInfo.mMapToolMode || !CEffector::mpDescs || !ef || ef->mIndex < 0 || ef->mIndex >= MAX_EF_SLOTS)
    return nullptr;
  return &CEffector::mpDescs[ef->mIndex];
}

bool gfEfCopyBounded(char *out, int room, const char *text)
{
  // Null text is copied as an empty string and counts as whole, so the result is true.
  if (!text)
    text = "";
  size_t n = strlen(text);
  // With room 127, a text of 127 characters fits and returns true; one of 200 is cut to 127, the
  // zero goes to out[127], and the result is false. room must not be negative, because the cast
  // would turn it into a huge size.
  bool whole = n <= (size_t)room;
  if (!whole)
    n = (size_t)room;
  memcpy(out, text, n);
  out[n] = 0;
  return whole;
}

namespace {

// One list yields both the ids and the table rows, so the two can't drift apart. Ids must be
// positive and unique but need not follow the row order. Words match by prefix, so a new word that
// begins with an existing one has to stand before it.
#define SECTION_KEYWORDS(X) \
  X(SEC_Params, 1, "Params") \
  X(SEC_Flare, 3, "Flare") \
  X(SEC_Layer, 2, "Layer") \
  X(SEC_SunFlares, 4, "SunFlares") \
  X(SEC_CurFlare, 5, "CurFlare") \
  X(SEC_DruvoMap, 11, "DruvoMap") \
  X(SEC_ClientEffect, 6, "ClientEffect") \
  X(SEC_Orient, 7, "Orient") \
  X(SEC_TexProcedure, 9, "TexProcedure") \
  X(SEC_LightStyle, 8, "LightStyle") \
  X(SEC_DeclareMaterial, 10, "DeclareMaterial") \
  X(SEC_DeclareLightMaterial, 12, "DeclareLightMaterial") \
  X(SEC_HW, 13, "HW")
enum { SECTION_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sSectionKeywords[] = {SECTION_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define PARAMS_KEYWORDS(X) \
  X(PK_NoMipmaps, 1, "NoMipmaps") \
  X(PK_NoSpots, 18, "NoSpots") \
  X(PK_Material, 19, "Material") \
  X(PK_PolygonOffset, 2, "PolygonOffset") \
  X(PK_FogParms, 3, "FogParms") \
  X(PK_FogGen, 4, "FogGen") \
  X(PK_Portal, 5, "Portal") \
  X(PK_Lightning, 6, "Lightning") \
  X(PK_DeformVertexes, 7, "DeformVertexes") \
  X(PK_NoDeformEdges, 20, "NoDeformEdges") \
  X(PK_TessSize, 8, "TessSize") \
  X(PK_SkyBox, 9, "SkyBox") \
  X(PK_SkyTessPoint, 10, "SkyTessPoint") \
  X(PK_SkySmoothZone0, 11, "SkySmoothZone0") \
  X(PK_SkySmoothZone1, 12, "SkySmoothZone1") \
  X(PK_SkyBorderColor, 14, "SkyBorderColor") \
  X(PK_SkySmoothLayersMask, 13, "SkySmoothLayersMask") \
  X(PK_Cull, 15, "Cull") \
  X(PK_FogOnly, 16, "FogOnly") \
  X(PK_Sort, 17, "Sort") \
  X(PK_Detail, 21, "Detail") \
  X(PK_NoDetail, 22, "NoDetail") \
  X(PK_Normal, 23, "Normal") \
  X(PK_BumpEval, 24, "BumpEval") \
  X(PK_BumpScale, 25, "BumpScale") \
  X(PK_BumpOffset, 26, "BumpOffset") \
  X(PK_SndEnvironment, 27, "SndEnvironment") \
  X(PK_LightMaterial, 28, "LightMaterial")
enum { PARAMS_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sParamsKeywords[] = {PARAMS_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define FOG_PARMS_KEYWORDS(X) \
  X(FP_Color, 1, "Color") \
  X(FP_Density, 2, "Density") \
  X(FP_Axis, 3, "Axis")
enum { FOG_PARMS_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sFogParmsKeywords[] = {FOG_PARMS_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

struct SSortName
{
  const char *mWord;
  int mSort;
};
// sSort compares whole words without regard to case, and the null word ends the search.
const SSortName sSortNames[] = {
  {"Portal", ES_Portal},         {"Sky", ES_Sky},     {"Opaque", ES_Opaque},
  {"Decal", ES_Decal},           {"SeeThrough", ES_SeeThrough}, {"Banner", ES_Banner},
  {"UnderWater", ES_UnderWater}, {"Water", ES_Water}, {"Additive", ES_Additive},
  {"Nearest", ES_Nearest},       {"FogOnly", ES_FogOnly}, {nullptr, 0},
};

// The position in this list is the number stored in mSndEnvironment: GENERIC is 0, ROOM is 2, CAVE
// is 8. Inserting or moving a name renumbers all that follow.
const char *const sSndEnvironments[] = {
  "GENERIC", "PADDEDCELL", "ROOM",      "BATHROOM",   "LIVINGROOM", "STONEROOM",     "AUDITORIUM",
  "CONCERTHALL", "CAVE",   "ARENA",     "CARPETEDHALLWAY", "HALLWAY", "STONECORRIDOR", "ALLEY",
  "FOREST",  "CITY",       "MOUNTAINS", "QUARRY",     "PLAIN",      "PARKINGLOT",    "SEWERPIPE",
  "UNDERWATER", "DRUGGED", "DIZZY",     "PSYCHOTIC",  nullptr,
};

// The order fixes which slot of mSkyBox each face lands in, from 0 for "rt" to 5 for "dn".
const char *const sSkyFaces[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

bool sMapTool() { return gSystemInfo.mMapToolMode != 0; }


// A keyword whose value the table gives no message for: still say so.
void sMissing(const SEffector *ef, int id)
{
  EF_LOG(3, "missing %s argument in Effector '%s'\n", gfKeywordWord(sParamsKeywords, id), ef->mName);
}

void sFogParms(SEffector *ef, char *body)
{
  // A nested reader over the body of one FogParms keyword; only the value form is accepted here,
  // and an entry without one is logged while the rest are still read.
  CEfSectionReader reader(body, sFogParmsKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    char *value = reader.mpValue;
    if (!value) {
      EF_LOG(3, "missing FogParms %s value in Effector '%s'\n", gfKeywordWord(sFogParmsKeywords, id),
             ef->mName);
      continue;
    }
    switch (id) {
    case FP_Color:
      gfGetColor(value, &ef->mFogColor);
      if (gbBGRA)
        gfEfSwapRedBlue(&ef->mFogColor);
      break;
    case FP_Density: ef->mFogDensity = gfGetFloat(value); break;
    case FP_Axis: ef->mFogAxis = gfGetInt(value); break;
    }
  }
}

void sSkyBox(SEffector *ef, const char *arg)
{
  // EF_SKY is not set here; mfCompile turns this mark into the flag once all sections have been
  // read.
  CEffector::mbSkyBoxPending = 1;
  for (int i = 0; i < 6; i++) {
    char face[KOR_MAX_PATH];
    // The argument is a base name: "night" asks for "night_rt", "night_bk" and so on. Without a
    // renderer the six slots become null.
    snprintf(face, sizeof(face), "%s_%s", arg, sSkyFaces[i]);
    CEffector::mSkyBox[i] = gRenderer ? gRenderer->mfLoadTexture(face, FT_SKYBOX, 0x65, 0) : nullptr;
  }
  const float w = 252.0f / 255.0f;
  const SColorF white(w, w, w, 1.0f);
  // SkyBox resets the shared sky values to defaults, so in a Params section it must come before
  // SkyTessPoint, SkySmoothZone0 and the like. A SkySmoothZone0 given earlier would be put back to
  // 2048.
  CEffector::mSkyPointColors[0] = white;
  CEffector::mSkyCornerColors[0] = white;
  CEffector::mSkySmoothCornerColors0[0] = white;
  CEffector::mSkySmoothCornerColors1[0] = white;
  CEffector::mSkyBorderColor = white;
  CEffector::mSkyTessPoint = SVector3(0, 0, 0);
  CEffector::mSkySmoothZone0 = 2048.0f;
  CEffector::mSkySmoothZone1 = 16384.0f;
  CEffector::mSkySmoothLayersMask = 1;
  // The map-tool description gets the same defaults. White has equal red and blue, so the order of
  // the channels makes no difference here.
  if (SEffectorDesc *d = gfEfDesc(ef)) {
    for (int k = 0; k < 4; k++)
      d->mSkyColors[0][k] = white;
    d->mSkyBorderColor = white;
    d->mSkySmoothZone0 = 2048.0f;
    d->mSkySmoothZone1 = 16384.0f;
    d->mSkySmoothLayersMask = 1;
    d->mSkyTessPoint = SVector3(0, 0, 0);
    if (!gfEfCopyBounded(d->mSkyBoxName, (int)sizeof(d->mSkyBoxName) - 1, arg))
      EF_LOG(3, "SkyBox name '%s' too long for the description of Effector '%s' (cut)\n", arg, ef->mName);
  }
}

// Stores 2 for no culling, 1 for back and 0 for front. Back and Front are compared by their first
// letters only, so a longer word such as "BackSided" is taken as well.
void sCull(SEffector *ef, const char *arg)
{
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing Cull argument in Effector '%s'\n", ef->mName);
    ef->mCull = 0;
    return;
  }
  ef->mFlags |= EF_CULL;
  if (!strcasecmp(arg, "None") || !strcasecmp(arg, "TwoSided") || !strcasecmp(arg, "Disable"))
    ef->mCull = 2;
  else if (!strncasecmp(arg, "Back", 4))
    ef->mCull = 1;
  else if (!strncasecmp(arg, "Front", 5))
    ef->mCull = 0;
  else
    EF_LOG(3, "invalid Cull parm '%s' in Effector '%s'\n", arg, ef->mName);
}

void sSort(SEffector *ef, const char *arg)
{
  if (gfEfMissing(arg)) {
    sMissing(ef, PK_Sort);
    return;
  }
  for (const SSortName *row = sSortNames; row->mWord; row++)
    if (!strcasecmp(row->mWord, arg)) {
      ef->eSort = row->mSort;
      return;
    }
  // Names were tried first; only a word that starts with a digit is read as a number, so a minus
  // sign ends up in the "Bad Sort value" message.
  if (arg[0] >= '0' && arg[0] <= '9') {
    // Script numbers are shifted by 6: "3" becomes class 9, "9" becomes 15, and "10" becomes 16
    // and is refused. The sum is made in long long so that a huge number can't overflow before the
    // range test. 0 is kept out because the post-compile pass reads it as "no class chosen", and
    // the sort key has four bits for the class.
    long long n = (long long)gfGetInt(arg) + 6;
    if (n >= 1 && n <= 15)
      ef->eSort = (int)n;
    else
      EF_LOG(3, "Sort value '%s' out of range in Effector '%s'\n", arg, ef->mName);
    return;
  }
  EF_LOG(3, "Bad Sort value '%s' in Effector '%s'\n", arg, ef->mName);
}

void sDetail(SEffector *ef, const char *arg)
{
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing Detail argument in Effector '%s'\n", ef->mName);
    return;
  }
  ef->mFlags |= EF_DETAIL;
  ef->mpDetail = gRenderer ? gRenderer->mfLoadTexture(arg, FT_DETAIL, 0, 0) : nullptr;
  // A texture marked FT_DEFAULT counts as a failed load. Pointer and flag are cleared together, so
  // after this EF_DETAIL is set exactly when mpDetail is not null.
  if (!ef->mpDetail || (ef->mpDetail->mTexFlags & FT_DEFAULT)) {
    ef->mpDetail = nullptr;
    ef->mFlags &= ~(uint32_t)EF_DETAIL;
  }
}

// Sets mNormalGen: 1 front, 2 back, 3 custom vector, 4 wave, 5 edge, 6 inverse edge. body is null
// when the kind was given with '='; a Wave then sets its mode but leaves mNormalWave untouched.
void sNormal(SEffector *ef, const char *arg, char *body)
{
  if (gfEfMissing(arg)) {
    sMissing(ef, PK_Normal);
    return;
  }
  if (!strcasecmp(arg, "Custom")) {
    ef->mNormalGen = 3;
    if (body)
      gfGetVector(body, &ef->mCustomNormal);
    else {
      EF_LOG(3, "missing Normal Custom vector in Effector '%s' (use 1 0 0)\n", ef->mName);
      ef->mCustomNormal = SVector3(1, 0, 0);
    }
  } else if (!strcasecmp(arg, "Wave")) {
    ef->mNormalGen = 4;
    if (body)
      CEffector::mfCompileWaveForm(&ef->mNormalWave, body);
  } else if (!strncasecmp(arg, "Front", 5))
    ef->mNormalGen = 1;
  else if (!strncasecmp(arg, "Back", 4))
    ef->mNormalGen = 2;
  else if (!strcasecmp(arg, "Edge"))
    ef->mNormalGen = 5;
  else if (!strcasecmp(arg, "InvEdge"))
    ef->mNormalGen = 6;
}

// Modes are 1 Druvo, 2 Eye and 3 Wave. A missing argument resets the mode to 0, while an unknown
// word leaves the earlier mode standing.
void sBumpEval(SEffector *ef, const char *arg, char *body)
{
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing BumpEval argument in Effector '%s'\n", ef->mName);
    ef->mBumpEval = 0;
    return;
  }
  if (!strcasecmp(arg, "Druvo"))
    ef->mBumpEval = 1;
  else if (!strcasecmp(arg, "Eye"))
    ef->mBumpEval = 2;
  else if (!strcasecmp(arg, "Wave")) {
    ef->mBumpEval = 3;
    if (body)
      CEffector::mfCompileWaveForm(&ef->mBumpWave, body);
  }
}

void sSndEnvironment(SEffector *ef, const char *arg)
{
  if (arg)
    for (int i = 0; sSndEnvironments[i]; i++)
      if (!strcasecmp(sSndEnvironments[i], arg)) {
        ef->mSndEnvironment = i;
        return;
      }
  // Reached for a null argument and for an unlisted name alike; mSndEnvironment keeps its earlier
  // value in both cases.
  EF_LOG(3, "Bad SndEnvironment value '%s' in Effector '%s'\n", arg ? arg : "", ef->mName);
}

// The sky keywords that only store a value (and copy it into the map-tool
// description).
void sSkyValue(SEffector *ef, int id, const char *arg)
{
  if (gfEfMissing(arg)) {
    EF_LOG(3, "missing %s argument in Effector '%s'\n", gfKeywordWord(sParamsKeywords, id), ef->mName);
    return;
  }
  SEffectorDesc *d = gfEfDesc(ef);
  switch (id) {
  case PK_SkyTessPoint:
    gfGetVector(arg, &CEffector::mSkyTessPoint);
    if (d)
      d->mSkyTessPoint = CEffector::mSkyTessPoint;
    break;
  case PK_SkySmoothZone0:
    CEffector::mSkySmoothZone0 = gfGetFloat(arg);
    if (d)
      d->mSkySmoothZone0 = CEffector::mSkySmoothZone0;
    break;
  case PK_SkySmoothZone1:
    CEffector::mSkySmoothZone1 = gfGetFloat(arg);
    if (d)
      d->mSkySmoothZone1 = CEffector::mSkySmoothZone1;
    break;
  case PK_SkyBorderColor:
    gfGetColor(arg, &CEffector::mSkyBorderColor);
    // The description takes the colour as the script wrote it, so this copy has to be made before
    // red and blue are exchanged for the renderer.
    if (d)
      d->mSkyBorderColor = CEffector::mSkyBorderColor;
    if (gbBGRA)
      gfEfSwapRedBlue(&CEffector::mSkyBorderColor);
    break;
  case PK_SkySmoothLayersMask:
    CEffector::mSkySmoothLayersMask = gfGetInt(arg);
    if (d)
      d->mSkySmoothLayersMask = CEffector::mSkySmoothLayersMask;
    break;
  }
}

void sParamsKeyword(SEffector *ef, int id, const char *name, char *value)
{
  // A quoted name wins over the value even when it is empty, so Material '' is reported as
  // missing. This differs from gfEfArg, which falls back to the value when the name is empty.
  const char *arg = name ? name : value;
  char *body = value;
  switch (id) {
  case PK_NoMipmaps: ef->mFlags |= EF_NOMIPMAPS; break;
  case PK_NoSpots: ef->mFlags |= EF_NOSPOTS; break;
  case PK_Material:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing Material name in Effector '%s'\n", ef->mName);
    else if (gSystemInfo.mpfnMaterialForName)
      ef->mpMaterial = gSystemInfo.mpfnMaterialForName(arg, 1);
    break;
  case PK_PolygonOffset: ef->mFlags |= EF_POLYGONOFFSET; break;
  case PK_FogParms:
    if (body)
      sFogParms(ef, body);
    else
      sMissing(ef, id);
    break;
  case PK_FogGen:
    if (body)
      CEffector::mfCompileWaveForm(&ef->mFogGen, body);
    else
      sMissing(ef, id);
    break;
  // Writes the same field as the Sort keyword, so whichever of the two comes later in the script
  // decides.
  case PK_Portal: ef->eSort = ES_Portal; break;
  case PK_Lightning:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing Lightning name in Effector '%s'\n", ef->mName);
    else if (body)
      CEffector::mfCompileLightning(ef, body);
    break;
  case PK_DeformVertexes: CEffector::mfCompileDeform(ef, name, body); break;
  case PK_NoDeformEdges: ef->mFlags |= EF_NODEFORMEDGES; break;
  // The effector itself records only that a size was given; the number goes to the map-tool
  // description and is dropped outside that mode.
  case PK_TessSize:
    ef->mFlags2 |= EF2_TESSSIZE;
    if (SEffectorDesc *d = gfEfDesc(ef))
      if (arg)
        d->mTessSize = gfGetInt(arg);
    break;
  case PK_SkyBox:
    if (gfEfMissing(arg))
      EF_LOG(3, "missing SkyBox argument in Effector '%s'\n", ef->mName);
    else
      sSkyBox(ef, arg);
    break;
  case PK_SkyTessPoint:
  case PK_SkySmoothZone0:
  case PK_SkySmoothZone1:
  case PK_SkyBorderColor:
  case PK_SkySmoothLayersMask: sSkyValue(ef, id, arg); break;
  case PK_Cull: sCull(ef, arg); break;
  case PK_FogOnly: ef->mFlags |= EF_FOGONLY; break;
  case PK_Sort: sSort(ef, arg); break;
  case PK_Detail: sDetail(ef, arg); break;
  case PK_NoDetail: ef->mFlags |= EF_NODETAIL; break;
  // Their parameters follow a quoted kind ('Custom', 'Wave'); a kind given
  // with '=' has none.
  case PK_Normal: sNormal(ef, arg, name ? value : nullptr); break;
  case PK_BumpEval: sBumpEval(ef, arg, name ? value : nullptr); break;
  case PK_BumpScale:
  case PK_BumpOffset:
    if (gfEfMissing(arg))
      sMissing(ef, id);
    else if (id == PK_BumpScale)
      ef->mBumpScale = gfGetFloat(arg);
    else
      ef->mBumpOffset = gfGetFloat(arg);
    break;
  case PK_SndEnvironment: sSndEnvironment(ef, arg); break;
  case PK_LightMaterial:
    if (gfEfMissing(arg))
      sMissing(ef, id);
    else if (gEfCompilerOps.mpfnGetLightMaterial)
      ef->mpLightMaterial = gEfCompilerOps.mpfnGetLightMaterial(arg);
    break;
  }
}

// "Class::Name": the class and the procedure name, split at ':' characters.
void sTexProcedure(SEffector *ef, const char *name, char *value)
{
  if (gfEfMissing(name)) {
    EF_LOG(3, "missing TexProcedure name in Procedures Effector (skipping)!\n");
    return;
  }
  // strtok_r writes zeros into the text it splits, so it works on a copy and name stays whole for
  // the messages.
  char buf[256];
  gfEfCopyBounded(buf, (int)sizeof(buf) - 1, name);
  char *save = nullptr;
  // Empty pieces are skipped, so "Class::Name" gives "Class" and then "Name", just as "Class:Name"
  // would. Anything after a further colon is ignored.
  char *cls = strtok_r(buf, ":", &save);
  if (!cls) {
    EF_LOG(3, "unknown procedure class (%s) in Procedure Effector (skipping)!\n", name);
    return;
  }
  char *proc = strtok_r(nullptr, ":", &save);
  if (!proc) {
    EF_LOG(3, "unknown procedure name for class (%s) in Procedure Effector (skipping)!\n", cls);
    return;
  }
  // Holds the procedure's place in the registry; -1 stands for no hook or a procedure not
  // registered, and keeps it off the list below.
  int countBefore = -1;
  CTexProcedure *p = gEfCompilerOps.mpfnProcCreate ? gEfCompilerOps.mpfnProcCreate(cls, proc) : nullptr;
  if (!p) {
    // The factory knows no such class: nothing is declared.
    EF_LOG(3, "unknown procedure class (%s) in Procedure Effector (skipping)!\n", cls);
    return;
  }
  // Set only once a procedure exists, so a section with a bad class or name leaves the effector's
  // flags alone.
  ef->mFlags |= EF_TEXPROCEDURE;
  // The list names the procedure the section declared, found or new.
  if (gEfCompilerOps.mpfnProcIndex)
    countBefore = gEfCompilerOps.mpfnProcIndex(p);
  if (sMapTool() && gEfProcLists && ef->mIndex >= 0 && ef->mIndex < MAX_EF_SLOTS && countBefore >= 0)
    gEfProcLists[ef->mIndex].Add(countBefore);
  // A section without a body still declares its procedure; there is just nothing to load.
  if (value && gEfCompilerOps.mpfnProcLoad)
    gEfCompilerOps.mpfnProcLoad(p, value);
}

void sFlare(SEffector *ef, char *value)
{
  CREBase *e = gEfCompilerOps.mpfnNewClientEffect ? gEfCompilerOps.mpfnNewClientEffect(ERE_FlareProp) : nullptr;
  if (!e)
    return;
  // The new element is compiled before the old one is deleted, so a failing Flare section leaves
  // the present client effect in place. Unlike ClientEffect, which is skipped when one exists,
  // Flare replaces it.
  if (!e->mfCompile(ef, value)) {
    gfEfDeleteElement(e);
    return;
  }
  // The replaced client effect is the effector's own; it goes with it.
  gfEfDeleteElement(ef->mpClientEffect);
  ef->mpClientEffect = e;
}

void sCheckLayerOrder(SEffector *ef, int i)
{
  // The index is checked against the array before the layer's state is read.
  if (i < ef->mLayers.Num())
    gfEfWarnLayerOrder(ef, i, ef->mLayers[i].mState);
}

// True means the section must be skipped, and the message has already been logged.
bool sNoBody(const SEffector *ef, int id, const char *value)
{
  if (value)
    return false;
  EF_LOG(3, "missing %s section body in Effector '%s' (skipping)\n", gfKeywordWord(sSectionKeywords, id),
         ef->mName);
  return true;
}

} // namespace

// Returns 1 in every case, even for a null effector or text, so the result tells a caller nothing
// about bad keywords; those are only logged. Keywords take effect in script order, and a repeated
// one acts on top of the earlier.
int CEffector::mfCompileParams(SEffector *ef, char *text)
{
  KOR_GUARD
  if (!ef || !text)
    return 1;
  CEfSectionReader reader(text, sParamsKeywords);
  int id;
  while ((id = reader.mfNext()) > 0)
    sParamsKeyword(ef, id, reader.mpName, reader.mpValue);
  return 1;
  KOR_UNGUARD("CEffector::mfCompileParams")
}

SEffector *CEffector::mfCompile(SEffector *ef, char *body)
{
  KOR_GUARD
  if (!ef)
    return nullptr;
  // Counts the layers compiled so far and is also the index the next one gets.
  int i = 0;
  CEfSectionReader reader(body, sSectionKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    char *name = reader.mpName, *value = reader.mpValue;
    switch (id) {
    case SEC_Params:
      if (!sNoBody(ef, id, value))
        mfCompileParams(ef, value);
      break;
    case SEC_Layer:
      if (sNoBody(ef, id, value))
        break;
      if (!mfCompileLayer(ef, i, value, nullptr)) {
        // Cuts off whatever the failed layer left behind and keeps i, so the next section reuses
        // the index. When the second of three layers fails, the third is compiled as layer 1.
        gfEfResizeLayers(ef, i);
        break;
      }
      sCheckLayerOrder(ef, i);
      i++;
      break;
    case SEC_Flare:
      if (!sNoBody(ef, id, value))
        sFlare(ef, value);
      break;
    case SEC_SunFlares:
      if (!sNoBody(ef, id, value))
        mfCompileSunFlares(ef, name, value);
      break;
    case SEC_CurFlare: mfCompileCurFlare(ef, value); break;
    case SEC_DruvoMap:
      if (!sNoBody(ef, id, value))
        mfCompileDruvoMap(ef, value);
      break;
    case SEC_ClientEffect:
      // The first client effect wins here; this check is also what lets mfClEfCompile store its
      // element without releasing an older one.
      if (ef->mpClientEffect)
        EF_LOG(3, "ClientEffect already defined in Effector '%s' (skipping)!\n", ef->mName);
      else if (!sNoBody(ef, id, value))
        mfClEfCompile(ef, value, name);
      break;
    case SEC_Orient:
      if (gfEfMissing(name))
        EF_LOG(3, "missing Orients number in Orient Effector (skipping)!\n");
      else if (!sNoBody(ef, id, value)) {
        // The number comes from the quoted name and the orientation data from the body, so both
        // must be present before EF_ORIENT is set.
        mfCompileOrient(ef, gfGetInt(name), value);
        ef->mFlags |= EF_ORIENT;
      }
      break;
    case SEC_LightStyle:
      if (gfEfMissing(name))
        EF_LOG(3, "missing LightStyle number in LightStyles Effector (skipping)!\n");
      else if (!sNoBody(ef, id, value))
        mfCompileLightStyle(ef, gfGetInt(name), value);
      break;
    case SEC_TexProcedure: sTexProcedure(ef, name, value); break;
    case SEC_DeclareMaterial:
      if (gfEfMissing(name))
        EF_LOG(3, "missing Material name in 'Materials' Effector (skipping)!\n");
      else if (!sNoBody(ef, id, value))
        mfCompileMaterial(ef, name, value);
      break;
    case SEC_DeclareLightMaterial:
      if (gfEfMissing(name))
        EF_LOG(3, "missing DeclareLightMaterial name in Effector '%s' (skipping)!\n", ef->mName);
      else if (!sNoBody(ef, id, value))
        mfCompileDeclareLightMaterial(ef, name, value);
      break;
    case SEC_HW:
      if (!sNoBody(ef, id, value))
        if (SEfTechnique *t = mfCompileHW(ef, value)) {
          // An unchanged count after Add means the list did not take the technique. Nothing else
          // would own it then, so it is deleted here.
          int before = ef->mTechniques.Num();
          ef->mTechniques.Add(t);
          if (ef->mTechniques.Num() == before)
            gfDeleteTechnique(t);
        }
      break;
    }
  }
  // The mark is a static member, so it has to be cleared here; left standing, it would make the
  // next compiled effector a sky too.
  if (mbSkyBoxPending) {
    mbSkyBoxPending = 0;
    ef->mFlags |= EF_SKY;
  }
  // Must follow the sky step above, because a sky without any layer gets EF_SCRIPTLAYERS only
  // through EF_SKY. A fog-only effector qualifies the same way.
  if (i > 0 || (ef->mFlags & (EF_SKY | EF_FOGONLY)))
    ef->mFlags |= EF_SCRIPTLAYERS;
  // Comes last because it derives the sort key from eSort, which any Params section may still have
  // changed.
  mfPostCompile(ef);
  return ef;
  KOR_UNGUARD("CEffector::mfCompile")
}
