// The device-free steps of a batch flush both backends run before they draw
// the layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Assert.h"
#include "EfRecords.h"
#include "HWPrograms.h"

class CRender3D;
struct SEfLayer;

// The batch's counts are sound: inside the buffer, whole triangles, every
// index naming a vertex of the batch. False: reported (naming who) and the
// batch is not to be drawn.
bool gfRB_BatchIsSound(const char *who);

// Whether every one of the n indices is below verts.
bool gfRB_IndicesBelow(const uint32_t *from, int n, uint32_t verts);
bool gfRB_Indices16Below(const uint16_t *from, int n, uint32_t verts);

// The frames of the animated units (effectors with sequences), the custom
// normal of effectors that want one, then the deforms and the fog factors.
void gfRB_PrepareLayers();

// The layers in order (records `stride` bytes apart): each one's texture
// coordinates and colours evaluated, then handed to draw; the fog-faded mark
// starts cleared. False when draw stopped the walk.
bool gfRB_DrawLayers(SEfLayer *layers, int count, size_t stride, bool (*draw)(SEfLayer *layer));

// The effector's hardware techniques in order, each one's vertex program
// selected around pass(shade layers, count); a pass that answers false (the
// device went away) ends the walk with its program left as it is.
template <class TPass> void gfRB_DrawTechniques(SEffector *ef, TPass pass)
{
  for (int t = 0; t < ef->mTechniques.Num(); t++) {
    SEfTechnique *tech = ef->mTechniques[t];
    if (!tech)
      continue;
    CVProgram *program = tech->mpVProgram;
    if (program)
      program->mfSet(1);
    int count = tech->mShadeLayers.Num();
    if (!pass(count > 0 ? &tech->mShadeLayers[0] : nullptr, count))
      return;
    if (program)
      program->mfSet(0);
  }
}

// The log file's line of a batch about to be drawn; fogLabel names the fog
// field ("Fog", or "FB" in the Direct3D plain path).
void gfRB_LogBatch(CRender3D *renderer, const char *fogLabel);

// The guard of a batch flush: the effector's name follows the method's in the
// trace.
#define KOR_UNGUARD_EF(name, ef) \
  } catch (const char *) { throw; } \
  catch (...) { \
    gfTraceUnwind(name); \
    if (gSystemInfo.mLog) \
      gSystemInfo.mLog->mfTraceUnwind("(Effector: '%s')", (ef) ? (ef)->mName : ""); \
    throw; \
  }
