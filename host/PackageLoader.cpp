#include "PackageLoader.h"

#include "Platform.h"
#include "Render3D.h"

#ifndef _WIN32
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace
{
// The loader's own reason; a library it never found has none, so the place
// it looks first is named.
std::string sWhyNotLoaded(const char *name)
{
#ifdef _WIN32
  return "Windows error " + std::to_string(GetLastError());
#else
  if (const char *why = dlerror())
    return why;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  std::string why = "no file " + dir + name + ".so";
  if (const char *env = getenv("KOR_LIBRARY_PATH"))
    why += std::string(" nor ") + env + "/" + name + ".so";
  return why;
#endif
}
} // namespace

CPackage::~CPackage() { mfUnload(); }

bool CPackage::mfLoad(const char *name)
{
  mError.clear();
  if (!mhModule) {
#ifndef _WIN32
    dlerror(); // an older failure is not this load's reason
#endif
    mhModule = LoadLibraryA(name);
    if (!mhModule) {
      mError = std::string("cannot load package ") + name + ": " + sWhyNotLoaded(name);
      return false;
    }
  }
  mpfnConstruct = (TConstructor)GetProcAddress(mhModule, "PackageRenderConstructor");
  if (!mpfnConstruct) {
    // Not a render package: let it go again.
    FreeLibrary(mhModule);
    mhModule = nullptr;
    mError = "no PackageRenderConstructor";
    return false;
  }
  SRenderSystemInfo &info = mHost.mInfo;
  info.mpfnLoadModel = nullptr;
  info.mModels = nullptr;
  info.mNumModels = nullptr;
  info.mTextures = nullptr;
  info.mEffectors = nullptr;
  info.mNumEffectors = nullptr;
  mpRenderer = mpfnConstruct(0, 0, &info);
  if (!mpRenderer) {
    mError = "the package built no renderer";
    return false;
  }
  if (!info.mpfnLoadModel || !info.mModels || !info.mNumModels || !info.mTextures || !info.mEffectors ||
      !info.mNumEffectors) {
    mError = "the package did not write back its tables";
    return false;
  }
  return true;
}

void CPackage::mfDestroyRenderer()
{
  if (mpRenderer)
    delete mpRenderer;
  mpRenderer = nullptr;
}

void CPackage::mfUnload()
{
  mfDestroyRenderer();
  if (mhModule)
    FreeLibrary(mhModule);
  mhModule = nullptr;
}
