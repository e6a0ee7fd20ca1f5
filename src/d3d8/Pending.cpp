// The slots whose drawing is not built in this package yet: each does
// nothing and answers its failure value, so that a host that calls them
// keeps running. The 2D pictures, the render buffer, the batch, the view
// and its items, particles and hardware lights each replace their lines
// here when they come.
#include "Render3DD3D.h"

// Render buffer and batch flush.
void CRender3DD3D::mfRB_Alloc() {}
void CRender3DD3D::mfRB_Free() {}
void CRender3DD3D::mfRB_End() {}

// Layer draw routines and particles.
TDrawFunc CRender3DD3D::mfGetDrawFunc(int) { return nullptr; }
int CRender3DD3D::mfDrawParticles(SParticleSprayInfo *, int) { return 0; }

// 2D pictures and the video surface.
int CRender3DD3D::mfDrawPoints(SVector3 *, int, SColorF *, uint32_t) { return 0; }
int CRender3DD3D::mfDrawLineStrip(SVector3 *, int, SColorF *, uint32_t) { return 0; }
int CRender3DD3D::mfDrawPicForName(const char *, int, int, int, int, uint32_t) { return 0; }
int CRender3DD3D::mfDrawPicForTex(STexPic *, int, int, int, int, uint32_t) { return 0; }
int CRender3DD3D::mfDrawPic(int, int, int, int, uint32_t) { return 0; }
int CRender3DD3D::mfDrawPartialPicForTex(STexPic *, SRect *, SRect *, SColorF *, uint32_t) { return 0; }
int CRender3DD3D::mfLoadPic(const char *, int) { return 0; }
int CRender3DD3D::mfGetPicForNum(int, void **, int *, int *, int *) { return 0; }
int CRender3DD3D::mfCreateVideoSurf(int, int, int, int *, int *) { return 0; }
void CRender3DD3D::mfDeleteVideoSurf(int) {}
void CRender3DD3D::mfUpdateVideoSurf(int, int, void *) {}

// Hardware lights.
void CRender3DD3D::mfSetLightMaterial(SLightMaterial *, int) {}
void CRender3DD3D::mfSetHWLights(int) {}

// Bump pass.
void CRender3DD3D::mfSetBumpLightDir(const SVector3 *) {}
