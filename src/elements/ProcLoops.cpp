// The wave step and the sparks diffusion: single sweeps with the wrapping
// cells and rows taken outside the inner loops, so no wrap test or address
// multiplication remains per texel. Pointers and strides live in registers;
// the widths are powers of two from 8 to 256.
#include "ProcLoops.h"

#include <cstring>

namespace {

// The wave step's parameter block.
struct SWaterStepParams
{
  uint8_t *mpOutput;
  uint8_t *mpHeights;
  const uint8_t *mpT1; // read as bytes: the refraction table's bytes and the phong table's are both output bytes
  const uint8_t *mpT2;
  int mWidth;
  int mHeight;
};
SWaterStepParams sWater;

// Widest half row: 128 cells and the wrapped copy of the first.
enum { MAX_HALF_ROW = 128 + 1 };

// The horizontal slope of one field row over four texels: d[x] = F(x) - F(x-2),
// with d[w2] repeating d[0] for the neighbour of the last cell.
inline void sSlopeRow(const uint8_t *f, int w2, int *d)
{
  d[0] = f[0] - f[w2 - 2];
  d[1] = f[1] - f[w2 - 1];
  for (int x = 2; x < w2; x++)
    d[x] = f[x] - f[x - 2];
  d[w2] = d[0];
}

// Both output rows of one cell row: the first from the slopes, the second
// from the slopes averaged with the next row's (an arithmetic shift, as the
// fields' floor needs). shifted: the odd step's outputs sit one texel left,
// so its pairs start at the last column.
inline void sOutputRows(uint8_t *o0, uint8_t *o1, const int *dc, const int *dn, int w2, const uint8_t *t1,
                        bool shifted)
{
  int vNext = (dc[0] + dn[0]) >> 1;
  if (!shifted) {
    for (int x = 0; x < w2; x++) {
      int v = vNext;
      vNext = (dc[x + 1] + dn[x + 1]) >> 1;
      o0[2 * x] = t1[2 * dc[x]];
      o0[2 * x + 1] = t1[dc[x] + dc[x + 1]];
      o1[2 * x] = t1[2 * v];
      o1[2 * x + 1] = t1[v + vNext];
    }
    return;
  }
  int last = 2 * w2 - 1;
  {
    int v = vNext;
    vNext = (dc[1] + dn[1]) >> 1;
    o0[last] = t1[2 * dc[0]];
    o0[0] = t1[dc[0] + dc[1]];
    o1[last] = t1[2 * v];
    o1[0] = t1[v + vNext];
  }
  for (int x = 1; x < w2; x++) {
    int v = vNext;
    vNext = (dc[x + 1] + dn[x + 1]) >> 1;
    o0[2 * x - 1] = t1[2 * dc[x]];
    o0[2 * x] = t1[dc[x] + dc[x + 1]];
    o1[2 * x - 1] = t1[2 * v];
    o1[2 * x] = t1[v + vNext];
  }
}

// The slope rows of the field at column offset fieldCol, written into the
// output; the odd step writes one row up and one column left.
void sWaterOutput(int fieldCol, bool odd)
{
  const int w = sWater.mWidth, w2 = w / 2, h2 = sWater.mHeight / 2;
  const uint8_t *t1 = sWater.mpT1 + 512;
  const uint8_t *heights = sWater.mpHeights + fieldCol;
  uint8_t *out = sWater.mpOutput;
  int rows[3][MAX_HALF_ROW];
  int *first = rows[0], *dc = rows[1], *dn = rows[2];
  sSlopeRow(heights, w2, first);
  memcpy(dc, first, sizeof(rows[0]));
  for (int y = 0; y < h2; y++) {
    if (y + 1 < h2)
      sSlopeRow(heights + (y + 1) * w, w2, dn);
    else
      memcpy(dn, first, sizeof(rows[0]));
    uint8_t *o0 = odd ? out + ((2 * y - 1) & (2 * h2 - 1)) * w : out + 2 * y * w;
    uint8_t *o1 = odd ? out + 2 * y * w : o0 + w;
    sOutputRows(o0, o1, dc, dn, w2, t1, odd);
    int *t = dc;
    dc = dn;
    dn = t;
  }
}

} // namespace

void gfWaterStep(uint8_t *output, uint8_t *heights, const int8_t *t1, const uint8_t *t2, int width, int height,
                 int stepCount)
{
  sWater.mpOutput = output;
  sWater.mpHeights = heights;
  sWater.mpT1 = (const uint8_t *)t1;
  sWater.mpT2 = t2;
  sWater.mWidth = width;
  sWater.mHeight = height;
  if (stepCount & 1)
    gfWaterStepB();
  else
    gfWaterStepA();
}

