// The recorder's own answers: WGL over Mesa, the extension text, and the
// state of the vendor extensions Mesa does not have (register combiners,
// texture shaders, vertex programs, vertex array range, fences, 3dfx gamma,
// pixel buffers, paletted textures), kept so that what is set reads back.
// Tracked matrices are read from the recorder's matrix stacks
// (RecorderMatrices.cpp).
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RecorderInternal.h"

using namespace kordrv;

namespace {
// Vendor enumerants the recorder answers itself.
enum : GLenum
{
  GL_REGISTER_COMBINERS_NV = 0x8522,
  GL_MAX_GENERAL_COMBINERS_NV = 0x854D,
  GL_NUM_GENERAL_COMBINERS_NV = 0x854E,
  GL_TEXTURE_SHADER_NV = 0x86DE,
  GL_VERTEX_PROGRAM_NV = 0x8620,
  GL_VERTEX_ARRAY_RANGE_NV_ = 0x851D,
  GL_FENCE_STATUS_NV = 0x84F3,
  GL_FENCE_CONDITION_NV = 0x84F4,
  GL_PROGRAM_LENGTH_NV = 0x8627,
  GL_PROGRAM_TARGET_NV = 0x8646,
  GL_PROGRAM_RESIDENT_NV = 0x8647,
  GL_TRACK_MATRIX_NV = 0x8648,
  GL_TRACK_MATRIX_TRANSFORM_NV = 0x8649,
  GL_PROGRAM_ERROR_POSITION_NV = 0x864B,
  GL_COLOR_TABLE_WIDTH = 0x80D9,
};

// The names are one space-separated text made of joined literals. Each piece but the last ends
// with a space: without it the names on either side of the join would fuse into one when sNames
// splits the text at spaces.
const char kVendorExtensions[] =
    "GL_EXT_paletted_texture GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader "
    "GL_NV_vertex_program GL_NV_vertex_array_range GL_NV_fence GL_NV_texgen_emboss GL_SGIX_depth_texture "
    "GL_SGIX_shadow WGL_EXT_swap_control WGL_ARB_pixel_format WGL_ARB_make_current_read WGL_ARB_pbuffer "
    "WGL_3DFX_gamma_control";

struct SCombinerInput
{
  GLenum mInput, mMapping, mUsage;
};
// rCombinerOutputNV fills this by position from a braced list, so the fields have to stay in the
// order of that function's arguments.
struct SCombinerOutput
{
  GLenum mAB, mCD, mSum, mScale, mBias;
  GLboolean mABDot, mCDDot, mMux;
};
// A record can exist before any text is loaded, from rGenProgramsNV or rBindProgramNV. An empty
// mText marks such a name, and rIsProgramNV does not count it as a program yet.
struct SProgram
{
  GLenum mTarget = 0;
  std::string mText;
};

// A paletted texture object: its palette (RGBA entries) and the colour
// indices of each level it holds as indices (by sKey(image target, level)),
// which Mesa holds expanded through the palette: a new palette expands them
// again, as a driver with paletted textures recolours them.
struct SIndexLevel
{
  // The image target, so one face for a cube map, not the palette target: sExpandAgain hands it
  // straight to glTexSubImage2D.
  GLenum mTarget;
  GLint mLevel;
  GLsizei mWidth, mHeight;
  std::vector<uint8_t> mIndices; // rows of mWidth, unpadded
};
struct SPalettedTexture
{
  // Four bytes an entry, so the entry count is the size divided by four. Empty until the first
  // colour table arrives, and then every index looks up as zeros.
  std::vector<uint8_t> mPalette;
  std::map<uint64_t, SIndexLevel> mLevels;
};

// All the state kept in this file. gfResetVendorState starts it anew by assigning a fresh object
// over it, so a member that owns something outside itself, like mAgpBlocks, has to be released
// there first, and one that must outlive a reset has to be carried over by hand.
struct SVendor
{
  // Tells an empty script from no script: when set, mScript is the whole extension list even if it
  // has no names in it.
  bool mbScripted = false;
  std::string mScript;
  // Owns the characters behind the pointer rGetString returns for GL_EXTENSIONS, so that pointer
  // holds only until the next such query or a reset.
  std::string mText; // the answer last handed out
  std::set<GLenum> mEnabled;
  std::set<GLenum> mClientEnabled;
  // By parameter name: four values for the two constant colours, one for anything else.
  std::map<GLenum, std::vector<GLfloat>> mCombinerParams;
  std::map<uint64_t, SCombinerInput> mCombinerInputs;
  std::map<uint64_t, SCombinerOutput> mCombinerOutputs;
  std::map<GLenum, SCombinerInput> mFinalInputs;
  std::map<uint64_t, std::vector<GLfloat>> mStageParams;
  std::map<uint64_t, GLint> mShaderEnv;
  // One counter for both programs and fences, so a generated name is never given out twice between
  // resets. It starts at 1 because 0 stands for no program.
  GLuint mNextName = 1;
  std::map<GLuint, SProgram> mPrograms;
  GLuint mBoundProgram = 0;
  // By sKey(target, register), each with exactly four values; the readers index 0 to 3 without
  // looking at the size.
  std::map<uint64_t, std::vector<GLdouble>> mProgramParams;
  // By sKey(target, first register of the four): the matrix and its transform. A matrix of 0 means
  // the registers are no longer tracked.
  std::map<uint64_t, std::pair<GLenum, GLenum>> mTracking;
  // Where the next program loads report their error (-1: none).
  GLint mProgramErrorPosition = -1;
  std::map<GLuint, std::pair<GLenum, bool>> mFences; // condition, done
  // The blocks rAllocateMemoryNV handed out and that are still to be freed. rFreeMemoryNV frees
  // nothing that is not in here.
  std::set<void *> mAgpBlocks;
  const void *mRange = nullptr;
  GLsizei mRangeLength = 0;
  uint16_t mGamma[3][256];
  std::map<uint64_t, SPalettedTexture> mPaletted; // by sKey(palette target, texture name)
  int mSwapInterval = 0;
  HDC mReadDC = nullptr;
  std::string mWGLText;    // the WGL extension text last handed out
  // The bit numbers are the positions in kStringProcs.
  int mHiddenStrings = 0; // bit 0: the ARB extension-text function, bit 1: the EXT one

  // mGamma has no initialiser of its own, so without this call a ramp read before one is set would
  // be indeterminate.
  SVendor() { resetGamma(); }
  // The straight ramp over the full 16 bits. The factor 257 takes 255 exactly to 65535 (255 *
  // 257), and 128 to 32896; a factor of 256 would stop at 65280.
  void resetGamma()
  {
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < 256; i++)
        mGamma[c][i] = (uint16_t)(i * 257);
  }
};
SVendor sVendorState;
SVendor *const sV = &sVendorState;

// Packs up to three values into one map key, 20 bits apart. Keys are distinct as long as b and c
// stay below 2^20, which 16-bit enumerants do. For example target 0x8620 and register 5 give
// 0x8620 << 40 with 5 << 20 below it, and c stays 0.
uint64_t sKey(GLenum a, GLenum b, GLenum c = 0) { return ((uint64_t)a << 40) ^ ((uint64_t)b << 20) ^ c; }

// The type F is the caller's word alone, nothing checks it against the function. Callers test the
// result for null before they call it.
template <class F> F sMesa(const char *name) { return reinterpret_cast<F>(gfMesaProc(name)); }

