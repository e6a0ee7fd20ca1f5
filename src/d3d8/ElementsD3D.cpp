// The element operations of the Direct3D package, and its corona test: nine
// depth samples 5 pixels apart around the corona's window point, read from
// the lockable depth buffer, weighted 3 / 2 / 1 from the centre out; then
// the shared fade.
#include <cstring>

#include "ConsoleVars.h"
#include "CoronaFade.h"
#include "ElementsD3D.h"
#include "FlareColor.h"
#include "HostCalls.h"
#include "REFlare.h"
#include "REPolyBlend.h"
#include "RETree.h"
#include "Render3DD3D.h"
#include "View.h"
#include "ViewD3D.h"

bool gfDecodeDepthSample(D3DFORMAT format, const uint8_t *row, int x, float *out)
{
  uint16_t v16;
  uint32_t v32;
  switch (format) {
  case D3DFMT_D16:
  case D3DFMT_D16_LOCKABLE:
    memcpy(&v16, row + 2 * x, 2);
    *out = (float)(v16 / 65536.0);
    return true;
  case D3DFMT_D15S1:
    memcpy(&v16, row + 2 * x, 2);
    *out = (float)(v16 / 32768.0);
    return true;
  case D3DFMT_D32:
    memcpy(&v32, row + 4 * x, 4);
    *out = (float)(v32 / 4294967296.0);
    return true;
  case D3DFMT_D24S8:
  case D3DFMT_D24X8:
  case D3DFMT_D24X4S4:
    memcpy(&v32, row + 4 * x, 4);
    *out = (float)((v32 >> 8) / 16777216.0);
    return true;
  default:
    return false;
  }
}

namespace {

// The samples' eye z; false when the depth buffer cannot be read.
bool sReadSamples(CRender3DD3D *r, const SCoronaState &st, float eyeZ[9])
{
  IDirect3DSurface8 *depth = r->mpDepthSurface;
  if (!depth || !r->mpDevice)
    return false;
  D3DLOCKED_RECT lr = {};
  HRESULT hr = depth->LockRect(&lr, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
  if (FAILED(hr) || !lr.pBits) {
    gfHostLog(3, "D3D Driver: Lock on Zbuffer failed (%s)\n", CRender3DD3D::mfErrorText(hr));
    return false;
  }
  D3DSURFACE_DESC desc = {};
  depth->GetDesc(&desc);
  D3DVIEWPORT8 vp = {};
  r->mpDevice->GetViewport(&vp);
  const double range = (double)vp.MaxZ - vp.MinZ;
  int x0 = st.mScreenX - 5, y0 = (r->mScreenHeight - st.mScreenY) - 5;
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  const int w = (int)desc.Width, h = (int)desc.Height;
  bool ok = w > 0 && h > 0;
  for (int j = 0; ok && j < 3; j++)
    for (int i = 0; ok && i < 3; i++) {
      int x = x0 + 5 * i, y = y0 + 5 * j;
      x = x < w ? x : w - 1;
      y = y < h ? y : h - 1;
      float z;
      if (!gfDecodeDepthSample(desc.Format, (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch, x, &z)) {
        gfHostLog(3, "D3D Driver: Lock on Zbuffer failed (unknown depth format %d)\n", (int)desc.Format);
        ok = false;
        break;
      }
      double clip = range != 0 ? (z - vp.MinZ) / range : 1;
      // The depth buffer holds the device's 0..1 depth: undo the device's
      // own projection, not the front end's -1..1 one.
      eyeZ[3 * j + i] = gfCoronaEyeZ(clip, &gProjectionD3D.m[0][0]);
    }
  depth->UnlockRect();
  return ok;
}

} // namespace

int SCoronaState::mfCheckVisibility(float *out)
{
  CRender3DD3D *r = gRendererD3D;
  float eyeZ[9];
  if (!r || !sReadSamples(r, *this, eyeZ)) {
    // Nothing known of the scene: the corona is not drawn this frame (the
    // caller's colour would otherwise keep whatever it held).
    if (out) {
      out[0] = mRGB[0];
      out[1] = mRGB[1];
      out[2] = mRGB[2];
      out[3] = 0;
    }
    return 0;
  }
  mVisibility = gfCoronaWeightedVisibility(eyeZ, mEyeZ);
  float f = gfCoronaFade(mVisibility != 0, &mbVisible, &mFadeStart, gRenderFrame.mTime, CV_r_CoronaFade.mVarFloat);
  float a = mVisibility * f;
  if (out) {
    out[0] = mRGB[0];
    out[1] = mRGB[1];
    out[2] = mRGB[2];
    out[3] = a < 0 ? 0 : (a > 1 ? 1 : a);
  }
  return 1;
}

void gfInstallElementOpsD3D()
{
  gpfnFlareObjectColor = gfFlareObjectColor;
  gTreeDeviceOps = {gfBuildBranchesD3D, gfBuildLeavesD3D, gfDrawBranchesD3D,
                    gfDrawLeavesD3D,    gfReleaseBranchesD3D, gfReleaseLeavesD3D};
  gfInstallTerrainOpsD3D();
}

void gfReleaseElementDeviceObjects()
{
  gfReleaseTreeBuffers();
  gfReleaseTerrainDeviceObjects();
}
