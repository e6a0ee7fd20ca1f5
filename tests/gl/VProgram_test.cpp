// Vertex programs: declarations read into tracked matrices and parameter
// records, the program built once on the recording driver (which keeps the
// vendor state), error positions reported with their context, binds that
// load the dynamic parameters, and the registry.
#include "GLTestSupport.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "VProgramGL.h"
#include "RenderBuffer.h"

#include <cmath>

namespace {

// Feeds declaration texts to the vertex program parser, then creates and binds the results on a
// driver that records GL calls, and checks parsed records, log lines, calls and register values.
// The order the tests follow is mfForName to get the program, mfCompile to parse, mfCreate to load
// it into GL and mfSet to switch it on or off. The registry, the effect clock, the log and the
// driver's injected error position are global, so the fixture and the table-driven tests reset
// them between runs. The last test takes the same path through the effector compiler.
const char kScript[] = "!!VP1.0\nMOV o[HPOS], v[OPOS];\nEND";

class VProgramTest : public GLTest
{
protected:
  void SetUp() override
  {
    // The base setup comes first, as the driver and mRec are used right after it. Resetting
    // gEfTime keeps one test's clock out of the next, and the tables must be filled before a Sin
    // wave is evaluated, since the expected sines are table values.
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
    mRec.ClearCalls();
    gEfTime = 0;
    gfRB_FillTables();
  }
  void TearDown() override
  {
    // Programs and the error position are cleared before the base teardown, because the hook is
    // looked up in mRec.mLib. A position of -1 means that loads report no error.
    CVProgram_GL::mfClearAll();
    KorRecSetProgramErrorFn(-1);
    GLTest::TearDown();
  }
  void KorRecSetProgramErrorFn(int pos)
  {
    // The hook is found by name in the loaded driver library. If the symbol is absent the call
    // does nothing, and LoadErrorsShowTheirContext then fails on its count of log lines.
    auto f = reinterpret_cast<void (*)(int)>(dlsym(mRec.mLib, "KorRecSetProgramError"));
    if (f)
      f(pos);
  }
  // A program of that name compiled from the body; its compile's result.
  CVProgram_GL *mfDeclare(const char *name, const std::string &body, int *result = nullptr)
  {
    CVProgram_GL *p = CVProgram_GL::mfForName(name, 0);
    // mfCompile takes a writable, zero-terminated text, so the body is copied. The copy dies on
    // return, so whatever the program keeps must not point into it.
    std::vector<char> text(body.begin(), body.end());
    text.push_back(0);
    // Cleared after the lookup and before the compile, so a following mfLevel3 starts with this
    // compile's messages. A result of -1 means there was no program to compile.
    host().mLog.mEntries.clear();
    int r = p ? p->mfCompile(text.data(), nullptr) : -1;
    if (result)
      *result = r;
    return p;
  }
  std::vector<std::string> mfLevel3()
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == 3)
        out.push_back(e.mText);
    return out;
  }
  std::vector<std::string> mfCalls(const char *name)
  {
    std::vector<std::string> v;
    // The opening bracket makes the match exact: "glEnable" does not also pick up
    // glEnableClientState.
    std::string prefix = std::string(name) + "(";
    for (const std::string &c : mRec.mfCalls())
      if (c.compare(0, prefix.size(), prefix) == 0)
        v.push_back(c);
    return v;
  }
  std::vector<float> mfRegister(int reg)
  {
    // Starting at -1 tells a query that wrote nothing from a register that holds 0.
    float v[4] = {-1, -1, -1, -1};
    glGetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, (GLuint)reg, 0x8644 /* PROGRAM_PARAMETER */, v);
    return {v[0], v[1], v[2], v[3]};
  }
};