// Decides whether a capability is kept here or goes to Mesa. The whole range 0x8500 to 0x86FF is
// taken as vendor values except 0x8513, the cube map target, which Mesa draws with and so has to
// be told about. rEnable, rDisable and rIsEnabled must all ask this same test, or a capability
// would be set in one place and read in the other.
bool sVendorCap(GLenum cap)
{
  return cap == GL_REGISTER_COMBINERS_NV || cap == GL_TEXTURE_SHADER_NV || cap == GL_VERTEX_PROGRAM_NV ||
         (cap >= 0x8500 && cap < 0x8700 && cap != 0x8513);
}

// ---- core functions with vendor values

const GLubyte *rGetString(GLenum name)
{
  // Answered before Mesa is asked, so the list offered is the recorder's own and is there without
  // a current context too. The text is built again at each query, since gfSetExtensions may have
  // changed it.
  if (name == GL_EXTENSIONS) {
    sV->mText = korrec::gfGLExtensions();
    return (const GLubyte *)sV->mText.c_str();
  }
  auto mesa = sMesa<const GLubyte *(*)(GLenum)>("glGetString");
  const GLubyte *s = gfCurrentContext() && mesa ? mesa(name) : nullptr;
  if (s)
    return s;
  // Reached without a context, without Mesa's glGetString, or when Mesa answers null. The strings
  // are literals, so these pointers stay good.
  switch (name) {
  case GL_VENDOR: return (const GLubyte *)"Kor";
  case GL_RENDERER: return (const GLubyte *)"GLRecorder";
  case GL_VERSION: return (const GLubyte *)"1.1";
  default: return nullptr;
  }
}

void rEnable(GLenum cap)
{
  if (sVendorCap(cap))
    sV->mEnabled.insert(cap);
  else if (auto f = sMesa<void (*)(GLenum)>("glEnable"))
    f(cap);
}
void rDisable(GLenum cap)
{
  if (sVendorCap(cap))
    sV->mEnabled.erase(cap);
  else if (auto f = sMesa<void (*)(GLenum)>("glDisable"))
    f(cap);
}
GLboolean rIsEnabled(GLenum cap)
{
  if (sVendorCap(cap))
    return (GLboolean)(sV->mEnabled.count(cap) ? GL_TRUE : GL_FALSE);
  auto f = sMesa<GLboolean (*)(GLenum)>("glIsEnabled");
  return f ? f(cap) : (GLboolean)GL_FALSE;
}
void rEnableClientState(GLenum a)
{
  // The vertex array range is the only client state kept here; the ordinary arrays have to reach
  // Mesa, which reads them when it draws.
  if (a == GL_VERTEX_ARRAY_RANGE_NV_)
    sV->mClientEnabled.insert(a);
  else if (auto f = sMesa<void (*)(GLenum)>("glEnableClientState"))
    f(a);
}
void rDisableClientState(GLenum a)
{
  if (a == GL_VERTEX_ARRAY_RANGE_NV_)
    sV->mClientEnabled.erase(a);
  else if (auto f = sMesa<void (*)(GLenum)>("glDisableClientState"))
    f(a);
}
void rTexEnvi(GLenum target, GLenum pname, GLint v)
{
  // Only the texture shader target is kept here. The other targets, such as the ordinary texture
  // environment, are Mesa's to apply.
  if (target == GL_TEXTURE_SHADER_NV)
    sV->mShaderEnv[sKey(target, pname)] = v;
  else if (auto f = sMesa<void (*)(GLenum, GLenum, GLint)>("glTexEnvi"))
    f(target, pname, v);
}
void rGetTexEnviv(GLenum target, GLenum pname, GLint *v)
{
  if (target == GL_TEXTURE_SHADER_NV) {
    auto it = sV->mShaderEnv.find(sKey(target, pname));
    // A value that was never set reads as 0.
    if (v)
      *v = it == sV->mShaderEnv.end() ? 0 : it->second;
  } else if (auto f = sMesa<void (*)(GLenum, GLenum, GLint *)>("glGetTexEnviv")) {
    f(target, pname, v);
  }
}
// The vendor values come first, because they are kept here and not in Mesa. Whatever is left goes
// to Mesa if a context is current.
void rGetIntegerv(GLenum pname, GLint *v)
{
  if (!v)
    return;
  if (pname == GL_MAX_GENERAL_COMBINERS_NV) {
    *v = 8;
    return;
  }
  if (pname == GL_PROGRAM_ERROR_POSITION_NV) {
    *v = sV->mProgramErrorPosition;
    return;
  }
  // The count is stored by glCombinerParameter*NV under this same name, as a float. Setting it to
  // 3 stores {3.0f} and reads back as 3; before any setting it reads as 1.
  if (pname == GL_NUM_GENERAL_COMBINERS_NV) {
    auto it = sV->mCombinerParams.find(pname);
    *v = it == sV->mCombinerParams.end() || it->second.empty() ? 1 : (GLint)it->second[0];
    return;
  }
  // Mesa is asked only with a current context. Without one, names other than the two limits below
  // leave the caller's value as it was.
  auto f = sMesa<void (*)(GLenum, GLint *)>("glGetIntegerv");
  if (f && gfCurrentContext()) {
    f(pname, v);
    return;
  }
  // Without a context the limits of a small card of the time.
  if (pname == GL_MAX_TEXTURE_UNITS_ARB)
    *v = 2;
  else if (pname == GL_MAX_TEXTURE_SIZE)
    *v = 2048;
}

// ---- register combiners

