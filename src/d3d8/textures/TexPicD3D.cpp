// Life of the Direct3D texture records: making, level arrays, dirty marks and
// freeing, with the copies of slot 0 owning nothing.
#include "TexPicD3D.h"

#include <cstring>
#include <initializer_list>
#include <new>

STexPicD3D *gfNewTexPicD3D()
{
  void *block = gfHostAlloc(sizeof(STexPicD3D), "new STexPic");
  if (!block)
    return nullptr;
  memset(block, 0, sizeof(STexPicD3D));
  STexPicD3D *pic = new (block) STexPicD3D();
  pic->mLightmapNum = -1;
  pic->mPaletteNumber = -1;
  return pic;
}

TUArray<SMipLevel *> &gfTexLevels(STexPicD3D *pic, bool byteLevels)
{
  return byteLevels ? pic->mLevels8 : pic->mLevels32;
}

void gfDeleteLevels(TUArray<SMipLevel *> &levels)
{
  for (int i = 0; i < levels.Num(); i++)
    delete *levels(i);
  levels.Empty();
}

bool gfIsNoTexCopy(const STexPic *pic) { return pic && pic->mAPIName == 1 && pic->mNumber != 0; }

void gfDirtyAllTextures()
{
  for (int i = 0; i < MAX_TEXPICS; i++)
    if (gTexPics[i])
      gfTexD3D(gTexPics[i])->mDirtyMask = 0xFFFFFFFFu;
}

void gfDeleteTexPicD3D(STexPicD3D *pic)
{
  if (!pic)
    return;
  // A copy of slot 0 points at nothing of its own (see gfCopyNoTexture);
  // should one still hold slot 0's pointers, they stay slot 0's to free.
  if (gfIsNoTexCopy(pic)) {
    for (TUArray<SMipLevel *> *levels : {&pic->mLevels32, &pic->mLevels8}) {
      levels->Data = nullptr;
      levels->ArrayNum = levels->ArrayMax = 0;
    }
  } else {
    gfDeleteLevels(pic->mLevels32);
    gfDeleteLevels(pic->mLevels8);
    gfHostFree(pic->mpPalette);
    if (!(pic->mTexFlags & FT_KEEPDATA))
      gfHostFree(pic->mpPixels);
    gfHostFree(pic->mpInverseMap);
    gfHostFree(pic->mpPackedPalette);
    gfHostFree(pic->mpAlpha);
  }
  pic->~STexPicD3D();
  gfHostFree(pic);
}

void gfFreeD3DTextures()
{
  for (STexPic *&t : gTexPics) {
    gfDeleteTexPicD3D(gfTexD3D(t));
    t = nullptr;
  }
  gNumTexPics = 0;
}
