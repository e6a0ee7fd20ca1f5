// Opening and closing the device: the candidate drivers in turn, the complete
// opening of one of them from the library to the effector system, the
// orderly close, and dropping loaded data.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ConsoleVars.h"
#include "Frame.h"
#include "Effector.h"
#include "GLBatch.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "Model.h"
#include "Fonts.h"
#include "PackageOpen.h"
#include "RETerrain.h"
#include "Render3DOpenGL.h"
#include "StencilShadows.h"
#include "PShaderGL.h"
#include "VProgramGL.h"
#include "RenderBuffer.h"
#include "ResFile.h"
#include "TerrainGL.h"
#include "TexPic.h"
#include "TexProcedure.h"
#include "Textures.h"
#include "World.h"
#include "LightOGL.h"
#include "WindowEntryPoints.h"

int gMaxTexSize;
int gCloseArg;
int gSavedNumTexPics;

namespace {

const float kVersion = 3.0f;
const char *const kStandardDrivers[] = {"KorGL.Opengl32", "KorGL.3dfxOGL", "KorGL.3dfxVGL"};

int sInt(SConsoleVar *v) { return v ? v->mVarInt : 0; }

const char *sOnOff(bool on) { return on ? "enabled" : "disabled"; }

const char *sGLString(GLenum name)
{
  const GLubyte *s = glGetString ? glGetString(name) : nullptr;
  return s ? reinterpret_cast<const char *>(s) : "";
}

} // namespace

// ---- Opening.

int CRender3DOpenGL::mfOpen(const char *title)
{
  KOR_GUARD
  if (gfOpenWithoutVideo(&gMaxTexSize))
    return 1;
  // An open renderer is closed first (keeping its data), so that a failing
  // candidate never runs the full close on a freed library.
  if (mbOpen)
    mfClose(1);

  gfHostLog(4, "OpenGL driver is opening...\n");
  gfHostLog(4, "\nDruvo OpenGL driver version %4.2f (%s <%s>).\n", (double)kVersion, __DATE__, __TIME__);
  snprintf(mWndTitle, sizeof(mWndTitle), "%s", title ? title : "");

  // The selection: package name, a point, the driver part.
  char selection[256];
  snprintf(selection, sizeof(selection), "%s", gSystemInfo.mDriverName ? gSystemInfo.mDriverName : "");
  const char *dot = strchr(selection, '.');
  bool named = dot && dot[1] && strncasecmp(dot + 1, "auto", 4) != 0 && strcasecmp(dot + 1, "Default") != 0;
  // "auto" and "Default" would also try every library of the current folder;
  // whatever lies there would be loaded and run, so they take the standard
  // list alone.
  mOverbrightBits = 0;

  int result = 0;
  if (named) {
    result = mfOpenDrv(title);
    if (result)
      return 1;
  }
  for (const char *candidate : kStandardDrivers) {
    // The host's selection buffer takes the candidate only within its size.
    if (!mfSetDriverName(candidate))
      continue;
    result = mfOpenDrv(title);
    if (result)
      return 1;
  }
  return result;
  KOR_UNGUARD("CRender3DOpenGL::mfOpen")
}

int CRender3DOpenGL::mfSetOSInfo()
{
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) {
    gfHostLog(4, "CRender3DOpenGL::mfSetOSInfo() - GetVersionEx failed!\n");
    return 0;
  }
  mhInstance = gSystemInfo.mInstance ? *gSystemInfo.mInstance : nullptr;
  mpfnWndProc = gSystemInfo.mWndProc ? reinterpret_cast<void *>(*gSystemInfo.mWndProc) : nullptr;
  return 1;
}

