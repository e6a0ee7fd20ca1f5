// The effector table: 2048 slots (normal effectors from the bottom, copies
// from slot 1536), the lookup by name with its fall-backs, copies, deletion,
// the default and system effectors, starting and clearing the system.
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "Effector.h"
#include "HostCalls.h"
#include "Render3D.h"
#include "Script.h"

// The start-up steps are logged only the first time the defaults are built.
static void sLog4(const char *text)
{
  if (!CEffector::mbDefaultsBuilt)
    gfHostLog(4, "%s", text);
}

static STexPic *sWhiteTexture() { return gRenderer ? gRenderer->mpWhiteTexture : nullptr; }

static TDrawFunc sDrawFunc(int kind) { return gRenderer ? gRenderer->mfGetDrawFunc(kind) : nullptr; }

// The table's storage: 2048 null slots, allocated once per start.
static bool sTableReady()
{
  TArray<SEffector *> &t = CEffector::mEffectorTable;
  if (t.mpData && t.mnMax >= MAX_EF_SLOTS)
    return true;
  SEffector **p = (SEffector **)gfHostRealloc(t.mpData, sizeof(SEffector *) * MAX_EF_SLOTS, "TArray");
  if (!p)
    return false;
  memset(p, 0, sizeof(SEffector *) * MAX_EF_SLOTS);
  t.mpData = p;
  t.mnMax = MAX_EF_SLOTS;
  return true;
}

static SEffector *&sSlot(int i) { return CEffector::mEffectorTable.mpData[i]; }

static void sDestroy(SEffector *ef)
{
  if (!ef)
    return;
  ef->~SEffector();
  gfHostFree(ef);
}

// Every effector of the table from slot first on is freed and its slot
// emptied, the slot before the effector goes when emptyFirst is set.
static void sDestroyFrom(int first, bool emptyFirst)
{
  const int end = CEffector::mEffectorTable.mnMax;
  for (int i = gfNextNonNull(CEffector::mEffectorTable.mpData, first, end); i < end;
       i = gfNextNonNull(CEffector::mEffectorTable.mpData, i + 1, end)) {
    SEffector *ef = sSlot(i);
    if (emptyFirst)
      sSlot(i) = nullptr;
    sDestroy(ef);
    sSlot(i) = nullptr;
  }
}

// A pointer of the system's that named a freed effector is cleared.
static void sForget(SEffector *ef)
{
  SEffector **refs[] = {&CEffector::mpDefaultEf, &CEffector::mpStencilShadowEf, &CEffector::mpModelDefaultEf,
                        &CEffector::mpSkyEf, &CEffector::mLightning.mpMapEf};
  for (SEffector **r : refs)
    if (*r == ef)
      *r = nullptr;
}

static uint32_t sSortKey(int sort, int slot) { return ((uint32_t)sort & 0xF) << 28 | ((uint32_t)slot & 0x7FF) << 7; }

SEffector *CEffector::mfAlloc(int kind, int slot)
{
  if (!sTableReady())
    return nullptr;
  bool raise = false;
  if (kind == EEF_Copy) {
    slot = -1;
    for (int i = mFirstCopyEf; i < MAX_COPY_EFFECTORS; i++) {
      if (!sSlot(i)) {
        slot = i;
        break;
      }
    }
    if (slot < 0) {
      gSystemInfo.mLog->mfLog(3, "MAX_COPY_EFFECTORS hit\n");
      return nullptr;
    }
  } else {
    if (mNumNormalEfs >= mMaxNormalEfs) {
      gSystemInfo.mLog->mfLog(3, "MAX_EFFECTORS hit\n");
      return nullptr;
    }
    // An offered slot must be a free normal slot below the count.
    if (slot < 0 || slot >= mNumNormalEfs || sSlot(slot)) {
      slot = mNumNormalEfs;
      raise = true;
    }
  }
  void *block = gfAllocZero(sizeof(SEffector), "new SEffector");
  if (!block) {
    gSystemInfo.mLog->mfError("CEffector::mfAlloc: Can't allocate effector %d\n", slot);
    return nullptr;
  }
  SEffector *ef = new (block) SEffector();
  if (raise)
    mNumNormalEfs++;
  sSlot(slot) = ef;
  ef->mIndex = slot;
  if (kind == EEF_Model && gfHostVarInt("r_MotModelRenderType", 1) == 0)
    ef->mpDrawFunc = sDrawFunc(2);
  else if (kind == EEF_2D)
    ef->mpDrawFunc = sDrawFunc(4);
  else
    ef->mpDrawFunc = sDrawFunc(0);
  ef->mType = kind;
  return ef;
}

