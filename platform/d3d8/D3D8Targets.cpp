// Render targets other than the back buffer: drawn into framebuffer
// objects of the back buffer's context (or a context of their own where
// Mesa has none), their texels loaded when they are set and resolved into
// their bytes only where drawn and only when read, and the depth surface
// they share with the back buffer carried both ways.
#include "D3D8GLDraw.h"

namespace kord3d {

void CGLDraw::mfMarkDrawn(int left, int top, int right, int bottom)
{
  if (!mpTarget)
    return;
  left = left > 0 ? left : 0;
  top = top > 0 ? top : 0;
  right = right < mTargetWidth ? right : mTargetWidth;
  bottom = bottom < mTargetHeight ? bottom : mTargetHeight;
  if (right <= left || bottom <= top)
    return;
  int *d = mDirty;
  if (d[2] <= d[0]) {
    d[0] = left, d[1] = top, d[2] = right, d[3] = bottom;
    return;
  }
  d[0] = left < d[0] ? left : d[0];
  d[1] = top < d[1] ? top : d[1];
  d[2] = right > d[2] ? right : d[2];
  d[3] = bottom > d[3] ? bottom : d[3];
}

void CGLDraw::mfResolveTarget()
{
  if (!mpTarget || mDirty[2] <= mDirty[0])
    return;
  const int rect[4] = {mDirty[0], mDirty[1], mDirty[2], mDirty[3]};
  SGL &gl = gfGL();
  // What was drawn stays to be resolved until a context to read it from is
  // current: a later read still finds it.
  if (mbFbo) {
    // The rectangle's rows, read from the bottom up, go into the target's
    // rows from the top.
    if (!mfContextCurrent())
      return;
    mDirty[0] = mDirty[1] = mDirty[2] = mDirty[3] = 0;
    mfBindFbo(mFbo);
    const int w = rect[2] - rect[0], h = rect[3] - rect[1];
    mRows.resize((size_t)w * h * 4);
    gl.glReadPixels(rect[0], mTargetHeight - rect[3], w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, mRows.data());
    for (int y = 0; y < h; y++)
      memcpy(&mTargetColor[((size_t)(rect[3] - 1 - y) * mTargetWidth + rect[0]) * 4], &mRows[(size_t)y * w * 4],
             (size_t)w * 4);
  } else {
    // Mesa writes the bytes it was given when the target's context finishes.
    if (!mfTargetContextCurrent())
      return;
    mDirty[0] = mDirty[1] = mDirty[2] = mDirty[3] = 0;
    gl.glFinish();
  }
  gfFromRGBA(mTargetColor.data(), mTargetWidth, mTargetHeight, mpTarget->mpLevel, mpTarget->mDesc.Format, rect);
  mpDevice->mState.targetTexels += (rect[2] - rect[0]) * (rect[3] - rect[1]);
  if (!mpTarget->mpContainer || mpTarget->mKind != CSurface::SK_Level)
    return;
  CTexture *t = static_cast<CTexture *>(mpTarget->mpContainer);
  // A texture of one level whose upload is current takes the rectangle's
  // texels as its bytes now hold them (a 16-bit target's rounded colours);
  // any other uploads its levels again before it is next sampled.
  const bool current = t->mGLName && t->mGLGeneration == t->mGeneration;
  t->mGeneration++;
  if (!current || t->mLevels.size() != 1 || t->mFormat == D3DFMT_P8 || gfFormatRows(t->mFormat, 4) == 1 ||
      rect[2] > (int)t->mLevels[0].mWidth || rect[3] > (int)t->mLevels[0].mHeight)
    return;
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  mTexels.resize((size_t)w * h * 4);
  gfToRGBA(t->mFormat, t->mLevels[0], mpDevice->mPalettes[mpDevice->mCurPalette], mTexels.data(), rect);
  gl.glBindTexture(kGL_TEXTURE_2D, t->mGLName);
  gl.glTexSubImage2D(kGL_TEXTURE_2D, 0, rect[0], rect[1], w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, mTexels.data());
  t->mGLGeneration = t->mGeneration;
  mfForgetState();
}

int CGLDraw::mfMakeFbo()
{
  if (!mfContextCurrent())
    return 0;
  SGL &gl = gfGL();
  if (!mFbo) {
    gl.glGenFramebuffers(1, &mFbo);
    gl.glGenRenderbuffers(1, &mFboColor);
    gl.glGenRenderbuffers(1, &mFboDepth);
  }
  if (mFboWidth == mTargetWidth && mFboHeight == mTargetHeight && gbStateCaching)
    return 1;
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, mFboColor);
  gl.glRenderbufferStorage(kGL_RENDERBUFFER, kGL_RGBA8, mTargetWidth, mTargetHeight);
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, mFboDepth);
  gl.glRenderbufferStorage(kGL_RENDERBUFFER, kGL_DEPTH24_STENCIL8, mTargetWidth, mTargetHeight);
  gl.glBindRenderbuffer(kGL_RENDERBUFFER, 0);
  mfBindFbo(mFbo);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_COLOR_ATTACHMENT0, kGL_RENDERBUFFER, mFboColor);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_DEPTH_ATTACHMENT, kGL_RENDERBUFFER, mFboDepth);
  gl.glFramebufferRenderbuffer(kGL_FRAMEBUFFER, kGL_STENCIL_ATTACHMENT, kGL_RENDERBUFFER, mFboDepth);
  bool complete = gl.glCheckFramebufferStatus(kGL_FRAMEBUFFER) == kGL_FRAMEBUFFER_COMPLETE;
  if (gRefusedFramebuffers > 0) {
    gRefusedFramebuffers--;
    complete = false;
  }
  mfBindFbo(0);
  mFboWidth = complete ? mTargetWidth : 0;
  mFboHeight = complete ? mTargetHeight : 0;
  return complete ? 1 : -1;
}

