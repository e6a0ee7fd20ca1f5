// Pixel shaders: declarations, the program parser's calls and messages, the
// recorded command lists (their bytes, the replay and its end), create and
// bind on the recording driver, and the HW sections that name them.
#include "GLTestSupport.h"
#include "EfCompiler.h"
#include "Effector.h"
#include "NVParse.h"
#include "PShaderGL.h"
#include "VProgramGL.h"

#include <algorithm>
#include <cmath>

namespace {

// Feeds pixel shader program texts to the parser and to CPShader_GL on a driver that records its
// calls, then compares the calls, messages and recorded bytes with lists worked out by hand. Tests
// of the language parse a text directly and read back calls and errors; tests of the class declare
// a shader, create it, then bind it. They share global state: the shader registry, the feature
// bits, the remembered extension checks and the entry points. Set-up and tear-down therefore reset
// the registry and the checks, and a test that changes an entry point or a compiler hook puts it
// back itself.
class PShaderTest : public GLTest
{
protected:
  void SetUp() override
  {
    GLTest::SetUp();
    ASSERT_TRUE(mfOpenDriver("KorGL.GLRecorder"));
    // Both bits are forced on so that either kind of program can run. A test that wants a lesser
    // device clears a bit itself.
    mpR->mFeatures |= RFT_REGISTER_COMBINERS | RFT_TEXTURE_SHADERS;
    // The parser remembers a successful extension check, so a success from an earlier test would
    // hide a missing feature in this one.
    gfNVResetChecks();
    // Opening the driver may leave calls and log entries behind; the expected lists hold only what
    // the test itself causes.
    mRec.ClearCalls();
    host().mLog.mEntries.clear();
  }
  void TearDown() override
  {
    // The registry is global: a shader left in it would be found by name in the next test and
    // would upset the checks on slot numbers.
    CPShader_GL::mfClearAll();
    gfNVResetChecks();
    GLTest::TearDown();
  }
  // Finds or registers the shader, then compiles the body as if it stood in effector efName, the
  // name that appears in messages. Declaring the same name twice works on the same object, so its
  // earlier texts are still there unless the registry was cleared.
  CPShader_GL *mfDeclare(const char *name, const std::string &body, const char *efName = "Water")
  {
    CPShader_GL *p = CPShader_GL::mfForName(name, 0);
    // mfCompile takes writable, zero-terminated text, hence the copy. The buffer dies on return,
    // so the script pointers that tests read later must point into storage of the shader's own.
    std::vector<char> text(body.begin(), body.end());
    text.push_back(0);
    SEffector ef;
    memset((void *)&ef, 0, sizeof(ef));
    snprintf(ef.mName, sizeof(ef.mName), "%s", efName);
    if (p) {
      // The result is 1 even when a script in the body is rejected with a message. EXPECT is used
      // because ASSERT cannot return from a function that has a value.
      EXPECT_EQ(p->mfCompile(text.data(), &ef), 1);
    }
    return p;
  }
  // Returns the texts in the order they were logged. The level filters only LK_Log entries; other
  // kinds match at any level.
  std::vector<std::string> mfLogged(CHostLog::EKind kind, int level = 3)
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == kind && (kind != CHostLog::LK_Log || e.mLevel == level))
        out.push_back(e.mText);
    return out;
  }
  // The calls the driver received, without the ones the test makes.
  std::vector<std::string> mfCalls()
  {
    // Queries are dropped by their "glGet" prefix, so a test can read driver state back without
    // disturbing the call list it compares.
    std::vector<std::string> v;
    for (const std::string &c : mRec.mfCalls())
      if (c.compare(0, 5, "glGet") != 0)
        v.push_back(c);
    return v;
  }
  // Parses with no list to record into, so the calls go straight to the driver. Clearing first
  // makes each result independent of earlier parses, which lets two results be compared in one
  // expression.
  std::vector<std::string> mfParseDirect(const char *text)
  {
    mRec.ClearCalls();
    gfNVParse(text, nullptr);
    return mfCalls();
  }
  std::vector<std::string> mfErrors()
  {
    // The parser's error list ends with a null pointer and is emptied by the next parse, so the
    // texts are copied out.
    std::vector<std::string> v;
    for (const char *const *e = gfNVParseErrors(); *e; e++)
      v.push_back(*e);
    return v;
  }
};

// Writes two upper-case digits per byte in memory order, so the 16-bit value 0x84C0, stored low
// byte first, reads "C084".
std::string sHex(const uint8_t *p, size_t n)
{
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof(b), "%02X", p[i]);
    s += b;
  }
  return s;
}

