// The renderer's console variables: registered at construction in table
// order, marked all at once, taken back at destruction.
#include "GLTestSupport.h"

#include "PackageLoader.h"

namespace {
// The callback below is a plain function with no context argument, so what it receives has to be
// kept at file scope. Tests clear the list before each walk they measure.
std::vector<SConsoleVar *> gSeen;
// Takes the place of the host's register or unregister callback. It only notes the pointer, so the
// host's own list of records stays as it was while a walk is observed.
void sCount(SConsoleVar *v) { gSeen.push_back(v); }
// Every record the package registers, in registration order: the renderer's
// 82 r_ variables, then the backend's 49 gl_ and GL_ ones (name, default
// text, host flag).
struct SVarRow
{
  const char *mName, *mDefault;
  // Compared after CVF_Modified is masked off the live record, so a row must never include that
  // bit.
  int mHostFlag;
};
// Row i is compared with the i-th registered record, so order counts: a variable added in the
// middle needs its row at the same place, or every later row mismatches. The 131 in
// WalksGoInTableOrderAndOnce is a separate literal and has to change with the table.
const SVarRow kAllVars[] = {
    {"r_Hand", "1", 0},
    {"r_FullBright", "0", 0x10},
    {"r_DrawObjects", "1", 0},
    {"r_DrawWorld", "1", 0},
    {"r_NoVis", "0", 0},
    {"r_NoCull", "0", 0},
    {"r_FacePlaneCull", "1", 0},
    {"r_Intensity", "1", 0},
    {"r_VertexLight", "0", 0x20},
    {"r_MapOverbrightBits", "2", 0x10},
    {"r_OverbrightBits", "1", 0x10},
    {"r_ShowLightInfo", "0", 0},
    {"r_displayRefresh", "0", 0x20},
    {"r_NoLightStyles", "0", 0},
    {"r_NoLightStylesFlare", "0", 0},
    {"r_SimpleMipmaps", "1", 0x10},
    {"r_HWLights", "1", 0},
    {"r_NoParticles", "0", 0},
    {"r_Curves", "1", 0},
    {"r_TextureBits", "0", 0x10},
    {"r_TexResolution", "1", 0x10},
    {"r_TexProcedures", "1", 0},
    {"r_PalettedTextures", "1", 0x20},
    {"r_Terrains", "1", 0},
    {"r_NoDraw", "0", 0},
    {"r_NoBindTextures", "0", 0},
    {"r_UseHWEffectors", "0", 0x20},
    {"r_LogUsedTextures", "0", 0},
    {"r_AmbientLightScale", "0.5", 0},
    {"r_DirectLightScale", "1", 0},
    {"r_Shadows", "0", 0},
    {"r_UseBumpmap", "0", 0x10},
    {"r_TexResampleType", "0", 0x10},
    {"r_UseMultitexture", "1", 0x10},
    {"r_BorderTexture", "Detail/darkgrn", 0},
    {"r_ShowLines", "0", 0},
    {"r_ShowNormals", "0", 0},
    {"r_NormalsLength", "10", 0},
    {"r_Shininess", "15", 0},
    {"r_SmoothDlights", "0", 0},
    {"r_DynamicLights", "1", 0},
    {"r_RB_AlwaysColors", "1", 0x10},
    {"r_SkyFlat", "0", 0},
    {"r_SkyRendType", "1", 0},
    {"r_SkyQuality", "1", 0x10},
    {"r_SkyColor", "Black", 0},
    {"r_SkyAlways", "0", 0},
    {"r_SkyCull", "1", 0},
    {"r_CurveSubdivisions", "4", 0x10},
    {"r_CurveLodBias", "150", 0},
    {"r_MotModelRenderType", "1", 0x10},
    {"r_MotModelNoDeform", "0", 0},
    {"r_MotModelLodBias", "250", 0},
    {"r_NoMotModel", "0", 0},
    {"r_MeshModelLodBias", "250", 0},
    {"r_NoMeshModel", "0", 0},
    {"r_Custom_Offs_Viewmodel", "0", 0},
    {"r_NoHWgamma", "0", 0x20},
    {"r_WaveScale", "1", 0},
    {"r_TwoPartFog", "0", 0x10},
    {"r_FogNoTess", "1", 0x10},
    {"r_LightMap", "0", 0},
    {"r_DetailTextures", "0", 0},
    {"r_DetailDistance", "200", 0},
    {"r_DetailNums", "2", 0},
    {"r_DetailScale", "8", 0},
    {"r_DetailDefault", "Detail/dirty", 0x10},
    {"r_LockPVS", "0", 0},
    {"r_ZNear", "4", 0},
    {"r_ZFar", "8192", 0},
    {"r_NoPortals", "0", 0},
    {"r_NoFog", "0", 0x10},
    {"r_NoLightCalc", "0", 0},
    {"r_PortalsRecursive", "0", 0},
    {"r_Coronas", "1", 0},
    {"r_CoronaFade", "8", 0},
    {"r_Trees", "1", 0},
    {"r_SunFlares", "1", 0},
    {"r_MeasureOverdraw", "0", 0},
    {"r_QuantizeDither", "0", 0x10},
    {"r_Texture_Filter_Anisotropic", "0", 0},
    {"r_CompressTextures", "1", 0x10},
    {"gl_Ignore_Errors", "0", 0},
    {"gl_UseExtensions", "1", 0x20},
    {"gl_AllowSoftware", "0", 0x20},
    {"gl_Log", "0", 0},
    {"gl_Round_Down", "0", 0x10},
    {"gl_Finish", "1", 0},
    {"gl_Clear", "0", 0},
    {"gl_Driver", "opengl32", 0x20},
    {"gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", 0},
    {"gl_SquareTextures", "1", 0x10},
    {"gl_DrawBuffer", "GL_BACK", 0},
    {"gl_Stereo", "0", 0x20},
    {"gl_MaxTextureSize", "0", 0x20},
    {"gl_RB_Verts", "1024", 0x20},
    {"gl_RB_Tris", "2048", 0x20},
    {"gl_Primitives", "0", 0},
    {"gl_NoHWfog", "0", 0},
    {"gl_MipProcedures", "0", 0},
    {"gl_OffsetFactor", "-1", 0},
    {"gl_OffsetUnits", "-2", 0},
    {"gl_PreBuildGeometry", "1", 0},
    {"GL_3DFX_gamma_control", "1", 0x20},
    {"GL_ARB_multitexture", "1", 0x20},
    {"GL_ARB_texture_compression", "1", 0x20},
    {"GL_ARB_pbuffer", "1", 0x20},
    {"GL_ARB_pixel_format", "1", 0x20},
    {"GL_EXT_texture_filter_anisotropic", "0", 0x20},
    {"GL_EXT_Compiled_Vertex_Array", "1", 0x20},
    {"GL_EXT_bgra", "1", 0x20},
    {"GL_EXT_texture_env_add", "1", 0x20},
    {"GL_EXT_swapcontrol", "1", 0x20},
    {"GL_EXT_texture_cube_map", "1", 0x20},
    {"GL_EXT_separate_specular_color", "1", 0x20},
    {"GL_EXT_secondary_color", "1", 0x20},
    {"GL_EXT_paletted_texture", "1", 0x20},
    {"GL_NV_texture_env_combine4", "1", 0x20},
    {"GL_NV_vertex_array_range", "1", 0x20},
    {"GL_NV_fence", "0", 0x20},
    {"GL_NV_texgen_reflection", "1", 0x20},
    {"GL_NV_texgen_emboss", "0", 0x20},
    {"GL_NV_register_combiners", "1", 0x20},
    {"GL_NV_vertex_program", "1", 0x20},
    {"GL_NV_texture_rectangle", "0", 0x20},
    {"GL_NV_texture_shader", "0", 0x20},
    {"GL_SGIX_depth_texture", "1", 0x20},
    {"GL_SGIX_shadow", "1", 0x20},
    {"gl_SwapInterval", "0", 0},
    {"gl_BumpMode", "1", 0},
    {"gl_BumpShadowing", "0", 0},
};
const size_t kNumAllVars = sizeof(kAllVars) / sizeof(kAllVars[0]);
} // namespace

