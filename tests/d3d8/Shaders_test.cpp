// Shaders of the Direct3D package: HW sections compiled through the effector
// compiler into the registries, the vertex declaration tokens, parameter
// records, creation once on the stand-in's device with the static
// constants, selection with the dynamic ones, and a device rebuild.
#include "D3DTestSupport.h"

#include <cstring>

#include "EfCompiler.h"
#include "Effector.h"
#include "Frame.h"
#include "RenderBuffer.h"
#include "ShadersD3D.h"

namespace {

// The backslash and n here are two characters, which mfHW turns into line breaks. The shader
// multiplies the texture by c1, so a test that selects it supplies register 1.
const char kPS[] = "ps.1.0\\n tex t0\\n mul r0, t0, c1";
// m4x4 reads the four registers c0 to c3, and the colour comes from c4. That is why the vertex
// program tests load their static constant into register 4.
const char kVS[] = "vs.1.0\\n m4x4 oPos, v0, c0\\n mov oD0, c4";

class ShadersTest : public D3DTest
{
protected:
  // The order matters. The caps must be raised before mfSetRes brings the device up, and recording
  // starts only after it, so the device's own set-up calls never reach a test's journal.
  void SetUp() override
  {
    D3DTest::SetUp();
    // A device with pixel shaders.
    mfAdapter().devices[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    ASSERT_TRUE(mfSetRes());
    gEfCompilerOps.mHWPrograms = gD3DHWProgramOps;
    // Pass 0 refuses hardware sections, so the tests need a different pass to compile at all.
    // TearDown puts it back to 0, because the member is static and would carry over into other
    // tests.
    CEffector::mCurPass = 1;
    gEfTime = 0;
    gfRB_FillTables();
    // The effector is zeroed as raw memory, so its name has to be written afterwards. The expected
    // messages quote that name.
    memset((void *)&mEf, 0, sizeof(mEf));
    snprintf(mEf.mName, sizeof(mEf.mName), "Shaders");
    KorD3DSetRecording(1);
    KorD3DClearCalls();
    host().mLog.mEntries.clear();
  }
  // The registries are static and their objects may hold device handles, so they are emptied
  // before the base class takes its part down. The compiler hooks set in SetUp are zeroed for the
  // same reason: they are global.
  void TearDown() override
  {
    CPShader_D3D::mfClearAll();
    CVProgram_D3D::mfClearAll();
    CEffector::mCurPass = 0;
    memset(&gEfCompilerOps.mHWPrograms, 0, sizeof(gEfCompilerOps.mHWPrograms));
    D3DTest::TearDown();
  }
  // The section compiled (the text unescaped: "\\n" stands for a line break).
  SEfTechnique *mfHW(const std::string &section)
  {
    // One pass replaces each backslash and n pair with a single line break. A backslash at the
    // very end fails the bounds test and is copied as it stands.
    std::string s;
    for (size_t i = 0; i < section.size(); i++) {
      if (section[i] == '\\' && i + 1 < section.size() && section[i + 1] == 'n') {
        s += '\n';
        i++;
      } else {
        s += section[i];
      }
    }
    // The compiler takes a writable, zero-terminated text, so the string is copied into a buffer
    // of its own. That buffer lives only until this method returns.
    std::vector<char> text(s.begin(), s.end());
    text.push_back(0);
    return CEffector::mfCompileHW(&mEf, text.data());
  }
  std::vector<std::string> mfLevel3() { return mfLogLevel(3); }
  // Journal lines of the shader calls.
  std::vector<std::string> mfShaderCalls()
  {
    // The filter goes by the substring "Shader", which covers create, set, delete and constant
    // calls of both shader kinds. Render state and texture stage calls drop out, so the expected
    // lists hold shader traffic alone.
    std::vector<std::string> v;
    for (const std::string &c : mfJournal())
      if (c.find("Shader") != std::string::npos)
        v.push_back(c);
    return v;
  }
  // The device is read from the renderer at each call, so after a rebuild this gives the state of
  // the new device. Don't keep the pointer across mfUnSetRes.
  const KorD3DState *mfState() { return KorD3DGetState(mpR->mpDevice); }
  // The two pointers are the start and end of a range, so the vector gets the register's four
  // floats, x to w.
  std::vector<float> mfPSConst(int reg) { return {mfState()->psConstants[reg], mfState()->psConstants[reg] + 4}; }
  std::vector<float> mfVSConst(int reg) { return {mfState()->vsConstants[reg], mfState()->vsConstants[reg] + 4}; }

  SEffector mEf;
};

// Each section gives its records and its messages.
TEST_F(ShadersTest, SectionsCompileIntoTheirRecords)
{
  // A refused script leaves no object behind, hence the counts 0, 0. A bad parameter or
  // declaration costs only its message and the object stays. A reference to an unknown name is
  // reported too, but its technique is still made.
  struct SCase
  {
    const char *mSection;
    int mPShaders, mVPrograms; // registry slots holding an object afterwards
    // The complete level 3 log in order, so an empty list means that the section must compile
    // without any message there.
    std::vector<std::string> mMessages;
  } cases[] = {
      {"DeclarePShader 'P' { Script { ps.1.0 tex t0 mov r0, t0 } }", 1, 0, {}},
      {"DeclarePShader 'P' { Script { ps.1.1 tex t0 mov r0, t0 } }", 0, 0, {"Invalid script\n"}},
      {"DeclarePShader 'P' { Script { PS.1.0 tex t0 } }", 0, 0, {"Invalid script\n"}},
      {"DeclareVProgram 'V' { Script { vs.1.0 mov oPos, v0 } }", 0, 1, {}},
      {"DeclareVProgram 'V' { Script { ps.1.0 } }", 0, 0, {"Invalid script\n"}},
      {"DeclareVProgram 'V' { Declarations { } Script { vs.1.0 } }", 0, 1,
       {"Missing parameters for Declarations in Effector 'Shaders'\n"}},
      {"DeclarePShader 'P' { StatParam { Comp = 1 } }", 1, 0,
       {"Params section without a valid Reg in Effector 'Shaders' (skipping)\n"}},
      {"DeclarePShader 'P' { StatParam { Reg = 1 Comp 'Cosine' = 1 } }", 1, 0,
       {"Unknown component type 'Cosine' for params section in Effector 'Shaders'\n"}},
      {"ShadeLayer { PShader = Nothing }", 0, 0, {"Couldn't find Pixel Shader 'Nothing'\n"}},
      {"VProgram = Nothing", 0, 0, {"Couldn't find VertexProgram 'Nothing'\n"}},
      {"DeclareVProgram 'V' { Declarations { D3DVSD_STREAM = 0 D3DVSD_REG ( D3DVSDE_COLOR D3DVSDT_FLOAT3 ) "
       "D3DVSD_REG ( D3DVSDE_NORMAL D3DVSDT_FLOAT5 ) D3DVSD_END } }",
       0, 1,
       {"Unknown Vertex register 'D3DVSDE_COLOR' for token D3DVSD_REG in Vertex Shader Declarations for Effector "
        "'Shaders'\n",
        "Unknown Vertex register type 'D3DVSDT_FLOAT5' for token D3DVSD_REG in Vertex Shader Declarations for "
        "Effector 'Shaders'\n"}},
  };
  for (const SCase &c : cases) {
    host().mLog.mEntries.clear();
    SEfTechnique *t = mfHW(c.mSection);
    int ps = 0, vp = 0;
    // Slots can be null, so the objects are counted one by one instead of taking Num().
    for (int i = 0; i < gPShaders.Num(); i++)
      ps += gPShaders[i] != nullptr;
    for (int i = 0; i < gVPrograms.Num(); i++)
      vp += gVPrograms[i] != nullptr;
    EXPECT_EQ(ps, c.mPShaders) << c.mSection;
    EXPECT_EQ(vp, c.mVPrograms) << c.mSection;
    EXPECT_EQ(mfLevel3(), c.mMessages) << c.mSection;
    // Declaring sections make no technique; the others make one.
    bool declares = strncmp(c.mSection, "Declare", 7) == 0;
    EXPECT_EQ(t == nullptr, declares) << c.mSection;
    gfDeleteTechnique(t);
    // The cases reuse the names P and V. Without clearing, an object from one case would be
    // counted in the next and would collect its parameters too.
    CPShader_D3D::mfClearAll();
    CVProgram_D3D::mfClearAll();
  }
  // The common pass has no hardware sections.
  CEffector::mCurPass = 0;
  host().mLog.mEntries.clear();
  EXPECT_EQ(mfHW("ShadeLayer { }"), nullptr);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Hardware section not allowed for Effector 'Shaders'\n"});
}

TEST_F(ShadersTest, DeclarationTokens)
{
  // Each token has its kind in the top three bits and its operands below. D3DVSD_REG ( 5
  // D3DVSDT_FLOAT3 ) gives 0x40000000, plus type 2 shifted left by 16, plus register 5:
  // 0x40020005. D3DVSD_CONST ( 4 1 ) gives 0x80000000, plus count 1 shifted left by 25, plus
  // address 4: 0x82000004, and four data words follow for each constant. Names match in either
  // case, as d3dvsde_normal shows.
  struct SCase
  {
    // This goes straight to mfCompileDeclarations without mfHW, so it holds no enclosing section
    // and nothing in it is unescaped.
    const char *mBody;
    std::vector<uint32_t> mTokens;
    std::vector<std::string> mMessages;
  } cases[] = {
      {"D3DVSD_STREAM_TESS D3DVSD_END", {0x30000000, 0xFFFFFFFF}, {}},
      {"D3DVSD_STREAM = 1 D3DVSD_REG ( 5 D3DVSDT_FLOAT3 ) D3DVSD_REG ( d3dvsde_normal D3DVSDT_FLOAT3 ) "
       "D3DVSD_REG ( D3DVSDE_TEXCOORD7 D3DVSDT_UBYTE4 ) D3DVSD_END",
       {0x20000001, 0x40020005, 0x40020003, 0x4005000E, 0xFFFFFFFF},
       {}},
      {"D3DVSD_STREAM = 0 D3DVSD_SKIP = 2 D3DVSD_NOP D3DVSD_TESSNORMAL ( 1 2 ) D3DVSD_TESSUV = 3 D3DVSD_END",
       {0x20000000, 0x50020000, 0, 0x60120002, 0x70010003, 0xFFFFFFFF},
       {}},
      {"D3DVSD_CONST ( 4 1 ) DWORD = 0x3F800000 DWORD = 0 DWORD = 0 DWORD = 0x3F800000 D3DVSD_END",
       {0x82000004, 0x3F800000, 0, 0, 0x3F800000, 0xFFFFFFFF},
       {}},
      // Without its end the list is completed: the constant's missing data,
      // then the end token.
      {"D3DVSD_STREAM = 0 D3DVSD_CONST ( 0 1 ) DWORD = 7",
       {0x20000000, 0x82000000, 7, 0, 0, 0, 0xFFFFFFFF},
       {"Vertex Shader Declarations without D3DVSD_END for Effector 'Shaders' (ended)\n"}},
      // Operands outside their fields give no token.
      {"D3DVSD_STREAM = 16 D3DVSD_CONST ( 96 1 ) D3DVSD_REG ( 16 D3DVSDT_FLOAT1 ) D3DVSD_END",
       {0xFFFFFFFF},
       {"Invalid value for token D3DVSD_STREAM in Vertex Shader Declarations for Effector 'Shaders' (skipping)\n",
        "Invalid value for token D3DVSD_CONST in Vertex Shader Declarations for Effector 'Shaders' (skipping)\n",
        "Unknown Vertex register '16' for token D3DVSD_REG in Vertex Shader Declarations for Effector 'Shaders'\n"}},
  };
  for (const SCase &c : cases) {
    host().mLog.mEntries.clear();
    // The registry is empty at this point, so the lookup with 0 has to make the program.
    CVProgram_D3D *v = CVProgram_D3D::mfForName("V", 0);
    ASSERT_NE(v, nullptr);
    // The extra 1 takes the terminating zero into the writable copy.
    std::vector<char> text(c.mBody, c.mBody + strlen(c.mBody) + 1);
    EXPECT_EQ(v->mfCompileDeclarations(text.data(), &mEf), 1) << c.mBody;
    EXPECT_EQ(std::vector<uint32_t>(v->mDeclaration.mpData, v->mDeclaration.mpData + v->mDeclaration.Num()),
              c.mTokens)
        << c.mBody;
    EXPECT_EQ(v->mDeclaration.mnMax, v->mDeclaration.Num()) << c.mBody;
    EXPECT_EQ(mfLevel3(), c.mMessages) << c.mBody;
    CVProgram_D3D::mfClearAll();
  }
  host().mLog.mEntries.clear();
  CVProgram_D3D *v = CVProgram_D3D::mfForName("V", 0);
  char none[] = "D3DVSD_REG ( nothing D3DVSDT_FLOAT1 )";
  // The only entry is refused, so no token exists and the result is 0. No end token is added and
  // no message about a missing end appears, unlike the list above that had at least one valid
  // token. A list with nothing but D3DVSD_END still returns 1.
  EXPECT_EQ(v->mfCompileDeclarations(none, &mEf), 0);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{"Unknown Vertex register 'nothing' for token D3DVSD_REG in Vertex "
                                                 "Shader Declarations for Effector 'Shaders'\n"});
}

// Comp and All fill the four components; the values reach the device's
// registers when the shader is created.
TEST_F(ShadersTest, ParametersLoadAtCreation)
{
  // The parameters cover the filling rules. All fills the components that Comp has not set, a
  // fifth Comp is ignored, and components never named stay 0. Registers may be written in hex or
  // with a leading zero.
  std::string decl = std::string("DeclarePShader 'P' { Script { ") + kPS +
                     " }\\n StatParam { Reg = 1 Comp = 1.0 Comp = 1.0 Comp = 1.0 All = 0.5 }\\n"
                     " StatParam { Reg = 0x2 All = 0.5 }\\n"
                     " StatParam { Reg = 03 Comp = 1 Comp = 2 Comp = 3 Comp = 4 Comp = 5 }\\n"
                     " StatParam { Reg = 4 Comp = 0.25 } }";
  EXPECT_EQ(mfHW(decl), nullptr);
  // A second declaration of the name compiles into the same object.
  EXPECT_EQ(mfHW("DeclarePShader 'p' { StatParam { Reg = 5 Comp 'wave' { Type = Sin Level = 0.5 Amp = 0.25 Phase = 0 Freq = 1 } } }"), nullptr);
  // Still one object, since names are matched without regard to case. It now holds the four
  // parameters of the first section and the one of the second.
  ASSERT_EQ(gPShaders.Num(), 1);
  CPShader_D3D *p = gPShaders[0];
  EXPECT_EQ(p->mStatParams.Num(), 5);
  // Compiling only records the script and parameters. The device is not touched until something
  // refers to the shader.
  EXPECT_EQ(p->mbCreated, 0);
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{});
  // Static waves are evaluated when the shader is created, so the time has to be set before the
  // section that refers to it.
  gEfTime = 0.25f;
  // The first reference creates it.
  SEfTechnique *t = mfHW("ShadeLayer { PShader = P }");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->mShadeLayers.Num(), 1);
  EXPECT_EQ(t->mShadeLayers[0].mpPShader, p);
  // A layer that gives no state gets 0x100, the depth write bit of the render state word.
  EXPECT_EQ(t->mShadeLayers[0].mState, 0x100u);
  ASSERT_NE(p->mHandle, 0u);
  std::string h = std::to_string(p->mHandle);
  // Constants belong to the device and not to the shader, so creation selects the new shader,
  // loads its static registers in the order they were declared, and then deselects it.
  EXPECT_EQ(mfShaderCalls(), (std::vector<std::string>{"CreatePixelShader p p", "SetPixelShader " + h,
                                                       "SetPixelShaderConstant 1 p 1", "SetPixelShaderConstant 2 p 1",
                                                       "SetPixelShaderConstant 3 p 1", "SetPixelShaderConstant 4 p 1",
                                                       "SetPixelShaderConstant 5 p 1", "SetPixelShader 0"}));
  // Three Comp values of 1 come first, so All = 0.5 reaches only the fourth component.
  EXPECT_EQ(mfPSConst(1), (std::vector<float>{1, 1, 1, 0.5f}));
  EXPECT_EQ(mfPSConst(2), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(mfPSConst(3), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(mfPSConst(4), (std::vector<float>{0.25f, 0, 0, 0}));
  // sin at a quarter turn: 0.5 + 0.25.
  EXPECT_NEAR(mfPSConst(5)[0], 0.75f, 1e-4);
  // Later references find it made.
  KorD3DClearCalls();
  SEfTechnique *t2 = mfHW("ShadeLayer { PShader = P }");
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{});
  gfDeleteTechnique(t);
  gfDeleteTechnique(t2);
}