// Has no alpha portion and no out.a, so its expected calls also show the defaults: the alpha
// outputs are all discarded (0x8530) and the final alpha input takes register 0.
const char kDot3[] = "!!RC1.0\n{ rgb { spare0 = expand(tex0) . expand(col0); } }\nout.rgb = spare0;\n";

// Every feature of the language in one program; each call worked out from
// the registers, mappings and usages it names.
const char kFull[] = "!!RC1.0\n"
                     "const0 = (0.5, 0.25, 0, 1);\n"
                     "{\n"
                     "  const1 = (1, 0, 0, 1);\n"
                     "  rgb {\n"
                     "    discard = -tex0 * half_bias(col1.a);\n"
                     "    discard = unsigned_invert(zero) * const1;\n"
                     "    spare1 = mux();\n"
                     "    scale_by_two(); bias_by_negative_one_half();\n"
                     "  }\n"
                     "  alpha { spare0 = tex1.b * -expand(fog); }  // blue into alpha\n"
                     "}\n"
                     "final_product = spare1 * unsigned_invert(col0.a);\n"
                     "out.rgb = lerp(final_product, spare1, tex2) + color_sum;\n"
                     "out.a = spare0.b;\n"
                     "clamp_color_sum();\n";

// The dot product spans two units, step 1 and step 2, so this program fills units 0 to 2 and
// leaves unit 3 to be switched off.
const char kTexShader[] =
    "!!TS1.0\ntexture_2d();\ndot_product_2d_1of2(expand(tex0));\ndot_product_2d_2of2(expand(tex0));\n";

// The strings follow from the text: expand(tex0) as first factor of stage 0 gives input 0x8523,
// register 0x84c0, mapping 0x8538. The final combiner computes A*B + (1-A)*C + D, with A to D at
// 0x8523 to 0x8526. A plain "out.rgb = spare0" therefore puts spare0 in C and zero in the others,
// while "spare0 * col0 + fog" fills A, B and D and leaves C zero.
TEST_F(PShaderTest, CombinerProgramsMakeTheirCalls)
{
  struct SCase
  {
    const char *mText;
    // Compared as a whole, so the order of the calls and the absence of extra ones count too.
    std::vector<std::string> mCalls;
  } cases[] = {
      {kDot3,
       {
           "glCombinerInputNV(0x8550, 0x1907, 0x8523, 0x84c0, 0x8538, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8524, 0x852c, 0x8538, 0x1907)",
           "glCombinerOutputNV(0x8550, 0x1907, 0x852e, 0x8530, 0x8530, 0x0, 0x0, 1, 0, 0)",
           "glCombinerOutputNV(0x8550, 0x1906, 0x8530, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
           "glCombinerParameteriNV(0x854e, 1)",
           "glDisable(0x8535)",
           "glFinalCombinerInputNV(0x8523, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8524, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8525, 0x852e, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8526, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8527, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8528, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8529, 0x0, 0x8536, 0x1906)",
       }},
      {kFull,
       {
           "glCombinerParameterfvNV(0x852a, p)",
           "glCombinerStageParameterfvNV(0x8550, 0x852b, p)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8523, 0x84c0, 0x853d, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8524, 0x852d, 0x853a, 0x1906)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8525, 0x0, 0x8537, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8526, 0x852b, 0x853c, 0x1907)",
           "glCombinerOutputNV(0x8550, 0x1907, 0x8530, 0x8530, 0x852f, 0x853e, 0x8541, 0, 0, 1)",
           "glCombinerInputNV(0x8550, 0x1906, 0x8523, 0x84c1, 0x853c, 0x1905)",
           "glCombinerInputNV(0x8550, 0x1906, 0x8524, 0xb60, 0x8539, 0x1906)",
           "glCombinerOutputNV(0x8550, 0x1906, 0x852e, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
           "glCombinerParameteriNV(0x854e, 1)",
           "glEnable(0x8535)",
           "glFinalCombinerInputNV(0x8523, 0x8531, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8524, 0x852f, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8525, 0x84c2, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8526, 0x8532, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8527, 0x852f, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8528, 0x852c, 0x8537, 0x1906)",
           "glFinalCombinerInputNV(0x8529, 0x852e, 0x8536, 0x1905)",
           "glCombinerParameteriNV(0x854f, 1)",
       }},
      // Two stages, a sum, and "a * b + d" in the final combiner.
      {"!!RC1.0 {rgb{spare0=tex0*col0; spare1=tex1*col1;}} {rgb{discard=spare0*zero; discard=spare1*zero; "
       "spare0=sum(); scale_by_one_half();}} out.rgb = spare0 * col0 + fog;",
       {
           "glCombinerInputNV(0x8550, 0x1907, 0x8523, 0x84c0, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8524, 0x852c, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8525, 0x84c1, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8550, 0x1907, 0x8526, 0x852d, 0x853c, 0x1907)",
           "glCombinerOutputNV(0x8550, 0x1907, 0x852e, 0x852f, 0x8530, 0x0, 0x0, 0, 0, 0)",
           "glCombinerOutputNV(0x8550, 0x1906, 0x8530, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
           "glCombinerInputNV(0x8551, 0x1907, 0x8523, 0x852e, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8551, 0x1907, 0x8524, 0x0, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8551, 0x1907, 0x8525, 0x852f, 0x853c, 0x1907)",
           "glCombinerInputNV(0x8551, 0x1907, 0x8526, 0x0, 0x853c, 0x1907)",
           "glCombinerOutputNV(0x8551, 0x1907, 0x8530, 0x8530, 0x852e, 0x8540, 0x0, 0, 0, 0)",
           "glCombinerOutputNV(0x8551, 0x1906, 0x8530, 0x8530, 0x8530, 0x0, 0x0, 0, 0, 0)",
           "glCombinerParameteriNV(0x854e, 2)",
           "glDisable(0x8535)",
           "glFinalCombinerInputNV(0x8523, 0x852e, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8524, 0x852c, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8525, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8526, 0xb60, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8527, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8528, 0x0, 0x8536, 0x1907)",
           "glFinalCombinerInputNV(0x8529, 0x0, 0x8536, 0x1906)",
       }},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mText);
    EXPECT_EQ(mfParseDirect(c.mText), c.mCalls);
    EXPECT_TRUE(mfErrors().empty());
  }
  // Points and blanks: a dot product needs no spaces.
  EXPECT_EQ(mfParseDirect("!!RC1.0 {rgb{spare0=expand(tex0).expand(col0);}} out.rgb=spare0;"), mfParseDirect(kDot3));
  // The per-stage constant reached the driver's state.
  mfParseDirect(kFull);
  // The call text shows only "p" for an array, so the values have to be read back. The -1 filling
  // matches no expected component and exposes a query that writes nothing.
  float v[4] = {-1, -1, -1, -1};
  glGetCombinerStageParameterfvNV(0x8550, 0x852B, v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 0, 0, 1}));
}

