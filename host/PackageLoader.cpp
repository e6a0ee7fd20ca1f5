/*
 * Loads a package library, finds its constructor export and calls it with the host's record, then
 * requires the package to have filled in its table pointers. The renderer's code lives in the
 * library, so the renderer is always deleted before the library is freed. A module already held is
 * reused, and mpRenderer is overwritten by each construction, so destroy the old renderer before
 * loading again.
 */
#include "PackageLoader.h"

#include "Platform.h"
#include "Render3D.h"

#ifndef _WIN32
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>
#include <vector>
#endif

namespace
{
// Why the package did not load: the system loader's own reason for the
// file where the platform looks (beside the program, then in
// KOR_LIBRARY_PATH), or that no such file is there.
std::string sWhyNotLoaded(const char *name)
{
#ifdef _WIN32
  return "Windows error " + std::to_string(GetLastError());
#else
  std::string base = name;
  // The endings are tried in this order, ignoring case: "X.so.dll" becomes "X", but "X.dll.so"
  // becomes "X.dll".
  for (const char *ext : {".dll", ".so"})
    if (base.size() > strlen(ext) && !strcasecmp(base.c_str() + base.size() - strlen(ext), ext))
      base.resize(base.size() - strlen(ext));
  std::vector<std::string> paths;
  char exe[4096];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string(".");
  paths.push_back(dir.substr(0, dir.find_last_of('/') + 1) + base + ".so");
  if (const char *env = getenv("KOR_LIBRARY_PATH"))
    paths.push_back(std::string(env) + "/" + base + ".so");
  for (const std::string &path : paths) {
    if (access(path.c_str(), F_OK) != 0)
      continue;
    // Loading the file again is only a way to get dlerror's text. The first file that exists
    // decides the answer.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
      return dlerror();
    dlclose(h);
    return path + " loads, yet not by the name " + name;
  }
  std::string why = "no file " + paths[0];
  for (size_t i = 1; i < paths.size(); i++)
    why += " nor " + paths[i];
  return why;
#endif
}
} // namespace

CPackage::~CPackage() { mfUnload(); }

bool CPackage::mfLoad(const char *name)
{
  mError.clear();
  if (!mhModule) {
    mhModule = (void *)LoadLibraryA(name);
    if (!mhModule) {
      mError = std::string("cannot load package ") + name + ": " + sWhyNotLoaded(name);
      return false;
    }
  }
  mpfnConstruct = reinterpret_cast<TConstructor>(reinterpret_cast<void (*)()>(GetProcAddress((HMODULE)mhModule, "PackageRenderConstructor")));
  if (!mpfnConstruct) {
    // Not a render package: let it go again.
    FreeLibrary((HMODULE)mhModule);
    mhModule = nullptr;
    mError = "no PackageRenderConstructor";
    return false;
  }
  SRenderSystemInfo &info = mHost.mInfo;
  // Cleared so that pointers left by an earlier load cannot pass the check after construction.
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
    // The renderer and module stay held after this failure, until mfUnload or the destructor
    // releases them.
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

// Both pointers end up null, so a repeated call, or the destructor after it, does nothing.
void CPackage::mfUnload()
{
  mfDestroyRenderer();
  if (mhModule)
    FreeLibrary((HMODULE)mhModule);
  mhModule = nullptr;
}
