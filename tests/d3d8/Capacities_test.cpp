// The Direct3D renderer's fixed capacities at their edges: adapters, raw
// modes and display formats of the device list, the driver-name buffer, the
// window title and the device statistics text; each with the last value
// taken and the first one refused.
#include "D3DTestSupport.h"

namespace {

class CapacitiesTest : public D3DTest
{
protected:
  // The device list alone, over a fresh factory.
  HRESULT mfBuildList()
  {
    if (mpR->mpD3D)
      mpR->mpD3D->Release();
    mpR->mpD3D = Direct3DCreate8(120);
    if (!mpR->mpD3D)
      return E_FAIL;
    return mpR->mfBuildDeviceList();
  }
};

TEST_F(CapacitiesTest, AtMostTenUsableAdaptersEnterTheList)
{
  struct Case
  {
    int offered;
    int unusable; // index of an adapter without devices, or -1
    int listed;
    const char *lastListed;
  } cases[] = {
      {10, -1, 10, "Adapter 9"},
      {11, -1, 10, "Adapter 9"},
      // An adapter without a device takes no room.
      {11, 4, 10, "Adapter 10"},
      {12, 4, 10, "Adapter 10"},
      {9, 4, 8, "Adapter 8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.offered) + " offered");
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DFixture *f = KorD3DGetFixture();
    f->numAdapters = c.offered;
    for (int a = 0; a < c.offered; a++) {
      f->adapters[a] = f->adapters[0];
      snprintf(f->adapters[a].identifier.Description, sizeof f->adapters[a].identifier.Description, "Adapter %d", a);
    }
    if (c.unusable >= 0)
      f->adapters[c.unusable].devices[0].exists = f->adapters[c.unusable].devices[1].exists = 0;
    ASSERT_EQ(mfBuildList(), D3D_OK);
    ASSERT_EQ(mpR->mNumAdapters, c.listed);
    EXPECT_STREQ(mpR->mAdapters[c.listed - 1].mIdentifier.Description, c.lastListed);
    for (int a = 0; a < c.listed; a++) {
      EXPECT_EQ(mpR->mAdapters[a].mNumDevices, 2u) << a;
    }
  }
}

TEST_F(CapacitiesTest, AtMostAHundredDistinctModesAreTaken)
{
  struct Case
  {
    int sizes; // distinct sizes offered, each at 60 and 75 Hz
    UINT taken, widest;
  } cases[] = {
      {99, 99, 738},
      {100, 100, 739},
      {101, 100, 739},
      {120, 100, 739},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sizes) + " sizes");
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DAdapterFixture &a = mfAdapter();
    a.numModes = 0;
    for (int i = 0; i < c.sizes; i++)
      for (UINT hz : {60u, 75u})
        a.modes[a.numModes++] = {(UINT)(640 + i), 480, hz, D3DFMT_A8R8G8B8};
    ASSERT_EQ(mfBuildList(), D3D_OK);
    const SD3DDeviceInfo &hal = mpR->mAdapters[0].mDevices[0];
    EXPECT_EQ(hal.mNumModes, c.taken);
    EXPECT_EQ(mpR->mAdapters[0].mMaxWidth, c.widest);
    EXPECT_EQ(hal.mModes[hal.mNumModes - 1].mWidth, c.widest);
  }
}

TEST_F(CapacitiesTest, AtMostTwentyFormatsWithTheDesktopFirst)
{
  // The desktop's X8R8G8B8 (22) and formats 30, 31, ... one mode each; the
  // list holds the desktop format and the first 19 others.
  struct Case
  {
    int others;
    UINT taken;
  } cases[] = {{18, 18}, {19, 19}, {20, 19}, {22, 19}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.others) + " other formats");
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DAdapterFixture &a = mfAdapter();
    a.numModes = 0;
    KorD3DDeviceFixture &d = a.devices[0];
    a.devices[1].exists = 0;
    d.numDisplayFormats = 0;
    d.displayFormats[d.numDisplayFormats++] = D3DFMT_X8R8G8B8;
    for (int i = 0; i < c.others; i++) {
      const D3DFORMAT f = (D3DFORMAT)(30 + i);
      a.modes[a.numModes++] = {640, 480, 60, f};
      d.displayFormats[d.numDisplayFormats++] = f;
    }
    ASSERT_EQ(mfBuildList(), D3D_OK);
    const SD3DDeviceInfo &hal = mpR->mAdapters[0].mDevices[0];
    ASSERT_EQ(hal.mNumModes, c.taken);
    // Sorted by format, highest first: the highest taken is 30 + taken - 1.
    EXPECT_EQ((int)hal.mModes[0].mFormat, 30 + (int)c.taken - 1);
    EXPECT_EQ((int)hal.mModes[c.taken - 1].mFormat, 30);
  }
}