TEST_F(PShaderTest, TextureShaderProgramsSetEveryUnit)
{
  // Unit 1 reads tex0, given as 33984 (0x84c0); the first four numbers travel as the array, then
  // come scale 2 and bias -1. Units 2 and 3 are set to 0 because texture environment state
  // persists and an earlier program's operation would stay in force. The active unit ends at
  // 0x84c0 again.
  EXPECT_EQ(mfParseDirect("!!TS1.0\ntexture_2d();\noffset_2d_scale(tex0, 0.5, 0, 0, 0.5, 2, -1);"),
            (std::vector<std::string>{
                "glActiveTextureARB(0x84c0)",
                "glTexEnvi(0x86de, 0x86df, 3553)", // texture 2D: 0xde1
                "glActiveTextureARB(0x84c1)",
                "glTexEnvi(0x86de, 0x86df, 34530)", // offset scaled: 0x86e2
                "glTexEnvi(0x86de, 0x86e4, 33984)",
                "glTexEnvfv(0x86de, 0x86e1, p)",
                "glTexEnvf(0x86de, 0x86e2, 2)",
                "glTexEnvf(0x86de, 0x86e3, -1)",
                "glActiveTextureARB(0x84c2)",
                "glTexEnvi(0x86de, 0x86df, 0)",
                "glActiveTextureARB(0x84c3)",
                "glTexEnvi(0x86de, 0x86df, 0)",
                "glActiveTextureARB(0x84c0)",
            }));
  EXPECT_TRUE(mfErrors().empty());
  // Unit 0 has no earlier unit to read: nothing is issued.
  EXPECT_TRUE(mfParseDirect("!!TS1.0\n\noffset_2d(tex0, 1, 0, 0, 1);").empty());
  EXPECT_EQ(mfErrors(), std::vector<std::string>{"line 3: tex0 is not an earlier unit"});
}