// Loads and destroys the package twice on one host. If the first round left its records behind,
// the second would find 262 instead of 131.
TEST(ConsoleVars, PackageRegistersAndUnregistersEveryRecord)
{
  CHost host;
  host.mConsole.mfSet("gl_Log", "2"); // set before the package exists
  for (int round = 0; round < 2; round++) {
    CPackage pkg(host);
    ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
    const auto &reg = host.mConsole.mRegistered;
    ASSERT_EQ(reg.size(), kNumAllVars);
    for (size_t i = 0; i < reg.size() && i < kNumAllVars; i++) {
      EXPECT_STREQ(reg[i]->mVarName, kAllVars[i].mName) << "row " << i + 1;
      EXPECT_STREQ(reg[i]->mVarDefault, kAllVars[i].mDefault) << kAllVars[i].mName;
      EXPECT_EQ(reg[i]->mVarFlags & ~CVF_Modified, kAllVars[i].mHostFlag) << kAllVars[i].mName;
    }
    // The names were checked above; this compares addresses, so one record handed over twice fails
    // even where the rows look right.
    for (size_t i = 0; i < reg.size(); i++)
      for (size_t j = i + 1; j < reg.size(); j++)
        ASSERT_NE(reg[i], reg[j]);
    // The host's value reaches the record, marked modified.
    SConsoleVar *log = host.mConsole.mfFind("gl_log");
    // The record is registered as gl_Log and looked up as gl_log, so the console's search has to
    // ignore case.
    ASSERT_NE(log, nullptr);
    // The value set before loading is expected to reach the first round's record only; the second
    // round sees the table's default, 0.
    EXPECT_EQ(log->mVarInt, round == 0 ? 2 : 0);
    EXPECT_TRUE(log->mVarFlags & CVF_Modified);
    // The count is read between destroying and unloading, so it is the renderer's destruction, not
    // the unload, that must empty the host's list.
    pkg.mfDestroyRenderer();
    EXPECT_EQ(host.mConsole.mfNumRegistered(), 0u);
    pkg.mfUnload();
  }
  // Checked after both rounds, so memory kept from either load shows up here.
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}

