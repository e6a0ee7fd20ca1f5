// Pixel shaders: declarations read from HW sections, the program parser's
// entry with its recorders (twelve entry points pointed at byte-list writers
// while a static program is parsed), the replay of recorded lists, binding,
// and the registry, which owns the objects.
#include "PShaderGL.h"

#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "EfCompiler.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "NVEnums.h"
#include "NVParse.h"
#include "Render3DOpenGL.h"
#include "Script.h"

// Turns the texture-shader and register-combiner programs of effectors into device state.
// mfCompile keeps the program text, mfCreate records static texts as byte lists by running the
// parser with GL entry points swapped for recorders, and mfSet replays a list or, lacking one,
// parses the text again. They must run in that order, since mfSet refuses a shader that was not
// created. Recording goes through gNVRecordList and the package's own GL variables, so parses must
// not overlap or nest.
TArray<CPShader_GL *> gPShaders;
// Set only for the length of a gfNVParse call that was given a list. While it is null the
// recorders drop their commands.
TArray<uint8_t> *gNVRecordList;

namespace {

// One table feeds both the enumeration and the keyword rows, so an id and its spelling cannot
// drift apart. The ids must stay above 0, because mfCompile stops at the first result that isn't.
#define PS_KEYWORDS(X)                    \
  X(PK_TShaderStat, 1, "TShaderStat")     \
  X(PK_TShaderDyn, 2, "TShaderDyn")       \
  X(PK_CombinersStat, 3, "CombinersStat") \
  X(PK_CombinersDyn, 4, "CombinersDyn")
enum { PS_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sPSKeywords[] = {PS_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

// A texture-shader check that succeeded once is not made again.
bool sTSReady = false;
// A recorder found no room: the list being recorded is incomplete.
bool sRecordFailed = false;

// Without a renderer this is 0, so every feature test fails instead of reading through a null
// pointer.
int sFeatures() { return gRendererGL ? gRendererGL->mFeatures : 0; }

const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

// ---- recording

// Room for one command of size bytes at the list's end; null when the list
// could not grow.
uint8_t *sCommand(int size)
{
  TArray<uint8_t> *list = gNVRecordList;
  if (!list)
    return nullptr;
  // The offset is taken before growing and turned into an address only afterwards. The address is
  // meant for filling in this one command, before the list grows again.
  int at = list->Num();
  if (!list->Grow(size)) {
    // Stays set until sRecord clears it, so a single lost command condemns the whole list.
    sRecordFailed = true;
    return nullptr;
  }
  return &(*list)[at];
}

// Stores the low byte first and drops bits above 16: 0x8570 becomes 0x70, 0x85. Returning the next
// free position lets calls nest, the innermost writing the first field.
uint8_t *sPut16(uint8_t *p, GLenum v)
{
  p[0] = (uint8_t)(v & 0xFF);
  p[1] = (uint8_t)((v >> 8) & 0xFF);
  return p + 2;
}
uint8_t *sPut32(uint8_t *p, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    p[i] = (uint8_t)(v >> (8 * i));
  return p + 4;
}
uint8_t *sPutFloat(uint8_t *p, GLfloat f)
{
  // Copying the bits keeps the float exact through recording and replay.
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return sPut32(p, bits);
}
uint8_t *sPutFloats(uint8_t *p, const GLfloat *v)
{
  // Four floats are written in any case, since the command's size is fixed; a null pointer records
  // zeros. A non-null v must point at four readable floats.
  for (int i = 0; i < 4; i++)
    p = sPutFloat(p, v ? v[i] : 0.0f);
  return p;
}

// The twelve entry points a recording parse points at the recorders, in
// pairs of (the package's variable, its recorder).
#define KOR_NV_RECORDED(X)                                                                                        \
  X(glTexEnvi) X(glTexEnvf) X(glTexEnvfv) X(glActiveTextureARB) X(glCombinerInputNV) X(glCombinerOutputNV)       \
  X(glCombinerParameterfvNV) X(glCombinerParameteriNV) X(glFinalCombinerInputNV) X(glCombinerStageParameterfvNV) \
  X(glDisable) X(glEnable)

// Fields, swap and restore all expand from KOR_NV_RECORDED, so an entry added there is saved and
// put back without further edits. It also needs a gfRec_ function of the same name.
struct SSavedEntries
{
#define KOR_NV_FIELD(name) PFN_##name name;
  KOR_NV_RECORDED(KOR_NV_FIELD)
#undef KOR_NV_FIELD
};

// Needs a matching sRestore: until then every call the package makes through these twelve
// variables lands in a recorder and never reaches the device.
void sRedirect(SSavedEntries *saved)
{
#define KOR_NV_SWAP(name) \
  saved->name = name;     \
  name = gfRec_##name;
  KOR_NV_RECORDED(KOR_NV_SWAP)
#undef KOR_NV_SWAP
}

void sRestore(const SSavedEntries &saved)
{
#define KOR_NV_BACK(name) name = saved.name;
  KOR_NV_RECORDED(KOR_NV_BACK)
#undef KOR_NV_BACK
}

// The parser calls through the package's own variables.
const SNVParseCalls sParserCalls = {&glTexEnvi,
                                    &glTexEnvf,
                                    &glTexEnvfv,
                                    &glActiveTextureARB,
                                    &glCombinerInputNV,
                                    &glCombinerOutputNV,
                                    &glCombinerParameterfvNV,
                                    &glCombinerParameteriNV,
                                    &glFinalCombinerInputNV,
                                    &glCombinerStageParameterfvNV,
                                    &glDisable,
                                    &glEnable};

// ---- replay

struct SReader
{
  // Nothing here knows the list's length. Reading stays inside it only because each command is
  // read with the size it was written with and ENVR_End closes the list.
  const uint8_t *p;
  GLenum u16()
  {
    GLenum v = (GLenum)(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  uint32_t u32()
  {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
      v |= (uint32_t)p[i] << (8 * i);
    p += 4;
    return v;
  }
  GLfloat f32()
  {
    uint32_t bits = u32();
    GLfloat f;
    memcpy(&f, &bits, 4);
    return f;
  }
  // Four floats, copied out so that the callee reads aligned values.
  void f32x4(GLfloat out[4])
  {
    for (int i = 0; i < 4; i++)
      out[i] = f32();
  }
};

template <class F, class... A> void sCall(F f, A... args)
{
  // An entry point the driver lacks is skipped, yet its arguments have already been evaluated, so
  // a replay still moves past the command's bytes.
  if (f)
    f(args...);
}

// Hands the shader's own program text to the parser and logs its errors.
void sParseAndLog(const char *text)
{
  // With no list the entry points are not redirected, so the commands act on the device at once.
  gfNVParse(text, nullptr);
  gfNVLogErrors();
}

// A static program recorded once; null when the parse reported errors or
// recorded nothing (the text is then parsed at each bind).
uint8_t *sRecord(const char *text)
{
  TArray<uint8_t> list;
  sRecordFailed = false;
  gfNVParse(text, &list);
  int errors = gfNVLogErrors();
  uint8_t *copy = nullptr;
  // An incomplete list is worse than none: replaying it would set half a program, whereas a null
  // result makes mfSet parse the text.
  if (!errors && !sRecordFailed && list.Num() > 0) {
    // The extra byte holds ENVR_End. The caller owns the copy; CPShader_GL frees it in its
    // destructor.
    copy = (uint8_t *)gfHostAlloc((size_t)list.Num() + 1, "CPShader_GL");
    if (copy) {
      memcpy(copy, &list[0], (size_t)list.Num());
      copy[list.Num()] = ENVR_End;
    }
  }
  list.Free();
  return copy;
}

} // namespace

// ---- the recorders

void APIENTRY gfRec_glTexEnvi(GLenum target, GLenum pname, GLint param)
{
  // The sizes passed to sCommand count one opcode byte plus the fields: here 1 + 3 * 2 = 7. param
  // is stored in 16 bits and must fit in 0 to 65535.
  if (uint8_t *p = sCommand(7)) {
    *p++ = ENVR_TexEnvi;
    sPut16(sPut16(sPut16(p, target), pname), (GLenum)param);
  }
}
void APIENTRY gfRec_glTexEnvf(GLenum target, GLenum pname, GLfloat param)
{
  if (uint8_t *p = sCommand(9)) {
    *p++ = ENVR_TexEnvf;
    sPutFloat(sPut16(sPut16(p, target), pname), param);
  }
}
void APIENTRY gfRec_glTexEnvfv(GLenum target, GLenum pname, const GLfloat *params)
{
  // 1 + 2 + 2 + 4 * 4 = 21 bytes. The values are copied, so the parser's array need not outlive
  // the call.
  if (uint8_t *p = sCommand(21)) {
    *p++ = ENVR_TexEnvfv;
    sPutFloats(sPut16(sPut16(p, target), pname), params);
  }
}
void APIENTRY gfRec_glActiveTextureARB(GLenum texture)
{
  if (uint8_t *p = sCommand(3)) {
    *p++ = ENVR_ActiveTexture;
    sPut16(p, texture);
  }
}
void APIENTRY gfRec_glCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                             GLenum usage)
{
  if (uint8_t *p = sCommand(13)) {
    *p++ = ENVR_CombinerInput;
    const GLenum v[6] = {stage, portion, variable, input, mapping, usage};
    for (GLenum e : v)
      p = sPut16(p, e);
  }
}
void APIENTRY gfRec_glCombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,
                              GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean muxSum)
{
  // 1 + 7 * 2 + 3 = 18 bytes: after the loop p stands on the three flags, which take a byte each.
  if (uint8_t *p = sCommand(18)) {
    *p++ = ENVR_CombinerOutput;
    const GLenum v[7] = {stage, portion, abOutput, cdOutput, sumOutput, scale, bias};
    for (GLenum e : v)
      p = sPut16(p, e);
    p[0] = abDot;
    p[1] = cdDot;
    p[2] = muxSum;
  }
}
void APIENTRY gfRec_glCombinerParameterfvNV(GLenum pname, const GLfloat *params)
{
  if (uint8_t *p = sCommand(19)) {
    *p++ = ENVR_CombinerParameterfv;
    sPutFloats(sPut16(p, pname), params);
  }
}
void APIENTRY gfRec_glCombinerParameteriNV(GLenum pname, GLint param)
{
  // 1 + 2 + 4 = 7 bytes: unlike in gfRec_glTexEnvi, param keeps all 32 bits, so negative values
  // survive.
  if (uint8_t *p = sCommand(7)) {
    *p++ = ENVR_CombinerParameteri;
    sPut32(sPut16(p, pname), (uint32_t)param);
  }
}
void APIENTRY gfRec_glFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
  if (uint8_t *p = sCommand(9)) {
    *p++ = ENVR_FinalCombinerInput;
    sPut16(sPut16(sPut16(sPut16(p, variable), input), mapping), usage);
  }
}
void APIENTRY gfRec_glCombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat *params)
{
  if (uint8_t *p = sCommand(21)) {
    *p++ = ENVR_CombinerStageParameterfv;
    sPutFloats(sPut16(sPut16(p, stage), pname), params);
  }
}
void APIENTRY gfRec_glDisable(GLenum cap)
{
  if (uint8_t *p = sCommand(3)) {
    *p++ = ENVR_Disable;
    sPut16(p, cap);
  }
}
void APIENTRY gfRec_glEnable(GLenum cap)
{
  if (uint8_t *p = sCommand(3)) {
    *p++ = ENVR_Enable;
    sPut16(p, cap);
  }
}

