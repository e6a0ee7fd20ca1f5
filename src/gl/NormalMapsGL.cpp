// Normal maps on the device: the checked upload of a floating-point chain,
// the RGBA normal maps of procedural height maps and the normalisation cube
// map of the bump passes.
#include "GLLibrary.h"
#include "HostCalls.h"
#include "NormalMaps.h"
#include "Render3DOpenGL.h"
#include "Textures.h"

namespace
{
// Packs normals into texel data and uploads it to whatever texture is bound, so binding is the
// caller's job. Floating-point chains are packed one level at a time into a single buffer, RGBA
// maps are halved in memory between uploads, and the six cube faces share one pixel buffer.
// Unsuitable input or a failed allocation ends an upload early. The buffers that the upload
// functions allocate are released before they return.
bool sRefuse(const char *line1, const char *line2 = nullptr)
{
  // The text goes through "%s", so a percent sign in it is never read as a format. The false
  // returned becomes the 0 that nmBuild2DMipmaps gives for a refusal.
  gfHostLog(3, "%s", line1);
  if (line2)
    gfHostLog(3, "%s", line2);
  return false;
}

// Packs one level into buffer in the layout of type (3 unsigned or signed
// bytes, or 2 signed shorts or bytes for HILO).
void sPackLevel(const SNormalLevel &level, GLenum format, GLenum type, void *buffer)
{
  int count = level.mWidth * level.mHeight;
  // HILO texels store x and y alone; the hardware derives the third component from them.
  int comps = format == GL_HILO_NV ? 2 : 3;
  for (int i = 0; i < count; i++) {
    // The source step is three floats whatever the layout, while the output step is comps: for
    // HILO, texel 5 reads floats 15 and 16 and writes elements 10 and 11.
    const float *n = level.mpNormals + 3 * i;
    for (int c = 0; c < comps; c++) {
      if (type == GL_UNSIGNED_BYTE)
        ((uint8_t *)buffer)[comps * i + c] = gfNormalToUByte(n[c]);
      else if (type == GL_BYTE)
        ((int8_t *)buffer)[comps * i + c] = gfNormalToSByte(n[c]);
      else
        ((int16_t *)buffer)[comps * i + c] = gfNormalToShort(n[c]);
    }
  }
}
} // namespace

// Returns 1 after uploading and 0 after a refusal, which happens before any GL call. The buffer
// must hold level 0 in the chosen layout, and chain needs one entry for each side down to 1.
int nmBuild2DMipmaps(GLenum target, GLint internalFormat, int width, int height, GLenum format, GLenum type,
                     void *buffer, const SNormalLevel *chain)
{
  if (target != GL_TEXTURE_2D)
    return sRefuse("nmBuild2DMipmaps: target must be GL_TEXTURE_2D\n");
  const GLint formats[] = {GL_RGB, GL_RGB8, GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV, GL_SIGNED_RGB_NV,
                           GL_SIGNED_RGB8_NV};
  bool known = false;
  for (GLint f : formats)
    known |= f == internalFormat;
  if (!known)
    return sRefuse("nmBuild2DMipmaps: internalFormat must be one of:\n",
                   "     GL_RGB, GL_RGB8, GL_SIGNED_HILO_NV, GL_SIGNED_HILO16_NV\n");
  if (format != GL_RGB && format != GL_HILO_NV)
    return sRefuse("nmBuild2DMipmaps: format must be one of:\n", "     GL_RGB, GL_HILO_NV\n");
  if (type != GL_BYTE && type != GL_UNSIGNED_BYTE && type != GL_SHORT)
    return sRefuse("nmBuild2DMipmaps: type must be one of:\n", "     GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT\n");
  if (width != height)
    return sRefuse("nmBuild2DMipmaps: width != height\n", "     texture data must be square\n");
  if (width > 1024)
    return sRefuse("nmBuild2DMipmaps: maximum supported resolution is 1024x1024\n");
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 48 & 47 is 32 and is
  // refused. Zero would pass that test, hence the separate check.
  if (width <= 0 || (width & (width - 1)))
    return sRefuse("nmBuild2DMipmaps: \n", "     texture data must be power of 2 square\n");
  // Values that pass one by one can still clash: GL_RGB8 with GL_RGB and GL_BYTE fits none of the
  // three combinations and is refused.
  bool rgb = (internalFormat == GL_RGB || internalFormat == GL_RGB8) && format == GL_RGB && type == GL_UNSIGNED_BYTE;
  bool srgb = (internalFormat == GL_SIGNED_RGB_NV || internalFormat == GL_SIGNED_RGB8_NV) && format == GL_RGB &&
              type == GL_BYTE;
  bool hilo = (internalFormat == GL_SIGNED_HILO_NV || internalFormat == GL_SIGNED_HILO16_NV) &&
              format == GL_HILO_NV && (type == GL_SHORT || type == GL_BYTE);
  if (!rgb && !srgb && !hilo)
    return sRefuse("nmBuild2DMipmaps: \n", "     combination of internalFormat, format, and type not supported\n");
  int level = 0;
  // A side of 256 gives nine levels, 0 to 8. One buffer serves them all because glTexImage2D has
  // read the pixels by the time it returns.
  for (int side = width; side >= 1; side >>= 1, level++) {
    sPackLevel(chain[level], format, type, buffer);
    glTexImage2D(GL_TEXTURE_2D, level, internalFormat, side, side, 0, format, type, buffer);
  }
  return 1;
}