// Errors name their line; a program with an error issues nothing.
TEST_F(PShaderTest, BadProgramsReportTheirFirstFault)
{
  std::string nine = "!!RC1.0\n";
  for (int i = 0; i < 9; i++)
    nine += "{ rgb { spare0 = tex0 * tex1; } }\n";
  struct SCase
  {
    std::string mText;
    std::string mError;
  } cases[] = {
      {"!!RC1.0\n{ rgb { spare0 = tex0 . tex1; } }\n{\n rgb { spare0 = tex0 + tex1; } }", "line 4: '*' or '.' expected"},
      {"!!RC1.0 { alpha { spare0 = tex0 . tex1; } }", "line 1: dot products are rgb only"},
      {"!!RC1.0 { alpha { spare0 = tex0.tex1; } }", "line 1: dot products are rgb only"},
      {"!!RC1.0 out.b = tex0;", "line 1: out.rgb or out.a expected"},
      {"!!RC1.0\n\nconst0 = (1, 2, 3);", "line 3: ',' expected"},
      {"!!RC1.0 { rgb { zero = tex0 * tex1; } }", "line 1: register 'zero' cannot be written here"},
      {"!!RC1.0 { rgb { spare0 = discard * tex1; } }", "line 1: register 'discard' cannot be read here"},
      {nine, "line 10: more than 8 general combiners"},
      {"!!RC1.0 /* open\n\n", "line 1: unclosed comment"},
      {"!!RC1.0 out.rgb = expand(tex0);", "line 1: expand() not allowed here"},
      {"!!RC1.0 { rgb { spare0 = tex0 * tex1; spare1 = tex0 * tex1; discard = tex0 * tex1; } }",
       "line 1: a portion has two products"},
      {"!!RC1.0 { rgb { spare0 = tex0 . tex1; spare1 = sum(); } }",
       "line 1: sum() and mux() cannot take a dot product"},
      {"!!RC1.0 { rgb { spare0.b = tex0 * tex1; } }", "line 1: component 'b' not allowed here"},
      {"!!RC1.0 { rgb { spare0 = tex7 * tex1; } }", "line 1: unknown register 'tex7'"},
      {"!!RC1.0 { rgb { spare0 = tex0 * tex1 \x01", "line 1: unexpected byte 0x01"},
      {"!!RC1.0 " + std::string(40, 'x'), "line 1: name too long"},
      {"!!TS1.0 texture_2d(); dot_product_2d_2of2(tex0);",
       "line 1: dot_product_2d_2of2 must follow step 1 of 2 on the unit before"},
      {"!!TS1.0 texture_2d(); dot_product_cube_map_1of3(tex0);",
       "line 1: dot_product_cube_map_1of3 needs step 2 of 3 next"},
      {"!!TS1.0 texture_2d();\ndot_product_cube_map_1of3(tex0);\ntexture_2d();",
       "line 3: dot_product_cube_map_1of3 needs step 2 of 3 next"},
      {"!!TS1.0 nop(); nop(); nop(); nop(); nop();", "line 1: more than 4 texture units"},
      {"!!TS1.0 bump();", "line 1: unknown shader operation 'bump'"},
      {"!!TS1.0 texture_2d()", "line 1: ';' expected"},
      {"!!XX1.0 {}", "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0"},
      {"!!RC1", "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mText);
    EXPECT_TRUE(mfParseDirect(c.mText.c_str()).empty());
    // Exactly one entry is expected: parsing stops at the first fault and adds no follow-up
    // errors.
    EXPECT_EQ(mfErrors(), std::vector<std::string>{c.mError});
  }
  // The next parse starts with an empty list.
  mfParseDirect(kDot3);
  EXPECT_TRUE(mfErrors().empty());
}

TEST_F(PShaderTest, ParsesNeedTheirExtensions)
{
  // Relies on the reset in SetUp: with a remembered success the parse below would go through
  // despite the cleared bits.
  mpR->mFeatures &= ~(RFT_REGISTER_COMBINERS | RFT_TEXTURE_SHADERS);
  EXPECT_TRUE(mfParseDirect(kTexShader).empty());
  EXPECT_EQ(mfErrors(), std::vector<std::string>{"Unable to initialize GL_NV_texture_shader"});
  mpR->mFeatures |= RFT_TEXTURE_SHADERS;
  // The failure just before was not remembered; the feature bit is looked at again on the next
  // parse.
  EXPECT_FALSE(mfParseDirect(kTexShader).empty());
  // A success is remembered.
  mpR->mFeatures &= ~RFT_TEXTURE_SHADERS;
  EXPECT_FALSE(mfParseDirect(kTexShader).empty());

  // The combiners need their entry points (or the feature for the first).
  PFN_glCombinerParameterfvNV fv = glCombinerParameterfvNV;
  // The entry points are globals used by other tests too, so both are saved here and put back
  // below.
  PFN_glCombinerStageParameterfvNV stage = glCombinerStageParameterfvNV;
  glCombinerParameterfvNV = nullptr;
  EXPECT_TRUE(mfParseDirect(kDot3).empty());
  EXPECT_EQ(mfErrors(), std::vector<std::string>{"Unable to initialize GL_NV_register_combiners"});
  mpR->mFeatures |= RFT_REGISTER_COMBINERS;
  // The feature bit alone satisfies this check while the entry point is null. That works here
  // because kDot3 sets no constant and so never calls it; kFull would.
  EXPECT_FALSE(mfParseDirect(kDot3).empty());
  glCombinerParameterfvNV = fv;
  // The second extension is checked through its own entry point. The parse that passed a moment
  // ago does not count for it: with the pointer gone, the same program is refused.
  glCombinerStageParameterfvNV = nullptr;
  EXPECT_TRUE(mfParseDirect(kDot3).empty());
  EXPECT_EQ(mfErrors(), std::vector<std::string>{"Unable to initialize GL_NV_register_combiners2"});
  glCombinerStageParameterfvNV = stage;
}

// The bytes of a recorded list, command by command as the table lays them
// out; nothing reaches the driver while recording.
TEST_F(PShaderTest, RecordingWritesTheCommandsInsteadOfTheCalls)
{
  TArray<uint8_t> list;
  // The entry point must be the same after recording as before, and gNVRecordList null again, or
  // later calls would end up in the list instead of the driver.
  PFN_glTexEnvi before = glTexEnvi;
  gfNVParse(kTexShader, &list);
  EXPECT_EQ(glTexEnvi, before);
  EXPECT_EQ(gNVRecordList, nullptr);
  EXPECT_TRUE(mfCalls().empty());
  // Each command is an opcode byte followed by its operands, low byte first: 04 C084 selects unit
  // 0x84C0, and 01 DE86 DF86 E10D is glTexEnvi(0x86DE, 0x86DF, 0x0DE1). There is no zero byte at
  // the end: the parser does not close the list, its caller does.
  const std::string want = "04C084"
                           "01DE86DF86E10D"
                           "04C184"
                           "01DE86DF86EC86"
                           "01DE86E486C084"
                           "01DE86D9863885"
                           "04C284"
                           "01DE86DF86EE86"
                           "01DE86E486C084"
                           "01DE86D9863885"
                           "04C384"
                           "01DE86DF860000"
                           "04C084";
  EXPECT_EQ(sHex(&list[0], (size_t)list.Num()), want);
  // Empties the list so that the hand-recorded commands below start at its first byte.
  list.Free();

  // Operands: 16-bit values keep their low bits, 32-bit ones are whole,
  // floats their bit patterns, flags one byte each.
  gNVRecordList = &list;
  // Only 0x3456 fits the 16-bit operand, giving the bytes 56 34. The -2 in the next call is a
  // 32-bit operand and stays whole as FE FF FF FF.
  gfRec_glActiveTextureARB(0x123456);
  gfRec_glCombinerParameteriNV(0x854E, -2);
  const GLfloat c[4] = {1.0f, 0.5f, -2.0f, 0.0f};
  gfRec_glCombinerStageParameterfvNV(0x8550, 0x852A, c);
  gfRec_glCombinerOutputNV(0x8551, 0x1906, 0x852E, 0x8530, 0x852F, 0x853E, 0x8541, 1, 0, 1);
  gfRec_glTexEnvf(0x86DE, 0x86E2, 0.25f);
  // The list is local to this test, so the global pointer to it must not outlive it.
  gNVRecordList = nullptr;
  // Floats appear as their IEEE bits, low byte first: 1.0f is 0000803F and 0.25f is 0000803E. The
  // flags 1, 0, 1 come out as 010001.
  EXPECT_EQ(sHex(&list[0], (size_t)list.Num()), "045634"
                                                 "084E85FEFFFFFF"
                                                 "0A50852A85"
                                                 "0000803F0000003F000000C000000000"
                                                 "0651850619"
                                                 "2E8530852F853E854185"
                                                 "010001"
                                                 "02DE86E2860000803E");
  list.Free();
}

TEST_F(PShaderTest, ReplayMakesTheRecordedCalls)
{
  // glCombinerStageParameterfvNV(0x8550, 0x852A, {1, 0.5, 0.25, 2}), then the end.
  const uint8_t stage[] = {10, 0x50, 0x85, 0x2A, 0x85, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E,
                           0, 0, 0, 0x40, 0};
  // The closing zero byte is what makes the replay stop and return 1.
  EXPECT_EQ(gfNVReplay(stage), 1);
  EXPECT_EQ(mfCalls(), std::vector<std::string>{"glCombinerStageParameterfvNV(0x8550, 0x852a, p)"});
  float v[4] = {};
  glGetCombinerStageParameterfvNV(0x8550, 0x852A, v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 0.5f, 0.25f, 2}));

  // An unknown opcode ends the replay there.
  mRec.ClearCalls();
  // Opcode 12 with 0x8522, then the unknown 13, then another enable that must not be reached.
  const uint8_t bad[] = {12, 0x22, 0x85, 13, 12, 0xDE, 0x86, 0};
  // The result is 0, but the call made before the bad opcode stands; a failed replay undoes
  // nothing.
  EXPECT_EQ(gfNVReplay(bad), 0);
  EXPECT_EQ(mfCalls(), std::vector<std::string>{"glEnable(0x8522)"});

  // A recorded program replays as the calls its direct parse makes.
  for (const char *text : {kDot3, kFull, kTexShader}) {
    SCOPED_TRACE(text);
    // The direct calls must be fetched before recording, since mfParseDirect clears the driver's
    // call list and fills it anew.
    std::vector<std::string> direct = mfParseDirect(text);
    TArray<uint8_t> list;
    gfNVParse(text, &list);
    // Adds the end mark the parser leaves out; without it the replay would read past the last
    // command.
    list.Add(0);
    mRec.ClearCalls();
    EXPECT_EQ(gfNVReplay(&list[0]), 1);
    EXPECT_EQ(mfCalls(), direct);
    list.Free();
  }
}