void rCombinerParameterfvNV(GLenum p, const GLfloat *v)
{
  int n = p == 0x852A || p == 0x852B ? 4 : 1; // constant colours have four
  if (v)
    sV->mCombinerParams[p].assign(v, v + n);
}
void rCombinerParameterfNV(GLenum p, GLfloat v) { rCombinerParameterfvNV(p, &v); }
// Copies into a local array of four first. Only the two constant colours have four integers behind
// v, so v[1] to v[3] are read for those alone; for another name the caller may have passed a
// single integer.
void rCombinerParameterivNV(GLenum p, const GLint *v)
{
  if (!v)
    return;
  GLfloat f[4] = {(GLfloat)v[0], 0, 0, 0};
  if (p == 0x852A || p == 0x852B)
    for (int i = 1; i < 4; i++)
      f[i] = (GLfloat)v[i];
  rCombinerParameterfvNV(p, f);
}
void rCombinerParameteriNV(GLenum p, GLint v) { rCombinerParameterfNV(p, (GLfloat)v); }
// Kept by stage, portion and variable together, so each input of each stage has its own record.
// Setting one again replaces it whole.
void rCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
  sV->mCombinerInputs[sKey(stage, portion, variable)] = {input, mapping, usage};
}
void rCombinerOutputNV(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                       GLboolean abDot, GLboolean cdDot, GLboolean mux)
{
  sV->mCombinerOutputs[sKey(stage, portion)] = {ab, cd, sum, scale, bias, abDot, cdDot, mux};
}
void rFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
  sV->mFinalInputs[variable] = {input, mapping, usage};
}
// An input that was never set reads as 0 for each name. 0x8542 picks the input and 0x8543 the
// mapping; any other name reads the usage.
void rGetCombinerInputParameterivNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname, GLint *v)
{
  auto it = sV->mCombinerInputs.find(sKey(stage, portion, variable));
  if (!v)
    return;
  *v = 0;
  if (it != sV->mCombinerInputs.end())
    *v = (GLint)(pname == 0x8542 ? it->second.mInput : pname == 0x8543 ? it->second.mMapping : it->second.mUsage);
}
// Goes through the integer form, so both forms always agree. The local starts at 0 and is always
// passed, so the integer form never sees a null here. Enumerants this small convert to float
// exactly.
void rGetCombinerInputParameterfvNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname, GLfloat *v)
{
  GLint i = 0;
  rGetCombinerInputParameterivNV(stage, portion, variable, pname, &i);
  if (v)
    *v = (GLfloat)i;
}
void rGetCombinerOutputParameterivNV(GLenum stage, GLenum portion, GLenum pname, GLint *v)
{
  auto it = sV->mCombinerOutputs.find(sKey(stage, portion));
  if (!v)
    return;
  *v = 0;
  if (it == sV->mCombinerOutputs.end())
    return;
  // Each name picks the field that rCombinerOutputNV stored. A name not listed leaves the 0
  // written above.
  const SCombinerOutput &o = it->second;
  switch (pname) {
  case 0x854A: *v = (GLint)o.mAB; break;
  case 0x854B: *v = (GLint)o.mCD; break;
  case 0x854C: *v = (GLint)o.mSum; break;
  case 0x8548: *v = (GLint)o.mScale; break;
  case 0x8549: *v = (GLint)o.mBias; break;
  case 0x8545: *v = o.mABDot; break;
  case 0x8546: *v = o.mCDDot; break;
  case 0x8547: *v = o.mMux; break;
  default: break;
  }
}
void rGetCombinerOutputParameterfvNV(GLenum stage, GLenum portion, GLenum pname, GLfloat *v)
{
  GLint i = 0;
  rGetCombinerOutputParameterivNV(stage, portion, pname, &i);
  if (v)
    *v = (GLfloat)i;
}
void rGetFinalCombinerInputParameterivNV(GLenum variable, GLenum pname, GLint *v)
{
  auto it = sV->mFinalInputs.find(variable);
  if (!v)
    return;
  *v = 0;
  if (it != sV->mFinalInputs.end())
    *v = (GLint)(pname == 0x8542 ? it->second.mInput : pname == 0x8543 ? it->second.mMapping : it->second.mUsage);
}
void rGetFinalCombinerInputParameterfvNV(GLenum variable, GLenum pname, GLfloat *v)
{
  GLint i = 0;
  rGetFinalCombinerInputParameterivNV(variable, pname, &i);
  if (v)
    *v = (GLfloat)i;
}
// Always copies four floats, and rGetCombinerStageParameterfvNV counts on it: it reads four from
// whatever is stored.
void rCombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat *v)
{
  if (v)
    sV->mStageParams[sKey(stage, pname)].assign(v, v + 4);
}
void rGetCombinerStageParameterfvNV(GLenum stage, GLenum pname, GLfloat *v)
{
  auto it = sV->mStageParams.find(sKey(stage, pname));
  if (v)
    for (int i = 0; i < 4; i++)
      v[i] = it == sV->mStageParams.end() ? 0.0f : it->second[(size_t)i];
}
// ---- vertex programs

void rGenProgramsNV(GLsizei n, GLuint *ids)
{
  // A null array or a count of zero or less makes no names.
  for (GLsizei i = 0; ids && i < n; i++) {
    ids[i] = sV->mNextName++;
    // Indexing the map is what makes the record. It reserves the name with no text, so
    // rIsProgramNV still says no until rLoadProgramNV gives it some.
    sV->mPrograms[ids[i]];
  }
}
void rDeleteProgramsNV(GLsizei n, const GLuint *ids)
{
  for (GLsizei i = 0; ids && i < n; i++)
    sV->mPrograms.erase(ids[i]);
}
void rBindProgramNV(GLenum target, GLuint id)
{
  sV->mBoundProgram = id;
  // Binding a name that was never generated makes its record, as a program may choose its own
  // names. Name 0 unbinds and gets no record.
  if (id)
    sV->mPrograms[id].mTarget = target;
}
GLboolean rIsProgramNV(GLuint id)
{
  auto it = sV->mPrograms.find(id);
  return it != sV->mPrograms.end() && !it->second.mText.empty() ? GL_TRUE : GL_FALSE;
}
// Name 0, a negative length, or a length without text changes nothing. The text is stored as it
// comes and not parsed, so the error position a caller reads afterwards is the one set through
// KorRecSetProgramError, whatever the text says. Loading a name again replaces its text and
// target.
void rLoadProgramNV(GLenum target, GLuint id, GLsizei len, const GLubyte *text)
{
  if (!id || len < 0 || (len && !text))
    return;
  SProgram &p = sV->mPrograms[id];
  p.mTarget = target;
  // Taken by length, not up to a zero byte: the text need not be terminated.
  p.mText.assign((const char *)text, (size_t)len);
}
void rGetProgramivNV(GLuint id, GLenum pname, GLint *v)
{
  auto it = sV->mPrograms.find(id);
  if (!v)
    return;
  *v = 0;
  if (it == sV->mPrograms.end())
    return;
  // The length counts the stored bytes with no terminator, the same number that
  // rGetProgramStringNV copies out, so a caller can size its buffer from it. An unknown program or
  // name reads as 0.
  if (pname == GL_PROGRAM_LENGTH_NV)
    *v = (GLint)it->second.mText.size();
  else if (pname == GL_PROGRAM_TARGET_NV)
    *v = (GLint)it->second.mTarget;
  else if (pname == GL_PROGRAM_RESIDENT_NV)
    *v = 1;
}
// Writes no terminator. The buffer must hold as many bytes as GL_PROGRAM_LENGTH_NV reports; an
// unknown program leaves it untouched.
void rGetProgramStringNV(GLuint id, GLenum, GLubyte *text)
{
  auto it = sV->mPrograms.find(id);
  if (text && it != sV->mPrograms.end())
    memcpy(text, it->second.mText.data(), it->second.mText.size());
}
GLboolean rAreProgramsResidentNV(GLsizei n, const GLuint *ids, GLboolean *resident)
{
  for (GLsizei i = 0; ids && resident && i < n; i++)
    resident[i] = sV->mPrograms.count(ids[i]) ? GL_TRUE : GL_FALSE;
  return GL_TRUE;
}
// The other parameter setters all end here, so registers are kept as four doubles whichever form
// set them.
void rProgramParameter4dNV(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w)
{
  sV->mProgramParams[sKey(target, index)] = {x, y, z, w};
}
void rProgramParameter4fNV(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
  rProgramParameter4dNV(target, index, x, y, z, w);
}
void rProgramParameter4fvNV(GLenum target, GLuint index, const GLfloat *v)
{
  if (v)
    rProgramParameter4dNV(target, index, v[0], v[1], v[2], v[3]);
}
void rProgramParameter4dvNV(GLenum target, GLuint index, const GLdouble *v)
{
  if (v)
    rProgramParameter4dNV(target, index, v[0], v[1], v[2], v[3]);
}
// Sets n registers in a row from packed groups of four. With index 10 and n 2, v[0] to v[3] go to
// register 10 and v[4] to v[7] to register 11.
void rProgramParameters4fvNV(GLenum target, GLuint index, GLsizei n, const GLfloat *v)
{
  for (GLsizei i = 0; v && i < n; i++)
    rProgramParameter4fvNV(target, index + (GLuint)i, v + 4 * i);
}
void rProgramParameters4dvNV(GLenum target, GLuint index, GLsizei n, const GLdouble *v)
{
  for (GLsizei i = 0; v && i < n; i++)
    rProgramParameter4dvNV(target, index + (GLuint)i, v + 4 * i);
}
// A tracked matrix fills four registers from its first, a multiple of four.
bool sTrackedParameter(GLenum target, GLuint index, GLdouble *v)
{
  // Clearing the low two bits finds the first register of the block, and the bits cleared are the
  // matrix row. Register 6 looks up the tracking at 4 and reads row 2. When tracking was ended the
  // matrix is 0, which gfTrackedRow refuses, so the caller falls back to the stored value; v is
  // written only on success.
  auto it = sV->mTracking.find(sKey(target, index & ~3u));
  return it != sV->mTracking.end() && korrec::gfTrackedRow(it->second.first, it->second.second, (int)(index & 3u), v);
}
void rGetProgramParameterdvNV(GLenum target, GLuint index, GLenum, GLdouble *v)
{
  // A tracked register takes its row from the matrix stacks as they stand now, ahead of any value
  // stored for it. The stored value counts only when the register is not tracked, and one never
  // set reads as zeros.
  if (!v || sTrackedParameter(target, index, v))
    return;
  auto it = sV->mProgramParams.find(sKey(target, index));
  for (int i = 0; i < 4; i++)
    v[i] = it == sV->mProgramParams.end() ? 0.0 : it->second[(size_t)i];
}
void rGetProgramParameterfvNV(GLenum target, GLuint index, GLenum pname, GLfloat *v)
{
  // Read through a local in doubles, so the double form always has somewhere to write; v is tested
  // only when the values are copied out.
  GLdouble d[4];
  rGetProgramParameterdvNV(target, index, pname, d);
  for (int i = 0; v && i < 4; i++)
    v[i] = (GLfloat)d[i];
}
// Addresses are multiples of four below the 96 registers; an untracked
// matrix leaves its last values in the registers.
void rTrackMatrixNV(GLenum target, GLuint address, GLenum matrix, GLenum transform)
{
  if (address % 4 || address >= 96)
    return;
  // The rows have to be taken before the tracking entry is replaced below, since sTrackedParameter
  // reads that entry. Ending the tracking at address 4 stores rows 0 to 3 of the old matrix, as
  // they are at this moment, in registers 4 to 7; later matrix changes no longer reach them.
  if (matrix == 0)
    for (GLuint r = 0; r < 4; r++) {
      GLdouble row[4];
      if (sTrackedParameter(target, address + r, row))
        sV->mProgramParams[sKey(target, address + r)].assign(row, row + 4);
    }
  sV->mTracking[sKey(target, address)] = {matrix, transform};
}
void rGetTrackMatrixivNV(GLenum target, GLuint address, GLenum pname, GLint *v)
{
  // Looked up by the address as given, so only the first register of a tracked block answers; an
  // address inside the block reads as 0.
  auto it = sV->mTracking.find(sKey(target, address));
  if (!v)
    return;
  *v = 0;
  if (it != sV->mTracking.end())
    *v = (GLint)(pname == GL_TRACK_MATRIX_NV ? it->second.first
                 : pname == GL_TRACK_MATRIX_TRANSFORM_NV ? it->second.second : 0);
}

