// Vertex and pixel shaders: declaration bodies, the vertex declaration
// tokens, creation on the device at the first reference, selection with the
// parameter records, and the registries.
#include "ShadersD3D.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "D3DX8.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "Render3DD3D.h"
#include "Script.h"

// gfReleaseShaderHandles checks entries of both lists for null, so code that walks them should do
// the same.
TArray<CPShader_D3D *> gPShaders;
TArray<CVProgram_D3D *> gVPrograms;

namespace {

// One set of ids serves both keyword tables, which lets mfCompileEntry handle the common entries
// for either kind. They start at 1 because the tables end with id 0.
enum { SK_Script = 1, SK_StatParam, SK_DynParam, SK_Declarations };
const SKeywordDesc sPSKeywords[] = {
    {SK_Script, "Script"},
    {SK_StatParam, "StatParam"},
    {SK_DynParam, "DynParam"},
    {0, nullptr},
};
const SKeywordDesc sVPKeywords[] = {
    {SK_Declarations, "Declarations"},
    {SK_Script, "Script"},
    {SK_StatParam, "StatParam"},
    {SK_DynParam, "DynParam"},
    {0, nullptr},
};

// The ids and the keyword table both expand from this one list, so a token added here gets its id
// and its word together. It also needs a case in sDeclToken, whose default rejects it.
#define KOR_DECL_TOKENS(X)                            \
  X(DT_Dword, 1, "DWORD")                             \
  X(DT_StreamTess, 2, "D3DVSD_STREAM_TESS")           \
  X(DT_Stream, 3, "D3DVSD_STREAM")                    \
  X(DT_Const, 4, "D3DVSD_CONST")                      \
  X(DT_End, 5, "D3DVSD_END")                          \
  X(DT_Nop, 6, "D3DVSD_NOP")                          \
  X(DT_Skip, 7, "D3DVSD_SKIP")                        \
  X(DT_TessNormal, 8, "D3DVSD_TESSNORMAL")            \
  X(DT_TessUV, 9, "D3DVSD_TESSUV")                    \
  X(DT_Reg, 10, "D3DVSD_REG")
enum { KOR_DECL_TOKENS(KOR_KEYWORD_ID) };
const SKeywordDesc sDeclKeywords[] = {KOR_DECL_TOKENS(KOR_KEYWORD_ROW){0, nullptr}};

struct SNamedValue
{
  const char *mName;
  int mValue;
};
// Register 2 has no name here, but sRegToken also takes plain numbers and can reach it.
const SNamedValue sVertexRegs[] = {
    {"D3DVSDE_POSITION", 0},   {"D3DVSDE_BLENDWEIGHT", 1}, {"D3DVSDE_NORMAL", 3},    {"D3DVSDE_PSIZE", 4},
    {"D3DVSDE_DIFFUSE", 5},    {"D3DVSDE_SPECULAR", 6},    {"D3DVSDE_TEXCOORD0", 7}, {"D3DVSDE_TEXCOORD1", 8},
    {"D3DVSDE_TEXCOORD2", 9},  {"D3DVSDE_TEXCOORD3", 10},  {"D3DVSDE_TEXCOORD4", 11}, {"D3DVSDE_TEXCOORD5", 12},
    {"D3DVSDE_TEXCOORD6", 13}, {"D3DVSDE_TEXCOORD7", 14},  {nullptr, 0},
};
const SNamedValue sVertexTypes[] = {
    {"D3DVSDT_FLOAT1", 0},   {"D3DVSDT_FLOAT2", 1}, {"D3DVSDT_FLOAT3", 2}, {"D3DVSDT_FLOAT4", 3},
    {"D3DVSDT_D3DCOLOR", 4}, {"D3DVSDT_UBYTE4", 5}, {nullptr, 0},
};

// Largest operands the tokens have room for.
enum { DECL_MAX_REG = 15, DECL_MAX_STREAM = 15, DECL_MAX_CONST = 95, DECL_MAX_CONSTCOUNT = 15 };

// Gives the messages an empty name when there is no effector.
const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

IDirect3DDevice8 *sDevice() { return gRendererD3D ? gRendererD3D->mpDevice : nullptr; }

// The next blank-separated word of text (at most 67 characters kept);
// false when there is none.
bool sNextWord(const char **text, char word[68])
{
  const char *p = *text ? *text : "";
  // Commas count as blanks, so "3, 7" and "3 7" read the same.
  p += strspn(p, " \t\r\n,");
  size_t n = strcspn(p, " \t\r\n,");
  if (!n)
    return false;
  // The copy may run on past the word; the zero written at n cuts it there. The caller's text
  // moves by the full length n, so a word too long for the buffer is still skipped whole.
  gfEfCopyBounded(word, 67, p);
  if (n < 68)
    word[n] = 0;
  *text = p + n;
  return true;
}

bool sFindName(const SNamedValue *table, const char *word, int *value)
{
  // Case is ignored. When nothing matches, value is left alone, which is why sRegToken starts its
  // results at -1.
  for (; table->mName; table++)
    if (!strcasecmp(table->mName, word)) {
      *value = table->mValue;
      return true;
    }
  return false;
}

// The next integer of a value, moving past it; false when it is missing or
// outside 0..max.
bool sReadInt(const char **text, int *out, int max)
{
  char w[68];
  if (!sNextWord(text, w))
    return false;
  *out = gfGetInt(w);
  // The number is stored even when it is out of range, so callers must go by the result, not by
  // out.
  return *out >= 0 && *out <= max;
}

// The D3DVSD_REG token of "(register type)", or false with its message.
bool sRegToken(const char *text, SEffector *ef, uint32_t *token)
{
  // A missing word stays empty, matches no name and so ends in one of the messages below.
  char reg[68] = "", type[68] = "";
  sNextWord(&text, reg);
  sNextWord(&text, type);
  int r = -1, t = -1;
  // A leading digit means a register number from 0 to 15; a larger one is turned into -1 and
  // reported like an unknown name.
  if (reg[0] >= '0' && reg[0] <= '9') {
    r = gfGetInt(reg);
    if (r > DECL_MAX_REG)
      r = -1;
  } else {
    sFindName(sVertexRegs, reg, &r);
  }
  if (r < 0) {
    EF_LOG(3, "Unknown Vertex register '%s' for token D3DVSD_REG in Vertex Shader Declarations for Effector '%s'\n",
           reg, sEfName(ef));
    return false;
  }
  // The type goes into the bits from 16 up and the register into the lowest ones: D3DVSDE_NORMAL
  // (3) with D3DVSDT_FLOAT3 (2) gives 0x40020003.
  if (!sFindName(sVertexTypes, type, &t)) {
    EF_LOG(3,
           "Unknown Vertex register type '%s' for token D3DVSD_REG in Vertex Shader Declarations for Effector '%s'\n",
           type, sEfName(ef));
    return false;
  }
  *token = 0x40000000u | ((uint32_t)t << 16) | (uint32_t)r;
  return true;
}

// The token of one declaration entry; false when it gives none.
bool sDeclToken(int id, const char *value, SEffector *ef, uint32_t *token)
{
  int a = 0, b = 0;
  bool ok = true;
  switch (id) {
  // Taken as written, with no range check: this is how the data words after a D3DVSD_CONST get
  // into the list.
  case DT_Dword: *token = (uint32_t)gfGetInt(value); return true;
  case DT_StreamTess: *token = 0x30000000u; return true;
  case DT_End: *token = 0xFFFFFFFFu; return true;
  case DT_Nop: *token = 0; return true;
  case DT_Reg: return sRegToken(value, ef, token);
  case DT_Stream:
    ok = sReadInt(&value, &a, DECL_MAX_STREAM);
    *token = 0x20000000u | (uint32_t)a;
    break;
  // First address, then count: "10 2" gives 0x8400000A. Eight data words, four for each constant,
  // have to follow it.
  case DT_Const:
    ok = sReadInt(&value, &a, DECL_MAX_CONST) && sReadInt(&value, &b, DECL_MAX_CONSTCOUNT);
    *token = 0x80000000u | ((uint32_t)b << 25) | (uint32_t)a;
    break;
  // It shares the top three bits with D3DVSD_REG; bit 28 tells them apart. A skip of 3 gives
  // 0x50030000.
  case DT_Skip:
    ok = sReadInt(&value, &a, DECL_MAX_REG);
    *token = 0x50000000u | ((uint32_t)a << 16);
    break;
  case DT_TessNormal:
    // Input register, then output register: "3 7" gives 0x60320007.
    ok = sReadInt(&value, &a, DECL_MAX_REG) && sReadInt(&value, &b, DECL_MAX_REG);
    *token = 0x60020000u | ((uint32_t)a << 20) | (uint32_t)b;
    break;
  case DT_TessUV:
    ok = sReadInt(&value, &a, DECL_MAX_REG);
    *token = 0x70010000u | (uint32_t)a;
    break;
  default: return false;
  }
  // An operand outside its field would spill into the token's other bits.
  if (!ok)
    EF_LOG(3, "Invalid value for token %s in Vertex Shader Declarations for Effector '%s' (skipping)\n",
           gfKeywordWord(sDeclKeywords, id), sEfName(ef));
  return ok;
}

// The device reads a declaration up to its end token: a list that stops
// early (or inside a constant's data) is completed, so it never reads past
// the array.
void sTerminate(TArray<uint32_t> &decl, SEffector *ef)
{
  int i = 0, n = decl.Num();
  // The walk goes from token to token and steps over data, so a data word of 0xFFFFFFFF is not
  // mistaken for the end.
  while (i < n && decl[i] != 0xFFFFFFFFu) {
    uint32_t t = decl[i];
    i++;
    // The top three bits are the token type. Type 4 carries constants of four words each, and type
    // 5 is an extension with its own word count.
    if ((t >> 29) == 4)
      i += (int)((t >> 25) & 0xF) * 4;
    else if ((t >> 29) == 5)
      i += (int)((t >> 24) & 0x1F);
  }
  // The walk stopped inside the list, so it found a real end token.
  if (i < n)
    return;
  EF_LOG(3, "Vertex Shader Declarations without D3DVSD_END for Effector '%s' (ended)\n", sEfName(ef));
  // i passes the end when constant data is cut short. A constant token for 2 constants followed by
  // 5 words gives i = 9 with 6 entries: three zeros are added, then the end token at index 9.
  while (decl.Num() < i)
    decl.Add(0);
  decl.Add(0xFFFFFFFFu);
}

void sAddParam(TArray<SVPParam> &list, char *value, SEffector *ef)
{
  SVPParam param;
  if (!gfEfCompileParam(&param, value, ef))
    return;
  // An unchanged count after Add shows that the list did not take the parameter. It is then freed
  // here; otherwise the list keeps it until the destructor frees it.
  int before = list.Num();
  list.Add(param);
  if (list.Num() == before)
    gfEfFreeParam(&param);
}

CVProgram *sVPForName(const char *name, int mustExist) { return CVProgram_D3D::mfForName(name, mustExist); }
// The shared interface passes base pointers. The downcast holds because the objects come from this
// renderer's own mfForName.
void sVPRemove(CVProgram *p) { CVProgram_D3D::mfRemove(static_cast<CVProgram_D3D *>(p)); }
CPShader *sPSForName(const char *name, int mustExist) { return CPShader_D3D::mfForName(name, mustExist); }
void sPSRemove(CPShader *p) { CPShader_D3D::mfRemove(static_cast<CPShader_D3D *>(p)); }

} // namespace

