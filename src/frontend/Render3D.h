// CRender3D: the renderer interface the host drives, and the part of it that
// both packages share. The order of the virtual operations is the host's
// calling order and must not change.
#pragma once

#include <cstdint>
#include <cstdio>

#include "HostMemory.h"
#include "SystemInfo.h"

struct SEffector;
struct STexPic;
struct STexLayer;
struct STexSequence;
struct SRenderFrame;
struct SRenderView;
struct SLightMaterial;
struct SParticleSprayInfo;
struct SPortalGroup;
struct SPortalFrame;
struct SLevelLeaf;
struct SLevelNodeHead;
struct SVector3;
struct SColorF;
class CREBase;
class CModel;
class CTexProcedure;
class CName;

// One glyph of a font: its rectangle in the font texture, in texels.
struct SGlyph
{
  int16_t mX, mY, mWidth, mHeight;
};

enum { FONT_MAX_GLYPHS = 255, FONT_FIRST_CHAR = 33 };

// A loaded font: an effector of the 2D kind with its glyph table; glyph 0 is
// character 33.
struct SFont
{
  int mFontNum;
  char mFontName[64];
  SEffector *mpFontEf; // null when the font cannot be used
  float mInvTexWidth, mInvTexHeight;
  int mLineHeight;
  int mCharSpacing;
  int mNumGlyphs;
  int mSpaceWidth;
  SGlyph mGlyphs[FONT_MAX_GLYPHS];
};

// The host's fog record.
struct SFogParams
{
  const char *mModeName;
  float mRed, mGreen, mBlue;
  float mDensity;
};

// A rectangle of the partial draws: screen pixels for a target, texels of
// the source image for a source.
struct SRect
{
  int32_t mX, mY, mWidth, mHeight;
};

// Device feature bits of mFeatures that the common code reads.
enum
{
  RFT_BUMP_DOT3 = 0x2,
  RFT_BUMP_EMBM = 0x4,
  RFT_HWGAMMA = 0x10,
  RFT_DETAIL_TEXTURES = 0x1000,
  RFT_HW_GF2 = 0x10000,
  RFT_HW_GF3 = 0x20000,
  // The remaining capability bits of the device check.
  RFT_MULTITEXTURE = 0x1,
  RFT_PALETTED_TEXTURES = 0x8,
  RFT_TEXENV_ADD = 0x20,
  RFT_COMPRESSED_TEXTURES = 0x40,
  RFT_STEREO = 0x80,
  RFT_ANISOTROPIC = 0x100,
  RFT_CUBEMAP = 0x400,
  RFT_SECONDARY_COLOR = 0x800,
  RFT_TEXGEN_REFLECTION = 0x2000,
  RFT_TEXGEN_EMBOSS = 0x4000,
  RFT_VERTEX_PROGRAMS = 0x100000,
  RFT_REGISTER_COMBINERS = 0x200000,
  RFT_TEXTURE_SHADERS = 0x800000,
  RFT_TEXTURE_RECTANGLE = 0x1000000,
  RFT_OPEN = 0x4000000,
};

// Renderer kinds of mfGetRenderType.
enum { RENDER_NONE = 2, RENDER_D3D = 3, RENDER_OPENGL = 4 };

typedef void (*TDrawFunc)();
// The entry of a backend's table of draw routines by kind: 0 effector, 1
// portal, 2 model, 3 none, 4 screen, 5 animated, 6 hardware mesh; null
// outside it.
template <int N> TDrawFunc gfDrawFuncOfKind(const TDrawFunc (&funcs)[N], int kind)
{
  return kind >= 0 && kind < N ? funcs[kind] : nullptr;
}

class CRender3D : public CHostAllocated
{
public:
  // Text (common).
  virtual char **mfWrapText(const char *text, int font, int *widest);
  virtual int mfPrintText(const char *text, int align, int rightX, int flush);
  virtual char **mfMeasureText(const char *text, int font, int *widest, int *height);
  virtual int mfDrawChar(int c, int x, int y, SColorF *color, float scaleX, float scaleY);
  virtual int mfSetFont(int n);
  virtual int mfGetFont();
  virtual SFont *mfGetFontInfo();
  virtual void mfGetCharSize(int c, int *width, int *height);
  virtual int mfGetCharWidth(int c);
  virtual int mfGetCharHeight(int c);

  virtual ~CRender3D();

  // Device (backend).
  virtual int mfOpen(const char *title) = 0;
  virtual int mfActivate(int active) = 0;
  virtual int mfClose(int reopen) = 0;
  virtual int mfGetRenderType();
  virtual int mfLock(int unused, float stereo, float efTime, float elemTime) = 0;
  virtual int mfUnLock() = 0;
  virtual void mfSetFog(SFogParams *fog);
  virtual void mfRB_Alloc() = 0;
  virtual void mfRenderFrame(SRenderFrame *frame) = 0;
  virtual CModel *mfLoadModel(const char *name, int flags);
  virtual int mfIsOpen();
  virtual void mfClearBuffers(int bits, float r, float g, float b, float a) = 0;
  virtual void mfPrintRenderStatus(int unused);
  virtual int mfPrintEchoReply(int reply);

