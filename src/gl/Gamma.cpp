// Device gamma: the desktop's ramp saved at open and given back at close, the
// package's own ramp built from vid_gamma and the overbright shift, and the
// gamma and intensity tables of the texture upload and the read-back.
#include <cmath>
#include <cstdio>

#include "HostCalls.h"
#include "Render3DOpenGL.h"
#include "WindowEntryPoints.h"

namespace {

// The ramp as it was read, for whoever looks into a device's broken gamma.
// Written in binary with explicit CR LF, so the file is the same everywhere.
void sWriteGammaFile(const uint16_t ramp[3][256])
{
  FILE *f = fopen("Gamma.dat", "wb");
  if (!f)
    return;
  for (int i = 0; i < 256; i++)
    fprintf(f, "%04x %04x %04x\r\n", ramp[0][i], ramp[1][i], ramp[2][i]);
  fclose(f);
}

// Sets a ramp on a DC through the 3dfx entry point when the driver has it.
BOOL sSetRamp(HDC dc, uint16_t *ramp)
{
  if (wglSetDeviceGammaRamp3DFX)
    return wglSetDeviceGammaRamp3DFX(dc, ramp);
  return SetDeviceGammaRamp(dc, ramp);
}

} // namespace

void CRender3DOpenGL::mfCheckGamma()
{
  mFeatures &= ~RFT_HWGAMMA;
  if (gfHostVarInt("r_NoHWgamma", 0))
    return;
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (!dc)
    return;
  if (wglGetDeviceGammaRamp3DFX) {
    if (wglGetDeviceGammaRamp3DFX(dc, mSavedRamp))
      mFeatures |= RFT_HWGAMMA;
    ReleaseDC(desktop, dc);
    return;
  }
  if (GetDeviceGammaRamp(dc, mSavedRamp))
    mFeatures |= RFT_HWGAMMA;
  ReleaseDC(desktop, dc);
  if (!(mFeatures & RFT_HWGAMMA))
    return;
  for (int c = 0; c < 3; c++)
    if ((mSavedRamp[c][255] & 0xFF00) <= (mSavedRamp[c][0] & 0xFF00)) {
      mFeatures &= ~RFT_HWGAMMA;
      gSystemInfo.mLog->mfLog(3, "Device has broken gamma support, generated 'Gamma.dat'\n");
      sWriteGammaFile(mSavedRamp);
      return;
    }
}

void CRender3DOpenGL::mfSetGamma()
{
  int bits = gfHostVarInt("r_OverbrightBits", 1);
  if (!(mFeatures & RFT_HWGAMMA) || !mbFullScreen)
    bits = 0;
  int most = mColorBits <= 16 ? 1 : 2;
  if (bits > most)
    bits = most;
  if (bits < 0)
    bits = 0;
  mOverbrightBits = bits;
  mOverbrightScale = 1.0f / (float)(1 << bits);
  mOverbrightByte = (int)(mOverbrightScale * 255.0f);

  SConsoleVar *intensity = gfHostFindVar("r_Intensity");
  if (!intensity || intensity->mVarFloat <= 1.0f)
    gfHostSetVar("r_intensity", "1");

  if (SConsoleVar *gamma = gfHostFindVar("vid_gamma")) {
    // Written so that a value that is no number at all is clamped too.
    if (!(gamma->mVarFloat >= 0.5f))
      gfHostSetVar("vid_gamma", "0.5");
    else if (!(gamma->mVarFloat <= 3.0f))
      gfHostSetVar("vid_gamma", "3.0");
    gamma = gfHostFindVar("vid_gamma");
    float g = gamma ? gamma->mVarFloat : 1.0f;
    if (!(g >= 0.5f && g <= 3.0f))
      g = g > 3.0f ? 3.0f : 0.5f;
    for (int i = 0; i < 256; i++) {
      int v = i;
      if (g != 1.0f)
        v = (int)(255.0 * pow(i * (1.0 / 255.0), 1.0 / g) + 0.5);
      v <<= mOverbrightBits;
      mGammaTable[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  for (int i = 0; i < 256; i++)
    mIntensityTable[i] = (uint8_t)i;
  mfSetGammaRamp(mGammaTable, mGammaTable, mGammaTable);
}

void CRender3DOpenGL::mfSetGammaRamp(const uint8_t *red, const uint8_t *green, const uint8_t *blue)
{
  if (!(mFeatures & RFT_HWGAMMA) || gfHostVarInt("r_NoHWgamma", 0) || !mhDC)
    return;
  uint16_t ramp[3][256];
  for (int i = 0; i < 256; i++) {
    ramp[0][i] = (uint16_t)(red[i] * 257);
    ramp[1][i] = (uint16_t)(green[i] * 257);
    ramp[2][i] = (uint16_t)(blue[i] * 257);
  }
  if (sSetRamp(mhDC, &ramp[0][0]))
    mbGammaSet = 1;
}

void CRender3DOpenGL::mfRestoreGamma()
{
  // A ramp this renderer set is always given back, even when r_NoHWgamma was
  // switched on since: the desktop must not keep the game's ramp.
  bool restore = mbGammaSet || ((mFeatures & RFT_HWGAMMA) && !gfHostVarInt("r_NoHWgamma", 0));
  if (!restore)
    return;
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (!dc)
    return;
  sSetRamp(dc, &mSavedRamp[0][0]);
  ReleaseDC(desktop, dc);
  mbGammaSet = 0;
}
