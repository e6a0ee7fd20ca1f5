// Normal maps from height maps (see NormalMaps.h).
#include "NormalMaps.h"

#include <cmath>
#include <cstring>
#include <new>

#include "HostMemory.h"

SNormalLevel::~SNormalLevel() { delete[] mpNormals; }

bool SNormalLevel::mfResize(int w, int h)
{
  if (w == mWidth && h == mHeight && mpNormals)
    return true;
  delete[] mpNormals;
  mpNormals = new (std::nothrow) float[(size_t)w * h * 3]();
  mWidth = mpNormals ? w : 0;
  mHeight = mpNormals ? h : 0;
  return mpNormals != nullptr;
}

namespace
{
void sNormalise(float *v, float limit)
{
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > limit) {
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
  }
}

void sLevelZero(const SHeightMap &map, SNormalLevel &level, const float scale[3])
{
  int w = map.mWidth, h = map.mHeight;
  float sx = scale[0], sy = scale[1], sz = scale[2];
  if (sx == 0 || sy == 0 || sz == 0) {
    sx = w >= h ? (float)w / (float)h : 1.0f;
    sy = w >= h ? 1.0f : (float)h / (float)w;
    sz = 1.0f;
  }
  // Maps too narrow for central differences are flat.
  if (w < 3 || h < 3) {
    for (int i = 0; i < w * h; i++)
      level.mpNormals[3 * i + 2] = 1.0f;
    return;
  }
  auto H = [&](int x, int y) { return (float)map.mpData[(size_t)y * w + x]; };
  for (int y = 1; y <= h - 2; y++)
    for (int x = 1; x <= w - 2; x++) {
      float dx = H(x + 1, y) - H(x - 1, y);
      float dy = H(x, y + 1) - H(x, y - 1);
      float *n = level.mfAt(x, y);
      n[0] = -2.0f * dx / 255.0f * sx;
      n[1] = -2.0f * dy / 255.0f * sy;
      n[2] = 4.0f * sz;
      sNormalise(n, 0.00001f);
    }
  for (int x = 0; x < w; x++) {
    memcpy(level.mfAt(x, 0), level.mfAt(x, 1), 3 * sizeof(float));
    memcpy(level.mfAt(x, h - 1), level.mfAt(x, h - 2), 3 * sizeof(float));
  }
  for (int y = 0; y < h; y++) {
    memcpy(level.mfAt(0, y), level.mfAt(1, y), 3 * sizeof(float));
    memcpy(level.mfAt(w - 1, y), level.mfAt(w - 2, y), 3 * sizeof(float));
  }
}

inline int sHalf(int n) { return n > 1 ? n / 2 : 1; }

inline uint8_t sTrunc(float v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
} // namespace

SNormalLevel *gfBuildNormalMapChain(const SHeightMap &map, int *levels, const float scale[3])
{
  *levels = 0;
  int w = map.mWidth, h = map.mHeight;
  if (!map.mpData || w <= 0 || h <= 0 || w > 8192 || h > 8192)
    return nullptr;
  // Square maps give the log2(w) + 1 levels; other shapes halve both sides
  // down to 1 x 1.
  int count = 1;
  for (int a = w, b = h; a > 1 || b > 1; a = sHalf(a), b = sHalf(b))
    count++;
  SNormalLevel *chain = new (std::nothrow) SNormalLevel[count];
  if (!chain)
    return nullptr;
  if (!chain[0].mfResize(w, h)) {
    delete[] chain;
    return nullptr;
  }
  sLevelZero(map, chain[0], scale);
  for (int i = 1; i < count; i++) {
    const SNormalLevel &prev = chain[i - 1];
    int nw = sHalf(prev.mWidth), nh = sHalf(prev.mHeight);
    if (!chain[i].mfResize(nw, nh)) {
      delete[] chain;
      return nullptr;
    }
    for (int y = 0; y < nh; y++)
      for (int x = 0; x < nw; x++) {
        int x1 = prev.mWidth > 1 ? 2 * x + 1 : x, y1 = prev.mHeight > 1 ? 2 * y + 1 : y;
        int x0 = prev.mWidth > 1 ? 2 * x : x, y0 = prev.mHeight > 1 ? 2 * y : y;
        float *n = chain[i].mfAt(x, y);
        for (int c = 0; c < 3; c++)
          n[c] = prev.mfAt(x0, y0)[c] + prev.mfAt(x1, y0)[c] + prev.mfAt(x0, y1)[c] + prev.mfAt(x1, y1)[c];
        sNormalise(n, 0.00001f);
      }
  }
  *levels = count;
  return chain;
}

