// The device list and the choice of adapter, device and mode: refresh rates
// folded, the sort, the full-screen best match, the device names after the
// package's ".", the reference device only when allowed, the depth format
// search, and the vertex processing a device is made with.
#include "D3DTestSupport.h"

namespace {

// Adds nothing to the base fixture. The tables below share one cycle: reset the test device,
// change the adapter or the variables, call mfSetRes, compare, then mfUnSetRes. The changes have
// to come before mfSetRes, which is where the device list gets filled and the device made.
class DeviceChoiceTest : public D3DTest
{
};

TEST_F(DeviceChoiceTest, ModesAreFoldedAndSorted)
{
  // Six sizes and formats, each listed at 60 and 75 Hz.
  ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
  // An ASSERT, since the next line takes a reference into the first adapter and its first device.
  ASSERT_EQ(mpR->mNumAdapters, 1);
  const SD3DDeviceInfo &hal = mpR->mAdapters[0].mDevices[0];
  EXPECT_EQ(hal.mType, D3DDEVTYPE_HAL);
  // Twelve listed entries come down to six, because a second refresh rate does not make a second
  // mode. The loop below reads six entries, so a wrong count has to stop the test here.
  ASSERT_EQ(hal.mNumModes, 6u);
  // Format descending (R5G6B5 23 before A8R8G8B8 21), then width, then height.
  const struct
  {
    // Format is the outer sort key, so 1024x768 in R5G6B5 stands before 640x480 in A8R8G8B8.
    UINT w, h;
    D3DFORMAT f;
  } expect[6] = {{640, 480, D3DFMT_R5G6B5},   {800, 600, D3DFMT_R5G6B5},   {1024, 768, D3DFMT_R5G6B5},
                 {640, 480, D3DFMT_A8R8G8B8}, {800, 600, D3DFMT_A8R8G8B8}, {1024, 768, D3DFMT_A8R8G8B8}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(hal.mModes[i].mWidth, expect[i].w) << i;
    EXPECT_EQ(hal.mModes[i].mHeight, expect[i].h) << i;
    EXPECT_EQ(hal.mModes[i].mFormat, expect[i].f) << i;
    // vid_zdepth 24 and vid_stencildepth 8 find D24S8.
    EXPECT_EQ(hal.mModes[i].mDepthStencilFormat, D3DFMT_D24S8) << i;
  }
  EXPECT_EQ(mpR->mAdapters[0].mMaxWidth, 1024u);
  EXPECT_EQ(mpR->mAdapters[0].mMaxHeight, 768u);
  // A window: the client size, the desktop's format.
  EXPECT_EQ(mpR->mbFullScreen, 0);
  // Neither the width 64 nor X8R8G8B8 occurs among the six modes, so these values cannot have come
  // from the mode list.
  EXPECT_EQ(mpR->mPresentParams.BackBufferWidth, 64u);
  EXPECT_EQ(mpR->mPresentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(mpR->mColorBits, 32);
  // D24S8 splits into 24 depth and 8 stencil bits.
  EXPECT_EQ(mpR->mDepthBits, 24);
  EXPECT_EQ(mpR->mStencilBits, 8);
  EXPECT_EQ(mpR->mbDeviceReady, 1);
}

// The error is the sum of the absolute differences in width, height and colour bits. For a wish of
// 720x540x16, the mode 640x480x16 gives 80 + 60 + 0 = 140, and 800x600x16 gives 140 as well.
TEST_F(DeviceChoiceTest, FullScreenTakesTheSmallestError)
{
  // The wishes are text because they are set as variables; the expected values are numbers because
  // they are read back from the renderer. A tie is settled by the sorted list and not by the order
  // here: 640x480 wins although the adapter names 800x600 first.
  struct Case
  {
    const char *name;
    std::vector<D3DDISPLAYMODE> modes;
    const char *w, *h, *bits;
    int expectW, expectH, expectBits;
    const char *line;
  } cases[] = {
    {"16 bits nearer than the size",
     {{800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_A8R8G8B8}},
     "800", "600", "32", 800, 600, 16, "Best-match display mode: 800x600x16 (Error=16)"},
    {"exact",
     {{640, 480, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_A8R8G8B8}},
     "1024", "768", "16", 1024, 768, 16, "Best-match display mode: 1024x768x16 (Error=0)"},
    {"equal errors keep the first",
     {{800, 600, 60, D3DFMT_R5G6B5}, {640, 480, 60, D3DFMT_R5G6B5}},
     "720", "540", "16", 640, 480, 16, "Best-match display mode: 640x480x16 (Error=140)"},
    {"X8R8G8B8 is never taken",
     {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}},
     "1024", "768", "32", 1024, 768, 16, "Best-match display mode: 1024x768x16 (Error=16)"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    KorD3DReset();
    KorD3DSetDrawing(0);
    // Setting the count to zero drops the default modes, so the search sees just those of the
    // case.
    mfAdapter().numModes = 0;
    for (const D3DDISPLAYMODE &m : c.modes)
      mfAdapter().modes[mfAdapter().numModes++] = m;
    mfSetVar("vid_fullscreen", "1");
    mfSetVar("vid_width", c.w);
    mfSetVar("vid_height", c.h);
    mfSetVar("vid_colordepth", c.bits);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    EXPECT_TRUE(mfLogHas(c.line)) << host().mLog.mfAll();
    EXPECT_EQ(mpR->mbFullScreen, 1);
    EXPECT_EQ(mpR->mScreenWidth, c.expectW);
    EXPECT_EQ(mpR->mScreenHeight, c.expectH);
    EXPECT_EQ(mpR->mColorBits, c.expectBits);
    // The variables are written back with the mode that was taken: a wished width of 720 becomes
    // 640, and a wished depth of 32 becomes 16 in the first case.
    EXPECT_EQ(mfVar("vid_width"), c.expectW);
    EXPECT_EQ(mfVar("vid_colordepth"), c.expectBits);
    EXPECT_EQ(mpR->mPresentParams.BackBufferWidth, (UINT)c.expectW);
    EXPECT_EQ(mpR->mPresentParams.Windowed, 0);
    // The device goes before the window it presents to.
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
    // Without this a line logged by one case could satisfy the search of a later one.
    host().mLog.mEntries.clear();
  }
}

TEST_F(DeviceChoiceTest, DeviceNamesSelectAdapters)
{
  // A number picks the adapter and is held to the last one, so 5 with two adapters gives 1. The
  // known words give adapter 0 quietly; an unknown word gives adapter 0 too, but with two lines in
  // the log.
  struct Case
  {
    const char *selection;
    int adapter;
    bool unknown;
  } cases[] = {
    {"KorD3D8.5", 1, false},       // past the last usable adapter: the last
    {"KorD3D8.1", 1, false},       {"KorD3D8.0", 0, false},   {"KorD3D8.Primary", 0, false},
    {"KorD3D8.3DFX", 0, false},    {"KorD3D8.auto", 0, false}, {"KorD3D8", 0, true},
    {"KorD3D8.Banshee", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selection);
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DFixture *f = KorD3DGetFixture();
    f->numAdapters = 2;
    // The second adapter is a copy with another description, so both can make a device and the
    // name alone decides between them.
    f->adapters[1] = f->adapters[0];
    snprintf(f->adapters[1].identifier.Description, sizeof f->adapters[1].identifier.Description, "Second");
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", c.selection);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    EXPECT_EQ(mpR->mCurAdapter, c.adapter);
    // Checks the adapter the device was really created on, apart from the index the renderer
    // keeps.
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->adapter, (UINT)c.adapter);
    const char *dot = strchr(c.selection, '.');
    std::string line = std::string("Unknown device name '") + (dot ? dot + 1 : "") + "' (use AutoDetect)";
    // Compared with the flag in both directions: "KorD3D8.Banshee" must log "Unknown device name
    // 'Banshee' (use AutoDetect)", and a known name must not log such a line.
    EXPECT_EQ(mfLogHas(line), c.unknown);
    EXPECT_EQ(mfLogHas("Only 'Auto', 'Primary', '3dfx' or digital number of device are supported"), c.unknown);
    mpR->mfUnSetRes();
    host().mLog.mEntries.clear();
  }
  // Direct choices outside the list.
  KorD3DReset();
  ASSERT_EQ(mfSetRes(), 1);
  // A negative adapter number still finds a mode, on adapter 0.
  EXPECT_TRUE(mpR->mfFindBestMode(-3, 0, 0));
  EXPECT_EQ(mpR->mCurAdapter, 0);
}

TEST_F(DeviceChoiceTest, ReferenceDeviceOnlyWhenAllowed)
{
  // With "0" a missing HAL device means failure, with "1" the reference device stands in only when
  // HAL is missing, and with "2" it is taken even though HAL exists.
  struct Case
  {
    const char *allow;
    bool halExists;
    int result;
    const char *stats; // start of the device's text
  } cases[] = {
    {"0", false, 0, nullptr},
    {"1", false, 1, "REF (sw vp)"},
    {"1", true, 1, "HAL (hw vp)"},
    {"2", true, 1, "REF (sw vp)"}, // software only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.allow) + (c.halExists ? " with HAL" : " without HAL"));
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfAdapter().devices[0].exists = c.halExists;
    mfSetVar("d3d8_AllowSoftware", c.allow);
    // An EXPECT, because 0 is the proper result of the first case and the checks after it must
    // still run.
    EXPECT_EQ(mfSetRes(), c.result) << host().mLog.mfAll();
    if (c.stats) {
      // Only the start is compared, since the adapter's description follows it in the same text.
      EXPECT_EQ(std::string(mpR->mDeviceStats).compare(0, strlen(c.stats), c.stats), 0) << mpR->mDeviceStats;
    } else {
      // The failure report appends the result's text to the message's own line break.
      EXPECT_TRUE(mfLogHas("Can't find any suitable D3D device\n (D3D_OK)\n")) << host().mLog.mfAll();
      // A failed set-up keeps neither the device nor the interface, so the mfUnSetRes below also
      // has to cope with both being null.
      EXPECT_EQ(mpR->mpDevice, nullptr);
      EXPECT_EQ(mpR->mpD3D, nullptr);
    }
    // The warning belongs to the second case alone: no HAL device, yet a successful start. When
    // the start fails, the other message is logged instead.
    EXPECT_EQ(mfLogHas("No hardware-accelerated Direct3D devices were found."), !c.halExists && c.result);
    mpR->mfUnSetRes();
    host().mLog.mEntries.clear();
  }
}

TEST_F(DeviceChoiceTest, DepthFormatFallsBackToLessStencil)
{
  struct Case
  {
    const char *z, *s;
    // What the device accepts, in an order that does not steer the search: D24X4S4 is listed
    // before D24S8 in the fourth case, and D24S8 is still chosen.
    std::vector<D3DFORMAT> depth;
    D3DFORMAT expect;
    int depthBits, stencilBits;
  } cases[] = {
    {"24", "8", {D3DFMT_D16, D3DFMT_D24X8}, D3DFMT_D24X8, 24, 0},
    {"24", "8", {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8}, D3DFMT_D24S8, 24, 8},
    {"16", "0", {D3DFMT_D16_LOCKABLE, D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_D16_LOCKABLE, 16, 0},
    {"24", "4", {D3DFMT_D24X4S4, D3DFMT_D24S8}, D3DFMT_D24S8, 24, 8}, // D24S8 is tried before D24X4S4
    {"32", "8", {D3DFMT_D16}, D3DFMT_D16, 16, 0},  // the last round of wishes: 16 bits, no stencil
    {"15", "1", {D3DFMT_D15S1}, D3DFMT_D15S1, 16, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.z) + "/" + c.s + " " + std::to_string(c.expect));
    KorD3DReset();
    KorD3DSetDrawing(0);
    KorD3DDeviceFixture &hal = mfAdapter().devices[0];
    // The default formats are removed first, otherwise the search could find one that the case
    // leaves out.
    hal.numDepthFormats = 0;
    for (D3DFORMAT f : c.depth)
      hal.depthFormats[hal.numDepthFormats++] = f;
    mfSetVar("vid_zdepth", c.z);
    mfSetVar("vid_stencildepth", c.s);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    // The format is noted with the mode during the search and then handed to the device; both
    // places must agree.
    EXPECT_EQ(mpR->mfCurDevice()->mModes[0].mDepthStencilFormat, c.expect);
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->params.AutoDepthStencilFormat, c.expect);
    EXPECT_EQ(mpR->mDepthBits, c.depthBits);
    EXPECT_EQ(mpR->mStencilBits, c.stencilBits);
    // The variable takes the bits really found: a wish of 4 becomes 8 with D24S8, and a wish of 8
    // becomes 0 with D24X8.
    EXPECT_EQ(mfVar("vid_stencildepth"), c.stencilBits);
    // The feature bit follows the chosen format, so plain D16 leaves it clear although it has 16
    // bits too.
    EXPECT_EQ((mpR->mFeatures & RFT_LOCKABLE_DEPTH) != 0, c.expect == D3DFMT_D16_LOCKABLE);
    mpR->mfUnSetRes();
  }
}

