// Binding textures on Direct3D stages: the filler column of the bind flags,
// the per-stage cache, refilling dirty device textures level by level, the
// stage's palette, mip filter and anisotropy, and the effector layers' binds.
#include "Assert.h"
#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "EfRecords.h"
#include "Frame.h"
#include "Render3DD3D.h"
#include "TexFillers.h"
#include "TexProcedure.h"
#include "TexturesD3D.h"

namespace
{
// Formats whose levels are bytes (heights, indices, blocks).
bool sByteFormat(D3DFORMAT f)
{
  return f == D3DFMT_P8 || f == D3DFMT_V8U8 || f == D3DFMT_L6V5U5 || f == D3DFMT_DXT1 || f == D3DFMT_DXT3 ||
         f == D3DFMT_DXT5;
}

// The stage of the bump binds: 1 or 2 with more than one stage, else 0.
void sBumpStage(CRender3DD3D *r, int bindFlags)
{
  if (bindFlags == TBF_BUMPHEIGHT)
    r->mCurStage = (r->mFeatures & RFT_MULTITEXTURE) ? 1 : 0;
  else if (bindFlags == TBF_BUMPPASS)
    r->mCurStage = (r->mFeatures & RFT_MULTITEXTURE) ? 2 : 0;
}

// Bump binds hand the stage back to 0 on every way out.
struct SStageReset
{
  CRender3DD3D *mpR;
  int mBindFlags;
  ~SStageReset()
  {
    if (gfIsBumpBind(mBindFlags))
      mpR->mCurStage = 0;
  }
};

void sUnbind(CRender3DD3D *r, int stage)
{
  r->mStageTex[stage].mBoundKey = 0;
  r->mStageTex[stage].mpTexture = nullptr;
  if (r->mpDevice)
    r->mpDevice->SetTexture((DWORD)stage, nullptr);
}

STexFiller *sFiller(const CRender3DD3D *r, const STexPicD3D *pic, int column)
{
  uint32_t f = pic->mTexFlags;
  if (f & FT_DXT1)
    return gTexFillerOfKind[ETF_DXT1];
  if (f & FT_DXT3)
    return gTexFillerOfKind[ETF_DXT3];
  if (f & FT_DXT5)
    return gTexFillerOfKind[ETF_DXT5];
  if (f & FT_HWPALETTE)
    return gTexFillerOfKind[ETF_Pal8];
  int row = r->mColorBits >= 24 && r->mTextureBits >= 24 ? 0 : 1;
  return gTexFillers[row][column];
}

// Writes every prepared level into the device texture; false when a level
// could not be locked (the device error report has run).
bool sRefill(CRender3DD3D *r, STexFiller *filler, IDirect3DTexture8 *tex, STexPicD3D *pic,
             TUArray<SMipLevel *> &levels, int column)
{
  int n = levels.Num();
  int deviceLevels = (int)tex->GetLevelCount();
  for (int i = 0; i < n && i < deviceLevels; i++) {
    D3DLOCKED_RECT locked = {};
    HRESULT hr = tex->LockRect((UINT)i, &locked, nullptr, 0);
    if (FAILED(hr)) {
      r->mfError("D3D Driver: Lock failed while loading system surface (%s)", hr);
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfError("Texture management error");
      return false;
    }
    if ((*levels(i))->mfSize() > 0)
      filler->UploadMipmap(r, locked, pic, i, pic->mTexFlags, (pic->mDirtyMask >> column) & 1);
    hr = tex->UnlockRect((UINT)i);
    if (FAILED(hr)) {
      r->mfError("D3D Driver: UnLock failed while loading system surface (%s)", hr);
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfError("Texture management error");
      return false;
    }
  }
  return true;
}

void sStageFilters(CRender3DD3D *r, int s, bool mip)
{
  SStageTexD3D &st = r->mStageTex[s];
  IDirect3DDevice8 *dev = r->mpDevice;
  if ((int)mip != st.mbMip) {
    st.mbMip = mip;
    DWORD filter = !mip ? D3DTEXF_NONE : CV_d3d8_UseTrilinear.mVarInt ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    dev->SetTextureStageState((DWORD)s, D3DTSS_MIPFILTER, filter);
  }
  int a = 0;
  if (r->mFeatures & RFT_ANISOTROPIC) {
    int v = (int)CV_r_Texture_Filter_Anisotropic.mVarFloat;
    a = v == 0 ? 1 : (2 * v < r->mMaxAnisotropy ? 2 * v : r->mMaxAnisotropy);
  }
  if (mip && a != 0 && a != st.mAnisotropy) {
    st.mAnisotropy = a;
    DWORD filter = a != 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    dev->SetTextureStageState((DWORD)s, D3DTSS_MAGFILTER, filter);
    dev->SetTextureStageState((DWORD)s, D3DTSS_MINFILTER, filter);
    dev->SetTextureStageState((DWORD)s, D3DTSS_MAXANISOTROPY, (DWORD)a);
  }
}
} // namespace

