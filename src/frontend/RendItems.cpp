// The render-item list, the key packing and the item sort.
#include "RendItems.h"

#include <cstring>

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

// Short lists (most 2D flushes) are cheaper by insertion, which is stable too.
enum { SORT_INSERTION = 32, SORT_DIGITS = 4, SORT_RADIX = 256 };

static void sInsertionSort(SRendItem *a, int count)
{
  for (int i = 1; i < count; i++) {
    SRendItem it = a[i];
    int j = i;
    for (; j > 0 && a[j - 1].mKey > it.mKey; j--)
      a[j] = a[j - 1];
    a[j] = it;
  }
}

// The other half of each scatter pass; the list never holds more.
static SRendItem sSortScratch[MAX_RENDITEMS];

// A stable radix sort on the key, a byte a pass from the lowest: linear
// whatever the keys, where the quicksort this replaces went quadratic on the
// many equal keys of an ordinary frame. Equal keys keep the order in which the
// walk added them. Bytes every key shares cost no pass.
void gfSortRendItems(SRendItem *items, int count)
{
  if (!items || count < 2)
    return;
  if (count > MAX_RENDITEMS)
    count = MAX_RENDITEMS;
  if (count <= SORT_INSERTION) {
    sInsertionSort(items, count);
    return;
  }
  uint32_t hist[SORT_DIGITS][SORT_RADIX] = {};
  bool sorted = true;
  uint32_t prev = items[0].mKey;
  for (int i = 0; i < count; i++) {
    uint32_t k = items[i].mKey;
    hist[0][k & 255]++;
    hist[1][(k >> 8) & 255]++;
    hist[2][(k >> 16) & 255]++;
    hist[3][k >> 24]++;
    sorted &= prev <= k;
    prev = k;
  }
  if (sorted)
    return;

  SRendItem *from = items, *to = sSortScratch;
  for (int d = 0; d < SORT_DIGITS; d++) {
    int shift = 8 * d;
    uint32_t *h = hist[d];
    if (h[(items[0].mKey >> shift) & 255] == (uint32_t)count)
      continue;
    uint32_t start[SORT_RADIX];
    uint32_t sum = 0;
    for (int b = 0; b < SORT_RADIX; b++) {
      start[b] = sum;
      sum += h[b];
    }
    for (int i = 0; i < count; i++)
      to[start[(from[i].mKey >> shift) & 255]++] = from[i];
    SRendItem *t = from;
    from = to;
    to = t;
  }
  if (from != items)
    memcpy(items, from, sizeof(SRendItem) * (size_t)count);
}
