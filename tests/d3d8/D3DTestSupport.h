// A Direct3D renderer linked into the test with a recording host, over the
// stand-in's fixture; the test changes the fixture and the host's variables
// and reads back the journal.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BinDir.h"
#include "D3D8Control.h"
#include "HostMemory.h"
#include "KorWin32Control.h"
#include "Render3DD3D.h"
#include "TestHost.h"
#include "View.h"

class D3DTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    KorWin32Reset();
    KorD3DReset();
    KorD3DSetDrawing(0);
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", "KorD3D8.auto");
    mfSetVar("vid_width", "64");
    mfSetVar("vid_height", "48");
    mfSetVar("vid_fullscreen", "0");
    void *block = gfHostAlloc(sizeof(CRender3DD3D), "new CRender3DD3D");
    memset(block, 0, sizeof(CRender3DD3D));
    mpR = new (block) CRender3DD3D(0, 0);
    gRenderer = mpR;
  }
  void TearDown() override
  {
    if (mpR) {
      // An open renderer gives back its render buffer too, which a later
      // test's device would otherwise get buffers for.
      if (mpR->mbOpen)
        mpR->mfClose(0);
      mpR->mfUnSetRes();
      mpR->mfDestroyWindow();
      delete mpR;
      gRenderer = nullptr;
    }
    mpR = nullptr;
    KorD3DReset();
    KorWin32Reset();
    HostTest::TearDown();
  }
  void mfSetVar(const char *name, const char *value) { host().mConsole.mfSet(name, value); }
  int mfVar(const char *name)
  {
    SConsoleVar *v = host().mConsole.mfFind(name);
    return v ? v->mVarInt : -1;
  }
  bool mfLogHas(const std::string &text) { return host().mLog.mfHas(CHostLog::LK_Log, text); }
  // The texts logged at that level, in order.
  std::vector<std::string> mfLogLevel(int level)
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level)
        out.push_back(e.mText);
    return out;
  }
  bool mfErrorHas(const std::string &text) { return host().mLog.mfHas(CHostLog::LK_Error, text); }
  // The window and a device, as an open gets them.
  int mfSetRes()
  {
    if (!mpR->mhWnd && !mpR->mfSetWindow(mfVar("vid_width"), mfVar("vid_height"), mfVar("vid_fullscreen")))
      return 0;
    return mpR->mfSetRes();
  }
  std::vector<std::string> mfJournal()
  {
    std::vector<std::string> v;
    for (int i = 0; i < KorD3DNumCalls(); i++)
      v.push_back(KorD3DCall(i));
    return v;
  }
  // A surface's pixel at (x, y) from the top as R, G, B, read the way a real
  // device allows it: copied into a system-memory surface of its format (a
  // back buffer or render target does not lock). -1 each when that fails;
  // 32-bit formats only.
  std::vector<int> mfSurfaceRGB(IDirect3DSurface8 *surface, int x, int y)
  {
    std::vector<int> out = {-1, -1, -1};
    IDirect3DDevice8 *dev = mpR->mpDevice;
    IDirect3DSurface8 *copy = nullptr;
    D3DSURFACE_DESC d;
    if (!dev || !surface || FAILED(surface->GetDesc(&d)))
      return out;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(dev->CreateImageSurface(d.Width, d.Height, d.Format, &copy)) &&
        SUCCEEDED(dev->CopyRects(surface, nullptr, 0, copy, nullptr)) &&
        SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      const uint8_t *p = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * 4;
      out = {p[2], p[1], p[0]};
      copy->UnlockRect();
    }
    if (copy)
      copy->Release();
    return out;
  }
  // The back buffer's pixel, as drawn so far.
  std::vector<int> mfBackBufferRGB(int x, int y)
  {
    IDirect3DSurface8 *bb = nullptr;
    if (!mpR->mpDevice || FAILED(mpR->mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)))
      return {-1, -1, -1};
    std::vector<int> out = mfSurfaceRGB(bb, x, y);
    bb->Release();
    return out;
  }
  KorD3DAdapterFixture &mfAdapter(int i = 0) { return KorD3DGetFixture()->adapters[i]; }
  // Replaces the adapter's modes (refresh 60 Hz).
  void mfSetModes(int adapter, std::initializer_list<D3DDISPLAYMODE> modes)
  {
    KorD3DAdapterFixture &a = mfAdapter(adapter);
    a.numModes = 0;
    for (const D3DDISPLAYMODE &m : modes)
      a.modes[a.numModes++] = m;
  }

  CRender3DD3D *mpR = nullptr;
};
