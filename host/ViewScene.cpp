#include "ViewScene.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "CObject.h"
#include "EfRecords.h"
#include "MeshModel.h"
#include "Model.h"
#include "Render3D.h"
#include "ViewObjects.h"
#include "World.h"

struct CViewScene::SPlaced
{
  CCObject mObject;
  CModel *mpModel = nullptr;
  std::string mAction;
  bool mbStarted = false;
  SVector3 mPlace; // where the level put it
  int mPolyEf = -1; // a client polygon's effector number, else -1
};

// A sub-model with the action "Slide" rises by nine tenths of its height
// and comes down again every kSlidePeriod seconds, as a door opens and
// shuts.
static const float kSlidePeriod = 2.0f;
// Half the side of a client polygon's square.
static const float kPolyHalf = 32.0f;

// The level's sub-model "*n" as the host hands it over: the package reads
// its box and surfaces from the model record, which the host fills from the
// level's own sub-model table. False when the level has no such sub-model.
static bool sFillInline(CModelBsp *bsp, CModel *m)
{
  char *end = nullptr;
  long n = strtol(m->mName + 1, &end, 10);
  if (end == m->mName + 1 || *end || n < 1 || n >= bsp->mNumSubModels || n >= bsp->mSubModels.Num())
    return false;
  const SWorldModel &w = bsp->mSubModels[(int)n];
  if (w.mFirstSurface < 0 || w.mNumSurfaces < 0 || w.mFirstSurface + w.mNumSurfaces > bsp->mSurfaces.Num())
    return false;
  CModelBspInline *in = static_cast<CModelBspInline *>(m);
  in->mMins = w.mMins;
  in->mMaxs = w.mMaxs;
  in->mRadius = w.mRadius;
  in->mFirstSurface = w.mFirstSurface;
  in->mNumSurfaces = w.mNumSurfaces;
  return true;
}

std::vector<SViewModel> gfParseViewModels(const char *text, int size)
{
  std::vector<SViewModel> out;
  gfForEachObjectLine(text, size, "model", [&](std::istringstream &words) {
    SViewModel m;
    if (!(words >> m.mOrigin[0] >> m.mOrigin[1] >> m.mOrigin[2] >> m.mName))
      return;
    if (words >> m.mYaw)
      words >> m.mAction;
    out.push_back(m);
  });
  return out;
}

CViewScene::CViewScene() {}
CViewScene::~CViewScene() {}

void CViewScene::mfClear()
{
  mPolys.clear();
  mPlaced.clear();
  mObjects.clear();
}

// The host gives a mesh its skin through the model table: the first one,
// for the model and each of its levels of detail.
static void sSkinMesh(CModel *m)
{
  for (int depth = 0; m && m->mType == EMT_Mesh && depth < 16; depth++) {
    CRModelMesh *mesh = static_cast<CRModelMesh *>(m);
    if (mesh->mSkins.Num() > 0)
      mesh->mpCurSkin = mesh->mSkins[0];
    m = mesh->mpNextLod;
  }
}

