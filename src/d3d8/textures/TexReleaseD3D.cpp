// What the rest of the Direct3D package asks of the texture table when the
// device or the textures go: dirty marks, the release of device textures,
// freeing a record's levels and buffers, and reloading the built-in records.
#include <cstring>
#include <initializer_list>

#include "Light.h"
#include "Render3DD3D.h"
#include "TexturesD3D.h"

namespace
{
void sReleaseTextures(STexPicD3D *pic)
{
  for (IDirect3DTexture8 **t : {&pic->mpD3DTex32, &pic->mpD3DTex16, &pic->mpD3DTex4444, &pic->mpD3DTexBump,
                                &pic->mpD3DTex8}) {
    // A copy of slot 0 would only hold slot 0's textures: never released twice.
    if (*t && !gfIsNoTexCopy(pic))
      (*t)->Release();
    *t = nullptr;
  }
}
} // namespace

void CRender3DD3D::mfMarkTexturesDirty() { gfDirtyAllTextures(); }

void CRender3DD3D::mfReleaseTexSurfs()
{
  bool styled = false;
  for (STexPic *t : gTexPics)
    if (t) {
      STexPicD3D *pic = gfTexD3D(t);
      styled |= pic->mLightmapNum >= 0 && pic->mpD3DTexBump;
      sReleaseTextures(pic);
    }
  // A styled copy went with the device: its lightmap is drawn again whole,
  // with every style as it stands, at its next use (a style that has not
  // changed since would never chain it).
  if (styled)
    gfPendAllLightStyles();
}

void CRender3DD3D::mfFreeTexLevels(STexPic *tex)
{
  STexPicD3D *pic = gfTexD3D(tex);
  if (!pic)
    return;
  if (!gfIsNoTexCopy(pic)) {
    gfDeleteLevels(pic->mLevels32);
    gfDeleteLevels(pic->mLevels8);
    gfHostFree(pic->mpPalette);
    if (!(pic->mTexFlags & FT_KEEPDATA))
      gfHostFree(pic->mpPixels);
    gfHostFree(pic->mpAlpha);
    gfHostFree(pic->mpInverseMap);
    gfHostFree(pic->mpPackedPalette);
  }
  pic->mpPalette = pic->mpPixels = pic->mpAlpha = pic->mpInverseMap = nullptr;
  pic->mpPackedPalette = nullptr;
  pic->mbLoaded = 0;
}

void CRender3DD3D::mfReloadBuiltInTextures()
{
  // Every record, not only those below gNumTexPics: the caller may have
  // emptied the count first; each goes back to its own slot.
  for (int i = 0; i < MAX_TEXPICS; i++) {
    STexPicD3D *pic = gfTexD3D(gTexPics[i]);
    if (!pic || !(pic->mTexFlags & FT_DEFAULT))
      continue;
    char name[sizeof(pic->mFullName)];
    memcpy(name, pic->mFullName, sizeof(name));
    uint32_t flags = pic->mTexFlags;
    int bindFlags = pic->mUserValue, type = pic->mPicType;
    sReleaseTextures(pic);
    mfFreeTexLevels(pic);
    D3D_LoadTexture(name, flags, bindFlags, type, 0, i);
  }
}
