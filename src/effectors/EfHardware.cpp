// HW sections of the hardware-tree scripts: techniques of shade layers and a
// vertex program, and the declarations of named programs, which go to the
// backend's registries. Nothing here touches a device: the programs are
// reached through their own interface and the registries through
// gEfCompilerOps.
#include <cstring>

#include "Assert.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "HWPrograms.h"
#include "Render3D.h"
#include "Script.h"

namespace {

#define HW_KEYWORDS(X)                       \
  X(HW_VProgram, 1, "VProgram")               \
  X(HW_DeclareVProgram, 2, "DeclareVProgram") \
  X(HW_ShadeLayer, 3, "ShadeLayer")           \
  X(HW_DeclarePShader, 4, "DeclarePShader")
enum { HW_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sHWKeywords[] = {HW_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define SHADE_LAYER_KEYWORDS(X) \
  X(SL_Layer, 1, "Layer")       \
  X(SL_PShader, 2, "PShader")
enum { SHADE_LAYER_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sShadeLayerKeywords[] = {SHADE_LAYER_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

const SEfHWProgramOps &sOps() { return gEfCompilerOps.mHWPrograms; }

CVProgram *sVProgram(const char *name, int mustExist)
{
  return sOps().mpfnVProgramForName ? sOps().mpfnVProgramForName(name, mustExist) : nullptr;
}

CPShader *sPShader(const char *name, int mustExist)
{
  return sOps().mpfnPShaderForName ? sOps().mpfnPShaderForName(name, mustExist) : nullptr;
}

// A named program, found or made, compiled from its body; one the body does
// not make usable leaves its registry.
void sDeclareVProgram(SEffector *ef, const char *name, char *body)
{
  CVProgram *p = sVProgram(name, 0);
  if (p && !p->mfCompile(body, ef) && sOps().mpfnVProgramRemove)
    sOps().mpfnVProgramRemove(p);
}

void sDeclarePShader(SEffector *ef, const char *name, char *body)
{
  CPShader *p = sPShader(name, 0);
  if (p && !p->mfCompile(body, ef) && sOps().mpfnPShaderRemove)
    sOps().mpfnPShaderRemove(p);
}

// Appends one zero-filled shade layer; the array is kept exactly full.
SShadeLayer *sGrowShadeLayers(SEfTechnique *t)
{
  TArray<SShadeLayer> &a = t->mShadeLayers;
  int n = a.Num();
  a.mnMax = n + 1;
  a.Realloc();
  if (!a.mpData || a.mnMax != n + 1)
    return nullptr;
  a.mnUse = n + 1;
  SShadeLayer *layer = &a[n];
  memset((void *)layer, 0, sizeof(SShadeLayer));
  layer->mState = GS_DEPTHWRITE;
  return layer;
}

void sIgnoredAfterDeclaration(SEffector *ef, int id)
{
  EF_LOG(3, "%s after a program declaration in the HW section of Effector '%s' (skipping)\n",
         id == HW_VProgram ? "VProgram" : "ShadeLayer", ef->mName);
}

} // namespace

SEfTechnique *CEffector::mfCompileHW(SEffector *ef, char *text)
{
  KOR_GUARD
  if (!ef)
    return nullptr;
  if (mCurPass == 0) {
    EF_LOG(3, "Hardware section not allowed for Effector '%s'\n", ef->mName);
    return nullptr;
  }
  // A technique being built goes with an exception that passes through.
  struct SHolder
  {
    SEfTechnique *mp;
    ~SHolder() { gfDeleteTechnique(mp); }
  } held = {gfNewTechnique()};
  SEfTechnique *&tech = held.mp;
  if (!tech)
    return nullptr;
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, sHWKeywords, &name, &value)) > 0) {
    switch (id) {
    case HW_VProgram:
      if (!tech) {
        sIgnoredAfterDeclaration(ef, id);
        break;
      }
      tech->mpVProgram = sVProgram(value, 1);
      if (tech->mpVProgram)
        tech->mpVProgram->mfCreate();
      break;
    case HW_ShadeLayer:
      if (!tech)
        sIgnoredAfterDeclaration(ef, id);
      else
        mfCompileHWShadeLayer(ef, value, tech);
      break;
    case HW_DeclareVProgram:
    case HW_DeclarePShader:
      if (id == HW_DeclareVProgram)
        sDeclareVProgram(ef, name, value);
      else
        sDeclarePShader(ef, name, value);
      // A section of declarations makes no technique.
      gfDeleteTechnique(tech);
      tech = nullptr;
      break;
    default: break;
    }
  }
  // Only an effector that keeps a technique is drawn by the hardware routine,
  // which takes its layers for shade layers.
  if (tech && gRenderer)
    ef->mpDrawFunc = gRenderer->mfGetDrawFunc(6);
  SEfTechnique *result = tech;
  tech = nullptr;
  return result;
  KOR_UNGUARD("CEffector::mfCompileHW")
}

int CEffector::mfCompileHWShadeLayer(SEffector *ef, char *text, SEfTechnique *tech)
{
  KOR_GUARD
  if (!ef || !tech)
    return 1;
  SShadeLayer *layer = sGrowShadeLayers(tech);
  if (!layer)
    return 1;
  int index = tech->mShadeLayers.Num() - 1;
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, sShadeLayerKeywords, &name, &value)) > 0) {
    if (id == SL_Layer) {
      if (mfCompileLayer(ef, index, value, layer))
        gfEfWarnLayerOrder(ef, index, layer->mState);
    } else if (id == SL_PShader) {
      layer->mpPShader = sPShader(value, 1);
      if (layer->mpPShader)
        layer->mpPShader->mfCreate();
    }
  }
  return 1;
  KOR_UNGUARD("CEffector::mfCompileHWShadeLayer")
}
