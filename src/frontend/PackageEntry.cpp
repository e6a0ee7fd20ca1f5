#include "PackageEntry.h"

#include <cstring>

#include "ClientEffects.h"
#include "EfCompiler.h"
#include "CurvePatch.h"
#include "Effector.h"
#include "FastSqrt.h"
#include "Light.h"
#include "LightMaterial.h"
#include "Model.h"
#include "Platform.h"
#include "Random.h"
#include "RendElement.h"
#include "ResFileHook.h"
#include "SinCos.h"
#include "TexPic.h"
#include "TexProcedure.h"
#include "View.h"

CRender3D *gfPackageRenderConstructor(int a, int b, SRenderSystemInfo *info, const SPackageBackend &backend)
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
  gfInstallClientEffectOps();
  gfInstallCurvePatchOps();
  if (backend.mpHWPrograms)
    gEfCompilerOps.mHWPrograms = *backend.mpHWPrograms;
  else
    memset(&gEfCompilerOps.mHWPrograms, 0, sizeof(gEfCompilerOps.mHWPrograms));
  gEfCompilerOps.mpfnGetLightMaterial = SLightMaterial::mfGet;
  gEfCompilerOps.mpfnAddLightMaterial = SLightMaterial::mfAdd;
  gfOfferDefaultPack("../Data");

  void *block = gSystemInfo.mMemory->mfAlloc((int)backend.mRendererSize, backend.mAllocTag);
  if (block) {
    memset(block, 0, backend.mRendererSize);
    gRenderer = backend.mpfnConstruct(block, a, b);
  } else {
    gRenderer = nullptr;
    // Nobody would destroy this construction's owner of the sine table.
    gfFreeSinCosTable();
  }
  gRenderType = backend.mRenderType;

  // One uploader per package, and none for a renderer that does not exist
  // (nothing would give it back).
  if (gRenderer && !gLightUploader)
    gLightUploader = backend.mpfnNewLightUploader();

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