// Makes the next texture-shader parse consult the renderer's feature flags again.
void gfNVResetChecks() { sTSReady = false; }

int gfNVLogErrors()
{
  int n = 0;
  // The error list ends with a null entry, and a null list counts as empty. The count returned is
  // what sRecord uses to reject a recording.
  for (const char *const *e = gfNVParseErrors(); e && *e; e++, n++)
    gfHostLog(3, "%s", *e);
  return n;
}

void gfNVParse(const char *text, TArray<uint8_t> *list)
{
  // Null text is treated as empty and so ends in the invalid-string error below.
  if (!text)
    text = "";
  // The parser works on a private copy, freed at the end, so the caller's text stays as it is for
  // later binds.
  char *copy = gfEfCopyText(text, "gfNVParse");
  // An earlier parse's errors are never reported again.
  gfNVParseClearErrors();
  if (!copy) {
    gfNVParseAddError("Out of memory");
    return;
  }
  gNVRecordList = list;
  // Exactly seven characters decide the kind of program, and the parsers start at copy + 7, just
  // behind them.
  bool rc = !strncmp(copy, "!!RC1.0", 7), ts = !strncmp(copy, "!!TS1.0", 7);
  const char *fail = nullptr;
  if (rc) {
    if (!glCombinerParameterfvNV && !(sFeatures() & RFT_REGISTER_COMBINERS))
      fail = "Unable to initialize GL_NV_register_combiners";
    else if (!glCombinerStageParameterfvNV)
      fail = "Unable to initialize GL_NV_register_combiners2";
  } else if (ts) {
    // Once a check has succeeded, sTSReady lets later parses through without the feature flag
    // until gfNVResetChecks.
    if (!sTSReady && !(sFeatures() & RFT_TEXTURE_SHADERS))
      fail = "Unable to initialize GL_NV_texture_shader";
    else
      sTSReady = true;
  } else {
    fail = "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0";
  }
  if (fail) {
    gfNVParseAddError(fail);
  } else {
    // Redirecting comes after the checks above, so they test the driver's real entry points and a
    // failure has nothing to restore.
    SSavedEntries saved;
    if (list)
      sRedirect(&saved);
    // The table holds the addresses of the variables, not their values, so the parser follows the
    // redirection without a second table.
    gfNVParseSetCalls(&sParserCalls);
    gfNVParseClearErrors();
    if (rc)
      gfNVParseCombiners(copy + 7, 1);
    else
      gfNVParseTexShaders(copy + 7, 1);
    if (list)
      sRestore(saved);
  }
  // sRecord's list is a local variable; leaving its address here would dangle once that function
  // returns.
  gNVRecordList = nullptr;
  gfHostFree(copy);
}

