// Frames of the viewing session read back as pixels: the level views open a
// package on a device, draw from a camera and compare colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BinDir.h"
#include "KorWin32Control.h"
#include "Viewer.h"

struct SRGB
{
  int r, g, b;
};

// The frame's pixel at (x, y), y counted from the top.
inline SRGB sPixel(const std::vector<uint8_t> &rgba, int width, int x, int y)
{
  const uint8_t *p = &rgba[4 * ((size_t)y * width + x)];
  return {p[0], p[1], p[2]};
}

inline bool sNear(SRGB a, SRGB b, int tolerance = 3)
{
  return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

inline std::string sText(SRGB c)
{
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

// A texel modulated by a lightmap texel.
inline SRGB sLit(SRGB t, SRGB l) { return {t.r * l.r / 255, t.g * l.g / 255, t.b * l.b / 255}; }

// Loads the package, opens it on the device and loads the level.
inline void gfOpenView(CViewer *viewer, CHost *host, const char *package, EViewDriver driver, int width, int height,
                       const char *level)
{
  ASSERT_TRUE(viewer->mfLoadPackage(package)) << viewer->mError;
  ASSERT_TRUE(viewer->mfOpen(driver, width, height)) << viewer->mError << host->mLog.mfAll();
  ASSERT_TRUE(viewer->mfLoadLevel(level)) << viewer->mError << host->mLog.mfAll();
}

// Draws a frame from the camera and reads it back at the frame's size.
inline void gfDrawView(CViewer *viewer, float x, float y, float z, float pitch, float yaw, std::vector<uint8_t> *frame,
                       int width, int height)
{
  SViewCamera camera;
  camera.mPos[0] = x, camera.mPos[1] = y, camera.mPos[2] = z;
  camera.mAngles[0] = pitch, camera.mAngles[1] = yaw;
  ASSERT_TRUE(viewer->mfDrawFrame(camera, 0.0f, false));
  int w = 0, h = 0;
  ASSERT_TRUE(viewer->mfReadFrame(frame, &w, &h));
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
}

// One viewing session a test: a host over a data folder and a viewer on it,
// made fresh with the stand-in windows reset, and at the end the ledger at
// zero and every window gone. TBase is ::testing::Test or a parameterised
// test; a fixture with a data folder of its own sets mDataFolder in its
// SetUp before calling this one's.
template <class TBase> class TViewSessionTest : public TBase
{
protected:
  void SetUp() override
  {
    KorWin32Reset();
    if (mDataFolder.empty())
      mDataFolder = gfBinDir() + "/../data";
    mpHost = new CHost;
    mpHost->mfSetDataFolder(mDataFolder);
    mfPrepareHost();
    mpViewer = new CViewer(*mpHost);
  }
  void TearDown() override
  {
    delete mpViewer;
    mpViewer = nullptr;
    EXPECT_EQ(mpHost->mMemory.mfLiveBytes(), 0u) << mpHost->mMemory.mfReport();
    delete mpHost;
    mpHost = nullptr;
    EXPECT_EQ(KorGetWindowCount(), 0);
    KorWin32Reset();
  }
  // Console settings the viewer is to find from its start.
  virtual void mfPrepareHost() {}

  std::string mDataFolder;
  CHost *mpHost = nullptr;
  CViewer *mpViewer = nullptr;
};

using CViewSessionTest = TViewSessionTest<::testing::Test>;