const SEfHWProgramOps gD3DHWProgramOps = {sVPForName, sVPRemove, sPSForName, sPSRemove};

// ---- What both kinds share.

template <class B, bool V> TShaderD3D<B, V>::~TShaderD3D()
{
  gfHostFree(mpScript);
  gfEfFreeParams(&mStatParams);
  gfEfFreeParams(&mDynParams);
  mfReleaseHandle();
}

template <class B, bool V> void TShaderD3D<B, V>::mfReleaseHandle()
{
  IDirect3DDevice8 *device = sDevice();
  // Only a shader that had a handle is marked lost, so mfSet does not retry one that never
  // assembled. With no device left the handle is simply forgotten.
  if (mHandle) {
    if (device) {
      if (V)
        device->DeleteVertexShader(mHandle);
      else
        device->DeletePixelShader(mHandle);
    }
    mHandle = 0;
    mbHandleLost = 1;
  }
}

template <class B, bool V> void TShaderD3D<B, V>::mfSelect(IDirect3DDevice8 *device, unsigned handle)
{
  // In Direct3D 8 the same call takes a shader handle or a fixed vertex format code. A vertex
  // shader is therefore switched off by giving a format, while a pixel shader is switched off with
  // 0.
  if (V)
    device->SetVertexShader(handle ? handle : (unsigned)D3DFVF_XYZ);
  else
    device->SetPixelShader(handle);
}

