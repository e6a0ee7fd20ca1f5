// Vertex programs of the OpenGL package: the "!!VP1.0" text of a
// declaration, the matrices the driver tracks into program parameters, and
// parameter records loaded once (static) or at every bind (dynamic).
#pragma once

#include "HWPrograms.h"
#include "GLTypes.h"

// Deletes its GL program when it made one.
class CNVProgram : public CVProgram
{
public:
  ~CNVProgram() override;
  int mbGenerated = 0;
  GLenum mTarget = 0;
  GLuint mProgram = 0;
};

struct STrackMatrix
{
  int mAddress;
  GLenum mMatrix;
  GLenum mMatrixTransform;
};

class CVProgram_GL : public CNVProgram
{
public:
  CVProgram_GL();
  ~CVProgram_GL() override;
  int mfCompile(char *text, SEffector *effector) override;
  int mfCreate() override;
  int mfSet(int on) override;
  // Hands the text to the driver and reports where it found an error.
  void mfLoad(int length, const char *text);

  int mIndex = 0;
  char mName[64] = {};
  int mbCreated = 0;
  char *mpScript = nullptr;
  TArray<STrackMatrix> mTrackMatrices;
  TArray<SVPParam> mStatParams;
  TArray<SVPParam> mDynParams;

  // The registry.
  static CVProgram_GL *mfForName(const char *name, int mustExist);
  static void mfRemove(CVProgram_GL *program);
  static void mfClearAll();
};

enum { GL_VERTEX_PROGRAM_NV = 0x8620, GL_PROGRAM_ERROR_POSITION_NV = 0x864B };

// Every declared program by slot; empty slots are skipped.
extern TArray<CVProgram_GL *> gVPrograms;
// A record's evaluated components before they are loaded.
extern float gVPParamScratch[4];
// The registries the effector compiler reaches (vertex programs and pixel
// shaders).
extern const SEfHWProgramOps gGLHWProgramOps;
