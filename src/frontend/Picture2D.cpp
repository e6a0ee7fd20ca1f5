// Partial-picture coordinates and the movie frame copy.
#include "Picture2D.h"

#include <cstring>

#include "Maths.h"
#include "Render3D.h"
#include "TexPic.h"

SPicCoords gfPartialPicCoords(const STexPic *tex, SRect *src)
{
  if (src->mWidth < 0)
    src->mWidth = tex->mSrcWidth;
  if (src->mHeight < 0)
    src->mHeight = tex->mSrcHeight;
  const float sw = tex->mSrcWidth > 0 ? (float)tex->mSrcWidth : 1.0f;
  const float sh = tex->mSrcHeight > 0 ? (float)tex->mSrcHeight : 1.0f;
  SPicCoords c;
  c.s0 = (float)src->mX / sw;
  c.s1 = (float)(src->mX + src->mWidth) / sw;
  c.t0 = (float)src->mY / sh;
  c.t1 = (float)(src->mY + src->mHeight) / sh;
  return c;
}

bool gfCopyVideoFrame(const uint8_t *frame, int bits, int width, int height, uint8_t *dst, int dstPitch, bool bgra)
{
  if (!frame || !dst || (bits != 32 && bits != 24 && bits != 16) || width <= 0 || height <= 0)
    return false;
  const size_t rowBytes = (size_t)width * (size_t)bits / 8;
  // Red and blue byte positions in the destination.
  const int r = bgra ? 2 : 0, b = bgra ? 0 : 2;
  for (int y = 0; y < height; y++) {
    const uint8_t *src = frame + rowBytes * (size_t)(height - 1 - y);
    uint8_t *out = dst + (size_t)y * (size_t)dstPitch;
    if (bits == 32 && bgra) {
      memcpy(out, src, (size_t)width * 4);
      continue;
    }
    for (int x = 0; x < width; x++, out += 4) {
      if (bits == 32) {
        const uint8_t *p = src + 4 * x;
        out[b] = p[0], out[1] = p[1], out[r] = p[2], out[3] = p[3];
      } else if (bits == 24) {
        const uint8_t *p = src + 3 * x;
        out[b] = p[0], out[1] = p[1], out[r] = p[2], out[3] = 255;
      } else {
        const unsigned c = (unsigned)(src[2 * x] | src[2 * x + 1] << 8);
        out[r] = (uint8_t)(((c >> 10) & 31) << 3);
        out[1] = (uint8_t)(((c >> 5) & 31) << 3);
        out[b] = (uint8_t)((c & 31) << 3);
        out[3] = 0;
      }
    }
  }
  return true;
}

void gfVideoSurfaceSize(int width, int height, int maxSide, bool square, int *w, int *h)
{
  auto side = [maxSide](int n) {
    n = gfNextPowerOf2(n < 1 ? 1 : n);
    return maxSide > 0 && n > maxSide ? maxSide : n;
  };
  *w = side(width);
  *h = side(height);
  if (square && *w != *h)
    *w = *h = *w > *h ? *w : *h;
}