template <class B, bool V> void TShaderD3D<B, V>::mfLoad(IDirect3DDevice8 *device, const TArray<SVPParam> &params)
{
  float v[4];
  for (int i = 0; i < params.Num(); i++) {
    // Evaluated anew at each load, then written as four floats to the single constant register
    // mReg.
    gfEfEvalParam(params[i], v);
    if (V)
      device->SetVertexShaderConstant((DWORD)params[i].mReg, v, 1);
    else
      device->SetPixelShaderConstant((DWORD)params[i].mReg, v, 1);
  }
}

template <class B, bool V> bool TShaderD3D<B, V>::mfMakeHandle(IDirect3DDevice8 *device)
{
  LPD3DXBUFFER code = nullptr;
  if (FAILED(D3DXAssembleShader(mpScript, (UINT)strlen(mpScript), 0, nullptr, &code, nullptr)) || !code)
    return false;
  DWORD handle = 0;
  HRESULT hr;
  // The pixel shader instance must not compile this branch: it has no declaration, and the cast
  // would be invalid for it.
  if constexpr (V) {
    const TArray<uint32_t> &decl = static_cast<CVProgram_D3D *>(this)->mDeclaration;
    hr = device->CreateVertexShader(decl.Num() ? (const DWORD *)decl.mpData : nullptr,
                                    (const DWORD *)code->GetBufferPointer(), &handle, 0);
  } else {
    hr = device->CreatePixelShader((const DWORD *)code->GetBufferPointer(), &handle);
  }
  // The device has taken its own copy of the code, so the buffer goes before the result is tested
  // and neither path leaks it.
  code->Release();
  if (FAILED(hr))
    return false;
  mHandle = handle;
  mfSelect(device, mHandle);
  // Static parameters are loaded here only, once for each handle made; mfSet loads just the
  // dynamic ones.
  mfLoad(device, mStatParams);
  // Deselecting leaves the fixed pipeline with a plain position format.
  mfSelect(device, 0);
  return true;
}