void GL_UploadHeightMap(const SHeightMap &map, const float scale[3], int mipmaps, int, GLint internalFormat,
                        int hiloBytes)
{
  GLenum format, type;
  switch (internalFormat) {
  case GL_RGB8:
    format = GL_RGB;
    type = GL_UNSIGNED_BYTE;
    break;
  case GL_SIGNED_HILO16_NV:
    format = GL_HILO_NV;
    // Only the client data changes size here; the texture keeps its 16-bit internal format either
    // way.
    type = hiloBytes ? GL_BYTE : GL_SHORT;
    break;
  case GL_SIGNED_RGB8_NV:
    format = GL_RGB;
    type = GL_BYTE;
    break;
  default:
    return;
  }
  int levels = 0;
  SNormalLevel *chain = gfBuildNormalMapChain(map, &levels, scale);
  if (!chain)
    return;
  // Six bytes a texel cover every layout chosen above: RGB bytes need three, HILO shorts four.
  void *buffer = gfHostAlloc((size_t)map.mWidth * map.mHeight * 3 * 2, "malloc");
  if (buffer) {
    // Only the mipmapped path demands a square power of two up to 1024. A refusal there is logged
    // and the cleanup below still runs.
    if (mipmaps)
      nmBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, map.mWidth, map.mHeight, format, type, buffer, chain);
    else {
      sPackLevel(chain[0], format, type, buffer);
      glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, map.mWidth, map.mHeight, 0, format, type, buffer);
    }
  }
  gfHostFree(buffer);
  gfFreeNormalMapChain(chain);
}

void GL_UploadNormalMapRGBA(const uint8_t *heights, int w, int h, int rowLength, int rows, float scale, int flags,
                            int subImage)
{
  uint8_t *level = gfHeightToNormalRGBA(heights, w, h, rowLength, rows, scale);
  if (!level)
    return;
  // level is captured by reference, so each call uploads the buffer the loop below has most
  // recently put there.
  auto upload = [&](int n, int lw, int lh) {
    if (subImage)
      glTexSubImage2D(GL_TEXTURE_2D, n, 0, 0, lw, lh, gGLTexFormat, GL_UNSIGNED_BYTE, level);
    else
      glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA8, lw, lh, 0, gGLTexFormat, GL_UNSIGNED_BYTE, level);
  };
  upload(0, w, h);
  CRender3DOpenGL *r = gRendererGL;
  // Only level 0 exists on this path, so the minifying filter must not be a mipmapping one, or the
  // texture would be incomplete.
  if ((flags & 2) || !r) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gfHostFree(level);
    return;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)r->mMinFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)r->mMagFilter);
  // Each side stops at 1 while the other goes on shrinking: 8x2 becomes 4x1, 2x1, then 1x1. A
  // failed halving leaves level null and ends the loop.
  for (int n = 1; level && (w > 1 || h > 1); n++) {
    int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    level = gfHalveNormalRGBA(level, w, h, nw, nh);
    w = nw;
    h = nh;
    if (level)
      upload(n, w, h);
  }
  gfHostFree(level);
}

void GL_BuildNormCubeMap(int size)
{
  // The limit also bounds the allocation: 1024 * 1024 * 3 is 3145728 bytes.
  if (size <= 0 || size > 1024)
    return;
  uint8_t *pixels = (uint8_t *)gfHostAlloc((size_t)size * size * 3, "malloc");
  if (!pixels)
    return;
  // Edge clamping keeps border texels out of the filtering at face edges, and the plain linear
  // filter suits a map with level 0 alone.
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The six face enumerants are consecutive, so face can be added to the positive X one.
  for (int face = 0; face < 6; face++) {
    gfNormCubeFace(face, size, pixels);
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT + (GLenum)face, 0, GL_RGB8, size, size, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, pixels);
  }
  gfHostFree(pixels);
}