// ---- vertex array range and fences

void *rAllocateMemoryNV(GLsizei size, GLfloat, GLfloat, GLfloat)
{
  if (size <= 0)
    return nullptr;
  void *p = calloc(1, (size_t)size);
  if (p)
    sV->mAgpBlocks.insert(p);
  return p;
}
void rFreeMemoryNV(void *p)
{
  // Erasing first tells whether the block is ours: null, a foreign pointer or a block already
  // freed is not in the set and is left alone.
  if (sV->mAgpBlocks.erase(p))
    free(p);
}
void rVertexArrayRangeNV(GLsizei length, const void *pointer)
{
  sV->mRange = pointer;
  sV->mRangeLength = length;
}
void rFlushVertexArrayRangeNV() {}
void rGenFencesNV(GLsizei n, GLuint *ids)
{
  for (GLsizei i = 0; ids && i < n; i++) {
    ids[i] = sV->mNextName++;
    // A condition of 0 marks a name that was generated but never set, which rIsFenceNV does not
    // count as a fence.
    sV->mFences[ids[i]] = {0, true};
  }
}
void rDeleteFencesNV(GLsizei n, const GLuint *ids)
{
  for (GLsizei i = 0; ids && i < n; i++)
    sV->mFences.erase(ids[i]);
}
GLboolean rIsFenceNV(GLuint f)
{
  auto it = sV->mFences.find(f);
  return it != sV->mFences.end() && it->second.first ? GL_TRUE : GL_FALSE;
}
// Starts the fence as not done. GL_FENCE_STATUS_NV reads 0 from here until rTestFenceNV or
// rFinishFenceNV marks it; reading the status does not itself complete it.
void rSetFenceNV(GLuint f, GLenum condition) { sV->mFences[f] = {condition, false}; }
// A software device is done at once: the first test finds the fence passed.
GLboolean rTestFenceNV(GLuint f)
{
  // A fence the recorder does not know counts as passed, so a loop that waits on it ends.
  auto it = sV->mFences.find(f);
  if (it == sV->mFences.end())
    return GL_TRUE;
  it->second.second = true;
  return GL_TRUE;
}
void rFinishFenceNV(GLuint f)
{
  auto it = sV->mFences.find(f);
  if (it != sV->mFences.end())
    it->second.second = true;
}
void rGetFenceivNV(GLuint f, GLenum pname, GLint *v)
{
  // Unlike the other getters here, an unknown fence leaves the caller's value untouched instead of
  // writing 0.
  auto it = sV->mFences.find(f);
  if (!v || it == sV->mFences.end())
    return;
  *v = pname == GL_FENCE_STATUS_NV ? (it->second.second ? 1 : 0)
       : pname == GL_FENCE_CONDITION_NV ? (GLint)it->second.first : 0;
}

// ---- paletted textures

// Palettes are kept as RGBA, whatever order the table came in. The
// extension keeps a palette with each texture object (the one bound to the
// target when the table is given), not with the target: each texture draws
// through its own.
const GLenum kBGRA = 0x80E1;
const GLenum kUnpackAlignment = 0x0CF5;
const GLenum kTexture2D = 0x0DE1, kBinding2D = 0x8069;
const GLenum kCubeMap = 0x8513, kBindingCubeMap = 0x8514, kCubeFirstFace = 0x8515, kCubeLastFace = 0x851A;

// Where component k of an entry in the format stands in the RGBA entry.
size_t sRGBAIndex(GLenum format, int k) { return (size_t)(format == kBGRA && k < 3 ? 2 - k : k); }
// The bytes one table entry takes in the caller's data.
int sComps(GLenum format) { return format == GL_RGBA || format == kBGRA ? 4 : 3; }

// The palette target of an image target (a cube face's is the cube map's).
GLenum sPaletteTarget(GLenum target)
{
  // The six faces share one texture object and so one palette: face 0x8517 gives 0x8513.
  return target >= kCubeFirstFace && target <= kCubeLastFace ? kCubeMap : target;
}

// The texture object bound to the palette target on the active unit, as
// Mesa has it (bound inside a display list too); 0 for other targets.
GLuint sBound(GLenum paletteTarget)
{
  // Mesa is asked each time, so bindings need no copy here that could fall out of step. Without a
  // context the name stays 0.
  GLenum binding = paletteTarget == kTexture2D ? kBinding2D : paletteTarget == kCubeMap ? kBindingCubeMap : 0;
  GLint name = 0;
  auto get = sMesa<void (*)(GLenum, GLint *)>("glGetIntegerv");
  if (binding && get && gfCurrentContext())
    get(binding, &name);
  return (GLuint)name;
}

