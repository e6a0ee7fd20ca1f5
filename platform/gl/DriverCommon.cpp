// Mesa's off-screen renderer behind WGL: contexts, making one current on a
// device context's pixel buffer, presenting. Mesa is loaded privately and
// kept loaded, so that the drivers' own exports never meet its symbols and a
// driver can be unloaded and loaded again.
#include "DriverCommon.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <libgen.h>
#include <map>
#include <memory>

namespace kordrv {

namespace {
typedef void *OSMesaContext;
enum { OSMESA_Y_UP = 0x11 };

struct SMesa
{
  void *mLib = nullptr;
  OSMesaContext (*mCreateContextExt)(GLenum, GLint, GLint, GLint, OSMesaContext) = nullptr;
  GLboolean (*mMakeCurrent)(OSMesaContext, void *, GLenum, GLsizei, GLsizei) = nullptr;
  void (*mDestroyContext)(OSMesaContext) = nullptr;
  void (*mPixelStore)(GLint, GLint) = nullptr;
  void (*mFinish)() = nullptr;
  const GLubyte *(*mGetString)(GLenum) = nullptr;
  bool mbOk = false;
};

template <class T> void sBind(void *lib, T &fn, const char *name) { fn = reinterpret_cast<T>(dlsym(lib, name)); }

SMesa &sMesa()
{
  static SMesa m;
  static bool tried;
  if (!tried) {
    tried = true;
    m.mLib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (m.mLib) {
      sBind(m.mLib, m.mCreateContextExt, "OSMesaCreateContextExt");
      sBind(m.mLib, m.mMakeCurrent, "OSMesaMakeCurrent");
      sBind(m.mLib, m.mDestroyContext, "OSMesaDestroyContext");
      sBind(m.mLib, m.mPixelStore, "OSMesaPixelStore");
      sBind(m.mLib, m.mFinish, "glFinish");
      sBind(m.mLib, m.mGetString, "glGetString");
      m.mbOk = m.mCreateContextExt && m.mMakeCurrent && m.mDestroyContext && m.mPixelStore;
    }
  }
  return m;
}

// The Windows stand-in, found next to this driver.
void *sWin32()
{
  static void *lib;
  static bool tried;
  if (!tried) {
    tried = true;
    Dl_info info;
    if (dladdr((void *)&sWin32, &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      char *copy = strdup(path.c_str());
      std::string dir = dirname(copy);
      free(copy);
      lib = dlopen((dir + "/KorWin32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  return lib;
}

struct SPrivateSurface
{
  std::unique_ptr<uint8_t[]> mPixels;
  SSurface mSurface;
};
std::map<HDC, std::unique_ptr<SPrivateSurface>> sSurfaces;

// Mesa's context is made when the context is first made current (or shared
// from): making one costs milliseconds, and a context that is made and then
// given lists to share, as pixel buffers are, would otherwise be made twice.
struct SContext
{
  OSMesaContext mMesa = nullptr;
  int mDepthBits = 24, mStencilBits = 8;
  HGLRC mShareWith = nullptr; // lists to share once Mesa's context is made
};
std::map<HGLRC, std::unique_ptr<SContext>> sContexts;
HGLRC sCurrent;
HDC sCurrentDC;

// Mesa's context of rc, made now when it is not yet; null when Mesa fails.
OSMesaContext sMesaContext(SContext &c)
{
  if (c.mMesa)
    return c.mMesa;
  // Taken first: two contexts waiting to share with each other end here.
  const HGLRC with = c.mShareWith;
  c.mShareWith = nullptr;
  OSMesaContext share = nullptr;
  auto partner = sContexts.find(with);
  if (with && partner != sContexts.end() && partner->second.get() != &c)
    share = sMesaContext(*partner->second);
  if (!c.mMesa)
    c.mMesa = sMesa().mCreateContextExt(GL_RGBA, c.mDepthBits, c.mStencilBits, 0, share);
  return c.mMesa;
}
} // namespace

void *gfMesaProc(const char *name)
{
  SMesa &m = sMesa();
  return m.mLib && name ? dlsym(m.mLib, name) : nullptr;
}

std::string gfMesaExtensions()
{
  SMesa &m = sMesa();
  if (!sCurrent || !m.mGetString)
    return "";
  const GLubyte *s = m.mGetString(GL_EXTENSIONS);
  return s ? (const char *)s : "";
}

void *gfWin32Proc(const char *name)
{
  void *lib = sWin32();
  return lib ? dlsym(lib, name) : nullptr;
}

bool gfIsPrivateSurface(HDC dc) { return sSurfaces.count(dc) != 0; }

bool gfGetSurface(HDC dc, SSurface *out)
{
  auto it = sSurfaces.find(dc);
  if (it != sSurfaces.end()) {
    *out = it->second->mSurface;
    return true;
  }
  typedef int (*TGetSurface)(HDC, void **, int *, int *, int *, int *, int *);
  auto get = reinterpret_cast<TGetSurface>(gfWin32Proc("KorGetDCSurface"));
  if (!dc || !get)
    return false;
  SSurface s;
  if (!get(dc, &s.mPixels, &s.mWidth, &s.mHeight, &s.mColorBits, &s.mDepthBits, &s.mStencilBits))
    return false;
  *out = s;
  return s.mPixels && s.mWidth > 0 && s.mHeight > 0;
}

HDC gfCreateSurface(int width, int height, int depthBits, int stencilBits)
{
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
    return nullptr;
  std::unique_ptr<SPrivateSurface> p(new SPrivateSurface);
  p->mPixels.reset(new uint8_t[(size_t)width * (size_t)height * 4]());
  p->mSurface.mPixels = p->mPixels.get();
  p->mSurface.mWidth = width;
  p->mSurface.mHeight = height;
  p->mSurface.mColorBits = 32;
  p->mSurface.mDepthBits = depthBits;
  p->mSurface.mStencilBits = stencilBits;
  HDC dc = reinterpret_cast<HDC>(p.get());
  sSurfaces[dc] = std::move(p);
  return dc;
}

void gfDestroySurface(HDC dc)
{
  if (dc == sCurrentDC)
    gfMakeCurrent(nullptr, nullptr);
  sSurfaces.erase(dc);
}

HGLRC gfCreateContext(HDC dc)
{
  SMesa &m = sMesa();
  SSurface s;
  if (!m.mbOk || !gfGetSurface(dc, &s))
    return nullptr;
  std::unique_ptr<SContext> c(new SContext);
  // A DC without a pixel format yet gets the usual depth and stencil.
  if (s.mColorBits) {
    c->mDepthBits = s.mDepthBits;
    c->mStencilBits = s.mStencilBits;
  }
  HGLRC rc = reinterpret_cast<HGLRC>(c.get());
  sContexts[rc] = std::move(c);
  return rc;
}

int gfContextCount() { return (int)sContexts.size(); }

BOOL gfDeleteContext(HGLRC rc)
{
  auto it = sContexts.find(rc);
  if (it == sContexts.end())
    return FALSE;
  if (rc == sCurrent)
    gfMakeCurrent(nullptr, nullptr);
  // Contexts still to share its lists take them before it goes.
  for (auto &c : sContexts)
    if (c.second->mShareWith == rc && !c.second->mMesa)
      sMesaContext(*c.second);
  if (it->second->mMesa)
    sMesa().mDestroyContext(it->second->mMesa);
  sContexts.erase(it);
  return TRUE;
}

static void sFinishHook(HDC dc)
{
  if (dc && dc == sCurrentDC && sMesa().mFinish)
    sMesa().mFinish();
}

BOOL gfMakeCurrent(HDC dc, HGLRC rc)
{
  SMesa &m = sMesa();
  if (!m.mbOk)
    return FALSE;
  if (!rc) {
    m.mMakeCurrent(nullptr, nullptr, 0, 0, 0);
    sCurrent = nullptr;
    sCurrentDC = nullptr;
    return TRUE;
  }
  auto it = sContexts.find(rc);
  SSurface s;
  if (it == sContexts.end() || !gfGetSurface(dc, &s))
    return FALSE;
  OSMesaContext mesa = sMesaContext(*it->second);
  if (!mesa || !m.mMakeCurrent(mesa, s.mPixels, GL_UNSIGNED_BYTE, s.mWidth, s.mHeight))
    return FALSE;
  // Row 0 of a DC's pixel buffer is the top of the window.
  m.mPixelStore(OSMESA_Y_UP, 0);
  sCurrent = rc;
  sCurrentDC = dc;
  typedef void (*TSwapHook)(HDC);
  typedef void (*TSetSwapHook)(TSwapHook);
  if (auto set = reinterpret_cast<TSetSwapHook>(gfWin32Proc("KorSetSwapHook")))
    set(sFinishHook);
  return TRUE;
}

HGLRC gfCurrentContext() { return sCurrent; }
HDC gfCurrentDC() { return sCurrentDC; }

BOOL gfShareLists(HGLRC first, HGLRC second)
{
  // Mesa shares at creation only: the second context is made again, sharing
  // with the first, which is what a fresh context would have.
  auto a = sContexts.find(first), b = sContexts.find(second);
  if (a == sContexts.end() || b == sContexts.end() || second == sCurrent || first == second)
    return FALSE;
  // Not made yet: it is made sharing when it is first needed.
  if (!b->second->mMesa) {
    b->second->mShareWith = first;
    return TRUE;
  }
  SMesa &m = sMesa();
  OSMesaContext from = sMesaContext(*a->second);
  OSMesaContext shared = from ? m.mCreateContextExt(GL_RGBA, b->second->mDepthBits, b->second->mStencilBits, 0, from)
                              : nullptr;
  if (!shared)
    return FALSE;
  m.mDestroyContext(b->second->mMesa);
  b->second->mMesa = shared;
  return TRUE;
}

BOOL gfSwapBuffers(HDC dc)
{
  SSurface s;
  if (!gfGetSurface(dc, &s))
    return FALSE;
  sFinishHook(dc);
  typedef void (*TPresent)(HDC);
  if (!gfIsPrivateSurface(dc))
    if (auto present = reinterpret_cast<TPresent>(gfWin32Proc("KorPresentDC")))
      present(dc);
  return TRUE;
}

int gfChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR *pfd)
{
  typedef int (*T)(HDC, const PIXELFORMATDESCRIPTOR *);
  auto f = reinterpret_cast<T>(gfWin32Proc("ChoosePixelFormat"));
  return f ? f(dc, pfd) : 0;
}

int gfDescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR *pfd)
{
  typedef int (*T)(HDC, int, UINT, PIXELFORMATDESCRIPTOR *);
  auto f = reinterpret_cast<T>(gfWin32Proc("DescribePixelFormat"));
  return f ? f(dc, format, size, pfd) : 0;
}

BOOL gfSetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR *pfd)
{
  typedef BOOL (*T)(HDC, int, const PIXELFORMATDESCRIPTOR *);
  auto f = reinterpret_cast<T>(gfWin32Proc("SetPixelFormat"));
  return f ? f(dc, format, pfd) : FALSE;
}

int gfGetPixelFormat(HDC dc)
{
  typedef int (*T)(HDC);
  auto f = reinterpret_cast<T>(gfWin32Proc("GetPixelFormat"));
  return f ? f(dc) : 0;
}

namespace {
struct SPbufferRec
{
  HDC mDC;
  int mWidth, mHeight;
  bool mbLost;
};
std::map<HPBUFFERARB, SPbufferRec> sPbuffers;
uintptr_t sNextPbuffer = 1;
} // namespace

int gfChoosePbufferFormat(const int *intAttributes, UINT maxFormats, int *formats, UINT *numFormats)
{
  if (!numFormats)
    return FALSE;
  // Colour-index pixels are the one thing the single format cannot give.
  for (const int *a = intAttributes; a && a[0]; a += 2)
    if (a[0] == 0x2013 && a[1] == 0x202C) {
      *numFormats = 0;
      return TRUE;
    }
  *numFormats = maxFormats > 0 ? 1 : 0;
  if (formats && maxFormats > 0)
    formats[0] = 1;
  return TRUE;
}

HPBUFFERARB gfCreatePbuffer(int width, int height)
{
  HDC dc = gfCreateSurface(width, height, 24, 8);
  if (!dc)
    return nullptr;
  HPBUFFERARB pb = reinterpret_cast<HPBUFFERARB>(sNextPbuffer++);
  sPbuffers[pb] = {dc, width, height, false};
  return pb;
}

HDC gfPbufferDC(HPBUFFERARB pb)
{
  auto it = sPbuffers.find(pb);
  return it == sPbuffers.end() ? nullptr : it->second.mDC;
}

int gfReleasePbufferDC(HPBUFFERARB pb, HDC dc)
{
  auto it = sPbuffers.find(pb);
  return it != sPbuffers.end() && it->second.mDC == dc ? 1 : 0;
}

BOOL gfDestroyPbuffer(HPBUFFERARB pb)
{
  auto it = sPbuffers.find(pb);
  if (it == sPbuffers.end())
    return FALSE;
  gfDestroySurface(it->second.mDC);
  sPbuffers.erase(it);
  return TRUE;
}

BOOL gfQueryPbuffer(HPBUFFERARB pb, int attribute, int *value)
{
  auto it = sPbuffers.find(pb);
  if (it == sPbuffers.end() || !value)
    return FALSE;
  *value = attribute == 0x2034 ? it->second.mWidth : attribute == 0x2035 ? it->second.mHeight
                                                 : attribute == 0x2036 ? (int)it->second.mbLost
                                                                       : 0;
  return TRUE;
}

void gfLosePbuffers()
{
  for (auto &p : sPbuffers)
    p.second.mbLost = true;
}

void gfDestroyPbuffers()
{
  for (auto &p : sPbuffers)
    gfDestroySurface(p.second.mDC);
  sPbuffers.clear();
}

bool gfHasWord(const std::string &list, const char *name)
{
  size_t n = strlen(name);
  for (size_t pos = list.find(name); pos != std::string::npos; pos = list.find(name, pos + 1)) {
    bool start = pos == 0 || list[pos - 1] == ' ';
    bool end = pos + n == list.size() || list[pos + n] == ' ';
    if (start && end)
      return true;
  }
  return false;
}

} // namespace kordrv
