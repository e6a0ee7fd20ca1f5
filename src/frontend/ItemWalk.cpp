// The shared walk over sorted render items (see ItemWalk.h).
#include "ItemWalk.h"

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
#include "WorldWalk.h"

namespace {

SEffector *sEffector(int index)
{
  // The table is allocated whole; its use count is not the slot count.
  TArray<SEffector *> &t = CEffector::mEffectorTable;
  return t.mpData && index >= 0 && index < MAX_EF_SLOTS && index < t.mnMax ? t.mpData[index] : nullptr;
}

const SVector3 *sAxes(CCObject *obj) { return reinterpret_cast<const SVector3 *>(obj->mAxes.m); }

// Light from the grid once a frame; an object with a light source object
// takes that object's light.
void sLightObject(CRender3D *r, CCObject *obj)
{
  if (obj->mLightFrame == gFrameID)
    return;
  CCObject *from = obj->mpLightFrom;
  if (obj->mFlags & COF_VIEW_MODEL) {
    r->mfLightFromGrid(&gCurView.mOrigin);
  } else if (from && from != obj) {
    if (from->mLightFrame != gFrameID) {
      CCObject *saved = gCurObject;
      gCurObject = from;
      r->mfLightFromGrid(&from->mOrigin);
      from->mLightFrame = gFrameID;
      gCurObject = saved;
    }
    obj->mLightDir = from->mLightDir;
  } else
    r->mfLightFromGrid(&obj->mOrigin);
  obj->mLightFrame = gFrameID;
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
