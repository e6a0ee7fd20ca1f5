// The recording driver's own answers for the vendor extensions Mesa lacks,
// reached through the package's entry points, and its scripted failures.
#include "GLTestSupport.h"

class RecorderTest : public GLTest
{
protected:
  void SetUp() override
  {
    GLTest::SetUp();
    mRec.SetExtensions(nullptr);
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
  }
};

TEST_F(RecorderTest, VendorStateReadsBack)
{
  // Register combiners.
  glCombinerInputNV(0x8550, GL_RGB, 0x8523, GL_TEXTURE0_ARB, 0x8536, GL_RGB);
  GLint v = 0;
  glGetCombinerInputParameterivNV(0x8550, GL_RGB, 0x8523, 0x8542, &v);
  EXPECT_EQ(v, (GLint)GL_TEXTURE0_ARB);
  glCombinerParameteriNV(0x854E, 2);
  glGetIntegerv(0x854E, &v);
  EXPECT_EQ(v, 2);
  glEnable(0x8522);
  EXPECT_TRUE(glIsEnabled(0x8522));
  glDisable(0x8522);
  EXPECT_FALSE(glIsEnabled(0x8522));
  // Texture shaders.
  glTexEnvi(0x86DE, 0x86DF, 0x86E2);
  glGetTexEnviv(0x86DE, 0x86DF, &v);
  EXPECT_EQ(v, 0x86E2);
  // Vertex programs.
  GLuint prog = 0;
  glGenProgramsNV(1, &prog);
  const char text[] = "!!VP1.0 END";
  glLoadProgramNV(0x8620, prog, (GLsizei)strlen(text), (const GLubyte *)text);
  EXPECT_TRUE(glIsProgramNV(prog));
  glGetProgramivNV(prog, 0x8627, &v);
  EXPECT_EQ(v, (GLint)strlen(text));
  glProgramParameter4fNV(0x8620, 5, 1, 2, 3, 4);
  GLfloat p[4] = {};
  glGetProgramParameterfvNV(0x8620, 5, 0x8644, p);
  EXPECT_EQ(p[2], 3.0f);
  glTrackMatrixNV(0x8620, 0, 0x8862, 0x8638);
  glGetTrackMatrixivNV(0x8620, 0, 0x8648, &v);
  EXPECT_EQ(v, 0x8862);
  glDeleteProgramsNV(1, &prog);
  EXPECT_FALSE(glIsProgramNV(prog));
  // Vertex array range and fences.
  void *agp = wglAllocateMemoryNV(4096, 0, 0, 0.5f);
  ASSERT_NE(agp, nullptr);
  glVertexArrayRangeNV(4096, agp);
  GLuint fences[2];
  glGenFencesNV(2, fences);
  EXPECT_FALSE(glIsFenceNV(fences[0]));
  glSetFenceNV(fences[0], GL_ALL_COMPLETED_NV);
  EXPECT_TRUE(glIsFenceNV(fences[0]));
  glGetFenceivNV(fences[0], 0x84F3, &v);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(glTestFenceNV(fences[0]));
  glGetFenceivNV(fences[0], 0x84F3, &v);
  EXPECT_EQ(v, 1);
  glDeleteFencesNV(2, fences);
  wglFreeMemoryNV(agp);
  // 3dfx gamma.
  uint16_t ramp[3][256];
  ASSERT_TRUE(wglGetDeviceGammaRamp3DFX(nullptr, ramp));
  EXPECT_EQ(ramp[1][255], 65535);
  ramp[0][10] = 7;
  ASSERT_TRUE(wglSetDeviceGammaRamp3DFX(nullptr, ramp));
  ramp[0][10] = 0;
  wglGetDeviceGammaRamp3DFX(nullptr, ramp);
  EXPECT_EQ(ramp[0][10], 7);
  // Pixel buffers.
  HPBUFFERARB pb = wglCreatePbufferARB(nullptr, 1, 64, 32, nullptr);
  ASSERT_NE(pb, nullptr);
  int width = 0;
  EXPECT_TRUE(wglQueryPbufferARB(pb, 0x2034, &width));
  EXPECT_EQ(width, 64);
  HDC pdc = wglGetPbufferDCARB(pb);
  HGLRC rc = wglCreateContext(pdc);
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(wglMakeContextCurrentARB(pdc, pdc, rc));
  EXPECT_EQ(wglGetCurrentReadDCARB(), pdc);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(rc);
  EXPECT_EQ(wglReleasePbufferDCARB(pb, pdc), 1);
  EXPECT_TRUE(wglDestroyPbufferARB(pb));
  // Paletted textures.
  uint8_t pal[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8}, back[16] = {};
  glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, pal);
  glGetColorTableEXT(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[5], 6);
}