template <class B, bool V> int TShaderD3D<B, V>::mfCreate()
{
  if (mbCreated)
    return 1;
  // A shader that failed is not tried again.
  mbCreated = 1;
  IDirect3DDevice8 *device = sDevice();
  if (!mpScript || !device)
    return 0;
  return mfMakeHandle(device) ? 1 : 0;
}

template <class B, bool V> int TShaderD3D<B, V>::mfSet(int on)
{
  IDirect3DDevice8 *device = sDevice();
  // mfCreate has to come first: until it has run, mfSet changes nothing and returns 0.
  if (!mbCreated || !device)
    return 0;
  if (!on) {
    mfSelect(device, 0);
    return 1;
  }
  // A shader of a released device is made again on this one.
  if (mbHandleLost && mpScript) {
    // Cleared before the attempt, so a shader that fails to rebuild is not assembled again on
    // every mfSet.
    mbHandleLost = 0;
    mfMakeHandle(device);
  }
  if (V)
    device->SetVertexShader(mHandle);
  else
    device->SetPixelShader(mHandle);
  // This comes after a possible rebuild, because mfMakeHandle ends by deselecting the shader.
  mfLoad(device, mDynParams);
  return 1;
}

template <class B, bool V>
int TShaderD3D<B, V>::mfCompileEntry(char **cursor, const SKeywordDesc *table, SEffector *ef, char **value)
{
  char *name = nullptr;
  *value = nullptr;
  int id = *cursor ? gfGetKeyword(cursor, table, &name, value) : KW_END;
  // The end of the text and any negative id both become -1, which leaves -2 free to mean a bad
  // script.
  if (id == KW_END || id < 0)
    return -1;
  switch (id) {
  case SK_Script: {
    // The script is kept from its version marker on, and whatever stands before it is dropped. A
    // text without the marker for this kind of shader is refused.
    const char *start = *value ? strstr(*value, V ? "vs.1.0" : "ps.1.0") : nullptr;
    if (!start) {
      EF_LOG(3, "Invalid script\n");
      return -2;
    }
    // A second Script entry replaces the first, while parameter entries add up in their lists.
    gfHostFree(mpScript);
    mpScript = gfEfCopyText(start, V ? "CVProgram_D3D" : "CPShader_D3D");
    break;
  }
  case SK_StatParam: sAddParam(mStatParams, *value, ef); break;
  case SK_DynParam: sAddParam(mDynParams, *value, ef); break;
  default: break;
  }
  // The id goes back to the caller so that it can handle the entries of its own kind, such as
  // Declarations.
  return id;
}