// Appends one zero layer with one new texture unit; null when the host has no room.
static SEfLayer *sAddLayer(SEffector *ef)
{
  int i = ef->mLayers.Num();
  if (!ef->mLayers.Grow(1))
    return nullptr;
  SEfLayer *layer = &ef->mLayers[i];
  memset((void *)layer, 0, sizeof(SEfLayer));
  layer->mfAddTexLayers(1);
  return layer;
}

// "<default>" and "<Stencil Shadow>": one depth-writing layer showing white.
static SEffector *sBuildDefault(int kind, const char *name)
{
  SEffector *ef = CEffector::mfAlloc(kind, -1);
  if (!ef)
    return nullptr;
  snprintf(ef->mName, sizeof(ef->mName), "%s", name);
  if (SEfLayer *layer = sAddLayer(ef)) {
    layer->mState = GS_DEPTHWRITE;
    if (layer->mTexLayers.Num() > 0)
      layer->mTexLayers[0]->mpTexPic = sWhiteTexture();
  }
  CEffector::mfPostCompile(ef);
  return ef;
}

// A system effector by name: true when it was compiled from a script.
static bool sCompileSystem(const char *name, int kind, SEffector **out = nullptr)
{
  SEffector *ef = CEffector::mfForName(name, -1, kind, 0);
  if (out)
    *out = ef;
  bool ok = ef && !(ef->mFlags & EF_NOSCRIPT);
  sLog4(ok ? "Ok.\n" : "Fail.\n");
  return ok;
}

