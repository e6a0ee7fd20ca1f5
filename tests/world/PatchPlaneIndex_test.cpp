// The plane search of the patch builder against a scan of the whole table:
// on grids of every kind (smooth, crumpled, tiny, huge, raw bits with
// infinities and NaNs) every query must give the plane the scan gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "CurvWorld.h"
#include "HostMemory.h"
#include "SystemInfo.h"
#include "TestHost.h"

namespace
{

float sDot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The search as a scan: the first plane facing the triangle's way with all
// three points within 0.1, else the table's next number (or -1: no normal,
// or the table is full).
int sScanFindPlane(const float *p1, const float *p2, const float *p3)
{
  float d1[3], d2[3], n[3];
  for (int k = 0; k < 3; k++) {
    d1[k] = p2[k] - p1[k];
    d2[k] = p3[k] - p1[k];
  }
  n[0] = d1[1] * d2[2] - d1[2] * d2[1];
  n[1] = d1[2] * d2[0] - d1[0] * d2[2];
  n[2] = d1[0] * d2[1] - d1[1] * d2[0];
  float len = std::sqrt(sDot(n, n));
  if (len > 0) {
    float inv = 1.0f / len;
    for (float &c : n)
      c *= inv;
  }
  if (len == 0)
    return -1;
  const float *pts[3] = {p1, p2, p3};
  for (int i = 0; i < gCurvWorld.mNumPlanes; i++) {
    const SPatchPlane &p = gCurvWorld.mPlanes[i];
    if (sDot(n, p.mNormal) < 0)
      continue;
    bool on = true;
    for (int k = 0; k < 3 && on; k++) {
      float d = sDot(pts[k], p.mNormal) - p.mDist;
      on = d >= -0.1f && d <= 0.1f;
    }
    if (on)
      return i;
  }
  return gCurvWorld.mNumPlanes < MAX_PATCH_PLANES ? gCurvWorld.mNumPlanes : -1;
}

int sScanPlaneForNormal(const float *normal, float dist, int *flipped)
{
  for (int i = 0; i < gCurvWorld.mNumPlanes; i++)
    if (CCurvWorld::mfPlaneEqual(&gCurvWorld.mPlanes[i], normal, dist, flipped))
      return i;
  *flipped = 0;
  return gCurvWorld.mNumPlanes < MAX_PATCH_PLANES ? gCurvWorld.mNumPlanes : -1;
}

uint32_t sNext(uint32_t *seed)
{
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 8;
}

float sUnit(uint32_t *seed) { return (float)(sNext(seed) % 20001) / 10000.0f - 1.0f; }

using Point = std::array<float, 3>;
using Grid = std::vector<std::vector<Point>>; // [column][row]

Grid sMakeGrid(int kind, int n, uint32_t seed)
{
  Grid g(n, std::vector<Point>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      float x = i * 16.0f, y = j * 16.0f;
      Point &p = g[i][j];
      switch (kind) {
      case 0: // a smooth bowl with flat rims: many near planes, some shared
        p = {x, y, std::fmax(0.0f, 0.02f * ((x - 256) * (x - 256) + (y - 256) * (y - 256)) - 300)};
        break;
      case 1: // crumpled
        p = {x, y, (float)(sNext(&seed) % 200) - 100.0f};
        break;
      case 2: // crumpled at a scale below the search's 0.1
        p = {x * 1e-4f, y * 1e-4f, sUnit(&seed) * 0.05f};
        break;
      case 3: // far out and huge
        p = {3e30f + x * 1e26f, 6e22f + y * 1e18f, sUnit(&seed) * 1e25f};
        break;
      case 4: // stairs: the same normal at many distances, and thin steps
        p = {x, y, (float)(j / 2) * 8.0f + (float)(j % 2) * 0.05f};
        break;
      case 6: // gentle waves with dents below 0.1: planes reused a little askew
        p = {x, y, 40 * std::sin(x / 50) * std::cos(y / 70) + sUnit(&seed) * 0.04f};
        break;
      default: { // raw bits: denormals, infinities, NaNs
        for (float &c : p) {
          uint32_t bits = sNext(&seed) << 8 | (sNext(&seed) & 0xFF);
          memcpy(&c, &bits, 4);
          if (sNext(&seed) % 3 == 0)
            c = (float)(sNext(&seed) % 64) * 0.03125f;
        }
        break;
      }
      }
    }
  return g;
}

class PatchPlaneIndexTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    gfCopySystemInfo(host().mInfo);
  }
  void TearDown() override
  {
    gCurvWorld.mNumPlanes = 0;
    gCurvWorld.mbPlanesFull = 0;
    HostTest::TearDown();
  }
};