void sExpectValues(const std::vector<float> &got, const std::vector<float> &want)
{
  // A failed assertion leaves only this helper, not the calling test; it keeps the loop from
  // indexing past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

// A sine of level 0.5, amplitude 0.25 at phase 0.25 and no frequency stays at
// 0.5 + 0.25 sin(pi / 2) (the table's 0.999998808).
const float kWaveTop = 0.5f + 0.25f * 0.999998808f;
#define WAVE "{ Type = Sin Level = 0.5 Amp = 0.25 Phase = 0.25 Freq = 0 }"

// Each Comp takes the next component, and an All after them fills the rest, so three Comps and a
// wave give {1, 2, 3, kWaveTop}. Reg follows C notation: 0x10 is 16 and 010 is 8. A fifth Comp is
// dropped. An unknown type still uses up its component, which reads 0, so the 9 after 'Ramp' lands
// in the second one.
TEST_F(VProgramTest, ParameterRecordsFillTheirComponents)
{
  struct SCase
  {
    const char *mBody;
    int mReg;
    std::vector<float> mValues;
    std::vector<std::string> mMessages;
  } cases[] = {
      {"Reg = 4 Comp = 1 Comp = 2 Comp = 3 All 'Wave' " WAVE, 4, {1, 2, 3, kWaveTop}, {}},
      {"Reg = 0x10 All = 0.5", 16, {0.5f, 0.5f, 0.5f, 0.5f}, {}},
      {"Reg = 010 Comp = 1 Comp = 2 Comp = 3 Comp = 4 Comp = 5", 8, {1, 2, 3, 4}, {}},
      {"Reg = 2 Comp 'Ramp' = 7 Comp = 9", 2, {0, 9, 0, 0},
       {"Unknown component type 'Ramp' for params section in Effector ''\n"}},
      // A component set twice keeps the later value.
      {"Reg = 3 All = 1 All = 2", 3, {2, 2, 2, 2}, {}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    CVProgram_GL *p = mfDeclare("params", std::string("StatParam { ") + c.mBody + " }");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->mStatParams.Num(), 1);
    EXPECT_EQ(p->mStatParams[0].mReg, c.mReg);
    float v[4];
    gfEfEvalParam(p->mStatParams[0], v);
    sExpectValues({v[0], v[1], v[2], v[3]}, c.mValues);
    EXPECT_EQ(mfLevel3(), c.mMessages);
    // The registry finds programs by name, so without this the next case would get this "params"
    // program back instead of a new one.
    CVProgram_GL::mfClearAll();
  }
}

TEST_F(VProgramTest, RecordsWithoutARegisterAreDropped)
{
  CVProgram_GL *p = mfDeclare("noreg", "DynParam { Comp = 1 } DynParam { Reg Comp = 1 } DynParam { Reg = 96 }");
  EXPECT_EQ(p->mDynParams.Num(), 0);
  // Three records give four messages. The one without Reg gives the first, the Reg without a value
  // gives both the second and the third, and Reg = 96 gives the last, as the valid registers are 0
  // to 95.
  EXPECT_EQ(mfLevel3(), (std::vector<std::string>{
                            "Params section without a valid Reg in Effector '' (skipping)\n",
                            "Missing Reg parameter for Params section in Effector ''\n",
                            "Params section without a valid Reg in Effector '' (skipping)\n",
                            "Params section without a valid Reg in Effector '' (skipping)\n",
                        }));
}

TEST_F(VProgramTest, TrackMatrixEntriesNameRegisterMatrixAndTransform)
{
  // A matrix name has room for 63 characters. The remaining 37 of these 100 are then read as the
  // transform, which is why the message shows the name split in two.
  std::string longName(100, 'M');
  CVProgram_GL *p = mfDeclare("track", "TrackMatrix ( 4 GL_MATRIX2_NV GL_INVERSE_TRANSPOSE_NV )\n"
                                       "TrackMatrix ( 0 gl_modelview_projection_nv gl_identity_nv )\n"
                                       "TrackMatrix ( 8 GL_MODELVIEW )\n"
                                       "TrackMatrix\n"
                                       "TrackMatrix ( 12 " + longName + " GL_IDENTITY_NV )\n");
  ASSERT_EQ(p->mTrackMatrices.Num(), 2);
  EXPECT_EQ(p->mTrackMatrices[0].mAddress, 4);
  EXPECT_EQ(p->mTrackMatrices[0].mMatrix, 0x8632u);
  EXPECT_EQ(p->mTrackMatrices[0].mMatrixTransform, 0x862Du);
  // The second entry was written in lower case, so names match without regard to case.
  EXPECT_EQ(p->mTrackMatrices[1].mMatrix, 0x8629u);
  EXPECT_EQ(p->mTrackMatrices[1].mMatrixTransform, 0x862Au);
  std::vector<std::string> got = mfLevel3();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "Invalid parameters for TrackMatrix int Effector ''\n");
  EXPECT_EQ(got[1], "Missing parameters for TrackMatrix int Effector ''\n");
  // The long name is read up to its room and matches nothing.
  EXPECT_EQ(got[2], "Unknown TrackMatrix '" + longName.substr(0, 63) + " " + longName.substr(63) +
                        "' in Effector '' (skipping)\n");
}