void CViewScene::mfPlace(CRender3D *renderer, CModel *level, int *missing)
{
  mfClear();
  *missing = 0;
  if (!renderer || !level || level->mType != EMT_Bsp)
    return;
  CModelBsp *bsp = static_cast<CModelBsp *>(level);
  for (const SViewModel &v : gfParseViewModels((const char *)bsp->mpObjects, bsp->mObjectsSize)) {
    if (gfIsViewEffect(v.mName)) {
      mfPlaceEffect(renderer, v, missing);
      continue;
    }
    // Asked with its not-found report: a model the level places that does
    // not load is named by the package, with why.
    CModel *m = renderer->mfLoadModel(v.mName.c_str(), 0);
    // The object's model number is a byte.
    bool inlineOk = !m || m->mType != EMT_BspInline || sFillInline(bsp, m);
    if (!m || !m->mbLoaded || m->mIndex <= 0 || m->mIndex > 255 || !inlineOk) {
      (*missing)++;
      continue;
    }
    std::unique_ptr<SPlaced> p(new SPlaced);
    memset((void *)&p->mObject, 0, sizeof(p->mObject));
    CCObject &o = p->mObject;
    o.mModel = (uint8_t)m->mIndex;
    o.mOrigin = SVector3(v.mOrigin[0], v.mOrigin[1], v.mOrigin[2]);
    o.mAngles[1] = v.mYaw;
    float a = v.mYaw * (float)M_PI / 180.0f, c = cosf(a), s = sinf(a);
    // Forward, left and up in the world.
    const float axes[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    memcpy(o.mAxes.m, axes, sizeof(axes));
    sSkinMesh(m);
    p->mpModel = m;
    p->mAction = v.mAction;
    p->mPlace = o.mOrigin;
    mObjects.push_back(&o);
    mPlaced.push_back(std::move(p));
  }
}

bool gfIsViewEffect(const std::string &name)
{
  if (name.empty() || name[0] == '*')
    return false;
  std::string ext = name.size() < 4 ? "" : name.substr(name.size() - 4);
  for (char &c : ext)
    c = (char)tolower((unsigned char)c);
  return ext != ".dmm" && ext != ".dmd" && ext != ".dlv";
}

// An effect the host spawns (a fountain's spray): an object of no model
// whose effector's client effect draws it; the object pass asks that
// element alone.
void CViewScene::mfPlaceEffect(CRender3D *renderer, const SViewModel &v, int *missing)
{
  SEffector *ef = renderer->mfEfForName(v.mName.c_str(), -1, EEF_World, 0);
  if (!ef) {
    (*missing)++;
    return;
  }
  std::unique_ptr<SPlaced> p(new SPlaced);
  if (!ef->mpClientEffect) {
    // No element of its own: the host hands it over as a client polygon
    // every frame, a square standing upright there, facing its yaw.
    p->mPolyEf = ef->mIndex;
    p->mPlace = SVector3(v.mOrigin[0], v.mOrigin[1], v.mOrigin[2]);
    p->mObject.mAngles[1] = v.mYaw;
    mPolys.push_back(std::move(p));
    return;
  }
  memset((void *)&p->mObject, 0, sizeof(p->mObject));
  CCObject &o = p->mObject;
  o.mOrigin = SVector3(v.mOrigin[0], v.mOrigin[1], v.mOrigin[2]);
  const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(o.mAxes.m, axes, sizeof(axes));
  o.mpEffector = ef;
  o.mFlags = 0x2000 | 0x8000000;
  for (int k = 0; k < 4; k++)
    o.mColor[k] = 255;
  p->mPlace = o.mOrigin;
  mObjects.push_back(&o);
  mPlaced.push_back(std::move(p));
}

void CViewScene::mfQueuePolys(CRender3D *renderer) const
{
  for (const auto &p : mPolys) {
    float a = p->mObject.mAngles[1] * (float)M_PI / 180.0f;
    // Its side runs to the left of the way it faces.
    SVector3 side(-sinf(a) * kPolyHalf, cosf(a) * kPolyHalf, 0);
    const SVector3 &o = p->mPlace;
    const float corner[4][4] = {{-1, 0, 0, 1}, {1, 0, 1, 1}, {1, 2, 1, 0}, {-1, 2, 0, 0}};
    float verts[4 * 6];
    uint32_t white = 0xffffffffu;
    for (int k = 0; k < 4; k++) {
      float *v = &verts[6 * k];
      v[0] = o.x + side.x * corner[k][0];
      v[1] = o.y + side.y * corner[k][0];
      v[2] = o.z + kPolyHalf * corner[k][1];
      memcpy(&v[3], &white, 4);
      v[4] = corner[k][2];
      v[5] = corner[k][3];
    }
    renderer->mfAddClientPoly(p->mPolyEf, 4, verts);
  }
}

void CViewScene::mfAnimate(float time)
{
  for (auto &p : mPlaced) {
    if (p->mpModel && p->mpModel->mType == EMT_BspInline && p->mAction == "Slide") {
      float rise = 0.9f * (p->mpModel->mMaxs.z - p->mpModel->mMins.z - 2.0f);
      float phase = 2.0f * (float)M_PI * time / kSlidePeriod;
      p->mObject.mOrigin = p->mPlace;
      p->mObject.mOrigin.z += rise * (0.5f - 0.5f * cosf(phase));
      continue;
    }
    if (!p->mpModel || p->mAction.empty() || p->mpModel->mType != EMT_Motion)
      continue;
    SAnimState *state = &p->mObject.mAnimState;
    if (!p->mbStarted) {
      // The whole action in a loop (the end frame is cut to its last key).
      p->mpModel->mfStartAction(state, p->mAction.c_str(), ALF_LOOP, 0, 0x7fff, -1, -1, nullptr, nullptr, time, 0);
      p->mbStarted = true;
    } else {
      p->mpModel->mfAnimate(state, &p->mObject, time);
    }
  }
}