TEST_F(PShaderTest, DeclarationsKeepTheirProgramTexts)
{
  struct SCase
  {
    std::string mBody;
    // A null pointer means that no text of this kind is kept. EXPECT_STREQ treats two null
    // pointers as equal, so such cases need no branch.
    const char *mTS, *mRC;
    // Only the Dyn forms set a bit; a static program leaves the flags at 0.
    int mFlags;
    std::vector<std::string> mMessages, mWarnings;
  } cases[] = {
      {std::string("TShaderStat ( ") + kTexShader + ") CombinersDyn ( " + kDot3 + ")", kTexShader, kDot3,
       PSF_RCDYNAMIC, {}, {}},
      // A second text of a kind replaces the first.
      {"CombinersStat ( !!RC1.0 out.rgb = tex0; ) CombinersStat ( x !!RC1.0 out.rgb = tex1;)", nullptr,
       "!!RC1.0 out.rgb = tex1;", 0, {}, {}},
      {"TShaderDyn ( texture_2d(); ) CombinersStat ( out.rgb = tex0; )", nullptr, nullptr, 0,
       {"Invalid Texture Shader script in effector 'Water'\n",
        "Invalid Register Combiners script in effector 'Water'\n"},
       {}},
      {std::string("TShaderDyn ( ") + kTexShader + ")", kTexShader, nullptr, PSF_TSDYNAMIC, {}, {}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    host().mLog.mEntries.clear();
    CPShader_GL *p = mfDeclare("decl", c.mBody);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->mpTSScript, c.mTS);
    // The kept text starts at its "!!" header and loses the blank before the closing bracket: "( x
    // !!RC1.0 out.rgb = tex1;)" is stored as "!!RC1.0 out.rgb = tex1;". A body without a header is
    // dropped with a message.
    EXPECT_STREQ(p->mpRCScript, c.mRC);
    EXPECT_EQ(p->mFlags, c.mFlags);
    EXPECT_EQ(mfLogged(CHostLog::LK_Log), c.mMessages);
    // Every case declares the name "decl", so without this the next one would get the same shader
    // with the texts still in it.
    CPShader_GL::mfClearAll();
  }
  // A device without texture shaders keeps only the combiners.
  mpR->mFeatures &= ~RFT_TEXTURE_SHADERS;
  host().mLog.mEntries.clear();
  CPShader_GL *p = mfDeclare("nots", std::string("TShaderStat ( ") + kTexShader + ") CombinersStat ( " + kDot3 + ")");
  // The text itself is valid; it is dropped at compile time for want of the feature, with a
  // warning and not an error.
  EXPECT_EQ(p->mpTSScript, nullptr);
  EXPECT_STREQ(p->mpRCScript, kDot3);
  EXPECT_EQ(mfLogged(CHostLog::LK_Warning),
            std::vector<std::string>{"Render device doesn't support texture shaders (Effector 'Water')\n"});
}