// The calls a build makes for a quad: its two triangles, then edge planes
// standing 4 units off the surface.
TEST_F(PatchPlaneIndexTest, FindsThePlaneAScanFinds)
{
  struct
  {
    int kind, n;
    uint32_t seed;
  } cases[] = {{0, 33, 1}, {1, 33, 2}, {2, 33, 3}, {3, 33, 4}, {4, 33, 5},
               {5, 33, 6}, {5, 33, 7}, {1, 65, 8}, {6, 65, 9}};
  int reused = 0, added = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " seed " << c.seed);
    Grid g = sMakeGrid(c.kind, c.n, c.seed);
    gCurvWorld.mNumPlanes = 0;
    for (int i = 0; i + 1 < c.n; i++)
      for (int j = 0; j + 1 < c.n; j++) {
        const float *p00 = g[i][j].data(), *p10 = g[i + 1][j].data();
        const float *p01 = g[i][j + 1].data(), *p11 = g[i + 1][j + 1].data();
        const float *tris[2][3] = {{p00, p10, p11}, {p11, p01, p00}};
        for (int t = 0; t < 4; t++) {
          const float *a, *b, *cc;
          float up[3];
          if (t < 2) {
            a = tris[t][0], b = tris[t][1], cc = tris[t][2];
          } else {
            // Off the surface along the last plane found, as edge planes are.
            int last = gCurvWorld.mNumPlanes ? (i * 7 + j) % gCurvWorld.mNumPlanes : 0;
            const float *n = gCurvWorld.mNumPlanes ? gCurvWorld.mPlanes[last].mNormal : p00;
            a = t == 2 ? p00 : p10, b = t == 2 ? p10 : p11;
            for (int k = 0; k < 3; k++)
              up[k] = a[k] + 4 * n[k];
            cc = up;
          }
          int before = gCurvWorld.mNumPlanes;
          int want = sScanFindPlane(a, b, cc);
          int got = gCurvWorld.mfFindPlane(a, b, cc);
          ASSERT_EQ(got, want) << "quad " << i << " " << j << " call " << t;
          reused += got >= 0 && got < before;
          added += got == before;
        }
      }
  }
  // Both answers must have been asked for to show anything.
  EXPECT_GT(reused, 1000);
  EXPECT_GT(added, 1000);
}

// Bevel planes: equal within 0.0001 on every component and 0.02 in distance,
// either way round, against planes of a crumpled grid and axial ones.
TEST_F(PatchPlaneIndexTest, FindsTheEqualPlaneAScanFinds)
{
  for (int kind : {1, 5}) {
    SCOPED_TRACE(kind);
    Grid g = sMakeGrid(kind, 17, 11);
    gCurvWorld.mNumPlanes = 0;
    for (int i = 0; i + 1 < 17; i++)
      for (int j = 0; j + 1 < 17; j++)
        gCurvWorld.mfFindPlane(g[i][j].data(), g[i + 1][j].data(), g[i + 1][j + 1].data());
    uint32_t seed = 99;
    for (int q = 0; q < 2000; q++) {
      int n = gCurvWorld.mNumPlanes;
      ASSERT_GT(n, 0);
      const SPatchPlane &p = gCurvWorld.mPlanes[sNext(&seed) % n];
      float normal[3], dist = p.mDist;
      float s = sNext(&seed) & 1 ? -1.0f : 1.0f;
      for (int k = 0; k < 3; k++)
        normal[k] = s * p.mNormal[k] + (float)((int)(sNext(&seed) % 5) - 2) * 0.00006f;
      dist = s * dist + (float)((int)(sNext(&seed) % 5) - 2) * 0.011f;
      if (q % 7 == 0) {
        memset(normal, 0, sizeof(normal));
        normal[q % 3] = s;
        dist = (float)(sNext(&seed) % 64);
      }
      int wantFlipped = -7, gotFlipped = -7;
      int want = sScanPlaneForNormal(normal, dist, &wantFlipped);
      int got = gCurvWorld.mfPlaneForNormal(normal, dist, &gotFlipped);
      ASSERT_EQ(got, want) << q;
      ASSERT_EQ(gotFlipped, wantFlipped) << q;
    }
  }
}

} // namespace
