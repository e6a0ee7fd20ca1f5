// The call log: the switch that opens and closes "OpenGL.log", the logging wrappers of all entry points (most
// print the name, some their arguments), and the switch that puts them in
// the entry-point pointers and takes them out again.
#include "GLLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ConsoleVars.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostMemory.h"
#include "Render3DOpenGL.h"

// Turns call logging on and off by swapping the global entry-point pointers. A change of gl_Log
// reaches mfApplyLogSwitch, which opens or closes the file and has mfSetLogWrappers exchange
// driver functions for wrappers. A wrapper writes its line and then calls the driver through
// gGLTwins, so the twin has to be saved before the wrapper goes into the pointer. Callers
// elsewhere keep using the same global names and need no change.
int gbLogWrappers;

// ---- the file

void CRender3DOpenGL::mfApplyLogSwitch()
{
  // Without a reported change of gl_Log nothing below runs, so neither the file nor the pointers
  // are touched.
  if (!gfTakeVariableModified(CV_gl_Log))
    return;
  if (CV_gl_Log.mVarInt == 0) {
    // The wrappers come out before the file closes, so later driver calls no longer pass through
    // the log.
    mfSetLogWrappers(0);
    gfRenderLogClose(this, "\n", "OpenGL");
    return;
  }
  // Only the value 2 puts the wrappers in. Another nonzero value, such as 1, just sees to it that
  // the file is open.
  if (CV_gl_Log.mVarInt == 2)
    mfSetLogWrappers(1);
  // A file that is already open is kept, so going from 1 to 2 carries on in the same log instead
  // of starting it again.
  if (mLogFile)
    return;
  gfRenderLogOpen(this, GL_LOG_FILE_NAME, GL_LOG_MAX_SIZE, "OpenGL");
}

// Closes the file only: gl_Log and the wrappers stay as they are, unlike the zero case of
// mfApplyLogSwitch.
void CRender3DOpenGL::mfCloseLogFile() { gfRenderLogClose(this, "\n\n", "OpenGL"); }

// ---- names of enumerated values