  // 2D (backend).
  virtual int mfDrawPoints(SVector3 *points, int count, SColorF *color, uint32_t state) = 0;
  virtual int mfDrawLineStrip(SVector3 *points, int count, SColorF *color, uint32_t state) = 0;
  virtual int mfDrawPicForName(const char *name, int x, int y, int w, int h, uint32_t state) = 0;
  virtual int mfDrawPicForNum(int num, int x, int y, int w, int h, uint32_t state);
  virtual int mfDrawPicForTex(STexPic *tex, int x, int y, int w, int h, uint32_t state) = 0;
  virtual int mfDrawPic(int x, int y, int w, int h, uint32_t state) = 0;
  virtual int mfDrawPartialPicForTex(STexPic *tex, SRect *dst, SRect *src, SColorF *color, uint32_t state) = 0;
  virtual int mfDrawPartialPicForNum(int num, SRect *dst, SRect *src, SColorF *color, uint32_t state);

  // Effector drawing (common).
  virtual int mfDrawEfForName(const char *name, int x, int y, int w, int h, SColorF *color);
  virtual int mfDrawEfForNum(int num, int x, int y, int w, int h, SColorF *color);
  virtual int mfDrawEf(SEffector *ef, int x, int y, int w, int h, SColorF *color);
  virtual int mfDrawPartialEfForName(const char *name, SRect *dst, SRect *src, SColorF *color);
  virtual int mfDrawPartialEfForNum(int num, SRect *dst, SRect *src, SColorF *color);
  virtual int mfDrawPartialEf(SEffector *ef, SRect *dst, SRect *src, SColorF *color, float scaleX, float scaleY);
  virtual void mfEfPostCompile(SEffector *ef);
  virtual void mfResetRendItems();
  virtual void mfFlushClientPolys2D(int sort);
  virtual void mfRB_End() = 0;

  // Pictures and textures (backend).
  virtual int mfLoadPic(const char *name, int flags) = 0;
  virtual int mfGetPicForNum(int num, void **pixels, int *width, int *height, int *apiName) = 0;
  // 0 when the buffer holds the frame, non-zero when nothing was read: the
  // Direct3D package's result, a device's own, which the host tells apart
  // the same way for both packages.
  virtual int mfReadPixels(uint8_t *buffer) = 0;
  virtual int mfEfReadAllImgFiles(SEffector *ef, STexLayer *unit, STexSequence *sequence, const char *pattern);
  virtual STexPic *mfLoadTexture(const char *name, uint32_t flags, int userValue, int type) = 0;
  virtual int mfReplaceTexture(int apiName, int width, int height, STexPic *tex, uint8_t *data, int compressedSize) = 0;
  virtual STexPic *mfLoadPalTexture(const char *name, uint32_t flags, int *apiName, int userValue, int type) = 0;
  virtual int mfUpdateTexData(int apiName, uint8_t *data, int width, int height, int unused1, int unused2) = 0;
  virtual int mfUploadTexImage(STexPic *tex, uint8_t *data, int width, int height, int unused, int mode, int paletted) = 0;
  virtual void mfBindTexNum(int apiName, int unit) = 0;
  virtual STexPic *mfCreateTexture(const char *name, int width, int height, uint32_t flags, uint8_t *data, int userValue) = 0;
  virtual void mfBindLayerTexture(STexLayer *layer, int a, int b);
  virtual int mfCreateVideoSurf(int width, int height, int bpp, int *widthOut, int *heightOut) = 0;
  virtual void mfDeleteVideoSurf(int num) = 0;
  virtual void mfUpdateVideoSurf(int num, int bpp, void *frame) = 0;
  virtual uint8_t *mfGetGammaTable() = 0;
  virtual uint8_t *mfGetIntensityTable() = 0;
  virtual int mfBindAllTextures() = 0;

  // Effectors and client polygons (common).
  virtual SEffector *mfEfForName(const char *name, int lightmap, int kind, int flags);
  virtual SEffector *mfEfCopy(SEffector *ef);
  virtual void mfEfDelete(SEffector *ef);
  virtual CTexProcedure *mfTexProcForName(const char *name, int kind);
  virtual int mfClearClientPolys();
  virtual void mfAddClientPoly(int efNum, int numVerts, void *verts);

