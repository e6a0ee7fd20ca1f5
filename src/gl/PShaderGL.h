// Pixel shaders of the OpenGL package: a named pair of vendor programs, a
// texture-shader text and a register-combiner text, declared in HW sections.
// Static programs are parsed once into compact command lists that binding
// replays; dynamic ones are parsed again at every bind.
#pragma once

#include <cstdint>

#include "HWPrograms.h"
#include "GLTypes.h"

enum
{
  PSF_TSDYNAMIC = 0x1,
  PSF_RCDYNAMIC = 0x2,
};

class CPShader_GL : public CPShader
{
public:
  ~CPShader_GL() override;
  int mfCompile(char *text, SEffector *effector) override;
  int mfCreate() override;
  int mfSet(int on) override;

  int mIndex = 0;
  char mName[64] = {};
  int mbCreated = 0;
  int mFlags = 0;
  char *mpTSScript = nullptr;
  char *mpRCScript = nullptr;
  uint8_t *mpTSList = nullptr;
  uint8_t *mpRCList = nullptr;

  // The registry.
  static CPShader_GL *mfForName(const char *name, int mustExist);
  static void mfRemove(CPShader_GL *shader);
  static void mfClearAll();
};

// Commands of a recorded list: the opcode byte, then the call's operands.
enum ENVRecord
{
  ENVR_End = 0,
  ENVR_TexEnvi = 1,
  ENVR_TexEnvf,
  ENVR_TexEnvfv,
  ENVR_ActiveTexture,
  ENVR_CombinerInput,
  ENVR_CombinerOutput,
  ENVR_CombinerParameterfv,
  ENVR_CombinerParameteri,
  ENVR_FinalCombinerInput,
  ENVR_CombinerStageParameterfv,
  ENVR_Disable,
  ENVR_Enable,
};

// Every declared shader by slot; empty slots are skipped.
extern TArray<CPShader_GL *> gPShaders;
// The list the recorders append to while a recording parse runs.
extern TArray<uint8_t> *gNVRecordList;

// The recorders: each appends its call to gNVRecordList as one command.
void APIENTRY gfRec_glTexEnvi(GLenum target, GLenum pname, GLint param);
void APIENTRY gfRec_glTexEnvf(GLenum target, GLenum pname, GLfloat param);
void APIENTRY gfRec_glTexEnvfv(GLenum target, GLenum pname, const GLfloat *params);
void APIENTRY gfRec_glActiveTextureARB(GLenum texture);
void APIENTRY gfRec_glCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                             GLenum usage);
void APIENTRY gfRec_glCombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,
                              GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean muxSum);
void APIENTRY gfRec_glCombinerParameterfvNV(GLenum pname, const GLfloat *params);
void APIENTRY gfRec_glCombinerParameteriNV(GLenum pname, GLint param);
void APIENTRY gfRec_glFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum usage);
void APIENTRY gfRec_glCombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat *params);
void APIENTRY gfRec_glDisable(GLenum cap);
void APIENTRY gfRec_glEnable(GLenum cap);

// Parses a program text ("!!RC1.0" or "!!TS1.0" first); with a list given the
// program's calls are recorded into it instead of made. Errors go to the
// parser's error list.
void gfNVParse(const char *text, TArray<uint8_t> *list);
// Makes the calls of a recorded list; 0 at an unknown opcode.
int gfNVReplay(const uint8_t *list);
// Logs the parser's error list at level 3; returns how many there were.
int gfNVLogErrors();
// Forgets that the texture-shader check succeeded (tests, close).
void gfNVResetChecks();
