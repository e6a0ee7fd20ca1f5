// Lightmaps, style rectangles and grid points computed from the level's
// point lights.
#include "LevelLighting.h"

#include <algorithm>
#include <cmath>

float gfLvAxis(const SLvVec &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

bool gfLvInside(const SLvVec &p, const SLvVec &lo, const SLvVec &hi)
{
  for (int a = 0; a < 3; a++)
    if (gfLvAxis(p, a) < gfLvAxis(lo, a) || gfLvAxis(p, a) > gfLvAxis(hi, a))
      return false;
  return true;
}

namespace
{
float sAx(const SLvVec &v, int a) { return gfLvAxis(v, a); }
SLvVec sAdd(const SLvVec &a, const SLvVec &b, float f) { return {a.x + b.x * f, a.y + b.y * f, a.z + b.z * f}; }
SLvVec sSub(const SLvVec &a, const SLvVec &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float sDot(const SLvVec &a, const SLvVec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

int sRoomOf(const SLevelDesc &d, const SLvVec &p)
{
  for (size_t r = 0; r < d.mRooms.size(); r++)
    if (gfLvInside(p, d.mRooms[r].mMins, d.mRooms[r].mMaxs))
      return (int)r;
  return -1;
}

// Whether the segment from p to q passes through the inside of the box.
bool sSegmentHitsBox(const SLvVec &p, const SLvVec &q, const SLvVec &lo, const SLvVec &hi)
{
  float t0 = 0, t1 = 1;
  for (int a = 0; a < 3; a++) {
    float o = sAx(p, a), dir = sAx(q, a) - o;
    if (std::fabs(dir) < 1e-6f) {
      if (o <= sAx(lo, a) || o >= sAx(hi, a))
        return false;
      continue;
    }
    float ta = (sAx(lo, a) - o) / dir, tb = (sAx(hi, a) - o) / dir;
    if (ta > tb)
      std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 >= t1)
      return false;
  }
  return true;
}

bool sShadowed(const SLevelDesc &d, int room, const SLvVec &p, const SLvVec &light)
{
  if (!d.mbShadows)
    return false;
  for (const SLevelPillar &b : d.mPillars)
    if (b.mRoom == room && sSegmentHitsBox(p, light, b.mMins, b.mMaxs))
      return true;
  return false;
}

uint8_t sByte(float v) { return (uint8_t)std::lround(std::min(255.0f, std::max(0.0f, v))); }
} // namespace

void gfLevelLightAt(const SLevelDesc &d, const SLvVec &p, const SLvVec &n, int style, float rgb[3])
{
  for (int k = 0; k < 3; k++)
    rgb[k] = style == 0 ? d.mAmbient[k] : 0.0f;
  int room = sRoomOf(d, sAdd(p, n, 1));
  if (room < 0)
    return;
  // Off the surface a little, so that its own box does not shadow it.
  SLvVec from = sAdd(p, n, 0.5f);
  for (const SLevelLight &l : d.mLights) {
    if (l.mStyle != style || sRoomOf(d, l.mPos) != room)
      continue;
    SLvVec to = sSub(l.mPos, p);
    float dist = std::sqrt(sDot(to, to));
    if (dist < 1e-3f || dist >= l.mRadius)
      continue;
    float cosine = sDot(to, n) / dist;
    if (cosine <= 0 || sShadowed(d, room, from, l.mPos))
      continue;
    float f = (1 - dist / l.mRadius) * cosine;
    for (int k = 0; k < 3; k++)
      rgb[k] += l.mRGB[k] * f;
  }
}

void CLightmapAtlas::mfPlace(int w, int h, int *block, int *x, int *y)
{
  if (mBlocks.empty() || mX + w > 128) {
    mShelfY += mShelfH;
    mShelfH = 0;
    mX = 0;
  }
  if (mBlocks.empty() || mShelfY + h > 128) {
    mBlocks.emplace_back(128 * 128 * 3, 0);
    mShelfY = mShelfH = mX = 0;
  }
  *block = (int)mBlocks.size() - 1;
  *x = mX;
  *y = mShelfY;
  mX += w;
  mShelfH = std::max(mShelfH, h);
}

void SQuadLightmap::mfCoords(float a, float b, float *s, float *t) const
{
  // Inside the border: parameter 0 is the first luxel's outer edge.
  *s = (mX + 1 + a * (mW - 2)) / 128.0f;
  *t = (mY + 1 + b * (mH - 2)) / 128.0f;
}

SQuadLightmap gfLightQuad(const SLevelDesc &d, CLightmapAtlas &atlas, const SLvVec c[4], const SLvVec &n,
                          std::vector<SLevelStyle> *styles)
{
  SLvVec u = sSub(c[1], c[0]), v = sSub(c[3], c[0]);
  float lu = std::sqrt(sDot(u, u)), lv = std::sqrt(sDot(v, v));
  auto luxels = [&](float len) { return std::max(1, std::min(126, (int)std::ceil(len / d.mLuxel))); };
  int w = luxels(lu), h = luxels(lv);
  SQuadLightmap q;
  q.mW = w + 2;
  q.mH = h + 2;
  atlas.mfPlace(q.mW, q.mH, &q.mBlock, &q.mX, &q.mY);
  // Luxel (i, j) of the rectangle, the border repeating its neighbour.
  auto point = [&](int i, int j) {
    float a = (std::min(std::max(i - 1, 0), w - 1) + 0.5f) / w;
    float b = (std::min(std::max(j - 1, 0), h - 1) + 0.5f) / h;
    return sAdd(sAdd(c[0], u, a), v, b);
  };
  std::vector<uint8_t> &block = atlas.mBlocks[q.mBlock];
  for (int j = 0; j < q.mH; j++)
    for (int i = 0; i < q.mW; i++) {
      float rgb[3];
      gfLevelLightAt(d, point(i, j), n, 0, rgb);
      uint8_t *t = &block[3 * ((size_t)(q.mY + j) * 128 + q.mX + i)];
      for (int k = 0; k < 3; k++)
        t[k] = sByte(rgb[k]);
    }
  std::vector<int> seen;
  for (const SLevelLight &l : d.mLights) {
    if (l.mStyle == 0 || std::find(seen.begin(), seen.end(), l.mStyle) != seen.end())
      continue;
    seen.push_back(l.mStyle);
    SLevelStyle st;
    st.mStyle = l.mStyle;
    st.mX = q.mX;
    st.mY = q.mY;
    st.mWidth = q.mW;
    st.mHeight = q.mH;
    bool any = false;
    for (int j = 0; j < q.mH; j++)
      for (int i = 0; i < q.mW; i++) {
        float rgb[3];
        gfLevelLightAt(d, point(i, j), n, l.mStyle, rgb);
        for (int k = 0; k < 3; k++) {
          st.mTexels.push_back(sByte(rgb[k]));
          any = any || st.mTexels.back() > 0;
        }
      }
    if (any)
      styles->push_back(st);
  }
  return q;
}

void gfLevelGridPoint(const SLevelDesc &d, const SLvVec &p, uint8_t out[8])
{
  std::fill(out, out + 8, 0);
  int room = sRoomOf(d, p);
  if (room < 0)
    return;
  float directed[3] = {0, 0, 0};
  SLvVec sum = {0, 0, 0};
  for (const SLevelLight &l : d.mLights) {
    if (sRoomOf(d, l.mPos) != room)
      continue;
    SLvVec to = sSub(l.mPos, p);
    float dist = std::sqrt(sDot(to, to));
    if (dist < 1e-3f || dist >= l.mRadius || sShadowed(d, room, p, l.mPos))
      continue;
    float f = 1 - dist / l.mRadius;
    for (int k = 0; k < 3; k++)
      directed[k] += l.mRGB[k] * f;
    sum = sAdd(sum, to, f * (l.mRGB[0] + l.mRGB[1] + l.mRGB[2]) / dist);
  }
  for (int k = 0; k < 3; k++) {
    // Zero ambient marks a point outside the world: keep it above zero.
    out[k] = std::max<uint8_t>(1, sByte(d.mAmbient[k] + directed[k] * 0.25f));
    out[3 + k] = sByte(directed[k]);
  }
  float len = std::sqrt(sDot(sum, sum));
  if (len > 0) {
    const float turn = 2 * (float)M_PI;
    float lat = std::acos(std::max(-1.0f, std::min(1.0f, sum.z / len)));
    float lng = std::atan2(sum.y, sum.x);
    if (lng < 0)
      lng += turn;
    out[6] = (uint8_t)((int)std::lround(lat / turn * 256) & 255);
    out[7] = (uint8_t)((int)std::lround(lng / turn * 256) & 255);
  }
}