namespace {
// One row of the tables below, which turn an argument's number back into its GL name for the log.
struct SEnumName
{
  GLenum mValue;
  const char *mName;
};

// Searches the table from the front, and the first match wins. Taking the array by reference lets
// the compiler supply N, so a table can grow without a separate length, but a plain pointer will
// not compile here.
template <size_t N> const char *sName(const SEnumName (&table)[N], GLenum value)
{
  for (const SEnumName &e : table)
    if (e.mValue == value)
      return e.mName;
  // A value outside the table affects only the text: the wrappers still hand the original number
  // to the driver. The result is never null, so it can go straight to a %s.
  return "Unknown";
}

// The # operator takes the argument before it is expanded, so KOR_NAME(GL_LINES) gives the number
// 1 beside the text "GL_LINES".
#define KOR_NAME(v) {v, #v}
// Each kind of argument needs its own table because GL reuses numbers: 0 is GL_POINTS as a
// primitive mode but GL_ZERO as a blend factor. A lookup in the wrong table would print a
// believable but false name.
const SEnumName kModes[] = {KOR_NAME(GL_POINTS), KOR_NAME(GL_LINES), KOR_NAME(GL_LINE_LOOP),
                            KOR_NAME(GL_LINE_STRIP), KOR_NAME(GL_TRIANGLES), KOR_NAME(GL_TRIANGLE_STRIP),
                            KOR_NAME(GL_TRIANGLE_FAN), KOR_NAME(GL_QUADS), KOR_NAME(GL_QUAD_STRIP),
                            KOR_NAME(GL_POLYGON)};
const SEnumName kTypes[] = {KOR_NAME(GL_BYTE), KOR_NAME(GL_UNSIGNED_BYTE), KOR_NAME(GL_SHORT),
                            KOR_NAME(GL_UNSIGNED_SHORT), KOR_NAME(GL_INT), KOR_NAME(GL_UNSIGNED_INT),
                            KOR_NAME(GL_FLOAT), KOR_NAME(GL_DOUBLE)};
const SEnumName kFuncs[] = {KOR_NAME(GL_NEVER), KOR_NAME(GL_LESS), KOR_NAME(GL_EQUAL), KOR_NAME(GL_LEQUAL),
                            KOR_NAME(GL_GREATER), KOR_NAME(GL_NOTEQUAL), KOR_NAME(GL_GEQUAL),
                            KOR_NAME(GL_ALWAYS)};
const SEnumName kBlends[] = {KOR_NAME(GL_ZERO), KOR_NAME(GL_ONE), KOR_NAME(GL_SRC_COLOR),
                             KOR_NAME(GL_ONE_MINUS_SRC_COLOR), KOR_NAME(GL_SRC_ALPHA),
                             KOR_NAME(GL_ONE_MINUS_SRC_ALPHA), KOR_NAME(GL_DST_ALPHA),
                             KOR_NAME(GL_ONE_MINUS_DST_ALPHA), KOR_NAME(GL_DST_COLOR),
                             KOR_NAME(GL_ONE_MINUS_DST_COLOR), KOR_NAME(GL_SRC_ALPHA_SATURATE)};
const SEnumName kStencilOps[] = {KOR_NAME(GL_ZERO), KOR_NAME(GL_KEEP), KOR_NAME(GL_REPLACE), KOR_NAME(GL_INCR),
                                 KOR_NAME(GL_DECR)};
const SEnumName kAccumOps[] = {KOR_NAME(GL_ACCUM), KOR_NAME(GL_LOAD), KOR_NAME(GL_RETURN), KOR_NAME(GL_MULT),
                               KOR_NAME(GL_ADD)};
const SEnumName kFaces[] = {KOR_NAME(GL_FRONT), KOR_NAME(GL_BACK), KOR_NAME(GL_FRONT_AND_BACK)};
const SEnumName kMatrixModes[] = {KOR_NAME(GL_MODELVIEW), KOR_NAME(GL_PROJECTION), KOR_NAME(GL_TEXTURE)};
const SEnumName kArrays[] = {KOR_NAME(GL_VERTEX_ARRAY), KOR_NAME(GL_NORMAL_ARRAY), KOR_NAME(GL_COLOR_ARRAY),
                             KOR_NAME(GL_TEXTURE_COORD_ARRAY), KOR_NAME(GL_VERTEX_ARRAY_RANGE_NV)};
// Four units are named; a higher unit is logged as "Unknown".
const SEnumName kUnits[] = {KOR_NAME(GL_TEXTURE0_ARB), KOR_NAME(GL_TEXTURE1_ARB), KOR_NAME(GL_TEXTURE2_ARB),
                            KOR_NAME(GL_TEXTURE3_ARB)};
const SEnumName kListModes[] = {KOR_NAME(GL_COMPILE), KOR_NAME(GL_COMPILE_AND_EXECUTE)};
const SEnumName kFenceConditions[] = {KOR_NAME(GL_ALL_COMPLETED_NV)};
// Clip planes and lights are written as numbers that count up from 0x3000 and 0x4000, so 0x4003 is
// found as "GL_LIGHT3". The array names appear here as well as in kArrays, since the two tables
// serve different calls.
const SEnumName kCaps[] = {
    KOR_NAME(GL_POINT_SMOOTH), KOR_NAME(GL_LINE_SMOOTH), KOR_NAME(GL_LINE_STIPPLE), KOR_NAME(GL_POLYGON_STIPPLE),
    KOR_NAME(GL_CULL_FACE), KOR_NAME(GL_LIGHTING), KOR_NAME(GL_COLOR_MATERIAL), KOR_NAME(GL_FOG),
    KOR_NAME(GL_DEPTH_TEST), KOR_NAME(GL_STENCIL_TEST), KOR_NAME(GL_ALPHA_TEST), KOR_NAME(GL_DITHER),
    KOR_NAME(GL_BLEND), KOR_NAME(GL_INDEX_LOGIC_OP), KOR_NAME(GL_COLOR_LOGIC_OP), KOR_NAME(GL_SCISSOR_TEST),
    KOR_NAME(GL_TEXTURE_1D), KOR_NAME(GL_TEXTURE_2D), {0x3000, "GL_CLIP_PLANE0"}, {0x3001, "GL_CLIP_PLANE1"},
    {0x3002, "GL_CLIP_PLANE2"}, {0x3003, "GL_CLIP_PLANE3"}, {0x3004, "GL_CLIP_PLANE4"},
    {0x3005, "GL_CLIP_PLANE5"}, {0x4000, "GL_LIGHT0"}, {0x4001, "GL_LIGHT1"}, {0x4002, "GL_LIGHT2"},
    {0x4003, "GL_LIGHT3"}, {0x4004, "GL_LIGHT4"}, {0x4005, "GL_LIGHT5"}, {0x4006, "GL_LIGHT6"},
    {0x4007, "GL_LIGHT7"}, KOR_NAME(GL_POLYGON_OFFSET_FILL), KOR_NAME(GL_VERTEX_ARRAY),
    KOR_NAME(GL_NORMAL_ARRAY), KOR_NAME(GL_COLOR_ARRAY), KOR_NAME(GL_TEXTURE_COORD_ARRAY)};
#undef KOR_NAME
// Adding or removing a capability means changing this count too, or the build stops.
static_assert(sizeof(kCaps) / sizeof(kCaps[0]) == 37, "37 capability names");

// A float shown in a hexadecimal field: its bit pattern.
unsigned sBits(float v)
{
  unsigned u;
  // Copying the bytes keeps the exact bits, where a cast would convert the value: 1.0f gives
  // 0x3f800000, while a cast to unsigned would give 1.
  memcpy(&u, &v, sizeof(u));
  return u;
}
} // namespace

