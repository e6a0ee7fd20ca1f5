// The render-item list, the key packing and the item sort.
#include "RendItems.h"

#include "SystemInfo.h"

SRendItem gRendItems[MAX_RENDITEMS];
int gNumRendItems;

// The limit is reported once per frame, not once per refused item.
static bool sbItemLimitLogged;

bool gfPackEffectorSortKey(int sort, int index, uint32_t *key)
{
  if (sort < 0 || sort >= MAX_KEY_SORTS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Sort key: sort class %d out of range (0..%d)\n", sort, MAX_KEY_SORTS - 1);
    return false;
  }
  if (index < 0 || index >= MAX_KEY_EFFECTORS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Sort key: effector number %d out of range (0..%d)\n", index,
                              MAX_KEY_EFFECTORS - 1);
    return false;
  }
  if (key)
    *key = ((uint32_t)sort << RIK_SORT_SHIFT) | ((uint32_t)index << RIK_EF_SHIFT);
  return true;
}

bool gfPackRendItemKey(uint32_t efSortKey, int object, int fog, int lit, uint32_t *key)
{
  if (efSortKey & ~RIK_EFFECTOR_MASK) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Render item: effector sort key 0x%08x has bits outside its fields\n",
                              (unsigned)efSortKey);
    return false;
  }
  if (object < 0 || object >= MAX_KEY_OBJECTS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Render item: object number %d out of range (0..%d)\n", object,
                              MAX_KEY_OBJECTS - 1);
    return false;
  }
  if (fog < 0 || fog >= MAX_KEY_FOGS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Render item: fog volume %d out of range (0..%d)\n", fog, MAX_KEY_FOGS - 1);
    return false;
  }
  if (key)
    *key = efSortKey | ((uint32_t)object << RIK_OBJ_SHIFT) | ((uint32_t)fog << RIK_FOG_SHIFT) |
           (lit ? (uint32_t)RIK_LIT : 0u);
  return true;
}

SRendItemKeyParts gfUnpackRendItemKey(uint32_t key)
{
  SRendItemKeyParts p;
  p.mSort = (int)(key >> RIK_SORT_SHIFT);
  p.mObject = (int)((key >> RIK_OBJ_SHIFT) & (MAX_KEY_OBJECTS - 1));
  p.mEffector = (int)((key >> RIK_EF_SHIFT) & (MAX_KEY_EFFECTORS - 1));
  p.mFog = (int)((key >> RIK_FOG_SHIFT) & (MAX_KEY_FOGS - 1));
  p.mLit = (int)(key & RIK_LIT);
  return p;
}

bool gfAddRendItem(uint32_t key, CREBase *element)
{
  if (gNumRendItems < 0)
    gNumRendItems = 0;
  if (gNumRendItems >= MAX_RENDITEMS) {
    if (!sbItemLimitLogged && gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "MAX_RENDITEMS hit\n");
    sbItemLimitLogged = true;
    return false;
  }
  SRendItem &it = gRendItems[gNumRendItems++];
  it.mKey = key;
  it.mpElement = element;
  return true;
}

bool gfPushRendItem(uint32_t efSortKey, int object, int fog, int lit, CREBase *element)
{
  uint32_t key;
  if (!gfPackRendItemKey(efSortKey, object, fog, lit, &key))
    return false;
  return gfAddRendItem(key, element);
}

void gfResetRendItems()
{
  gNumRendItems = 0;
  sbItemLimitLogged = false;
}

static inline void sSwap(SRendItem *a, SRendItem *b)
{
  SRendItem t = *a;
  *a = *b;
  *b = t;
}

// Ranges this small are finished by selection: the largest key (the first of
// equals) goes to the end, and the end moves down.
static void sSelectionSort(SRendItem *a, int lo, int hi)
{
  while (hi > lo) {
    int max = lo;
    for (int p = lo + 1; p <= hi; p++)
      if (a[p].mKey > a[max].mKey)
        max = p;
    sSwap(&a[max], &a[hi]);
    hi--;
  }
}

enum { SORT_CUTOFF = 8, SORT_STACK = 32 };

void gfSortRendItems(SRendItem *items, int count)
{
  if (!items || count < 2)
    return;
  if (count > MAX_RENDITEMS)
    count = MAX_RENDITEMS;

  SRendItem *a = items;
  int loStack[SORT_STACK], hiStack[SORT_STACK];
  int sp = 0;
  loStack[sp] = 0;
  hiStack[sp] = count - 1;
  sp++;

  while (sp > 0) {
    sp--;
    int lo = loStack[sp];
    int hi = hiStack[sp];
    for (;;) {
      int size = hi - lo + 1;
      if (size <= SORT_CUTOFF) {
        sSelectionSort(a, lo, hi);
        break;
      }
      sSwap(&a[lo + size / 2], &a[lo]);
      const uint32_t pivot = a[lo].mKey;
      int left = lo;
      int right = hi + 1;
      for (;;) {
        do
          left++;
        while (left <= hi && a[left].mKey <= pivot);
        // The right cursor may come to rest on the pivot itself.
        do
          right--;
        while (right > lo && a[right].mKey >= pivot);
        if (right < left)
          break;
        sSwap(&a[left], &a[right]);
      }
      sSwap(&a[lo], &a[right]);

      // [lo, right - 1] and [left, hi] remain: push the larger, keep the smaller.
      bool firstLarger = (right - 1 - lo) >= (hi - left);
      int pushLo = firstLarger ? lo : left, pushHi = firstLarger ? right - 1 : hi;
      int keepLo = firstLarger ? left : lo, keepHi = firstLarger ? hi : right - 1;
      if (pushLo < pushHi) {
        // Pushing the larger part keeps the depth below log2(65536); the
        // guard only protects the stack.
        if (sp < SORT_STACK) {
          loStack[sp] = pushLo;
          hiStack[sp] = pushHi;
          sp++;
        } else {
          sSelectionSort(a, pushLo, pushHi);
        }
      }
      if (keepLo < keepHi) {
        lo = keepLo;
        hi = keepHi;
        continue;
      }
      break;
    }
  }
}
