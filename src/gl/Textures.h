// The OpenGL texture manager: lookup and loading (Textures.cpp), upload
// (TexUpload.cpp), normal maps (NormalMapsGL.cpp) and the video surface
// (VideoSurf.cpp).
#pragma once

#include <cstdint>

#include "GLTypes.h"
#include "TexPic.h"

class CImageFile;

// Clamped textures repeat their edge texels beyond the edge. Plain GL_CLAMP
// would mix in the transparent black border there under linear filtering:
// a saturated fog ramp would show half its fog, lightmap edges darken.
const GLint kClampWrap = GL_CLAMP_TO_EDGE;

// Lookup and loading.
STexPic *GL_TextureInfoForName(const char *name, int number, int type, char *packPath);
STexPic *GL_LoadTexture(const char *name, uint32_t flags, int type, int apiName, int number, int userValue);
STexPic *GL_LoadPalTexture(const char *name, uint32_t flags, int type, int apiName, int number);
STexPic *GL_LoadImageFile(const char *fullName, uint32_t flags, int unused, int type);
STexPic *gfTextureFromImage(CImageFile *image, const char *name, const char *tag, uint32_t flags, int unused,
                            int type);
// Makes unit 0 or 1 current (cached); with on, unit 1 textures.
void GL_EnableUnit1(int on);

// Releases the video surface's buffer when the textures are freed.
void GL_ReleaseVideoSurf();

// Upload.
STexPic *GL_UploadTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int unused,
                          int compressedSize, STexPic *pic, int apiName);
int GL_RoundSize(int n);
// The mipmapped-filter table; false for a name not in it.
bool GL_FindTextureFilter(const char *name, GLenum *minFilter, GLenum *magFilter);
// Uploads data (w x h, copied, never changed) and its mip chain; the level count.
int GL_BuildMipmaps(GLenum target, const uint32_t *data, int w, int h, GLint internalFormat, const STexPic *pic);
void GL_UpdateMipmaps(const uint32_t *data, int w, int h);
int GL_BuildPalettedMipmaps(GLenum target, STexPic *pic, const uint8_t *indices, int subImage);
// One level of colour indices (rows of lw, unpadded) as an image or into
// the level there, padded to the driver's unpack alignment.
void GL_UploadIndexLevel(GLenum target, int level, int lw, int lh, const uint8_t *p, int subImage);
// DXT blocks of a record as 32-bit texels in upload order (host "malloc").
uint32_t *GL_DecodeDXT(const uint8_t *data, const STexPic *pic, int compressedSize);

// Normal maps.
struct SHeightMap;
void GL_UploadHeightMap(const SHeightMap &map, const float scale[3], int mipmaps, int unused, GLint internalFormat,
                        int hiloBytes);
void GL_UploadNormalMapRGBA(const uint8_t *heights, int w, int h, int rowLength, int rows, float scale, int flags,
                            int subImage);

// Scratch of 256 x 256 texels that paletted uploads expand into; shared with
// the procedural textures.
enum { TEX_EXPAND_TEXELS = 65536 };
extern uint32_t gTexExpandBuffer[TEX_EXPAND_TEXELS];
