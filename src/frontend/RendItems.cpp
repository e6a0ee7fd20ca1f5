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

bool gfPushRendItemChecked(uint32_t efSortKey, int object, int fog, int lit, CREBase *element)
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

// The bytes of one item, copied as one block (padding and all, where a copy
// of the record may move its fields one by one). Exactly an item's size: a
// 32-bit item is 8 bytes, and a wider block would spill into its neighbour.
struct SItemBytes
{
  uint8_t mBytes[sizeof(SRendItem)];
};
static_assert(sizeof(SItemBytes) == sizeof(SRendItem), "an item block is one item");

// The other half of each scatter or merge pass; the list never holds more.
static SRendItem sSortScratch[MAX_RENDITEMS];

// Swaps the first n items with the last n, end for end: n = count / 2
// reverses the list.
static void sReverseEnds(SRendItem *a, int count, int n)
{
  for (int i = 0, j = count - 1; i < n; i++, j--) {
    SRendItem t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
}

// Keys that never rise, reversed in place: the list is swapped end for end
// while each swapped pair's neighbours are checked, a block of pairs at a
// time so that the swaps take no branch on the keys. A rise puts the pairs
// swapped so far back and refuses. After the reversal each run of equal keys
// is reversed again, giving them back the order they were added in.
enum { SORT_REVERSE_BLOCK = 32 };

static bool sReverseDescending(SRendItem *a, int count)
{
  const int pairs = count / 2;
  // Each neighbour's fall as a 64-bit difference: negative on a rise, and
  // one less than it negative on a rise or a tie.
  int64_t rise = 0, ties = 0;
  // Pair p checks (p, p + 1) and (q - 1, q), q = count - 1 - p, while both
  // are still as they came: the keys next to the pair are carried on from
  // before the pair before it was swapped.
  uint32_t l0 = a[0].mKey, r1 = a[count - 1].mKey;
  for (int p = 0; p < pairs;) {
    const int end = pairs - p < SORT_REVERSE_BLOCK ? pairs : p + SORT_REVERSE_BLOCK;
    for (; p < end; p++) {
      const int q = count - 1 - p;
      const uint32_t l1 = a[p + 1].mKey, r0 = a[q - 1].mKey;
      const int64_t dl = (int64_t)l0 - (int64_t)l1, dr = (int64_t)r0 - (int64_t)r1;
      rise |= dl | dr;
      ties |= (dl - 1) | (dr - 1);
      l0 = l1;
      r1 = r0;
      SItemBytes lo, hi;
      memcpy(&lo, a + p, sizeof(lo));
      memcpy(&hi, a + q, sizeof(hi));
      memcpy(a + p, &hi, sizeof(hi));
      memcpy(a + q, &lo, sizeof(lo));
    }
    if (rise < 0) {
      sReverseEnds(a, count, p);
      return false;
    }
  }
  for (int i = 0; ties < 0 && i < count;) {
    int j = i + 1;
    while (j < count && a[j].mKey == a[i].mKey)
      j++;
    if (j - i > 1)
      sReverseEnds(a + i, j - i, (j - i) / 2);
    i = j;
  }
  return true;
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
// Where each run but the first starts, noted by the first look: the place of
// the n-th change of key goes to [n], taken modulo the table's size, which is
// right while fewer keys change than the table holds (the only lists sorted
// by runs).
static int sRunStart[MAX_KEY_RUNS];
static_assert((MAX_KEY_RUNS & (MAX_KEY_RUNS - 1)) == 0, "the run table is taken modulo its size");

// The list's changes of key, fewer than MAX_KEY_RUNS, noted in sRunStart.
static void sSortByRuns(SRendItem *items, int count, const SRendItem *copy, int changes)
{
  const int runs = changes + 1;
  for (int r = 0; r < runs; r++) {
    const int i = r ? sRunStart[r - 1] : 0, j = r < changes ? sRunStart[r] : count;
    sRuns[r] = {copy[i].mKey, i, j - i};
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
  // The slots in use, so that a call clears only those (the table is left
  // empty between calls; a frame sorts about a hundred items).
  uint16_t mSlots[SORT_MAX_DISTINCT];
  void mfClear()
  {
    for (int i = 0; i < mDistinct && i < SORT_MAX_DISTINCT; i++) {
      const uint16_t h = mSlots[i];
      mUsed[h] = false;
      for (int l = 0; l < SORT_LANES; l++)
        mCount[l][h] = 0;
    }
    mDistinct = 0;
  }
  static uint32_t mfHash(uint32_t k) { return (k * 2654435769u) >> (32 - SORT_SLOT_BITS); }
  // Tallies key k in lane l and returns its slot; -1 when it is one key too
  // many.
  int mfAdd(uint32_t k, int l)
  {
    uint32_t h = mfHash(k);
    while (mUsed[h] && mKey[h] != k)
      h = (h + 1) & (SORT_SLOTS - 1);
    if (!mUsed[h]) {
      if (mDistinct >= SORT_MAX_DISTINCT)
        return -1;
      mSlots[mDistinct++] = (uint16_t)h;
      mUsed[h] = true;
      mKey[h] = k;
    }
    mCount[l][h]++;
    return (int)h;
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

// With more than a few dozen keys a look-up often strays past its first slot,
// a mispredicted branch: the tally then keeps each item's slot for the move.
// Whether to is judged on the first items. The tally is taken by the first
// look at the list, which reads every key anyway.
enum { SORT_SLOTS_KEPT = 32, SORT_SLOTS_JUDGED = 256, SORT_FEW_STREAMS = 32 };
static uint16_t sItemSlot[MAX_RENDITEMS];

// The list, its keys tallied by the first look (each item's slot kept or
// not), moved from the copy.
static void sSortFewKeys(SRendItem *items, int count, const SRendItem *copy, bool kept)
{
  SKeyTally &t = sTally;
  const int quarter = count / SORT_LANES;
  int j;
  // The keys in order, by insertion: there are few.
  uint16_t order[SORT_MAX_DISTINCT];
  int n = 0;
  for (int s = 0; s < t.mDistinct; s++) {
    const uint16_t h = t.mSlots[s];
    int j = n++;
    for (; j > 0 && t.mKey[order[j - 1]] > t.mKey[h]; j--)
      order[j] = order[j - 1];
    order[j] = (uint16_t)h;
  }
  if (n <= SORT_FEW_STREAMS) {
    // One place to write per key, not per key and lane: the items of a few
    // keys go out in as few streams.
    SRendItem *to[SORT_FEW_STREAMS];
    uint8_t rank[SORT_SLOTS];
    SRendItem *at = items;
    for (int r = 0; r < n; r++) {
      const uint16_t h = order[r];
      rank[h] = (uint8_t)r;
      to[r] = at;
      for (int l = 0; l < SORT_LANES; l++)
        at += t.mCount[l][h];
    }
    // Four items a step, looked up before any moves: a look-up then waits
    // on no move before it.
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const uint8_t r0 = rank[t.mfSlot(copy[i].mKey)], r1 = rank[t.mfSlot(copy[i + 1].mKey)];
      const uint8_t r2 = rank[t.mfSlot(copy[i + 2].mKey)], r3 = rank[t.mfSlot(copy[i + 3].mKey)];
      *to[r0]++ = copy[i];
      *to[r1]++ = copy[i + 1];
      *to[r2]++ = copy[i + 2];
      *to[r3]++ = copy[i + 3];
    }
    for (; i < count; i++)
      *to[rank[t.mfSlot(copy[i].mKey)]]++ = copy[i];
    t.mfClear();
    return;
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
  if (kept) {
    for (j = 0; j < quarter; j++)
      for (int l = 0; l < SORT_LANES; l++) {
        const int i = l * quarter + j;
        items[t.mCount[l][sItemSlot[i]]++] = copy[i];
      }
  } else {
    for (j = 0; j < quarter; j++)
      for (int l = 0; l < SORT_LANES; l++) {
        const SRendItem &it = copy[l * quarter + j];
        items[t.mCount[l][t.mfSlot(it.mKey)]++] = it;
      }
  }
  for (int i = SORT_LANES * quarter; i < count; i++)
    items[t.mCount[SORT_LANES - 1][t.mfSlot(copy[i].mKey)]++] = copy[i];
  t.mfClear();
}

// The keys of a list with many, packed to the bits in which they differ:
// every key shares the others, so the packed keys order as the keys do and
// the sort looks only at bits that hold something (a frame's keys hold 19 of
// 32). Packing is a table lookup per key byte.
struct SKeyPack
{
  uint32_t mByte[4][256];
  void mfBuild(uint32_t live)
  {
    int out = 0;
    for (int j = 0; j < 4; j++) {
      const uint32_t in = (live >> (8 * j)) & 255;
      uint32_t *t = mByte[j];
      t[0] = 0;
      // Each value is the one without its lowest bit, plus that bit's place
      // among the live bits when it is live.
      for (uint32_t v = 1; v < 256; v++) {
        const uint32_t low = v & (0u - v);
        t[v] = t[v & (v - 1)] | ((in & low) ? 1u << (out + __builtin_popcount(in & (low - 1))) : 0u);
      }
      out += __builtin_popcount(in);
    }
  }
  uint32_t mfPack(uint32_t k) const
  {
    return mByte[0][k & 255] | mByte[1][(k >> 8) & 255] | mByte[2][(k >> 16) & 255] | mByte[3][k >> 24];
  }
};
static SKeyPack sPack;
// Each item's packed key with its place in the list below it, 16 bits: the
// sort moves these eight bytes instead of the items, and orders them as
// plain numbers (equal keys by place, which is stable), then fetches each
// item once from the copy of the list. The two halves lie apart by no
// multiple of a page, where a load from one just after a store to the other
// at the same place would wait on that store.
enum { SORT_PAIRS_APART = MAX_RENDITEMS + 8 };
static uint64_t sPairs[2 * SORT_PAIRS_APART];
static uint64_t *const sPairHalf[2] = {sPairs, sPairs + SORT_PAIRS_APART};

// The pairs sorted a digit of up to 11 bits a pass, from the lowest: each
// pass moves every pair once whatever the digit's width, where a byte a pass
// paid four passes for keys that hold 19 bits, and a byte holding a few values
// chained every item on one counter. All passes are counted in the read that
// packs the keys.
enum { SORT_DIGIT_BITS = 11, SORT_PASSES = 3, SORT_PLACE_BITS = 16 };
static uint32_t sDigitCount[SORT_PASSES][1 << SORT_DIGIT_BITS];

// The list with many keys, copied into the scratch (the first look), sorted
// on the bits that differ.
static void sSortPacked(SRendItem *items, int count, uint32_t live)
{
  // Keys whose live bits lie side by side need no table.
  const int low = __builtin_ctz(live);
  const bool run = ((live >> low) & ((live >> low) + 1)) == 0;
  if (!run)
    sPack.mfBuild(live);
  const int bits = __builtin_popcount(live);
  const uint32_t runMask = bits == 32 ? ~0u : (1u << bits) - 1;
  const int passes = (bits + SORT_DIGIT_BITS - 1) / SORT_DIGIT_BITS;
  const int width = (bits + passes - 1) / passes;
  const uint32_t digits = 1u << width, mask = digits - 1;
  for (int p = 0; p < passes; p++)
    memset(sDigitCount[p], 0, sizeof(uint32_t) * digits);
  uint64_t *from = sPairHalf[1], *to = sPairHalf[0];
  // Only the digits sorted on are counted: a digit past the key's bits is 0
  // for every item, and counting it would chain every item on one counter.
  uint32_t *c0 = sDigitCount[0], *c1 = sDigitCount[1], *c2 = sDigitCount[2];
  const int w1 = width, w2 = 2 * width;
  if (passes == 3) {
    for (int i = 0; i < count; i++) {
      const uint32_t k = run ? (sSortScratch[i].mKey >> low) & runMask : sPack.mfPack(sSortScratch[i].mKey);
      from[i] = (uint64_t)k << SORT_PLACE_BITS | (uint32_t)i;
      c0[k & mask]++;
      c1[(k >> w1) & mask]++;
      c2[k >> w2]++;
    }
  } else if (passes == 2) {
    for (int i = 0; i < count; i++) {
      const uint32_t k = run ? (sSortScratch[i].mKey >> low) & runMask : sPack.mfPack(sSortScratch[i].mKey);
      from[i] = (uint64_t)k << SORT_PLACE_BITS | (uint32_t)i;
      c0[k & mask]++;
      c1[k >> w1]++;
    }
  } else {
    for (int i = 0; i < count; i++) {
      const uint32_t k = run ? (sSortScratch[i].mKey >> low) & runMask : sPack.mfPack(sSortScratch[i].mKey);
      from[i] = (uint64_t)k << SORT_PLACE_BITS | (uint32_t)i;
      c0[k]++;
    }
  }
  for (int p = 0; p < passes; p++) {
    const int shift = SORT_PLACE_BITS + p * width;
    uint32_t *c = sDigitCount[p];
    uint32_t sum = 0;
    for (uint32_t d = 0; d < digits; d++) {
      const uint32_t next = sum + c[d];
      c[d] = sum;
      sum = next;
    }
    if (p == passes - 1) {
      // The last pass moves the items themselves, from the copy.
      for (int i = 0; i < count; i++)
        items[c[(from[i] >> shift) & mask]++] = sSortScratch[from[i] & ((1u << SORT_PLACE_BITS) - 1)];
      break;
    }
    for (int i = 0; i < count; i++)
      to[c[(from[i] >> shift) & mask]++] = from[i];
    uint64_t *t = from;
    from = to;
    to = t;
  }
}

struct SFirstLook
{
  int mFalls = 0, mChanges = 0;
  // The key bits that differ between some two items.
  uint32_t mLive = 0;
  // No more than SORT_MAX_DISTINCT keys, tallied, and whether each item's
  // slot was kept.
  bool mbFewKeys = false, mbSlotsKept = false;
  // The list held only two keys and is sorted already: nothing else to do.
  bool mbSorted = false;
};

// The first look at the list: how often neighbouring keys fall and change,
// where each run of one key starts, the tally of its keys while they are few,
// and a copy of the list in the scratch. While the list shows no more than
// two keys the look splits it, stably, by key: the first key's items move up
// to the front in place, the others go to the scratch; two keys in all end
// sorted by one more copy. A third key ends the split, its items copied back
// behind the first key's: the front is then ordered by whether an item has
// the first key, items of one key still in the order they came, which is all
// a stable sort needs.
static SFirstLook sFirstLook(SRendItem *items, int count)
{
  SFirstLook r;
  const uint32_t a = items[0].mKey;
  uint32_t b = a;
  for (int j = 1; j < count && b == a; j++)
    b = items[j].mKey;
  // The first key's items so far are at [0, i - toB), the others' in the
  // scratch at [0, toB).
  size_t toB = 0;
  int i = 0;
  // A third key is looked for once a block of 64: the steps take no branch
  // that depends on the keys. Both differences from the two keys are below
  // 2^32, so their product is zero only when one of them is.
  uint64_t third = 0;
  while (i < count && !third) {
    const int end = count - i < 64 ? count : i + 64;
    for (; i < end; i++) {
      SItemBytes it;
      memcpy(&it, items + i, sizeof(it));
      const uint32_t k = items[i].mKey;
      // Both stores are made; only the place of the item's key moves on.
      // The front is written only where it was read.
      memcpy(items + (i - toB), &it, sizeof(it));
      memcpy(sSortScratch + toB, &it, sizeof(it));
      toB += k != a;
      third |= (uint64_t)(k - a) * (uint64_t)(k - b);
    }
  }
  const int countB = (int)toB, countA = i - countB;
  if (!third && a > b) {
    // Two keys, the first the larger (a list of one key is sorted and never
    // comes here).
    memmove(items + countB, items, sizeof(SRendItem) * (size_t)countA);
    memcpy(items, sSortScratch, sizeof(SRendItem) * (size_t)countB);
  } else {
    memcpy(items + countA, sSortScratch, sizeof(SRendItem) * (size_t)countB);
  }
  if (!third) {
    r.mbSorted = true;
    return r;
  }
  int falls = 0, changes = 0;
  uint32_t prev = a, any = 0, all = ~0u;
  // The tally takes each quarter of the list as a lane, and stops at a key
  // too many.
  SKeyTally &t = sTally;
  const int quarter = count / SORT_LANES, judged = count < SORT_SLOTS_JUDGED ? count : SORT_SLOTS_JUDGED;
  bool tally = true, kept = false;
  i = 0;
  for (int l = 0; l < SORT_LANES; l++) {
    const int end = l == SORT_LANES - 1 ? count : (l + 1) * quarter;
    for (; i < end; i++) {
      uint32_t k = items[i].mKey;
      falls += k < prev;
      sRunStart[changes & (MAX_KEY_RUNS - 1)] = i;
      changes += k != prev;
      prev = k;
      any |= k;
      all &= k;
      sSortScratch[i] = items[i];
      if (tally) {
        const int slot = t.mfAdd(k, l);
        if (slot < 0) {
          tally = false;
        } else {
          if (kept)
            sItemSlot[i] = (uint16_t)slot;
          if (i + 1 == judged && t.mDistinct > SORT_SLOTS_KEPT) {
            kept = true;
            for (int j = 0; j < judged; j++)
              sItemSlot[j] = (uint16_t)t.mfSlot(items[j].mKey);
          }
        }
      }
    }
  }
  if (!tally)
    t.mfClear();
  r.mFalls = falls;
  r.mChanges = changes;
  r.mLive = any & ~all;
  r.mbFewKeys = tally;
  r.mbSlotsKept = tally && kept;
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
// sorts the list: a sorted list costs one read and one that never rises one
// reversal in place; the first look sorts a list of two keys as it reads it,
// and tells few-run lists and lists of long runs of one key (each linear)
// from the rest, which are counted when they hold few keys and radix-sorted
// otherwise.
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
  // A list that never rises starts with equal keys up to its first fall.
  if (items[i - 1].mKey == items[0].mKey && sReverseDescending(items, count))
    return;
  if (sMergeShortRun(items, count, i))
    return;
  const SFirstLook look = sFirstLook(items, count);
  if (look.mbSorted)
    return;
  if (look.mFalls < SORT_MERGE_RUNS) {
    int start[SORT_MERGE_RUNS + 1], runs = 1;
    start[0] = 0;
    for (; i < count; i++)
      if (items[i].mKey < items[i - 1].mKey)
        start[runs++] = i;
    start[runs] = count;
    sTally.mfClear();
    sMergeRuns(items, count, start, runs);
    return;
  }
  if (look.mChanges < count / SORT_RUN_SHARE) {
    sTally.mfClear();
    sSortByRuns(items, count, sSortScratch, look.mChanges);
    return;
  }
  if (look.mbFewKeys)
    sSortFewKeys(items, count, sSortScratch, look.mbSlotsKept);
  else
    sSortPacked(items, count, look.mLive);
}
