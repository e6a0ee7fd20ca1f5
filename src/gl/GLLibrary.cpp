// Loading the driver library, looking up every entry point by name into its
// typed pointer, the support flags of the groups, and freeing it all again.
#include "GLLibrary.h"
#include "WindowEntryPoints.h"

#include <cstring>

#include "Assert.h"
#include "GLConsoleVars.h"
#include "HostCalls.h"
#include "Platform.h"
#include "Render3DOpenGL.h"

#define KOR_GL_ENTRY(group, kind, ret, name, params, args) PFN_##name name;
#include "GLEntryPoints.def"

SGLSupport gGLSupport;
TGLAnyProc gGLTwins[GLE_Count];

const SGLEntry gGLEntries[GLE_Count] = {
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) \
  {#name, reinterpret_cast<TGLAnyProc *>(&name), GLG_##group, GLK_##kind},
#include "GLEntryPoints.def"
};

// Entries of each group, counted from the list.
namespace {
struct SGroupCounts
{
  int mCount[GLG_Count];
  constexpr SGroupCounts() : mCount()
  {
    const int groups[] = {
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) GLG_##group,
#include "GLEntryPoints.def"
    };
    for (int g : groups)
      mCount[g]++;
  }
};
constexpr SGroupCounts kCounts;

constexpr int sFirst(int group)
{
  int n = 0;
  for (int g = 0; g < group; g++)
    n += kCounts.mCount[g];
  return n;
}
} // namespace

const SGLGroup gGLGroups[GLG_Count] = {
#define KOR_GL_GROUP(id, test) {test, "_" test, sFirst(GLG_##id), kCounts.mCount[GLG_##id]},
#include "GLEntryPoints.def"
};

void gfClearGLGroup(int group)
{
  if (group < 0 || group >= GLG_Count)
    return;
  const SGLGroup &g = gGLGroups[group];
  for (int i = 0; i < g.mCount; i++)
    *gGLEntries[g.mFirst + i].mpPointer = nullptr;
}

// A driver name is a plain file name: no folder part or drive may take the
// load outside the package's own folder.
static bool sIsPlainName(const char *name)
{
  if (!*name || strstr(name, ".."))
    return false;
  for (const char *c = name; *c; c++)
    if (*c == '/' || *c == '\\' || *c == ':')
      return false;
  return true;
}

int CRender3DOpenGL::mfLoadLibrary()
{
  KOR_GUARD
  char selection[256];
  const char *text = gSystemInfo.mDriverName ? gSystemInfo.mDriverName : "";
  snprintf(selection, sizeof(selection), "%s", text);
  const char *dot = strchr(selection, '.');
  const char *name = dot ? dot + 1 : "OpenGL32";

  gfHostSetVar("gl_driver", name);

  // ".dll" only when the name carries no extension of its own.
  char lib[sizeof(mLibName)];
  if (strchr(name, '.'))
    snprintf(lib, sizeof(lib), "%s", name);
  else
    snprintf(lib, sizeof(lib), "%s.dll", name);
  memcpy(mLibName, lib, sizeof(mLibName));

  mGLC.mhLibHandle = sIsPlainName(mLibName) ? LoadLibraryA(mLibName) : nullptr;
  if (!mGLC.mhLibHandle) {
    gSystemInfo.mLog->mfLog(4, "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <%s>\n", mLibName);
    return 0;
  }
  mGLC.mhLibHandleGDI = LoadLibraryA("GDI32.dll");
  gGdiLibrary = mGLC.mhLibHandleGDI;
  if (!mGLC.mhLibHandleGDI)
    gSystemInfo.mLog->mfError("Assert: Druvo fatal error <%s>. Module: <%s>. Line: %d", "mGLC.mhLibHandleGDI",
                              "RENDERDLL/KorGL_dll/GLLibrary", 137);
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfLoadLibrary")
}