// The bound texture's record, made when asked for.
SPalettedTexture &sTexture(GLenum paletteTarget)
{
  // Indexing makes an empty record for a texture that has none. Use this where something is about
  // to be stored, and sFindTexture where a texture without a palette or indices should stay
  // without a record.
  return sV->mPaletted[sKey(paletteTarget, sBound(paletteTarget))];
}
SPalettedTexture *sFindTexture(GLenum paletteTarget)
{
  auto it = sV->mPaletted.find(sKey(paletteTarget, sBound(paletteTarget)));
  return it == sV->mPaletted.end() ? nullptr : &it->second;
}

// Entries from first on, count of them, in the format given, into the palette.
void sPutEntries(std::vector<uint8_t> &pal, size_t first, size_t count, GLenum format, const uint8_t *p)
{
  const int comps = sComps(format);
  for (size_t i = 0; i < count; i++)
    for (int k = 0; k < comps; k++)
      pal[4 * (first + i) + sRGBAIndex(format, k)] = p[i * (size_t)comps + (size_t)k];
}

size_t sUnpackAlignment()
{
  // 4 is GL's initial value and stays if Mesa gives no answer.
  GLint align = 4;
  if (auto get = sMesa<void (*)(GLenum, GLint *)>("glGetIntegerv"))
    get(kUnpackAlignment, &align);
  // Only the four values GL allows are let through; sPadded divides by the result, so a 0 must not
  // get out.
  return align == 1 || align == 2 || align == 4 || align == 8 ? (size_t)align : 4;
}
// Rounds up to the next multiple: 5 bytes at alignment 4 take 8, and 8 stay 8.
size_t sPadded(size_t bytes, size_t align) { return (bytes + align - 1) / align * align; }

// The RGBA rows, padded to the unpack alignment, of w x h indices whose rows
// lie inStride apart, through the palette. An index past the palette reads
// as zeros.
std::vector<uint8_t> sLookUp(const std::vector<uint8_t> *palette, GLsizei w, GLsizei h, const uint8_t *in,
                             size_t inStride)
{
  // Mesa unpacks this buffer under the same alignment the program set for its indices, so the rows
  // have to be padded to match. Three pixels are 12 bytes, which at alignment 8 make rows of 16;
  // at 4 or less RGBA rows need no padding.
  const size_t outStride = sPadded((size_t)w * 4, sUnpackAlignment());
  std::vector<uint8_t> out(outStride * (size_t)(h > 0 ? h : 0), 0);
  for (size_t y = 0; in && w > 0 && y < (size_t)h; y++)
    for (size_t x = 0; x < (size_t)w; x++) {
      size_t i = in[y * inStride + x];
      // The whole entry must lie in the palette. With 16 entries, 64 bytes, index 15 ends at 64
      // and is copied, while index 16 would end at 68 and keeps the zeros the buffer was filled
      // with.
      if (palette && 4 * i + 4 <= palette->size())
        memcpy(&out[y * outStride + 4 * x], &(*palette)[4 * i], 4);
    }
  return out;
}

// The levels the bound texture holds as indices, expanded again through its
// palette (after the palette changed).
void sExpandAgain(const SPalettedTexture &t)
{
  // Goes to Mesa's function directly, not through rTexSubImage2D. The texture whose record is
  // given must be the one bound now, since glTexSubImage2D writes to the bound one; both callers
  // look the record up through the binding.
  auto f = sMesa<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *)>(
      "glTexSubImage2D");
  if (!f)
    return;
  for (const auto &kv : t.mLevels) {
    const SIndexLevel &l = kv.second;
    // The kept rows have no padding, so the stride is the width itself, unlike the program's own
    // rows.
    std::vector<uint8_t> rgba = sLookUp(&t.mPalette, l.mWidth, l.mHeight, l.mIndices.data(), (size_t)l.mWidth);
    f(l.mTarget, l.mLevel, 0, 0, l.mWidth, l.mHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
}

void rColorTableEXT(GLenum target, GLenum, GLsizei width, GLenum format, GLenum type, const GLvoid *data)
{
  // Only byte tables with data are taken, at most 65536 entries, as many as a 16-bit index can
  // name.
  if (width <= 0 || width > 65536 || type != GL_UNSIGNED_BYTE || !data)
    return;
  SPalettedTexture &t = sTexture(target);
  // Filled with 255 first, so that a table without alpha gives opaque entries: sPutEntries then
  // writes only the three colour bytes. The old palette is replaced whole, its size included.
  t.mPalette.assign((size_t)width * 4, 255);
  sPutEntries(t.mPalette, 0, (size_t)width, format, (const uint8_t *)data);
  // Must follow the new entries: levels loaded before their palette, or under another one, get
  // their colours here.
  sExpandAgain(t);
}
void rColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type, const GLvoid *data)
{
  SPalettedTexture *t = sFindTexture(target);
  if (!t || type != GL_UNSIGNED_BYTE || !data || start < 0 || count < 0)
    return;
  // The range is taken whole or not at all, and the palette never grows here. With 16 entries, 64
  // bytes, start 12 and count 4 reach 64 and fit; count 5 would reach 68 and is refused. Adding in
  // size_t keeps the sum of two ints from overflowing.
  if (((size_t)start + (size_t)count) * 4 <= t->mPalette.size()) {
    sPutEntries(t->mPalette, (size_t)start, (size_t)count, format, (const uint8_t *)data);
    sExpandAgain(*t);
  }
}
void rGetColorTableEXT(GLenum target, GLenum format, GLenum type, GLvoid *data)
{
  SPalettedTexture *t = sFindTexture(target);
  if (!data || type != GL_UNSIGNED_BYTE || !t)
    return;
  const int comps = sComps(format);
  uint8_t *out = (uint8_t *)data;
  // Writes every entry packed, in the order asked for, so data must have room for the table's
  // width times three or four bytes. Asking for RGB leaves the alpha out.
  for (size_t i = 0; i < t->mPalette.size() / 4; i++)
    for (int k = 0; k < comps; k++)
      out[i * (size_t)comps + (size_t)k] = t->mPalette[4 * i + sRGBAIndex(format, k)];
}
void rGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint *v)
{
  SPalettedTexture *t = sFindTexture(target);
  // The width is the one parameter answered; any other, or a texture without a record, reads as 0.
  if (v)
    *v = pname == GL_COLOR_TABLE_WIDTH && t ? (GLint)(t->mPalette.size() / 4) : 0;
}
void rGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat *v)
{
  GLint i = 0;
  rGetColorTableParameterivEXT(target, pname, &i);
  if (v)
    *v = (GLfloat)i;
}

// The extension takes images of colour indices (internal formats
// COLOR_INDEX1..16_EXT, pixels of format COLOR_INDEX); Mesa has no paletted
// textures and refuses them, so they go on as RGBA looked up in the
// texture's palette, and the indices are kept for a palette to come.
bool sIndexImage(GLenum format, GLenum type) { return format == GL_COLOR_INDEX && type == GL_UNSIGNED_BYTE; }

void rTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                 GLenum format, GLenum type, const GLvoid *data)
{
  auto f = sMesa<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *)>(
      "glTexImage2D");
  if (!f)
    return;
  // The range runs from COLOR_INDEX1_EXT to COLOR_INDEX16_EXT.
  const bool indexFormat = internalFormat >= 0x80E2 && internalFormat <= 0x80E7;
  const GLenum paletteTarget = sPaletteTarget(target);
  if (!indexFormat || !sIndexImage(format, type) || w < 0 || h < 0 || w > 65536 || h > 65536) {
    // The level holds colours now, not indices.
    if (SPalettedTexture *t = sFindTexture(paletteTarget))
      t->mLevels.erase(sKey(target, (GLenum)level));
    f(target, level, internalFormat, w, h, border, format, type, data);
    return;
  }
  SPalettedTexture &t = sTexture(paletteTarget);
  SIndexLevel &l = t.mLevels[sKey(target, (GLenum)level)];
  // The indices start as zeros, so a level made without data still has its full size for
  // rTexSubImage2D to fill in later.
  l = {target, level, w, h, std::vector<uint8_t>((size_t)w * (size_t)h, 0)};
  const uint8_t *in = (const uint8_t *)data;
  // The program's rows are padded to the unpack alignment while the kept ones are not: a width of
  // 5 at alignment 4 is read 8 bytes apart and stored 5 apart.
  const size_t inStride = sPadded((size_t)w, sUnpackAlignment());
  for (size_t y = 0; in && y < (size_t)h; y++)
    memcpy(&l.mIndices[y * (size_t)w], in + y * inStride, (size_t)w);
  // The palette may still be empty, and then the level goes up as zeros; rColorTableEXT uploads it
  // again once the colours are known.
  std::vector<uint8_t> rgba = sLookUp(&t.mPalette, w, h, in, inStride);
  // The internal format becomes GL_RGBA as well, since Mesa refuses the indexed ones. Null data
  // stays null, so Mesa makes the level without contents.
  f(target, level, GL_RGBA, w, h, border, GL_RGBA, GL_UNSIGNED_BYTE, data ? rgba.data() : nullptr);
}

void rTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                    const GLvoid *data)
{
  auto f = sMesa<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *)>(
      "glTexSubImage2D");
  if (!f)
    return;
  // The format of the pixels alone decides here, as the call carries no internal format. Colour
  // pixels go on to Mesa unchanged.
  if (!sIndexImage(format, type) || w < 0 || h < 0 || w > 65536 || h > 65536) {
    f(target, level, x, y, w, h, format, type, data);
    return;
  }
  SPalettedTexture *t = sFindTexture(sPaletteTarget(target));
  const uint8_t *in = (const uint8_t *)data;
  const size_t inStride = sPadded((size_t)w, sUnpackAlignment());
  if (t && in) {
    auto it = t->mLevels.find(sKey(target, (GLenum)level));
    // Only a part inside the level is kept (Mesa refuses any other).
    if (it != t->mLevels.end() && x >= 0 && y >= 0 && x + w <= it->second.mWidth && y + h <= it->second.mHeight)
      for (size_t row = 0; row < (size_t)h; row++)
        memcpy(&it->second.mIndices[((size_t)y + row) * (size_t)it->second.mWidth + (size_t)x], in + row * inStride,
               (size_t)w);
  }
  // Done whether or not the indices were kept, so that Mesa judges the position and size itself. A
  // texture without a record has no palette and gets zeros.
  std::vector<uint8_t> rgba = sLookUp(t ? &t->mPalette : nullptr, w, h, in, inStride);
  f(target, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data ? rgba.data() : nullptr);
}

// A deleted texture's palette and indices go with it (its name may come
// back for another texture).
void rDeleteTextures(GLsizei n, const GLuint *names)
{
  // A name does not tell which target the texture was bound to, so the keys of both are dropped;
  // erasing one that is not there does nothing.
  for (GLsizei i = 0; names && i < n; i++)
    for (GLenum target : {kTexture2D, kCubeMap})
      sV->mPaletted.erase(sKey(target, names[i]));
  if (auto f = sMesa<void (*)(GLsizei, const GLuint *)>("glDeleteTextures"))
    f(n, names);
}
// ---- WGL

HGLRC rCreateContext(HDC dc) { return gfCreateContext(dc); }
// Only the main plane, layer 0, can have a context.
HGLRC rCreateLayerContext(HDC dc, int layer) { return layer == 0 ? gfCreateContext(dc) : nullptr; }
BOOL rDeleteContext(HGLRC rc) { return gfDeleteContext(rc); }
BOOL rMakeCurrent(HDC dc, HGLRC rc)
{
  sV->mReadDC = dc;
  return gfMakeCurrent(dc, rc);
}
HGLRC rGetCurrentContext() { return gfCurrentContext(); }
HDC rGetCurrentDC() { return gfCurrentDC(); }
BOOL rShareLists(HGLRC a, HGLRC b) { return gfShareLists(a, b); }
BOOL rCopyContext(HGLRC, HGLRC, UINT) { return FALSE; }
const char *rGetExtensionsStringEXT()
{
  // Kept apart from mText, so this call leaves a pointer from glGetString intact. The pointer
  // returned here holds until the next call or a reset.
  sV->mWGLText = korrec::gfWGLExtensions();
  return sV->mWGLText.c_str();
}
const char *rGetExtensionsStringARB(HDC) { return rGetExtensionsStringEXT(); }
// The two extension-text functions are no entry points of the list: only
// wglGetProcAddress hands them out, as a WGL driver does.
const char *const kStringProcs[] = {"wglGetExtensionsStringARB", "wglGetExtensionsStringEXT"};
TGLProc rGetProcAddress(LPCSTR name)
{
  if (!name)
    return nullptr;
  // Settled before the general lookup, because these two have no recording entry to find. Each is
  // hidden by its own bit, so a program can be shown either one, both or neither.
  for (int i = 0; i < 2; i++)
    if (!strcmp(name, kStringProcs[i]))
      return (sV->mHiddenStrings & (1 << i)) ? nullptr
             : i ? reinterpret_cast<TGLProc>(&rGetExtensionsStringEXT)
                 : reinterpret_cast<TGLProc>(&rGetExtensionsStringARB);
  // Hands out the recording entry and not the function from sOwn, so calls made through the
  // pointer are recorded too.
  return !korrec::gfHiddenFromProcAddress(name) ? korrec::gfRecorderProc(name) : nullptr;
}
int rChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd)
{
  // A private surface has a single format, number 1, and is not put to the shared driver.
  // rGetPixelFormat and rChoosePixelFormatARB give the same number.
  return gfIsPrivateSurface(dc) ? 1 : gfChoosePixelFormat(dc, pfd);
}
int rDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd)
{
  return gfIsPrivateSurface(dc) ? 1 : gfDescribePixelFormat(dc, format, size, pfd);
}
BOOL rSetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd)
{
  // There is nothing to choose on a private surface, so any format is accepted.
  return gfIsPrivateSurface(dc) ? TRUE : gfSetPixelFormat(dc, format, pfd);
}
int rGetPixelFormat(HDC dc) { return gfIsPrivateSurface(dc) ? 1 : gfGetPixelFormat(dc); }
// The null device draws nothing, so it has nothing to present.
BOOL rSwapBuffers(HDC dc)
{
  // Only there to receive the surface; with the null device the answer is just what gfGetSurface
  // says about this device context.
  SSurface s;
  return korrec::gfForwarding() ? gfSwapBuffers(dc) : gfGetSurface(dc, &s);
}
BOOL rSwapIntervalEXT(int interval)
{
  sV->mSwapInterval = interval;
  return TRUE;
}
BOOL rGetDeviceGammaRamp3DFX(HDC, LPVOID ramp)
{
  if (!ramp)
    return FALSE;
  // The ramp is three runs of 256 16-bit values, 1536 bytes, and the caller's buffer must hold
  // them all. rSetDeviceGammaRamp3DFX reads the same amount.
  memcpy(ramp, sV->mGamma, sizeof(sV->mGamma));
  return TRUE;
}
BOOL rSetDeviceGammaRamp3DFX(HDC, LPVOID ramp)
{
  if (!ramp)
    return FALSE;
  memcpy(sV->mGamma, ramp, sizeof(sV->mGamma));
  return TRUE;
}

