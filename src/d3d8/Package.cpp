// The Direct3D package's only export: the shared entry with this backend's
// renderer and lightmap uploader.
#include <new>

#include "Frame.h"
#include "LightD3D.h"
#include "PackageEntry.h"
#include "Render3DD3D.h"
#include "ShadersD3D.h"

namespace {

CRender3D *sConstruct(void *block, int a, int b) { return new (block) CRender3DD3D(a, b); }

CLight *sNewLightUploader() { return new CLightD3D; }

} // namespace

extern "C" __attribute__((visibility("default"))) CRender3D *
PackageRenderConstructor(int a, int b, SRenderSystemInfo *info)
{
  static const SPackageBackend kBackend = {RENDER_D3D, sizeof(CRender3DD3D), "new CRender3DD3D", sConstruct,
                                           sNewLightUploader, &gD3DHWProgramOps};
  CRender3D *r = gfPackageRenderConstructor(a, b, info, kBackend);
  // Direct3D's colours are blue, green, red, alpha in memory.
  gbBGRA = 1;
  return r;
}
