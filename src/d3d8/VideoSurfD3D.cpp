// The video surface: one texture "$videoSurf" of power-of-two size that the
// host fills with decoded movie frames, one frame at a time, through a frame
// buffer in the texture's byte order (B, G, R, A).
#include "VideoSurfD3D.h"

#include <cstring>
#include <initializer_list>

#include "D3DConsoleVars.h"
#include "Maths.h"
#include "Picture2D.h"
#include "Render3DD3D.h"
#include "TexturesD3D.h"

namespace {

const char *const kVideoName = "$videoSurf";
// Linear and without mips.
const uint32_t kVideoFlags = 3;

// At most one surface exists: its record, its frame buffer, and the movie
// size the host asked for (no larger than the surface).
STexPicD3D *sVideoPic;
uint8_t *sVideoBuffer;
int sFrameWidth, sFrameHeight;
int sSurfWidth;

// The record of a texture number when it is the video surface.
STexPicD3D *sVideoRecord(int number)
{
  if (!sVideoPic || number < 0 || number >= MAX_TEXPICS || gTexPics[number] != sVideoPic)
    return nullptr;
  return sVideoPic;
}

void sForget()
{
  delete[] sVideoBuffer;
  sVideoBuffer = nullptr;
  sVideoPic = nullptr;
  sFrameWidth = sFrameHeight = sSurfWidth = 0;
}

} // namespace

int CRender3DD3D::mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut)
{
  KOR_GUARD
  if (bpp == 8 || width <= 0 || height <= 0)
    return 0;
  // A second surface replaces the first.
  if (sVideoPic)
    mfDeleteVideoSurf(sVideoPic->mNumber);
  int w, h;
  gfVideoSurfaceSize(width, height, gMaxTexSize, CV_d3d8_SquareTextures.mVarInt != 0, &w, &h);
  uint8_t *buffer = new uint8_t[(size_t)w * (size_t)h * 4];
  if (!buffer)
    return 0;
  memset(buffer, 0, (size_t)w * (size_t)h * 4);
  STexPic *pic = D3D_CreateTexture(kVideoName, w, h, kVideoFlags, buffer, 0);
  if (!pic) {
    delete[] buffer;
    return 0;
  }
  sVideoPic = gfTexD3D(pic);
  sVideoBuffer = buffer;
  sFrameWidth = width < w ? width : w;
  sFrameHeight = height < h ? height : h;
  sSurfWidth = w;
  if (widthOut)
    *widthOut = w;
  if (heightOut)
    *heightOut = h;
  return pic->mNumber;
  KOR_UNGUARD("CRender3DD3D::mfCreateVideoSurf")
}

void CRender3DD3D::mfDeleteVideoSurf(int number)
{
  KOR_GUARD
  // Only the surface itself: any other texture number is left alone.
  STexPicD3D *pic = sVideoRecord(number);
  if (!pic)
    return;
  // No stage keeps showing, nor the cache naming, what goes.
  for (int s = 0; s < 8; s++)
    if (mStageTex[s].mpTexture == pic) {
      if (mpDevice)
        mpDevice->SetTexture((DWORD)s, nullptr);
      memset(&mStageTex[s], 0, sizeof mStageTex[s]);
    }
  for (IDirect3DTexture8 **t :
       {&pic->mpD3DTex32, &pic->mpD3DTex16, &pic->mpD3DTex4444, &pic->mpD3DTexBump, &pic->mpD3DTex8})
    if (*t) {
      (*t)->Release();
      *t = nullptr;
    }
  gTexPics[number] = nullptr;
  gfDeleteTexPicD3D(pic);
  sForget();
  KOR_UNGUARD("CRender3DD3D::mfDeleteVideoSurf")
}

void CRender3DD3D::mfUpdateVideoSurf(int number, int bpp, void *frame)
{
  KOR_GUARD
  STexPicD3D *pic = sVideoRecord(number);
  if (!pic || !pic->mbLoaded || !sVideoBuffer || !frame)
    return;
  // The host's frame is the movie's size, not the surface's: only that much
  // of it is read, into the surface's top left corner.
  gfCopyVideoFrame(static_cast<const uint8_t *>(frame), bpp, sFrameWidth, sFrameHeight, sVideoBuffer, sSurfWidth * 4, true);
  D3D_UpdateTextureLevels(pic, sVideoBuffer, 0, 0, 0);
  KOR_UNGUARD("CRender3DD3D::mfUpdateVideoSurf")
}

void gfReleaseVideoSurfD3D() { sForget(); }
