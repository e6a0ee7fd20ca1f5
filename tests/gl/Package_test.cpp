// The OpenGL package as the host sees it: loaded by name, constructed through
// its one export, its write-backs, its memory, its exports and the renderer
// operations the common code answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BinDir.h"
#include "HostServices.h"
#include "Model.h"
#include "PackageLoader.h"
#include "Render3D.h"
#include "RunProgram.h"

namespace {
// The sine table the package keeps while it is loaded: 901 doubles.
const size_t kSineTableBytes = 901 * sizeof(double);

std::vector<CHostMemory::SCall> sAllocations(const CHostMemory &m)
{
  std::vector<CHostMemory::SCall> out;
  for (auto &c : m.mCalls)
    if (c.mOp == 'a')
      out.push_back(c);
  return out;
}

int sFind(const std::vector<CHostMemory::SCall> &calls, const char *tag, int size, int from = 0)
{
  for (int i = from; i < (int)calls.size(); i++)
    if (calls[i].mTag == tag && (size < 0 || calls[i].mSize == size))
      return i;
  return -1;
}
} // namespace

TEST(Package, ConstructionStepsAndWriteBacks)
{
  CHost host;
  void *sentinel = (void *)&host;
  host.mInfo.mReserved2 = sentinel;
  CPackage pkg(host);
  host.mMemory.mbRecord = true;
  ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
  host.mMemory.mbRecord = false;
  CRender3D *r = pkg.mpRenderer;
  EXPECT_EQ(r->mfGetRenderType(), 4);
  EXPECT_EQ(r->mfIsOpen(), 0);

  // In order: the sine table's owner (one byte) and the table, the renderer
  // in one zero-filled block, then the lightmap uploader.
  auto calls = sAllocations(host.mMemory);
  int owner = sFind(calls, "new", 1);
  int table = sFind(calls, "new", (int)kSineTableBytes);
  int renderer = sFind(calls, "new CRender3DOpenGL", -1);
  ASSERT_GE(owner, 0);
  ASSERT_GT(table, owner);
  ASSERT_GT(renderer, table);
  EXPECT_EQ(host.mMemory.mfLiveBlocksTagged("new CRender3DOpenGL"), 1u);
  int uploader = sFind(calls, "new", (int)sizeof(void *), renderer);
  EXPECT_GT(uploader, renderer);
  EXPECT_EQ(sFind(calls, "new CLightOGL", -1), -1);

  // The six write-backs; every other field is the host's own.
  EXPECT_EQ(host.mInfo.mReserved2, sentinel);
  EXPECT_NE(host.mInfo.mpfnLoadModel, nullptr);
  ASSERT_NE(host.mInfo.mModels, nullptr);
  ASSERT_NE(host.mInfo.mNumModels, nullptr);
  ASSERT_NE(host.mInfo.mTextures, nullptr);
  ASSERT_NE(host.mInfo.mEffectors, nullptr);
  ASSERT_NE(host.mInfo.mNumEffectors, nullptr);
  EXPECT_EQ(host.mInfo.mUseIplResize, &host.mUseIplResize);
  EXPECT_EQ(*host.mInfo.mNumModels, 0);
  EXPECT_EQ(*(CModel ***)host.mInfo.mModels, nullptr);
  EXPECT_EQ(((void **)host.mInfo.mTextures)[0], nullptr);
  EXPECT_GE(*host.mInfo.mNumEffectors, 0);

  // The host reads the model table straight through the written addresses.
  EXPECT_EQ(host.mInfo.mpfnLoadModel("Objects/box.xyz"), 1);
  ASSERT_EQ(*host.mInfo.mNumModels, 2); // the placeholder and the model
  CModel **models = *(CModel ***)host.mInfo.mModels;
  EXPECT_STREQ(models[0]->mName, "NULL model");
  EXPECT_STREQ(models[1]->mName, "Objects/box.xyz");
  EXPECT_EQ(models[1]->mIndex, 1);
  // A missing mesh gives 0 but stays registered; the next call finds it
  // without trying again, and the host callback reports no error.
  EXPECT_EQ(host.mInfo.mpfnLoadModel("Objects/missing.dmm"), 0);
  EXPECT_EQ(*host.mInfo.mNumModels, 3);
  EXPECT_EQ(host.mInfo.mpfnLoadModel("objects/MISSING.dmm"), 2);
  EXPECT_FALSE(host.mLog.mfHas(CHostLog::LK_Error, "not found"));
  EXPECT_TRUE(host.mLog.mfHas(CHostLog::LK_Log, "Can't load Mesh model"));
  // The console variables went to the host with the construction.
  EXPECT_NE(host.mInfo.mpfnFindVariable("r_Shadows"), nullptr);

  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
  EXPECT_EQ(host.mMemory.mBadFrees, 0);
}

