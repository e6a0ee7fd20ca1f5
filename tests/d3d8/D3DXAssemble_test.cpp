// The stand-in's shader assembler: the tokens of a few programs worked out
// by hand from the token layout (version, instruction, parameter bits), the
// constants of vertex "def"s, and the messages of texts it refuses; then the
// device's creation checks and constant registers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DTestSupport.h"
#include "D3DX8.h"

namespace {

// Runs shader texts through D3DXAssembleShader and compares the token words and the error text
// exactly, then hands assembled programs to a device to see which it accepts. Results travel as
// plain vectors: sAssemble keeps code, constants, messages and result together in this struct, and
// sWords empties and releases the buffers on the way. The device tests assemble through mfCode
// instead, which drops the messages. They change the adapter's caps first and call mfDevice
// afterwards, so that the device they get is set up with those caps.
struct SAssembled
{
  HRESULT mHR;
  std::vector<DWORD> mCode, mConstants;
  std::string mErrors;
};

// Takes over the caller's reference: the buffer is released here, so the pointer passed in must
// not be used again. Null gives an empty vector, which makes a missing buffer and an empty one
// look alike to the tests.
std::vector<DWORD> sWords(LPD3DXBUFFER b)
{
  std::vector<DWORD> v;
  if (b) {
    v.resize(b->GetBufferSize() / 4);
    memcpy(v.data(), b->GetBufferPointer(), v.size() * 4);
    b->Release();
  }
  return v;
}

// Passes the text's size without its terminating zero. The error text stays empty when no error
// buffer comes back, so comparing it with "" also covers success.
SAssembled sAssemble(const std::string &text)
{
  LPD3DXBUFFER code = nullptr, constants = nullptr, errors = nullptr;
  SAssembled a;
  // The constants' buffer comes before the code's in this call; swapped, both comparisons would
  // fail.
  a.mHR = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, &constants, &code, &errors);
  a.mCode = sWords(code);
  a.mConstants = sWords(constants);
  if (errors) {
    a.mErrors = (const char *)errors->GetBufferPointer();
    errors->Release();
  }
  return a;
}

// Worked example for -v5.yzwx, 0x91390005: bit 31 marks a parameter, 1 in bits 28 to 30 is the
// input register type, 1 in bits 24 to 27 negates, and the low bits hold register 5. The swizzle
// takes two bits per component from bit 16: y, z, w, x are 1, 2, 3, 0, so 1 + 2*4 + 3*16 + 0*64 =
// 0x39. A destination has a write mask there instead: r1.xz is 1 + 4 = 5, giving 0x80050001.
// Relative addressing adds 0x2000, so c[a0.x + 4].w ends in 2004.
TEST(D3DXAssemble, ProgramsGiveTheirTokens)
{
  struct SCase
  {
    const char *mText;
    // In the pixel program, _x2 puts a shift of 1 in bits 24 to 27 of the destination (0x81070000
    // with mask .rgb = 7), _sat sets bit 20 (0x80180000 with mask .a = 8), and a leading '+' sets
    // bit 30 of the instruction word, turning add's 2 into 0x40000002.
    std::vector<DWORD> mCode;
  } cases[] = {
      {"vs.1.1\n"
       "m4x4 oPos, v0, c0\n"
       "mov oD0, -v5.yzwx\n"
       "mov r1.xz, c[a0.x + 4].w\n"
       "mov a0.x, r1.x\n"
       "mul oT0.xy, v7, c95\n",
       {0xFFFE0101, 20, 0xC00F0000, 0x90E40000, 0xA0E40000, 1, 0xD00F0000, 0x91390005, 1, 0x80050001, 0xA0FF2004, 1,
        0xB0010000, 0x80000001, 5, 0xE0030000, 0x90E40007, 0xA0E4005F, 0x0000FFFF}},
      {"ps.1.1\n"
       "def c0, 1.0, 0.5, 0.0, -2.0\n"
       "tex t0\n"
       "texbem t1, t0\n"
       "mul_x2 r0.rgb, t1, 1-v0\n"
       "+add_sat r0.a, -t0_bx2.a, c0\n"
       "lrp r0, v1, r0, t1\n",
       {0xFFFF0101, 81, 0xA00F0000, 0x3F800000, 0x3F000000, 0, 0xC0000000, 66, 0xB00F0000, 67, 0xB00F0001, 0xB0E40000,
        5, 0x81070000, 0xB0E40001, 0x96E40000, 0x40000002, 0x80180000, 0xB5FF0000, 0xA0E40000, 18, 0x800F0000,
        0x90E40001, 0x80E40000, 0xB0E40001, 0x0000FFFF}},
      // Case, comments and line breaks do not matter.
      {"VS.1.0 ; a comment\n/* a block\n comment */ MOV oPos, V0 // the rest\n  mov oFog.x, v1.w mov oPts.x, c1",
       {0xFFFE0100, 1, 0xC00F0000, 0x90E40000, 1, 0xC0010001, 0x90FF0001, 1, 0xC0010002, 0xA0E40001, 0x0000FFFF}},
      {"ps.1.0 mov r0, v0_bias", {0xFFFF0100, 1, 0x800F0000, 0x92E40000, 0x0000FFFF}},
  };
  for (const SCase &c : cases) {
    SAssembled a = sAssemble(c.mText);
    EXPECT_EQ(a.mHR, D3D_OK) << c.mText;
    EXPECT_EQ(a.mErrors, "") << c.mText;
    EXPECT_EQ(a.mCode, c.mCode) << c.mText;
    // A pixel shader's "def" stays in the code as instruction 81 with its four floats, so even the
    // program with a "def" yields no separate constants.
    EXPECT_TRUE(a.mConstants.empty()) << c.mText;
  }
}

