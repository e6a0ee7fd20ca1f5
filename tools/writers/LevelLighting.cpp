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

// The share of a styled light's colour in the light grid (see mfGridPoint).
const float kStyledShare = 0.25f;

// How far toward the sun a shadow is looked for: past any room.
const float kSunDistance = 16384;

uint8_t sByte(float v) { return (uint8_t)std::lround(std::min(255.0f, std::max(0.0f, v))); }
} // namespace

CLevelLights::CLevelLights(const SLevelDesc &d) : mD(d)
{
  const size_t rooms = d.mRooms.size();
  float lo[2] = {0, 0}, hi[2] = {0, 0};
  for (size_t r = 0; r < rooms; r++)
    for (int a = 0; a < 2; a++) {
      float l = sAx(d.mRooms[r].mMins, a), h = sAx(d.mRooms[r].mMaxs, a);
      lo[a] = r == 0 ? l : std::min(lo[a], l);
      hi[a] = r == 0 ? h : std::max(hi[a], h);
    }
  // Cells of 256 units, fewer and larger over a wide level.
  float span[2];
  for (int a = 0; a < 2; a++) {
    span[a] = std::isfinite(hi[a] - lo[a]) ? std::max(0.0f, hi[a] - lo[a]) : 0.0f;
    while (span[a] / mCellSize > 1024)
      mCellSize *= 2;
  }
  for (int a = 0; a < 2; a++) {
    mCellOrigin[a] = std::isfinite(lo[a]) ? lo[a] : 0.0f;
    mCells[a] = (int)std::floor(span[a] / mCellSize) + 1;
  }
  mCellRooms.assign((size_t)mCells[0] * mCells[1], {});
  for (size_t r = 0; r < rooms; r++) {
    const SLevelRoom &room = d.mRooms[r];
    for (int y = mfCell(room.mMins.y, 1); y <= mfCell(room.mMaxs.y, 1); y++)
      for (int x = mfCell(room.mMins.x, 0); x <= mfCell(room.mMaxs.x, 0); x++)
        mCellRooms[(size_t)y * mCells[0] + x].push_back((int)r);
  }
  mRoomLights.assign(rooms, {});
  mRoomPillars.assign(rooms, {});
  for (size_t i = 0; i < d.mLights.size(); i++) {
    const SLevelLight &l = d.mLights[i];
    int room = mfRoomOf(l.mPos);
    if (room >= 0)
      mRoomLights[room].push_back((int)i);
    if (l.mStyle != 0 && std::find(mStyles.begin(), mStyles.end(), l.mStyle) == mStyles.end())
      mStyles.push_back(l.mStyle);
  }
  for (size_t i = 0; i < d.mPillars.size(); i++)
    if (d.mPillars[i].mRoom >= 0 && (size_t)d.mPillars[i].mRoom < rooms)
      mRoomPillars[d.mPillars[i].mRoom].push_back((int)i);
}

int CLevelLights::mfCell(float v, int a) const
{
  float f = (v - mCellOrigin[a]) / mCellSize;
  if (!(f >= 0))
    return 0;
  if (f >= (float)(mCells[a] - 1))
    return mCells[a] - 1;
  return (int)std::floor(f);
}

int CLevelLights::mfRoomOf(const SLvVec &p) const
{
  if (mCellRooms.empty())
    return -1;
  for (int r : mCellRooms[(size_t)mfCell(p.y, 1) * mCells[0] + mfCell(p.x, 0)])
    if (gfLvInside(p, mD.mRooms[r].mMins, mD.mRooms[r].mMaxs))
      return r;
  return -1;
}

bool CLevelLights::mfShadowed(int room, const SLvVec &p, const SLvVec &light) const
{
  if (!mD.mbShadows)
    return false;
  for (int b : mRoomPillars[room])
    if (sSegmentHitsBox(p, light, mD.mPillars[b].mMins, mD.mPillars[b].mMaxs))
      return true;
  return false;
}

