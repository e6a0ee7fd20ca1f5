// Stand-in for the vendor's parser of register-combiner ("!!RC1.0") and
// texture-shader ("!!TS1.0") program texts. A parse reads the whole program
// first and issues its OpenGL calls only when the text held no error, through
// the caller's entry-point variables (read at call time, so a caller may
// point them elsewhere while a parse runs). Errors collect in a
// null-terminated list that each parse empties first. Fixed storage only:
// it runs inside the package.
#pragma once

#include "GLTypes.h"

// Where the parser finds the caller's entry points: the addresses of the
// caller's pointer variables. A null variable skips that call.
struct SNVParseCalls
{
  void(APIENTRY **mppTexEnvi)(GLenum target, GLenum pname, GLint param);
  void(APIENTRY **mppTexEnvf)(GLenum target, GLenum pname, GLfloat param);
  void(APIENTRY **mppTexEnvfv)(GLenum target, GLenum pname, const GLfloat *params);
  void(APIENTRY **mppActiveTexture)(GLenum texture);
  void(APIENTRY **mppCombinerInput)(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                            GLenum usage);
  void(APIENTRY **mppCombinerOutput)(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,
                             GLenum scale, GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean muxSum);
  void(APIENTRY **mppCombinerParameterfv)(GLenum pname, const GLfloat *params);
  void(APIENTRY **mppCombinerParameteri)(GLenum pname, GLint param);
  void(APIENTRY **mppFinalCombinerInput)(GLenum variable, GLenum input, GLenum mapping, GLenum usage);
  void(APIENTRY **mppCombinerStageParameterfv)(GLenum stage, GLenum pname, const GLfloat *params);
  void(APIENTRY **mppDisable)(GLenum cap);
  void(APIENTRY **mppEnable)(GLenum cap);
};

enum
{
  NVP_MAX_ERRORS = 16,     // texts kept per parse; later ones are dropped
  NVP_ERROR_LENGTH = 160,  // bytes per text, with its terminator
  NVP_MAX_STAGES = 8,      // general combiners
  NVP_MAX_UNITS = 4,       // texture-shader units
};

void gfNVParseSetCalls(const SNVParseCalls *calls);
// The error list: texts of the last parse, then null.
const char *const *gfNVParseErrors();
void gfNVParseClearErrors();
// Appends a text to the list (callers put their own failures there).
void gfNVParseAddError(const char *text);
// Parse the program that follows the seven-character header; line is the
// header's line. 1 when the program was issued, 0 after errors.
int gfNVParseCombiners(const char *text, int line);
int gfNVParseTexShaders(const char *text, int line);
