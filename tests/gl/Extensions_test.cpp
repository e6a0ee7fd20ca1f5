// The extension check on the recording driver: scripted extension texts,
// hidden entry points and the switches.
#include "GLTestSupport.h"

#include <algorithm>

namespace {
// Adjacent literals join into one string, so each piece but the last must end with a space, or two
// names would fuse into one unknown name.
const char kAll[] =
    "GL_ARB_texture_compression WGL_EXT_swap_control WGL_3DFX_gamma_control WGL_ARB_pbuffer WGL_ARB_pixel_format "
    "GL_SGIX_depth_texture GL_SGIX_shadow GL_ARB_multitexture GL_NV_texgen_reflection GL_NV_texgen_emboss "
    "GL_EXT_separate_specular_color GL_NV_texture_env_combine4 GL_NV_vertex_array_range GL_NV_fence "
    "GL_EXT_compiled_vertex_array GL_EXT_texture_env_add GL_EXT_texture_filter_anisotropic GL_EXT_bgra "
    "GL_EXT_secondary_color GL_EXT_paletted_texture GL_NV_register_combiners GL_NV_vertex_program "
    "GL_NV_texture_shader GL_NV_texture_rectangle GL_EXT_texture_cube_map";
// Has combiners and vertex programs but no texture shader, which the table below expects to give
// RFT_HW_GF2. GL_EXT_bgra is listed, so textures use GL_BGRA_EXT.
const char kGeForce2[] = "GL_ARB_multitexture GL_EXT_texture_env_add GL_NV_register_combiners GL_NV_vertex_program "
                         "GL_EXT_texture_cube_map GL_NV_texture_env_combine4 GL_EXT_bgra GL_EXT_compiled_vertex_array";
// Has no GL_EXT_bgra and no GL_NV_texture_env_combine4, so the format stays GL_RGBA and
// RFT_DETAIL_TEXTURES is not set even with multitexture on.
const char kGeForce3[] = "GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_vertex_program "
                         "GL_NV_texture_shader GL_EXT_texture_cube_map GL_NV_vertex_array_range GL_NV_fence";
} // namespace

// Runs the renderer's extension check against a scripted driver. Tests judge it by the feature
// word, the support flags, the entry point pointers, the log and the recorded calls.
class ExtensionsTest : public GLTest
{
protected:
  // Sets the switches, opens the recording driver with the given extension text and returns the
  // answer of mfCheckExtensions. The library stays open so the caller can look at the entry
  // points. A test that checks again calls mfFreeLibrary first, and the switches keep their values
  // until the test puts them back.
  int mfCheck(const char *extensions, std::vector<std::pair<const char *, const char *>> vars = {})
  {
    for (auto &v : vars)
      mfSetVar(v.first, v.second);
    mRec.SetExtensions(extensions);
    EXPECT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
    // Drops what opening the driver logged, so a test can expect the check's heading at position 0
    // or compare the whole log.
    host().mLog.mEntries.clear();
    // Likewise for the calls: a count such as that of glLightModeli then covers the check alone.
    mRec.ClearCalls();
    // Starting from zero lets tests compare the whole feature word, not just single bits.
    mpR->mFeatures = 0;
    return mpR->mfCheckExtensions();
  }
  std::string mfLog() const { return mpHost->mLog.mfAll(); }
};

