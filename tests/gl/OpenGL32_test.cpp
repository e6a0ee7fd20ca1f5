// The package on the driver over Mesa: the core it finds, the extensions Mesa
// really offers and the bits that follow, and pixels rendered into a DC.
#include "GLTestSupport.h"

#include <sys/stat.h>

#include "KorWin32Control.h"

class OpenGL32Test : public GLTest
{
protected:
  void SetUp() override
  {
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL"));
    ASSERT_TRUE(mfMakeContext(8, 4));
  }
  std::string mfMesaExtensions() { return (const char *)glGetString(GL_EXTENSIONS); }
};

TEST_F(OpenGL32Test, FindsTheCoreInTheLibrary)
{
  struct stat st;
  bool gdi = stat((gfBinDir() + "/GDI32.so").c_str(), &st) == 0;
  for (const SGLEntry &e : gGLEntries) {
    if (e.mGroup != GLG_GL) {
      EXPECT_EQ(*e.mpPointer, nullptr) << e.mName; // only through wglGetProcAddress
    } else if (e.mKind != GLK_GDI) {
      EXPECT_EQ(reinterpret_cast<void *>(*e.mpPointer), GetProcAddress(mpR->mGLC.mhLibHandle, e.mName)) << e.mName;
      EXPECT_NE(*e.mpPointer, nullptr) << e.mName;
    } else {
      EXPECT_EQ(*e.mpPointer != nullptr, gdi) << e.mName;
    }
  }
  EXPECT_EQ(gGLSupport.GL, gdi ? 1 : 0);
  EXPECT_EQ(mfLogHas("Missing function"), !gdi);
  EXPECT_NE(mfMesaExtensions().find("GL_ARB_multitexture"), std::string::npos);
}

