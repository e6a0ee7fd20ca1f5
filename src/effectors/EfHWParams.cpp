// Parameter records of the hardware programs: a register and four
// components, each a constant or a wave form, read from "StatParam" and
// "DynParam" bodies and evaluated when a program loads them.
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "HWPrograms.h"
#include "Script.h"
#include "WaveForms.h"

namespace {

#define PARAM_KEYWORDS(X) \
  X(PK_Reg, 1, "Reg")     \
  X(PK_All, 2, "All")     \
  X(PK_Comp, 3, "Comp")
enum { PARAM_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sParamKeywords[] = {PARAM_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The program parameter registers of a vertex program.
const int kMaxReg = 95;

// A new component from an entry; null (with its message for an unknown
// kind) when none is made.
SParamComp *sNewComp(const char *name, char *value, SEffector *ef)
{
  if (name && *name) {
    if (strcasecmp(name, "Wave")) {
      EF_LOG(3, "Unknown component type '%s' for params section in Effector '%s'\n", name, ef ? ef->mName : "");
      return nullptr;
    }
    SParamWave *w = new SParamWave;
    if (w && value)
      CEffector::mfCompileWaveForm(&w->mWaveForm, value);
    return w;
  }
  SParamConst *c = new SParamConst;
  if (c)
    c->mConstValue = gfGetFloat(value);
  return c;
}

// A component takes the object; the one it held goes (a failed entry keeps
// the old one).
void sSetComp(SVPParam *param, int i, SParamComp *c)
{
  if (!c)
    return;
  delete param->mComps[i];
  param->mComps[i] = c;
}

} // namespace

float SParamWave::mfGet() { return EvalWaveForm(&mWaveForm); }

SParamComp *SParamWave::mfClone() const
{
  SParamWave *w = new SParamWave;
  if (w)
    w->mWaveForm = mWaveForm;
  return w;
}

SParamComp *SParamConst::mfClone() const
{
  SParamConst *c = new SParamConst;
  if (c)
    c->mConstValue = mConstValue;
  return c;
}

bool gfEfCompileParam(SVPParam *param, char *text, SEffector *ef)
{
  memset(param, 0, sizeof(*param));
  param->mReg = -1;
  int counter = 0;
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, sParamKeywords, &name, &value)) > 0) {
    if (id == PK_Reg) {
      const char *entry = name && *name ? name : value;
      if (gfEfMissing(entry))
        EF_LOG(3, "Missing Reg parameter for Params section in Effector '%s'\n", ef ? ef->mName : "");
      else
        param->mReg = gfGetInt(entry);
    } else if (id == PK_Comp) {
      if (counter < 4)
        sSetComp(param, counter++, sNewComp(name, value, ef));
    } else if (id == PK_All && counter < 4) {
      // The entry is read once (reading takes its text apart); every
      // component gets an object of its own.
      SParamComp *c = sNewComp(name, value, ef);
      for (int i = counter + 1; c && i < 4; i++)
        sSetComp(param, i, c->mfClone());
      sSetComp(param, counter, c);
    }
  }
  // A record without a register the program has would load nowhere.
  if (param->mReg < 0 || param->mReg > kMaxReg) {
    EF_LOG(3, "Params section without a valid Reg in Effector '%s' (skipping)\n", ef ? ef->mName : "");
    gfEfFreeParam(param);
    return false;
  }
  return true;
}

void gfEfEvalParam(const SVPParam &param, float out[4])
{
  for (int i = 0; i < 4; i++)
    out[i] = param.mComps[i] ? param.mComps[i]->mfGet() : 0.0f;
}

void gfEfFreeParam(SVPParam *param)
{
  for (SParamComp *&c : param->mComps) {
    delete c;
    c = nullptr;
  }
}

void gfEfFreeParams(TArray<SVPParam> *params)
{
  for (int i = 0; i < params->Num(); i++)
    gfEfFreeParam(&(*params)[i]);
  params->Free();
}

char *gfEfCopyText(const char *text, const char *tag)
{
  if (!text)
    return nullptr;
  size_t n = strlen(text);
  char *copy = (char *)gfHostAlloc(n + 1, tag);
  if (copy)
    memcpy(copy, text, n + 1);
  return copy;
}
