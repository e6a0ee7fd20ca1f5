// The texture fillers of the Direct3D package (see TexFillers.h): one table
// row per kind says its format record, device texture field, level array and
// how a level is written.
#include "TexFillers.h"

#include <initializer_list>

#include "Assert.h"
#include "Render3DD3D.h"
#include "TexConvert.h"
#include "TexImage.h"
#include "TexPicD3D.h"

// Owns the filler objects; gTexFillers only borrows pointers from here, and one object may stand
// in many of its cells. So deletion goes through this array alone, and both tables are cleared
// together.
STexFiller *gTexFillerOfKind[ETF_Count];
STexFiller *gTexFillers[TEX_FILLER_ROWS][TEX_FILLER_COLUMNS];

namespace
{
enum EWrite
{
  EW_Copy32,
  EW_Pack16,
  EW_BumpU8V8,
  EW_BumpU5V5L6,
  EW_Copy8,
  EW_Blocks,
};

struct SFillerKind
{
  const char *mName;
  const char *mUploadName;
  int mFormat; // EPixelFormatD3D
  // Kinds can name the same field: 1555, 0565 and 0555 share mpD3DTex16, the block and palette
  // kinds share mpD3DTex8. The kind that fills the field first decides the format of the texture
  // the others then find there.
  IDirect3DTexture8 *STexPicD3D::*mpField;
  bool mbBytes;
  EWrite mWrite;
  // Read for EW_Pack16 only; the other rows carry ETP_1555 just to fill the place.
  ETexPacking mPacking;
  // Bytes of one 4 x 4 block, read for EW_Blocks only.
  int mBlockBytes;
};

// Expands to two initialisers, mName and mUploadName, so a row shows one item fewer than the
// struct has fields.
#define KOR_FILLER(name) #name, #name "::UploadMipmap"
// Indexed by ETexFillerKind, so the rows must stay in the order of that enum.
const SFillerKind kKinds[ETF_Count] = {
    {KOR_FILLER(STexFiller8888_8888), PF_8888, &STexPicD3D::mpD3DTex32, false, EW_Copy32, ETP_1555, 0},
    {KOR_FILLER(STexFiller8888_4444), PF_4444, &STexPicD3D::mpD3DTex4444, false, EW_Pack16, ETP_4444, 0},
    {KOR_FILLER(STexFiller8888_1555), PF_1555, &STexPicD3D::mpD3DTex16, false, EW_Pack16, ETP_1555, 0},
    {KOR_FILLER(STexFiller8888_0565), PF_0565, &STexPicD3D::mpD3DTex16, false, EW_Pack16, ETP_0565, 0},
    {KOR_FILLER(STexFiller8888_0555), PF_0555, &STexPicD3D::mpD3DTex16, false, EW_Pack16, ETP_0555, 0},
    {KOR_FILLER(STexFiller8_U8V8), PF_BumpU8V8, &STexPicD3D::mpD3DTexBump, true, EW_BumpU8V8, ETP_1555, 0},
    {KOR_FILLER(STexFiller8_U5V5L6), PF_BumpU5V5L6, &STexPicD3D::mpD3DTexBump, true, EW_BumpU5V5L6, ETP_1555, 0},
    {KOR_FILLER(STexFiller8_DXT1), PF_DXT1, &STexPicD3D::mpD3DTex8, true, EW_Blocks, ETP_1555, 8},
    {KOR_FILLER(STexFiller8_DXT3), PF_DXT3, &STexPicD3D::mpD3DTex8, true, EW_Blocks, ETP_1555, 16},
    {KOR_FILLER(STexFiller8_DXT5), PF_DXT5, &STexPicD3D::mpD3DTex8, true, EW_Blocks, ETP_1555, 16},
    {KOR_FILLER(STexFiller8_Pal8), PF_Paletted8, &STexPicD3D::mpD3DTex8, true, EW_Copy8, ETP_1555, 0},
};
#undef KOR_FILLER

void sLog(int level, const char *text)
{
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(level, "%s", text);
}

void sError(const char *text)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfError("%s", text);
}

void sSetColumn(int column, STexFiller *filler)
{
  for (int row = 0; row < TEX_FILLER_ROWS; row++)
    gTexFillers[row][column] = filler;
}

// The order of the list is the order of preference; null when none of the kinds was built.
STexFiller *sFirst(std::initializer_list<ETexFillerKind> kinds)
{
  for (ETexFillerKind k : kinds)
    if (gTexFillerOfKind[k])
      return gTexFillerOfKind[k];
  return nullptr;
}
} // namespace

const char *STexFiller::mfName() const { return kKinds[mKind].mName; }

bool STexFiller::mfByteLevels() const { return kKinds[mKind].mbBytes; }

IDirect3DTexture8 *&STexFiller::mfTextureField(STexPicD3D *pic) const { return pic->*kKinds[mKind].mpField; }

IDirect3DTexture8 *STexFiller::mfGetTexture(CRender3DD3D *renderer, STexPic *pic, int stage)
{
  // A reference into the record, so the assignment below stores the new texture there. With a null
  // renderer the call only reports what the record already holds.
  IDirect3DTexture8 *&field = mfTextureField(gfTexD3D(pic));
  if (!field && renderer)
    field = renderer->mfCreateVideoTexture(mpFormat, pic, stage, pic->mTexFlags);
  return field;
}