TEST_F(ExtensionsTest, CapabilityBitsFollowTheDriversText)
{
  // One row is a driver text with its switches and the exact state the check must leave behind.
  struct
  {
    const char *mName;
    const char *mText;
    std::vector<std::pair<const char *, const char *>> mVars;
    // The full word, so a bit too many fails the row just as a missing one does.
    int mFeatures;
    GLenum mFormat;
    // 16 when both the fence and the array range are listed and switched on, otherwise 0.
    // "GeForce3, defaults" lists both but leaves the fence switch at its default, and gets 0.
    int mFences;
  } cases[] = {
      {"GeForce2", kGeForce2, {},
       RFT_MULTITEXTURE | RFT_TEXENV_ADD | RFT_REGISTER_COMBINERS | RFT_VERTEX_PROGRAMS | RFT_CUBEMAP |
           RFT_DETAIL_TEXTURES | RFT_HW_GF2,
       GL_BGRA_EXT, 0},
      {"GeForce3", kGeForce3, {{"GL_NV_texture_shader", "1"}, {"GL_NV_fence", "1"}},
       RFT_MULTITEXTURE | RFT_REGISTER_COMBINERS | RFT_VERTEX_PROGRAMS | RFT_TEXTURE_SHADERS | RFT_CUBEMAP |
           RFT_HW_GF3,
       GL_RGBA, 16},
      // Texture shaders are off by default.
      {"GeForce3, defaults", kGeForce3, {},
       RFT_MULTITEXTURE | RFT_REGISTER_COMBINERS | RFT_VERTEX_PROGRAMS | RFT_CUBEMAP | RFT_HW_GF2, GL_RGBA, 0},
      {"vertex programs alone", "GL_NV_vertex_program", {}, RFT_VERTEX_PROGRAMS, GL_RGBA, 0},
      {"bump mapping", kGeForce2, {{"r_UseBumpmap", "1"}},
       RFT_MULTITEXTURE | RFT_TEXENV_ADD | RFT_REGISTER_COMBINERS | RFT_VERTEX_PROGRAMS | RFT_CUBEMAP |
           RFT_DETAIL_TEXTURES | RFT_HW_GF2 | RFT_BUMP_DOT3,
       GL_BGRA_EXT, 0},
      {"bump mapping without multitexture", kGeForce2, {{"r_UseBumpmap", "1"}, {"r_UseMultitexture", "0"}},
       RFT_TEXENV_ADD | RFT_REGISTER_COMBINERS | RFT_VERTEX_PROGRAMS | RFT_CUBEMAP | RFT_HW_GF2, GL_BGRA_EXT, 0},
      {"combiners named only by their successor", "GL_NV_register_combiners2", {}, RFT_REGISTER_COMBINERS, GL_RGBA,
       0},
      {"fences without the array range", "GL_NV_fence", {{"GL_NV_fence", "1"}}, 0, GL_RGBA, 0},
      {"fences with the array range switched off", "GL_NV_fence GL_NV_vertex_array_range",
       {{"GL_NV_fence", "1"}, {"GL_NV_vertex_array_range", "0"}}, 0, GL_RGBA, 0},
      {"compression needs the renderer switch too", "GL_ARB_texture_compression", {{"r_CompressTextures", "0"}}, 0,
       GL_RGBA, 0},
      {"paletted", "GL_EXT_paletted_texture", {}, RFT_PALETTED_TEXTURES, GL_RGBA, 0},
      {"nothing", "", {}, 0, GL_RGBA, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mName);
    // The answer is 1 even for the empty text: it tells that the check ran, not that something was
    // found. With gl_UseExtensions at 0 it is 0.
    EXPECT_EQ(mfCheck(c.mText, c.mVars), 1);
    // On failure the exclusive-or prints just the bits that differ, in hex.
    EXPECT_EQ(mpR->mFeatures, c.mFeatures) << std::hex << (mpR->mFeatures ^ c.mFeatures);
    EXPECT_EQ(gGLTexFormat, c.mFormat);
    EXPECT_EQ(gGLNumFences, c.mFences);
    // Holds both ways: a row without the multitexture bit, such as the one with r_UseMultitexture
    // at 0, must also show a unit count of 0.
    EXPECT_EQ(mpR->mMaxTextureUnits != 0, (c.mFeatures & RFT_MULTITEXTURE) != 0);
    mpR->mfFreeLibrary();
    // The switches outlive the library, so they go back to their defaults here. Otherwise the
    // texture shader switch of "GeForce3" would still be 1 in "GeForce3, defaults", which expects
    // RFT_HW_GF2 and no shader bit.
    for (auto &v : c.mVars)
      mfSetVar(v.first, host().mConsole.mfFind(v.first)->mVarDefault);
  }
}