TEST(Package, SecondConstructionCountsAnotherOwner)
{
  CHost host;
  CPackage pkg(host);
  ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
  pkg.mfDestroyRenderer();
  // The package keeps its sine table while it is loaded; nothing else lives.
  EXPECT_EQ(host.mMemory.mfLiveBytes(), kSineTableBytes) << host.mMemory.mfReport();

  host.mMemory.mCalls.clear();
  host.mMemory.mbRecord = true;
  ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
  // A second renderer in the same process, the first still alive.
  CRender3D *second = pkg.mpfnConstruct(0, 0, &host.mInfo);
  host.mMemory.mbRecord = false;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pkg.mpRenderer->mfGetRenderType(), 4);
  auto calls = sAllocations(host.mMemory);
  // One owner byte per construction; the table is not built again.
  int owners = 0;
  for (auto &c : calls)
    owners += c.mTag == "new" && c.mSize == 1;
  EXPECT_EQ(owners, 2);
  EXPECT_EQ(sFind(calls, "new", (int)kSineTableBytes), -1);
  EXPECT_EQ(host.mMemory.mfLiveBlocksTagged("new CRender3DOpenGL"), 2u);
  delete second;
  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
  EXPECT_EQ(host.mMemory.mBadFrees, 0);
}

TEST(Package, NoRendererWithoutMemoryOrServices)
{
  CHost host;
  CPackage pkg(host);
  host.mMemory.mFailTag = "new CRender3DOpenGL";
  EXPECT_FALSE(pkg.mfLoad("KorGL"));
  EXPECT_EQ(pkg.mpRenderer, nullptr);
  // The tables are still handed over; nothing of the failed construction
  // but the package's sine table stays.
  EXPECT_NE(host.mInfo.mpfnLoadModel, nullptr);
  EXPECT_NE(host.mInfo.mTextures, nullptr);
  EXPECT_EQ(host.mMemory.mfLiveBytes(), kSineTableBytes) << host.mMemory.mfReport();
  host.mMemory.mFailTag.clear();

  // A record without memory manager or log gets nothing.
  SRenderSystemInfo info = host.mInfo;
  info.mMemory = nullptr;
  EXPECT_EQ(pkg.mpfnConstruct(0, 0, &info), nullptr);
  info = host.mInfo;
  info.mLog = nullptr;
  EXPECT_EQ(pkg.mpfnConstruct(0, 0, &info), nullptr);
  EXPECT_EQ(pkg.mpfnConstruct(0, 0, nullptr), nullptr);
  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}

TEST(Package, ExportsOnlyItsConstructor)
{
  SProgramRun nm = gfRunProgram({"nm", "-D", "--defined-only", gfBinDir() + "/KorGL.so"});
  ASSERT_EQ(nm.mExit, 0) << nm.mErr;
  std::vector<std::string> symbols;
  std::istringstream lines(nm.mOut);
  for (std::string s; std::getline(lines, s);) {
    while (!s.empty() && s.back() == '\r')
      s.pop_back();
    size_t space = s.rfind(' ');
    symbols.push_back(space == std::string::npos ? s : s.substr(space + 1));
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"PackageRenderConstructor"});
}

