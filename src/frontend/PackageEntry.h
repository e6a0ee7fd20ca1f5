// The body of a package's only export, shared by both packages: the host's
// record taken in, the process tables built, the backend's renderer made in
// host memory, and the host's tables written back. Each backend's
// PackageRenderConstructor only names its own parts.
#pragma once

#include <cstddef>

#include "Render3D.h"

class CLight;
struct SEfHWProgramOps;

struct SPackageBackend
{
  // RENDER_OPENGL or RENDER_D3D.
  int mRenderType;
  // The renderer object's size and the tag of its host allocation.
  size_t mRendererSize;
  const char *mAllocTag;
  // Builds the renderer in a zero-filled block of mRendererSize bytes.
  CRender3D *(*mpfnConstruct)(void *block, int a, int b);
  // The backend's lightmap uploader, made once per package.
  CLight *(*mpfnNewLightUploader)();
  // The backend's registries of hardware programs; null while it has none.
  const SEfHWProgramOps *mpHWPrograms;
};

CRender3D *gfPackageRenderConstructor(int a, int b, SRenderSystemInfo *info, const SPackageBackend &backend);