// Static programs are recorded once and replayed; dynamic ones are parsed
// at each bind; combiners are enabled before the texture shaders.
TEST_F(PShaderTest, BindsReplayStaticAndParseDynamicPrograms)
{
  CPShader_GL *p = mfDeclare("mixed", std::string("TShaderStat ( ") + kTexShader + ") CombinersDyn ( " + kDot3 + ")");
  EXPECT_EQ(p->mfSet(1), 0); // not created
  EXPECT_TRUE(mfCalls().empty());
  // Creation records the static texture shader into a list and leaves the dynamic combiners
  // without one. Recording makes no driver calls, so the call list is still empty afterwards.
  EXPECT_EQ(p->mfCreate(), 1);
  EXPECT_NE(p->mpTSList, nullptr);
  EXPECT_EQ(p->mpRCList, nullptr);
  EXPECT_TRUE(mfCalls().empty());
  uint8_t *list = p->mpTSList;
  EXPECT_EQ(p->mfCreate(), 1);
  // A second create succeeds and keeps the same list, so callers may repeat it without recording
  // again.
  EXPECT_EQ(p->mpTSList, list);

  // The direct parses supply the expected calls, whether a bind gets them from a list or from the
  // text.
  std::vector<std::string> rc = mfParseDirect(kDot3), ts = mfParseDirect(kTexShader);
  // Binding twice shows that the replay leaves the list intact and that the dynamic text can be
  // parsed again.
  for (int bind = 0; bind < 2; bind++) {
    mRec.ClearCalls();
    EXPECT_EQ(p->mfSet(1), 1);
    // Each side loads in its own order: the combiner program comes before its enable, while the
    // texture shader enable comes before its program.
    std::vector<std::string> want = rc;
    want.push_back("glEnable(0x8522)");
    want.push_back("glEnable(0x86de)");
    want.insert(want.end(), ts.begin(), ts.end());
    EXPECT_EQ(mfCalls(), want);
  }
  mRec.ClearCalls();
  EXPECT_EQ(p->mfSet(0), 1);
  EXPECT_EQ(mfCalls(), (std::vector<std::string>{"glDisable(0x8522)", "glDisable(0x86de)"}));
  // Only what the device has is switched off.
  mpR->mFeatures &= ~RFT_TEXTURE_SHADERS;
  mRec.ClearCalls();
  p->mfSet(0);
  EXPECT_EQ(mfCalls(), std::vector<std::string>{"glDisable(0x8522)"});
  // Must be back on before the next declaration, or the compile would drop its texture shader
  // text.
  mpR->mFeatures |= RFT_TEXTURE_SHADERS;

  // A shader with only a texture shader leaves the combiners off.
  CPShader_GL *t = mfDeclare("tsonly", std::string("TShaderStat ( ") + kTexShader + ")");
  t->mfCreate();
  mRec.ClearCalls();
  t->mfSet(1);
  std::vector<std::string> calls = mfCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "glEnable(0x86de)"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "glEnable(0x8522)"), 0);
}