// Around a technique: the vertex program and the shade layer's pixel shader
// are selected with their dynamic constants (waves at the effector time
// of the select) and deselected afterwards.
TEST_F(ShadersTest, SelectLoadsTheDynamicConstants)
{
  std::string decl = std::string("DeclareVProgram 'V' { Declarations { D3DVSD_STREAM = 0 D3DVSD_REG ( 0 "
                                 "D3DVSDT_FLOAT3 ) D3DVSD_END } Script { ") +
                     kVS +
                     " } StatParam { Reg = 4 All = 1 } DynParam { Reg = 8 Comp 'Wave' { Type = Sin Level = 0 Amp = 1 Phase = 0 Freq = 1 } Comp = 2 } }\\n"
                     "DeclarePShader 'P' { Script { " +
                     kPS + " } DynParam { Reg = 1 All 'Wave' { Type = Sin Level = 0.5 Amp = 0.5 Phase = 0 Freq = 1 } } }";
  EXPECT_EQ(mfHW(decl), nullptr);
  SEfTechnique *t = mfHW("VProgram = V\\nShadeLayer { PShader = P }");
  ASSERT_NE(t, nullptr);
  CVProgram_D3D *v = CVProgram_D3D::mfForName("V", 1);
  CPShader_D3D *p = CPShader_D3D::mfForName("P", 1);
  ASSERT_TRUE(v && p);
  ASSERT_EQ(t->mpVProgram, v);
  ASSERT_NE(v->mHandle, 0u);
  ASSERT_NE(p->mHandle, 0u);
  EXPECT_EQ(mfVSConst(4), (std::vector<float>{1, 1, 1, 1}));
  std::string vh = std::to_string(v->mHandle), ph = std::to_string(p->mHandle);
  // With Freq 1 the sine is 1 at time 0.25 and -1 at 0.75. The vertex wave, level 0 and amplitude
  // 1, gives 1 and -1. The pixel wave, level 0.5 and amplitude 0.5, gives 1 and 0.
  struct SFrame
  {
    float mTime;
    float mVS8x, mPS1;
  } frames[] = {{0.25f, 1.0f, 1.0f}, {0.75f, -1.0f, 0.0f}};
  for (const SFrame &f : frames) {
    gEfTime = f.mTime;
    KorD3DClearCalls();
    EXPECT_EQ(t->mpVProgram->mfSet(1), 1);
    EXPECT_EQ(t->mShadeLayers[0].mpPShader->mfSet(1), 1);
    EXPECT_NEAR(mfVSConst(8)[0], f.mVS8x, 1e-4);
    EXPECT_EQ(mfVSConst(8)[1], 2.0f);
    // The last component is read to show that All carried the wave through to w.
    EXPECT_NEAR(mfPSConst(1)[3], f.mPS1, 1e-4);
    EXPECT_EQ(mfState()->vertexShader, v->mHandle);
    EXPECT_EQ(mfState()->pixelShader, p->mHandle);
    EXPECT_EQ(t->mShadeLayers[0].mpPShader->mfSet(0), 1);
    EXPECT_EQ(t->mpVProgram->mfSet(0), 1);
    // Static register 4 is missing from this list because selecting loads only the dynamic
    // constants. Deselecting the vertex program sets 2 and not 0: SetVertexShader also accepts a
    // vertex format code, and 2 is D3DFVF_XYZ.
    EXPECT_EQ(mfShaderCalls(),
              (std::vector<std::string>{"SetVertexShader " + vh, "SetVertexShaderConstant 8 p 1",
                                        "SetPixelShader " + ph, "SetPixelShaderConstant 1 p 1", "SetPixelShader 0",
                                        "SetVertexShader 2"}));
  }
  gfDeleteTechnique(t);
  // Never created: set does nothing.
  CPShader_D3D *fresh = CPShader_D3D::mfForName("Fresh", 0);
  KorD3DClearCalls();
  // The result 0 tells a shader without a creation attempt from one whose creation failed, for
  // which mfSet returns 1.
  EXPECT_EQ(fresh->mfSet(1), 0);
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{});
}

