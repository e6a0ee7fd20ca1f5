// The device-free half of a batch start, which both backends run before they
// choose their vertex area: the last batch's fog layers go, the counts start
// again, the layers are the effector's or copies with fog layers appended,
// and lightmaps with pending styles are rebuilt.
#pragma once

#include <cstddef>

struct SEffector;
struct SEfLayer;
struct SConsoleVar;
class CRender3D;

// What happens to a fogged batch whose blended first layer fades itself by fog.
enum ERBFogDrop
{
  // One fog layer fewer is appended (none for one-part fog).
  RBFD_AppendFewer,
  // The layers are appended as for any batch, then the last appended one is
  // dropped again (nothing is dropped when nothing could be appended).
  RBFD_DropLast,
};

// A 3D batch for the effector and fog volume (0: none): gRB's counts,
// effector, fog, layers and light mask; mb2D 0.
void gfRB_StartLayers(SEffector *ef, int fog, ERBFogDrop drop);
// A screen batch for the effector: no fog, the effector's layers; mb2D 1.
void gfRB_StartLayers2D(SEffector *ef);
// Releases the fog layers the last batch appended (the copies of an
// effector's layers are only forgotten: their units are the effector's).
void gfRB_ReleaseFogLayers();
// True for a fog layer the batch start appended to the batch's layers.
bool gfRB_IsBufferFogLayer(const SEfLayer *layer);

// A buffer size variable limited to low..high; outside it the nearest bound
// is used with a level-3 report.
int gfRB_BoundedVar(const SConsoleVar &var, int low, int high);

// The buffer's limits, MAX_RENDVERTS and MAX_RENDTRIS, from the backend's two
// size variables, each bounded as gfRB_BoundedVar bounds it.
void gfRB_TakeLimits(const SConsoleVar &verts, int minVerts, int maxVerts, const SConsoleVar &tris, int minTris,
                     int maxTris);
// What ends every allocation once the backend's tables are filled: the
// evaluation routines installed, the item list and the renderer's batch
// statistics emptied, and the backend's batch starts made the shared entries.
void gfRB_AllocDone(CRender3D *r, void (*start)(SEffector *ef, int fog), void (*start2D)(SEffector *ef));