void gfGLResolveTarget(CGLDraw *g)
{
  if (g)
    g->mfResolveTarget();
}

void gfGLDropDrawn(CGLDraw *g)
{
  if (g)
    g->mDirty[0] = g->mDirty[1] = g->mDirty[2] = g->mDirty[3] = 0;
}

// Mesa draws into a colour buffer of its own, one for all targets of a size,
// and only copies it out into the bytes it was given: a target surface's
// texels go into that buffer when it becomes the target, or a draw that
// covers part of it would write back what another target of its size held.
static void sLoadTargetColor(CGLDraw *g)
{
  SGL &gl = gfGL();
  const int w = g->mTargetWidth, h = g->mTargetHeight;
  // GL rows run from the bottom; the surface's from the top. (Every byte of
  // the kept buffer is written here.)
  std::vector<uint8_t> &rows = g->mRows;
  rows.resize((size_t)w * h * 4);
  const CSurface *t = g->mpTarget;
  const PALETTEENTRY *palette = g->mpDevice->mPalettes[g->mpDevice->mCurPalette];
  if (gfFormatRows(t->mDesc.Format, 4) == 1) {
    std::vector<uint8_t> whole((size_t)w * h * 4);
    gfToRGBA(t->mDesc.Format, *t->mpLevel, palette, whole.data());
    for (int y = 0; y < h; y++)
      memcpy(&rows[(size_t)(h - 1 - y) * w * 4], &whole[(size_t)y * w * 4], (size_t)w * 4);
  } else {
    for (int y = 0; y < h; y++) {
      const int row[4] = {0, y, w, y + 1};
      gfToRGBA(t->mDesc.Format, *t->mpLevel, palette, &rows[(size_t)(h - 1 - y) * w * 4], row);
    }
  }
  // Written as they are: no texture, test, blend, fog or clip plane on the way.
  for (int i = 0; i < 8; i++) {
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    gl.glDisable(kGL_TEXTURE_2D);
  }
  gl.glActiveTexture(kGL_TEXTURE0);
  const GLenum off[] = {kGL_DEPTH_TEST, kGL_STENCIL_TEST, kGL_ALPHA_TEST, kGL_BLEND,
                        kGL_FOG,        kGL_LIGHTING,     kGL_DITHER,     kGL_CLIP_PLANE0};
  for (GLenum e : off)
    gl.glDisable(e);
  gl.glColorMask(1, 1, 1, 1);
  gl.glViewport(0, 0, w, h);
  gl.glMatrixMode(kGL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(kGL_MODELVIEW);
  gl.glLoadIdentity();
  g->mfForgetTransforms();
  g->mfForgetState();
  gl.glRasterPos2f(-1, -1);
  gl.glDrawPixels(w, h, kGL_RGBA, kGL_UNSIGNED_BYTE, rows.data());
}

// Depth and stencil of the rectangle w x h at the top left of the current
// context (D3D rows from the top, so GL rows from height - h), as floats
// and bytes, bottom row first.
static void sReadDepthStencil(int height, int w, int h, std::vector<float> &depth, std::vector<uint8_t> &stencil)
{
  SGL &gl = gfGL();
  depth.resize((size_t)w * h);
  stencil.resize((size_t)w * h);
  gl.glReadPixels(0, height - h, w, h, kGL_DEPTH_COMPONENT, kGL_FLOAT, depth.data());
  gl.glReadPixels(0, height - h, w, h, kGL_STENCIL_INDEX, kGL_UNSIGNED_BYTE, stencil.data());
}

// Writes them back there: depth through fragments that always pass and
// write depth alone, stencil straight (no test, every bit).
static void sWriteDepthStencil(int height, int w, int h, const std::vector<float> &depth,
                               const std::vector<uint8_t> &stencil)
{
  SGL &gl = gfGL();
  for (int i = 0; i < 8; i++) {
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    gl.glDisable(kGL_TEXTURE_2D);
  }
  gl.glActiveTexture(kGL_TEXTURE0);
  const GLenum off[] = {kGL_STENCIL_TEST, kGL_ALPHA_TEST, kGL_BLEND, kGL_FOG, kGL_LIGHTING, kGL_CLIP_PLANE0,
                        kGL_SCISSOR_TEST};
  for (GLenum e : off)
    gl.glDisable(e);
  gl.glViewport(0, height - h, w, h);
  gl.glMatrixMode(kGL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(kGL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glRasterPos2f(-1, -1);
  gl.glColorMask(0, 0, 0, 0);
  gl.glEnable(kGL_DEPTH_TEST);
  gl.glDepthFunc(kGL_ALWAYS);
  gl.glDepthMask(1);
  gl.glDrawPixels(w, h, kGL_DEPTH_COMPONENT, kGL_FLOAT, depth.data());
  gl.glStencilMask(0xFFFFFFFF);
  gl.glDrawPixels(w, h, kGL_STENCIL_INDEX, kGL_UNSIGNED_BYTE, stencil.data());
  gl.glColorMask(1, 1, 1, 1);
}

// What the target's draws did to the shared depth surface goes back into the
// back buffer's context.
static void sReturnTargetDepth(CGLDraw *g)
{
  if (!g->mpTarget || !g->mbTargetSharesDepth || !g->mfCurrent())
    return;
  std::vector<float> depth;
  std::vector<uint8_t> stencil;
  const int w = g->mTargetWidth < g->mWidth ? g->mTargetWidth : g->mWidth;
  const int h = g->mTargetHeight < g->mHeight ? g->mTargetHeight : g->mHeight;
  sReadDepthStencil(g->mTargetHeight, w, h, depth, stencil);
  if (g->mfMainCurrent())
    sWriteDepthStencil(g->mHeight, w, h, depth, stencil);
  g->mfForgetTransforms();
  g->mfForgetState();
}

void gfGLSetTarget(CGLDraw *g, CSurface *target, CSurface *depthSurface)
{
  // The colour of the target drawn so far goes into its bytes before the
  // buffer serves another. What cannot be read now (no context to read it
  // from) is lost with the target: resolved later it would go into the next
  // target's bytes, by that target's size.
  g->mfResolveTarget();
  gfGLDropDrawn(g);
  sReturnTargetDepth(g);
  g->mbTargetSharesDepth = false;
  g->mfForgetState();
  g->mpTarget = nullptr;
  g->mbTargetPending = false;
  g->mpTargetDepth = nullptr;
  if (!target || target->mKind == CSurface::SK_BackBuffer)
    return;
  // The target and its size go together, entered now or at its first draw.
  g->mpTarget = target;
  g->mpTargetDepth = depthSurface;
  g->mTargetWidth = (int)target->mDesc.Width;
  g->mTargetHeight = (int)target->mDesc.Height;
  g->mbTargetPending = true;
  g->mfEnterTarget();
}

bool CGLDraw::mfEnterTarget()
{
  SGL &gl = gfGL();
  // Only a framebuffer Mesa will not draw into turns framebuffer objects
  // off; a context that could not be made current this once does not.
  if (mbFbo) {
    const int made = mfMakeFbo();
    if (made == 0)
      return false;
    if (made < 0)
      mbFbo = false;
  }
  if (!mbFbo && !mpTargetContext) {
    // Depth of its own for a target drawn with depth; the textures are the
    // back buffer's context's.
    if (gFailedTargetContexts > 0)
      gFailedTargetContexts--;
    else
      mpTargetContext = gl.OSMesaCreateContextExt(kGL_RGBA, 24, 8, 0, mpContext);
    if (!mpTargetContext)
      return false;
  }
  // Mesa writes its whole buffer out into these bytes when it finishes; what
  // the surface held before goes into that buffer below (sLoadTargetColor).
  mTargetColor.resize((size_t)mTargetWidth * mTargetHeight * 4);
  if (!mfTargetCurrent())
    return false;
  mbTargetPending = false;
  (mbFbo ? mpDevice->mState.targetsInFbo : mpDevice->mState.targetsInContext)++;
  gl.glPixelStorei(kGL_UNPACK_ALIGNMENT, 1);
  gl.glPixelStorei(kGL_PACK_ALIGNMENT, 1);
  gl.glDisable(kGL_SCISSOR_TEST);
  gl.glDepthMask(1);
  gl.glStencilMask(0xFFFFFFFF);
  gl.glClearDepth(1);
  gl.glClearStencil(0);
  gl.glClear(kGL_DEPTH_BUFFER_BIT | kGL_STENCIL_BUFFER_BIT);
  sLoadTargetColor(this);
  // The device's depth surface brings what the back buffer's draws left in it
  // (a depth surface is at least the target's size, so the top left of it).
  if (mpTargetDepth && mpTargetDepth == mpDevice->mpDepth && mfMainCurrent()) {
    std::vector<float> depth;
    std::vector<uint8_t> stencil;
    const int w = mTargetWidth < mWidth ? mTargetWidth : mWidth;
    const int h = mTargetHeight < mHeight ? mTargetHeight : mHeight;
    sReadDepthStencil(mHeight, w, h, depth, stencil);
    if (mfTargetCurrent()) {
      sWriteDepthStencil(mTargetHeight, w, h, depth, stencil);
      mfForgetTransforms();
      mfForgetState();
      mbTargetSharesDepth = true;
    }
  }
  return true;
}

} // namespace kord3d
