// The colour quantiser: a 5-6-5 histogram, a median cut with its own choice
// of box and axis, population-weighted box colours, and mapping by box cells
// or by serpentine error diffusion through an inverse colour map.
#include "Quantize.h"

#include <climits>
#include <cstring>
#include <new>

namespace
{
enum { CELLS = 65536, MAX_COLOURS = 256 };

// Working state of one gfQuantize call.
uint16_t *sHist;     // counters, B-major; later reused as the byte cell map
SQuantBox *sBoxes;
int sNumBoxes;
int sMaxBoxes;
uint8_t sSorted[MAX_COLOURS];
int sState;          // 1 after counting, 2 once the cell map is built

inline int sCell(int r, int g, int b) { return (b << 11) | (g << 5) | r; }
inline uint8_t *sCellMap() { return (uint8_t *)sHist; }

bool sSliceR(const SQuantBox &q, int r)
{
  for (int b = q.mBMin; b <= q.mBMax; b++)
    for (int g = q.mGMin; g <= q.mGMax; g++)
      if (sHist[sCell(r, g, b)])
        return true;
  return false;
}

bool sSliceG(const SQuantBox &q, int g)
{
  for (int b = q.mBMin; b <= q.mBMax; b++)
    for (int r = q.mRMin; r <= q.mRMax; r++)
      if (sHist[sCell(r, g, b)])
        return true;
  return false;
}

bool sSliceB(const SQuantBox &q, int b)
{
  for (int g = q.mGMin; g <= q.mGMax; g++)
    for (int r = q.mRMin; r <= q.mRMax; r++)
      if (sHist[sCell(r, g, b)])
        return true;
  return false;
}

typedef bool (*TShrink)(SQuantBox &);
const TShrink sShrinks[6] = {gfQuantShrinkRMin, gfQuantShrinkRMax, gfQuantShrinkGMin,
                             gfQuantShrinkGMax, gfQuantShrinkBMin, gfQuantShrinkBMax};

// Splits box q into q and a new box s along the larger scaled extent.
void sSplit(SQuantBox &q, SQuantBox &s)
{
  s = q;
  int r = (s.mRMax - s.mRMin) * 346, g = (s.mGMax - s.mGMin) * 242, b = (s.mBMax - s.mBMin) * 214;
  int axis; // 0 R, 1 G, 2 B
  if (g >= r)
    axis = g < b ? 2 : 1;
  else
    axis = r < b ? 2 : 0;
  int *qMax = axis == 0 ? &q.mRMax : axis == 1 ? &q.mGMax : &q.mBMax;
  int *sMin = axis == 0 ? &s.mRMin : axis == 1 ? &s.mGMin : &s.mBMin;
  int mid = (*sMin + *qMax) / 2;
  *qMax = mid;
  *sMin = mid + 1;
  sShrinks[2 * axis + 1](q);
  sShrinks[2 * axis](s);
  // The other bounds: s is shrunk only where q's bound stayed put.
  for (int i = 0; i < 6; i++) {
    if (i / 2 == axis)
      continue;
    if (!sShrinks[i](q))
      sShrinks[i](s);
  }
  gfQuantBoxCount(s);
  q.mPopulation -= s.mPopulation;
  q.mCells -= s.mCells;
  q.mWeight = gfQuantBoxWeight(q);
  s.mWeight = gfQuantBoxWeight(s);
}

void sSortBoxes()
{
  // Stable: equal populations keep their box order.
  for (int i = 0; i < sNumBoxes; i++)
    sSorted[i] = (uint8_t)i;
  for (int i = 1; i < sNumBoxes; i++) {
    uint8_t v = sSorted[i];
    int j = i;
    while (j > 0 && sBoxes[sSorted[j - 1]].mPopulation < sBoxes[v].mPopulation) {
      sSorted[j] = sSorted[j - 1];
      j--;
    }
    sSorted[j] = v;
  }
}

int sClamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
} // namespace

// ---------------------------------------------------------------------------
// Boxes

int gfQuantBoxWeight(const SQuantBox &q)
{
  int g = q.mGMax - q.mGMin, r = q.mRMax - q.mRMin, b = q.mBMax - q.mBMin;
  return g * g * 587 + r * r * 598 + b * b * 228;
}

void gfQuantBoxCount(SQuantBox &q)
{
  int64_t population = 0;
  int cells = 0;
  for (int b = q.mBMin; b <= q.mBMax; b++)
    for (int g = q.mGMin; g <= q.mGMax; g++)
      for (int r = q.mRMin; r <= q.mRMax; r++)
        if (int n = sHist[sCell(r, g, b)]) {
          population += n;
          cells++;
        }
  q.mPopulation = population > INT_MAX ? INT_MAX : (int)population;
  q.mCells = cells;
}

