// The demo's view list (data/views.txt) as the level views' checks read it:
// its lines, one by name, where a world point lands in a view's frame and
// the dynamic lights a view hands over.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "PackWriter.h"
#include "Viewer.h"
#include "ViewList.h"

inline std::vector<SViewLine> gfDemoViewList()
{
  std::vector<uint8_t> bytes;
  std::vector<SViewLine> views;
  std::string error;
  EXPECT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/views.txt", bytes));
  EXPECT_TRUE(gfParseViewList(std::string(bytes.begin(), bytes.end()), &views, &error)) << error;
  return views;
}

// The named line; a missing one fails the test and gives an empty line.
inline const SViewLine &gfDemoView(const std::vector<SViewLine> &views, const char *name)
{
  const SViewLine *v = gfFindView(views, name);
  if (!v)
    ADD_FAILURE() << "data/views.txt has no view " << name;
  static const SViewLine none;
  return v ? *v : none;
}

// Where a world point projects to (column, row) in a w x h frame of a view
// without roll, by its yaw (0 looks along +x, 90 along +y) and pitch
// (positive looks down), 90 degrees across.
inline std::pair<float, float> gfViewScreen(const SViewLine &v, float x, float y, float z, int w, int h)
{
  float p = v.mAngles[0] * (float)M_PI / 180.0f, a = v.mAngles[1] * (float)M_PI / 180.0f;
  float dx = x - v.mPos[0], dy = y - v.mPos[1], dz = z - v.mPos[2];
  float level = dx * cosf(a) + dy * sinf(a), side = dx * sinf(a) - dy * cosf(a);
  float ahead = level * cosf(p) - dz * sinf(p), up = level * sinf(p) + dz * cosf(p);
  return {w / 2.0f + side / ahead * (w / 2.0f), h / 2.0f - up / ahead * (w / 2.0f)};
}

// The view's "--light X Y Z RADIUS R G B" options.
inline std::vector<SViewLight> gfViewLightsOf(const SViewLine &v)
{
  std::vector<SViewLight> lights;
  for (size_t i = 0; i + 7 < v.mOptions.size(); i++)
    if (v.mOptions[i] == "--light") {
      SViewLight l;
      float *to[7] = {&l.mPos[0], &l.mPos[1], &l.mPos[2], &l.mRadius, &l.mColor[0], &l.mColor[1], &l.mColor[2]};
      for (int k = 0; k < 7; k++)
        *to[k] = std::stof(v.mOptions[i + 1 + (size_t)k]);
      lights.push_back(l);
    }
  return lights;
}
