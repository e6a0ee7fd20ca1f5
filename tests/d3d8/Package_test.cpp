// The host loads KorD3D8 the way it loads KorGL: the one export, the
// renderer it returns, an open, a frame cleared to a colour that reaches
// the window's pixels, and a close that leaves no window, device or bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BinDir.h"
#include "D3D8Control.h"
#include "HostServices.h"
#include "HostWndProc.h"
#include "KorWin32Control.h"
#include "PackageLoader.h"
#include "Render3D.h"

namespace {

class D3DPackageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    KorWin32Reset();
    KorD3DReset();
    mHost.mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    mHost.mfSetDataFolder(gfBinDir() + "/../data");
    ASSERT_TRUE(mPkg.mfLoad("KorD3D8")) << mPkg.mError;
    mpR = mPkg.mpRenderer;
    mHost.mConsole.mfSet("vid_width", "64");
    mHost.mConsole.mfSet("vid_height", "48");
    mHost.mConsole.mfSet("vid_fullscreen", "0");
    snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s", "KorD3D8.auto");
  }
  void TearDown() override
  {
    mPkg.mfUnload();
    EXPECT_EQ(mHost.mMemory.mfLiveBytes(), 0u) << mHost.mMemory.mfReport();
    EXPECT_EQ(mHost.mMemory.mBadFrees, 0);
    EXPECT_EQ(KorGetWindowCount(), 0);
    KorD3DLive live;
    KorD3DGetLive(&live);
    EXPECT_EQ(live.devices + live.factories + live.surfaces + live.textures, 0);
    KorD3DReset();
    KorWin32Reset();
  }
  CHost mHost;
  CPackage mPkg{mHost};
  CRender3D *mpR = nullptr;
};

TEST_F(D3DPackageTest, OpensClearsAFrameToItsColourAndCloses)
{
  ASSERT_NE(mpR, nullptr);
  EXPECT_EQ(mpR->mfGetRenderType(), RENDER_D3D);
  // The d3d8_ records reach the host after the r_ ones.
  EXPECT_NE(mHost.mConsole.mfFind("d3d8_AllowSoftware"), nullptr);
  EXPECT_NE(mHost.mConsole.mfFind("d3d8_PrebuildGeometry"), nullptr);

  ASSERT_EQ(mpR->mfOpen("D3D test"), 1) << mHost.mLog.mfAll();
  EXPECT_EQ(KorGetWindowCount(), 1);
  KorWindowInfo info;
  ASSERT_EQ(KorGetWindowInfo(nullptr, &info), 1);
  EXPECT_STREQ(info.className, "DruvoClassD3D8");
  EXPECT_STREQ(info.title, "D3D test");
  EXPECT_NE(mHost.mWindow, nullptr);
  EXPECT_TRUE(mHost.mLog.mfHas(CHostLog::LK_Log, " ****** D3D Render Stats ******"));
  EXPECT_TRUE(mHost.mLog.mfHas(CHostLog::LK_Log, " Current Resolution: 64x48x32 Windowed"));
  // The window keeps the windowed style; the summary's lines for the
  // stand-in's two-texture HAL card in a window.
  EXPECT_EQ(info.style, (DWORD)(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  for (const char *line : {" Hardware acceleration: Yes\n", " Full screen only: No\n", " Detail textures: No\n",
                           " Z Buffer Locking: No\n", " Use multitexture mode: Yes (2 texture(s))\n",
                           " Use bumpmapping : No\n", " Use paletted textures : Yes\n", " Gamma control: Hardware\n",
                           " Use Hardware Effectors for GeForce2 Chip\n"}) {
    EXPECT_TRUE(mHost.mLog.mfHas(CHostLog::LK_Log, line)) << line << mHost.mLog.mfAll();
  }

  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  mpR->mfClearBuffers(1, 0.2f, 0.4f, 0.8f, 1.0f);
  EXPECT_EQ(mpR->mfUnLock(), 1);
  int w = 0, h = 0;
  ASSERT_GT(KorGetPresentedFrame(nullptr, nullptr, 0, &w, &h), 0);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  std::vector<uint8_t> frame((size_t)w * h * 4);
  KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), &w, &h);
  // 0.2, 0.4, 0.8 of 255, truncated: 51, 102, 204.
  const int places[][2] = {{0, 0}, {63, 0}, {0, 47}, {63, 47}, {32, 16}};
  for (const auto &p : places) {
    const uint8_t *px = &frame[((size_t)p[1] * w + p[0]) * 4];
    EXPECT_EQ(px[0], 51) << p[0] << "," << p[1];
    EXPECT_EQ(px[1], 102) << p[0] << "," << p[1];
    EXPECT_EQ(px[2], 204) << p[0] << "," << p[1];
  }
  EXPECT_EQ(mHost.mLog.mfCount(CHostLog::LK_Error), 0) << mHost.mLog.mfAll();

  mpR->mfClose(0);
  EXPECT_EQ(KorGetWindowCount(), 0);
  EXPECT_EQ(KorGetClassCount(), 0);
  EXPECT_EQ(mHost.mWindow, nullptr);
  KorD3DLive live;
  KorD3DGetLive(&live);
  EXPECT_EQ(live.devices, 0);
}

TEST_F(D3DPackageTest, DriverNameIsCutToTheHostsBuffer)
{
  ASSERT_NE(mpR, nullptr);
  struct Case
  {
    std::string name;
    int copied;      // bytes with the terminator
    std::string kept;
  } cases[] = {{"KorD3D8.1", 10, "KorD3D8.1"},
               {"", 1, ""},
               {std::string(255, 'a'), 256, std::string(255, 'a')},
               {std::string(300, 'b'), 256, std::string(255, 'b')}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.size());
    memset(mHost.mDriverName, 'x', sizeof(mHost.mDriverName));
    EXPECT_EQ(mpR->mfSetDriverName(c.name.c_str()), c.copied);
    EXPECT_EQ(std::string(mHost.mDriverName), c.kept);
    EXPECT_EQ(std::string(mpR->mfGetDriverName()), c.kept);
  }
}

TEST(D3DPackage, NoRendererWhenItsBlockIsRefused)
{
  KorWin32Reset();
  KorD3DReset();
  {
    CHost host;
    CPackage pkg(host);
    host.mMemory.mFailTag = "new CRender3DD3D";
    EXPECT_FALSE(pkg.mfLoad("KorD3D8"));
    EXPECT_EQ(pkg.mpRenderer, nullptr);
    // The tables are handed over all the same.
    EXPECT_NE(host.mInfo.mpfnLoadModel, nullptr);
    EXPECT_NE(host.mInfo.mTextures, nullptr);
    host.mMemory.mFailTag.clear();
    pkg.mfUnload();
    EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
    EXPECT_EQ(host.mMemory.mBadFrees, 0);
  }
  KorD3DReset();
  KorWin32Reset();
}

} // namespace
