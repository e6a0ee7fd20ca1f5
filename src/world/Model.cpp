// The model registry: names, kinds by extension, the once-only load with its
// messages and the level-of-detail chain of meshes and motion models.
#include "Model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Animation.h"
#include "Assert.h"
#include "HostCalls.h"
#include "LevelFile.h"
#include "PathUtils.h"
#include "Render3D.h"
#include "MeshModel.h"
#include "MotionModel.h"
#include "ResFile.h"
#include "World.h"

TArray<CModel *> gModels;
CResFile *gCurResFile;

enum { MAX_LOD_LEVELS = 15 };

// ---- the base class: what every model answers unless its class knows more

CModel::CModel(int type)
    : mName(), mIndex(0), mbNeedLoad(1), mbLoaded(0), mType(type), mMins(0, 0, 0), mMaxs(0, 0, 0), mRadius(0)
{
}

CModel::~CModel() {}
void CModel::mfLoadModel() {}
void CModel::mfOcclude() {}
void CModel::mfReserved3(int) {}
int CModel::mfStartAction(SAnimState *, const char *, int, int, int, int, int, SAnimEvent *, void *, float, int)
{
  return 0;
}
int CModel::mfAnimate(SAnimState *, void *, float) { return 0; }
int CModel::mfAnimateTimed(SAnimState *, void *, float) { return 0; }
int CModel::mfStopAction(SAnimState *, int) { return 0; }
int CModel::mfSetActionParam(SAnimState *, int, const char *, void *) { return 0; }
int CModel::mfGetAliasMatrix(SAnimState *, const char *, float *) { return 0; }
int CModel::mfApplyPose(SAnimState *, int) { return 0; }
int CModel::mfApplyFullPose(SAnimState *, int, float) { return 0; }
int CModel::mfRefreshLayers(SAnimState *, float) { return 0; }
int CModel::mfGetBoneTransform(SAnimState *, STraceResult *, void *, void *) { return 1; }
int CModel::mfReserved14(void *, void *, void *, void *) { return 1; }
float CModel::mfGetDamageScale(int) { return 1.0f; }
int CModel::mfAddDamageAll(void *, float, float, float) { return -1; }
int CModel::mfAddBoneDamage(void *, float, int, float, float) { return -1; }
int CModel::mfGetBoneGroup(int) { return 0; }
int CModel::mfGetGroupValue(int) { return 0; }
void CModel::mfGetAliasPos(float *, const char *, CCObject *) {}
int CModel::mfGetNumBones() { return 0; }
int CModel::mfGetNumDamageGroups() { return 0; }
int CModel::mfGetBoneByAlias(const char *) { return 0; }
void CModel::mfGetBoneVectors(int, float *, float *) {}
int CModel::mfGetBoneFlag(int) { return 0; }

CModelBspInline::CModelBspInline() : CModel(EMT_BspInline), mFirstSurface(0), mNumSurfaces(0) {}


// ---- the registry

// A model of the class that the kind names.
static CModel *sNewModel(int type)
{
  switch (type) {
  case EMT_Bsp:
    return new CModelBsp;
  case EMT_BspInline:
    return new CModelBspInline;
  case EMT_Motion:
    return new CRModelMotion;
  case EMT_Mesh:
    return new CRModelMesh;
  default:
    return new CModel(EMT_Null);
  }
}

// The kind a name selects: '*' first an inline submodel, else the extension
// of its last four characters in any case.
static int sTypeForName(const char *name)
{
  if (name[0] == '*')
    return EMT_BspInline;
  size_t n = strlen(name);
  if (n < 4)
    return EMT_Null;
  const char *ext = name + n - 4;
  if (!strcasecmp(ext, ".dlv"))
    return EMT_Bsp;
  if (!strcasecmp(ext, ".dmd"))
    return EMT_Motion;
  if (!strcasecmp(ext, ".dmm"))
    return EMT_Mesh;
  return EMT_Null;
}

// A name as mName holds it: cut to 255 characters, so that a longer name
// is found again under its cut form instead of being added anew each time.
static void sCutName(const char *name, char (&out)[MODEL_NAME_SIZE])
{
  snprintf(out, sizeof(out), "%s", name);
}

