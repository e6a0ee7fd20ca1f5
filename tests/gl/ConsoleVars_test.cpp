// The renderer's console variables: registered at construction in table
// order, marked all at once, taken back at destruction.
#include "GLTestSupport.h"

#include "PackageLoader.h"

namespace {
std::vector<SConsoleVar *> gSeen;
void sCount(SConsoleVar *v) { gSeen.push_back(v); }
} // namespace

TEST(ConsoleVars, PackageRegistersAndUnregistersEveryRecord)
{
  CHost host;
  host.mConsole.mfSet("gl_Log", "2"); // set before the package exists
  for (int round = 0; round < 2; round++) {
    CPackage pkg(host);
    ASSERT_TRUE(pkg.mfLoad("KorGL")) << pkg.mError;
    const auto &reg = host.mConsole.mRegistered;
    ASSERT_EQ(reg.size(), 82u + 49u);
    struct
    {
      size_t mIndex;
      const char *mName, *mDefault;
      int mHostFlag;
    } spots[] = {{0, "r_Hand", "1", 0},
                 {1, "r_FullBright", "0", 0x10},
                 {8, "r_VertexLight", "0", 0x20},
                 {34, "r_BorderTexture", "Detail/darkgrn", 0},
                 {81, "r_CompressTextures", "1", 0x10},
                 {82, "gl_Ignore_Errors", "0", 0},
                 {85, "gl_Log", "0", 0},
                 {90, "gl_TextureFilter", "GL_LINEAR_MIPMAP_NEAREST", 0},
                 {103, "GL_3DFX_gamma_control", "1", 0x20},
                 {108, "GL_EXT_texture_filter_anisotropic", "0", 0x20},
                 {127, "GL_SGIX_shadow", "1", 0x20},
                 {130, "gl_BumpShadowing", "0", 0}};
    for (auto &s : spots) {
      EXPECT_STREQ(reg[s.mIndex]->mVarName, s.mName);
      EXPECT_STREQ(reg[s.mIndex]->mVarDefault, s.mDefault);
      EXPECT_EQ(reg[s.mIndex]->mVarFlags & ~CVF_Modified, s.mHostFlag) << s.mName;
    }
    for (size_t i = 0; i < reg.size(); i++)
      for (size_t j = i + 1; j < reg.size(); j++)
        ASSERT_NE(reg[i], reg[j]);
    // The host's value reaches the record, marked modified.
    SConsoleVar *log = host.mConsole.mfFind("gl_log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->mVarInt, round == 0 ? 2 : 0);
    EXPECT_TRUE(log->mVarFlags & CVF_Modified);
    pkg.mfDestroyRenderer();
    EXPECT_EQ(host.mConsole.mfNumRegistered(), 0u);
    pkg.mfUnload();
  }
  EXPECT_EQ(host.mMemory.mfLiveBytes(), 0u) << host.mMemory.mfReport();
}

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
    v->mVarFlags &= ~CVF_Modified;
    flags.push_back(v->mVarFlags);
  }
  mpR->mfChangeVariables();
  for (size_t i = 0; i < flags.size(); i++)
    EXPECT_EQ(host().mConsole.mRegistered[i]->mVarFlags, flags[i] | CVF_Modified);
  EXPECT_EQ(gSystemInfo.mpfnRegisterVariable, sCount);

  // Unregistering reaches every record in order, and a second time none.
  std::vector<SConsoleVar *> order = host().mConsole.mRegistered;
  gSeen.clear();
  TRegisterVariable hostUnregister = gSystemInfo.mpfnUnRegisterVariable;
  gSystemInfo.mpfnUnRegisterVariable = sCount;
  mpR->mfUnRegisterVariables();
  EXPECT_EQ(gSeen, order);
  EXPECT_EQ(gbVariablesRegistered, 0);
  gSeen.clear();
  mpR->mfUnRegisterVariables();
  mpR->mfChangeVariables();
  EXPECT_TRUE(gSeen.empty());
  for (SConsoleVar *v : order)
    hostUnregister(v);
  EXPECT_EQ(host().mConsole.mfNumRegistered(), 0u);
}

TEST_F(GLTest, ChangedValuesApplyAtTheNextCheck)
{
  // Construction left every variable marked; the first check takes the mark.
  mpR->mfApplyLogSwitch();
  EXPECT_FALSE(CV_gl_Log.mVarFlags & CVF_Modified);
  EXPECT_EQ(mpR->mLogFile, nullptr);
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
  unlink(GL_LOG_FILE_NAME);
  EXPECT_EQ(chdir(old), 0);
  rmdir(templ);
}

TEST_F(GLTest, ConstructionSetsItsStartValues)
{
  EXPECT_EQ(mpR->mViewCluster, -1);
  EXPECT_EQ(mpR->mSkyViewCluster, -1);
  EXPECT_EQ(mpR->mbOpen, 0);
  EXPECT_EQ(gRendererGL, mpR);
  ASSERT_NE(getenv("FX_GLIDE_NO_SPLASH"), nullptr);
  EXPECT_STREQ(getenv("FX_GLIDE_NO_SPLASH"), "0");
}