namespace {

// Moves one end of a box's range towards the other while the slice there is
// empty; true when it moved. step is +1 for the low end, -1 for the high end.
template <class Slice> bool sShrink(const SQuantBox &q, int &end, const int &other, int step, Slice slice)
{
  int was = end;
  while ((step > 0 ? end <= other : end >= other) && !slice(q, end))
    end += step;
  return end != was;
}

} // namespace

bool gfQuantShrinkRMin(SQuantBox &q) { return sShrink(q, q.mRMin, q.mRMax, 1, sSliceR); }
bool gfQuantShrinkRMax(SQuantBox &q) { return sShrink(q, q.mRMax, q.mRMin, -1, sSliceR); }
bool gfQuantShrinkGMin(SQuantBox &q) { return sShrink(q, q.mGMin, q.mGMax, 1, sSliceG); }
bool gfQuantShrinkGMax(SQuantBox &q) { return sShrink(q, q.mGMax, q.mGMin, -1, sSliceG); }
bool gfQuantShrinkBMin(SQuantBox &q) { return sShrink(q, q.mBMin, q.mBMax, 1, sSliceB); }
bool gfQuantShrinkBMax(SQuantBox &q) { return sShrink(q, q.mBMax, q.mBMin, -1, sSliceB); }

bool gfQuantBoxColor(const SQuantBox &q, uint8_t *rgb)
{
  // 64-bit sums: the same values as 32 bits give, without their overflow on
  // very large images.
  uint64_t n = 0, sr = 0, sg = 0, sb = 0;
  for (int b = q.mBMin; b <= q.mBMax; b++)
    for (int g = q.mGMin; g <= q.mGMax; g++)
      for (int r = q.mRMin; r <= q.mRMax; r++)
        if (uint64_t c = sHist[sCell(r, g, b)]) {
          n += c;
          sr += c * r;
          sg += c * g;
          sb += c * b;
        }
  if (!n)
    return false;
  rgb[0] = (uint8_t)sClamp255((int)(8 * (sr + n / 2) / n));
  rgb[1] = (uint8_t)sClamp255((int)(4 * (sg + n / 2) / n));
  rgb[2] = (uint8_t)sClamp255((int)(8 * (sb + n / 2) / n));
  return true;
}

// ---------------------------------------------------------------------------
// Steps

void gfQuantFree()
{
  delete[] sHist;
  delete[] sBoxes;
  sHist = nullptr;
  sBoxes = nullptr;
  sNumBoxes = sMaxBoxes = 0;
  sState = 0;
}

void gfQuantInit()
{
  gfQuantFree();
  sHist = new (std::nothrow) uint16_t[CELLS];
  if (!sHist)
    return;
  memset(sHist, 0, sizeof(uint16_t) * CELLS);
  sState = 1;
}

void gfQuantHistogram(const uint32_t *pixels, int count)
{
  if (sState != 1 || !pixels)
    return;
  const uint8_t *p = (const uint8_t *)pixels;
  for (int i = 0; i < count; i++, p += 4) {
    uint16_t &c = sHist[sCell(p[0] >> 3, p[1] >> 2, p[2] >> 3)];
    if (c < 65535)
      c++;
  }
}

void gfQuantMedianCut(uint8_t **palette, int *colours)
{
  if (!colours || !palette)
    return;
  int requested = *colours < 1 ? 1 : *colours > MAX_COLOURS ? MAX_COLOURS : *colours;
  if (sState != 1) {
    *colours = 0;
    return;
  }
  delete[] sBoxes;
  sBoxes = new (std::nothrow) SQuantBox[requested];
  if (!sBoxes) {
    *colours = 0;
    return;
  }
  sMaxBoxes = requested;
  SQuantBox &first = sBoxes[0];
  first = {0, 31, 0, 63, 0, 31, 0, 0, 0};
  for (TShrink shrink : sShrinks)
    shrink(first);
  first.mWeight = gfQuantBoxWeight(first);
  gfQuantBoxCount(first);
  sNumBoxes = 1;

  while (sNumBoxes < requested) {
    bool byCells = sNumBoxes < requested / 2;
    int best = -1, bestValue = 0;
    for (int i = 0; i < sNumBoxes; i++) {
      int v = byCells ? sBoxes[i].mCells : sBoxes[i].mWeight;
      if (best < 0 || v > bestValue) {
        best = i;
        bestValue = v;
      }
    }
    if (bestValue <= 1)
      break;
    sSplit(sBoxes[best], sBoxes[sNumBoxes]);
    sNumBoxes++;
  }
  sSortBoxes();

  if (!*palette) {
    *palette = new (std::nothrow) uint8_t[requested * 4];
    if (!*palette) {
      *colours = 0;
      return;
    }
    for (int i = 0; i < requested; i++) {
      (*palette)[4 * i + 0] = (*palette)[4 * i + 1] = (*palette)[4 * i + 2] = 0;
      (*palette)[4 * i + 3] = 255;
    }
  }
  uint8_t *pal = *palette;
  for (int i = sNumBoxes; i < requested; i++)
    memset(pal + 4 * i, 0, 4);
  for (int i = 0; i < sNumBoxes; i++) {
    if (!gfQuantBoxColor(sBoxes[sSorted[i]], pal + 4 * i)) {
      pal[4 * i + 0] = pal[4 * i + 1] = pal[4 * i + 2] = 0;
      pal[4 * i + 3] = 255;
    }
  }
  *colours = sNumBoxes;
}

