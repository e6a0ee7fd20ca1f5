// Hardware lights of the Direct3D renderer: a light material becomes the
// device material, and while it is set the sun (with a sun-flare list
// current) and the frame's dynamic lights light the self-drawing elements.
#include <cstring>

#include "D3DX8.h"
#include "Effector.h"
#include "LightMaterial.h"
#include "Render3DD3D.h"
#include "SkyD3D.h"
#include "View.h"

namespace {

// This renderer switches at most eight lights, the sun's among them.
const int kMaxHWLights = 8;
const DWORD kHWAmbient = 0x20202020;

D3DCOLORVALUE sValue(const SColorF &c) { return {c.r, c.g, c.b, c.a}; }

int sLightLimit(const CRender3DD3D *r)
{
  int n = (int)r->mCaps.MaxActiveLights;
  return n < kMaxHWLights ? n : kMaxHWLights;
}

void sSetLight(CRender3DD3D *r, int number, const D3DLIGHT8 &light)
{
  r->mpDevice->SetLight((DWORD)number, &light);
  r->mpDevice->LightEnable((DWORD)number, 1);
  r->mHWLightMask |= 1u << number;
}

} // namespace

void gfInitMaterialD3D(D3DMATERIAL8 *out, float r, float g, float b, float a)
{
  memset(out, 0, sizeof(*out));
  out->Diffuse = {r, g, b, a};
  out->Ambient = out->Diffuse;
}

void gfInitLightD3D(D3DLIGHT8 *out, D3DLIGHTTYPE type, float x, float y, float z)
{
  memset(out, 0, sizeof(*out));
  out->Type = type;
  out->Diffuse.r = out->Diffuse.g = out->Diffuse.b = 1.0f;
  out->Position = {x, y, z};
  D3DXVECTOR3 v = {x, y, z}, n;
  D3DXVec3Normalize(&n, &v);
  out->Direction = {n.x, n.y, n.z};
  out->Attenuation0 = 1.0f;
  out->Range = 1000.0f;
}

void CRender3DD3D::mfSetLightMaterial(SLightMaterial *mat, int on)
{
  if (!mpDevice)
    return;
  D3DMATERIAL8 m;
  gfInitMaterialD3D(&m, 0, 0, 0, 1);
  if (!on || !mat) {
    mpDevice->SetMaterial(&m);
    mfSetHWLights(0);
    return;
  }
  // Material colours are kept red first, as the device takes them (only
  // packed colours are stored blue first in this package).
  m.Diffuse = sValue(mat->mFrontDiffuse);
  m.Ambient = sValue(mat->mFrontAmbient);
  m.Specular = sValue(mat->mFrontSpecular);
  m.Emissive = sValue(mat->mFrontEmission);
  mpDevice->SetMaterial(&m);
  mfSetHWLights(1);
}

void CRender3DD3D::mfSetHWLights(int on)
{
  if (!mpDevice)
    return;
  if (!on) {
    if (mHWLightMask) {
      mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
      for (int i = 0; i < kMaxHWLights; i++)
        if (mHWLightMask & (1u << i))
          mpDevice->LightEnable((DWORD)i, 0);
    }
    mHWLightMask = 0;
    return;
  }
  // The device's view is the current object's model-view over an identity
  // world, so its world is the object's space: the lights are given there,
  // the sun as a direction, the dynamic lights at their places.
  const int limit = sLightLimit(this);
  if (gCurFlareList && limit > 0) {
    const SVector3 s = gfHWLightDir(gSunDir);
    D3DLIGHT8 sun;
    // A device light shines along its direction: away from the sun.
    gfInitLightD3D(&sun, D3DLIGHT_DIRECTIONAL, -s.x, -s.y, -s.z);
    sSetLight(this, 0, sun);
  }
  const SDynLight *lights[kMaxHWLights];
  int numbers[kMaxHWLights];
  const int n = gfHWDynLights(limit, lights, numbers);
  for (int i = 0; i < n; i++) {
    const SDynLight &l = *lights[i];
    D3DLIGHT8 light;
    const SVector3 p = gfHWLightPoint(l.mOrigin);
    gfInitLightD3D(&light, D3DLIGHT_POINT, p.x, p.y, p.z);
    light.Diffuse.r = l.mColor.x;
    light.Diffuse.g = l.mColor.y;
    light.Diffuse.b = l.mColor.z;
    light.Attenuation0 = 1;
    light.Attenuation1 = 0;
    light.Range = 2 * l.mRadius;
    sSetLight(this, numbers[i], light);
  }
  if (mHWLightMask) {
    mpDevice->SetRenderState(D3DRS_LIGHTING, 1);
    mpDevice->SetRenderState(D3DRS_AMBIENT, kHWAmbient);
  }
}
