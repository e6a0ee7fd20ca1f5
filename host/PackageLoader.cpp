#include "PackageLoader.h"

#include "Platform.h"
#include "Render3D.h"

CPackage::~CPackage() { mfUnload(); }

bool CPackage::mfLoad(const char *name)
{
  mError.clear();
  if (!mhModule) {
    mhModule = LoadLibraryA(name);
    if (!mhModule) {
      mError = std::string("cannot load package ") + name;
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