// A shader the device refuses is not tried again and selects handle 0.
TEST_F(ShadersTest, RefusedCreationIsSilentAndFinal)
{
  EXPECT_EQ(mfHW(std::string("DeclarePShader 'P' { Script { ") + kPS + " } }"), nullptr);
  // The failure is set up after the declaration, which makes no device call, so it meets the first
  // mfCreate.
  KorD3DFailCall("CreatePixelShader", D3DERR_INVALIDCALL, 1);
  CPShader_D3D *p = CPShader_D3D::mfForName("P", 1);
  host().mLog.mEntries.clear();
  EXPECT_EQ(p->mfCreate(), 0);
  // A result of 1 means only that creation was already attempted, not that a handle exists.
  // Callers have to look at mHandle for that.
  EXPECT_EQ(p->mfCreate(), 1);
  EXPECT_EQ(p->mHandle, 0u);
  EXPECT_EQ(KorD3DCountCalls("CreatePixelShader"), 1);
  EXPECT_EQ(mfLevel3(), std::vector<std::string>{});
  KorD3DClearCalls();
  EXPECT_EQ(p->mfSet(1), 1);
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{"SetPixelShader 0"});
  // A text the assembler refuses fails the same way.
  EXPECT_EQ(mfHW("DeclarePShader 'Q' { Script { ps.1.0 mov r9, t0 } }"), nullptr);
  CPShader_D3D *q = CPShader_D3D::mfForName("Q", 1);
  ASSERT_NE(q, nullptr);
  // The section compiled without complaint, because register names are checked only when the text
  // is assembled at creation. The failure comes before the device is asked, so the count below
  // stays 0.
  EXPECT_EQ(q->mfCreate(), 0);
  EXPECT_EQ(KorD3DCountCalls("CreatePixelShader"), 0);
}

