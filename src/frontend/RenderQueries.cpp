// The animated frame of a texture layer, and the forwards and queries through
// which the host's map tools reach the effector tables.
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "Effector.h"
#include "Frame.h"
#include "HostMemory.h"
#include "Render3D.h"
#include "Status.h"
#include "TexPic.h"
#include "TexProcedure.h"

// ---- animated layers ----

int gfLayerFrameNumber(const STexSequence *sequence, float time)
{
  if (!sequence || sequence->mTimePerFrame == 0.0f || sequence->mNumFrames <= 0)
    return -1;
  double q = (double)time / (double)sequence->mTimePerFrame;
  // Non-finite or huge quotients have no frame; inside the int range the
  // integer part's remainder is taken as the integer division does.
  if (!(q > -2147483648.0 && q < 2147483648.0))
    return -1;
  int frame = (int)q % sequence->mNumFrames;
  // Time before the start counts backwards through the loop.
  if (frame < 0)
    frame += sequence->mNumFrames;
  return frame;
}

void gfShowLayerFrame(STexLayer *unit, float time)
{
  int frame = gfLayerFrameNumber(unit->mpSequence, time);
  if (frame < 0)
    return;
  STexPic *pic = unit->mpSequence->mpFirstFrame;
  for (int i = 0; i < frame && pic; i++)
    pic = pic->mpNextFrame;
  // A chain shorter than the count keeps the unit's texture.
  if (pic)
    unit->mpTexPic = pic;
}

void CRender3D::mfBindLayerTexture(STexLayer *layer, int a, int b)
{
  if (!layer)
    return;
  gfShowLayerFrame(layer, gEfTime);
  // BIND: the layer's own bind with (a, b) follows here once the texture
  // manager's STexLayer::mfBind exists.
}

// ---- forwards and effector-system queries ----

CTexProcedure *CRender3D::mfTexProcForName(const char *name, int kind)
{
  // The procedural-texture registry's lookup, as the registry installs it.
  return gEfCompilerOps.mpfnProcForName ? gEfCompilerOps.mpfnProcForName(name, kind) : nullptr;
}

void *CRender3D::mfEfGetFileNames(int pass)
{
  if (pass < 0 || pass > 1)
    return nullptr;
  return CEffector::mFileNames[pass];
}

namespace
{
// Puts a file text back as it was before the listing tokenized it, also when
// the listing is left by an exception.
struct SRestoreText
{
  char *mpText;
  char *mpSaved;
  size_t mSize;
  ~SRestoreText()
  {
    memcpy(mpText, mpSaved, mSize);
    gfHostFree(mpSaved);
  }
};
} // namespace

void *CRender3D::mfEfListInScript(const char *fileName, int pass)
{
  if (!fileName || pass < 0 || pass > 1)
    return nullptr;
  int count = CEffector::mNumFiles[pass];
  if (count < 0 || count > MAX_EF_FILES)
    count = MAX_EF_FILES;
  for (int i = 0; i < count; i++) {
    const char *name = CEffector::mFileNames[pass][i];
    char *text = CEffector::mFileTexts[pass][i];
    if (!name || !text || strcasecmp(name, fileName))
      continue;
    size_t size = strlen(text) + 1;
    char *saved = (char *)gfHostAlloc(size, "CRender3D::mfEfListInScript");
    if (!saved)
      return nullptr;
    memcpy(saved, text, size);
    SRestoreText restore{text, saved, size};
    return CEffector::mfListInScript(text);
  }
  return nullptr;
}

void *CRender3D::mfEfGetGlobals(int num)
{
  switch (num) {
  case 1: return &CEffector::mSkyTessPoint;
  case 2: return &CEffector::mSkySmoothZone0;
  case 3: return &CEffector::mSkySmoothZone1;
  case 4: return &CEffector::mSkyBorderColor;
  case 5: return &CEffector::mSkySmoothLayersMask;
  case 6: return CEffector::mSkyBox;
  case 7: return &CEffector::mLightning;
  case 8: return CEffector::mSkyPointColors;
  case 9: return CEffector::mSkyCornerColors;
  case 10: return CEffector::mSkySmoothCornerColors0;
  case 11: return CEffector::mSkySmoothCornerColors1;
  case 12: return &gTexProcedures;
  case 13: return CEffector::mOrients;
  case 14: return &CEffector::mNumOrients;
  case 15: return &CEffector::mpSkyEf;
  default: return nullptr;
  }
}

void *CRender3D::mfEfGetGlobalFlares() { return &gFlareLists; }
void *CRender3D::mfEfGetCurFlare() { return &gCurFlareList; }
void *CRender3D::mfEfGetProcLists() { return gEfProcLists; }
void *CRender3D::mfEfGetDescs() { return CEffector::mpDescs; }