// Even step: A from the four B cells at and up-left of it, then the output
// from B.
void gfWaterStepA()
{
  const int w = sWater.mWidth, w2 = w / 2, hm = sWater.mHeight / 2 - 1;
  const uint8_t *t2 = sWater.mpT2 + 512;
  for (int y = 0; y <= hm; y++) {
    uint8_t *a = sWater.mpHeights + y * w;
    const uint8_t *b = a + w2;
    const uint8_t *bUp = sWater.mpHeights + ((y - 1) & hm) * w + w2;
    // The column sum of the previous cell, the first cell's taken from the end.
    int sPrev = b[w2 - 1] + bUp[w2 - 1];
    for (int x = 0; x < w2; x++) {
      int s = b[x] + bUp[x];
      a[x] = t2[s + sPrev - 2 * a[x]];
      sPrev = s;
    }
  }
  sWaterOutput(w2, false);
}

// Odd step: B from the four A cells at and down-right of it, then the output
// from A one texel up and left.
void gfWaterStepB()
{
  const int w = sWater.mWidth, w2 = w / 2, hm = sWater.mHeight / 2 - 1;
  const uint8_t *t2 = sWater.mpT2 + 512;
  for (int y = 0; y <= hm; y++) {
    const uint8_t *a = sWater.mpHeights + y * w;
    const uint8_t *aDown = sWater.mpHeights + ((y + 1) & hm) * w;
    uint8_t *b = sWater.mpHeights + y * w + w2;
    int sNext = a[0] + aDown[0];
    for (int x = w2 - 1; x >= 0; x--) {
      int s = a[x] + aDown[x];
      b[x] = t2[s + sNext - 2 * b[x]];
      sNext = s;
    }
  }
  sWaterOutput(0, true);
}

// ---- Sparks.

SSparksDiffuseParams gSparksDiffuse;

namespace {

// The rows that wrap, saved before the pass overwrites them.
uint8_t sSavedRows[2][256];

// One output row: dst(x) := T[k(x-1) + k(x) + k(x+1) + below(x)]. dst may be
// the kernel row itself: every kernel byte is read before its texel is
// written, the first and last from the copies taken at the start.
inline void sDiffuseRow(uint8_t *dst, const uint8_t *k, const uint8_t *below, int w, const uint8_t *t)
{
  int left = k[w - 1];
  const int first = k[0];
  int c0 = k[0];
  int x = 0;
  for (; x < w - 4; x += 4) {
    int c1 = k[x + 1], c2 = k[x + 2], c3 = k[x + 3], c4 = k[x + 4];
    uint8_t q[4] = {t[left + c0 + c1 + below[x]], t[c0 + c1 + c2 + below[x + 1]], t[c1 + c2 + c3 + below[x + 2]],
                    t[c2 + c3 + c4 + below[x + 3]]};
    memcpy(dst + x, q, 4);
    left = c3;
    c0 = c4;
  }
  int c1 = k[x + 1], c2 = k[x + 2], c3 = k[x + 3];
  uint8_t q[4] = {t[left + c0 + c1 + below[x]], t[c0 + c1 + c2 + below[x + 1]], t[c1 + c2 + c3 + below[x + 2]],
                  t[c2 + c3 + first + below[x + 3]]};
  memcpy(dst + x, q, 4);
}

} // namespace

void gfSparksDiffuse1()
{
  const int w = gSparksDiffuse.mWidth, h = gSparksDiffuse.mHeight;
  uint8_t *img = gSparksDiffuse.mpImage;
  const uint8_t *t = gSparksDiffuse.mpTable;
  memcpy(sSavedRows[0], img, (size_t)w);
  for (int y = 0; y < h - 1; y++)
    sDiffuseRow(img + y * w, img + y * w, img + (y + 1) * w, w, t);
  sDiffuseRow(img + (h - 1) * w, img + (h - 1) * w, sSavedRows[0], w, t);
}

void gfSparksDiffuse2()
{
  const int w = gSparksDiffuse.mWidth, h = gSparksDiffuse.mHeight;
  uint8_t *img = gSparksDiffuse.mpImage;
  const uint8_t *t = gSparksDiffuse.mpTable;
  memcpy(sSavedRows[0], img, (size_t)w);
  memcpy(sSavedRows[1], img + w, (size_t)w);
  for (int y = 0; y < h - 2; y++)
    sDiffuseRow(img + y * w, img + (y + 1) * w, img + (y + 2) * w, w, t);
  sDiffuseRow(img + (h - 2) * w, img + (h - 1) * w, sSavedRows[0], w, t);
  sDiffuseRow(img + (h - 1) * w, sSavedRows[0], sSavedRows[1], w, t);
}
