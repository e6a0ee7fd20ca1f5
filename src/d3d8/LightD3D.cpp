// The Direct3D lightmap uploader: lightmap textures from the level's blocks,
// and styled copies drawn through a render target.
#include "LightD3D.h"

#include <cstdio>
#include <cstring>

#include "Assert.h"
#include "Effector.h"
#include "Frame.h"
#include "HostCalls.h"
#include "Maths.h"
#include "Render3DD3D.h"
#include "RenderLog.h"
#include "TexturesD3D.h"
#include "World.h"

namespace {

// Linear, no mips, clamped.
const uint32_t kLightmapFlags = 0x1003;
// Style pieces add onto the plain lightmap, tinted: ONE + ONE with bit 1.
const uint32_t kAddTinted = 0x22;

enum { LM_SIZE = 128 };

void sError(const char *text)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("%s", text);
}

// The format of a new styled copy: 32 bits above 16-bit textures, else the
// 16-bit formats the device takes; D3DFMT_UNKNOWN when none.
D3DFORMAT sTargetFormat(const CRender3DD3D *r)
{
  if (r->mTextureBits > 16)
    return D3DFMT_X8R8G8B8;
  if (r->mPixelFormats[PF_0565].mBitsPerPixel)
    return D3DFMT_R5G6B5;
  if (r->mPixelFormats[PF_0555].mBitsPerPixel)
    return D3DFMT_X1R5G5B5;
  return D3DFMT_UNKNOWN;
}

// What the update changes on the device and puts back: the update runs in
// the middle of the item walk, before a batch draws its lightmap.
struct SSavedDevice
{
  D3DMATRIX mWorld, mView, mProjection;
  D3DVIEWPORT8 mViewport;
  int mCurStage;
  uint8_t mStage1Op;
};

} // namespace