// A vertex shader's constants go to the declaration (one D3DVSD_CONST of
// one register and its four values), not into the code.
TEST(D3DXAssemble, VertexDefsBecomeDeclarationConstants)
{
  SAssembled a = sAssemble("vs.1.1\ndef c3, 1, 2, 3, 4\nmov oPos, c3");
  ASSERT_EQ(a.mHR, D3D_OK) << a.mErrors;
  EXPECT_EQ(a.mCode, (std::vector<DWORD>{0xFFFE0101, 1, 0xC00F0000, 0xA0E40003, 0x0000FFFF}));
  // The first word is the constant token 0x80000000, plus a count of 1 shifted left by 25
  // (0x02000000), plus register 3; the floats 1 to 4 follow as their bit patterns.
  EXPECT_EQ(a.mConstants, (std::vector<DWORD>{0x82000003, 0x3F800000, 0x40000000, 0x40400000, 0x40800000}));
}

// Nine arithmetic instructions, one too many (a co-issued pair counts once).
std::string sNineArith()
{
  std::string nine = "ps.1.1\nmov r0.rgb, t0\n+mov r0.a, t0\n";
  for (int i = 0; i < 8; i++)
    nine += "mov r0, t0\n";
  return nine;
}

TEST(D3DXAssemble, BadTextsAreRefusedWithTheirLine)
{
  struct SCase
  {
    std::string mText;
    const char *mError;
  } cases[] = {
      {"mov r0, v0", "line 1: error: missing version: the text must begin with vs.1.x or ps.1.x\n"},
      {"", "line 1: error: missing version: the text must begin with vs.1.x or ps.1.x\n"},
      {"vs.2.0\nmov oPos, v0", "line 1: error: unsupported version 'vs.2.0'\n"},
      {"ps.1.4\nmov r0, t0", "line 1: error: unsupported version 'ps.1.4'\n"},
      {"vs.1.1\n\nmov r0, v0\nfoo r0, v0", "line 4: error: unknown instruction 'foo'\n"},
      {"vs.1.1\nadd r0, c0, c1", "line 2: error: more than one constant register read by 'add'\n"},
      {"vs.1.1\nadd r0, v0, v1", "line 2: error: more than one input register read by 'add'\n"},
      {"vs.1.1\nmov r12, v0", "line 2: error: register 'r12' out of range\n"},
      {"vs.1.1\nmov r0, c96", "line 2: error: register 'c96' out of range\n"},
      {"vs.1.1\nmov r0, c[a0.x + 96]", "line 2: error: constant register out of range\n"},
      {"vs.1.1\nmov r0, c[a0.y]", "line 2: error: a relative address reads a0.x plus a number\n"},
      {"vs.1.1\nmov v0, r0", "line 2: error: this register cannot be written\n"},
      {"vs.1.1\nmov r0, oPos", "line 2: error: this register cannot be read\n"},
      {"vs.1.1\nmov a0, r0", "line 2: error: a0 is written as a0.x\n"},
      {"vs.1.1\nmov r0.yx, v0", "line 2: error: write mask 'yx' out of order\n"},
      {"vs.1.1\nmov r0.q, v0", "line 2: error: bad write mask 'q'\n"},
      {"vs.1.1\nmov r0, v0.xyzwx", "line 2: error: bad swizzle 'xyzwx'\n"},
      {"vs.1.1\nmov r0 v0", "line 2: error: 'mov' needs more operands\n"},
      {"vs.1.1\nmov r0, v0, v1", "line 2: error: too many operands\n"},
      {"vs.1.1\nmov_sat r0, v0", "line 2: error: vertex shader instructions take no modifier\n"},
      {"vs.1.1\nmov r0, v0_bias", "line 2: error: vertex shader sources take only '-'\n"},
      {"vs.1.1\nmov r0, x0", "line 2: error: bad register 'x0'\n"},
      {"vs.1.1\nmov r0, #", "line 2: error: bad register '#'\n"},
      {"vs.1.1\nlrp r0, v0, r1, r2", "line 2: error: unknown instruction 'lrp'\n"},
      {"ps.1.1\nmov r0, t0\ntex t1", "line 3: error: texture instruction 'tex' after arithmetic\n"},
      {"ps.1.1\nmov r0.rg, t0", "line 2: error: pixel shaders write .rgba, .rgb or .a\n"},
      {"ps.1.1\n+mov r0.a, t0", "line 2: error: '+' pairs an instruction with the one before\n"},
      {"ps.1.1\nmov r0.rgb, t0\n+mov r1.rgb, t0", "line 3: error: a co-issued pair writes .rgb and .a\n"},
      {"ps.1.0\ndp4 r0, t0, t1", "line 2: error: 'dp4' is not in this version\n"},
      {"ps.1.1\nmov r0, t0.g", "line 2: error: pixel shader sources select .a (or .b) only, not 'g'\n"},
      {"ps.1.0\nmov r0, t0.b", "line 2: error: pixel shader sources select .a (or .b) only, not 'b'\n"},
      {"ps.1.1\nmov r2, t0", "line 2: error: register 'r2' out of range\n"},
      {"ps.1.1\nmov r0, c8", "line 2: error: register 'c8' out of range\n"},
      {"ps.1.1\nmov_x2_x4 r0, t0", "line 2: error: one shift modifier at most\n"},
      {"ps.1.1\nmov_x3 r0, t0", "line 2: error: unknown instruction modifier '_x3'\n"},
      {"ps.1.1\nmov r0, -1-t0", "line 2: error: bad register '1'\n"},
      {"ps.1.1\nmov r0, t0_bx3", "line 2: error: unknown source modifier '_bx3'\n"},
      {"ps.1.1\ntex t1\ntexbem t1, t1", "line 3: error: texture instructions read an earlier texture register\n"},
      {"ps.1.1\ntex r0", "line 2: error: texture instructions write a whole texture register\n"},
      {"ps.1.1\nmov r0, t0\ndef c0, 1, 1, 1, 1", "line 3: error: def stands before the instructions\n"},
      {"ps.1.1\ndef c0, 1, 1, 1", "line 2: error: def needs four numbers\n"},
      {"ps.1.1\ndef c0, 1, x, 1, 1", "line 2: error: bad number ''\n"},
      {"ps.1.1\ndef r0, 1, 1, 1, 1", "line 2: error: def defines a constant register\n"},
      {"ps.1.1\ntex t0\ntex t1\ntex t2\ntex t3\ntexcoord t3", "line 6: error: more than 4 texture instructions\n"},
      {sNineArith(), "line 11: error: more than 8 arithmetic instructions\n"},
  };
  for (const SCase &c : cases) {
    SAssembled a = sAssemble(c.mText);
    EXPECT_EQ(a.mHR, D3DXERR_INVALIDDATA) << c.mText;
    // The whole message buffer is compared, so a refused text must yield exactly one error line,
    // with its line break, and nothing after it.
    EXPECT_EQ(a.mErrors, c.mError) << c.mText;
    EXPECT_TRUE(a.mCode.empty()) << c.mText;
  }
  // 128 vertex instructions pass, the 129th does not.
  std::string vs = "vs.1.1\n";
  for (int i = 0; i < 128; i++)
    vs += "mov r0, v0\n";
  EXPECT_EQ(sAssemble(vs).mHR, D3D_OK);
  EXPECT_EQ(sAssemble(vs + "mov r0, v0").mErrors, "line 130: error: more than 128 instructions\n");
}

