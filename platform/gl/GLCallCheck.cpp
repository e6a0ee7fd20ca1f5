// Built in the Windows form only, where it proves at compile time that the
// package's entry-point table calls the platform's functions as the
// platform declares them: every pointer type carries the platform's calling
// convention (stdcall on 32-bit Windows: a pointer without it would leave
// the stack wrong after the first call), and the OpenGL 1.1, WGL and GDI
// ones are exactly the types of the SDK headers' own declarations.
#include <type_traits>

#include "GLEntryTypes.h"

// The SDK's OpenGL declarations in a namespace of their own: the table's
// pointers bear the same names.
namespace sdk {
#include <GL/gl.h>
}

namespace {

template <class T> struct TApiEntry : std::false_type
{
};
template <class R, class... A> struct TApiEntry<R(APIENTRY *)(A...)> : std::true_type
{
};

#define KOR_GL_ENTRY(group, kind, ret, name, params, args) \
  static_assert(TApiEntry<PFN_##name>::value, #name " is called with the platform's convention");
#include "GLEntryPoints.def"

#define KOR_SAME_GL(name) \
  static_assert(std::is_same<PFN_##name, decltype(&sdk::name)>::value, #name " is declared so in GL/gl.h");
#include "GLCoreNames.h"

// GDI's declarations, which the platform header gave other names.
#define KOR_SAME_GDI(name) \
  static_assert(std::is_same<PFN_##name, decltype(&::KorSdk_##name)>::value, #name " is declared so in wingdi.h");
KOR_SAME_GDI(ChoosePixelFormat)
KOR_SAME_GDI(DescribePixelFormat)
KOR_SAME_GDI(GetPixelFormat)
KOR_SAME_GDI(SetPixelFormat)
KOR_SAME_GDI(SwapBuffers)
KOR_SAME_GDI(wglCopyContext)
KOR_SAME_GDI(wglCreateContext)
KOR_SAME_GDI(wglCreateLayerContext)
KOR_SAME_GDI(wglDeleteContext)
KOR_SAME_GDI(wglGetCurrentContext)
KOR_SAME_GDI(wglGetCurrentDC)
KOR_SAME_GDI(wglMakeCurrent)
KOR_SAME_GDI(wglShareLists)
// wglGetProcAddress hands out the table's own entry type rather than PROC:
// its convention is checked above.

} // namespace
