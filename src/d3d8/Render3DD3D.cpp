// The Direct3D renderer object: construction, destruction, and the slots
// this backend answers by itself.
#include "Render3DD3D.h"

#include <cstring>

#include "D3DConsoleVars.h"
#include "ElementsD3D.h"
#include "Effector.h"
#include "Frame.h"
#include "Light.h"
#include "LightMaterial.h"
#include "Model.h"
#include "Names.h"
#include "SinCos.h"
#include "TexPic.h"
#include "TexProcedure.h"

CRender3DD3D *gRendererD3D;
HRESULT gLastD3DResult;
int gMaxTexSize = 256;
int gMaxTexAspect;
int gMinTexWidth = 8, gMinTexHeight = 8;
int gCloseArg;
int gFrameCounter = 1;
int gbDeviceLost;
int gbInScene;
uint8_t gTexColumnOfFormat[256];

CRender3DD3D::CRender3DD3D(int, int)
{
  mbOpen = 0;
  gRendererD3D = this;
  mViewCluster = -1;
  mSkyViewCluster = -1;
  gFrameCounter = 1;
  mLogFile = nullptr;
  mfRegisterVariables();
  memset(mStageColorOp, 0xFF, sizeof(mStageColorOp));
  mCurAdapter = 0;
  mNumAdapters = 0;
  mpD3D = nullptr;
  mpDevice = nullptr;
  mhWnd = nullptr;
  mhFocusWnd = nullptr;
  mbDeviceReady = 0;
  mBehaviour = 0;
  mDeviceStats[0] = 0;
  mReqDepthBits = 16;
  mReqStencilBits = 0;
  gfInstallElementOpsD3D();
}

CRender3DD3D::~CRender3DD3D()
{
  mfUnRegisterVariables();
  if (gRendererD3D == this)
    gRendererD3D = nullptr;
  // What a host deletes without closing first still goes: the device, the
  // window, the log file.
  mfUnSetRes();
  mfDestroyWindow();
  mfCloseLogFile();
  // The host's variables go with the host that made this renderer.
  gVidGammaVar = nullptr;
  // The registries and tables made for this renderer go with it, so that a
  // host's ledger is empty once the renderer is destroyed.
  CModel::mfClearAll();
  CEffector::mfShutdown();
  // Procedures made by the scripts live until the renderer goes, even when
  // no device ever opened to free them (a host without video).
  CTexProcedure::mfClearAll();
  gfFreeLightMaterials();
  CName::mfFreeTable();
  gfFreeTexTable();
  gfReleaseTerrainPools();
  delete gLightUploader;
  gLightUploader = nullptr;
  gfFreeSinCosTable();
}

int CRender3DD3D::mfActivate(int) { return 1; }

uint8_t *CRender3DD3D::mfGetGammaTable() { return mGammaTable; }

uint8_t *CRender3DD3D::mfGetIntensityTable() { return mIntensityTable; }

char *CRender3DD3D::mfGetDriverName() { return gSystemInfo.mDriverName; }

// The host's selection buffer holds 256 bytes: a longer text is cut there
// and terminated. Returns the bytes copied with the terminator.
enum { kDriverNameCapacity = 256 };

int CRender3DD3D::mfSetDriverName(const char *name)
{
  char *buffer = gSystemInfo.mDriverName;
  const int size = kDriverNameCapacity;
  if (!buffer)
    return 0;
  if (!name)
    name = "";
  int n = (int)strlen(name);
  if (n > size - 1)
    n = size - 1;
  memcpy(buffer, name, (size_t)n);
  buffer[n] = 0;
  return n + 1;
}

SD3DAdapterInfo *CRender3DD3D::mfCurAdapter()
{
  return mCurAdapter >= 0 && mCurAdapter < mNumAdapters ? &mAdapters[mCurAdapter] : nullptr;
}

SD3DDeviceInfo *CRender3DD3D::mfCurDevice()
{
  SD3DAdapterInfo *a = mfCurAdapter();
  return a && a->mCurDevice < a->mNumDevices ? &a->mDevices[a->mCurDevice] : nullptr;
}