void gfInitTexColumns()
{
  for (int v = 0; v < 256; v++)
    gTexColumnOfFormat[v] = (v & 0xF0) == 0xA0 ? 2 : (v == 0x62 || v == 0x65 || v == 0x56) ? 1 : 0;
}

IDirect3DTexture8 *CRender3DD3D::mfCreateVideoTexture(SPixelFormatD3D *format, STexPic *texture, int stage,
                                                      uint32_t texFlags)
{
  KOR_GUARD
  STexPicD3D *pic = gfTexD3D(texture);
  if (!mpDevice || !format || !pic)
    return nullptr;
  // As many device levels as were prepared: a full chain would keep levels
  // below the last prepared one unwritten while mip filtering reads them.
  int prepared = sByteFormat(format->mFormat) ? pic->mLevels8.Num() : pic->mLevels32.Num();
  UINT levels = (texFlags & (FT_LINEAR | FT_NOMIPS)) || prepared < 1 ? 1 : (UINT)prepared;
  IDirect3DTexture8 *tex = nullptr;
  // The extension library's creation with a level count is the device's own.
  HRESULT hr = mpDevice->CreateTexture((UINT)pic->mTexWidth, (UINT)pic->mTexHeight, levels, 0, format->mFormat,
                                       D3DPOOL_MANAGED, &tex);
  gLastD3DResult = hr;
  if (FAILED(hr) || !tex) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Could not create the D3DX texture!  hr=0x%x", (unsigned)hr);
    return nullptr;
  }
  if (format->mFormat == D3DFMT_P8 && pic->mpPalette) {
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; i++) {
      const uint8_t *p = pic->mpPalette + 4 * i;
      entries[i] = {p[2], p[1], p[0], p[3]};
    }
    mpDevice->SetPaletteEntries((UINT)mNextPalette, entries);
    pic->mPaletteNumber = mNextPalette++;
  }
  return tex;
  KOR_UNGUARD("CRender3DD3D::mfCreateVideoTexture")
}