int CLightD3D::mfBeginUpload(CModelBsp *)
{
  KOR_GUARD
  CRender3DD3D *r = gRendererD3D;
  if (r && r->mpDevice) {
    r->mCurStage = (r->mFeatures & RFT_MULTITEXTURE) ? 1 : 0;
    r->mfSetTexColorOp(1, 0);
    r->mfSetTexColorOp(1, 1);
    r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
  // A new level counts its frames from 1; stamps of the old count go with it.
  gFrameCounter = 1;
  gfRestartFrameNumbers(1);
  gNumLightmaps = 0;
  return 0;
  KOR_UNGUARD("CLightD3D::mfBeginUpload")
}

void CLightD3D::mfUploadBlock(const uint8_t *block)
{
  KOR_GUARD
  // A full table has no number to find the block by: it is not made.
  if (gNumLightmaps >= MAX_LIGHTSURFS || !block) {
    sError("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
    return;
  }
  char name[32];
  snprintf(name, sizeof name, "$lightmap%d", gNumLightmaps);
  // The texture manager reads the block; it is the level's and stays so.
  STexPicD3D *pic = gfTexD3D(D3D_CreateTexture(name, LM_SIZE, LM_SIZE, kLightmapFlags, const_cast<uint8_t *>(block), 0));
  if (pic) {
    // A record of an earlier level under this name drops that level's styles.
    if (pic->mpD3DTexBump) {
      pic->mpD3DTexBump->Release();
      pic->mpD3DTexBump = nullptr;
    }
    pic->mLightmapNum = gNumLightmaps;
  }
  gLightmaps[gNumLightmaps] = pic;
  gNumLightmaps++;
  if (gNumLightmaps == MAX_LIGHTSURFS)
    sError("CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
  KOR_UNGUARD("CLightD3D::mfUploadBlock")
}

void CLightD3D::mfEndUpload()
{
  KOR_GUARD
  CRender3DD3D *r = gRendererD3D;
  if (!r || !r->mpDevice)
    return;
  r->mfBindTexture(0, 0);
  r->mCurStage = 0;
  r->mfSetTexColorOp(1, 0);
  r->mfSetTexColorOp(0, 1);
  r->mpDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  KOR_UNGUARD("CLightD3D::mfEndUpload")
}

int CLightD3D::mfUpdateStyles(STexPic *lightmap)
{
  KOR_GUARD
  CRender3DD3D *r = gRendererD3D;
  STexPicD3D *pic = gfTexD3D(lightmap);
  if (!pic || pic->mLightmapNum < 0 || pic->mLightmapNum >= MAX_LIGHTSURFS)
    return 1;
  if (!r || !r->mpDevice || !r->mpBackBuffer)
    return 0;
  IDirect3DDevice8 *dev = r->mpDevice;
  bool created = false;
  if (!pic->mpD3DTexBump) {
    const D3DFORMAT format = sTargetFormat(r);
    IDirect3DTexture8 *target = nullptr;
    if (format == D3DFMT_UNKNOWN ||
        FAILED(dev->CreateTexture(LM_SIZE, LM_SIZE, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &target)) ||
        !target)
      return 0;
    pic->mpD3DTexBump = target;
    created = true;
  }
  IDirect3DSurface8 *surface = nullptr;
  if (FAILED(pic->mpD3DTexBump->GetSurfaceLevel(0, &surface)) || !surface)
    return 0;

  SSavedDevice saved;
  dev->GetTransform(D3DTS_WORLD, &saved.mWorld);
  dev->GetTransform(D3DTS_VIEW, &saved.mView);
  dev->GetTransform(D3DTS_PROJECTION, &saved.mProjection);
  saved.mViewport = r->mViewport;
  saved.mCurStage = r->mCurStage;
  saved.mStage1Op = r->mStageColorOp[1];
  HRESULT hr = dev->SetRenderTarget(surface, nullptr);
  surface->Release();
  if (FAILED(hr))
    return 0;
  // The frame's style refresh comes before its scene begins; the device
  // draws nothing outside a scene, so the update has one of its own.
  const bool ownScene = !gbInScene && SUCCEEDED(dev->BeginScene());
  D3DMATRIX identity;
  memset(&identity, 0, sizeof identity);
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1;
  dev->SetTransform(D3DTS_WORLD, &identity);
  // The pictures take their depth from the projection: the view's puts them
  // in front of its near plane, where a device clips them; identity gives 1.
  dev->SetTransform(D3DTS_PROJECTION, &identity);
  r->mfSetCull(2);
  // Only the pictures' stage: a batch's second stage would tint them.
  r->mCurStage = 0;
  r->mfSetTexColorOp(0, 1);

  if (created)
    r->mfDrawPicForTex(pic, 0, 0, LM_SIZE, LM_SIZE, 0);
  const int n = pic->mLightmapNum;
  for (SWorldSurface *s = gLightStyleChains[n]; s; s = s->mpNextStyled) {
    SLightRect box;
    if (!gfStyleBounds(s, &box))
      continue;
    gfRenderLog(r, "Update %d LightStyles for %d LM (%d x %d)\n", s->mNumStyles, n, box.mWidth, box.mHeight);
    if (!created) {
      SRect dst = {box.mX, box.mY, box.mWidth, box.mHeight}, src = dst;
      r->mfDrawPartialPicForTex(pic, &dst, &src, nullptr, 0);
    }
    for (int i = 0; i < s->mNumStyles; i++) {
      SRect dst, src;
      SColorF color;
      if (gfStyleRecordDraw(s->mpStyles[i], &dst, &src, &color))
        r->mfDrawPartialPicForTex(s->mpStyles[i].mpBlock, &dst, &src, &color, kAddTinted);
    }
  }

  if (ownScene)
    dev->EndScene();
  dev->SetRenderTarget(r->mpBackBuffer, r->mpDepthSurface);
  // Switching targets reset the viewport: the view's (a portal's depth
  // slice) comes back with the transforms.
  r->mViewport = saved.mViewport;
  dev->SetViewport(&saved.mViewport);
  dev->SetTransform(D3DTS_WORLD, &saved.mWorld);
  dev->SetTransform(D3DTS_VIEW, &saved.mView);
  dev->SetTransform(D3DTS_PROJECTION, &saved.mProjection);
  r->mCurStage = saved.mCurStage;
  r->mfSetTexColorOp(saved.mStage1Op, 1);
  return 1;
  KOR_UNGUARD("CLightD3D::mfUpdateStyles")
}
