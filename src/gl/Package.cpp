// The OpenGL package's only export: the shared entry with this backend's
// renderer and lightmap uploader.
#include <new>

#include "LightOGL.h"
#include "PackageEntry.h"
#include "Render3DOpenGL.h"
#include "VProgramGL.h"

namespace {

CRender3D *sConstruct(void *block, int a, int b) { return new (block) CRender3DOpenGL(a, b); }

CLight *sNewLightUploader() { return new CLightOGL; }

} // namespace

extern "C" __attribute__((visibility("default"))) CRender3D *
PackageRenderConstructor(int a, int b, SRenderSystemInfo *info)
{
  static const SPackageBackend kBackend = {RENDER_OPENGL, sizeof(CRender3DOpenGL), "new CRender3DOpenGL", sConstruct,
                                           sNewLightUploader, &gGLHWProgramOps};
  return gfPackageRenderConstructor(a, b, info, kBackend);
}