TEST(D3DXAssemble, ArgumentsAndTheLengthBound)
{
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const char text[] = "vs.1.1 mov oPos, v0 garbage";
  // A call with nowhere to put the code is refused, and so is a null text; both are argument
  // errors, distinct from the D3DXERR_INVALIDDATA of a bad program.
  EXPECT_EQ(D3DXAssembleShader(text, 6, 0, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXAssembleShader(nullptr, 6, 0, nullptr, &code, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(code, nullptr);
  // The length ends the text: the garbage after it is not read.
  EXPECT_EQ(D3DXAssembleShader(text, 19, 0, nullptr, &code, &errors), D3D_OK);
  EXPECT_EQ(errors, nullptr);
  EXPECT_EQ(sWords(code), (std::vector<DWORD>{0xFFFE0101, 1, 0xC00F0000, 0x90E40000, 0x0000FFFF}));
  // The size now takes in the garbage word and the terminating zero.
  EXPECT_EQ(D3DXAssembleShader(text, sizeof(text), 0, nullptr, &code, nullptr), D3DXERR_INVALIDDATA);
  // The variable still held the buffer that sWords released above, so null here shows that the
  // failing call itself cleared the output.
  EXPECT_EQ(code, nullptr);
  char buf[64];
  D3DXGetErrorStringA(D3DXERR_INVALIDDATA, buf, sizeof buf);
  EXPECT_STREQ(buf, "D3DXERR_INVALIDDATA");
}

// ---- The device: what creation accepts, and the constant registers.

class D3DShaderDevice : public D3DTest
{
protected:
  // The renderer's device (the fixture's HAL device, which has no pixel
  // shaders unless the test gives it some).
  IDirect3DDevice8 *mfDevice()
  {
    // Null when the window or device cannot be had, so callers assert on the result. Calling it
    // again sets the mode anew and refreshes the pointer; an existing window is kept.
    mpDevice = mfSetRes() ? mpR->mpDevice : nullptr;
    return mpDevice;
  }
  // Failure shows only as an empty vector, whose data() may be null, and CreateVertexShader
  // accepts null code as a declaration alone. Texts given here must therefore assemble, and must
  // not rely on a vertex "def", whose constants are not collected.
  std::vector<DWORD> mfCode(const char *text)
  {
    LPD3DXBUFFER code = nullptr;
    D3DXAssembleShader(text, (UINT)strlen(text), 0, nullptr, &code, nullptr);
    return sWords(code);
  }

  IDirect3DDevice8 *mpDevice = nullptr;
};

TEST_F(D3DShaderDevice, CreationChecksTokensAndVersions)
{
  ASSERT_NE(mfDevice(), nullptr);
  std::vector<DWORD> vs = mfCode("vs.1.1 mov oPos, v0");
  std::vector<DWORD> ps = mfCode("ps.1.1 tex t0 mov r0, t0");
  // Stream 0, then register 0 read from it as three floats, then the end token.
  const DWORD decl[] = {0x20000000, 0x40020000, 0xFFFFFFFF};
  struct SCase
  {
    const char *mWhat;
    std::vector<DWORD> mDecl;
    // Points into the vectors above, which must stay unchanged while the cases run; null asks for
    // the fixed pipeline with this declaration. The constants case asks for two registers from 95,
    // so it would reach 96, one past the last.
    const DWORD *mCode;
    HRESULT mWant;
  } cases[] = {
      {"program and declaration", {decl, decl + 3}, vs.data(), D3D_OK},
      {"declaration alone", {decl, decl + 3}, nullptr, D3D_OK},
      {"register before its stream", {0x40020000, 0xFFFFFFFF}, vs.data(), D3DERR_INVALIDCALL},
      {"constants past register 95", {0x20000000, 0x80000000 | (2u << 25) | 95, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF},
       vs.data(), D3DERR_INVALIDCALL},
      {"pixel program", {decl, decl + 3}, ps.data(), D3DERR_INVALIDCALL},
  };
  for (const SCase &c : cases) {
    DWORD h = 0;
    EXPECT_EQ(mpDevice->CreateVertexShader(c.mDecl.data(), c.mCode, &h, 0), c.mWant) << c.mWhat;
    if (c.mWant == D3D_OK) {
      // SetVertexShader takes either a handle or a vertex format code in the same argument, so
      // handles must lie above the 16 bits that plain format codes use.
      EXPECT_GT(h, 0xFFFFu) << c.mWhat;
      EXPECT_EQ(mpDevice->SetVertexShader(h), D3D_OK);
      EXPECT_EQ(mpDevice->DeleteVertexShader(h), D3D_OK);
      // A deleted handle must no longer be selectable.
      EXPECT_EQ(mpDevice->SetVertexShader(h), D3DERR_INVALIDCALL);
    }
  }
  // This device has no pixel shaders.
  DWORD h = 0;
  EXPECT_EQ(mpDevice->CreatePixelShader(ps.data(), &h), D3DERR_INVALIDCALL);
  // A vertex program beyond the device's version.
  mfAdapter().devices[0].caps.VertexShaderVersion = D3DVS_VERSION(1, 0);
  ASSERT_NE(mfDevice(), nullptr);
  // The version cap limits hardware vertex processing only; with software processing the vs.1.1
  // program would be accepted and the next check would mean nothing.
  ASSERT_EQ(mpR->mbSoftwareVP, 0);
  EXPECT_EQ(mpDevice->CreateVertexShader(decl, vs.data(), &h, 0), D3DERR_INVALIDCALL);
  std::vector<DWORD> vs10 = mfCode("vs.1.0 mov oPos, v0");
  // The same declaration with a vs.1.0 program passes, which pins the refusal above on the
  // version.
  EXPECT_EQ(mpDevice->CreateVertexShader(decl, vs10.data(), &h, 0), D3D_OK);
}

TEST_F(D3DShaderDevice, ConstantsLandInTheirRegisters)
{
  mfAdapter().devices[0].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
  ASSERT_NE(mfDevice(), nullptr);
  std::vector<DWORD> ps = mfCode("ps.1.1 tex t0 mul r0, t0, c1");
  DWORD h = 0;
  ASSERT_EQ(mpDevice->CreatePixelShader(ps.data(), &h), D3D_OK);
  const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(mpDevice->SetPixelShaderConstant(6, a, 2), D3D_OK);
  // Registers 7 and 8 would be needed, but pixel constants end at 7. The call must fail as a
  // whole: register 7 is later found holding 5 to 8 from the first call, not 1 to 4.
  EXPECT_EQ(mpDevice->SetPixelShaderConstant(7, a, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->SetVertexShaderConstant(95, a, 1), D3D_OK);
  EXPECT_EQ(mpDevice->SetVertexShaderConstant(95, a, 2), D3DERR_INVALIDCALL);
  // The start plus 2 wraps to 1 in 32 bits, so a bound check on the plain sum would let this
  // through.
  EXPECT_EQ(mpDevice->SetVertexShaderConstant(0xFFFFFFFFu, a, 2), D3DERR_INVALIDCALL);
  // The state is fetched once and read through this pointer after later calls too, so it has to
  // follow the device rather than be a snapshot.
  const KorD3DState *s = KorD3DGetState(mpDevice);
  EXPECT_EQ(std::vector<float>(s->psConstants[6], s->psConstants[6] + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<float>(s->psConstants[7], s->psConstants[7] + 4), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<float>(s->vsConstants[95], s->vsConstants[95] + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(mpDevice->SetPixelShader(h), D3D_OK);
  EXPECT_EQ(s->pixelShader, h);
  EXPECT_EQ(mpDevice->DeletePixelShader(h), D3D_OK);
  // Deleting the selected pixel shader also deselects it, leaving 0, which means no pixel shader.
  EXPECT_EQ(s->pixelShader, 0u);
  EXPECT_EQ(mpDevice->DeletePixelShader(h), D3DERR_INVALIDCALL);
}

} // namespace