  // Device (backend).
  virtual TDrawFunc mfGetDrawFunc(int kind) = 0;
  virtual void mfBuildDefault() = 0;
  virtual void mfFreeResources(int flags) = 0;
  virtual char *mfGetDriverName() = 0;
  virtual int mfSetDriverName(const char *name) = 0;
  virtual int mfPrepareView(SRenderView *view) = 0;
  virtual int mfRenderWarpZone(SPortalGroup *group, SRenderView *saved) = 0;
  virtual int mfDrawParticles(SParticleSprayInfo *info, int value) = 0;
  virtual void mfSetLightMaterial(SLightMaterial *mat, int on) = 0;
  virtual void mfSetHWLights(int on) = 0;
  virtual void mfPrintTexStatus() = 0;

  // Queries (common).
  virtual int mfGetShadowMode();
  virtual CREBase *mfCreateREByType(int kind);
  virtual void *mfEfGetFileNames(int pass);
  virtual void *mfEfListInScript(const char *fileName, int pass);
  virtual void *mfEfGetGlobals(int num);
  virtual void *mfEfGetGlobalFlares();
  virtual void *mfEfGetCurFlare();
  virtual void *mfEfGetProcLists();
  virtual void *mfEfGetDescs();

  int mfGetFeatures() const { return mFeatures; }

  // The r_ console variables (ConsoleVars.cpp): hand every record to the
  // host, take them back, or mark them all modified. Each backend's
  // mfRegisterVariables and its kin walk these and then its own set.
  void mfRegisterCommonVariables();
  void mfUnRegisterCommonVariables();
  void mfChangeCommonVariables();
  // Views and transforms (View.cpp).
  void mfSetViewMatrix();
  // axes: the object's forward, left and up vectors.
  void mfSetObjectMatrix(const SVector3 *origin, const SVector3 *axes);
  void mfSetWorldLights();
  void mfSetObjectLights();
  void mfSetupFrustum();
  void mfLightFromGrid(const SVector3 *position);
  void mfDrawViewBorder();

  // The view's render items (WorldWalk.cpp).
  void mfBuildRendItems();
  void mfOccludeBspWorld();
  void mfOccludeObjects();
  void mfMarkLeaves();
  void mfWalkNode(SLevelNodeHead *node, int clipBits, int depth = 0);
  void mfWalkNodeLit(SLevelNodeHead *node, int clipBits, int lightBits, int depth = 0);
  void mfWalkSkyNode(SLevelNodeHead *node, int clipBits, int depth = 0);
  void mfAddLeafSurfacesLit(SLevelLeaf *leaf, int lightBits);

  // Portals (Portals.cpp): the leading portal items of a view drawn as
  // nested views; the number of items consumed.
  int mfRenderPortals(int first, int count);
  // The view through a portal group: 1 when visible and out is ready.
  int mfSetupPortalView(SPortalGroup *group, int object, const SRenderView *saved, SRenderView *out);
  // The frames of a portal face and of what it shows; always 1.
  int mfPortalOrientation(CREBase *element, int object, SPortalFrame *surface, SPortalFrame *camera,
                          SVector3 *pvsOrigin, int *mirror);

  // Client polygons and sprites (ClientPolys.cpp).
  void mfAddClientPoly2D(int efNum, int numVerts, const void *verts);
  void mfBuildSprites();
  void mfBuildClientPolyItems();

  // Frame statistics (Status.cpp): everything counted per frame starts again.
  void mfResetFrameStats();
  // The overdraw sum is kept as a float in its statistics word.
  float mfGetOverdrawSum() const;
  void mfSetOverdrawSum(float sum);
  // False, with the log line and the measurement switched off through the
  // host, when the stencil is too small for the counts or shadows use it.
  bool mfOverdrawAllowed();

  // Common members, zero until the backend fills them.
  int mScreenWidth, mScreenHeight;
  int mColorBits;
  int mStencilBits;
  int mAlphaBits;
  int mbFullScreen;
  SFont mFonts[4];
  int mCurFont;
  int mFeatures;
  int mViewCluster;
  SLevelLeaf *mpViewLeaf;
  int mSkyViewCluster;
  SLevelLeaf *mpSkyViewLeaf;
  int mFogMode;
  float mFogColor[3];
  float mFogDensity;
  int mPortalDepth;
  SPortalGroup *mpCurPortal;
  int mNumPortalGroups;
  int mNumPortalsDrawn;
  FILE *mLogFile;
  int mStats[8];
  STexPic *mpNoTexture, *mpWhiteTexture, *mpDotTexture, *mpFogTexture;
  int mOverbrightBits;
  float mOverbrightScale;
  int mOverbrightByte;
  int mbOpen;
  // Set by the first view of a frame once it has cleared the buffers.
  int mbViewCleared;
};

// The statistics words of mStats, in order.
enum
{
  RST_RendEffectors,
  RST_RendVerts,
  RST_RendIndices,
  RST_RendPassIndices,
  RST_RendElements,
  RST_OverdrawSum, // a float
  RST_PendingFences,
  RST_FencesUsed,
};

extern CRender3D *gRenderer;
extern int gRenderType;