// Gives "Unknown" for a capability that is not listed, whereas gfGLErrorName gives null for a code
// it does not know.
const char *gfGLCapName(GLenum cap) { return sName(kCaps, cap); }

// Covers zero and the codes 0x500 to 0x505. Another code gives null, so a caller must test the
// result before printing it as a string.
const char *gfGLErrorName(int code)
{
  switch (code) {
  case 0: return "no error";
  case 0x500: return "invalid enum";
  case 0x501: return "invalid value";
  case 0x502: return "invalid operation";
  case 0x503: return "stack overflow";
  case 0x504: return "stack underflow";
  case 0x505: return "out of memory";
  // Null lets the caller tell an unlisted code from a named one and choose its own text for it.
  default: return nullptr;
  }
}

// ---- the wrappers

#define KOR_TWIN(name) (reinterpret_cast<PFN_##name>(gGLTwins[GLE_##name]))
// The wrappers have the driver's plain function signatures and so receive no renderer object; the
// log is reached through the global gRenderer.
#define KOR_LOG(...) gfRenderLog(gRenderer, __VA_ARGS__)

// The plain wrapper of every entry point: its name, then the driver's call.
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) \
  static ret APIENTRY sLog_##name params                 \
  {                                                      \
    KOR_LOG("%s\n", #name);                              \
    return KOR_TWIN(name) args;                          \
  }
#include "GLEntryPoints.def"

// The wrappers that print their arguments.
namespace {
// The pattern of the wrappers below: log first, then call the twin with the arguments unchanged.
// Calling glBegin by its own name here would go through the swapped pointer and re-enter this
// wrapper without end.
void APIENTRY sArg_glBegin(GLenum mode) { KOR_LOG("%s (%s)\n", "glBegin", sName(kModes, mode)); KOR_TWIN(glBegin)(mode); }
void APIENTRY sArg_glCullFace(GLenum face) { KOR_LOG("%s (%s)\n", "glCullFace", sName(kFaces, face)); KOR_TWIN(glCullFace)(face); }
void APIENTRY sArg_glDepthFunc(GLenum f) { KOR_LOG("%s (%s)\n", "glDepthFunc", sName(kFuncs, f)); KOR_TWIN(glDepthFunc)(f); }
void APIENTRY sArg_glMatrixMode(GLenum m) { KOR_LOG("%s (%s)\n", "glMatrixMode", sName(kMatrixModes, m)); KOR_TWIN(glMatrixMode)(m); }
void APIENTRY sArg_glEnable(GLenum cap) { KOR_LOG("%s (%s)\n", "glEnable", gfGLCapName(cap)); KOR_TWIN(glEnable)(cap); }
void APIENTRY sArg_glDisable(GLenum cap) { KOR_LOG("%s (%s)\n", "glDisable", gfGLCapName(cap)); KOR_TWIN(glDisable)(cap); }
// The same kArrays table serves the enable and disable calls, so a pair of them shows the same
// name in the log.
void APIENTRY sArg_glEnableClientState(GLenum a)
{
  KOR_LOG("%s (%s)\n", "glEnableClientState", sName(kArrays, a));
  KOR_TWIN(glEnableClientState)(a);
}
void APIENTRY sArg_glDisableClientState(GLenum a)
{
  KOR_LOG("%s (%s)\n", "glDisableClientState", sName(kArrays, a));
  KOR_TWIN(glDisableClientState)(a);
}
void APIENTRY sArg_glActiveTextureARB(GLenum u)
{
  KOR_LOG("%s (%s)\n", "glActiveTextureARB", sName(kUnits, u));
  KOR_TWIN(glActiveTextureARB)(u);
}
void APIENTRY sArg_glClientActiveTextureARB(GLenum u)
{
  KOR_LOG("%s (%s)\n", "glClientActiveTextureARB", sName(kUnits, u));
  KOR_TWIN(glClientActiveTextureARB)(u);
}
// Source and destination factors share one table, although GL_SRC_ALPHA_SATURATE is mainly of use
// as a source.
void APIENTRY sArg_glBlendFunc(GLenum s, GLenum d)
{
  KOR_LOG("%s (%s, %s)\n", "glBlendFunc", sName(kBlends, s), sName(kBlends, d));
  KOR_TWIN(glBlendFunc)(s, d);
}
void APIENTRY sArg_glStencilOp(GLenum f, GLenum zf, GLenum zp)
{
  KOR_LOG("%s (%s, %s, %s)\n", "glStencilOp", sName(kStencilOps, f), sName(kStencilOps, zf), sName(kStencilOps, zp));
  KOR_TWIN(glStencilOp)(f, zf, zp);
}
// The reference is printed in decimal and the mask in hexadecimal, where its bits are easier to
// read.
void APIENTRY sArg_glStencilFunc(GLenum f, GLint ref, GLuint mask)
{
  KOR_LOG("%s (%s, %d, 0x%x)\n", "glStencilFunc", sName(kFuncs, f), ref, mask);
  KOR_TWIN(glStencilFunc)(f, ref, mask);
}
void APIENTRY sArg_glAccum(GLenum op, GLfloat v)
{
  KOR_LOG("%s (%s, %f)\n", "glAccum", sName(kAccumOps, op), (double)v);
  KOR_TWIN(glAccum)(op, v);
}
// The reference value is shown as its bit pattern, so a threshold of 0.5 appears as 0x3f000000.
void APIENTRY sArg_glAlphaFunc(GLenum f, GLclampf ref)
{
  KOR_LOG("%s (%s, 0x%x)\n", "glAlphaFunc", sName(kFuncs, f), sBits(ref));
  KOR_TWIN(glAlphaFunc)(f, ref);
}
// The cast matches the %x field; an index of -1 would show as 0xffffffff.
void APIENTRY sArg_glArrayElement(GLint i) { KOR_LOG("%s (0x%x)\n", "glArrayElement", (unsigned)i); KOR_TWIN(glArrayElement)(i); }
void APIENTRY sArg_glCallList(GLuint l) { KOR_LOG("%s (0x%x)\n", "glCallList", l); KOR_TWIN(glCallList)(l); }
void APIENTRY sArg_glClear(GLbitfield m) { KOR_LOG("%s (0x%x)\n", "glClear", m); KOR_TWIN(glClear)(m); }
void APIENTRY sArg_glStencilMask(GLuint m) { KOR_LOG("%s (0x%x)\n", "glStencilMask", m); KOR_TWIN(glStencilMask)(m); }
// The depth is narrowed to float for the log alone, so 1.0 appears as 0x3f800000. The driver still
// gets the full double.
void APIENTRY sArg_glClearDepth(GLclampd d)
{
  KOR_LOG("%s (0x%x)\n", "glClearDepth", sBits((float)d));
  KOR_TWIN(glClearDepth)(d);
}
// The target is logged as a number, not a name: GL_TEXTURE_2D appears as 0xde1.
void APIENTRY sArg_glBindTexture(GLenum t, GLuint tex)
{
  KOR_LOG("%s (0x%x, 0x%x)\n", "glBindTexture", t, tex);
  KOR_TWIN(glBindTexture)(t, tex);
}
// The log shows any nonzero flag as 1, while the driver receives the byte as it was passed.
void APIENTRY sArg_glDepthMask(GLboolean f) { KOR_LOG("%s (%d)\n", "glDepthMask", f ? 1 : 0); KOR_TWIN(glDepthMask)(f); }
// The driver's result must be passed back, since the caller sees this function in place of the
// real one.
BOOL APIENTRY sArg_wglSwapIntervalEXT(int i)
{
  KOR_LOG("%s (%d)\n", "wglSwapIntervalEXT", i);
  return KOR_TWIN(wglSwapIntervalEXT)(i);
}
void APIENTRY sArg_glFinishFenceNV(GLuint f) { KOR_LOG("%s (%d)\n", "glFinishFenceNV", (int)f); KOR_TWIN(glFinishFenceNV)(f); }
void APIENTRY sArg_glLockArraysEXT(GLint first, GLsizei count)
{
  KOR_LOG("%s (%d, %d)\n", "glLockArraysEXT", first, count);
  KOR_TWIN(glLockArraysEXT)(first, count);
}
// Each channel is reduced to 0 or 1 for the log only, as in glDepthMask.
void APIENTRY sArg_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
  KOR_LOG("%s (%d, %d, %d, %d)\n", "glColorMask", r ? 1 : 0, g ? 1 : 0, b ? 1 : 0, a ? 1 : 0);
  KOR_TWIN(glColorMask)(r, g, b, a);
}
void APIENTRY sArg_glScissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
  KOR_LOG("%s (%d, %d, %d, %d)\n", "glScissor", x, y, w, h);
  KOR_TWIN(glScissor)(x, y, w, h);
}
void APIENTRY sArg_glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
  KOR_LOG("%s (%d, %d, %d, %d)\n", "glViewport", x, y, w, h);
  KOR_TWIN(glViewport)(x, y, w, h);
}
void APIENTRY sArg_glNewList(GLuint l, GLenum mode)
{
  KOR_LOG("%s (%d, %s)\n", "glNewList", (int)l, sName(kListModes, mode));
  KOR_TWIN(glNewList)(l, mode);
}
// The condition is looked up by name; the fence number is printed in decimal, the same as in
// glFinishFenceNV, so the two lines can be matched.
void APIENTRY sArg_glSetFenceNV(GLuint f, GLenum c)
{
  KOR_LOG("%s (%d, %s)\n", "glSetFenceNV", (int)f, sName(kFenceConditions, c));
  KOR_TWIN(glSetFenceNV)(f, c);
}
// MEM is fixed text standing in for the pointer. The wrapper never reads the array, so logging
// adds no access to the caller's memory.
void APIENTRY sArg_glDeleteTextures(GLsizei n, const GLuint *t)
{
  KOR_LOG("%s (%d, MEM)\n", "glDeleteTextures", n);
  KOR_TWIN(glDeleteTextures)(n, t);
}
// The three numbers are component count, component type and stride in bytes. Three floats packed
// with a stride of 16 would read "3, GL_FLOAT, 16, MEM".
void APIENTRY sArg_glColorPointer(GLint s, GLenum t, GLsizei st, const GLvoid *p)
{
  KOR_LOG("%s (%d, %s, %d, MEM)\n", "glColorPointer", s, sName(kTypes, t), st);
  KOR_TWIN(glColorPointer)(s, t, st, p);
}
void APIENTRY sArg_glTexCoordPointer(GLint s, GLenum t, GLsizei st, const GLvoid *p)
{
  KOR_LOG("%s (%d, %s, %d, MEM)\n", "glTexCoordPointer", s, sName(kTypes, t), st);
  KOR_TWIN(glTexCoordPointer)(s, t, st, p);
}
void APIENTRY sArg_glVertexPointer(GLint s, GLenum t, GLsizei st, const GLvoid *p)
{
  KOR_LOG("%s (%d, %s, %d, MEM)\n", "glVertexPointer", s, sName(kTypes, t), st);
  KOR_TWIN(glVertexPointer)(s, t, st, p);
}
void APIENTRY sArg_glNormalPointer(GLenum t, GLsizei st, const GLvoid *p)
{
  KOR_LOG("%s (%s, %d, MEM)\n", "glNormalPointer", sName(kTypes, t), st);
  KOR_TWIN(glNormalPointer)(t, st, p);
}
// Logs the index count and type but not the indices, so one draw stays one line whatever its size.
void APIENTRY sArg_glDrawElements(GLenum m, GLsizei c, GLenum t, const GLvoid *i)
{
  KOR_LOG("%s (%s, %d, %s, MEM)\n", "glDrawElements", sName(kModes, m), c, sName(kTypes, t));
  KOR_TWIN(glDrawElements)(m, c, t, i);
}
// The arguments are already doubles and fit %f as they are; the float wrappers spell out the
// widening that a variadic call makes anyway.
void APIENTRY sArg_glDepthRange(GLclampd n, GLclampd f)
{
  KOR_LOG("%s (%f, %f)\n", "glDepthRange", n, f);
  KOR_TWIN(glDepthRange)(n, f);
}
void APIENTRY sArg_glPolygonOffset(GLfloat f, GLfloat u)
{
  KOR_LOG("%s (%f, %f)\n", "glPolygonOffset", (double)f, (double)u);
  KOR_TWIN(glPolygonOffset)(f, u);
}
void APIENTRY sArg_glTexCoord2f(GLfloat s, GLfloat t)
{
  KOR_LOG("%s (%f, %f)\n", "glTexCoord2f", (double)s, (double)t);
  KOR_TWIN(glTexCoord2f)(s, t);
}
void APIENTRY sArg_glColor3f(GLfloat r, GLfloat g, GLfloat b)
{
  KOR_LOG("%s (%f, %f, %f)\n", "glColor3f", (double)r, (double)g, (double)b);
  KOR_TWIN(glColor3f)(r, g, b);
}
void APIENTRY sArg_glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
  KOR_LOG("%s (%f, %f, %f)\n", "glNormal3f", (double)x, (double)y, (double)z);
  KOR_TWIN(glNormal3f)(x, y, z);
}
// Separate from glNormal3f because the signature must match the entry point; the logged line
// differs only in the name.
void APIENTRY sArg_glNormal3d(GLdouble x, GLdouble y, GLdouble z)
{
  KOR_LOG("%s (%f, %f, %f)\n", "glNormal3d", x, y, z);
  KOR_TWIN(glNormal3d)(x, y, z);
}
void APIENTRY sArg_glScalef(GLfloat x, GLfloat y, GLfloat z)
{
  KOR_LOG("%s (%f, %f, %f)\n", "glScalef", (double)x, (double)y, (double)z);
  KOR_TWIN(glScalef)(x, y, z);
}
void APIENTRY sArg_glScaled(GLdouble x, GLdouble y, GLdouble z)
{
  KOR_LOG("%s (%f, %f, %f)\n", "glScaled", x, y, z);
  KOR_TWIN(glScaled)(x, y, z);
}
void APIENTRY sArg_glClearAccum(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
  KOR_LOG("%s (%f, %f, %f, %f)\n", "glClearAccum", (double)r, (double)g, (double)b, (double)a);
  KOR_TWIN(glClearAccum)(r, g, b, a);
}
void APIENTRY sArg_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
  KOR_LOG("%s (%f, %f, %f, %f)\n", "glClearColor", (double)r, (double)g, (double)b, (double)a);
  KOR_TWIN(glClearColor)(r, g, b, a);
}
void APIENTRY sArg_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
  KOR_LOG("%s (%f, %f, %f, %f)\n", "glColor4f", (double)r, (double)g, (double)b, (double)a);
  KOR_TWIN(glColor4f)(r, g, b, a);
}

