// The frame's begin and end: the device check (a lost device is rebuilt
// once it can be), the watched variables, the scene, the 2D state; the
// clear, the present and the read-back.
#include <cmath>
#include <cstring>

#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "D3DLog.h"
#include "Frame.h"
#include "HostCalls.h"
#include "Light.h"
#include "Render3DD3D.h"
#include "Script.h"
#include "View.h"

namespace {

const char kStars[] = "***********************************\n";

} // namespace

int CRender3DD3D::mfLock(int, float, float efTime, float renderTime)
{
  KOR_GUARD
  gEfTime = efTime;
  gFrameCounter++;
  gElemTime = renderTime;
  gLastKey = gSystemInfo.mLastKey ? *gSystemInfo.mLastKey : 0;
  if (!mpDevice)
    return 0;
  gfRenderLog(this, "%s", kStars);
  gfRenderLog(this, "*********** BeginFrame ************\n");
  gfRenderLog(this, "%s", kStars);

  HRESULT level;
  try {
    level = mpDevice->TestCooperativeLevel();
  } catch (const char *) {
    throw;
  } catch (...) {
    gfTraceUnwind("TestCooperativeLevel");
    throw;
  }
  // A device that is lost but may be reset answers "not reset": that is the
  // moment to rebuild it, not another frame to skip.
  if (level == D3DERR_DEVICENOTRESET)
    gbDeviceLost = 1;
  else if (FAILED(level)) {
    gbDeviceLost = 1;
    return 0;
  }
  if (gbDeviceLost) {
    // The device can be had again: make it anew. What the old one held is
    // gone with it; the texture records refill at their next bind.
    gbDeviceLost = 0;
    if (!mfSetRes()) {
      gSystemInfo.mLog->mfError("Failed resetting 3D environment\n");
      return 0;
    }
  }

  // Overdraw: every pixel written counts up its stencil value.
  if (CV_r_MeasureOverdraw.mVarInt)
    mfStartOverdraw();
  else if (gfTakeVariableModified(CV_r_MeasureOverdraw))
    mpDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  if (gfTakeVariableModified(CV_r_SkyColor))
    gfGetColor(CV_r_SkyColor.mVarString, &gSkyColor);
  if (!(gRenderFrame.mRdFlags & RDF_NOWORLDMODEL)) {
    if (gfTakeVariableModified(CV_r_NoLightStyles))
      CLight::mfRefreshStyles(CV_r_NoLightStyles.mVarInt ? 1 : 2);
    if (gfTakeVariableModified(CV_r_NoLightStylesFlare))
      CLight::mfRefreshStyles(CV_r_NoLightStylesFlare.mVarInt ? 4 : 8);
  }
  if (gfTakeVariableModified(CV_r_Shadows) && CV_r_Shadows.mVarInt && mStencilBits < 4) {
    gfHostSetVar("r_shadows", "0");
    CV_r_Shadows.mVarFlags &= ~CVF_Modified;
    gSystemInfo.mLog->mfLog(3, "Stencil shadows is disabled (No Stencil buffer)\n");
  }
  // The specular evaluation reads the common table: it is built at the first
  // frame too, a default the host never marks being a value all the same.
  static bool sbShininessBuilt;
  if (gfTakeVariableModified(CV_r_Shininess) || !sbShininessBuilt)
    sbShininessBuilt = true, gfBuildShininessTable(CV_r_Shininess.mVarFloat);
  if (gfTakeVariableModified(CV_r_Coronas) && CV_r_Coronas.mVarInt && !(mFeatures & RFT_LOCKABLE_DEPTH)) {
    gSystemInfo.mLog->mfLog(3, "Z Buffer isn't lockable, Light coronas will be disabled\n");
    gfHostSetVar("r_coronas", "0");
    CV_r_Coronas.mVarFlags &= ~CVF_Modified;
  }
  if (!gVidGammaVar)
    gVidGammaVar = gfHostFindVar("vid_gamma");
  if (gVidGammaVar && gfTakeVariableModified(*gVidGammaVar))
    mfSetGamma();
  if (CV_d3d8_Clear.mVarInt)
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  HRESULT hr = mpDevice->BeginScene();
  if (FAILED(hr)) {
    gLastD3DResult = hr;
    return 0;
  }
  gbInScene = 1;
  mfSet2DMode();
  mfApplyLogSwitch();
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfLock")
}

