// The three small grammars other sections embed: wave-form blocks, the
// DeformVertexes entry of Params, and a texture unit's tcMod list with its
// six modifier blocks. Keyword tables are matched as prefixes in order, so
// their order is part of the script format.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "Script.h"

namespace {

// Turns embedded blocks of script text into wave forms, vertex deforms and texture coordinate
// modifiers. mfCompileWaveForm fills a wave in place and also serves mfCompileDeform, which
// appends a record to the effector and hands it the DeformGen block. mfCompileTexModificate
// allocates one zeroed record per modifier, lets the matching mfCompileTC method fill it, and then
// either passes it to the texture unit or frees it. Those methods share sReadArgs, which stops at
// the first bad argument, whereas the wave and deform loops log a missing value and carry on.
#define WAVE_KEYWORDS(X) \
  X(WF_Type, 1, "Type") \
  X(WF_Level, 2, "Level") \
  X(WF_Amp, 3, "Amp") \
  X(WF_Phase, 4, "Phase") \
  X(WF_Freq, 5, "Freq") \
  X(WF_Clamp, 6, "Clamp")
enum { WAVE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sWaveKeywords[] = {WAVE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

struct SNamedValue
{
  const char *mWord;
  int mValue;
};

// Some shapes have two spellings that give the same value, such as "InverseHill" and "InvHill".
// The null word ends the table for sLookup.
const SNamedValue sWaveTypes[] = {
  {"Sin", EWF_Sin},         {"Square", EWF_Square},           {"Triangle", EWF_Triangle},
  {"SawTooth", EWF_SawTooth}, {"InverseSawTooth", EWF_InvSawTooth}, {"InvSawTooth", EWF_InvSawTooth},
  {"Hill", EWF_Hill},       {"InverseHill", EWF_InvHill},     {"InvHill", EWF_InvHill},
  {nullptr, 0},
};

// sLookup is called with 0 as the fallback for these, so every kind listed here must be non-zero.
const SNamedValue sDeformKinds[] = {
  {"Bulge", EDT_Bulge}, {"Wave", EDT_Wave}, {"Squeeze", EDT_Squeeze}, {"FromCenter", EDT_FromCenter},
  {nullptr, 0},
};

#define DEFORM_KEYWORDS(X) \
  X(DF_Div, 1, "Div") \
  X(DF_DeformGen, 2, "DeformGen")
enum { DEFORM_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sDeformKeywords[] = {DEFORM_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// List ids of the modifier list, and the record kind each one makes.
#define TEX_MOD_KEYWORDS(X) \
  X(TM_Turbulence, 1, "Turbulence") \
  X(TM_Scale, 2, "Scale") \
  X(TM_Scroll, 3, "Scroll") \
  X(TM_ConstScroll, 4, "ConstScroll") \
  X(TM_Stretch, 5, "Stretch") \
  X(TM_Transform, 6, "Transform") \
  X(TM_Rotate, 7, "Rotate")
enum { TEX_MOD_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sTexModKeywords[] = {TEX_MOD_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// The ids here are positions in the slots array of the matching method, counted from 1. A new row
// needs a slot at the same place.
const SKeywordDesc sTurbulenceKeywords[] = {
  {1, "Const"}, {2, "Scale"}, {3, "Start"}, {4, "Freq"}, {0, nullptr}};
const SKeywordDesc sScaleKeywords[] = {{1, "UScale"}, {2, "VScale"}, {0, nullptr}};
const SKeywordDesc sScrollKeywords[] = {{1, "UScroll"}, {2, "VScroll"}, {0, nullptr}};
const SKeywordDesc sStretchKeywords[] = {
  {1, "Form"}, {2, "Const"}, {3, "Scale"}, {4, "Start"}, {5, "Freq"}, {0, nullptr}};
const SKeywordDesc sTransformKeywords[] = {{1, "VecsU"}, {2, "VecsV"}, {0, nullptr}};
const SKeywordDesc sRotateKeywords[] = {{1, "Angle"}, {2, "Time"}, {0, nullptr}};

// Compares whole words without regard to case, unlike the prefix-matched keyword tables, so row
// order does not matter and each alias needs its own row.
int sLookup(const SNamedValue *table, const char *word, int fallback)
{
  if (!word)
    return fallback;
  for (const SNamedValue *row = table; row->mWord; row++)
    if (!strcasecmp(row->mWord, word))
      return row->mValue;
  return fallback;
}

const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

// Reads one modifier block, handing each keyword's argument to store(id, arg).
// Returns 0 (with the kind's message) when an argument is missing, or when
// store refuses one (it says why itself).
template <class FStore>
int sReadArgs(const SKeywordDesc *table, char *text, const char *kindName, const SEffector *ef, FStore store)
{
  CEfSectionReader reader(text, table);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfValueOrName();
    if (gfEfMissing(arg)) {
      EF_LOG(3, "missing TexMod %s parm in Effector '%s'\n", kindName, sEfName(ef));
      return 0;
    }
    // Values stored before a refusal stay in the record, so the caller must drop the record when
    // this returns 0.
    if (!store(id, arg))
      return 0;
  }
  return 1;
}

// A block of floats: each keyword's value goes to the slot its id names.
int sReadFloats(const SKeywordDesc *table, char *text, float *const *slots, const char *kindName,
                const SEffector *ef)
{
  // Ids start at 1 and slots at 0: with the Scale table, VScale has id 2 and writes slots[1]. The
  // array must cover every id in the table.
  return sReadArgs(table, text, kindName, ef, [slots](int id, const char *arg) {
    *slots[id - 1] = gfGetFloat(arg);
    return true;
  });
}

} // namespace

// Changes only the fields the text names, apart from the clamp flag. A caller that wants zero for
// the rest must clear the wave beforehand, as mfCompileDeform does with its memset.
void CEffector::mfCompileWaveForm(SWaveForm *wave, char *text)
{
  if (!wave)
    return;
  // Cleared before the text is checked, so even a null text leaves the wave unclamped.
  wave->mbClamp = 0;
  if (!text)
    return;
  CEfSectionReader reader(text, sWaveKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    char *value = reader.mpValue;
    // Clamp is a bare switch, so it is handled before the test that would report a missing value.
    if (id == WF_Clamp) {
      wave->mbClamp = 1;
      continue;
    }
    if (!value) {
      EF_LOG(3, "missing %s value in wave form (skipping)\n", gfKeywordWord(sWaveKeywords, id));
      continue;
    }
    switch (id) {
    // An unknown shape name becomes EWF_None without a message.
    case WF_Type: wave->mWaveType = sLookup(sWaveTypes, value, EWF_None); break;
    case WF_Level: wave->mLevel = gfGetFloat(value); break;
    case WF_Amp: wave->mAmp = gfGetFloat(value); break;
    case WF_Phase: wave->mPhase = gfGetFloat(value); break;
    case WF_Freq: wave->mFreq = gfGetFloat(value); break;
    }
  }
}

// Appends one deform to the effector. The kind is checked before the array grows, so a missing or
// unknown kind adds nothing; once the record is added it stays, even if its text is null or has
// errors.
void CEffector::mfCompileDeform(SEffector *ef, const char *kind, char *text)
{
  if (!ef)
    return;
  if (gfEfMissing(kind)) {
    // Without a kind there is nothing to deform by; nothing is added.
    EF_LOG(3, "missing DeformVertexes type in Effector '%s' (skipping)\n", ef->mName);
    return;
  }
  int type = sLookup(sDeformKinds, kind, 0);
  if (!type) {
    EF_LOG(3, "Unknown deform type %s in Effector '%s' (skipping)\n", kind, ef->mName);
    return;
  }
  int n = ef->mDeforms.Num() + 1;
  // The array grows by exactly one element per call. The result goes into a local first, so on
  // failure mpData and the counts still describe the old array.
  SDeform *p = (SDeform *)gfHostRealloc(ef->mDeforms.mpData, sizeof(SDeform) * (size_t)n, "TArray");
  if (!p)
    return;
  ef->mDeforms.mpData = p;
  ef->mDeforms.mnUse = ef->mDeforms.mnMax = n;
  SDeform *d = &p[n - 1];
  // The new element holds no defined values after the reallocation. Clearing it gives zero for
  // everything the text leaves out.
  memset(d, 0, sizeof(*d));
  d->mDeformType = type;
  if (!text)
    return;
  CEfSectionReader reader(text, sDeformKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    char *value = reader.mpValue;
    if (id == DF_Div) {
      if (!value) {
        EF_LOG(3, "missing Div value in DeformVertexes command for Effector '%s'\n", ef->mName);
        continue;
      }
      // The reciprocal is stored, so Div 4 becomes 0.25. Zero cannot be inverted and is replaced
      // by 100, which corresponds to a Div of 0.01.
      float x = gfGetFloat(value);
      if (x != 0.0f)
        d->mInvDiv = 1.0f / x;
      else {
        d->mInvDiv = 100.0f;
        EF_LOG(3, "illegal div value (0) in DeformVertexes command for Effector '%s'\n", ef->mName);
      }
    } else if (id == DF_DeformGen) {
      if (value)
        mfCompileWaveForm(&d->mWave, value);
      else
        EF_LOG(3, "missing DeformGen value in DeformVertexes command for Effector '%s'\n", ef->mName);
    }
  }
}

// Like the other mfCompileTC methods, it expects a record allocated at the size for its kind,
// because the cast reaches past the STCMod base. The caller keeps ownership and frees the record
// when 0 comes back.
int CEffector::mfCompileTCTurbulence(STCMod *mod, SEffector *ef, char *text)
{
  KOR_GUARD
  STCModTurbulence *m = (STCModTurbulence *)mod;
  if (!m)
    return 0;
  // The order follows the ids in sTurbulenceKeywords: Const fills mLevel, Scale mAmp, Start mPhase
  // and Freq mFreq.
  float *slots[] = {&m->mWave.mLevel, &m->mWave.mAmp, &m->mWave.mPhase, &m->mWave.mFreq};
  if (!sReadFloats(sTurbulenceKeywords, text, slots, "Turbulence", ef))
    return 0;
  // Set last, so a record whose block failed to read never gets its evaluation kind.
  m->mTexEval = ETE_Turbulence;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCTurbulence")
}

int CEffector::mfCompileTCScale(STCMod *mod, SEffector *ef, char *text)
{
  KOR_GUARD
  STCModScale *m = (STCModScale *)mod;
  if (!m)
    return 0;
  float *slots[] = {&m->mUScale, &m->mVScale};
  if (!sReadFloats(sScaleKeywords, text, slots, "Scale", ef))
    return 0;
  m->mTexEval = ETE_Scale;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCScale")
}

// Serves both Scroll and ConstScroll, which have the same keywords and fields; kind is what tells
// the finished records apart.
int CEffector::mfCompileTCScroll(STCMod *mod, SEffector *ef, char *text, int kind)
{
  KOR_GUARD
  STCModScroll *m = (STCModScroll *)mod;
  if (!m)
    return 0;
  float *slots[] = {&m->mUScroll, &m->mVScroll};
  if (!sReadFloats(sScrollKeywords, text, slots, "Scroll", ef))
    return 0;
  m->mTexEval = kind;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCScroll")
}

// Reads the same four wave floats as Turbulence plus a Form, which is given as a number and not as
// a shape name.
int CEffector::mfCompileTCStretch(STCMod *mod, SEffector *ef, char *text)
{
  KOR_GUARD
  STCModStretch *m = (STCModStretch *)mod;
  if (!m)
    return 0;
  float *slots[] = {&m->mWave.mLevel, &m->mWave.mAmp, &m->mWave.mPhase, &m->mWave.mFreq};
  bool read = sReadArgs(sStretchKeywords, text, "Stretch", ef, [m, ef, &slots](int id, const char *arg) {
    // Form takes id 1, so the floats start at id 2: Freq, id 5, goes to slots[3], which is mFreq.
    if (id != 1) {
      *slots[id - 2] = gfGetFloat(arg);
      return true;
    }
    int form = gfGetInt(arg);
    // The evaluation would report a bad form on every frame; refuse it here.
    if (form < EWF_None || form > EWF_InvHill) {
      EF_LOG(3, "invalid TexMod Stretch Form '%s' in Effector '%s'\n", arg, sEfName(ef));
      return false;
    }
    m->mWave.mWaveType = form;
    return true;
  });
  if (!read)
    return 0;
  m->mTexEval = ETE_Stretch;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCStretch")
}

int CEffector::mfCompileTCTransform(STCMod *mod, SEffector *ef, char *text)
{
  KOR_GUARD
  STCModTransform *m = (STCModTransform *)mod;
  if (!m)
    return 0;
  bool read = sReadArgs(sTransformKeywords, text, "Transform", ef, [m](int id, const char *arg) {
    // With two keywords in the table, any id other than 1 is VecsV.
    gfGetVector(arg, id == 1 ? m->mVecsU : m->mVecsV);
    return true;
  });
  if (!read)
    return 0;
  m->mTexEval = ETE_Transform;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCTransform")
}

int CEffector::mfCompileTCRotate(STCMod *mod, SEffector *ef, char *text)
{
  KOR_GUARD
  STCModRotate *m = (STCModRotate *)mod;
  if (!m)
    return 0;
  float *slots[] = {&m->mAngle, &m->mTime};
  if (!sReadFloats(sRotateKeywords, text, slots, "Rotate", ef))
    return 0;
  m->mTexEval = ETE_Rotate;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileTCRotate")
}

// Appends the modifiers to the unit in script order. An entry that fails is dropped and the loop
// goes on with the next, so the list may end up shorter than the script's.
void CEffector::mfCompileTexModificate(SEffector *ef, int layer, char *text, STexLayer *unit)
{
  KOR_GUARD
  if (!unit || !text)
    return;
  CEfSectionReader reader(text, sTexModKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    char *value = reader.mpValue;
    const char *kindName = gfKeywordWord(sTexModKeywords, id);
    if (!value) {
      EF_LOG(3, "missing TexMod %s parms in Effector '%s'\n", kindName, sEfName(ef));
      continue;
    }
    // Indexed by the TM_ id, with a filler at 0 because ids start at 1. ConstScroll, id 4, gives
    // ETE_ConstScroll. A new keyword needs an entry here and a case in the switch below.
    static const int sKinds[] = {0,         ETE_Turbulence, ETE_Scale,     ETE_Scroll,
                                 ETE_ConstScroll, ETE_Stretch, ETE_Transform, ETE_Rotate};
    int kind = sKinds[id];
    // The kind must be known before allocation, since record sizes differ by kind. Zeroed memory
    // gives a defined value to every parameter the block omits.
    STCMod *mod = (STCMod *)gfAllocZero((size_t)gfTCModSize(kind), "new");
    if (!mod)
      continue;
    int ok = 0;
    switch (id) {
    case TM_Turbulence: ok = mfCompileTCTurbulence(mod, ef, value); break;
    case TM_Scale: ok = mfCompileTCScale(mod, ef, value); break;
    case TM_Scroll: ok = mfCompileTCScroll(mod, ef, value, ETE_Scroll); break;
    case TM_ConstScroll: ok = mfCompileTCScroll(mod, ef, value, ETE_ConstScroll); break;
    case TM_Stretch: ok = mfCompileTCStretch(mod, ef, value); break;
    case TM_Transform: ok = mfCompileTCTransform(mod, ef, value); break;
    case TM_Rotate: ok = mfCompileTCRotate(mod, ef, value); break;
    }
    // The count before Add shows whether the list really took the record. If it did not grow, the
    // record still belongs to this method and is freed below, as it is after a failed read.
    int before = unit->mTCMods.Num();
    if (ok)
      unit->mTCMods.Add(mod);
    if (!ok || unit->mTCMods.Num() == before)
      gfHostFree(mod);
  }
  // Trimmed once after the loop, not after each Add.
  if (unit->mTCMods.Num() > 0)
    unit->mTCMods.Shrink();
  KOR_UNGUARD("CEffector::mfCompileTexModificate")
}
