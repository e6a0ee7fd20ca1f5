// A window and a device of the Direct3D 8 stand-in under a test fixture:
// the window class registered for the test, the factory and device made on
// it, and all of it released again, checking that the stand-in holds
// nothing alive afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "D3D8Control.h"

template <class Base = ::testing::Test> class TD3DDeviceTest : public Base
{
protected:
  // The test's window, w x h pixels, under a class of its own.
  void mfOpenWindow(const char *className, int w, int h)
  {
    mClassName = className;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    mWnd = CreateWindowExA(0, className, "d3d", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
  }
  // Present parameters of a flip chain of one back buffer on the window, w x h
  // (0 x 0: the window's size), windowed on the desktop's format or full
  // screen in 16 bits, with an automatic depth buffer of that format
  // (D3DFMT_UNKNOWN: none).
  D3DPRESENT_PARAMETERS mfParams(UINT w, UINT h, D3DFORMAT depth, DWORD flags = 0, BOOL windowed = 1)
  {
    D3DPRESENT_PARAMETERS p;
    memset(&p, 0, sizeof p);
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = mWnd;
    p.Windowed = windowed;
    p.BackBufferFormat = windowed ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    p.AutoDepthStencilFormat = depth;
    p.Flags = flags;
    return p;
  }
  // The factory and a device on the window: windowed at the window's size
  // or full screen at 640 x 480, with an automatic depth buffer.
  HRESULT mfCreateDevice(D3DFORMAT depth = D3DFMT_D16, DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                         BOOL windowed = 1)
  {
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!mpD3D)
      return E_FAIL;
    D3DPRESENT_PARAMETERS p = mfParams(windowed ? 0 : 640, windowed ? 0 : 480, depth, 0, windowed);
    return mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWnd, behaviour, &p, &mpDevice);
  }
  // Device, factory and window released; the live objects left must be
  // none of the stand-in's.
  void mfCloseWindow()
  {
    if (mpDevice)
      mpDevice->Release();
    mpDevice = nullptr;
    if (mpD3D)
      mpD3D->Release();
    mpD3D = nullptr;
    if (mWnd)
      DestroyWindow(mWnd);
    mWnd = nullptr;
    if (mClassName)
      UnregisterClassA(mClassName, nullptr);
    KorD3DLive live;
    KorD3DGetLive(&live);
    EXPECT_EQ(0, live.devices + live.factories + live.textures + live.surfaces + live.vertexBuffers + live.indexBuffers);
    KorD3DReset();
  }

  HWND mWnd = nullptr;
  IDirect3D8 *mpD3D = nullptr;
  IDirect3DDevice8 *mpDevice = nullptr;
  const char *mClassName = nullptr;
};
