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
// A list made of a few ascending runs (a sorted frame with an item out of
// place) is merged instead of scattered.
enum { SORT_INSERTION = 32, SORT_MERGE_RUNS = 8 };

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

// The other half of each scatter or merge pass; the list never holds more.
static SRendItem sSortScratch[MAX_RENDITEMS];

static void sReverse(SRendItem *a, int count)
{
  for (int i = 0, j = count - 1; i < j; i++, j--) {
    SRendItem t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
}

// Keys that never rise: the copy of the list read backwards orders it, and
// reversing each run of equal keys again gives them back the order they were
// added in.
static void sSortDescending(SRendItem *a, int count, bool ties)
{
  for (int i = 0; i < count; i++)
    a[i] = sSortScratch[count - 1 - i];
  for (int i = 0; ties && i < count;) {
    int j = i + 1;
    while (j < count && a[j].mKey == a[i].mKey)
      j++;
    if (j - i > 1)
      sReverse(a + i, j - i);
    i = j;
  }
}

// Stable merge of [a, a + na) and [b, b + nb) into to; on equal keys the
// left run goes first.
static void sMerge(const SRendItem *a, int na, const SRendItem *b, int nb, SRendItem *to)
{
  const SRendItem *ae = a + na, *be = b + nb;
  while (a < ae && b < be)
    *to++ = b->mKey < a->mKey ? *b++ : *a++;
  if (a < ae)
    memcpy(to, a, sizeof(SRendItem) * (size_t)(ae - a));
  if (b < be)
    memcpy(to, b, sizeof(SRendItem) * (size_t)(be - b));
}

// Merges the ascending runs that start at start[0..runs) pairwise until one
// is left; start[runs] is the list's end. The first pass reads the copy of
// the list in the scratch and writes the list.
static void sMergeRuns(SRendItem *items, int count, int *start, int runs)
{
  SRendItem *from = sSortScratch, *to = items;
  while (runs > 1) {
    int kept = 0;
    for (int r = 0; r < runs; r += 2) {
      int lo = start[r], mid = start[r + 1], hi = r + 2 <= runs ? start[r + 2] : mid;
      if (r + 1 < runs)
        sMerge(from + lo, mid - lo, from + mid, hi - mid, to + lo);
      else
        memcpy(to + lo, from + lo, sizeof(SRendItem) * (size_t)(mid - lo));
      start[kept++] = lo;
    }
    start[kept] = count;
    runs = kept;
    SRendItem *t = from;
    from = to;
    to = t;
  }
  if (from != items)
    memcpy(items, from, sizeof(SRendItem) * (size_t)count);
}

// A stable radix sort on the key, a byte a pass from the lowest: linear
// whatever the keys, where the quicksort this replaces went quadratic on the
// many equal keys of an ordinary frame. Bytes every key shares cost no pass.
template <class T> static void sRadixSort(T *items, int count, T *scratch)
{
  uint32_t hist[4][256] = {};
  for (int i = 0; i < count; i++) {
    uint32_t k = items[i].mKey;
    hist[0][k & 255]++;
    hist[1][(k >> 8) & 255]++;
    hist[2][(k >> 16) & 255]++;
    hist[3][k >> 24]++;
  }
  T *from = items, *to = scratch;
  for (int d = 0; d < 4; d++) {
    int shift = 8 * d;
    uint32_t *h = hist[d];
    if (h[(items[0].mKey >> shift) & 255] == (uint32_t)count)
      continue;
    uint32_t start[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; b++) {
      start[b] = sum;
      sum += h[b];
    }
    for (int i = 0; i < count; i++)
      to[start[(from[i].mKey >> shift) & 255]++] = from[i];
    T *t = from;
    from = to;
    to = t;
  }
  if (from != items)
    memcpy((void *)items, from, sizeof(T) * (size_t)count);
}

// A frame's walk adds a surface's items one after another: when runs of
// equal keys are long, the runs are sorted and then moved whole, from the
// copy of the list into the list.
struct SKeyRun
{
  uint32_t mKey;
  int mStart, mCount;
};
enum { SORT_RUN_SHARE = 4, MAX_KEY_RUNS = MAX_RENDITEMS / SORT_RUN_SHARE };
static SKeyRun sRuns[MAX_KEY_RUNS], sRunScratch[MAX_KEY_RUNS];

static void sSortByRuns(SRendItem *items, int count, const SRendItem *copy)
{
  int runs = 0;
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && copy[j].mKey == copy[i].mKey)
      j++;
    sRuns[runs++] = {copy[i].mKey, i, j - i};
    i = j;
  }
  sRadixSort(sRuns, runs, sRunScratch);
  for (int r = 0; r < runs; r++) {
    memcpy(items, copy + sRuns[r].mStart, sizeof(SRendItem) * (size_t)sRuns[r].mCount);
    items += sRuns[r].mCount;
  }
}