void gfFreeNormalMapChain(SNormalLevel *chain) { delete[] chain; }

uint8_t gfNormalToUByte(float n)
{
  float v = nearbyintf(n * 127.0f + 128.0f - 0.4999f);
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

int8_t gfNormalToSByte(float n)
{
  float v = nearbyintf(n * 127.0f - 0.4999f);
  return (int8_t)(v < -128 ? -128 : v > 127 ? 127 : v);
}

int16_t gfNormalToShort(float n)
{
  float v = nearbyintf(n * 32767.0f - 0.4999f);
  return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

uint8_t *gfHeightToNormalRGBA(const uint8_t *heights, int w, int h, int rowLength, int rows, float scale)
{
  if (!heights || w <= 0 || h <= 0 || rowLength < w || rows < h)
    return nullptr;
  uint8_t *out = (uint8_t *)gfHostAlloc((size_t)w * h * 4, "malloc");
  if (!out)
    return nullptr;
  auto H = [&](int r, int c) { return (float)heights[(size_t)r * rowLength + c] / 255.0f; };
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      float h0 = H(r, c);
      float dy = scale * (h0 - H((r + 1) % rows, c));
      float dx = scale * (h0 - H(r, (c + 1) % rowLength));
      float e = 1.0f / sqrtf(dx * dx + dy * dy + 1.0f);
      uint8_t *p = out + 4 * ((size_t)r * w + c);
      p[0] = sTrunc(e * 127.0f + 128.0f);
      p[1] = sTrunc(-dx * e * 127.0f + 128.0f);
      p[2] = sTrunc(dy * e * 127.0f + 128.0f);
      p[3] = 255;
    }
  return out;
}

uint8_t *gfHalveNormalRGBA(uint8_t *level, int w, int h, int nw, int nh)
{
  if (!level || w <= 0 || h <= 0 || nw <= 0 || nh <= 0) {
    gfHostFree(level);
    return nullptr;
  }
  uint8_t *out = (uint8_t *)gfHostAlloc((size_t)nw * nh * 4, "malloc");
  if (!out) {
    gfHostFree(level);
    return nullptr;
  }
  for (int y = 0; y < nh; y++)
    for (int x = 0; x < nw; x++) {
      const int rows[2] = {(2 * y) % h, (2 * y + 1) % h};
      const int cols[2] = {(2 * x) % w, (2 * x + 1) % w};
      float sum[3] = {0, 0, 0};
      for (int r : rows)
        for (int c : cols) {
          const uint8_t *p = level + 4 * ((size_t)r * w + c);
          float weight = (float)p[3] / 255.0f;
          // Bytes decode as (b - 128) / 127, the inverse of their encoding,
          // so that a flat block stays flat and opposite normals cancel.
          for (int k = 0; k < 3; k++)
            sum[k] += ((float)p[k] - 128.0f) / 127.0f * weight;
        }
      float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
      uint8_t *d = out + 4 * ((size_t)y * nw + x);
      if (len == 0) {
        d[0] = 255;
        d[1] = d[2] = 128;
      } else
        for (int k = 0; k < 3; k++)
          d[k] = sTrunc(sum[k] / len * 127.0f + 128.0f);
      float a = len / 4.0f;
      d[3] = a > 1.0f ? 255 : sTrunc(a * 255.0f);
    }
  gfHostFree(level);
  return out;
}

void gfNormCubeFace(int face, int size, uint8_t *out)
{
  for (int r = 0; r < size; r++)
    for (int c = 0; c < size; c++) {
      float s = ((float)c + 0.5f) / (float)size * 2.0f - 1.0f;
      float t = ((float)r + 0.5f) / (float)size * 2.0f - 1.0f;
      float v[3];
      switch (face) {
      case 0: v[0] = 1; v[1] = -t; v[2] = -s; break;
      case 1: v[0] = -1; v[1] = -t; v[2] = s; break;
      case 2: v[0] = s; v[1] = 1; v[2] = t; break;
      case 3: v[0] = s; v[1] = -1; v[2] = -t; break;
      case 4: v[0] = s; v[1] = -t; v[2] = 1; break;
      default: v[0] = -s; v[1] = -t; v[2] = -1; break;
      }
      sNormalise(v, 0.0f);
      for (int k = 0; k < 3; k++)
        *out++ = sTrunc(v[k] * 127.0f + 128.0f);
    }
}