static CModel *sFindRegistered(const char *cutName)
{
  for (int i = 0; i < gModels.Num(); i++)
    if (gModels[i] && !strcasecmp(gModels[i]->mName, cutName))
      return gModels[i];
  return nullptr;
}

// Appends m under its position; false (m not registered) when the host gave
// no room.
static bool sRegister(CModel *m, const char *cutName)
{
  int index = gModels.Num();
  gModels.Add(m);
  if (gModels.Num() != index + 1)
    return false;
  snprintf(m->mName, sizeof(m->mName), "%s", cutName);
  m->mIndex = index;
  return true;
}

CModel *CModel::mfFindName(const char *name)
{
  KOR_GUARD
  if (!name || !*name) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("CModel::mfFindName: NULL name\n");
    return nullptr;
  }
  char cut[MODEL_NAME_SIZE];
  sCutName(name, cut);
  if (CModel *m = sFindRegistered(cut))
    return m;
  if (gModels.Num() == 0) {
    CModel *placeholder = new CModel(EMT_Null);
    if (!placeholder)
      return nullptr;
    if (!sRegister(placeholder, "NULL model")) {
      delete placeholder;
      return nullptr;
    }
    placeholder->mbNeedLoad = 0;
  }
  CModel *m = sNewModel(sTypeForName(cut));
  if (!m)
    return nullptr;
  if (!sRegister(m, cut)) {
    delete m;
    return nullptr;
  }
  m->mbNeedLoad = 1;
  return m;
  KOR_UNGUARD("CModel::mfFindName")
}

CModel *CModel::mfForName(const char *name, int bErrorIfMissing)
{
  KOR_GUARD
  CModel *m = mfFindName(name);
  return m ? m->mfLoadModel(bErrorIfMissing) : nullptr;
  KOR_UNGUARD("CModel::mfForName")
}

void CModel::mfClearAll()
{
  KOR_GUARD
  if (gModels.Num() == 0)
    return;
  for (int i = 0; i < gModels.Num(); i++)
    delete gModels[i];
  gModels.Free();
  // The motion models' animation sets go with them.
  gfAnimClearAll();
  KOR_UNGUARD("CModel::mfClearAll")
}

// ---- loading

static void sResolve(const char *name, TSearchPath path, char (&out)[KOR_MAX_PATH])
{
  out[0] = 0;
  if (gSystemInfo.mPathResolver)
    gSystemInfo.mPathResolver->mfResolvePath(name, path, out);
  out[KOR_MAX_PATH - 1] = 0;
  if (!out[0])
    snprintf(out, sizeof(out), "%s", name);
}

// A file that did not open as a pack. Missing, it is "not found" (the error
// text only when the caller asked for it); one that would not open gets
// the system's reason, a damaged one the pack reader's: never "not found".
// Always the level-3 line.
static void sReportUnopened(const CResFile &file, int bErrorIfMissing, const char *logFormat, const char *path)
{
  char why[RES_PATH_SIZE + 64] = "";
  if (file.mOpenFailure == RO_Damaged)
    snprintf(why, sizeof(why), "damaged: %s", file.mfGetError() ? file.mfGetError() : "unreadable");
  else if (file.mSysError && file.mSysError != ENOENT && file.mSysError != ENOTDIR)
    gfOpenFailureText(path, file.mSysError, why, sizeof(why));
  if (gSystemInfo.mLog) {
    if (!why[0] && bErrorIfMissing)
      gSystemInfo.mLog->mfError("CModel::mfLoadModel: <%s> not found", path);
    else if (why[0] && bErrorIfMissing)
      gSystemInfo.mLog->mfError("CModel::mfLoadModel: <%s> %s", path, why);
    else if (why[0])
      gSystemInfo.mLog->mfLog(3, "CModel::mfLoadModel: <%s> %s\n", path, why);
  }
  gfHostLog(3, logFormat, path);
}

// Loads the model from the open pack; a member that was there and did not
// read leaves it not loaded, rather than loaded without it.
static void sLoadWhole(CModel *m)
{
  int refused = gLumpsRefused;
  m->mfLoadModel();
  if (gLumpsRefused != refused)
    m->mbLoaded = 0;
}

