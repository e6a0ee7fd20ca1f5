// The gamma ramp of the device and the software tables: vid_gamma kept in
// 0.5 .. 3.0, the overbright shift, the ramp, the gamma and intensity tables.
#include <cmath>

#include "ConsoleVars.h"
#include "HostCalls.h"
#include "Render3DD3D.h"

void CRender3DD3D::mfSetGamma()
{
  int shift = CV_r_OverbrightBits.mVarInt;
  if (!(mFeatures & RFT_HWGAMMA) || !mbFullScreen)
    shift = 0;
  int most = mColorBits <= 16 ? 1 : 2;
  shift = shift > most ? most : shift < 0 ? 0 : shift;
  mOverbrightBits = shift;
  mOverbrightScale = 1.0f / (float)(1 << shift);
  mOverbrightByte = (int)(mOverbrightScale * 255.0f);

  SConsoleVar *var = gfHostFindVar("vid_gamma");
  float g = var ? var->mVarFloat : 1.0f;
  if (var && g < 0.5f) {
    gfHostSetVar("vid_gamma", "0.5");
    g = var->mVarFloat;
  } else if (var && g > 3.0f) {
    gfHostSetVar("vid_gamma", "3.0");
    g = var->mVarFloat;
  }
  // A host that keeps no such variable, or answers nonsense, gets no curve.
  if (!(g >= 0.5f && g <= 3.0f))
    g = 1.0f;

  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; i++) {
    int v = g == 1.0f ? i : (int)(std::pow(i / 255.0, 1.0 / g) * 255.0 + 0.5);
    v <<= shift;
    v = v > 255 ? 255 : v < 0 ? 0 : v;
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(v * 256);
  }
  if ((mFeatures & RFT_HWGAMMA) && mpDevice)
    mpDevice->SetGammaRamp(mbCalibrateGamma ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION, &ramp);

  for (int j = 0; j < 256; j++) {
    int v = (int)std::floor(std::pow(j * 0.003921569f, 1.0f / g) * 255.0f + 0.5f);
    mGammaTable[j] = (uint8_t)(v > 255 ? 255 : v < 0 ? 0 : v);
    mIntensityTable[j] = (uint8_t)j;
  }
}