// The member bodies are in this source file, so both instances are generated here for the other
// sources to link against.
template class TShaderD3D<CPShader, false>;
template class TShaderD3D<CVProgram, true>;

// ---- Pixel shaders.

int CPShader_D3D::mfCompile(char *text, SEffector *ef)
{
  KOR_GUARD
  char *cursor = text, *value;
  int id;
  // A bad script ends the compilation with 0, but entries read before it stay in the object.
  while ((id = mfCompileEntry(&cursor, sPSKeywords, ef, &value)) != -1)
    if (id == -2)
      return 0;
  return 1;
  KOR_UNGUARD("CPShader_D3D::mfCompile")
}

CPShader_D3D *CPShader_D3D::mfForName(const char *name, int findOnly)
{
  return THWRegistry<CPShader_D3D>::mfForName(gPShaders, name, findOnly, "Couldn't find Pixel Shader '%s'\n");
}

void CPShader_D3D::mfRemove(CPShader_D3D *shader) { THWRegistry<CPShader_D3D>::mfRemove(gPShaders, shader); }

void CPShader_D3D::mfClearAll() { THWRegistry<CPShader_D3D>::mfClearAll(gPShaders); }

// ---- Vertex programs.

CVProgram_D3D::~CVProgram_D3D() { mDeclaration.Free(); }

int CVProgram_D3D::mfCompile(char *text, SEffector *ef)
{
  KOR_GUARD
  char *cursor = text, *value;
  int id;
  while ((id = mfCompileEntry(&cursor, sVPKeywords, ef, &value)) != -1) {
    if (id == -2)
      return 0;
    // mfCompileEntry has already dealt with the other keywords.
    if (id != SK_Declarations)
      continue;
    // An empty Declarations entry is only reported; the entries after it are still compiled.
    if (gfEfMissing(value) || !value[strspn(value, " \t\r\n")])
      EF_LOG(3, "Missing parameters for Declarations in Effector '%s'\n", sEfName(ef));
    else
      mfCompileDeclarations(value, ef);
  }
  return 1;
  KOR_UNGUARD("CVProgram_D3D::mfCompile")
}

int CVProgram_D3D::mfCompileDeclarations(char *text, SEffector *ef)
{
  KOR_GUARD
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, sDeclKeywords, &name, &value)) != KW_END) {
    uint32_t token;
    // Unknown words and tokens that sDeclToken refuses are left out, and the rest of the
    // declaration goes on.
    if (id > 0 && sDeclToken(id, gfEfArg(value, name), ef, &token))
      mDeclaration.Add(token);
  }
  // With no tokens the array stays empty, and mfMakeHandle then passes a null declaration.
  if (!mDeclaration.Num())
    return 0;
  // Must come before Shrink, since it may still add words.
  sTerminate(mDeclaration, ef);
  mDeclaration.Shrink();
  return 1;
  KOR_UNGUARD("CVProgram_D3D::mfCompileDeclarations")
}

CVProgram_D3D *CVProgram_D3D::mfForName(const char *name, int findOnly)
{
  return THWRegistry<CVProgram_D3D>::mfForName(gVPrograms, name, findOnly, "Couldn't find VertexProgram '%s'\n");
}

void CVProgram_D3D::mfRemove(CVProgram_D3D *program) { THWRegistry<CVProgram_D3D>::mfRemove(gVPrograms, program); }

void CVProgram_D3D::mfClearAll() { THWRegistry<CVProgram_D3D>::mfClearAll(gVPrograms); }

// Only the device handles go. Scripts, declarations and parameters stay, and the lost mark makes
// the next mfSet build each shader again. The handles are deleted on the device only while the
// renderer still has one.
void gfReleaseShaderHandles()
{
  for (int i = 0; i < gPShaders.Num(); i++)
    if (gPShaders[i])
      gPShaders[i]->mfReleaseHandle();
  for (int i = 0; i < gVPrograms.Num(); i++)
    if (gVPrograms[i])
      gVPrograms[i]->mfReleaseHandle();
}