TEST_F(CapacitiesTest, TextsAreCutAtTheirBuffers)
{
  // The host's driver-name buffer: 255 characters and the terminator.
  char saved[256];
  memcpy(saved, gSystemInfo.mDriverName, sizeof saved);
  for (int n : {254, 255, 256, 300}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'd');
    memset(gSystemInfo.mDriverName, 'x', 256);
    const int kept = n < 255 ? n : 255;
    EXPECT_EQ(mpR->mfSetDriverName(text.c_str()), kept + 1);
    EXPECT_EQ(std::string(mpR->mfGetDriverName()), text.substr(0, (size_t)kept));
  }
  EXPECT_EQ(mpR->mfSetDriverName(""), 1);
  memcpy(gSystemInfo.mDriverName, saved, sizeof saved);

  // The window title: 87 characters and the terminator.
  for (int n : {86, 87, 88, 120}) {
    SCOPED_TRACE(n);
    KorD3DReset();
    KorD3DGetFixture()->missing = 1;
    const std::string title(n, 't');
    EXPECT_EQ(mpR->mfOpen(title.c_str()), 0);
    EXPECT_EQ(std::string(mpR->mWindowTitle), title.substr(0, 87));
  }

  // The device statistics: "HAL (hw vp): " and the description, within 91
  // characters and the terminator.
  for (int n : {77, 78, 79, 200}) {
    SCOPED_TRACE(n);
    KorD3DReset();
    KorD3DSetDrawing(0);
    const std::string description(n, 'a');
    snprintf(mfAdapter().identifier.Description, sizeof mfAdapter().identifier.Description, "%s", description.c_str());
    mpR->mfUnSetRes();
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    EXPECT_EQ(std::string(mpR->mDeviceStats), ("HAL (hw vp): " + description).substr(0, 91));
  }
}

TEST_F(CapacitiesTest, DepthAndStencilWishesAreLimited)
{
  // vid_ZDepth within 15 .. 32 and vid_StencilDepth within 0 .. 8, then the
  // first depth format the wish allows (D16_LOCKABLE, D16, D24S8, D24X8 and
  // D32 on offer).
  struct Case
  {
    const char *z, *stencil;
    int wantZ, wantStencil;
    D3DFORMAT format;
  } cases[] = {
      {"24", "8", 24, 8, D3DFMT_D24S8},   {"24", "9", 24, 8, D3DFMT_D24S8},    {"24", "7", 24, 7, D3DFMT_D24S8},
      {"24", "0", 24, 0, D3DFMT_D24X8},   {"24", "-1", 24, 0, D3DFMT_D24X8},   {"14", "0", 15, 0, D3DFMT_D16_LOCKABLE},
      {"15", "0", 15, 0, D3DFMT_D16_LOCKABLE}, {"16", "0", 16, 0, D3DFMT_D16_LOCKABLE}, {"17", "0", 17, 0, D3DFMT_D24X8},
      {"31", "0", 31, 0, D3DFMT_D32},     {"32", "0", 32, 0, D3DFMT_D32},      {"33", "0", 32, 0, D3DFMT_D32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.z) + " / " + c.stencil);
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DDeviceFixture &d = mfAdapter().devices[0];
    d.depthFormats[d.numDepthFormats++] = D3DFMT_D32;
    mfAdapter().devices[1].exists = 0;
    mfSetVar("vid_ZDepth", c.z);
    mfSetVar("vid_StencilDepth", c.stencil);
    ASSERT_EQ(mfBuildList(), D3D_OK);
    EXPECT_EQ(mpR->mReqDepthBits, c.wantZ);
    EXPECT_EQ(mpR->mReqStencilBits, c.wantStencil);
    EXPECT_EQ(mpR->mAdapters[0].mDevices[0].mModes[0].mDepthStencilFormat, c.format);
  }
}

} // namespace