void gfQuantMap(const uint32_t *pixels, int count, uint8_t **indices)
{
  if (!sHist || !indices || !*indices || !pixels)
    return;
  uint8_t *map = sCellMap();
  if (sState != 2) {
    // Every occupied cell lies in exactly one box; the rest map to entry 0.
    memset(map, 0, CELLS);
    for (int i = 0; i < sNumBoxes; i++) {
      const SQuantBox &q = sBoxes[sSorted[i]];
      for (int b = q.mBMin; b <= q.mBMax; b++)
        for (int g = q.mGMin; g <= q.mGMax; g++)
          for (int r = q.mRMin; r <= q.mRMax; r++)
            map[sCell(r, g, b)] = (uint8_t)i;
    }
    sState = 2;
  }
  const uint8_t *p = (const uint8_t *)pixels;
  for (int i = 0; i < count; i++, p += 4)
    (*indices)[i] = map[sCell(p[0] >> 3, p[1] >> 2, p[2] >> 3)];
}

void gfQuantDither(const uint32_t *pixels, int count, int width, const uint8_t *palette, int colours,
                   uint8_t **indices)
{
  if (!sHist || !indices || !*indices || !pixels || !palette || colours < 1)
    return;
  uint8_t *map = sCellMap();
  if (sState != 2) {
    gfInvColorMap(colours, palette, 5, 6, 5, &map, nullptr);
    sState = 2;
  }
  if (width <= 0 || width > count)
    width = count;
  int *rows = new (std::nothrow) int[2 * 3 * (width + 2)];
  if (!rows)
    return;
  memset(rows, 0, sizeof(int) * 2 * 3 * (width + 2));
  int *readRow = rows, *writeRow = rows + 3 * (width + 2);
  const uint8_t *px = (const uint8_t *)pixels;
  // A last row shorter than width (count not a multiple of it) is dithered too.
  for (int y = 0, start = 0; start < count; y++, start += width) {
    int n = count - start < width ? count - start : width;
    int dir = (y & 1) ? -1 : 1;
    int carry[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
      int x = dir > 0 ? k : n - 1 - k;
      int col = x + 1;
      const uint8_t *p = px + 4 * (size_t)(start + x);
      int v[3];
      for (int c = 0; c < 3; c++)
        v[c] = sClamp255(p[c] + (readRow[3 * col + c] + 7 * carry[c]) / 16);
      int idx = map[(v[0] >> 3) * 2048 + (v[1] >> 2) * 32 + (v[2] >> 3)];
      (*indices)[start + x] = (uint8_t)idx;
      for (int c = 0; c < 3; c++) {
        int e = v[c] - palette[4 * idx + c];
        writeRow[3 * (col - dir) + c] += 3 * e;
        writeRow[3 * col + c] += 5 * e;
        writeRow[3 * (col + dir) + c] += e;
        carry[c] = e;
      }
    }
    int *t = readRow;
    readRow = writeRow;
    writeRow = t;
    memset(writeRow, 0, sizeof(int) * 3 * (width + 2));
  }
  delete[] rows;
}

