// The walk over a view's sorted render items that both packages draw with:
// the range is sorted, leading portal items are drawn as portal views, and
// the items are batched by effector, fog volume and light flag, switching the
// object transform, the object lighting and the view-model depth whenever
// the object changes. The device steps are the backend's.
#pragma once

#include <cstdint>

#include "Maths.h"

class CRender3D;
struct SEffector;

// What the walk asks of the device.
class CItemWalkDevice
{
public:
  virtual ~CItemWalkDevice() = default;
  // Draws and empties the open batch (the renderer's mfRB_End).
  virtual void mfFlush() = 0;
  // Opens a batch for the effector and fog volume.
  virtual void mfStartBatch(SEffector *ef, int fog) = 0;
  // The model-view matrix after an object switch.
  virtual void mfLoadModelView(const SMatrix44 &modelView) = 0;
  // A view-model object draws in the front of the depth range (on), the
  // others in the view's own range (off).
  virtual void mfSetViewModelDepth(bool on) = 0;
};

// The leading steps over items first .. last-1: the range cut to the list,
// the item count added to the statistics, the sort, a bad sort class of the
// first item reported with badSortMessage ("%d" then "%s"), and a range that
// starts with portal items handed to portals (which returns how many it
// consumed; null skips them). *first moves past the consumed items. False
// when the range is empty.
bool gfBeginItemWalk(CRender3D *r, int *first, int *last, int (*portals)(int first, int count),
                     const char *badSortMessage);

// Walks items first .. last-1 (already sorted) on the device: equal keys
// share a batch and an object set-up; a changed effector, fog volume or light
// flag opens a new batch; a changed object switches lighting or transform.
// Closes the last batch. fillName non-null: a failure inside an item writes
// fillName and the open batch's effector to the trace before it goes on.
// gCurObject, gDrawObject and the depth range are left as the last item had
// them.
void gfWalkRendItems(CRender3D *r, int first, int last, CItemWalkDevice &device, const char *fillName);