int CRender3DOpenGL::mfOpenDrv(const char *title)
{
  KOR_GUARD
  SConsoleVar *fullscreen = gfHostFindVar("vid_fullscreen");
  SConsoleVar *width = gfHostFindVar("vid_width");
  SConsoleVar *height = gfHostFindVar("vid_height");
  SConsoleVar *colorDepth = gfHostFindVar("vid_colordepth");
  gfHostLog(4, "\n  **** Opening OpenGL library '%s' ****\n", gSystemInfo.mDriverName ? gSystemInfo.mDriverName : "");

  bool ok = false;
  do {
    if (!mfLoadLibrary()) {
      gfHostLog(4, "CRender3DOpenGL::mfOpen() - could not open OpenGL library\n");
      mfFreeLibrary();
      break;
    }
    gGLSupport.GL = 1;
    mfFindProcs(0);
    if (!gGLSupport.GL) {
      gfHostLog(4, "CRender3DOpenGL::mfLoadLibrary() : Library <%s> isn't OpenGL library\n", mLibName);
      mfFreeLibrary();
      break;
    }
    if (!mfSetOSInfo()) {
      gfHostLog(4, "CRender3DOpenGL::mfOpen() - mfSetOSInfo failed\n");
      mfFreeLibrary();
      break;
    }
    mFeatures = 0;
    if (!mfSetMode()) {
      gfHostLog(4, "CRender3DOpenGL::mfOpen() - mfSetMode failed\n");
      mfFreeLibrary();
      break;
    }
    // The mode code may have changed the values it was asked for.
    fullscreen = gfHostFindVar("vid_fullscreen");
    width = gfHostFindVar("vid_width");
    height = gfHostFindVar("vid_height");
    colorDepth = gfHostFindVar("vid_colordepth");
    mScreenWidth = sInt(width);
    mScreenHeight = sInt(height);
    mColorBits = sInt(colorDepth);
    mbFullScreen = sInt(fullscreen);

    GLint maxSize = 0;
    if (glGetIntegerv)
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    mMaxTextureSize = maxSize;
    if (CV_gl_MaxTextureSize.mVarInt > 0) {
      gfHostLog(4, "Force to Max Texture Size: %d\n", mMaxTextureSize);
      gMaxTexSize = CV_gl_MaxTextureSize.mVarInt < mMaxTextureSize ? CV_gl_MaxTextureSize.mVarInt : mMaxTextureSize;
    } else
      gMaxTexSize = mMaxTextureSize;
    gfHostLog(4, "\n");

    mfCheckExtensions();
    mfCheckGamma();
    mfLogDriverStats();

    // The system's software renderer is slow to finish a frame: wait for it.
    char renderer[128];
    snprintf(renderer, sizeof(renderer), "%s", sGLString(GL_RENDERER));
    for (char *c = renderer; *c; c++)
      if (*c >= 'A' && *c <= 'Z')
        *c = (char)(*c - 'A' + 'a');
    static const char *const kHardware[] = {"voodoo", "3dfx", "glide", "permedia", "glint", "glzicd"};
    bool hardware = false;
    for (const char *word : kHardware)
      hardware = hardware || strstr(renderer, word);
    if (!hardware && strstr(renderer, "gdi"))
      gfHostSetVar("gl_finish", "1");

    mfSetDefaultState();
    mfSetGamma();
    mfReloadTextures();
    mfLoadDefaultTextures();
    gfHostLog(4, "\nRender subsystem init...\n");
    mfRB_Alloc();
    if (!gRB.mpVertBase) {
      gfHostLog(4, "CRender3DOpenGL::mfOpen() - no render buffer\n");
      break;
    }
    gfInitEffectorSystem();
    // A package without font data still draws everything but text: the
    // missing fonts are reported and the open goes on.
    if (!gfLoadFonts(this))
      gfHostLog(1, "...Error loading fonts!\n");
    ok = true;
  } while (false);

  if (!ok) {
    mfClose(gCloseArg);
    return 0;
  }
  mbOpen = 1;
  gCloseArg = 0;
  gfTakeModeVariables();
  mFeatures |= RFT_OPEN;
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfOpenDrv")
}

void CRender3DOpenGL::mfLogDriverStats()
{
  gfHostLog(4, "****** OpenGL Driver Stats ******\n");
  gfHostLog(4, "Driver: %s\n", mLibName);
  gfHostLog(4, "GL_VENDOR: %s\n", sGLString(GL_VENDOR));
  gfHostLog(4, "GL_RENDERER: %s\n", sGLString(GL_RENDERER));
  gfHostLog(4, "GL_VERSION: %s\n", sGLString(GL_VERSION));
  gfHostLog(4, "GL_EXTENSIONS:\n");
  char words[4096];
  snprintf(words, sizeof(words), "%s", sGLString(GL_EXTENSIONS));
  char *save = nullptr;
  for (char *w = strtok_r(words, " ", &save); w; w = strtok_r(nullptr, " ", &save))
    gfHostLog(4, "  %s\n", w);
  gfHostLog(4, "\n");
  gfHostLog(4, "Mode: %d x %d (%s)\n", gfHostVarInt("vid_width"), gfHostVarInt("vid_height"),
            gfHostVarInt("vid_fullscreen") ? "FullScreen" : "Windowed");
  gfHostLog(4, "Gamma: %s\n", (mFeatures & RFT_HWGAMMA) ? "Hardware" : "Software");
  gfHostLog(4, "Max Texture size: %d\n", gMaxTexSize);
  gfHostLog(4, "Max Active Textures ARB: %d\n", mMaxTextureUnits);
  gfHostLog(4, "Texture Filter: %s\n", CV_gl_TextureFilter.mVarString ? CV_gl_TextureFilter.mVarString : "");
  gfHostLog(4, "Texture Mipmap Filter: %s\n", CV_r_SimpleMipmaps.mVarInt ? "2x2" : "3x3");
  gfHostLog(4, "Multitexture: %s\n", sOnOff(mFeatures & RFT_MULTITEXTURE));
  gfHostLog(4, "Compressed textures: %s\n", sOnOff(mFeatures & RFT_COMPRESSED_TEXTURES));
  gfHostLog(4, "Compiled vertex arrays: %s\n", sOnOff(glLockArraysEXT != nullptr));
  gfHostLog(4, "Stereo mode: %s\n", sOnOff(mFeatures & RFT_STEREO));
  gfHostLog(4, "Anisotropic texture filtering: %s\n", sOnOff(mFeatures & RFT_ANISOTROPIC));
  if (mFeatures & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM))
    gfHostLog(4, "Bump mapping: enabled (%s)\n", (mFeatures & RFT_BUMP_DOT3) ? "DOT3" : "EMBM");
  else
    gfHostLog(4, "Bump mapping: disabled\n");
  gfHostLog(4, "Detail microtextures: %s\n", sOnOff(mFeatures & RFT_DETAIL_TEXTURES));
  gfHostLog(4, "Paletted textures: %s\n", sOnOff(mFeatures & RFT_PALETTED_TEXTURES));
  gfHostLog(4, "Near Z plane: %d\n", (int)CV_r_ZNear.mVarFloat);
  gfHostLog(4, "Far Z plane: %d\n\n", (int)CV_r_ZFar.mVarFloat);
  gfLogHardwareEffectors(mFeatures);
}