// The driver offers paletted textures, so it takes an image of colour
// indices as the extension has it (internal format COLOR_INDEX8, pixels of
// format COLOR_INDEX) with no error, and the texture reads back as the
// palette's colours, whatever order the palette came in; an index past the
// palette reads as zeros. Rows of indices are padded to the unpack alignment.
TEST_F(RecorderTest, PalettedImagesLoadThroughThePalette)
{
  ASSERT_TRUE(mfMakeContext());
  ASSERT_TRUE(glGetTexImage && glTexSubImage2D);
  const GLenum bgra = 0x80E1, colorIndex8 = 0x80E5;
  const struct
  {
    const char *mWhat;
    GLenum mFormat;
    std::vector<uint8_t> mPalette; // three entries in the format
  } cases[] = {
      {"RGBA", GL_RGBA, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
      {"BGRA", bgra, {30, 20, 10, 40, 70, 60, 50, 80, 110, 100, 90, 120}},
      {"RGB", GL_RGB, {10, 20, 30, 50, 60, 70, 90, 100, 110}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mWhat);
    const bool rgb = c.mFormat == GL_RGB;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    while (glGetError() != GL_NO_ERROR) {
    }
    glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 3, c.mFormat, GL_UNSIGNED_BYTE, c.mPalette.data());
    // A 3 x 2 image at the default alignment of 4: rows of 4 bytes.
    const uint8_t indices[8] = {0, 1, 2, 9, 2, 7, 0, 9};
    glTexImage2D(GL_TEXTURE_2D, 0, colorIndex8, 3, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    uint8_t back[3 * 2 * 4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    const uint8_t a0 = rgb ? 255 : 40, a1 = rgb ? 255 : 80, a2 = rgb ? 255 : 120;
    const std::vector<uint8_t> want = {10, 20, 30, a0, 50, 60, 70, a1, 90, 100, 110, a2,
                                       90, 100, 110, a2, 0, 0, 0, 0, 10, 20, 30, a0};
    EXPECT_EQ(std::vector<uint8_t>(back, back + sizeof(back)), want);
    // A part of it again, one texel.
    const uint8_t one[4] = {1, 0, 0, 0};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, one);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(std::vector<uint8_t>(back + 16, back + 20), (std::vector<uint8_t>{50, 60, 70, a1}));
    // The palette reads back in the format asked for.
    std::vector<uint8_t> table(c.mPalette.size());
    glGetColorTableEXT(GL_TEXTURE_2D, c.mFormat, GL_UNSIGNED_BYTE, table.data());
    EXPECT_EQ(table, c.mPalette);
    glDeleteTextures(1, &tex);
  }
  mfRelease();
}

// A palette belongs to the texture bound when it is given, as the
// extension has it: a part of one texture's indices drawn after another
// texture's palette went up takes its own palette's colours; a new palette
// recolours every level the texture holds as indices, its other levels and
// other textures as they were; a deleted texture's palette goes with it.
TEST_F(RecorderTest, EachTextureKeepsItsOwnPalette)
{
  ASSERT_TRUE(mfMakeContext());
  ASSERT_TRUE(glGetTexImage && glTexSubImage2D && glDeleteTextures);
  const GLenum colorIndex8 = 0x80E5, colorTableWidth = 0x80D9;
  auto palette = [](uint8_t base) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; i++)
      for (uint8_t c : {(uint8_t)(base + i), (uint8_t)(base + 10 + i), (uint8_t)(base + 20 + i), (uint8_t)255})
        p.push_back(c);
    return p;
  };
  auto texel = [](GLuint tex, int level, int i) {
    glBindTexture(GL_TEXTURE_2D, tex);
    uint8_t back[4 * 4 * 4] = {};
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, back);
    return std::vector<uint8_t>(back + 4 * i, back + 4 * i + 4);
  };
  GLuint tex[2] = {0, 0};
  glGenTextures(2, tex);
  const uint8_t indices[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0};
  const uint8_t base[2] = {100, 200};
  for (int t = 0; t < 2; t++) {
    glBindTexture(GL_TEXTURE_2D, tex[t]);
    glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, palette(base[t]).data());
    glTexImage2D(GL_TEXTURE_2D, 0, colorIndex8, 4, 4, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
    glTexImage2D(GL_TEXTURE_2D, 1, colorIndex8, 2, 2, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // The first texture, bound again: its own palette, not the last one given.
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  const uint8_t three[1] = {3};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, three);
  EXPECT_EQ(texel(tex[0], 0, 0), (std::vector<uint8_t>{103, 113, 123, 255}));
  EXPECT_EQ(texel(tex[1], 0, 0), (std::vector<uint8_t>{200, 210, 220, 255}));
  GLint width = 0;
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glGetColorTableParameterivEXT(GL_TEXTURE_2D, colorTableWidth, &width);
  EXPECT_EQ(width, 4);
  // A new palette for the first: both its levels take it, with the index
  // drawn into level 0 since.
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, palette(50).data());
  EXPECT_EQ(texel(tex[0], 0, 0), (std::vector<uint8_t>{53, 63, 73, 255}));
  EXPECT_EQ(texel(tex[0], 0, 1), (std::vector<uint8_t>{51, 61, 71, 255}));
  EXPECT_EQ(texel(tex[0], 1, 3), (std::vector<uint8_t>{52, 62, 72, 255})); // index 2 of row 1 at width 2, padded
  EXPECT_EQ(texel(tex[1], 1, 1), (std::vector<uint8_t>{201, 211, 221, 255}));
  // One entry changed: the texels of that index only.
  const uint8_t entry[4] = {1, 2, 3, 4};
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  glColorSubTableEXT(GL_TEXTURE_2D, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, entry);
  EXPECT_EQ(texel(tex[0], 0, 1), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(texel(tex[0], 0, 2), (std::vector<uint8_t>{52, 62, 72, 255}));
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  // Deleted, its name made again: no palette.
  glDeleteTextures(1, &tex[0]);
  glBindTexture(GL_TEXTURE_2D, tex[0]);
  width = -1;
  glGetColorTableParameterivEXT(GL_TEXTURE_2D, colorTableWidth, &width);
  EXPECT_EQ(width, 0);
  glDeleteTextures(2, tex);
  mfRelease();
}