TEST_F(ExtensionsTest, LogLinesOfEveryRow)
{
  // Off by default; without this the texture shader row would log its ignoring line instead of the
  // using line expected below.
  mfSetVar("GL_NV_texture_shader", "1");
  mfCheck(kGeForce3);
  std::string log = mfLog();
  EXPECT_EQ(log.find("\n...Check OpenGL extensions\n"), 0u);
  // The texts are matched with their line ends because the rows differ in wording: some close with
  // a full stop, some do not. GL_NV_fence is offered here but ignored, as its switch is left at
  // its default.
  for (const char *line : {"  ...using GL_ARB_multitexture\n", "  ...using GL_NV_vertex_array_range\n",
                           "  ...ignoring GL_NV_fence\n", "  ...using GL_NV_register_combiners.\n",
                           "  ...using GL_NV_texture_shader.\n", "  ...GL_NV_texture_rectangle not found.\n",
                           "  ...GL_EXT_bgra not found.\n", "  ...GL_ARB_texture_compression not found\n",
                           "  ...WGL_3DFX_gamma_control not found\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.substr(log.size() - 1), "\n");
  mpR->mfFreeLibrary();
  // The second check starts with an emptied log, so the line below comes from the empty text.
  // Missing multitexture has its own wording, "not support" instead of "not found".
  mfCheck("");
  EXPECT_TRUE(mfLogHas("  ...GL_ARB_multitexture not support\n"));
}

// Each switch, set to 0 with everything offered: the ignoring line, no bit,
// and the extension's entry points out of reach.
TEST_F(ExtensionsTest, EverySwitchTurnsItsExtensionOff)
{
  struct
  {
    const char *mVar, *mLine;
    // Bits that must go, including those that depend on the extension: without multitexture,
    // detail textures and bump mapping go too.
    int mBit;
    std::vector<const char *> mNull;
    // Bits that appear instead; zero where a row leaves it out. Without texture shaders the
    // hardware class falls from RFT_HW_GF3 to RFT_HW_GF2.
    int mAdd;
  } cases[] = {
      {"GL_ARB_texture_compression", "  ...ignoring GL_ARB_texture_compression\n", RFT_COMPRESSED_TEXTURES,
       {"glCompressedTexImage2DARB"}},
      {"r_CompressTextures", "  ...ignoring GL_ARB_texture_compression\n", RFT_COMPRESSED_TEXTURES, {}},
      {"GL_EXT_swapcontrol", "  ...ignoring WGL_EXT_swap_control\n", 0, {"wglSwapIntervalEXT"}},
      {"GL_3DFX_gamma_control", "  ...ignoring WGL_3DFX_gamma_control\n", 0,
       {"wglGetDeviceGammaRamp3DFX", "wglSetDeviceGammaRamp3DFX"}},
      {"GL_ARB_pbuffer", "  ...ignoring WGL_ARB_pbuffer\n", 0, {"wglCreatePbufferARB"}},
      {"GL_ARB_pixel_format", "  ...ignoring WGL_ARB_pixel_format\n", 0, {"wglChoosePixelFormatARB"}},
      {"GL_SGIX_depth_texture", "  ...ignoring GL_SGIX_depth_texture\n", 0, {}},
      {"GL_SGIX_shadow", "  ...ignoring GL_SGIX_shadow\n", 0, {}},
      {"GL_ARB_multitexture", "  ...ignoring GL_ARB_multitexture\n", RFT_MULTITEXTURE | RFT_DETAIL_TEXTURES | RFT_BUMP_DOT3,
       {"glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB", "glMultiTexCoord2fvARB"}},
      {"r_UseMultitexture", "  ...ignoring GL_ARB_multitexture\n", RFT_MULTITEXTURE | RFT_DETAIL_TEXTURES | RFT_BUMP_DOT3,
       {"glActiveTextureARB", "glMultiTexCoord2fvARB"}},
      {"GL_NV_texgen_reflection", "  ...ignoring GL_NV_texgen_reflection\n", RFT_TEXGEN_REFLECTION, {}},
      {"GL_NV_texgen_emboss", "  ...ignoring GL_NV_texgen_emboss\n", RFT_TEXGEN_EMBOSS, {}},
      {"GL_EXT_separate_specular_color", "  ...ignoring GL_EXT_separate_specular_color\n", 0, {}},
      {"GL_NV_texture_env_combine4", "  ...ignoring GL_NV_texture_env_combine4\n", RFT_DETAIL_TEXTURES, {}},
      {"GL_NV_vertex_array_range", "  ...ignoring GL_NV_vertex_array_range\n", 0,
       {"wglAllocateMemoryNV", "glVertexArrayRangeNV", "wglFreeMemoryNV"}},
      {"GL_NV_fence", "  ...ignoring GL_NV_fence\n", 0, {"glGenFencesNV", "glSetFenceNV"}},
      {"GL_EXT_Compiled_Vertex_Array", "  ...ignoring GL_EXT_compiled_vertex_array.\n", 0,
       {"glLockArraysEXT", "glUnlockArraysEXT"}},
      {"GL_EXT_texture_env_add", "  ...ignoring GL_EXT_texture_env_add.\n", RFT_TEXENV_ADD, {}},
      {"GL_EXT_texture_filter_anisotropic", "  ...ignoring GL_EXT_texture_filter_anisotropic.\n", RFT_ANISOTROPIC,
       {}},
      {"GL_EXT_bgra", "  ...ignoring GL_EXT_bgra.\n", 0, {}},
      {"GL_EXT_secondary_color", "  ...ignoring GL_EXT_secondary_color.\n", RFT_SECONDARY_COLOR,
       {"glSecondaryColor3fEXT", "glSecondaryColorPointerEXT"}},
      {"GL_EXT_paletted_texture", "  ...ignoring GL_EXT_paletted_texture.\n", RFT_PALETTED_TEXTURES,
       {"glColorTableEXT"}},
      {"r_PalettedTextures", "  ...ignoring GL_EXT_paletted_texture.\n", RFT_PALETTED_TEXTURES, {"glColorTableEXT"}},
      {"GL_NV_register_combiners", "  ...ignoring GL_NV_register_combiners.\n",
       RFT_REGISTER_COMBINERS | RFT_HW_GF3 | RFT_BUMP_DOT3, {"glCombinerInputNV", "glFinalCombinerInputNV"}},
      {"GL_NV_vertex_program", "  ...ignoring GL_NV_vertex_program.\n", RFT_VERTEX_PROGRAMS | RFT_HW_GF3,
       {"glLoadProgramNV", "glBindProgramNV"}},
      {"GL_NV_texture_shader", "  ...ignoring GL_NV_texture_shader.\n", RFT_TEXTURE_SHADERS | RFT_HW_GF3, {}, RFT_HW_GF2},
      {"GL_NV_texture_rectangle", "  ...ignoring GL_NV_texture_rectangle.\n", RFT_TEXTURE_RECTANGLE, {}},
      {"GL_EXT_texture_cube_map", "  ...ignoring GL_EXT_texture_cube_map.\n", RFT_CUBEMAP | RFT_BUMP_DOT3, {}},
  };
  // Raised to 1 by hand so that the starting set is complete and each row has something to lose.
  // r_UseBumpmap has no row of its own but is needed for RFT_BUMP_DOT3.
  const char *onByDefaultOff[] = {"GL_EXT_texture_filter_anisotropic", "GL_NV_fence", "GL_NV_texgen_emboss",
                                  "GL_NV_texture_rectangle", "GL_NV_texture_shader", "r_UseBumpmap"};
  auto switchAllOn = [&] {
    for (const char *v : onByDefaultOff)
      mfSetVar(v, "1");
  };
  switchAllOn();
  mfCheck(kAll);
  const int all = mpR->mFeatures;
  // Both bits depend on several extensions. If they were absent from the start, the rows that
  // expect them to vanish would prove nothing.
  EXPECT_EQ(all & (RFT_HW_GF3 | RFT_BUMP_DOT3), RFT_HW_GF3 | RFT_BUMP_DOT3);
  mpR->mfFreeLibrary();
  for (auto &c : cases) {
    SCOPED_TRACE(c.mVar);
    // Must come before mfCheck, which then sets the row's own switch to 0. The other way round,
    // the 0 for GL_NV_fence would be overwritten with 1.
    switchAllOn();
    mfCheck(kAll, {{c.mVar, "0"}});
    EXPECT_TRUE(mfLogHas(c.mLine));
    // For GL_NV_texture_shader this is the full word less RFT_TEXTURE_SHADERS and RFT_HW_GF3, plus
    // RFT_HW_GF2.
    int expect = (all & ~c.mBit) | c.mAdd;
    EXPECT_EQ(mpR->mFeatures, expect) << std::hex << (mpR->mFeatures ^ expect);
    for (const char *name : c.mNull) {
      // The table links each name to its global function pointer. A name in mNull has to be
      // spelled exactly as in the table for its pointer to be checked.
      for (const SGLEntry &e : gGLEntries) {
        if (!strcmp(e.mName, name)) {
          EXPECT_EQ(*e.mpPointer, nullptr) << name;
        }
      }
    }
    // This extension has no feature bit and no entry points in its row; its effect shows in the
    // texture format.
    if (!strcmp(c.mVar, "GL_EXT_bgra")) {
      EXPECT_EQ(gGLTexFormat, (GLenum)GL_RGBA);
    }
    // Here too there is no bit to look at: the sign of use is the glLightModeli call, which must
    // not be made.
    if (!strcmp(c.mVar, "GL_EXT_separate_specular_color")) {
      EXPECT_EQ(mRec.CountCalls("glLightModeli"), 0);
    }
    mpR->mfFreeLibrary();
    // switchAllOn raises just its own list, so the other switches are raised again here. Left at
    // 0, GL_ARB_multitexture would cost the following rows their multitexture bits.
    mfSetVar(c.mVar, "1");
  }
  for (auto &c : cases)
    mfSetVar(c.mVar, host().mConsole.mfFind(c.mVar)->mVarDefault);
  // Needed for r_UseBumpmap, which the loop over the cases does not reach.
  for (const char *v : onByDefaultOff)
    mfSetVar(v, host().mConsole.mfFind(v)->mVarDefault);
}

// The recorder keeps each call as text with its arguments, so the searches below compare name and
// values together.
TEST_F(ExtensionsTest, UsedRowsTalkToTheDevice)
{
  mfCheck("GL_ARB_multitexture GL_EXT_separate_specular_color");
  EXPECT_EQ(mRec.CountCalls("glLightModeli"), 1);
  std::vector<std::string> calls = mRec.mfCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glLightModeli(0x81f8, 33274)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glGetIntegerv(0x84e2, p)"), calls.end());
  EXPECT_GT(mpR->mMaxTextureUnits, 0);
}

TEST_F(ExtensionsTest, IgnoredExtensionsAreOutOfReach)
{
  mfSetVar("gl_UseExtensions", "0");
  EXPECT_EQ(mfCheck(kAll), 0);
  // Comparing the whole log shows that neither the usual heading nor a line for a single extension
  // was written.
  EXPECT_EQ(mfLog(), "\n*** IGNORING OPENGL EXTENSIONS ***\n");
  EXPECT_EQ(mpR->mFeatures, 0);
  EXPECT_EQ(gGLTexFormat, (GLenum)GL_RGBA);
  // The core GL group is not an extension and keeps its flag and its pointers.
  EXPECT_EQ(gGLSupport.GL, 1);
  // The library exports every extension entry point; none stays reachable.
  for (const SGLEntry &e : gGLEntries)
    EXPECT_EQ(*e.mpPointer == nullptr, e.mGroup != GLG_GL) << e.mName;
  for (int g = 1; g < GLG_Count; g++)
    EXPECT_EQ(gfGLSupportFlag(g), 0);
  mfSetVar("gl_UseExtensions", "1");
}

// Absent extensions are never reached, even where the library exports them,
// and a group missing one entry point counts as absent.
TEST_F(ExtensionsTest, AbsentExtensionsAreOutOfReach)
{
  // The driver's text still lists the array range; just this one function is hidden.
  mRec.SetMissing("wglAllocateMemoryNV", 3);
  mfSetVar("GL_NV_fence", "1");
  mfCheck("GL_ARB_multitexture GL_NV_vertex_array_range GL_NV_fence");
  EXPECT_TRUE(mfLogHas("   Missing function 'wglAllocateMemoryNV' for '_GL_NV_vertex_array_range' support\n"));
  EXPECT_TRUE(mfLogHas("  ...GL_NV_vertex_array_range not found\n"));
  EXPECT_TRUE(mfLogHas("  ...using GL_NV_fence\n"));
  // This function was not hidden itself: one missing member takes the whole group out of reach.
  EXPECT_EQ(glVertexArrayRangeNV, nullptr);
  // The fence extension is in use and its functions are reachable, yet no fences are counted
  // because the array range is absent.
  EXPECT_EQ(gGLNumFences, 0);
  for (const SGLEntry &e : gGLEntries) {
    if (e.mGroup != GLG_GL && !gfGLSupportFlag(e.mGroup)) {
      EXPECT_EQ(*e.mpPointer, nullptr) << e.mName;
    }
  }
  // The counterpart of the loop above: groups that were found keep their pointers, so the check
  // has not simply cleared everything.
  EXPECT_NE(glActiveTextureARB, nullptr);
  EXPECT_NE(glGenFencesNV, nullptr);
  mfSetVar("GL_NV_fence", "0");
}

// The WGL names are found in the driver's WGL text, through the ARB function
// or the EXT one, though GL_EXTENSIONS does not list them; without either,
// only what GL_EXTENSIONS lists (the swap control) is found.
TEST_F(ExtensionsTest, WGLNamesComeFromTheDriversWGLText)
{
  const char kOffered[] =
      "GL_ARB_multitexture WGL_EXT_swap_control WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_3DFX_gamma_control";
  static const struct
  {
    const char *mName;
    std::vector<const char *> mHidden;
    uint8_t mFound; // pbuffer, pixel format and 3dfx gamma alike
  } kCases[] = {
      {"both texts", {}, 1},
      {"the EXT text alone", {"wglGetExtensionsStringARB"}, 1},
      {"the ARB text alone", {"wglGetExtensionsStringEXT"}, 1},
      {"no WGL text", {"wglGetExtensionsStringARB", "wglGetExtensionsStringEXT"}, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.mName);
    // Hidden before mfCheck, because that call opens the driver and runs the check.
    for (const char *name : c.mHidden)
      mRec.SetMissing(name, 2);
    EXPECT_EQ(mfCheck(kOffered), 1);
    const std::string gl = (const char *)glGetString(GL_EXTENSIONS);
    // The recorder keeps this name out of the GL text, so a flag set below must come from the WGL
    // text.
    EXPECT_EQ(gl.find("WGL_ARB_pbuffer"), std::string::npos);
    EXPECT_EQ(gGLSupport.WGL_ARB_pbuffer, c.mFound);
    EXPECT_EQ(gGLSupport.WGL_ARB_pixel_format, c.mFound);
    EXPECT_EQ(gGLSupport.WGL_3DFX_gamma_control, c.mFound);
    // Stays 1 in the last row as well, since GL_EXTENSIONS lists the swap control itself.
    EXPECT_EQ(gGLSupport.WGL_EXT_swap_control, 1);
    EXPECT_EQ(gGLSupport.GL_ARB_multitexture, 1);
    EXPECT_NE(wglSwapIntervalEXT, nullptr);
    mpR->mfFreeLibrary();
    // Makes the names available again. If the ARB function stayed hidden after the second row, the
    // third would hide the EXT one too and have no WGL text left.
    for (const char *name : c.mHidden)
      mRec.SetMissing(name, 0);
  }
}