int CRender3DD3D::mfUnLock()
{
  KOR_GUARD
  gfRenderLog(this, "%s", kStars);
  gfRenderLog(this, "************ EndFrame *************\n");
  gfRenderLog(this, "%s\n\n", kStars);
  if (!mpDevice)
    return 0;
  mpDevice->EndScene();
  gbInScene = 0;
  mfSwapBuffers();
  return 1;
  KOR_UNGUARD("CRender3DD3D::mfUnlock")
}

void CRender3DD3D::mfSwapBuffers()
{
  KOR_GUARD
  if (mLogFile)
    fflush(mLogFile);
  if (mpDevice)
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
  KOR_UNGUARD("CRender3DD3D::mfSwapBuffers")
}

void CRender3DD3D::mfSet2DMode()
{
  mViewport = {0, 0, (DWORD)mScreenWidth, (DWORD)mScreenHeight, 0.0f, 1.0f};
  HRESULT hr = mpDevice->SetViewport(&mViewport);
  if (FAILED(hr)) {
    mfError("SetViewport failed\n", hr);
    return;
  }
  D3DMATRIX identity;
  memset(&identity, 0, sizeof identity);
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1;
  mpDevice->SetTransform(D3DTS_WORLD, &identity);
  mfState(RS_2D);
  mfSetTexColorOp(1, 0);
  mfSetCull(2);
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
}

// Clears the colour only, whatever the bits say.
void CRender3DD3D::mfClearBuffers(int, float r, float g, float b, float a)
{
  if (!mpDevice)
    return;
  auto byte = [](float v) { return (D3DCOLOR)(uint8_t)(int)(v * 255.0f); };
  D3DCOLOR c = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
  mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0);
}

int CRender3DD3D::mfReadPixels(uint8_t *buffer)
{
  KOR_GUARD
  if (!mpDevice || !buffer)
    return D3DERR_INVALIDCALL;
  IDirect3DSurface8 *surface = nullptr;
  HRESULT hr = mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
  if (FAILED(hr))
    return hr;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  uint32_t masks[3];
  int bytes;
  switch (desc.Format) {
  case D3DFMT_A8R8G8B8:
  case D3DFMT_X8R8G8B8:
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, bytes = 4;
    break;
  case D3DFMT_R5G6B5:
    masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F, bytes = 2;
    break;
  case D3DFMT_A1R5G5B5:
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, bytes = 2;
    break;
  default:
    // Nothing was written: the caller must not take the buffer for a frame.
    surface->Release();
    return D3DERR_NOTAVAILABLE;
  }
  // A device's back buffer locks only when it was made lockable, which costs
  // every frame: the frame is copied into system memory and read there.
  IDirect3DSurface8 *copy = nullptr;
  hr = mpDevice->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy);
  if (SUCCEEDED(hr))
    hr = mpDevice->CopyRects(surface, nullptr, 0, copy, nullptr);
  surface->Release();
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(hr))
    hr = copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) {
    gSystemInfo.mLog->mfLog(3, "D3D Driver: Lock on back buffer failed (%s)\n", mfErrorText(hr));
    if (copy)
      copy->Release();
    return hr;
  }
  int shift[3], width[3];
  for (int c = 0; c < 3; c++) {
    shift[c] = __builtin_ctz(masks[c]);
    width[c] = __builtin_popcount(masks[c]);
  }
  // The surface may be smaller than the renderer's size after a change: rows
  // and columns outside it are left as they are.
  int w = mScreenWidth < (int)desc.Width ? mScreenWidth : (int)desc.Width;
  int h = mScreenHeight < (int)desc.Height ? mScreenHeight : (int)desc.Height;
  bool gamma = (mFeatures & RFT_HWGAMMA) != 0;
  for (int y = 0; y < h; y++) {
    const uint8_t *row = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
    uint8_t *out = buffer + (size_t)y * mScreenWidth * 4;
    for (int x = 0; x < w; x++) {
      uint32_t p = bytes == 4 ? (uint32_t)(row[x * 4] | row[x * 4 + 1] << 8 | row[x * 4 + 2] << 16 | (uint32_t)row[x * 4 + 3] << 24)
                              : (uint32_t)(row[x * 2] | row[x * 2 + 1] << 8);
      for (int c = 0; c < 3; c++) {
        int v = (int)(((p & masks[c]) >> shift[c]) << (8 - width[c]));
        out[x * 4 + c] = gamma ? mGammaTable[v & 0xFF] : (uint8_t)v;
      }
      out[x * 4 + 3] = 0;
    }
  }
  copy->UnlockRect();
  copy->Release();
  return 0;
  KOR_UNGUARD("CRender3DD3D::mfReadPixels")
}
