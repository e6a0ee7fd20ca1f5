#include "PackageLoader.h"

#include "Platform.h"
#include "Render3D.h"

CPackage::~CPackage() { mfUnload(); }

bool CPackage::mfLoad(const char *name)
{
  mError.clear();
  if (!mhModule) {
    mhModule = (void *)LoadLibraryA(name);
    if (!mhModule) {
      mError = std::string("cannot load package ") + name;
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
    FreeLibrary((HMODULE)mhModule);
  mhModule = nullptr;
}
