// The shared walk over sorted render items (see ItemWalk.h).
#include "ItemWalk.h"

#include <cstring>

#include "Assert.h"
#include "CObject.h"
#include "EfRecords.h"
#include "Effector.h"
#include "Frame.h"
#include "Model.h"
#include "RendElement.h"
#include "RendItems.h"
#include "Render3D.h"
#include "SystemInfo.h"
#include "View.h"
#include "WorldElements.h"
#include "WorldWalk.h"

namespace {

SEffector *sEffector(int index)
{
  // The table is allocated whole; its use count is not the slot count.
  TArray<SEffector *> &t = CEffector::mEffectorTable;
  return t.mpData && index >= 0 && index < MAX_EF_SLOTS && index < t.mnMax ? t.mpData[index] : nullptr;
}

const SVector3 *sAxes(CCObject *obj) { return reinterpret_cast<const SVector3 *>(obj->mAxes.m); }

// The light a batch is coloured with (the globals the colour routines read).
struct SItemLight
{
  SVector3 mAmbient, mDirected;
  uint8_t mAmbientRGBA[4];

  void mfSave()
  {
    mAmbient = gAmbientLight;
    mDirected = gDirectedLight;
    memcpy(mAmbientRGBA, gAmbientLightRGBA, 4);
  }
  void mfLoad() const
  {
    gAmbientLight = mAmbient;
    gDirectedLight = mDirected;
    memcpy(gAmbientLightRGBA, mAmbientRGBA, 4);
  }
};

// Each object's light of this frame, so that an object drawn again after
// another one gets its own light back rather than the last one sampled.
// Entries of another frame are free.
struct SObjectLightEntry
{
  const CCObject *mpObject;
  int mFrame;
  SItemLight mLight;
};
const int kObjectLights = 2048;
SObjectLightEntry sObjectLights[kObjectLights];

SObjectLightEntry *sObjectLightSlot(const CCObject *obj, bool add)
{
  size_t h = ((uintptr_t)obj >> 4) * 2654435761u;
  for (int k = 0; k < kObjectLights; k++) {
    SObjectLightEntry &e = sObjectLights[(h + k) & (kObjectLights - 1)];
    bool current = e.mFrame == gFrameID && e.mpObject;
    if (current && e.mpObject == obj)
      return &e;
    if (!current)
      return add ? &e : nullptr;
  }
  return nullptr;
}

void sKeepObjectLight(const CCObject *obj)
{
  if (SObjectLightEntry *e = sObjectLightSlot(obj, true)) {
    e->mpObject = obj;
    e->mFrame = gFrameID;
    e->mLight.mfSave();
  }
}

// Puts the light the object was given this frame in the globals; false
// when it has not been lit this frame. An object marked lit without a kept
// light (more lit objects than the table holds) keeps its direction and
// the globals as they are.
bool sLoadObjectLight(const CCObject *obj)
{
  if (obj->mLightFrame != gFrameID)
    return false;
  if (const SObjectLightEntry *e = sObjectLightSlot(obj, false))
    e->mLight.mfLoad();
  return true;
}

// Light from the grid once a frame (gCurObject is the object); an object
// with a light source object takes that object's light. Leaves the object's
// light in the globals; true when its light direction was sampled anew.
bool sLightObject(CRender3D *r, CCObject *obj)
{
  if (sLoadObjectLight(obj))
    return false;
  CCObject *from = obj->mpLightFrom;
  if (obj->mFlags & COF_VIEW_MODEL) {
    r->mfLightFromGrid(&gCurView.mOrigin);
  } else if (from && from != obj) {
    if (!sLoadObjectLight(from)) {
      CCObject *saved = gCurObject;
      gCurObject = from;
      r->mfLightFromGrid(&from->mOrigin);
      from->mLightFrame = gFrameID;
      sKeepObjectLight(from);
      gCurObject = saved;
    }
    obj->mLightDir = from->mLightDir;
  } else
    r->mfLightFromGrid(&obj->mOrigin);
  obj->mLightFrame = gFrameID;
  sKeepObjectLight(obj);
  return true;
}

// How far ahead of the item being drawn its element, and then a face's
// vertices and indices, are asked for: the items of a large view lie all
// over memory, and a face's arrays are first touched when it fills the batch.
const int kElementAhead = 8;
const int kArraysAhead = 4;

void sPrefetchLines(const void *from, size_t bytes, int most)
{
  const char *p = static_cast<const char *>(from);
  for (size_t at = 0; at < bytes && most > 0; at += 64, most--)
    __builtin_prefetch(p + at);
}

// A hint only: what is drawn does not depend on it.
void sPrefetchAhead(int i, int last)
{
  if (i + kElementAhead < last)
    __builtin_prefetch(gRendItems[i + kElementAhead].mpElement);
  if (i + kArraysAhead < last) {
    const CREBase *e = gRendItems[i + kArraysAhead].mpElement;
    if (e && e->mType == ERE_BspFace) {
      const CREBspFace *face = static_cast<const CREBspFace *>(e);
      sPrefetchLines(face->mpIndices, sizeof(int32_t) * (size_t)(face->mNumIndices > 0 ? face->mNumIndices : 0), 4);
      sPrefetchLines(face->mpVerts, sizeof(SWorldVert) * (size_t)(face->mNumVerts > 0 ? face->mNumVerts : 0), 6);
    }
  }
}

} // namespace

