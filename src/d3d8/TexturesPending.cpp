// The texture manager's operations until the texture manager lands (its
// sources go in textures/ and remove each line here as they define it):
// nothing is loaded, so there is nothing to bind, fill or free.
#include "Render3DD3D.h"

STexPic *CRender3DD3D::mfLoadTexture(const char *, uint32_t, int, int) { return nullptr; }
int CRender3DD3D::mfReplaceTexture(int, int, int, STexPic *, uint8_t *, int) { return 0; }
STexPic *CRender3DD3D::mfLoadPalTexture(const char *, uint32_t, int *, int, int) { return nullptr; }
int CRender3DD3D::mfUpdateTexData(int, uint8_t *, int, int, int, int) { return 0; }
int CRender3DD3D::mfUploadTexImage(STexPic *, uint8_t *, int, int, int, int, int) { return 0; }
void CRender3DD3D::mfBindTexNum(int, int) {}
STexPic *CRender3DD3D::mfCreateTexture(const char *, int, int, uint32_t, uint8_t *, int) { return nullptr; }
int CRender3DD3D::mfBindAllTextures() { return 0; }
void CRender3DD3D::mfPrintTexStatus() {}
void CRender3DD3D::mfLoadDefaultTextures() {}
void CRender3DD3D::mfMarkTexturesDirty() {}
void CRender3DD3D::mfReleaseTexSurfs() {}
void CRender3DD3D::mfFreeTexLevels(STexPic *) {}
void CRender3DD3D::mfReloadBuiltInTextures() {}
void gfBuildTexFillers() {}
void gfFreeTexFillers() {}