// A list of few distinct keys (one per effector in use) is counted: each key
// found in a small hash table and tallied, then every item moved once, from
// the copy of the list to its key's place. The list is taken as four lanes
// (quarters) side by side, each with tallies of its own, so that items of one
// key do not wait on one counter.
enum { SORT_MAX_DISTINCT = 256, SORT_SLOTS = 1024, SORT_SLOT_BITS = 10, SORT_LANES = 4 };

struct SKeyTally
{
  uint32_t mKey[SORT_SLOTS];
  bool mUsed[SORT_SLOTS];
  uint32_t mCount[SORT_LANES][SORT_SLOTS];
  int mDistinct;
  static uint32_t mfHash(uint32_t k) { return (k * 2654435769u) >> (32 - SORT_SLOT_BITS); }
  // Tallies key k in lane l; false when it is one key too many.
  bool mfAdd(uint32_t k, int l)
  {
    uint32_t h = mfHash(k);
    while (mUsed[h] && mKey[h] != k)
      h = (h + 1) & (SORT_SLOTS - 1);
    if (!mUsed[h]) {
      if (++mDistinct > SORT_MAX_DISTINCT)
        return false;
      mUsed[h] = true;
      mKey[h] = k;
    }
    mCount[l][h]++;
    return true;
  }
  uint32_t mfSlot(uint32_t k) const
  {
    uint32_t h = mfHash(k);
    while (mKey[h] != k)
      h = (h + 1) & (SORT_SLOTS - 1);
    return h;
  }
};
static SKeyTally sTally;

// False, with the list untouched, when there are more keys than that.
static bool sSortFewKeys(SRendItem *items, int count, const SRendItem *copy)
{
  SKeyTally &t = sTally;
  memset(t.mUsed, 0, sizeof(t.mUsed));
  memset(t.mCount, 0, sizeof(t.mCount));
  t.mDistinct = 0;
  const int quarter = count / SORT_LANES;
  for (int j = 0; j < quarter; j++)
    for (int l = 0; l < SORT_LANES; l++)
      if (!t.mfAdd(copy[l * quarter + j].mKey, l))
        return false;
  for (int i = SORT_LANES * quarter; i < count; i++)
    if (!t.mfAdd(copy[i].mKey, SORT_LANES - 1))
      return false;
  // The keys in order, by insertion: there are few.
  uint16_t order[SORT_MAX_DISTINCT];
  int n = 0;
  for (int h = 0; h < SORT_SLOTS; h++) {
    if (!t.mUsed[h])
      continue;
    int j = n++;
    for (; j > 0 && t.mKey[order[j - 1]] > t.mKey[h]; j--)
      order[j] = order[j - 1];
    order[j] = (uint16_t)h;
  }
  // Where each lane's items of each key go: keys in order, lanes in order.
  uint32_t sum = 0;
  for (int r = 0; r < n; r++)
    for (int l = 0; l < SORT_LANES; l++) {
      uint32_t &c = t.mCount[l][order[r]];
      uint32_t next = sum + c;
      c = sum;
      sum = next;
    }
  // Lane l holds items [l * quarter, (l + 1) * quarter); the last also the rest.
  for (int j = 0; j < quarter; j++)
    for (int l = 0; l < SORT_LANES; l++) {
      const SRendItem &it = copy[l * quarter + j];
      items[t.mCount[l][t.mfSlot(it.mKey)]++] = it;
    }
  for (int i = SORT_LANES * quarter; i < count; i++)
    items[t.mCount[SORT_LANES - 1][t.mfSlot(copy[i].mKey)]++] = copy[i];
  return true;
}

struct SFirstLook
{
  int mFalls = 0, mChanges = 0;
  // The list held only two keys and is sorted already: nothing else to do.
  bool mbSorted = false;
};

// Which of the first items had the second key while the look still took the
// list for one of two keys: enough to put those items back.
static uint64_t sSecondKeyBits[MAX_RENDITEMS / 64];

// Puts the first n items back as they came after a two-key split: the first
// key's items moved together at the front, the second key's in the scratch.
static void sUndoTwoKeySplit(SRendItem *items, int n, int countA)
{
  int na = countA, nb = n - countA;
  for (int i = n - 1; i >= 0; i--)
    items[i] = (sSecondKeyBits[i >> 6] >> (i & 63)) & 1 ? sSortScratch[--nb] : items[--na];
  memcpy(sSortScratch, items, sizeof(SRendItem) * (size_t)n);
}

// The bytes of one item, copied as one block.
struct alignas(16) SItemBytes
{
  uint8_t mBytes[sizeof(SRendItem)];
};