void gfQuantize(const uint32_t *pixels, int count, int width, uint8_t **indices, uint8_t **palette,
                int *colours, int dither)
{
  if (!colours || !indices || !palette)
    return;
  if (!pixels || count <= 0) {
    *colours = 0;
    return;
  }
  if (!*indices) {
    *indices = new (std::nothrow) uint8_t[count];
    if (!*indices) {
      *colours = 0;
      return;
    }
    memset(*indices, 0, (size_t)count);
  }
  gfQuantInit();
  gfQuantHistogram(pixels, count);
  gfQuantMedianCut(palette, colours);
  if (*colours > 0) {
    if (dither)
      gfQuantDither(pixels, count, width, *palette, *colours, indices);
    else
      gfQuantMap(pixels, count, indices);
  }
  gfQuantFree();
}

// ---------------------------------------------------------------------------
// Inverse colour map

namespace
{
// Scans a colour's cells outwards from its own: red slices, green rows in
// them, blue lines in those. A blue line stops once it leaves the cells the
// colour wins (they form one run on a line); slices and rows stop where even
// their nearest cell is no nearer than the farthest distance in the map,
// which keeps the result equal to testing every colour against every cell.
struct SInvScan
{
  int bits[3];
  int shift[2];
  int *dist;
  uint8_t *map;
  int axisDist[3][256]; // squared distance from the colour to each cell centre, per axis
  int own[3];
  int colour;
  int farthest;         // no cell of the map is farther from its colour

  void mfLine(int cellBase, int base)
  {
    int n = 1 << bits[2];
    for (int dir = 1; dir >= -1; dir -= 2) {
      bool detected = false;
      for (int b = dir > 0 ? own[2] : own[2] - 1; b >= 0 && b < n; b += dir) {
        int nd = base + axisDist[2][b];
        if (nd >= farthest)
          break;
        int cell = cellBase | b;
        if (nd < dist[cell]) {
          dist[cell] = nd;
          map[cell] = (uint8_t)colour;
          detected = true;
        } else if (detected) {
          break;
        }
      }
    }
  }

  void mfSlice(int r)
  {
    int n = 1 << bits[1];
    for (int dir = 1; dir >= -1; dir -= 2)
      for (int g = dir > 0 ? own[1] : own[1] - 1; g >= 0 && g < n; g += dir) {
        int base = axisDist[0][r] + axisDist[1][g];
        if (base >= farthest)
          break;
        mfLine((r << shift[0]) | (g << shift[1]), base);
      }
  }

  void mfColour()
  {
    int n = 1 << bits[0];
    for (int dir = 1; dir >= -1; dir -= 2)
      for (int r = dir > 0 ? own[0] : own[0] - 1; r >= 0 && r < n; r += dir) {
        if (axisDist[0][r] >= farthest)
          break;
        mfSlice(r);
      }
  }
};
} // namespace

void gfInvColorMap(int colours, const uint8_t *palette, int redBits, int greenBits, int blueBits,
                   uint8_t **map, int *distances)
{
  if (!map || !palette || colours < 1 || redBits < 1 || greenBits < 1 || blueBits < 1 || redBits > 8 ||
      greenBits > 8 || blueBits > 8 || redBits + greenBits + blueBits > 24)
    return;
  if (colours > MAX_COLOURS)
    colours = MAX_COLOURS;
  size_t cells = (size_t)1 << (redBits + greenBits + blueBits);
  if (!*map) {
    *map = new (std::nothrow) uint8_t[cells];
    if (!*map)
      return;
  }
  int *dist = distances ? distances : new (std::nothrow) int[cells];
  if (!dist)
    return;
  for (size_t i = 0; i < cells; i++)
    dist[i] = INT_MAX;
  memset(*map, 0, cells);

  SInvScan scan;
  scan.bits[0] = redBits;
  scan.bits[1] = greenBits;
  scan.bits[2] = blueBits;
  scan.shift[0] = greenBits + blueBits;
  scan.shift[1] = blueBits;
  scan.dist = dist;
  scan.map = *map;
  scan.farthest = INT_MAX;
  for (int c = 0; c < colours; c++) {
    // The farthest distance only falls; refreshing it now and then is enough.
    if (c > 0 && (c & 7) == 0) {
      int most = 0;
      for (size_t i = 0; i < cells; i++)
        most = dist[i] > most ? dist[i] : most;
      scan.farthest = most == INT_MAX ? INT_MAX : most + 1;
    }
    const uint8_t *p = palette + 4 * c;
    for (int a = 0; a < 3; a++) {
      int size = 1 << (8 - scan.bits[a]);
      for (int k = 0; k < (1 << scan.bits[a]); k++) {
        int d = k * size + size / 2 - p[a];
        scan.axisDist[a][k] = d * d;
      }
      scan.own[a] = p[a] >> (8 - scan.bits[a]);
    }
    scan.colour = c;
    scan.mfColour();
  }
  if (!distances)
    delete[] dist;
}
