// The slots whose drawing is not built in this package yet: each does
// nothing and answers its failure value, so that a host that calls them
// keeps running. The render buffer, the batch, the view
// and its items, particles and hardware lights each replace their lines
// here when they come.
#include "Render3DD3D.h"

// View rendering.
void CRender3DD3D::mfRenderFrame(SRenderFrame *) {}
int CRender3DD3D::mfPrepareView(SRenderView *) { return 0; }
int CRender3DD3D::mfRenderWarpZone(SPortalGroup *, SRenderView *) { return 0; }