// One pixel format for everything: 32-bit colour, 24 depth, 8 stencil,
// window and pixel buffer.
BOOL rGetPixelFormatAttribivARB(HDC, int, int, UINT count, const int *attributes, int *values)
{
  // The format number is not looked at, since every format answers alike. An attribute not listed
  // reads as 0.
  for (UINT i = 0; attributes && values && i < count; i++) {
    switch (attributes[i]) {
    case 0x2000: values[i] = 1; break;  // number of formats
    case 0x2001:                        // draw to window
    case 0x202D:                        // draw to pbuffer
    case 0x2010:                        // support OpenGL
    case 0x2003: values[i] = 1; break;  // acceleration (full)
    case 0x2014: values[i] = 32; break; // colour bits
    case 0x2022: values[i] = 24; break; // depth bits
    case 0x2023: values[i] = 8; break;  // stencil bits
    case 0x201B: values[i] = 8; break;  // alpha bits
    default: values[i] = 0; break;
    }
  }
  return attributes && values ? TRUE : FALSE;
}
BOOL rGetPixelFormatAttribfvARB(HDC dc, int format, int layer, UINT count, const int *attributes, FLOAT *values)
{
  // Asks the integer form into a buffer of its own and converts, so both forms give the same
  // answers.
  std::vector<int> v(count);
  if (!rGetPixelFormatAttribivARB(dc, format, layer, count, attributes, v.data()) || !values)
    return FALSE;
  for (UINT i = 0; i < count; i++)
    values[i] = (FLOAT)v[i];
  return TRUE;
}
// The wished-for attributes are not weighed: format 1 is always the match, and it is reported only
// if the caller has room for at least one.
BOOL rChoosePixelFormatARB(HDC, const int *, const FLOAT *, UINT maxFormats, int *formats, UINT *numFormats)
{
  if (!numFormats)
    return FALSE;
  *numFormats = maxFormats > 0 ? 1 : 0;
  if (formats && maxFormats > 0)
    formats[0] = 1;
  return TRUE;
}
BOOL rMakeContextCurrentARB(HDC draw, HDC read, HGLRC rc)
{
  // The shared driver is given the drawing context only. The reading one is just remembered, and
  // only after the switch worked, so a failed call leaves the earlier one in place.
  BOOL ok = gfMakeCurrent(draw, rc);
  if (ok)
    sV->mReadDC = read;
  return ok;
}
HDC rGetCurrentReadDCARB() { return sV->mReadDC; }
// The pixel buffers are the shared driver's: they can be lost as Mesa's can.
HPBUFFERARB rCreatePbufferARB(HDC, int, int width, int height, const int *)
{
  // The format and the attribute list are not used; only the size counts.
  return gfCreatePbuffer(width, height);
}
// Accepted so that a program finds the entry point, but nothing is kept or passed on.
void rCullParameterdvSGI(GLenum, GLdouble *) {}
void rCullParameterfvSGI(GLenum, GLfloat *) {}

// The matrix stacks' entry points join the table.
std::map<std::string, TGLProc> sWithMatrices(std::map<std::string, TGLProc> m)
{
  // insert leaves an existing entry alone, so a function named in the table in sOwn would win over
  // one of the same name from gMatrixProcs. The null name ends the walk.
  for (const korrec::SOwnProc *p = korrec::gMatrixProcs; p->mName; p++)
    m.insert({p->mName, p->mProc});
  return m;
}

// The cast drops the function's type, so the compiler cannot tell whether it has the parameters of
// the entry point it is filed under; they have to be matched by eye.
#define KOR_OWN(name, fn) {name, reinterpret_cast<TGLProc>(fn)}
const std::map<std::string, TGLProc> &sOwn()
{
  // Built at the first call and not at start-up: gMatrixProcs lives in another source file and is
  // filled by function calls, and the order in which files set up their globals is not fixed.
  static const std::map<std::string, TGLProc> m = sWithMatrices({
      KOR_OWN("glGetString", rGetString),
      KOR_OWN("glEnable", rEnable),
      KOR_OWN("glDisable", rDisable),
      KOR_OWN("glIsEnabled", rIsEnabled),
      KOR_OWN("glEnableClientState", rEnableClientState),
      KOR_OWN("glDisableClientState", rDisableClientState),
      KOR_OWN("glTexEnvi", rTexEnvi),
      KOR_OWN("glGetTexEnviv", rGetTexEnviv),
      KOR_OWN("glGetIntegerv", rGetIntegerv),
      KOR_OWN("glCombinerParameterfvNV", rCombinerParameterfvNV),
      KOR_OWN("glCombinerParameterfNV", rCombinerParameterfNV),
      KOR_OWN("glCombinerParameterivNV", rCombinerParameterivNV),
      KOR_OWN("glCombinerParameteriNV", rCombinerParameteriNV),
      KOR_OWN("glCombinerInputNV", rCombinerInputNV),
      KOR_OWN("glCombinerOutputNV", rCombinerOutputNV),
      KOR_OWN("glFinalCombinerInputNV", rFinalCombinerInputNV),
      KOR_OWN("glGetCombinerInputParameterfvNV", rGetCombinerInputParameterfvNV),
      KOR_OWN("glGetCombinerInputParameterivNV", rGetCombinerInputParameterivNV),
      KOR_OWN("glGetCombinerOutputParameterfvNV", rGetCombinerOutputParameterfvNV),
      KOR_OWN("glGetCombinerOutputParameterivNV", rGetCombinerOutputParameterivNV),
      KOR_OWN("glGetFinalCombinerInputParameterfvNV", rGetFinalCombinerInputParameterfvNV),
      KOR_OWN("glGetFinalCombinerInputParameterivNV", rGetFinalCombinerInputParameterivNV),
      KOR_OWN("glCombinerStageParameterfvNV", rCombinerStageParameterfvNV),
      KOR_OWN("glGetCombinerStageParameterfvNV", rGetCombinerStageParameterfvNV),
      KOR_OWN("glGenProgramsNV", rGenProgramsNV),
      KOR_OWN("glDeleteProgramsNV", rDeleteProgramsNV),
      KOR_OWN("glBindProgramNV", rBindProgramNV),
      KOR_OWN("glIsProgramNV", rIsProgramNV),
      KOR_OWN("glLoadProgramNV", rLoadProgramNV),
      KOR_OWN("glGetProgramivNV", rGetProgramivNV),
      KOR_OWN("glGetProgramStringNV", rGetProgramStringNV),
      KOR_OWN("glAreProgramsResidentNV", rAreProgramsResidentNV),
      KOR_OWN("glProgramParameter4dNV", rProgramParameter4dNV),
      KOR_OWN("glProgramParameter4fNV", rProgramParameter4fNV),
      KOR_OWN("glProgramParameter4dvNV", rProgramParameter4dvNV),
      KOR_OWN("glProgramParameter4fvNV", rProgramParameter4fvNV),
      KOR_OWN("glProgramParameters4dvNV", rProgramParameters4dvNV),
      KOR_OWN("glProgramParameters4fvNV", rProgramParameters4fvNV),
      KOR_OWN("glGetProgramParameterdvNV", rGetProgramParameterdvNV),
      KOR_OWN("glGetProgramParameterfvNV", rGetProgramParameterfvNV),
      KOR_OWN("glTrackMatrixNV", rTrackMatrixNV),
      KOR_OWN("glGetTrackMatrixivNV", rGetTrackMatrixivNV),
      KOR_OWN("wglAllocateMemoryNV", rAllocateMemoryNV),
      KOR_OWN("wglFreeMemoryNV", rFreeMemoryNV),
      KOR_OWN("glVertexArrayRangeNV", rVertexArrayRangeNV),
      KOR_OWN("glFlushVertexArrayRangeNV", rFlushVertexArrayRangeNV),
      KOR_OWN("glGenFencesNV", rGenFencesNV),
      KOR_OWN("glDeleteFencesNV", rDeleteFencesNV),
      KOR_OWN("glIsFenceNV", rIsFenceNV),
      KOR_OWN("glSetFenceNV", rSetFenceNV),
      KOR_OWN("glTestFenceNV", rTestFenceNV),
      KOR_OWN("glFinishFenceNV", rFinishFenceNV),
      KOR_OWN("glGetFenceivNV", rGetFenceivNV),
      KOR_OWN("glColorTableEXT", rColorTableEXT),
      KOR_OWN("glTexImage2D", rTexImage2D),
      KOR_OWN("glTexSubImage2D", rTexSubImage2D),
      KOR_OWN("glColorSubTableEXT", rColorSubTableEXT),
      KOR_OWN("glDeleteTextures", rDeleteTextures),
      KOR_OWN("glGetColorTableEXT", rGetColorTableEXT),
      KOR_OWN("glGetColorTableParameterivEXT", rGetColorTableParameterivEXT),
      KOR_OWN("glGetColorTableParameterfvEXT", rGetColorTableParameterfvEXT),
      KOR_OWN("glCullParameterdvSGI", rCullParameterdvSGI),
      KOR_OWN("glCullParameterfvSGI", rCullParameterfvSGI),
      KOR_OWN("wglCreateContext", rCreateContext),
      KOR_OWN("wglCreateLayerContext", rCreateLayerContext),
      KOR_OWN("wglDeleteContext", rDeleteContext),
      KOR_OWN("wglMakeCurrent", rMakeCurrent),
      KOR_OWN("wglGetCurrentContext", rGetCurrentContext),
      KOR_OWN("wglGetCurrentDC", rGetCurrentDC),
      KOR_OWN("wglShareLists", rShareLists),
      KOR_OWN("wglCopyContext", rCopyContext),
      KOR_OWN("wglGetProcAddress", rGetProcAddress),
      KOR_OWN("wglChoosePixelFormat", rChoosePixelFormat),
      KOR_OWN("wglDescribePixelFormat", rDescribePixelFormat),
      KOR_OWN("wglSetPixelFormat", rSetPixelFormat),
      KOR_OWN("wglSwapBuffers", rSwapBuffers),
      KOR_OWN("ChoosePixelFormat", rChoosePixelFormat),
      KOR_OWN("DescribePixelFormat", rDescribePixelFormat),
      KOR_OWN("GetPixelFormat", rGetPixelFormat),
      KOR_OWN("SetPixelFormat", rSetPixelFormat),
      KOR_OWN("SwapBuffers", rSwapBuffers),
      KOR_OWN("wglSwapIntervalEXT", rSwapIntervalEXT),
      KOR_OWN("wglGetDeviceGammaRamp3DFX", rGetDeviceGammaRamp3DFX),
      KOR_OWN("wglSetDeviceGammaRamp3DFX", rSetDeviceGammaRamp3DFX),
      KOR_OWN("wglGetPixelFormatAttribivARB", rGetPixelFormatAttribivARB),
      KOR_OWN("wglGetPixelFormatAttribfvARB", rGetPixelFormatAttribfvARB),
      KOR_OWN("wglChoosePixelFormatARB", rChoosePixelFormatARB),
      KOR_OWN("wglMakeContextCurrentARB", rMakeContextCurrentARB),
      KOR_OWN("wglGetCurrentReadDCARB", rGetCurrentReadDCARB),
      KOR_OWN("wglCreatePbufferARB", rCreatePbufferARB),
      KOR_OWN("wglGetPbufferDCARB", gfPbufferDC),
      KOR_OWN("wglReleasePbufferDCARB", gfReleasePbufferDC),
      KOR_OWN("wglDestroyPbufferARB", gfDestroyPbuffer),
      KOR_OWN("wglQueryPbufferARB", gfQueryPbuffer),
  });
  return m;
}
#undef KOR_OWN
} // namespace