TEST_F(DeviceChoiceTest, AWindowTakesTheDepthFormatOfTheDesktop)
{
  // 16-bit modes only, a 32-bit desktop: a window's back buffer has the
  // desktop's format, so its depth format is the one found for that format,
  // not the first mode's. With the size rule a 16-bit depth does not go
  // with 32-bit colour.
  struct Case
  {
    const char *what;
    // Nonzero makes the test device refuse a depth format whose size differs from that of the
    // colour format.
    int sizeRule;
    const char *fullScreen;
    D3DFORMAT depth;
    int depthBits;
  } cases[] = {
    {"window, size rule: 24 bits for the 32-bit desktop", 1, "0", D3DFMT_D24X8, 24},
    {"full screen, size rule: the 16-bit mode's own", 1, "1", D3DFMT_D16_LOCKABLE, 16},
    {"window, any pair: the same as the modes'", 0, "0", D3DFMT_D16_LOCKABLE, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KorD3DReset();
    KorD3DSetDrawing(0);
    mfSetModes(0, {{640, 480, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_R5G6B5}});
    mfAdapter().devices[0].depthMatchesColourSize = c.sizeRule;
    mfSetVar("vid_zdepth", "16");
    mfSetVar("vid_stencildepth", "0");
    mfSetVar("vid_fullscreen", c.fullScreen);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    EXPECT_EQ(mpR->mbFullScreen, c.fullScreen[0] - '0');
    // The mode keeps its own 16-bit depth format in all three cases, even where the windowed
    // device is made with D24X8.
    EXPECT_EQ(mpR->mfCurDevice()->mModes[0].mDepthStencilFormat, D3DFMT_D16_LOCKABLE);
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->params.AutoDepthStencilFormat, c.depth);
    EXPECT_EQ(mpR->mDepthBits, c.depthBits);
    EXPECT_EQ(mfVar("vid_zdepth"), c.depthBits);
    mpR->mfUnSetRes();
    // Each case opens its own window at the size its mode asks for.
    mpR->mfDestroyWindow();
  }
}