// A device rebuild takes the shaders' handles with it: they are deleted on
// the old device and made again on the new one at their next select, with
// their static constants.
TEST_F(ShadersTest, DeviceRebuildMakesTheShadersAgain)
{
  std::string decl = std::string("DeclareVProgram 'V' { Declarations { D3DVSD_STREAM = 0 D3DVSD_REG ( 0 "
                                 "D3DVSDT_FLOAT3 ) D3DVSD_END } Script { ") +
                     kVS + " } StatParam { Reg = 4 All = 3 } }";
  EXPECT_EQ(mfHW(decl), nullptr);
  SEfTechnique *t = mfHW("VProgram = V");
  CVProgram_D3D *v = CVProgram_D3D::mfForName("V", 1);
  ASSERT_TRUE(t && v && v->mHandle);
  // The handle is saved as text now, because mfUnSetRes sets it to 0.
  std::string old = std::to_string(v->mHandle);
  KorD3DClearCalls();
  mpR->mfUnSetRes();
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{"DeleteVertexShader " + old});
  EXPECT_EQ(v->mHandle, 0u);
  ASSERT_TRUE(mfSetRes());
  // Clearing after mfSetRes keeps the set-up of the new device out of the counts below.
  KorD3DClearCalls();
  // One call both creates the program again and selects it. Register 4 is then read from the new
  // device, so the value 3 proves that the static constants were loaded again.
  EXPECT_EQ(v->mfSet(1), 1);
  ASSERT_NE(v->mHandle, 0u);
  EXPECT_EQ(mfState()->vertexShader, v->mHandle);
  EXPECT_EQ(mfVSConst(4), (std::vector<float>{3, 3, 3, 3}));
  EXPECT_EQ(KorD3DCountCalls("CreateVertexShader"), 1);
  KorD3DClearCalls();
  EXPECT_EQ(v->mfSet(1), 1);
  EXPECT_EQ(KorD3DCountCalls("CreateVertexShader"), 0);
  // The technique only refers to the program. The registry keeps it, so v is still valid below.
  gfDeleteTechnique(t);
  // Clearing the registry deletes the handle on the device that made it.
  std::string h = std::to_string(v->mHandle);
  KorD3DClearCalls();
  // This empties the registry, so v must not be used from here on. Its handle was copied into h
  // beforehand.
  mpR->mfFreeResources(1);
  EXPECT_EQ(gVPrograms.Num(), 0);
  EXPECT_EQ(mfShaderCalls(), std::vector<std::string>{"DeleteVertexShader " + h});
}

} // namespace