TEST_F(RecorderTest, ScriptedFailuresAndRecordedArguments)
{
  mRec.FailCall("wglAllocateMemoryNV", 2);
  EXPECT_EQ(wglAllocateMemoryNV(64, 0, 0, 0.5f), nullptr);
  EXPECT_EQ(wglAllocateMemoryNV(64, 0, 0, 0.5f), nullptr);
  void *p = wglAllocateMemoryNV(64, 0, 0, 0.5f);
  EXPECT_NE(p, nullptr);
  wglFreeMemoryNV(p);
  mRec.FailCall("wglMakeCurrent", -1);
  EXPECT_FALSE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_FALSE(wglMakeCurrent(nullptr, nullptr));
  mRec.FailCall("wglMakeCurrent", 0);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  mRec.ClearCalls();
  glColor4ub(1, 2, 3, 255);
  glRotated(90.0, 0, 0, 1);
  glTexCoord2s(-3, 4);
  wglGetProcAddress("glBegin");
  EXPECT_EQ(mRec.mfCalls(), (std::vector<std::string>{"glColor4ub(1, 2, 3, 255)", "glRotated(90, 0, 0, 1)",
                                                      "glTexCoord2s(-3, 4)", "wglGetProcAddress(\"glBegin\")"}));
}

// The vendor's names, answered as a WGL driver answers them: the GL ones and
// the swap control in GL_EXTENSIONS, every WGL one in the WGL text.
TEST_F(RecorderTest, DefaultTextNamesTheVendorExtensions)
{
  std::string ext = (const char *)glGetString(GL_EXTENSIONS);
  for (const char *name : {"GL_NV_register_combiners", "GL_NV_texture_shader", "GL_NV_vertex_program",
                           "GL_NV_vertex_array_range", "GL_NV_fence", "WGL_EXT_swap_control"})
    EXPECT_NE(ext.find(name), std::string::npos) << name;
  for (const char *name : {"WGL_3DFX_gamma_control", "WGL_ARB_pbuffer", "WGL_ARB_pixel_format"})
    EXPECT_EQ(ext.find(name), std::string::npos) << name;
  auto arb = reinterpret_cast<TWglGetExtensionsStringARB>(wglGetProcAddress("wglGetExtensionsStringARB"));
  auto old = reinterpret_cast<TWglGetExtensionsStringEXT>(wglGetProcAddress("wglGetExtensionsStringEXT"));
  ASSERT_NE(arb, nullptr);
  ASSERT_NE(old, nullptr);
  std::string wgl = arb(nullptr);
  EXPECT_EQ(std::string(old()), wgl);
  for (const char *name : {"WGL_ARB_extensions_string", "WGL_EXT_swap_control", "WGL_3DFX_gamma_control",
                           "WGL_ARB_pbuffer", "WGL_ARB_pixel_format", "WGL_ARB_make_current_read"})
    EXPECT_NE(wgl.find(name), std::string::npos) << name;
  EXPECT_EQ(wgl.find("GL_NV_fence"), std::string::npos);
  ASSERT_TRUE(mfMakeContext());
  ext = (const char *)glGetString(GL_EXTENSIONS);
  EXPECT_NE(ext.find("GL_ARB_multitexture"), std::string::npos); // Mesa's names come first
  EXPECT_NE(ext.find("GL_NV_fence"), std::string::npos);
}

