// The common part of the renderer interface.
#include "Render3D.h"

#include <cstring>
#include <strings.h>

#include "ClientEffects.h"
#include "RendElement.h"
#include "Effector.h"
#include "Fonts.h"
#include "ConsoleVars.h"
#include "FileNames.h"
#include "Model.h"
#include "REFactory.h"
#include "Light.h"
#include "TexPic.h"

CRender3D *gRenderer;
int gRenderType = RENDER_NONE;

CRender3D::~CRender3D() {}

int CRender3D::mfSetFont(int n)
{
  if (n < 0 || n > 3)
    n = 0;
  mCurFont = n;
  return n;
}

int CRender3D::mfGetFont() { return mCurFont; }

// mCurFont is public: a value outside 0-3 reads as font 0.
static int sFontIndex(int n) { return n >= 0 && n <= 3 ? n : 0; }

SFont *CRender3D::mfGetFontInfo() { return &mFonts[sFontIndex(mCurFont)]; }

// A character outside the font's glyphs takes the first glyph's size.
void CRender3D::mfGetCharSize(int c, int *width, int *height)
{
  const SGlyph &g = gfFontGlyph(mFonts[sFontIndex(mCurFont)], c);
  if (width)
    *width = g.mWidth;
  if (height)
    *height = g.mHeight;
}

int CRender3D::mfGetCharWidth(int c)
{
  int w;
  mfGetCharSize(c, &w, nullptr);
  return w;
}

int CRender3D::mfGetCharHeight(int c)
{
  int h;
  mfGetCharSize(c, nullptr, &h);
  return h;
}

int CRender3D::mfGetRenderType() { return gRenderType; }

void CRender3D::mfSetFog(SFogParams *fog)
{
  mViewCluster = -1;
  mSkyViewCluster = -1;
  if (fog) {
    mFogDensity = fog->mDensity;
    mFogColor[0] = fog->mRed;
    mFogColor[1] = fog->mGreen;
    mFogColor[2] = fog->mBlue;
    const char *m = fog->mModeName ? fog->mModeName : "";
    if (!strcasecmp(m, "None"))
      mFogMode = 0;
    else if (!strcasecmp(m, "Linear"))
      mFogMode = 1;
    else if (!strcasecmp(m, "Exp"))
      mFogMode = 2;
    else if (!strcasecmp(m, "Exp2"))
      mFogMode = 3;
    else
      mFogMode = 0;
  }
  gfClearLightStyleChains();
}

CModel *CRender3D::mfLoadModel(const char *name, int flags)
{
  KOR_GUARD
  // A level names hundreds of files in a few folders: each folder is looked
  // at once for the whole load.
  CFileSearch search;
  // Bit 0 of the flags asks for no not-found report.
  return CModel::mfForName(name, (flags & 1) ? 0 : 1);
  KOR_UNGUARD("CRender3D::mfLoadModel")
}

int CRender3D::mfIsOpen() { return mbOpen; }

// A texture number from the host: only a slot in use of the table is drawn.
static STexPic *sTexForNum(int num)
{
  if (num < 0 || num >= MAX_TEXPICS || num >= gNumTexPics)
    return nullptr;
  return gTexPics[num];
}

int CRender3D::mfDrawPicForNum(int num, int x, int y, int w, int h, uint32_t state)
{
  STexPic *tex = sTexForNum(num);
  return tex ? mfDrawPicForTex(tex, x, y, w, h, state) : 0;
}

int CRender3D::mfDrawPartialPicForNum(int num, SRect *dst, SRect *src, SColorF *color, uint32_t state)
{
  STexPic *tex = sTexForNum(num);
  return tex ? mfDrawPartialPicForTex(tex, dst, src, color, state) : 0;
}

void CRender3D::mfEfPostCompile(SEffector *ef) { CEffector::mfPostCompile(ef); }
int CRender3D::mfEfReadAllImgFiles(SEffector *ef, STexLayer *unit, STexSequence *sequence, const char *pattern)
{
  return CEffector::mfReadAllImgFiles(ef, unit, sequence, pattern);
}
SEffector *CRender3D::mfEfForName(const char *name, int lightmap, int kind, int flags)
{
  // Its textures' folders are looked at once, as in a model's load.
  CFileSearch search;
  return CEffector::mfForName(name, lightmap, kind, flags);
}
SEffector *CRender3D::mfEfCopy(SEffector *ef) { return CEffector::mfCreateCopy(ef); }
void CRender3D::mfEfDelete(SEffector *ef) { CEffector::mfDelete(ef); }
int CRender3D::mfGetShadowMode()
{
  int shadows = CV_r_Shadows.mVarInt;
  return shadows && mStencilBits >= 4 ? shadows : 0;
}
CREBase *CRender3D::mfCreateREByType(int kind) { return gfCreateREByType(kind); }