bool gfBeginItemWalk(CRender3D *r, int *first, int *last, int (*portals)(int first, int count),
                     const char *badSortMessage)
{
  if (*first < 0)
    *first = 0;
  if (*last > MAX_RENDITEMS)
    *last = MAX_RENDITEMS;
  if (*last > gNumRendItems)
    *last = gNumRendItems;
  int n = *last - *first;
  if (n < 1)
    return false;
  r->mStats[RST_RendElements] += n;
  gfSortRendItems(gRendItems + *first, n);

  SEffector *ef0 = sEffector(gfUnpackRendItemKey(gRendItems[*first].mKey).mEffector);
  if (ef0 && ef0->eSort <= 0)
    gSystemInfo.mLog->mfError(badSortMessage, ef0->eSort, ef0->mName);
  else if (ef0 && ef0->eSort == ES_Portal && portals) {
    int used = portals(*first, n);
    *first += used < 0 ? 0 : used > n ? n : used;
  }
  return true;
}

void gfWalkRendItems(CRender3D *r, int first, int last, CItemWalkDevice &device, const char *fillName)
{
  bool open = false, viewModel = false, objectLights = false;
  bool haveKey = false;
  uint32_t lastKey = 0;
  int lastTransformed = -2, lastClient = -2, lastFog = 0, lastLit = 0;
  SEffector *lastEf = nullptr;
  // The world's light, sampled at the view origin for the view's first lit
  // batch without an object: world surfaces and client objects.
  bool worldLit = false;
  SItemLight worldLight = {};
  gCurObject = nullptr;
  gDrawObject = nullptr;
  auto flush = [&]() {
    if (open)
      device.mfFlush();
    open = false;
  };
  for (int i = first; i < last; i++) {
    SRendItem &item = gRendItems[i];
    CREBase *element = item.mpElement;
    sPrefetchAhead(i, last);
    try {
      if (!(haveKey && item.mKey == lastKey)) {
        haveKey = true;
        lastKey = item.mKey;
        SRendItemKeyParts key = gfUnpackRendItemKey(item.mKey);
        SEffector *ef = sEffector(key.mEffector);
        if (!ef) {
          // An item whose effector has gone draws nothing.
          haveKey = false;
          continue;
        }
        CCObject *obj = gfRendObject(key.mObject);
        int client = -1, transformed = -1;
        if (obj && element && !(element->mFlags & REF_OBJECT_SPACE))
          client = key.mObject;
        else if (obj && element)
          transformed = key.mObject;
        bool sameBatch = open && ef == lastEf && key.mFog == lastFog && key.mLit == lastLit;
        if (client != lastClient) {
          if (!(client >= 0 && sameBatch))
            flush();
          lastClient = client;
          // Items of no object after a client object's must not take it for theirs.
          gDrawObject = client >= 0 ? obj : nullptr;
          if (client >= 0)
            gCurObject = nullptr;
        }
        if (transformed != lastTransformed) {
          flush();
          lastTransformed = transformed;
          if (transformed >= 0) {
            gCurObject = obj;
            if (obj->mModel < gModels.Num())
              gpCurModel = gModels[obj->mModel];
            if (ef->mFlags & EF_LIGHTING)
              sLightObject(r, obj);
            r->mfSetObjectMatrix(&obj->mOrigin, sAxes(obj));
            if (ef->mFlags & EF_DYNLIGHTING) {
              r->mfSetObjectLights();
              objectLights = true;
            }
          } else {
            // The world is no object: its lit surfaces must not take the last object's light.
            gCurObject = nullptr;
            gObjTransform = gCurView.mTransform;
            if (objectLights) {
              r->mfSetWorldLights();
              objectLights = false;
            }
          }
          device.mfLoadModelView(gObjTransform.mModelView);
        }
        // The depth of the item's own object, lit or transformed: an item of
        // another object never keeps a view model's range.
        bool isViewModel = obj && (client >= 0 || transformed >= 0) && (obj->mFlags & COF_VIEW_MODEL);
        if (isViewModel != viewModel) {
          viewModel = isViewModel;
          device.mfSetViewModelDepth(viewModel);
        }
        if (!open || ef != lastEf || key.mFog != lastFog || key.mLit != lastLit) {
          flush();
          if (ef->mFlags & EF_LIGHTING) {
            // The batch's colours are worked from the globals when it is drawn.
            if (gCurObject) {
              if (sLightObject(r, gCurObject))
                r->mfSetObjectMatrix(&gCurObject->mOrigin, sAxes(gCurObject));
            } else if (worldLit) {
              worldLight.mfLoad();
            } else {
              r->mfLightFromGrid(&gCurView.mOrigin);
              worldLight.mfSave();
              worldLit = true;
            }
          }
          device.mfStartBatch(ef, key.mFog);
          open = true;
          lastEf = ef;
          lastFog = key.mFog;
          lastLit = key.mLit;
        }
      }
      if (element)
        element->mfPrepare();
    } catch (...) {
      if (fillName) {
        gfTraceUnwind(fillName);
        if (gSystemInfo.mLog)
          gSystemInfo.mLog->mfTraceUnwind("(Effector: '%s')", lastEf ? lastEf->mName : "");
      }
      throw;
    }
  }
  flush();
}