// The first look at the list: how often neighbouring keys fall and change,
// and a copy of the list in the scratch. While the list shows no more than
// two keys the look also splits it, stably, by key: the first key's items
// move up to the front in place, the second key's go to the scratch; two
// keys in all end sorted by one more copy. A third key puts the items split
// so far back and the look goes on copying.
static SFirstLook sFirstLook(SRendItem *items, int count)
{
  SFirstLook r;
  const uint32_t a = items[0].mKey;
  uint32_t b = a, prev = a;
  for (int j = 1; j < count && b == a; j++)
    b = items[j].mKey;
  int falls = 0, changes = 0, i = 0, toA = 0, toB = 0;
  // A third key is looked for once a block of 64: the steps take no branch
  // that depends on the keys.
  uint32_t third = 0;
  while (i < count && !third) {
    const int first = i, end = count - i < 64 ? count : i + 64;
    uint64_t bits = 0;
    for (; i < end; i++) {
      // The item moved whole, padding and all: one load and two stores.
      SItemBytes it;
      memcpy(&it, items + i, sizeof(it));
      const uint32_t k = items[i].mKey;
      falls += k < prev;
      changes += k != prev;
      prev = k;
      third |= (uint32_t)(k != a) & (uint32_t)(k != b);
      const uint32_t isB = k != a;
      // Both stores are made; only the place of the item's key moves on.
      // toA never passes i, so the front is written only where it was read.
      memcpy(items + toA, &it, sizeof(it));
      memcpy(sSortScratch + toB, &it, sizeof(it));
      toA += (int)(isB ^ 1);
      toB += (int)isB;
      bits |= (uint64_t)isB << (i - first);
    }
    sSecondKeyBits[first >> 6] = bits;
  }
  if (!third) {
    // Two keys (a list of one key is sorted and never comes here).
    if (a < b) {
      memcpy(items + toA, sSortScratch, sizeof(SRendItem) * (size_t)toB);
    } else {
      memmove(items + toB, items, sizeof(SRendItem) * (size_t)toA);
      memcpy(items, sSortScratch, sizeof(SRendItem) * (size_t)toB);
    }
    r.mbSorted = true;
    return r;
  }
  // The items of a third key went with the second's: putting back what was
  // split restores them too.
  sUndoTwoKeySplit(items, i, toA);
  for (; i < count; i++) {
    uint32_t k = items[i].mKey;
    falls += k < prev;
    changes += k != prev;
    prev = k;
    sSortScratch[i] = items[i];
  }
  r.mFalls = falls;
  r.mChanges = changes;
  return r;
}

// Two ascending runs, [0, fall) and [fall, count), one of them short (a
// sorted list with an item or a few out of place): the short one is set
// aside and merged in place, moving only the items between where its items
// land. False when the list is not two such runs.
enum { SORT_SHORT_RUN = 64 };

static bool sMergeShortRun(SRendItem *items, int count, int fall)
{
  int left = fall, right = count - fall;
  if (left > SORT_SHORT_RUN && right > SORT_SHORT_RUN)
    return false;
  for (int i = fall + 1; i < count; i++)
    if (items[i].mKey < items[i - 1].mKey)
      return false;
  SRendItem aside[SORT_SHORT_RUN];
  if (left <= right) {
    // The left run merged forwards: on equal keys its items go first.
    memcpy(aside, items, sizeof(SRendItem) * (size_t)left);
    int a = 0, b = fall, to = 0;
    while (a < left && b < count)
      items[to++] = items[b].mKey < aside[a].mKey ? items[b++] : aside[a++];
    while (a < left)
      items[to++] = aside[a++];
  } else {
    // The right run merged backwards: on equal keys the left run's items
    // stay first.
    memcpy(aside, items + fall, sizeof(SRendItem) * (size_t)right);
    int a = fall - 1, b = right - 1, to = count - 1;
    while (a >= 0 && b >= 0)
      items[to--] = aside[b].mKey < items[a].mKey ? items[a--] : aside[b--];
    while (b >= 0)
      items[to--] = aside[b--];
  }
  return true;
}

// Equal keys keep the order in which the walk added them, whichever path
// sorts the list: the first look sorts a list of two keys as it reads it, and
// tells sorted, descending and few-run lists
// and lists of long runs of one key (each linear) from the rest, which are
// counted when they hold few keys and radix-sorted otherwise.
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
  // A sorted list costs one read.
  int i = 1;
  while (i < count && items[i].mKey >= items[i - 1].mKey)
    i++;
  if (i == count)
    return;
  if (sMergeShortRun(items, count, i))
    return;
  const SFirstLook look = sFirstLook(items, count);
  if (look.mbSorted)
    return;
  if (look.mFalls == look.mChanges) {
    sSortDescending(items, count, look.mChanges < count - 1);
    return;
  }
  if (look.mFalls < SORT_MERGE_RUNS) {
    int start[SORT_MERGE_RUNS + 1], runs = 1;
    start[0] = 0;
    for (; i < count; i++)
      if (items[i].mKey < items[i - 1].mKey)
        start[runs++] = i;
    start[runs] = count;
    sMergeRuns(items, count, start, runs);
    return;
  }
  if (look.mChanges < count / SORT_RUN_SHARE) {
    sSortByRuns(items, count, sSortScratch);
    return;
  }
  if (!sSortFewKeys(items, count, sSortScratch))
    sRadixSort(items, count, sSortScratch);
}