void CLevelLights::mfLightAt(const SLvVec &p, const SLvVec &n, int style, float rgb[3]) const
{
  for (int k = 0; k < 3; k++)
    rgb[k] = style == 0 ? mD.mAmbient[k] : 0.0f;
  int room = mfRoomOf(sAdd(p, n, 1));
  if (room < 0)
    return;
  // Off the surface a little, so that its own box does not shadow it.
  SLvVec from = sAdd(p, n, 0.5f);
  if (style == 0 && mD.mRooms[room].mbSky) {
    float cosine = sDot(mD.mSunDir, n);
    bool sunlit = cosine > 0 && !mfShadowed(room, from, sAdd(from, mD.mSunDir, kSunDistance));
    for (int k = 0; k < 3; k++)
      rgb[k] += mD.mSky[k] + (sunlit ? mD.mSunRGB[k] * cosine : 0.0f);
  }
  for (int i : mRoomLights[room]) {
    const SLevelLight &l = mD.mLights[i];
    if (l.mStyle != style)
      continue;
    SLvVec to = sSub(l.mPos, p);
    float dist = std::sqrt(sDot(to, to));
    if (dist < 1e-3f || dist >= l.mRadius)
      continue;
    float cosine = sDot(to, n) / dist;
    if (cosine <= 0 || mfShadowed(room, from, l.mPos))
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

SQuadLightmap gfLightSurface(const CLevelLights &lights, CLightmapAtlas &atlas, float lu, float lv,
                             const std::function<void(float a, float b, SLvVec *p, SLvVec *n)> &at,
                             std::vector<SLevelStyle> *styles)
{
  const SLevelDesc &d = lights.mfDesc();
  auto luxels = [&](float len) { return std::max(1, std::min(126, (int)std::ceil(len / d.mLuxel))); };
  int w = luxels(lu), h = luxels(lv);
  SQuadLightmap q;
  q.mW = w + 2;
  q.mH = h + 2;
  atlas.mfPlace(q.mW, q.mH, &q.mBlock, &q.mX, &q.mY);
  // Luxel (i, j) of the rectangle, the border repeating its neighbour.
  auto point = [&](int i, int j, SLvVec *p, SLvVec *n) {
    float a = (std::min(std::max(i - 1, 0), w - 1) + 0.5f) / w;
    float b = (std::min(std::max(j - 1, 0), h - 1) + 0.5f) / h;
    at(a, b, p, n);
  };
  std::vector<uint8_t> &block = atlas.mBlocks[q.mBlock];
  for (int j = 0; j < q.mH; j++)
    for (int i = 0; i < q.mW; i++) {
      float rgb[3];
      SLvVec p, n;
      point(i, j, &p, &n);
      lights.mfLightAt(p, n, 0, rgb);
      uint8_t *t = &block[3 * ((size_t)(q.mY + j) * 128 + q.mX + i)];
      for (int k = 0; k < 3; k++)
        t[k] = sByte(rgb[k]);
    }
  for (int style : lights.mfStyles()) {
    SLevelStyle st;
    st.mStyle = style;
    st.mX = q.mX;
    st.mY = q.mY;
    st.mWidth = q.mW;
    st.mHeight = q.mH;
    bool any = false;
    for (int j = 0; j < q.mH; j++)
      for (int i = 0; i < q.mW; i++) {
        float rgb[3];
        SLvVec p, n;
        point(i, j, &p, &n);
        lights.mfLightAt(p, n, style, rgb);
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

SQuadLightmap gfLightQuad(const CLevelLights &lights, CLightmapAtlas &atlas, const SLvVec c[4], const SLvVec &n,
                          std::vector<SLevelStyle> *styles)
{
  SLvVec u = sSub(c[1], c[0]), v = sSub(c[3], c[0]);
  float lu = std::sqrt(sDot(u, u)), lv = std::sqrt(sDot(v, v));
  return gfLightSurface(
      lights, atlas, lu, lv,
      [&](float a, float b, SLvVec *p, SLvVec *normal) {
        *p = sAdd(sAdd(c[0], u, a), v, b);
        *normal = n;
      },
      styles);
}

void CLevelLights::mfGridPoint(const SLvVec &p, uint8_t out[8]) const
{
  const SLevelDesc &d = mD;
  std::fill(out, out + 8, 0);
  int room = mfRoomOf(p);
  if (room < 0)
    return;
  float directed[3] = {0, 0, 0}, sky[3] = {0, 0, 0};
  SLvVec sum = {0, 0, 0};
  if (d.mRooms[room].mbSky) {
    bool sunlit = !mfShadowed(room, p, sAdd(p, d.mSunDir, kSunDistance));
    for (int k = 0; k < 3; k++) {
      sky[k] = d.mSky[k];
      directed[k] = sunlit ? d.mSunRGB[k] : 0.0f;
    }
    if (sunlit)
      sum = sAdd(sum, d.mSunDir, (float)(d.mSunRGB[0] + d.mSunRGB[1] + d.mSunRGB[2]));
  }
  for (int i : mRoomLights[room]) {
    const SLevelLight &l = d.mLights[i];
    SLvVec to = sSub(l.mPos, p);
    float dist = std::sqrt(sDot(to, to));
    if (dist < 1e-3f || dist >= l.mRadius || mfShadowed(room, p, l.mPos))
      continue;
    // A styled light's rectangle is added to the lightmaps unshifted, a
    // quarter of what its colour stored in a lightmap gives under the
    // map's two overbright bits; the grid, shifted whole, takes it so.
    float f = (1 - dist / l.mRadius) * (l.mStyle != 0 ? kStyledShare : 1.0f);
    for (int k = 0; k < 3; k++)
      directed[k] += l.mRGB[k] * f;
    sum = sAdd(sum, to, f * (l.mRGB[0] + l.mRGB[1] + l.mRGB[2]) / dist);
  }
  for (int k = 0; k < 3; k++) {
    // Zero ambient marks a point outside the world: keep it above zero.
    out[k] = std::max<uint8_t>(1, sByte(d.mAmbient[k] + sky[k] + directed[k] * 0.25f));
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
