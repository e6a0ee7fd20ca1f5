// Names to slots of the Direct3D texture table, and the picture a missing
// texture shows.
#include <cstring>
#include <initializer_list>

#include "TexRegistry.h"
#include "TexturesD3D.h"

namespace
{
STexPic *sNewRecord() { return gfNewTexPicD3D(); }

void sFilled(STexPic *pic) { gfTexD3D(pic)->mPaletteNumber = -1; }

// A full table shows the missing-texture picture rather than writing past
// it; a number beyond the table is searched for instead of indexed.
const STexLookup kLookup = {"D3D_TextureInfoForName", sNewRecord, sFilled, true, true};
} // namespace

STexPic *D3D_TextureInfoForName(const char *name, int number, int type, char *packPath)
{
  return gfTexInfoForName(name, number, type, packPath, kLookup);
}

void gfRaiseTexCount(const STexPic *pic)
{
  if (pic && pic->mNumber == gNumTexPics && gNumTexPics < MAX_TEXPICS)
    gNumTexPics++;
}

void gfCopyNoTexture(STexPicD3D *pic)
{
  STexPicD3D *def = gfTexD3D(gTexPics[0]);
  if (def && def != pic) {
    // A record refilled after a failed load forgets what it held itself.
    if (!gfIsNoTexCopy(pic)) {
      gfDeleteLevels(pic->mLevels32);
      gfDeleteLevels(pic->mLevels8);
    }
    char base[sizeof(pic->mBaseName)], full[sizeof(pic->mFullName)], packName[sizeof(pic->mPackName)];
    memcpy(base, pic->mBaseName, sizeof(base));
    memcpy(full, pic->mFullName, sizeof(full));
    memcpy(packName, pic->mPackName, sizeof(packName));
    int number = pic->mNumber, type = pic->mPicType;
    memcpy((void *)pic, (const void *)def, sizeof(STexPicD3D));
    memcpy(pic->mBaseName, base, sizeof(base));
    memcpy(pic->mFullName, full, sizeof(full));
    memcpy(pic->mPackName, packName, sizeof(packName));
    pic->mNumber = number;
    // The type stays the request's, so the same request finds this record
    // again instead of taking a new slot each time.
    pic->mPicType = type;
    pic->mpNextFrame = nullptr;
    // It binds as slot 0 (its device number is 1) and owns nothing: slot 0
    // may rebuild its levels or buffers while copies live.
    pic->mpPalette = pic->mpPixels = pic->mpInverseMap = pic->mpAlpha = nullptr;
    pic->mpPackedPalette = nullptr;
    for (TUArray<SMipLevel *> *levels : {&pic->mLevels32, &pic->mLevels8}) {
      levels->Data = nullptr;
      levels->ArrayNum = levels->ArrayMax = 0;
    }
    pic->mpD3DTex32 = pic->mpD3DTex16 = pic->mpD3DTex4444 = pic->mpD3DTexBump = pic->mpD3DTex8 = nullptr;
  } else {
    // A missing "T00/notex" itself stays an empty, loaded built-in record.
    pic->mbLoaded = 1;
    pic->mTexFlags |= FT_DEFAULT;
  }
  gfRaiseTexCount(pic);
}