void CRender3DD3D::mfBindTexture(int apiName, int bindFlags)
{
  KOR_GUARD
  sBumpStage(this, bindFlags);
  SStageReset reset{this, bindFlags};
  int s = mCurStage < 0 || mCurStage > 7 ? 0 : mCurStage;
  if (!mpDevice)
    return;
  if (apiName == 0) {
    sUnbind(this, s);
    return;
  }
  if (apiName > MAX_TEXPICS)
    apiName = gfReplacedTexName(apiName);
  // Numbers come from the host and from scripts: only a slot in use binds.
  STexPicD3D *pic = apiName > 0 && apiName <= MAX_TEXPICS ? gfTexD3D(gTexPics[apiName - 1]) : nullptr;
  if (!pic) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfLog(3, "Bind of texture number %d that does not exist\n", apiName);
    sUnbind(this, s);
    return;
  }
  int c = (bindFlags & TBF_ALPHACOLUMN) ? 1 : gTexColumnOfFormat[bindFlags & 0xFF];
  bool bytes = bindFlags == TBF_BUMPHEIGHT || (pic->mTexFlags & (FT_DXT | FT_HWPALETTE));
  if (bytes && bindFlags != TBF_BUMPHEIGHT)
    c = 0;
  TUArray<SMipLevel *> &levels = gfTexLevels(pic, bytes);
  SStageTexD3D &st = mStageTex[s];
  // A styled lightmap shows its styled copy to layers and itself to other
  // binds (the style pass draws it into the copy): the key does not tell
  // the two apart, so such a record is always set.
  const bool styled = pic->mLightmapNum >= 0 && pic->mpD3DTexBump;
  if (st.mBoundKey == pic->mBindKeys[c] && !((pic->mDirtyMask >> c) & 1) && !styled)
    return;

  STexFiller *filler = sFiller(this, pic, c);
  if (!filler) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("Can't find best texture filler for '%s'", pic->mFullName);
    sUnbind(this, s);
    return;
  }
  if ((pic->mDirtyMask >> c) & 1) {
    IDirect3DTexture8 *tex = filler->mfGetTexture(this, pic, s);
    // No device texture yet: the stage shows none and the next bind retries.
    if (!tex) {
      sUnbind(this, s);
      return;
    }
    if (!sRefill(this, filler, tex, pic, levels, c))
      return;
    pic->mDirtyMask &= ~(1u << c);
  }
  st.mBoundKey = pic->mBindKeys[c];
  st.mpTexture = pic;

  IDirect3DTexture8 *show = (styled && (bindFlags & TBF_LAYER))
                                ? pic->mpD3DTexBump
                                : filler->mfGetTexture(this, pic, s);
  mpDevice->SetTexture((DWORD)s, show);
  if (pic->mPaletteNumber >= 0 && (pic->mTexFlags & FT_HWPALETTE))
    mpDevice->SetCurrentTexturePalette((UINT)pic->mPaletteNumber);
  sStageFilters(this, s, CV_d3d8_UseMipmapping.mVarInt && levels.Num() >= 2);
  KOR_UNGUARD("CRender3DD3D::mfBindTexture")
}

void CRender3DD3D::mfBindTexNum(int apiName, int bindFlags) { mfBindTexture(apiName, bindFlags); }

int CRender3DD3D::mfBindAllTextures()
{
  mfFlush();
  for (int i = 0; i < gNumTexPics && i < MAX_TEXPICS; i++) {
    STexPicD3D *pic = gfTexD3D(gTexPics[i]);
    if (pic && pic->mbLoaded && !(pic->mTexFlags & FT_DEFAULT))
      mfBindTexture(pic->mAPIName, pic->mBindFlags);
  }
  return gNumTexPics;
}

void CRender3DD3D::mfBindLayerTexture(STexLayer *layer, int a, int b)
{
  CRender3D::mfBindLayerTexture(layer, a, b);
  if (layer)
    layer->mfBind(a, b);
}

int STexLayer::mfBind(int bindFlags, int stage)
{
  CRender3DD3D *r = gRendererD3D;
  if (!r)
    return 0;
  if (stage >= 0)
    r->mCurStage = (r->mFeatures & RFT_MULTITEXTURE) && stage < 8 ? stage : 0;
  if (!mpTexPic)
    return 0;
  if (mpProcedure && CV_r_TexProcedures.mVarInt) {
    mpProcedure->mfSetTexture((double)gEfTime, this, bindFlags);
    return 1;
  }
  r->mfBindTexture(mpTexPic->mAPIName, bindFlags | TBF_LAYER);
  return 1;
}

int STexLayer::mfResetTexGen(int) { return 1; }

int STexLayer::mfBindBump(TArray<STexLayer *> *layers, int upload)
{
  CRender3DD3D *r = gRendererD3D;
  if (!r || !mpTexPic)
    return 1;
  STexLayer *first = layers && layers->Num() > 0 ? (*layers)[0] : nullptr;
  CTexProcedure *proc = first ? first->mpProcedure : nullptr;
  if (proc && upload && proc->mpBuffer)
    r->mfUploadTexImage(mpTexPic, proc->mpBuffer, proc->mWidth, proc->mHeight, 0, TBF_BUMPHEIGHT, 0);
  else
    r->mfBindTexture(mpTexPic->mAPIName, TBF_BUMPHEIGHT);
  return 1;
}