// Swaps the host callbacks for sCount to see which records each walk hands over, and checks that
// gbVariablesRegistered turns repeated walks into no-ops.
TEST_F(GLTest, WalksGoInTableOrderAndOnce)
{
  ASSERT_EQ(host().mConsole.mfNumRegistered(), 131u);
  EXPECT_EQ(gbVariablesRegistered, 1);
  // Registering again hands nothing over.
  gSeen.clear();
  gSystemInfo.mpfnRegisterVariable = sCount;
  mpR->mfRegisterVariables();
  EXPECT_TRUE(gSeen.empty());

  // Marking sets exactly the modified bit of every record.
  std::vector<int> flags;
  for (SConsoleVar *v : host().mConsole.mRegistered) {
    // The bit is cleared first because construction leaves it set; otherwise the check below would
    // pass even if marking did nothing. The other bits are saved to show they survive: 0x20 must
    // become 0x20 | CVF_Modified.
    v->mVarFlags &= ~CVF_Modified;
    flags.push_back(v->mVarFlags);
  }
  mpR->mfChangeVariables();
  for (size_t i = 0; i < flags.size(); i++)
    EXPECT_EQ(host().mConsole.mRegistered[i]->mVarFlags, flags[i] | CVF_Modified);
  // Marking must leave the register callback as it found it, or later registrations would go to
  // the wrong function.
  EXPECT_EQ(gSystemInfo.mpfnRegisterVariable, sCount);

  // Unregistering reaches every record in order, and a second time none.
  std::vector<SConsoleVar *> order = host().mConsole.mRegistered;
  gSeen.clear();
  // Kept because sCount removes nothing: after the observed walk the host still lists all the
  // records, and the real callback has to take them back at the end.
  TRegisterVariable hostUnregister = gSystemInfo.mpfnUnRegisterVariable;
  gSystemInfo.mpfnUnRegisterVariable = sCount;
  mpR->mfUnRegisterVariables();
  EXPECT_EQ(gSeen, order);
  EXPECT_EQ(gbVariablesRegistered, 0);
  gSeen.clear();
  // Both callbacks are still sCount, so a walk through either one would show in gSeen.
  mpR->mfUnRegisterVariables();
  mpR->mfChangeVariables();
  EXPECT_TRUE(gSeen.empty());
  // Runs over the copy, since the host's own list shrinks with each call.
  for (SConsoleVar *v : order)
    hostUnregister(v);
  EXPECT_EQ(host().mConsole.mfNumRegistered(), 0u);
}

// Setting a variable only marks its record; the log file opens or closes when mfApplyLogSwitch
// finds the mark and clears it.
TEST_F(GLTest, ChangedValuesApplyAtTheNextCheck)
{
  // Construction left every variable marked; the first check takes the mark.
  mpR->mfApplyLogSwitch();
  EXPECT_FALSE(CV_gl_Log.mVarFlags & CVF_Modified);
  // gl_Log defaults to 0, so using up the first mark opens no file.
  EXPECT_EQ(mpR->mLogFile, nullptr);
  // A writable array, because mkdtemp replaces the X characters in place.
  char templ[] = "/tmp/korglvarXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  char old[1024];
  ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(chdir(templ), 0);
  mfSetVar("gl_Log", "1");
  EXPECT_TRUE(CV_gl_Log.mVarFlags & CVF_Modified);
  mpR->mfApplyLogSwitch();
  EXPECT_NE(mpR->mLogFile, nullptr);
  EXPECT_FALSE(CV_gl_Log.mVarFlags & CVF_Modified);
  mfSetVar("gl_Log", "0");
  mpR->mfApplyLogSwitch();
  EXPECT_EQ(mpR->mLogFile, nullptr);
  // Order matters: the log goes first because rmdir removes only an empty directory, and the
  // process steps back out before its working directory disappears.
  unlink(GL_LOG_FILE_NAME);
  EXPECT_EQ(chdir(old), 0);
  rmdir(templ);
}

TEST_F(GLTest, ConstructionSetsItsStartValues)
{
  // The start value is -1, so zero-filled memory alone would not pass; the constructor has to set
  // it.
  EXPECT_EQ(mpR->mViewCluster, -1);
  EXPECT_EQ(mpR->mSkyViewCluster, -1);
  EXPECT_EQ(mpR->mbOpen, 0);
  EXPECT_EQ(gRendererGL, mpR);
  ASSERT_NE(getenv("FX_GLIDE_NO_SPLASH"), nullptr);
  EXPECT_STREQ(getenv("FX_GLIDE_NO_SPLASH"), "0");
}