// A static program with an error keeps no list: its text is parsed, and its
// error logged, at every bind.
TEST_F(PShaderTest, AFailedRecordingParsesAtEachBind)
{
  CPShader_GL *p = mfDeclare("bad", "CombinersStat ( !!RC1.0\n{ rgb { spare0 = tex0 + tex1; } })");
  // Clears what the declaration logged, so the message checked below comes from mfCreate alone.
  host().mLog.mEntries.clear();
  p->mfCreate();
  EXPECT_EQ(p->mpRCList, nullptr);
  // Line numbers count from the program's own header, not from the effector section around it. The
  // fault is logged once here, when the recording fails.
  EXPECT_EQ(mfLogged(CHostLog::LK_Log), std::vector<std::string>{"line 2: '*' or '.' expected"});
  for (int bind = 0; bind < 2; bind++) {
    host().mLog.mEntries.clear();
    mRec.ClearCalls();
    p->mfSet(1);
    EXPECT_EQ(mfLogged(CHostLog::LK_Log), std::vector<std::string>{"line 2: '*' or '.' expected"});
    // The failed program makes no calls, yet the bind still switches the combiners on.
    EXPECT_EQ(mfCalls(), std::vector<std::string>{"glEnable(0x8522)"});
  }
  // An empty program still sets one stage and the final combiner: it keeps
  // a list.
  CPShader_GL *e = mfDeclare("empty", "CombinersStat ( !!RC1.0 )");
  e->mfCreate();
  EXPECT_NE(e->mpRCList, nullptr);
}