TEST_F(OpenGL32Test, ReportsWhatMesaOffers)
{
  const std::string ext = mfMesaExtensions();
  auto has = [&](const char *name) { return ext.find(name) != std::string::npos; };
  // Bits that the default switches let through, by the extension that gives them.
  struct
  {
    const char *mExtension;
    int mBit;
  } rows[] = {{"GL_ARB_texture_compression", RFT_COMPRESSED_TEXTURES},
              {"GL_ARB_multitexture", RFT_MULTITEXTURE},
              {"GL_NV_texgen_reflection", RFT_TEXGEN_REFLECTION},
              {"GL_EXT_texture_env_add", RFT_TEXENV_ADD},
              {"GL_EXT_secondary_color", RFT_SECONDARY_COLOR},
              {"GL_EXT_paletted_texture", RFT_PALETTED_TEXTURES},
              {"GL_NV_register_combiners", RFT_REGISTER_COMBINERS},
              {"GL_NV_vertex_program", RFT_VERTEX_PROGRAMS},
              {"GL_EXT_texture_cube_map", RFT_CUBEMAP}};
  int expect = 0;
  for (auto &r : rows)
    if (has(r.mExtension))
      expect |= r.mBit;
  if (has("GL_NV_texture_env_combine4") && (expect & RFT_MULTITEXTURE))
    expect |= RFT_DETAIL_TEXTURES;
  mpR->mFeatures = 0;
  EXPECT_EQ(mpR->mfCheckExtensions(), 1);
  EXPECT_EQ(mpR->mFeatures, expect) << std::hex << (mpR->mFeatures ^ expect);
  EXPECT_EQ(gGLTexFormat, has("GL_EXT_bgra") ? (GLenum)GL_BGRA_EXT : (GLenum)GL_RGBA);
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  EXPECT_EQ(mpR->mMaxTextureUnits, units);
  // Mesa names no WGL extension; the driver's pixel buffers and formats are
  // named by its WGL text alone, as a WGL driver names them.
  EXPECT_TRUE(mfLogHas("  ...WGL_EXT_swap_control not found\n"));
  EXPECT_FALSE(has("WGL_ARB_pbuffer"));
  EXPECT_EQ(gGLSupport.WGL_ARB_pbuffer, 1);
  EXPECT_EQ(gGLSupport.WGL_ARB_pixel_format, 1);
  EXPECT_EQ(wglSwapIntervalEXT, nullptr);
  EXPECT_EQ(glVertexArrayRangeNV, nullptr);
  if (has("GL_ARB_multitexture")) {
    EXPECT_NE(glActiveTextureARB, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(glActiveTextureARB), reinterpret_cast<void *>(wglGetProcAddress("glActiveTextureARB")));
  }
  EXPECT_EQ(wglGetProcAddress("glBegin"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glCombinerInputNV"), nullptr);
}

TEST_F(OpenGL32Test, NoExtensionsWhenSwitchedOff)
{
  mfSetVar("gl_UseExtensions", "0");
  mpR->mFeatures = 0;
  EXPECT_EQ(mpR->mfCheckExtensions(), 0);
  EXPECT_EQ(mpR->mFeatures, 0);
  EXPECT_EQ(glActiveTextureARB, nullptr);
  EXPECT_EQ(glLockArraysEXT, nullptr);
  mfSetVar("gl_UseExtensions", "1");
}

TEST_F(OpenGL32Test, ClearedPixelsReachTheDC)
{
  typedef void *(*TPixels)(HDC);
  auto pixels = reinterpret_cast<TPixels>(GetProcAddress(mpR->mGLC.mhLibHandle, "KorDrvSurfacePixels"));
  ASSERT_NE(pixels, nullptr);
  mpR->mfSetDefaultState();
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The top-left quarter gets blue through the scissor.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 2, 4, 2);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(wglSwapBuffers(mDC));
  const uint8_t *p = (const uint8_t *)pixels(mDC);
  ASSERT_NE(p, nullptr);
  auto at = [&](int x, int y) { return p + (y * 8 + x) * 4; }; // row 0 is the top
  EXPECT_EQ(at(0, 0)[2], 255);
  EXPECT_EQ(at(0, 0)[1], 0);
  EXPECT_EQ(at(7, 3)[1], 255);
  EXPECT_EQ(at(7, 3)[2], 0);
  EXPECT_EQ(at(5, 0)[1], 255);
}

TEST_F(OpenGL32Test, StateWordReachesTheDevice)
{
  mpR->mfSetDefaultState();
  mpR->mfState(0x65 | GS_DEPTHFUNC_EQUAL | GS_ALPHATEST_GE128);
  GLint v = 0;
  glGetIntegerv(GL_BLEND_SRC, &v);
  EXPECT_EQ(v, (GLint)GL_SRC_ALPHA);
  glGetIntegerv(GL_BLEND_DST, &v);
  EXPECT_EQ(v, (GLint)GL_ONE_MINUS_SRC_ALPHA);
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, (GLint)GL_EQUAL);
  glGetIntegerv(GL_ALPHA_TEST_FUNC, &v);
  EXPECT_EQ(v, (GLint)GL_GEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  // Depth writes off, depth test on (the default word had both the other way).
  GLboolean mask = 1;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_EQ(mask, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Clamping is a parameter of the texture bound at that moment: a texture
// bound afterwards keeps its own wrap mode.
TEST_F(OpenGL32Test, ClampGoesToTheBoundTextureOnly)
{
  GLuint tex[2];
  glGenTextures(2, tex);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  mpR->mCurState = 0;
  mpR->mfState(GS_CLAMP);
  glBindTexture(GL_TEXTURE_2D, tex[1]);
  mpR->mfState(GS_CLAMP | GS_DEPTHWRITE);
  GLint wrap[2] = {0, 0};
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[1]);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[0]);
  EXPECT_EQ(wrap[0], (GLint)GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrap[1], (GLint)GL_REPEAT);
  glDeleteTextures(2, tex);
}

// A context given another's lists sees that context's textures, whenever it
// was first made current and whether or not the giver is still there.
TEST_F(OpenGL32Test, SharedListsReachTheSecondContext)
{
  typedef HDC (*TCreate)(int, int, int, int);
  typedef void (*TDestroy)(HDC);
  auto create = reinterpret_cast<TCreate>(GetProcAddress(mpR->mGLC.mhLibHandle, "KorDrvCreateSurface"));
  auto destroy = reinterpret_cast<TDestroy>(GetProcAddress(mpR->mGLC.mhLibHandle, "KorDrvDestroySurface"));
  ASSERT_TRUE(create && destroy && wglShareLists && glGetTexImage && glIsTexture);
  struct
  {
    const char *mWhat;
    bool mbUsedBefore; // made current once before it is given the lists
    bool mbGiverGone;  // the giver deleted before the second is made current
  } cases[] = {{"given before its first use", false, false},
               {"given after its first use", true, false},
               {"giver deleted before its first use", false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    HGLRC giver = wglCreateContext(mDC);
    ASSERT_TRUE(giver && wglMakeCurrent(mDC, giver));
    const uint8_t texel[4] = {10, 200, 30, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    HDC dc = create(4, 4, 24, 8);
    HGLRC second = wglCreateContext(dc);
    ASSERT_NE(second, nullptr);
    if (c.mbUsedBefore) {
      ASSERT_TRUE(wglMakeCurrent(dc, second));
      ASSERT_TRUE(wglMakeCurrent(mDC, giver));
    }
    EXPECT_TRUE(wglShareLists(giver, second));
    if (c.mbGiverGone) {
      EXPECT_TRUE(wglDeleteContext(giver));
    }
    ASSERT_TRUE(wglMakeCurrent(dc, second));
    EXPECT_TRUE(glIsTexture(tex));
    uint8_t read[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(memcmp(read, texel, 4), 0) << (int)read[0] << " " << (int)read[1] << " " << (int)read[2];
    ASSERT_TRUE(wglMakeCurrent(mDC, mRC));
    EXPECT_TRUE(wglDeleteContext(second));
    if (!c.mbGiverGone) {
      EXPECT_TRUE(wglDeleteContext(giver));
    }
    destroy(dc);
  }
}

// A window of the Windows stand-in: its DC gets a pixel format through the
// package's GDI pointers, a context through the driver, and a swap presents
// what was drawn.
TEST_F(OpenGL32Test, RendersIntoAWindowAndPresents)
{
  KorWin32Reset();
  WNDCLASSA wc = {};
  wc.lpszClassName = "KorGLTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND wnd = CreateWindowExA(0, "KorGLTest", "test", WS_POPUP, 0, 0, 8, 4, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wnd, nullptr);
  HDC dc = GetDC(wnd);
  ASSERT_NE(dc, nullptr);
  ASSERT_NE(ChoosePixelFormat, nullptr);
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  int format = ChoosePixelFormat(dc, &pfd);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  EXPECT_EQ(wglGetCurrentDC(), dc);
  GLint stencil = 0;
  glGetIntegerv(0x0D57 /* GL_STENCIL_BITS */, &stencil);
  EXPECT_EQ(stencil, 8);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 2, 8, 2); // the upper half
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(dc));
  uint8_t frame[8 * 4 * 4];
  int w = 0, h = 0;
  EXPECT_EQ(KorGetPresentedFrame(wnd, frame, sizeof(frame), &w, &h), 1);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(frame[2], 255); // top row blue
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[(3 * 8) * 4 + 0], 255); // bottom row red
  EXPECT_EQ(frame[(3 * 8) * 4 + 2], 0);
  // Through the driver's own swap as well.
  EXPECT_TRUE(wglSwapBuffers(dc));
  EXPECT_EQ(KorGetPresentedFrame(wnd, nullptr, 0, &w, &h), 2);
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
  ReleaseDC(wnd, dc);
  DestroyWindow(wnd);
  KorWin32Reset();
}
