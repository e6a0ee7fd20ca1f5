// Render items: a 32-bit sort key paired with the element that draws it, the
// view's item list, and the sort the backends walk it in.
#pragma once

#include <cstdint>

class CREBase;

struct SRendItem
{
  uint32_t mKey;
  CREBase *mpElement;
};

// Sort-key layout, bit 0 lowest. Sorting the keys ascending orders items by
// sort class, then object, then effector, then fog volume, then unlit before lit.
enum
{
  RIK_LIT = 1,
  RIK_FOG_SHIFT = 1,
  RIK_FOG_BITS = 6,
  RIK_EF_SHIFT = 7,
  RIK_EF_BITS = 11,
  RIK_OBJ_SHIFT = 18,
  RIK_OBJ_BITS = 10,
  RIK_SORT_SHIFT = 28,
  RIK_SORT_BITS = 4,

  MAX_KEY_FOGS = 1 << RIK_FOG_BITS,
  MAX_KEY_EFFECTORS = 1 << RIK_EF_BITS,
  MAX_KEY_OBJECTS = 1 << RIK_OBJ_BITS,
  MAX_KEY_SORTS = 1 << RIK_SORT_BITS,

  MAX_RENDITEMS = 65536,
};

// Bits an effector's own sort key may carry: its sort class and table index.
const uint32_t RIK_EFFECTOR_MASK = ((uint32_t)(MAX_KEY_SORTS - 1) << RIK_SORT_SHIFT) |
                                   ((uint32_t)(MAX_KEY_EFFECTORS - 1) << RIK_EF_SHIFT);

struct SRendItemKeyParts
{
  int mSort;     // the effector's sort class
  int mObject;   // object index in the frame, 0 = world
  int mEffector; // effector table index
  int mFog;      // fog volume, 0 = none
  int mLit;      // 1 when the element has dynamic lights this frame
};

// The view's item list. Nested views (sky zone, portals) collect behind the
// enclosing view's items and draw their own range.
extern SRendItem gRendItems[MAX_RENDITEMS];
extern int gNumRendItems;

// An effector's sort key: sort class << 28 | table index << 7. False (and
// *key untouched) when either is beyond its field; the refusal is logged.
bool gfPackEffectorSortKey(int sort, int index, uint32_t *key);

// An item's key from its effector's sort key, the object index, the fog volume
// and the light flag. False (and *key untouched) when a value would spill into
// a neighbouring field; the refusal is logged.
bool gfPackRendItemKey(uint32_t efSortKey, int object, int fog, int lit, uint32_t *key);
SRendItemKeyParts gfUnpackRendItemKey(uint32_t key);

// Appends an item. The list holds 65536 items; further items of the frame are
// refused (reported once until the next reset) rather than overwriting items
// an enclosing view has yet to draw.
bool gfAddRendItem(uint32_t key, CREBase *element);
// Packs and appends; false when the key or the list refuses.
bool gfPushRendItemChecked(uint32_t efSortKey, int object, int fog, int lit, CREBase *element);
// The same, with the common case (every value in its field, room in the
// list) written in place: every visible surface pushes one.
inline bool gfPushRendItem(uint32_t efSortKey, int object, int fog, int lit, CREBase *element)
{
  const int n = gNumRendItems;
  if ((efSortKey & ~RIK_EFFECTOR_MASK) || (unsigned)object >= (unsigned)MAX_KEY_OBJECTS ||
      (unsigned)fog >= (unsigned)MAX_KEY_FOGS || (unsigned)n >= (unsigned)MAX_RENDITEMS)
    return gfPushRendItemChecked(efSortKey, object, fog, lit, element);
  SRendItem &it = gRendItems[n];
  it.mKey = efSortKey | ((uint32_t)object << RIK_OBJ_SHIFT) | ((uint32_t)fog << RIK_FOG_SHIFT) |
            (lit ? (uint32_t)RIK_LIT : 0u);
  it.mpElement = element;
  gNumRendItems = n + 1;
  return true;
}

// Empties the list (frame start and the host's reset).
void gfResetRendItems();

// Sorts count items (at most 65536) in place by unsigned key, ascending, in
// time linear in the count. Stable: items with equal keys keep the order in
// which they were added.
void gfSortRendItems(SRendItem *items, int count);