// Follows "<path>_1" .. "<path>_15" behind a loaded mesh or motion model.
static void sLoadLodChain(CModel *base, const char *path, const char *ext, const char *kindName)
{
  char pathBase[KOR_MAX_PATH], nameBase[MODEL_NAME_SIZE];
  gfStripExtension(path, pathBase);
  gfStripExtension(base->mName, nameBase);
  CModelLod *prev = static_cast<CModelLod *>(base);
  for (int i = 1; i <= MAX_LOD_LEVELS; i++) {
    char lodPath[KOR_MAX_PATH + 16];
    snprintf(lodPath, sizeof(lodPath), "%s_%d%s", pathBase, i, ext);
    CResFile file(lodPath);
    if (!file.Open(RA_Read)) {
      // A missing level ends the chain quietly; a damaged one is a level
      // that did not load.
      if (file.mOpenFailure == RO_Damaged && gSystemInfo.mLog) {
        gSystemInfo.mLog->mfLog(3, "CModel::mfLoadModel: <%s> damaged: %s\n", lodPath,
                                file.mfGetError() ? file.mfGetError() : "unreadable");
        gSystemInfo.mLog->mfLog(3, "Can't load LOD level %d for %s model '%s' (skipping)\n", i, kindName,
                                base->mName);
      }
      return;
    }
    gCurResFile = &file;
    char lodName[MODEL_NAME_SIZE + 16], cut[MODEL_NAME_SIZE];
    snprintf(lodName, sizeof(lodName), "%s_%d%s", nameBase, i, ext);
    sCutName(lodName, cut);
    CModel *lod = sFindRegistered(cut);
    if (!lod) {
      lod = sNewModel(base->mType);
      if (!lod || !sRegister(lod, cut)) {
        delete lod;
        gCurResFile = nullptr;
        return;
      }
      lod->mbNeedLoad = 0;
      sLoadWhole(lod);
    }
    gCurResFile = nullptr;
    if (!lod->mbLoaded || lod->mType != base->mType) {
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfLog(3, "Can't load LOD level %d for %s model '%s' (skipping)\n", i, kindName,
                                base->mName);
      return;
    }
    prev->mpNextLod = lod;
    prev = static_cast<CModelLod *>(lod);
  }
}

CModel *CModel::mfLoadModel(int bErrorIfMissing)
{
  KOR_GUARD
  if (!mbNeedLoad)
    return this; // tried once, whatever came of it
  mbNeedLoad = 0;
  if (mType == EMT_Null || mType == EMT_BspInline) {
    mbLoaded = 1;
    return this;
  }
  char path[KOR_MAX_PATH];
  if (mType == EMT_Bsp) {
    sResolve(mName, gSystemInfo.mLevelsPath, path);
    CResFile file(path);
    if (!file.Open(RA_Read)) {
      sReportUnopened(file, bErrorIfMissing, "Can't load BSP model '%s'\n", path);
      return this; // a level is returned even without its file
    }
    gCurResFile = &file;
    sLoadWhole(this);
    if (gSystemInfo.mMemory)
      gSystemInfo.mMemory->mfCheckPoint();
    // A level's pack is read once: its directory and members leave the cache.
    file.mfClose();
    gCurResFile = nullptr;
    return this;
  }
  if (mType != EMT_Mesh && mType != EMT_Motion)
    return this;
  bool mesh = mType == EMT_Mesh;
  sResolve(mName, gSystemInfo.mModelsPath, path);
  {
    CResFile file(path);
    if (!file.Open(RA_Read)) {
      sReportUnopened(file, bErrorIfMissing, mesh ? "Can't load Mesh model '%s'\n" : "Can't load Motion model '%s'\n",
                      path);
      return nullptr;
    }
    gCurResFile = &file;
    sLoadWhole(this);
    gCurResFile = nullptr;
  }
  sLoadLodChain(this, path, mesh ? ".dmm" : ".dmd", mesh ? "Mesh" : "Motion");
  return this;
  KOR_UNGUARD("CModel::mfLoadModel")
}

int gfHostLoadModel(const char *name)
{
  if (!gRenderer)
    return 0;
  CModel *m = gRenderer->mfLoadModel(name, 1);
  return m ? m->mIndex : 0;
}
