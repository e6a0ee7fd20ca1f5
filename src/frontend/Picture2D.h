// What both packages' 2D pictures and video surfaces share and no device
// does: the texture coordinates of a partial picture and the copy of a host
// movie frame into a surface's texels.
#pragma once

#include <cstdint>

struct STexPic;
struct SRect;

// Texture coordinates (s0, t0) .. (s1, t1) of a source rectangle given in
// texels of the picture's source image. A negative source width or height
// is the whole image, and the caller's rectangle is told so. An image of no
// size maps as one of one texel rather than dividing by zero.
struct SPicCoords
{
  float s0, t0, s1, t1;
};
SPicCoords gfPartialPicCoords(const STexPic *tex, SRect *src);

// Copies a frame of width x height texels at bits per texel (32: B, G, R,
// A; 24: B, G, R; 16: X1R5G5B5), stored bottom row first with rows of
// width x bits / 8 bytes, into rows of dstPitch bytes top row first, four
// bytes a texel. bgra keeps the frame's B, G, R order; otherwise red and
// blue are exchanged. 24-bit texels get alpha 255, 16-bit ones 0 and each
// 5-bit value times 8. Any other bits value copies nothing; false then.
bool gfCopyVideoFrame(const uint8_t *frame, int bits, int width, int height, uint8_t *dst, int dstPitch, bool bgra);

// The size of a video surface for a movie of width x height: each side the
// next power of two (at least 1), at most maxSide when that is above 0, and
// both the larger one when square sides are required.
void gfVideoSurfaceSize(int width, int height, int maxSide, bool square, int *w, int *h);