int CRender3DOpenGL::mfFreeLibrary()
{
  if (mGLC.mhLibHandle)
    FreeLibrary(mGLC.mhLibHandle);
  if (mGLC.mhLibHandleGDI)
    FreeLibrary(mGLC.mhLibHandleGDI);
  mGLC.mhLibHandle = nullptr;
  mGLC.mhLibHandleGDI = nullptr;
  gGdiLibrary = nullptr;
  for (const SGLEntry &e : gGLEntries)
    *e.mpPointer = nullptr;
  memset(&gGLSupport, 0, sizeof(gGLSupport));
  return 1;
}

// The driver's WGL extension text, through the ARB function (for the current
// DC) or else the EXT one; null when it offers neither.
static const char *sWGLExtensions()
{
  if (!wglGetProcAddress)
    return nullptr;
  auto arb = reinterpret_cast<TWglGetExtensionsStringARB>(wglGetProcAddress("wglGetExtensionsStringARB"));
  const char *text = arb ? arb(wglGetCurrentDC ? wglGetCurrentDC() : nullptr) : nullptr;
  if (text)
    return text;
  auto ext = reinterpret_cast<TWglGetExtensionsStringEXT>(wglGetProcAddress("wglGetExtensionsStringEXT"));
  return ext ? ext() : nullptr;
}

bool CRender3DOpenGL::mfFindExt(const char *name)
{
  KOR_GUARD
  if (!glGetString || !name)
    return false;
  const char *ext = (const char *)glGetString(GL_EXTENSIONS);
  if (ext && strstr(ext, name))
    return true;
  // A WGL driver names its WGL extensions in a text of their own and lists
  // few of them in GL_EXTENSIONS: looked for there only, a driver's pixel
  // buffers and pixel formats would go unused.
  if (strncmp(name, "WGL_", 4) != 0)
    return false;
  const char *wgl = sWGLExtensions();
  return wgl && strstr(wgl, name) != nullptr;
  KOR_UNGUARD("CRender3DOpenGL::mfFindExt")
}

void CRender3DOpenGL::mfFindProc(TGLAnyProc *pointer, const char *name, const char *label, uint8_t *flag,
                                 int useWGL)
{
  KOR_GUARD
  if (!*pointer && mGLC.mhLibHandle)
    *pointer = reinterpret_cast<TGLAnyProc>(GetProcAddress(mGLC.mhLibHandle, name));
  if (!*pointer && mGLC.mhLibHandleGDI)
    *pointer = reinterpret_cast<TGLAnyProc>(GetProcAddress(mGLC.mhLibHandleGDI, name));
  if (!*pointer && *flag && useWGL && wglGetProcAddress)
    *pointer = reinterpret_cast<TGLAnyProc>(wglGetProcAddress(name));
  if (*pointer)
    return;
  if (*flag)
    gSystemInfo.mLog->mfLog(4, "   Missing function '%s' for '%s' support\n", name, label);
  *flag = 0;
  KOR_UNGUARD("CRender3DOpenGL::mfFindProc")
}

void CRender3DOpenGL::mfFindProcs(int extensions)
{
  KOR_GUARD
  for (int g = 0; g < GLG_Count; g++) {
    const SGLGroup &group = gGLGroups[g];
    uint8_t &flag = gfGLSupportFlag(g);
    if (extensions)
      flag = mfFindExt(group.mTest) ? 1 : 0;
    for (int i = 0; i < group.mCount; i++) {
      const SGLEntry &e = gGLEntries[group.mFirst + i];
      mfFindProc(e.mpPointer, e.mName, group.mLabel, &flag, extensions);
    }
  }
  KOR_UNGUARD("CRender3DOpenGL::mfFindProcs")
}

char *CRender3DOpenGL::mfGetDriverName() { return gSystemInfo.mDriverName; }

// The host's selection buffer holds 256 bytes: a longer name is refused
// rather than written past its end.
enum { kDriverNameCapacity = 256 };

int CRender3DOpenGL::mfSetDriverName(const char *name)
{
  if (!name || !gSystemInfo.mDriverName)
    return 0;
  size_t n = strlen(name) + 1;
  if (n > kDriverNameCapacity)
    return 0;
  memcpy(gSystemInfo.mDriverName, name, n);
  return (int)n;
}