TEST_F(DeviceChoiceTest, VertexProcessingAndDeviceClass)
{
  // Hardware processing needs both the transform capability and vertex shader 1.1; lacking either
  // gives software. Forcing software works on an ordinary device but not on a pure one, as the
  // last case shows.
  struct Case
  {
    DWORD devCaps;
    // D3DVS_VERSION fills the high word with 0xFFFE, so the class check below masks with 0xFFFF:
    // version 1.1 leaves 0x0101.
    DWORD vsVersion;
    const char *force;
    DWORD expectBehaviour;
    int softwareVP;
    const char *stats;
  } cases[] = {
    {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1), "0", D3DCREATE_HARDWARE_VERTEXPROCESSING, 0, "HAL (hw vp)"},
    {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1), "1", D3DCREATE_SOFTWARE_VERTEXPROCESSING, 1, "HAL (sw vp)"},
    {D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(0, 0), "0", D3DCREATE_SOFTWARE_VERTEXPROCESSING, 1, "HAL (sw vp)"},
    {0, D3DVS_VERSION(1, 1), "0", D3DCREATE_SOFTWARE_VERTEXPROCESSING, 1, "HAL (sw vp)"},
    {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(1, 1), "1",
     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 0, "HAL (pure hw vp)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stats);
    KorD3DReset();
    KorD3DSetDrawing(0);
    D3DCAPS8 &caps = mfAdapter().devices[0].caps;
    caps.DevCaps = c.devCaps;
    caps.VertexShaderVersion = c.vsVersion;
    mfSetVar("d3d8_ForceSoftwareVP", c.force);
    ASSERT_EQ(mfSetRes(), 1) << host().mLog.mfAll();
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->behaviour, c.expectBehaviour);
    EXPECT_EQ(mpR->mbSoftwareVP, c.softwareVP);
    EXPECT_EQ(std::string(mpR->mDeviceStats), std::string(c.stats) + ": Kor Direct3D 8 Adapter");
    // The device's own switch has to match the flag the renderer keeps.
    EXPECT_EQ(KorD3DGetState(mpR->mpDevice)->renderStates[D3DRS_SOFTWAREVERTEXPROCESSING], (DWORD)c.softwareVP);
    // Two textures and vertex shader 1.1: the GeForce2 class.
    EXPECT_EQ((mpR->mFeatures & RFT_HW_GF2) != 0, (c.vsVersion & 0xFFFF) == 0x0101);
    mpR->mfUnSetRes();
  }
}

} // namespace