TEST_F(VProgramTest, AnInvalidScriptEndsTheDeclaration)
{
  int result = -1;
  CVProgram_GL *p = mfDeclare("bad", "Script ( MOV o[HPOS] ) StatParam { Reg = 1 All = 1 }", &result);
  // The compile returns 0 at the bad script and the StatParam behind it is never read, hence the
  // empty list below.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(p->mpScript, nullptr);
  EXPECT_EQ(p->mStatParams.Num(), 0);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Invalid script\n"});
  // Without a text there is nothing to build.
  EXPECT_EQ(p->mfCreate(), 0);
  EXPECT_EQ(p->mfSet(1), 0);
  EXPECT_EQ(mRec.CountCalls("glGenProgramsNV"), 0);
}

// Built once: the text loaded, the matrices tracked, the static records
// loaded, the program unbound again.
TEST_F(VProgramTest, CreateLoadsTheProgramOnce)
{
  CVProgram_GL *p = mfDeclare("wave", std::string("Script ( ") + kScript +
                                          ")\nTrackMatrix ( 4 GL_MATRIX2_NV GL_INVERSE_TRANSPOSE_NV )\n"
                                          "StatParam { Reg = 9 Comp = 1 Comp = 2 Comp = 3 Comp = 4 }\n"
                                          "DynParam { Reg = 10 All 'Wave' " WAVE " }");
  ASSERT_NE(p->mpScript, nullptr);
  EXPECT_STREQ(p->mpScript, kScript);
  mRec.ClearCalls();
  EXPECT_EQ(p->mfCreate(), 1);
  // The second call succeeds too but must add no GL calls; the counts below cover both.
  EXPECT_EQ(p->mfCreate(), 1);
  EXPECT_EQ(mfCalls("glGenProgramsNV").size(), 1u);
  EXPECT_EQ(mfCalls("glLoadProgramNV").size(), 1u);
  std::vector<std::string> binds = mfCalls("glBindProgramNV");
  // The first bind selects the new program for loading, the second puts back program 0 so that
  // creating leaves nothing bound.
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[1], "glBindProgramNV(0x8620, 0x0)");
  EXPECT_EQ(mfCalls("glTrackMatrixNV"), std::vector<std::string>{"glTrackMatrixNV(0x8620, 0x4, 0x8632, 0x862d)"});
  sExpectValues(mfRegister(9), {1, 2, 3, 4});
  // The dynamic record waits for a bind.
  sExpectValues(mfRegister(10), {0, 0, 0, 0});
  EXPECT_TRUE(mfLevel3().empty());
}

TEST_F(VProgramTest, BindsLoadTheDynamicParametersEachTime)
{
  CVProgram_GL *p = mfDeclare("dyn", std::string("Script ( ") + kScript +
                                         ")\nDynParam { Reg = 10 Comp = 7 All 'Wave' { Type = Sin Level = 0 "
                                         "Amp = 1 Phase = 0 Freq = 1 } }");
  EXPECT_EQ(p->mfSet(1), 0); // not created yet
  ASSERT_EQ(p->mfCreate(), 1);
  mRec.ClearCalls();
  // Frequency 1 makes the phase equal to the time. At 0.5 the table gives about -0.00307 rather
  // than 0, and the 1e-5 tolerance tells the two apart.
  gEfTime = 0.25f; // a quarter period: sin = the table's 0.999998808
  EXPECT_EQ(p->mfSet(1), 1);
  sExpectValues(mfRegister(10), {7, 0.999998808f, 0.999998808f, 0.999998808f});
  EXPECT_EQ(mfCalls("glEnable"), std::vector<std::string>{"glEnable(0x8620)"});
  gEfTime = 0.5f;
  p->mfSet(1);
  sExpectValues(mfRegister(10), {7, -0.00307095563f, -0.00307095563f, -0.00307095563f});
  EXPECT_EQ(p->mfSet(0), 1);
  EXPECT_EQ(mfCalls("glDisable"), std::vector<std::string>{"glDisable(0x8620)"});
  // One upload for each of the two mfSet(1) calls; mfSet(0) loads no parameters.
  EXPECT_EQ(mfCalls("glProgramParameter4fvNV").size(), 2u);
}