// Ties a wrapper to its GLE_ number. The function is stored under the general pointer type, so the
// table can hold different signatures.
struct SSpecialWrapper
{
  int mEntry;
  TGLAnyProc mWrapper;
};

// Each one checked against its entry point's type, so that a wrapper always
// stands in with the exact signature.
#define KOR_SPECIAL(name) {GLE_##name, reinterpret_cast<TGLAnyProc>(static_cast<PFN_##name>(sArg_##name))}
// The order is free, because gfGLWrapper searches by number. A new argument-printing wrapper must
// be listed here; otherwise its entry point keeps using the plain one.
const SSpecialWrapper kSpecials[] = {
    KOR_SPECIAL(glBegin), KOR_SPECIAL(glCullFace), KOR_SPECIAL(glDepthFunc), KOR_SPECIAL(glMatrixMode),
    KOR_SPECIAL(glEnable), KOR_SPECIAL(glDisable), KOR_SPECIAL(glEnableClientState),
    KOR_SPECIAL(glDisableClientState), KOR_SPECIAL(glActiveTextureARB), KOR_SPECIAL(glClientActiveTextureARB),
    KOR_SPECIAL(glBlendFunc), KOR_SPECIAL(glStencilOp), KOR_SPECIAL(glStencilFunc), KOR_SPECIAL(glAccum),
    KOR_SPECIAL(glAlphaFunc), KOR_SPECIAL(glArrayElement), KOR_SPECIAL(glCallList), KOR_SPECIAL(glClear),
    KOR_SPECIAL(glStencilMask), KOR_SPECIAL(glClearDepth), KOR_SPECIAL(glBindTexture), KOR_SPECIAL(glDepthMask),
    KOR_SPECIAL(wglSwapIntervalEXT), KOR_SPECIAL(glFinishFenceNV), KOR_SPECIAL(glLockArraysEXT),
    KOR_SPECIAL(glColorMask), KOR_SPECIAL(glScissor), KOR_SPECIAL(glViewport), KOR_SPECIAL(glNewList),
    KOR_SPECIAL(glSetFenceNV), KOR_SPECIAL(glDeleteTextures), KOR_SPECIAL(glColorPointer),
    KOR_SPECIAL(glTexCoordPointer), KOR_SPECIAL(glVertexPointer), KOR_SPECIAL(glNormalPointer),
    KOR_SPECIAL(glDrawElements), KOR_SPECIAL(glDepthRange), KOR_SPECIAL(glPolygonOffset),
    KOR_SPECIAL(glTexCoord2f), KOR_SPECIAL(glColor3f), KOR_SPECIAL(glNormal3f), KOR_SPECIAL(glNormal3d),
    KOR_SPECIAL(glScalef), KOR_SPECIAL(glScaled), KOR_SPECIAL(glClearAccum), KOR_SPECIAL(glClearColor),
    KOR_SPECIAL(glColor4f)};
