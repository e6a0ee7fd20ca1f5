// The texture manager of the Direct3D package: names to slots
// (TexNamesD3D.cpp), loading from packs and image files (TexLoadD3D.cpp),
// the upload into mip levels (TexUploadD3D.cpp) and binding through the
// texture fillers (TexBindD3D.cpp, TexFillers.cpp).
#pragma once

#include <cstdint>

#include "TexPicD3D.h"

class CImageFile;

// Names to slots.
STexPic *D3D_TextureInfoForName(const char *name, int number, int type, char *packPath);
// Makes a record that was not found show slot 0's texture under its own
// names, slot and type.
void gfCopyNoTexture(STexPicD3D *pic);
// gNumTexPics grows by one when the record took the slot at its end.
void gfRaiseTexCount(const STexPic *pic);

// Loading.
STexPic *D3D_LoadTexture(const char *name, uint32_t flags, int bindFlags, int type, int apiName, int number);
STexPic *D3D_LoadPalTexture(const char *name, uint32_t flags, int ignored, int type, int apiName, int number);
STexPic *D3D_LoadImageFile(const char *name, uint32_t flags, int bindFlags, int type);
STexPic *gfTextureFromImage(CImageFile *image, const char *name, const char *tag, uint32_t flags, int bindFlags,
                            int type);
// The effector compiler's hook: gfTextureFromImage, then the image deleted.
STexPic *gfTextureFromImageOp(CImageFile *image, const char *name, const char *group, int flags, int user, int type);

// Upload.
void D3D_UploadTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int bindFlags,
                       int dataLength, STexPic *pic);
int D3D_UpdateTextureLevels(STexPic *pic, uint8_t *data, int bindFlags, int procedural, int byteLevels);
STexPic *D3D_CreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int bindFlags);
// The table's number of the texture made for a caller's number past the
// table (mfReplaceTexture), or 0; forgotten when the textures are freed.
int gfReplacedTexName(int id);
void gfForgetReplacedTextures();
// When the data has no "T00/fog" picture (the renderer's fog texture holds
// no levels: a copy of the no-texture, or none), makes it from the fog ramp.
class CRender3DD3D;
void gfMakeMissingFogRamp(CRender3DD3D *renderer);
void gfGammaCorrect(int width, int height, uint8_t *texels, int gammaOnly);
int gfTexSize(int size);

// Binding.
// gTexColumnOfFormat from the bind-flag byte rules (the renderer's open).
void gfInitTexColumns();