// Ten characters before the error, thirty at most, never the text's last.
TEST_F(VProgramTest, LoadErrorsShowTheirContext)
{
  const std::string text = kScript; // 33 characters
  struct SCase
  {
    int mPos;
    std::string mShown;
  } cases[] = {
      {3, text.substr(0, 30)},
      {20, text.substr(10, 22)},
      {-1, ""},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mPos);
    CVProgram_GL *p = mfDeclare("err", std::string("Script ( ") + kScript + ")");
    KorRecSetProgramErrorFn(c.mPos);
    host().mLog.mEntries.clear();
    // A load error is only logged; mfCreate still returns 1.
    ASSERT_EQ(p->mfCreate(), 1);
    std::vector<std::string> logged = mfLevel3();
    if (c.mPos < 0) {
      EXPECT_TRUE(logged.empty());
    } else {
      // The context is logged one character per entry, between the heading and a closing newline,
      // hence the two extra.
      ASSERT_EQ(logged.size(), c.mShown.size() + 2);
      EXPECT_EQ(logged.front(), "program error:\n");
      EXPECT_EQ(logged.back(), "\n");
      std::string shown;
      for (size_t i = 1; i + 1 < logged.size(); i++)
        shown += logged[i];
      EXPECT_EQ(shown, c.mShown);
    }
    // A created program is not loaded again, so each case needs a fresh one to meet its own error
    // position.
    CVProgram_GL::mfClearAll();
  }
}

TEST_F(VProgramTest, TheRegistryFindsByNameAndNeverCreatesWhatMustExist)
{
  EXPECT_EQ(CVProgram_GL::mfForName("", 0), nullptr);
  EXPECT_EQ(CVProgram_GL::mfForName(nullptr, 0), nullptr);
  host().mLog.mEntries.clear();
  // With 1 as the second argument the program must already exist: a miss is logged and adds no
  // entry, so "Water" below still gets index 0.
  EXPECT_EQ(CVProgram_GL::mfForName("Later", 1), nullptr);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Couldn't find VertexProgram 'Later'\n"});
  EXPECT_EQ(gVPrograms.Num(), 0);
  CVProgram_GL *a = CVProgram_GL::mfForName("Water", 0);
  CVProgram_GL *b = CVProgram_GL::mfForName(std::string(80, 'x').c_str(), 0);
  EXPECT_EQ(CVProgram_GL::mfForName("WATER", 1), a);
  EXPECT_EQ(a->mIndex, 0);
  EXPECT_EQ(b->mIndex, 1);
  EXPECT_EQ(strlen(b->mName), 63u);
  EXPECT_EQ(a->mTarget, (GLenum)GL_VERTEX_PROGRAM_NV);
  CVProgram_GL::mfRemove(a);
  // Removal leaves an empty slot instead of moving later entries, so b keeps index 1. Lookups must
  // therefore step over null entries.
  EXPECT_EQ(gVPrograms[0], nullptr);
  // The stored name was cut to 63 characters, yet the full 80 still find it.
  EXPECT_EQ(CVProgram_GL::mfForName(std::string(80, 'x').c_str(), 1), b);
  host().mLog.mEntries.clear();
  EXPECT_EQ(CVProgram_GL::mfForName("Water", 1), nullptr);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Couldn't find VertexProgram 'Water'\n"});
}

// Through the effector compiler: the declaring system effector first, then a
// technique naming it; a name declared later is not found.
TEST_F(VProgramTest, HardwareSectionsReachTheRegistry)
{
  // The effector compiler reaches the vertex program code through this table of operations. The
  // table and mCurPass are global, so both are reset at the end.
  gEfCompilerOps.mHWPrograms = gGLHWProgramOps;
  CEffector::mCurPass = 1;
  SEffector ef;
  memset((void *)&ef, 0, sizeof(ef));
  snprintf(ef.mName, sizeof(ef.mName), "VProgramms");
  std::string decl = std::string("DeclareVProgram 'Wave' { Script ( ") + kScript + ") }";
  std::vector<char> text(decl.begin(), decl.end());
  text.push_back(0);
  // A text that only declares a program yields no technique; its effect is the new registry entry.
  EXPECT_EQ(CEffector::mfCompileHW(&ef, text.data()), nullptr);
  std::string use = "VProgram = Wave\nVProgram = Later";
  std::vector<char> text2(use.begin(), use.end());
  text2.push_back(0);
  host().mLog.mEntries.clear();
  SEfTechnique *t = CEffector::mfCompileHW(&ef, text2.data());
  ASSERT_NE(t, nullptr);
  // The last entry wins: the later name was never declared.
  EXPECT_EQ(t->mpVProgram, nullptr);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Couldn't find VertexProgram 'Later'\n"});
  CVProgram_GL *wave = CVProgram_GL::mfForName("Wave", 1);
  ASSERT_NE(wave, nullptr);
  // The test never calls mfCreate itself: the compiler path has also built the program.
  EXPECT_EQ(wave->mbCreated, 1);
  // The technique is the test's to delete, while the program stays in the registry until TearDown.
  gfDeleteTechnique(t);
  CEffector::mCurPass = 0;
  memset(&gEfCompilerOps.mHWPrograms, 0, sizeof(gEfCompilerOps.mHWPrograms));
}

} // namespace