void CEffector::mfInitDefaults()
{
  sLog4("Construct Effector '<Default>'...");
  mpDefaultEf = sBuildDefault(EEF_System, "<default>");
  sLog4(mpDefaultEf ? "Ok.\n" : "Fail.\n");

  sLog4("Construct Effector '<Stencil Shadow>'...");
  mpStencilShadowEf = sBuildDefault(EEF_Model, "<Stencil Shadow>");
  if (mpStencilShadowEf) {
    // The key keeps the class the post-compile pass gave it.
    mpStencilShadowEf->eSort = 14;
    mpStencilShadowEf->mFlags |= EF_LIGHTING;
  }
  sLog4(mpStencilShadowEf ? "Ok.\n" : "Fail.\n");

  sLog4("Compile System Effector 'SunFlares'...");
  sCompileSystem("SunFlares", EEF_System);
  sLog4("Compile System Effector 'Orients'...");
  sCompileSystem("Orients", EEF_System);
  sLog4("Compile System Effector 'LightStyles'...");
  sCompileSystem("LightStyles", EEF_System);

  sLog4("Compile System Effector 'Procedures'...");
  SEffector *ef = mfForName("Procedures", -1, EEF_System, 0);
  if (!ef || (ef->mFlags & EF_NOSCRIPT)) {
    sLog4("Fail.\n");
  } else {
    int t = 1;
    for (;; t++) {
      char name[32];
      snprintf(name, sizeof(name), "Procedures%d", t);
      ef = mfForName(name, -1, EEF_System, 0);
      if (!ef || (ef->mFlags & EF_NOSCRIPT))
        break;
    }
    if (!mbDefaultsBuilt && gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(4, "Ok (%d Files).\n", t);
  }

  sLog4("Compile System Effector 'Materials'...");
  sCompileSystem("Materials", EEF_System);
  sLog4("Compile System Effector 'LightMaterials'...");
  sCompileSystem("LightMaterials", EEF_System);
  sLog4("Compile System HW Effector 'VProgramms'...");
  sCompileSystem("VProgramms", EEF_System);
  sLog4("Compile System HW Effector 'PShaders'...");
  sCompileSystem("PShaders", EEF_System);
  sLog4("Compile Default Model Effector (\"Models/<Default>\")...");
  sCompileSystem("Models/<Default>", EEF_Model, &mpModelDefaultEf);

  sLog4("\n");
  mbDefaultsBuilt = 1;
  mbInitialized = 1;
}

// The map-tool records: per slot a procedure list and a description.
static void sAllocMapToolRecords()
{
  if (!gEfProcLists) {
    void *p = gfAllocZero(sizeof(TArray<int>) * MAX_EF_SLOTS, "new");
    if (p) {
      gEfProcLists = (TArray<int> *)p;
      for (int i = 0; i < MAX_EF_SLOTS; i++)
        new (&gEfProcLists[i]) TArray<int>;
    }
  }
  if (!CEffector::mpDescs) {
    void *p = gfAllocTagged(sizeof(SEffectorDesc) * MAX_EF_SLOTS, "new");
    if (p) {
      SEffectorDesc *d = (SEffectorDesc *)p;
      for (int i = 0; i < MAX_EF_SLOTS; i++)
        new (&d[i]) SEffectorDesc();
      memset(p, 0, sizeof(SEffectorDesc) * MAX_EF_SLOTS);
      CEffector::mpDescs = d;
    }
  }
}

// Empties the per-slot map-tool records of effectors that are gone.
static void sResetMapToolRecords(bool release)
{
  if (gEfProcLists) {
    for (int i = 0; i < MAX_EF_SLOTS; i++)
      gEfProcLists[i].Free();
    if (release) {
      gfHostFree(gEfProcLists);
      gEfProcLists = nullptr;
    }
  }
  if (SEffectorDesc *d = CEffector::mpDescs) {
    for (int i = 0; i < MAX_EF_SLOTS; i++) {
      d[i].~SEffectorDesc();
      if (!release) {
        new (&d[i]) SEffectorDesc();
        memset((void *)&d[i], 0, sizeof(SEffectorDesc));
      }
    }
    if (release) {
      gfHostFree(d);
      CEffector::mpDescs = nullptr;
    }
  }
}

void CEffector::mfInit()
{
  if (!mbInitialized) {
    if (gSystemInfo.mMapToolMode)
      sAllocMapToolRecords();
    // Whatever an earlier start left in the table goes first.
    if (mEffectorTable.mpData)
      sDestroyFrom(0, false);
    mNumNormalEfs = 0;
    mMaxNormalEfs = MAX_EFFECTORS;
    mFirstCopyEf = FIRST_COPY_EF;
    if (sTableReady())
      memset(mEffectorTable.mpData, 0, sizeof(SEffector *) * (size_t)mEffectorTable.mnMax);
    mfLoadAll(0);
    if (gfHostVarInt("r_UseHWEffectors", 0))
      mfLoadAll(1);
    mCurPass = 0;
    mfInitDefaults();
    mbInitialized = 1;
  }
  if (gEfElementOps.mpfnBuildGeometry && mEffectorTable.mpData)
    for (int i = 0; i < mNumNormalEfs; i++)
      if (SEffector *ef = sSlot(i))
        if (ef->mpClientEffect)
          gEfElementOps.mpfnBuildGeometry(ef->mpClientEffect);
}

// The first texture unit, in layer and unit order, that shows the lightmap.
static STexLayer *sLightmapUnit(SEffector *ef)
{
  for (int l = 0; l < ef->mLayers.Num(); l++)
    for (int u = 0; u < ef->mLayers[l].mTexLayers.Num(); u++)
      if (STexLayer *unit = ef->mLayers[l].mTexLayers[u])
        if (unit->mbLightmap)
          return unit;
  return nullptr;
}

// The lookup's lightmap sibling: a copy of an effector of the same name and
// kind, showing another lightmap.
static SEffector *sLightmapCopy(SEffector *ef, const SEffector *source, int lightmap, int kind)
{
  int slot = ef->mIndex;
  ef->mfCopy(source);
  ef->mIndex = slot;
  ef->mSortKey = sSortKey(ef->eSort, slot);
  if (!ef->mpLightmap)
    return ef;
  ef->mLightmapIndex = lightmap;
  if (lightmap == -2) {
    ef->mpLightmap = sWhiteTexture();
  } else if (lightmap < 0) {
    if (kind == EEF_World && !gSystemInfo.mNoVideo)
      gSystemInfo.mLog->mfLog(3, "$Lightmap specified in '%s', no lightmap found in Level file (probably need to re-BSP)\n",
                              ef->mName);
    ef->mpLightmap = sWhiteTexture();
  } else {
    ef->mpLightmap = gLightmaps[lightmap];
  }
  if (STexLayer *unit = sLightmapUnit(ef))
    unit->mpTexPic = ef->mpLightmap;
  return ef;
}

// An effector without script: one layer showing the texture of its name.
static SEffector *sScriptless(SEffector *ef, const char *name, int lightmap, int kind, int flags)
{
  ef->mFlags |= EF_NOSCRIPT;
  SEfLayer *layer = sAddLayer(ef);
  if (layer) {
    if (kind == EEF_Mesh && lightmap == -1) {
      layer->mRGBGen = ERGB_LightingDiffuse;
      ef->mFlags |= EF_LIGHTING;
    }
    if (flags & 0x10) {
      // Translucent white at alpha 127 over the texture.
      layer->mState = GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA;
      layer->mRGBGen = ERGB_Fixed;
      layer->mFixedRGBA[0] = layer->mFixedRGBA[1] = layer->mFixedRGBA[2] = 255;
      layer->mFixedRGBA[3] = 127;
    }
    uint32_t texFlags = FT_LINEAR | FT_NOMIPS;
    if (kind == EEF_World)
      texFlags = (layer->mState & GS_ALPHATEST_MASK) ? (uint32_t)FT_FULLRES : 0u;
    if (layer->mTexLayers.Num() > 0 && gRenderer)
      layer->mTexLayers[0]->mpTexPic = gRenderer->mfLoadTexture(name, texFlags, (int)layer->mState, 0);
    // An opaque layer writes depth (the texture still gets the plain state
    // word): with a zero word nearer surfaces drawn first would be painted
    // over, and fog overlays (equal depth) would find nothing to cover.
    if (!(layer->mState & GS_BLEND_MASK))
      layer->mState |= GS_DEPTHWRITE;
  }
  CEffector::mfPostCompile(ef);
  return ef;
}

SEffector *CEffector::mfForName(const char *name, int lightmap, int kind, int flags)
{
  if (!name)
    name = "";
  if (lightmap >= gNumLightmaps || lightmap < -2)
    lightmap = -1; // -3 and below name no lightmap
  char wanted[64];
  snprintf(wanted, sizeof(wanted), "%s", name);
  if (!sTableReady())
    return mpDefaultEf;

  bool anyKind = gSystemInfo.mMapToolMode || gSystemInfo.mNoVideo;
  int lastEmpty = -1;
  SEffector *candidate = nullptr;
  for (int i = 0; i < mNumNormalEfs; i++) {
    SEffector *ef = sSlot(i);
    if (!ef) {
      lastEmpty = i;
      continue;
    }
    if (anyKind) {
      if (!strcasecmp(ef->mName, wanted))
        return ef;
      continue;
    }
    if (ef->mType != kind || strcasecmp(ef->mName, wanted))
      continue;
    if (ef->mLightmapIndex == lightmap || ef->mLightmapIndex == -3)
      return ef;
    if (!candidate && ef->mLightmapIndex >= 0)
      candidate = ef;
  }

  SEffector *ef = mfAlloc(kind, lastEmpty >= 0 && !candidate ? lastEmpty : -1);
  if (!ef)
    return mpDefaultEf;
  if (candidate)
    return sLightmapCopy(ef, candidate, lightmap, kind);

  memcpy(ef->mName, wanted, sizeof(ef->mName));
  ef->mLightmapIndex = lightmap;
  ef->mpLightmap = lightmap == -2 ? sWhiteTexture() : lightmap >= 0 ? gLightmaps[lightmap] : nullptr;
  if (mfCompileFromScript(name, ef))
    return ef;
  return sScriptless(ef, name, lightmap, kind, flags);
}

static bool sEndsInBump(const char *name)
{
  size_t n = strlen(name);
  return n >= 5 && !strcasecmp(name + n - 5, "_bump");
}

SEffector *CEffector::mfCompileFromScript(const char *name, SEffector *ef)
{
  if (!name || !ef)
    return nullptr;
  // A nested compile gives the outer one its heading back afterwards.
  const char *outerContext = gScriptContext;
  gScriptContext = nullptr;
  int savedPass = mCurPass;
  mCurPass = 1;
  SEfScriptPlace place;
  char *text = mfGetScript(name, &place);
  if (!text) {
    mCurPass = 0;
    int bump = gRenderer ? gRenderer->mFeatures & (int)(RFT_BUMP_DOT3 | RFT_BUMP_EMBM) : 0;
    // The name table keeps 63 characters; a longer "_bump" name would find
    // another effector's script.
    if (bump && !sEndsInBump(name) && strlen(name) + 5 < NAME_SIZE) {
      char bumpName[NAME_SIZE];
      snprintf(bumpName, sizeof(bumpName), "%s_bump", name);
      text = mfGetScript(bumpName, &place);
    }
    if (!text)
      text = mfGetScript(name, &place);
  }
  if (!text) {
    mCurPass = savedPass;
    gScriptContext = outerContext;
    return nullptr;
  }
  // The heading lives as long as this compile; a nested compile has its own.
  char heading[NAME_SIZE + 40];
  snprintf(heading, sizeof(heading), "Effector '%s' script error!\n", name);
  gScriptContext = heading;
  // The body's first fault is told by its file and line.
  const char *outerFault = gpScriptFirstFault;
  gpScriptFirstFault = nullptr;
  SEffector *result = mfCompile(ef, text);
  if (gpScriptFirstFault && gpScriptFirstFault >= text && gpScriptFirstFault <= text + place.mLength)
    mfReportScriptFault(place.mPass, place.mFile, place.mOffset + (long)(gpScriptFirstFault - text));
  gpScriptFirstFault = outerFault;
  gScriptContext = outerContext;
  delete[] text;
  mCurPass = savedPass;
  return result;
}

SEffector *CEffector::mfCreateCopy(SEffector *source)
{
  if (!source)
    return nullptr;
  SEffector *ef = mfAlloc(EEF_Copy, -1);
  if (!ef)
    return nullptr;
  int slot = ef->mIndex;
  ef->mfCopy(source);
  ef->mIndex = slot;
  return ef;
}

void CEffector::mfDelete(SEffector *ef)
{
  if (!ef || !mEffectorTable.mpData)
    return;
  int slot = -1;
  if (ef->mIndex >= 0 && ef->mIndex < mEffectorTable.mnMax && sSlot(ef->mIndex) == ef)
    slot = ef->mIndex;
  else
    for (int i = 0; i < mEffectorTable.mnMax && slot < 0; i++)
      if (sSlot(i) == ef)
        slot = i;
  // An effector that is in no slot is not ours (or already freed).
  if (!KOR_CHECK(slot >= 0, "RenderDll/Common/Effectors"))
    return;
  sSlot(slot) = nullptr;
  sForget(ef);
  sDestroy(ef);
}

static void sFreeFlareLists()
{
  gCurFlareList = nullptr;
  for (int i = 0; i < gFlareLists.Num(); i++) {
    if (SFlareList *list = gFlareLists[i]) {
      gfHostFree(list->mpFlares);
      gfHostFree(list);
    }
  }
  gFlareLists.Free();
}

void CEffector::mfClearAll()
{
  KOR_GUARD
  if (mEffectorTable.mpData) {
    if (mbInitialized && mNumNormalEfs) {
      for (int i = 0; i < mNumNormalEfs && i < mEffectorTable.mnMax; i++) {
        SEffector *ef = sSlot(i);
        sSlot(i) = nullptr;
        sDestroy(ef);
      }
      mNumNormalEfs = 0;
    }
    // Copies go too: nothing else would ever free them.
    sDestroyFrom(mFirstCopyEf, true);
  }
  sFreeFlareLists();
  sResetMapToolRecords(false);
  // Nothing may keep pointing at a freed effector until the next start.
  mpDefaultEf = mpStencilShadowEf = mpModelDefaultEf = mpSkyEf = nullptr;
  mLightning.mpMapEf = nullptr;
  mbInitialized = 0;
  KOR_UNGUARD("CEffector::mfClearAll")
}

void CEffector::mfShutdown()
{
  mfClearAll();
  // Normal effectors made without a start are freed here as well.
  if (mEffectorTable.mpData)
    sDestroyFrom(0, false);
  mEffectorTable.Free();
  mNumNormalEfs = 0;
  mfFreePass(0);
  mfFreePass(1);
  for (char *&n : gEfNameList) {
    delete[] n;
    n = nullptr;
  }
  sResetMapToolRecords(true);
  mbDefaultsBuilt = 0;
  mbInitialized = 0;
  mCurPass = 0;
  mbSkyBoxPending = 0;
  mNumOrients = 0;
  memset(&mLightning, 0, sizeof(mLightning));
  memset(mSkyBox, 0, sizeof(mSkyBox));
  mpSkyZone = nullptr;
}