TEST_F(PShaderTest, TheRegistryFindsByNameAndNeverCreatesWhatMustExist)
{
  // An empty or null name gives no shader and logs nothing: the check below finds a single
  // message, the one for 'Later'.
  EXPECT_EQ(CPShader_GL::mfForName("", 0), nullptr);
  EXPECT_EQ(CPShader_GL::mfForName(nullptr, 0), nullptr);
  // The second argument 1 means the shader must already exist: a miss is logged and gives null,
  // where 0 would register a new one.
  EXPECT_EQ(CPShader_GL::mfForName("Later", 1), nullptr);
  EXPECT_EQ(mfLogged(CHostLog::LK_Log), std::vector<std::string>{"Couldn't find Pixel Shader 'Later'\n"});
  // None of the three failed lookups may leave an entry behind.
  EXPECT_EQ(gPShaders.Num(), 0);
  CPShader_GL *a = CPShader_GL::mfForName("Water", 0);
  CPShader_GL *b = CPShader_GL::mfForName("Lava", 0);
  // Names are matched without regard to case.
  EXPECT_EQ(CPShader_GL::mfForName("WATER", 1), a);
  EXPECT_EQ(b->mIndex, 1);
  CPShader_GL::mfRemove(a);
  // Removal empties the slot without moving the others, so Lava keeps index 1 and its stored index
  // stays true. Lookups therefore have to step over null slots, as the next check requires.
  EXPECT_EQ(gPShaders[0], nullptr);
  EXPECT_EQ(CPShader_GL::mfForName("lava", 1), b);
}

// Through the effector compiler: a declaring section, then a shade layer
// naming the shader, which is built at once.
TEST_F(PShaderTest, ShadeLayersFindDeclaredShaders)
{
  // Connects the effector compiler to the GL shader code. The table and the pass number are
  // global, so both are set back at the end of the test.
  gEfCompilerOps.mHWPrograms = gGLHWProgramOps;
  CEffector::mCurPass = 1;
  SEffector ef;
  memset((void *)&ef, 0, sizeof(ef));
  snprintf(ef.mName, sizeof(ef.mName), "PShaders");
  std::string decl = std::string("DeclarePShader 'Bump' { CombinersStat ( ") + kDot3 + ") }";
  std::vector<char> text(decl.begin(), decl.end());
  text.push_back(0);
  // A section that only declares a shader yields no technique; its effect is the entry in the
  // registry.
  EXPECT_EQ(CEffector::mfCompileHW(&ef, text.data()), nullptr);
  // The first layer writes the name in lower case and must still find 'Bump'; the second names a
  // shader that was never declared.
  std::string use = "ShadeLayer { PShader = bump }\nShadeLayer { PShader = Nope }";
  std::vector<char> text2(use.begin(), use.end());
  text2.push_back(0);
  host().mLog.mEntries.clear();
  SEfTechnique *t = CEffector::mfCompileHW(&ef, text2.data());
  ASSERT_NE(t, nullptr);
  // The layer with the unknown shader is kept, with a null shader pointer, so the number of layers
  // matches the script.
  ASSERT_EQ(t->mShadeLayers.Num(), 2);
  CPShader_GL *bump = CPShader_GL::mfForName("Bump", 1);
  ASSERT_NE(bump, nullptr);
  EXPECT_EQ(t->mShadeLayers[0].mpPShader, bump);
  EXPECT_EQ(bump->mbCreated, 1);
  // Naming the shader in a layer already recorded its static program, with no separate mfCreate
  // call from the test.
  EXPECT_NE(bump->mpRCList, nullptr);
  EXPECT_EQ(t->mShadeLayers[1].mpPShader, nullptr);
  EXPECT_EQ(mfLogged(CHostLog::LK_Log), std::vector<std::string>{"Couldn't find Pixel Shader 'Nope'\n"});
  // The technique belongs to the caller and is deleted here; the shader stays in the registry
  // until tear-down.
  gfDeleteTechnique(t);
  CEffector::mCurPass = 0;
  memset(&gEfCompilerOps.mHWPrograms, 0, sizeof(gEfCompilerOps.mHWPrograms));
}

} // namespace
