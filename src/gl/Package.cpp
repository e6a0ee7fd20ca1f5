// The package's only export: builds the process tables, the renderer and the
// lightmap uploader, and hands the host its tables.
#include <cstring>
#include <new>

#include "Effector.h"
#include "FastSqrt.h"
#include "LightOGL.h"
#include "Model.h"
#include "Platform.h"
#include "Random.h"
#include "RendElement.h"
#include "Render3DOpenGL.h"
#include "ResFileHook.h"
#include "SinCos.h"
#include "TexPic.h"
#include "TexProcedure.h"
#include "View.h"

extern "C" __attribute__((visibility("default"))) CRender3D *
PackageRenderConstructor(int a, int b, SRenderSystemInfo *info)
{
  // Every later step calls the host's memory manager or log; a record
  // without them gets no renderer.
  if (!info || !info->mMemory || !info->mLog)
    return nullptr;

  gfCopySystemInfo(*info);
  if (!gbSqrtTableBuilt)
    gfBuildSqrtTable();
  gfNewSinCosOwner();
  gfInstallElementOps();
  gfInstallTexProcOps();
  gfOfferDefaultPack("../Data");

  void *block = gSystemInfo.mMemory->mfAlloc((int)sizeof(CRender3DOpenGL), "new CRender3DOpenGL");
  if (block) {
    memset(block, 0, sizeof(CRender3DOpenGL));
    gRenderer = new (block) CRender3DOpenGL(a, b);
  } else {
    gRenderer = nullptr;
    // Nobody would destroy this construction's owner of the sine table.
    gfFreeSinCosTable();
  }
  gRenderType = RENDER_OPENGL;

  // One uploader per package, and none for a renderer that does not exist
  // (nothing would give it back).
  if (gRenderer && !gLightUploader)
    gLightUploader = new CLightOGL;

  gTexPics[0] = nullptr;
  gNumTexPics = 0;

  info->mpfnLoadModel = gfHostLoadModel;
  info->mModels = &gModels.mpData;
  info->mNumModels = &gModels.mnUse;
  info->mTextures = gTexPics;
  info->mEffectors = &CEffector::mEffectorTable.mpData;
  info->mNumEffectors = &CEffector::mEffectorTable.mnUse;

  gbBGRA = 0;
  gfSRand(timeGetTime());
  return gRenderer;
}
