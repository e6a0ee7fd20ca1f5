// The OpenGL renderer object. The device operations are filled in step by
// step; until then each reports failure or does nothing.
#include "Render3DOpenGL.h"

#include <cstdlib>
#include <cstring>

#include "Effector.h"
#include "ElementDraw.h"
#include "Light.h"
#include "LightMaterial.h"
#include "Model.h"
#include "Names.h"
#include "SinCos.h"
#include "TerrainGL.h"
#include "TexProcedure.h"
#include "Textures.h"
#include "PShaderGL.h"
#include "VProgramGL.h"

CRender3DOpenGL *gRendererGL;

CRender3DOpenGL::CRender3DOpenGL(int, int)
{
  mbOpen = 0;
  gRendererGL = this;
  GL_InstallElementOps();
  // The OpenGL part starts from nothing, whatever the block held.
  memset(&mGLC, 0, (size_t)((char *)(this + 1) - (char *)&mGLC));
  mViewCluster = -1;
  mSkyViewCluster = -1;
  mLogFile = nullptr;
  mFeatures &= ~RFT_DETAIL_TEXTURES;
  mfRegisterVariables();
  GL_InstallSkyPasses();
  // A Glide-based driver would otherwise show its start-up splash.
  setenv("FX_GLIDE_NO_SPLASH", "0", 1);
  mOverbrightBits = 0;
  gfRestartFrameNumbers(0);
  gfInstallTerrainOpsGL();
}

CRender3DOpenGL::~CRender3DOpenGL()
{
  mfUnRegisterVariables();
  if (gRendererGL == this)
    gRendererGL = nullptr;
  // The registries and tables made for this renderer go with it, so that a
  // host's ledger is empty once the renderer is destroyed.
  CModel::mfClearAll();
  CVProgram_GL::mfClearAll();
  CPShader_GL::mfClearAll();
  CEffector::mfShutdown();
  // Procedures made by the scripts live until the renderer goes, even when
  // no device ever opened to free them (a host without video).
  CTexProcedure::mfClearAll();
  // Effectors pointed at the materials: they go after them.
  gfFreeLightMaterials();
  // The names the effector scripts registered go with the effectors.
  CName::mfFreeTable();
  gfCloseUsedTextures();
  gfFreeTexTable();
  delete gLightUploader;
  gLightUploader = nullptr;
  gfFreeSinCosTable();
}

void CRender3DOpenGL::mfSetFog(SFogParams *fog) { CRender3D::mfSetFog(fog); }
uint8_t *CRender3DOpenGL::mfGetGammaTable() { return mGammaTable; }
uint8_t *CRender3DOpenGL::mfGetIntensityTable() { return mIntensityTable; }