#undef KOR_SPECIAL
// Guards against a wrapper dropped from the table; change the number together with the list.
static_assert(sizeof(kSpecials) / sizeof(kSpecials[0]) == 47, "47 wrappers print their arguments");

// Expanded from the same list that numbers the GLE_ values, so the entry number is directly the
// index and each slot is filled.
const TGLAnyProc kPlainWrappers[GLE_Count] = {
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) \
  reinterpret_cast<TGLAnyProc>(static_cast<PFN_##name>(sLog_##name)),
#include "GLEntryPoints.def"
};
} // namespace

// Picks the wrapper for an entry number, preferring one that prints arguments. The same number
// gives the same address each time, which mfSetLogWrappers relies on to recognise a wrapper
// already in place.
TGLAnyProc gfGLWrapper(int entry)
{
  // GLE_Count is itself out of range; it and negative numbers give null.
  if (entry < 0 || entry >= GLE_Count)
    return nullptr;
  // A linear search, made when a wrapper is looked up and not on each logged call.
  for (const SSpecialWrapper &s : kSpecials)
    if (s.mEntry == entry)
      return s.mWrapper;
  // Entry points without a special wrapper log their name alone.
  return kPlainWrappers[entry];
}

// The wrappers go only where the pointer holds a driver entry point, and come
// out only where a wrapper stands. So a library freed and opened again since
// the twins were saved never gets a stale twin back, and the wrappers can be
// put in again after a reopen whatever gbLogWrappers still says.
void CRender3DOpenGL::mfSetLogWrappers(int on)
{
  // Holds the last request as 0 or 1. The loop does not consult it but judges each entry by what
  // its pointer holds now.
  gbLogWrappers = on ? 1 : 0;
  for (int i = 0; i < GLE_Count; i++) {
    // The address of the global pointer itself, so writing through it redirects every call made by
    // that entry point's name.
    TGLAnyProc *pointer = gGLEntries[i].mpPointer;
    TGLAnyProc wrapper = gfGLWrapper(i);
    // A null pointer stays null, so tests for a missing entry point, such as the one on
    // glGetString in mfFindExt, still work. A pointer already wrapped is skipped: saving it would
    // make the wrapper its own twin, and its next call would recurse without end.
    if (on && *pointer && *pointer != wrapper) {
      // Saved before the pointer is overwritten, since this is then the only place the wrapper
      // finds the driver's function and the only copy to restore from.
      gGLTwins[i] = *pointer;
      *pointer = wrapper;
    } else if (!on && *pointer == wrapper) {
      *pointer = gGLTwins[i];
    }
  }
}