// Returns 1 on reaching ENVR_End and 0 for a null list or an unknown opcode. Commands already
// replayed by then stay in effect.
int gfNVReplay(const uint8_t *list)
{
  if (!list)
    return 0;
  SReader r{list};
  GLfloat v[4];
  for (;;) {
    uint8_t op = *r.p++;
    switch (op) {
    case ENVR_End: return 1;
    case ENVR_TexEnvi: {
      // Fields go into locals first because C++ leaves the evaluation order of call arguments
      // open. At most one read may therefore stand inside a call.
      GLenum t = r.u16(), n = r.u16();
      sCall(glTexEnvi, t, n, (GLint)r.u16());
      break;
    }
    case ENVR_TexEnvf: {
      GLenum t = r.u16(), n = r.u16();
      sCall(glTexEnvf, t, n, r.f32());
      break;
    }
    case ENVR_TexEnvfv: {
      GLenum t = r.u16(), n = r.u16();
      r.f32x4(v);
      sCall(glTexEnvfv, t, n, (const GLfloat *)v);
      break;
    }
    case ENVR_ActiveTexture: sCall(glActiveTextureARB, r.u16()); break;
    case ENVR_CombinerInput: {
      GLenum a[6];
      for (GLenum &e : a)
        e = r.u16();
      sCall(glCombinerInputNV, a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    }
    case ENVR_CombinerOutput: {
      GLenum a[7];
      for (GLenum &e : a)
        e = r.u16();
      // The flags are read straight from the bytes, so the reader has to be moved on by hand
      // before the next opcode.
      GLboolean ab = r.p[0], cd = r.p[1], mux = r.p[2];
      r.p += 3;
      sCall(glCombinerOutputNV, a[0], a[1], a[2], a[3], a[4], a[5], a[6], ab, cd, mux);
      break;
    }
    case ENVR_CombinerParameterfv: {
      GLenum n = r.u16();
      r.f32x4(v);
      sCall(glCombinerParameterfvNV, n, (const GLfloat *)v);
      break;
    }
    case ENVR_CombinerParameteri: {
      GLenum n = r.u16();
      // The cast brings back the sign: a recorded -1 is stored as 0xFFFFFFFF and comes out as -1.
      sCall(glCombinerParameteriNV, n, (GLint)r.u32());
      break;
    }
    case ENVR_FinalCombinerInput: {
      GLenum a[4];
      for (GLenum &e : a)
        e = r.u16();
      sCall(glFinalCombinerInputNV, a[0], a[1], a[2], a[3]);
      break;
    }
    case ENVR_CombinerStageParameterfv: {
      GLenum s = r.u16(), n = r.u16();
      r.f32x4(v);
      sCall(glCombinerStageParameterfvNV, s, n, (const GLfloat *)v);
      break;
    }
    case ENVR_Disable: sCall(glDisable, r.u16()); break;
    case ENVR_Enable: sCall(glEnable, r.u16()); break;
    // An unknown opcode has no known length, so the next command cannot be found and the replay
    // has to stop.
    default: return 0;
    }
  }
}

CPShader_GL::~CPShader_GL()
{
  // The shader owns both texts and both lists, each a separate allocation.
  gfHostFree(mpTSScript);
  gfHostFree(mpRCScript);
  gfHostFree(mpTSList);
  gfHostFree(mpRCList);
}

int CPShader_GL::mfCompile(char *text, SEffector *ef)
{
  KOR_GUARD
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  // A result of 0 or less ends the loop, whether the section is used up or an entry is not
  // recognised.
  while (cursor && (id = gfGetKeyword(&cursor, sPSKeywords, &name, &value)) > 0) {
    bool shader = id == PK_TShaderStat || id == PK_TShaderDyn;
    // The kept text begins at the header, so anything before it is dropped and the seven-character
    // test in gfNVParse is met.
    const char *start = value ? strstr(value, shader ? "!!TS1.0" : "!!RC1.0") : nullptr;
    if (!start) {
      EF_LOG(3, shader ? "Invalid Texture Shader script in effector '%s'\n"
                       : "Invalid Register Combiners script in effector '%s'\n",
             sEfName(ef));
      // A bad entry is skipped without failing the compile; the remaining entries are still read
      // and the result is 1.
      continue;
    }
    if (shader && !(sFeatures() & RFT_TEXTURE_SHADERS)) {
      if (gSystemInfo.mLog)
        gSystemInfo.mLog->mfWarning("Render device doesn't support texture shaders (Effector '%s')\n", sEfName(ef));
      continue;
    }
    // A later entry of the same kind replaces the text.
    char **script = shader ? &mpTSScript : &mpRCScript;
    // The old text is freed first, or a repeated entry would leak it.
    gfHostFree(*script);
    *script = gfEfCopyText(start, "CPShader_GL");
    // A dynamic program is never recorded by mfCreate, so mfSet parses its text at each bind.
    if (id == PK_TShaderDyn)
      mFlags |= PSF_TSDYNAMIC;
    if (id == PK_CombinersDyn)
      mFlags |= PSF_RCDYNAMIC;
  }
  return 1;
  KOR_UNGUARD("CPShader_GL::mfCompile")
}

int CPShader_GL::mfCreate()
{
  // A second call must not record again: it would overwrite the list pointers and leak the lists.
  if (mbCreated)
    return 1;
  // Set whatever becomes of the recording, since a shader whose list is null can still bind from
  // its text.
  mbCreated = 1;
  if (mpTSScript && !(mFlags & PSF_TSDYNAMIC))
    mpTSList = sRecord(mpTSScript);
  if (mpRCScript && !(mFlags & PSF_RCDYNAMIC))
    mpRCList = sRecord(mpRCScript);
  return 1;
}

int CPShader_GL::mfSet(int on)
{
  // The one case that returns 0. Parse errors during a bind are only logged.
  if (!mbCreated)
    return 0;
  if (!on) {
    // A device without the extension takes its enumerant as an error.
    if (sFeatures() & RFT_REGISTER_COMBINERS)
      sCall(glDisable, (GLenum)GL_REGISTER_COMBINERS_NV);
    if (sFeatures() & RFT_TEXTURE_SHADERS)
      sCall(glDisable, (GLenum)GL_TEXTURE_SHADER_NV);
    return 1;
  }
  // The recorded list is preferred; the text is parsed only when there is none. A shader without
  // combiners leaves that unit's state untouched.
  if (mpRCList)
    gfNVReplay(mpRCList);
  else if (mpRCScript)
    sParseAndLog(mpRCScript);
  if (mpRCList || mpRCScript)
    sCall(glEnable, (GLenum)GL_REGISTER_COMBINERS_NV);
  if (mpTSList || mpTSScript) {
    sCall(glEnable, (GLenum)GL_TEXTURE_SHADER_NV);
    if (mpTSList)
      gfNVReplay(mpTSList);
    else
      sParseAndLog(mpTSScript);
  }
  return 1;
}

CPShader_GL *CPShader_GL::mfForName(const char *name, int mustExist)
{
  return THWRegistry<CPShader_GL>::mfForName(gPShaders, name, mustExist, "Couldn't find Pixel Shader '%s'\n");
}

void CPShader_GL::mfRemove(CPShader_GL *shader) { THWRegistry<CPShader_GL>::mfRemove(gPShaders, shader); }

// mfFreeResources calls this only under EFR_All, so a close that keeps data leaves the shaders and
// their lists in place. The lists hold enumerants and numbers, no function addresses, and
// gfNVReplay reads the entry points afresh, so they still work after another library is loaded.
void CPShader_GL::mfClearAll() { THWRegistry<CPShader_GL>::mfClearAll(gPShaders); }