TEST(Package, CommonOperations)
{
  CHost host;
  CPackage pkg(host);
  ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
  CRender3D *r = pkg.mpRenderer;

  struct { int in, out; } fonts[] = {{7, 0}, {-1, 0}, {3, 3}, {1, 1}, {4, 0}};
  for (auto &f : fonts) {
    EXPECT_EQ(r->mfSetFont(f.in), f.out) << f.in;
    EXPECT_EQ(r->mfGetFont(), f.out);
    EXPECT_EQ(r->mfGetFontInfo(), &r->mFonts[f.out]);
  }

  struct { const char *mode; int expect; } fogs[] = {
      {"None", 0}, {"linear", 1}, {"Exp", 2}, {"exp2", 3}, {"EXP2", 3}, {"Fog", 0}, {"", 0}, {nullptr, 0}};
  for (auto &f : fogs) {
    SFogParams p = {f.mode, 0.5f, 0.25f, 1.0f, 0.01f};
    r->mViewCluster = 5;
    r->mSkyViewCluster = 6;
    r->mFogMode = 9;
    r->mfSetFog(&p);
    EXPECT_EQ(r->mFogMode, f.expect) << (f.mode ? f.mode : "(null)");
    EXPECT_EQ(r->mViewCluster, -1);
    EXPECT_EQ(r->mSkyViewCluster, -1);
    EXPECT_EQ(r->mFogColor[0], 0.5f);
    EXPECT_EQ(r->mFogColor[1], 0.25f);
    EXPECT_EQ(r->mFogColor[2], 1.0f);
    EXPECT_EQ(r->mFogDensity, 0.01f);
  }
  r->mViewCluster = 5;
  r->mfSetFog(nullptr); // no record: only the caches are cleared
  EXPECT_EQ(r->mViewCluster, -1);
  EXPECT_EQ(r->mFogMode, 0);

  // Shadows need r_Shadows and at least 4 stencil bits.
  struct { const char *shadows; int stencil; int expect; } shadows[] = {
      {"1", 3, 0}, {"1", 8, 1}, {"1", 4, 1}, {"2", 8, 2}, {"0", 8, 0}};
  for (auto &s : shadows) {
    host.mInfo.mpfnSetVariable("r_Shadows", s.shadows);
    r->mStencilBits = s.stencil;
    EXPECT_EQ(r->mfGetShadowMode(), s.expect) << s.shadows << " " << s.stencil;
  }

  // Glyph c is entry c - 33; characters outside the font take glyph 0.
  r->mfSetFont(2);
  SFont &font = r->mFonts[2];
  font.mNumGlyphs = 3;
  for (int i = 0; i < 4; i++)
    font.mGlyphs[i] = SGlyph{0, 0, (int16_t)(10 + i), (int16_t)(20 + i)};
  struct { int c, w, h; } chars[] = {{33, 10, 20}, {34, 11, 21}, {35, 12, 22}, {36, 10, 20}, {32, 10, 20}, {-5, 10, 20}, {1000, 10, 20}};
  for (auto &c : chars) {
    int w = -1, h = -1;
    r->mfGetCharSize(c.c, &w, &h);
    EXPECT_EQ(w, c.w) << c.c;
    EXPECT_EQ(h, c.h) << c.c;
    EXPECT_EQ(r->mfGetCharWidth(c.c), c.w);
    EXPECT_EQ(r->mfGetCharHeight(c.c), c.h);
  }
  font.mNumGlyphs = 100000; // never past the table
  EXPECT_EQ(r->mfGetCharWidth(33 + 300), 10);
  r->mCurFont = 17; // written from outside: reads as font 0
  EXPECT_EQ(r->mfGetFontInfo(), &r->mFonts[0]);

  // Texture numbers outside the table's slots in use draw nothing.
  for (int n : {-1, 0, 5, 4096, 1 << 30}) {
    EXPECT_EQ(r->mfDrawPicForNum(n, 0, 0, 8, 8, 0), 0) << n;
    SRect rect = {0, 0, 8, 8};
    SColorF white(1, 1, 1, 1);
    EXPECT_EQ(r->mfDrawPartialPicForNum(n, &rect, &rect, &white, 0), 0) << n;
  }

  // The report flag: bit 0 clear reports a missing file, set keeps quiet.
  EXPECT_EQ(r->mfLoadModel("Objects/gone.dmm", 1), nullptr);
  EXPECT_FALSE(host.mLog.mfHas(CHostLog::LK_Error, "CModel::mfLoadModel: <"));
  EXPECT_EQ(r->mfLoadModel("Objects/gone2.dmm", 0), nullptr);
  EXPECT_TRUE(host.mLog.mfHas(CHostLog::LK_Error, "CModel::mfLoadModel: <"));
  EXPECT_TRUE(host.mLog.mfHas(CHostLog::LK_Error, "gone2.dmm> not found"));
  CModel *inline3 = r->mfLoadModel("*3", 0);
  ASSERT_NE(inline3, nullptr);
  EXPECT_EQ(inline3->mType, EMT_BspInline);
  EXPECT_EQ(inline3->mbLoaded, 1);
  pkg.mfUnload();
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}

