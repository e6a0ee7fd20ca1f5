// Vertex programs: declarations read from HW sections, the program loaded
// into the driver once (at the first technique that names it), bound with
// its dynamic parameters around each technique's draw. The registry owns the
// objects; techniques only point at them.
#include "VProgramGL.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Assert.h"
#include "EfCompiler.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "PShaderGL.h"
#include "Script.h"

TArray<CVProgram_GL *> gVPrograms;
float gVPParamScratch[4];

namespace {

#define VP_KEYWORDS(X)                 \
  X(VK_TrackMatrix, 1, "TrackMatrix") \
  X(VK_Script, 2, "Script")           \
  X(VK_StatParam, 3, "StatParam")     \
  X(VK_DynParam, 4, "DynParam")
enum { VP_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sVPKeywords[] = {VP_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

struct SGLName
{
  const char *mName;
  GLenum mValue;
};
const SGLName sMatrices[] = {
    {"GL_MODELVIEW_PROJECTION_NV", 0x8629}, {"GL_MODELVIEW", 0x1700}, {"GL_MATRIX0_NV", 0x8630},
    {"GL_MATRIX1_NV", 0x8631}, {"GL_MATRIX2_NV", 0x8632}, {"GL_MATRIX3_NV", 0x8633},
    {"GL_MATRIX4_NV", 0x8634}, {"GL_MATRIX5_NV", 0x8635}, {"GL_MATRIX6_NV", 0x8636},
    {"GL_MATRIX7_NV", 0x8637}, {nullptr, 0},
};
const SGLName sTransforms[] = {
    {"GL_IDENTITY_NV", 0x862A}, {"GL_INVERSE_NV", 0x862B}, {"GL_TRANSPOSE_NV", 0x862C},
    {"GL_INVERSE_TRANSPOSE_NV", 0x862D}, {nullptr, 0},
};

bool sFindName(const SGLName *table, const char *name, GLenum *value)
{
  for (; table->mName; table++)
    if (!strcasecmp(table->mName, name)) {
      *value = table->mValue;
      return true;
    }
  return false;
}

const char *sEfName(const SEffector *ef) { return ef ? ef->mName : ""; }

// "register matrix transform" into the list; an entry with names outside the
// tables tracks nothing.
void sTrackMatrix(CVProgram_GL *p, const char *value, SEffector *ef)
{
  if (gfEfMissing(value)) {
    EF_LOG(3, "Missing parameters for TrackMatrix int Effector '%s'\n", sEfName(ef));
    return;
  }
  int reg = 0;
  char matrix[64], transform[64];
  if (sscanf(value, "%i %63s %63s", &reg, matrix, transform) < 3) {
    EF_LOG(3, "Invalid parameters for TrackMatrix int Effector '%s'\n", sEfName(ef));
    return;
  }
  STrackMatrix t = {reg, 0, 0};
  if (!sFindName(sMatrices, matrix, &t.mMatrix) || !sFindName(sTransforms, transform, &t.mMatrixTransform)) {
    EF_LOG(3, "Unknown TrackMatrix '%s %s' in Effector '%s' (skipping)\n", matrix, transform, sEfName(ef));
    return;
  }
  p->mTrackMatrices.Add(t);
}

void sLoadParams(const CVProgram_GL *p, const TArray<SVPParam> &params)
{
  if (!glProgramParameter4fvNV)
    return;
  for (int i = 0; i < params.Num(); i++) {
    gfEfEvalParam(params[i], gVPParamScratch);
    glProgramParameter4fvNV(p->mTarget, (GLuint)params[i].mReg, gVPParamScratch);
  }
}

void sGenerate(CVProgram_GL *p)
{
  if (!p->mbGenerated) {
    glGenProgramsNV(1, &p->mProgram);
    p->mbGenerated = 1;
  }
}

CVProgram *sForName(const char *name, int mustExist) { return CVProgram_GL::mfForName(name, mustExist); }
void sRemove(CVProgram *p) { CVProgram_GL::mfRemove(static_cast<CVProgram_GL *>(p)); }
CPShader *sPSForName(const char *name, int mustExist) { return CPShader_GL::mfForName(name, mustExist); }
void sPSRemove(CPShader *p) { CPShader_GL::mfRemove(static_cast<CPShader_GL *>(p)); }

} // namespace

const SEfHWProgramOps gGLHWProgramOps = {sForName, sRemove, sPSForName, sPSRemove};

CNVProgram::~CNVProgram()
{
  if (mbGenerated && glDeleteProgramsNV)
    glDeleteProgramsNV(1, &mProgram);
}

CVProgram_GL::CVProgram_GL() { mTarget = GL_VERTEX_PROGRAM_NV; }

CVProgram_GL::~CVProgram_GL()
{
  gfHostFree(mpScript);
  mTrackMatrices.Free();
  gfEfFreeParams(&mStatParams);
  gfEfFreeParams(&mDynParams);
}

int CVProgram_GL::mfCompile(char *text, SEffector *ef)
{
  KOR_GUARD
  char *cursor = text;
  char *name = nullptr, *value = nullptr;
  int id;
  while (cursor && (id = gfGetKeyword(&cursor, sVPKeywords, &name, &value)) > 0) {
    switch (id) {
    case VK_TrackMatrix: sTrackMatrix(this, name && *name ? name : value, ef); break;
    case VK_Script: {
      const char *start = value ? strstr(value, "!!VP1.0") : nullptr;
      if (!start) {
        EF_LOG(3, "Invalid script\n");
        return 0;
      }
      gfHostFree(mpScript);
      mpScript = gfEfCopyText(start, "CVProgram_GL");
      break;
    }
    case VK_StatParam:
    case VK_DynParam: {
      SVPParam param;
      if (gfEfCompileParam(&param, value, ef))
        (id == VK_StatParam ? mStatParams : mDynParams).Add(param);
      break;
    }
    default: break;
    }
  }
  return 1;
  KOR_UNGUARD("CVProgram_GL::mfCompile")
}

void CVProgram_GL::mfLoad(int length, const char *text)
{
  glLoadProgramNV(mTarget, mProgram, length, (const GLubyte *)text);
  GLint pos = -1;
  if (glGetIntegerv)
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_NV, &pos);
  if (pos == -1)
    return;
  gfHostLog(3, "program error:\n");
  // Ten characters before the error and up to thirty in all, short of the
  // text's last character.
  int start = pos < 10 ? 0 : pos - 10;
  for (int i = start; i < start + 30 && i < length - 1; i++)
    gfHostLog(3, "%c", text[i]);
  gfHostLog(3, "\n");
}

int CVProgram_GL::mfCreate()
{
  if (mbCreated)
    return 1;
  // Without the extension's entry points, or without a text, there is no
  // program to make: it stays uncreated and binds nothing.
  if (!mpScript || !glGenProgramsNV || !glBindProgramNV || !glLoadProgramNV)
    return 0;
  mbCreated = 1;
  sGenerate(this);
  glBindProgramNV(mTarget, mProgram);
  mfLoad((int)strlen(mpScript), mpScript);
  if (glTrackMatrixNV)
    for (int i = 0; i < mTrackMatrices.Num(); i++)
      glTrackMatrixNV(mTarget, (GLuint)mTrackMatrices[i].mAddress, mTrackMatrices[i].mMatrix,
                      mTrackMatrices[i].mMatrixTransform);
  sLoadParams(this, mStatParams);
  glBindProgramNV(mTarget, 0);
  return 1;
}

int CVProgram_GL::mfSet(int on)
{
  if (!mbCreated)
    return 0;
  if (!on) {
    glDisable(mTarget);
    return 1;
  }
  sGenerate(this);
  glBindProgramNV(mTarget, mProgram);
  glEnable(mTarget);
  sLoadParams(this, mDynParams);
  return 1;
}

CVProgram_GL *CVProgram_GL::mfForName(const char *name, int mustExist)
{
  return THWRegistry<CVProgram_GL>::mfForName(gVPrograms, name, mustExist, "Couldn't find VertexProgram '%s'\n");
}

void CVProgram_GL::mfRemove(CVProgram_GL *program) { THWRegistry<CVProgram_GL>::mfRemove(gVPrograms, program); }

void CVProgram_GL::mfClearAll() { THWRegistry<CVProgram_GL>::mfClearAll(gVPrograms); }