namespace korrec {
TGLProc gfOwnProc(const char *name)
{
  // A null name is looked up as an empty one, which the table does not have, so it answers null.
  auto it = sOwn().find(name ? name : "");
  return it == sOwn().end() ? nullptr : it->second;
}

std::string gfExtensions()
{
  // A scripted list replaces both Mesa's names and the vendor ones.
  if (sV->mbScripted)
    return sV->mScript;
  std::string mesa = gfMesaExtensions();
  // Without names from Mesa the joining space is left out too.
  return mesa.empty() ? kVendorExtensions : mesa + " " + kVendorExtensions;
}

// The names offered, split as a WGL driver answers them: GL_EXTENSIONS
// names the GL extensions and, of the WGL ones, only WGL_EXT_swap_control
// (which drivers list there too); the WGL text names every WGL one.
static std::string sNames(bool wgl)
{
  // The WGL text starts with the two extension-text extensions, which kVendorExtensions does not
  // list.
  std::string all = gfExtensions(), out = wgl ? "WGL_ARB_extensions_string WGL_EXT_extensions_string" : "";
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(' ', at);
    if (end == std::string::npos)
      end = all.size();
    // Two spaces in a row, or one at the start, give an empty name, which the test below drops.
    std::string name = all.substr(at, end - at);
    at = end + 1;
    // Searching back from position 0 can match only at the very start, so this is a prefix test.
    bool isWGL = name.rfind("WGL_", 0) == 0;
    if (!name.empty() && (wgl ? isWGL : !isWGL || name == "WGL_EXT_swap_control"))
      out += (out.empty() ? "" : " ") + name;
  }
  return out;
}
std::string gfGLExtensions() { return sNames(false); }
std::string gfWGLExtensions() { return sNames(true); }

void gfHideStringProc(const char *name, bool hidden)
{
  // Sets or clears only the bit of the name given: hiding the EXT function, position 1, adds 2 and
  // leaves the ARB bit as it was. Any other name, or null, does nothing.
  for (int i = 0; i < 2; i++)
    if (name && !strcmp(name, kStringProcs[i]))
      sV->mHiddenStrings = hidden ? sV->mHiddenStrings | (1 << i) : sV->mHiddenStrings & ~(1 << i);
}

void gfSetExtensions(const char *text)
{
  // Null goes back to the built-in list, while an empty text is a script that offers no
  // extensions.
  sV->mbScripted = text != nullptr;
  sV->mScript = text ? text : "";
}

void gfResetVendorState()
{
  // The blocks must be freed before the state is replaced, since the set is the only record of
  // them. Pointers a program still holds from wglAllocateMemoryNV end here.
  for (void *p : sV->mAgpBlocks)
    free(p);
  gfDestroyPbuffers();
  gfResetMatrices();
  // A new object brings the defaults: the straight gamma ramp, names from 1 again, no program
  // error and both extension-text functions visible. Only the extension script is carried over, so
  // a script set before the reset still counts after it.
  SVendor fresh;
  fresh.mbScripted = sV->mbScripted;
  fresh.mScript = sV->mScript;
  *sV = fresh;
}
} // namespace korrec

// The position is what glGetIntegerv reports for GL_PROGRAM_ERROR_POSITION_NV from now on, until
// it is set again or the vendor state is reset; -1 means no error. Loading a program does not
// clear it.
KOR_DRIVER_API void KorRecSetProgramError(int position) { sV->mProgramErrorPosition = position; }