// Tracked matrices are worked out from the recorder's matrix stacks when the
// registers are read: four rows from a multiple of four. Rows by hand.
TEST_F(RecorderTest, TrackedMatricesFollowTheMatrixStacks)
{
  ASSERT_TRUE(mfMakeContext());
  typedef std::vector<std::vector<float>> TRows;
  struct SCase
  {
    const char *mName;
    GLenum mMatrix, mTransform;
    void (*mfCalls)();
    TRows mRows;
  } cases[] = {
      {"the projection's frustum", 0x1701, 0x862A,
       [] {
         glMatrixMode(0x1701);
         glLoadIdentity();
         glFrustum(-1, 1, -1, 1, 1, 3);
       },
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}}},
      {"translate then scale", 0x8630, 0x862A,
       [] {
         glTranslatef(1, 2, 3);
         glScalef(2, 2, 2);
       },
       {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}, {0, 0, 0, 1}}},
      {"its inverse", 0x8630, 0x862B,
       [] {
         glTranslatef(1, 2, 3);
         glScalef(2, 2, 2);
       },
       {{0.5f, 0, 0, -0.5f}, {0, 0.5f, 0, -1}, {0, 0, 0.5f, -1.5f}, {0, 0, 0, 1}}},
      {"its transpose", 0x8630, 0x862C,
       [] {
         glTranslatef(1, 2, 3);
         glScalef(2, 2, 2);
       },
       {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}},
      // The axis is made unit length; the pop takes the turn back off.
      {"a turn pushed and popped", 0x8631, 0x862A,
       [] {
         glRotatef(90, 0, 0, 2);
         glPushMatrix();
         glTranslated(5, 0, 0);
         glPopMatrix();
       },
       {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"a loaded matrix times another", 0x8632, 0x862A,
       [] {
         const GLdouble m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
         const GLfloat s[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         glLoadMatrixd(m);
         glMultMatrixf(s);
       },
       {{0, -1, 0, 4}, {1, 0, 0, 5}, {0, 0, 1, 6}, {0, 0, 0, 1}}},
      {"an orthographic volume", 0x8633, 0x862A, [] { glOrtho(0, 4, 0, 2, -1, 1); },
       {{0.5f, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
      {"a singular matrix has no inverse", 0x8634, 0x862D, [] { glScalef(0, 1, 1); },
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mName);
    // The vendor matrix is made current first; the case may choose another.
    if (c.mMatrix >= 0x8630)
      glMatrixMode(c.mMatrix);
    glLoadIdentity();
    c.mfCalls();
    glTrackMatrixNV(0x8620, 8, c.mMatrix, c.mTransform);
    for (int r = 0; r < 4; r++) {
      GLfloat v[4] = {-9, -9, -9, -9};
      glGetProgramParameterfvNV(0x8620, (GLuint)(8 + r), 0x8644, v);
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(v[k], c.mRows[(size_t)r][(size_t)k], 1e-6) << "row " << r << " column " << k;
    }
    glMatrixMode(GL_MODELVIEW);
  }
  // What was done to the vendor matrices never reached Mesa's model-view.
  GLfloat mv[16];
  glGetFloatv(0x0BA6 /* MODELVIEW_MATRIX */, mv);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(mv[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

  // Untracked, the registers keep their last rows; a later change of the
  // matrix leaves them alone. An address off the multiples of four is refused.
  glMatrixMode(0x8635);
  glLoadIdentity();
  glTranslatef(7, 8, 9);
  glTrackMatrixNV(0x8620, 12, 0x8635, 0x862A);
  glTrackMatrixNV(0x8620, 12, 0, 0x862A);
  glLoadIdentity();
  GLfloat v[4];
  glGetProgramParameterfvNV(0x8620, 12, 0x8644, v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 0, 0, 7}));
  glGetProgramParameterfvNV(0x8620, 14, 0x8644, v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 1, 9}));
  glTrackMatrixNV(0x8620, 6, 0x8635, 0x862A);
  GLint tracked = -1;
  glGetTrackMatrixivNV(0x8620, 6, 0x8648, &tracked);
  EXPECT_EQ(tracked, 0);
  glMatrixMode(GL_MODELVIEW);
}