// ---- Closing.

int CRender3DOpenGL::mfClose(int keepData)
{
  KOR_GUARD
  gfRB_Free();
  gVidGammaVar = nullptr;
  if (!mbOpen) {
    // What a failed open left: the window, and the library it was made with.
    if (mhWnd)
      mfDestroyWindow();
    if (mhWnd || mGLC.mhLibHandle || mGLC.mhLibHandleGDI) {
      mfSetLogWrappers(0);
      mfFreeLibrary();
    }
    return 0;
  }
  mbOpen = 0;
  if (keepData) {
    mfFreeResources(0);
    mfChangeVariables();
  } else
    mfFreeResources(EFR_All);
  mfRestoreGamma();
  GL_ReleaseLightPBuffer();
  mfDestroyWindow();
  // The wrappers hold the driver's entry points: out with them before the
  // library goes.
  mfSetLogWrappers(0);
  mfFreeLibrary();
  mfCloseLogFile();
  mFeatures &= ~RFT_OPEN;
  gShadowProbe = gShadowProbeFrames = 0;
  gCloseArg = keepData;
  return 1;
  KOR_UNGUARD("CRender3DOpenGL::mfClose")
}

// ---- Freeing resources.

void CRender3DOpenGL::mfFreeResources(int flags)
{
  KOR_GUARD
  mViewCluster = -1;
  mSkyViewCluster = -1;
  gSavedNumTexPics = gNumTexPics;
  // The render buffer's fog layers are released here once it exists.
  if (flags & EFR_All) {
    CModel::mfClearAll();
    // Render-element procedures are freed here once they exist. The
    // programs go before the effectors that name them.
    gfFreeTerrainTextures();
    CVProgram_GL::mfClearAll();
    CPShader_GL::mfClearAll();
    CEffector::mfClearAll();
    CTexProcedure::mfClearAll();
    gpWorld = nullptr;
  } else
    CTexProcedure::mfClearSources();
  // The cover texture goes with the texture table.
  gfResetTerrainTiles();
  mfFreeTextures();
  if (flags & EFR_BuildDefault)
    mfBuildDefault();
  // The fonts' effectors went with the table; the next open loads them again.
  if (flags & EFR_All)
    for (SFont &f : mFonts)
      f.mpFontEf = nullptr;
  gfEndFreeResources();
  KOR_UNGUARD("CRender3DOpenGL::mfFreeResources")
}

void CRender3DOpenGL::mfFreeTextures()
{
  KOR_GUARD
  gfMemoryCheckPoint();
  GL_ReleaseVideoSurf();
  int n = gNumTexPics < 0 ? 0 : gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  for (int i = 0; i < n; i++) {
    STexPic *t = gTexPics[i];
    if (!t)
      continue;
    if (!t->mbLoaded) {
      t->mFullName[0] = 0;
      continue;
    }
    if (!gSystemInfo.mNoVideo && glDeleteTextures) {
      GLuint name = (GLuint)t->mAPIName;
      glDeleteTextures(1, &name);
    }
    gfHostFree(t->mpPalette);
    t->mpPalette = nullptr;
    // A kept caller pointer belongs to the caller.
    if (!(t->mTexFlags & FT_KEEPDATA))
      gfHostFree(t->mpPixels);
    t->mpPixels = nullptr;
    gfHostFree(t->mpInverseMap);
    t->mpInverseMap = nullptr;
    gfHostFree(t->mpPackedPalette);
    t->mpPackedPalette = nullptr;
    gfHostFree(t->mpAlpha);
    t->mpAlpha = nullptr;
    t->mbLoaded = 0;
  }
  gNumTexPics = 0;
  // The deleted names are no longer bound anywhere.
  mBoundTextures[0] = mBoundTextures[1] = 0;
  mbCubeOn[0] = mbCubeOn[1] = false;
  KOR_UNGUARD("CRender3DOpenGL::mfFreeTextures")
}

void CRender3DOpenGL::mfBuildDefault()
{
  KOR_GUARD
  if (gSavedNumTexPics <= 0)
    return;
  mfReloadDefaults();
  CEffector::mfInitDefaults();
  KOR_UNGUARD("CRender3DOpenGL::mfBuildDefault")
}
