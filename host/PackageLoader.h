// Loads a render package the way the host engine does: by name, through the
// dynamic-library layer, calling its one export.
#pragma once

#include <string>

#include "HostServices.h"

class CRender3D;

class CPackage
{
public:
  explicit CPackage(CHost &host) : mHost(host) {}
  ~CPackage();
  CPackage(const CPackage &) = delete;
  CPackage &operator=(const CPackage &) = delete;

  // Loads "<name>" and constructs its renderer; false with mError set on failure.
  bool mfLoad(const char *name);
  // Destroys the renderer (the package stays loaded).
  void mfDestroyRenderer();
  // Destroys the renderer and unloads the package.
  void mfUnload();

  CRender3D *mpRenderer = nullptr;
  void *mhModule = nullptr;
  std::string mError;
  typedef CRender3D *(*TConstructor)(int, int, SRenderSystemInfo *);
  TConstructor mpfnConstruct = nullptr;

private:
  CHost &mHost;
};