void STexFiller::UploadMipmap(CRender3DD3D *renderer, const D3DLOCKED_RECT &locked, STexPic *texture, int level,
                              uint32_t texFlags, int dirty)
{
  const SFillerKind &k = kKinds[mKind];
  KOR_GUARD
  STexPicD3D *pic = gfTexD3D(texture);
  TUArray<SMipLevel *> &levels = gfTexLevels(pic, k.mbBytes);
  if (!locked.pBits || level < 0 || level >= levels.Num())
    return;
  const SMipLevel *l = *levels(level);
  // Every chain halves its sides from the record's size, a side stopping at 1.
  int w = pic->mTexWidth >> level, h = pic->mTexHeight >> level;
  // A 256 x 64 record at level 7 gives 2 x 0, which becomes 2 x 1. The sides come from the record
  // because the level's own mWidth and mHeight are rounded up to powers of two.
  w = w > 0 ? w : 1;
  h = h > 0 ? h : 1;
  const uint8_t *src = l->mfBytes();
  uint8_t *dst = (uint8_t *)locked.pBits;
  int64_t texels = (int64_t)w * h;
  switch (k.mWrite) {
  case EW_Copy32:
    // As in each case below, a level holding fewer bytes than the copy would read is skipped and
    // the locked memory stays as it was.
    if (l->mfSize() >= texels * 4)
      gfCopyLevelRows(src, w * 4, h, dst, locked.Pitch);
    break;
  case EW_Pack16:
    if (l->mfSize() >= texels * 4)
      gfPackLevel16(k.mPacking, src, w, h, dst, locked.Pitch);
    break;
  case EW_BumpU8V8:
    if (l->mfSize() >= texels)
      gfBumpLevelU8V8(src, w, h, dst, locked.Pitch);
    break;
  case EW_BumpU5V5L6:
    if (l->mfSize() >= texels)
      gfBumpLevelU5V5L6(src, w, h, dst, locked.Pitch);
    break;
  case EW_Copy8:
    if (l->mfSize() >= texels)
      gfCopyLevelRows(src, w, h, dst, locked.Pitch);
    break;
  case EW_Blocks: {
    // Sides round up to whole blocks: 10 x 6 in DXT1 is 3 blocks of 8 bytes a row and 2 rows, 48
    // bytes in all.
    int rowBytes = (w + 3) / 4 * k.mBlockBytes, rows = (h + 3) / 4;
    int size = l->mCompressedSize < l->mfSize() ? l->mCompressedSize : l->mfSize();
    if (size >= (int64_t)rowBytes * rows)
      gfCopyLevelRows(src, rowBytes, rows, dst, locked.Pitch);
    break;
  }
  }
  KOR_UNGUARD(k.mUploadName)
}

void gfFreeTexFillers()
{
  // Clearing each pointer after its delete lets this run again, or before the first build, without
  // harm.
  for (STexFiller *&f : gTexFillerOfKind) {
    delete f;
    f = nullptr;
  }
  for (auto &row : gTexFillers)
    for (STexFiller *&f : row)
      f = nullptr;
}

void gfBuildTexFillers()
{
  CRender3DD3D *renderer = gRendererD3D;
  // Runs before the renderer test, so without a renderer both tables end up empty rather than
  // stale.
  gfFreeTexFillers();
  if (!renderer)
    return;
  for (int k = 0; k < ETF_Count; k++) {
    SPixelFormatD3D *format = &renderer->mPixelFormats[kKinds[k].mFormat];
    // A format with zero bits per pixel gets no object, and its null entry is what the choices
    // below test.
    if (format->mBitsPerPixel)
      gTexFillerOfKind[k] = new STexFiller((ETexFillerKind)k, format);
  }
  if (STexFiller *full = gTexFillerOfKind[ETF_8888]) {
    // Column 2 is filled here too, but the bump choice at the end replaces it.
    for (int c = 0; c < 4; c++)
      sSetColumn(c, full);
  } else {
    STexFiller *alpha = gTexFillerOfKind[ETF_4444];
    if (!alpha) {
      sLog(3, "Can't find Pixel formats with alpha components\n");
      // These stand in for 4444, with 1555 first as the only one of them with an alpha bit. If
      // none exists the column is set to null and the build goes on.
      alpha = sFirst({ETF_1555, ETF_0565, ETF_0555});
      if (!alpha)
        sError("Can't find alpha pixel formats\n");
    }
    sSetColumn(1, alpha);
    // 1555 is not tried for colour. On this path column 3 stays null, as column 4 does on both.
    STexFiller *colour = sFirst({ETF_0565, ETF_0555});
    if (!colour)
      sError("Can't find color pixel formats\n");
    sSetColumn(0, colour);
  }
  // Must come after the 8888 fill, which also wrote column 2. With neither bump format the column
  // becomes null, even when 8888 exists.
  sSetColumn(2, sFirst({ETF_U8V8, ETF_U5V5L6}));
}