// The host calls the renderer's operations by position: check each one's
// place in the table (this ABI gives the destructor two entries).
#define KOR_RENDER_OPS(X)                                                                                    \
  X(mfWrapText) X(mfPrintText) X(mfMeasureText) X(mfDrawChar) X(mfSetFont) X(mfGetFont) X(mfGetFontInfo)    \
  X(mfGetCharSize) X(mfGetCharWidth) X(mfGetCharHeight) X(DESTRUCTOR) X(mfOpen) X(mfActivate) X(mfClose)    \
  X(mfGetRenderType) X(mfLock) X(mfUnLock) X(mfSetFog) X(mfRB_Alloc) X(mfRenderFrame) X(mfLoadModel)        \
  X(mfIsOpen) X(mfClearBuffers) X(mfPrintRenderStatus) X(mfPrintEchoReply) X(mfDrawPoints)                 \
  X(mfDrawLineStrip) X(mfDrawPicForName) X(mfDrawPicForNum) X(mfDrawPicForTex) X(mfDrawPic)                \
  X(mfDrawPartialPicForTex) X(mfDrawPartialPicForNum) X(mfDrawEfForName) X(mfDrawEfForNum) X(mfDrawEf)     \
  X(mfDrawPartialEfForName) X(mfDrawPartialEfForNum) X(mfDrawPartialEf) X(mfEfPostCompile)                 \
  X(mfResetRendItems) X(mfFlushClientPolys2D) X(mfRB_End) X(mfLoadPic) X(mfGetPicForNum) X(mfReadPixels)  \
  X(mfEfReadAllImgFiles) X(mfLoadTexture) X(mfReplaceTexture) X(mfLoadPalTexture) X(mfUpdateTexData)      \
  X(mfUploadTexImage) X(mfBindTexNum) X(mfCreateTexture) X(mfBindLayerTexture) X(mfCreateVideoSurf)       \
  X(mfDeleteVideoSurf) X(mfUpdateVideoSurf) X(mfGetGammaTable) X(mfGetIntensityTable) X(mfBindAllTextures) \
  X(mfEfForName) X(mfEfCopy) X(mfEfDelete) X(mfTexProcForName) X(mfClearClientPolys) X(mfAddClientPoly)   \
  X(mfGetDrawFunc) X(mfBuildDefault) X(mfFreeResources) X(mfGetDriverName) X(mfSetDriverName)             \
  X(mfPrepareView) X(mfRenderWarpZone) X(mfDrawParticles) X(mfSetLightMaterial) X(mfSetHWLights)          \
  X(mfPrintTexStatus) X(mfGetShadowMode) X(mfCreateREByType) X(mfEfGetFileNames) X(mfEfListInScript)      \
  X(mfEfGetGlobals) X(mfEfGetGlobalFlares) X(mfEfGetCurFlare) X(mfEfGetProcLists) X(mfEfGetDescs)

template <class M> static long sSlotOf(M member)
{
  static_assert(sizeof(M) == 2 * sizeof(void *), "pointer to member function of this ABI");
  uintptr_t raw;
  memcpy(&raw, &member, sizeof(raw));
  return (raw & 1) ? (long)((raw - 1) / sizeof(void *)) : -1; // odd: a virtual's table offset + 1
}

TEST(Package, RendererOperationsKeepTheirPlaces)
{
  struct { const char *name; long slot; } ops[] = {
#define KOR_SLOT(op) {#op, 0},
      KOR_RENDER_OPS(KOR_SLOT)
#undef KOR_SLOT
  };
  ASSERT_EQ(sizeof(ops) / sizeof(ops[0]), 87u); // the 87 operations, the destructor among them
  int i = 0;
#define KOR_SLOT(op) ops[i++].slot = sSlotOf(&CRender3D::op);
#define DESTRUCTOR mfWrapText
  KOR_RENDER_OPS(KOR_SLOT)
#undef DESTRUCTOR
#undef KOR_SLOT
  for (int k = 0; k < 87; k++) {
    if (k == 10)
      continue; // the destructor: entries 10 and 11
    long expect = k < 10 ? k : k + 1;
    EXPECT_EQ(ops[k].slot, expect) << ops[k].name;
  }
}
