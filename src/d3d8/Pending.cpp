// The slots whose drawing is not built in this package yet: each does
// nothing and answers its failure value, so that a host that calls them
// keeps running. The render buffer, the batch, the view
// and its items, particles and hardware lights each replace their lines
// here when they come.
#include "Render3DD3D.h"

// Render buffer and batch flush.
void CRender3DD3D::mfRB_Alloc() {}
void CRender3DD3D::mfRB_Free() {}
void CRender3DD3D::mfRB_End() {}

// Layer draw routines and particles.
int CRender3DD3D::mfDrawParticles(SParticleSprayInfo *, int) { return 0; }

// Hardware lights.
void CRender3DD3D::mfSetLightMaterial(SLightMaterial *, int) {}
void CRender3DD3D::mfSetHWLights(int) {}

// Bump pass.
void CRender3DD3D::mfSetBumpLightDir(const SVector3 *) {}
