// The shader assembler of the extension library: vertex shader 1.0/1.1 and
// pixel shader 1.0-1.3 texts into their tokens. Instructions are read by
// their operand counts, so line breaks do not matter (they only number the
// messages); ';', '//' and '/* */' comments are skipped.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "D3DXBuffer.h"

namespace kord3d {
namespace {

// Every token after an instruction's own carries the top bit; a constant
// declaration's count stands from bit 25.
const DWORD kParamToken = 0x80000000u;
const int kConstCountShift = 25;


// The class picks the rules an instruction is held to. OC_Def goes to mfDef, which reads numbers
// instead of source registers; OC_Arith and OC_Tex are told apart only in pixel shaders, where
// texture instructions must come first.
enum EOpClass { OC_Arith, OC_Tex, OC_Def };

// One row of an instruction table. mfInstruction reads exactly the operands the row announces, so
// a wrong count here makes it stop short or demand a comma that is not there.
struct SOpInfo
{
  const char *mName;
  DWORD mOpcode;
  // 1 when a destination register comes first. For def the row's counts are not used, as mfDef
  // reads its operands itself.
  int mbDst;
  int mNumSrc;
  EOpClass mClass;
  int mMinMinor; // the lowest minor version that has it
};

// Names are compared whole, so exp and expp may stand in either order. The row with the null name
// ends the search and must stay last.
const SOpInfo kVSOps[] = {
    {"nop", D3DSIO_NOP, 0, 0, OC_Arith, 0},   {"mov", D3DSIO_MOV, 1, 1, OC_Arith, 0},
    {"add", D3DSIO_ADD, 1, 2, OC_Arith, 0},   {"sub", D3DSIO_SUB, 1, 2, OC_Arith, 0},
    {"mad", D3DSIO_MAD, 1, 3, OC_Arith, 0},   {"mul", D3DSIO_MUL, 1, 2, OC_Arith, 0},
    {"rcp", D3DSIO_RCP, 1, 1, OC_Arith, 0},   {"rsq", D3DSIO_RSQ, 1, 1, OC_Arith, 0},
    {"dp3", D3DSIO_DP3, 1, 2, OC_Arith, 0},   {"dp4", D3DSIO_DP4, 1, 2, OC_Arith, 0},
    {"min", D3DSIO_MIN, 1, 2, OC_Arith, 0},   {"max", D3DSIO_MAX, 1, 2, OC_Arith, 0},
    {"slt", D3DSIO_SLT, 1, 2, OC_Arith, 0},   {"sge", D3DSIO_SGE, 1, 2, OC_Arith, 0},
    {"expp", D3DSIO_EXPP, 1, 1, OC_Arith, 0}, {"exp", D3DSIO_EXP, 1, 1, OC_Arith, 0},
    {"logp", D3DSIO_LOGP, 1, 1, OC_Arith, 0}, {"log", D3DSIO_LOG, 1, 1, OC_Arith, 0},
    {"lit", D3DSIO_LIT, 1, 1, OC_Arith, 0},   {"dst", D3DSIO_DST, 1, 2, OC_Arith, 0},
    {"frc", D3DSIO_FRC, 1, 1, OC_Arith, 0},   {"m4x4", D3DSIO_M4x4, 1, 2, OC_Arith, 0},
    {"m4x3", D3DSIO_M4x3, 1, 2, OC_Arith, 0}, {"m3x4", D3DSIO_M3x4, 1, 2, OC_Arith, 0},
    {"m3x3", D3DSIO_M3x3, 1, 2, OC_Arith, 0}, {"m3x2", D3DSIO_M3x2, 1, 2, OC_Arith, 0},
    {"def", D3DSIO_DEF, 1, 0, OC_Def, 0},     {nullptr, 0, 0, 0, OC_Arith, 0},
};

// The last column gates newer instructions: cmp has 2, so it is refused under ps.1.1 and accepted
// under ps.1.2. The tex, texcoord and texkill rows have no source, since the destination is their
// only operand.
const SOpInfo kPSOps[] = {
    {"nop", D3DSIO_NOP, 0, 0, OC_Arith, 0},
    {"mov", D3DSIO_MOV, 1, 1, OC_Arith, 0},
    {"add", D3DSIO_ADD, 1, 2, OC_Arith, 0},
    {"sub", D3DSIO_SUB, 1, 2, OC_Arith, 0},
    {"mad", D3DSIO_MAD, 1, 3, OC_Arith, 0},
    {"mul", D3DSIO_MUL, 1, 2, OC_Arith, 0},
    {"dp3", D3DSIO_DP3, 1, 2, OC_Arith, 0},
    {"dp4", D3DSIO_DP4, 1, 2, OC_Arith, 2},
    {"lrp", D3DSIO_LRP, 1, 3, OC_Arith, 0},
    {"cnd", D3DSIO_CND, 1, 3, OC_Arith, 0},
    {"cmp", D3DSIO_CMP, 1, 3, OC_Arith, 2},
    {"def", D3DSIO_DEF, 1, 0, OC_Def, 0},
    {"texcoord", D3DSIO_TEXCOORD, 1, 0, OC_Tex, 0},
    {"texkill", D3DSIO_TEXKILL, 1, 0, OC_Tex, 0},
    {"texbeml", D3DSIO_TEXBEML, 1, 1, OC_Tex, 0},
    {"texbem", D3DSIO_TEXBEM, 1, 1, OC_Tex, 0},
    {"texreg2ar", D3DSIO_TEXREG2AR, 1, 1, OC_Tex, 0},
    {"texreg2gb", D3DSIO_TEXREG2GB, 1, 1, OC_Tex, 0},
    {"texreg2rgb", D3DSIO_TEXREG2RGB, 1, 1, OC_Tex, 2},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, 1, 1, OC_Tex, 0},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, 1, 1, OC_Tex, 0},
    {"texm3x2depth", D3DSIO_TEXM3x2DEPTH, 1, 1, OC_Tex, 3},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, 1, 1, OC_Tex, 0},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, 1, 1, OC_Tex, 0},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, 1, 2, OC_Tex, 0},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, 1, 1, OC_Tex, 0},
    {"texm3x3", D3DSIO_TEXM3x3, 1, 1, OC_Tex, 2},
    {"texdp3tex", D3DSIO_TEXDP3TEX, 1, 1, OC_Tex, 2},
    {"texdp3", D3DSIO_TEXDP3, 1, 1, OC_Tex, 2},
    {"tex", D3DSIO_TEX, 1, 0, OC_Tex, 0},
    {nullptr, 0, 0, 0, OC_Arith, 0},
};

// Limits of the versions built here.
enum {
  // The error text in mfInstruction spells this number out, as it does for the two pixel shader
  // instruction limits, so text and limit must change together.
  VS_MAX_INSTRUCTIONS = 128,
  VS_TEMPS = 12,
  VS_INPUTS = 16,
  // Register limits are counts, so the highest constant here is c95.
  VS_CONSTS = 96,
  VS_TEXCOORDS = 8,
  PS_TEMPS = 2,
  PS_COLORS = 2,
  PS_CONSTS = 8,
  PS_TEXTURES = 4,
  // A co-issued pair counts once against this limit.
  PS_MAX_ARITH = 8,
  PS_MAX_TEX = 4,
};

// A register as written: its type, number and whether it was addressed
// through a0.x.
struct SReg
{
  // The D3DSPR_ value, already in its token position: mfDst and mfSrc OR it in without shifting.
  DWORD mType;
  // For a relative address this holds the constant offset, 0 when only a0.x was written.
  int mNum;
  int mbRelative;
  // Copied from the register table; mfDst and mfSrc each test their own flag, which is how writing
  // v0 or reading oPos is refused.
  int mbWritable, mbReadable;
};

// A single forward pass over the text with one cursor. mfRun reads the version first, because it
// selects the instruction and register tables, then calls mfInstruction until the text ends and
// appends the end token. mfInstruction takes its operands through mfDst and mfSrc, which both rest
// on mfRegister, or hands over to mfDef. The readers return false after an error has been
// recorded, and callers pass that straight up, so an object serves for one run.
class CAssembler
{
public:
  CAssembler(const char *text, size_t length) : mp(text), mEnd(text + length) {}

  bool mfRun();
  // Both are complete only when mfRun has returned true. After an error mCode may hold a version
  // and instructions without an end token.
  std::vector<DWORD> mCode, mConstants;
  std::string mErrors;

private:
  // The text is borrowed, not copied, so it must outlive the assembler. Reading stops at mEnd or
  // at a NUL, whichever comes first.
  const char *mp, *mEnd;
  int mLine = 1;
  bool mbVS = false;
  // Set by mfVersion and compared with mMinMinor; it also decides whether a pixel shader source
  // may select .b.
  int mMinor = 0;
  int mArith = 0, mTex = 0, mInstructions = 0;
  // Set by the first arithmetic instruction of a pixel shader; from then on def and texture
  // instructions are refused.
  bool mbSeenArith = false;
  // The write mask and class of the last arithmetic instruction (for a
  // co-issued partner), 0 when there is none to pair with.
  DWORD mLastMask = 0;

  // Returns false in every case, so a reader can report and leave in one statement. A format takes
  // at most one %s, filled from arg.
  bool mfError(const char *fmt, const char *arg = "");
  int mfPeek();
  void mfSkipBlanks();
  bool mfAccept(char c);
  std::string mfWord();
  // The letters (and digits) at the cursor, lower-cased; at most 8 kept.
  std::string mfLetters(bool digits);
  bool mfVersion();
  bool mfInstruction();
  bool mfRegister(SReg *reg);
  bool mfDst(DWORD *token, DWORD *mask, SReg *reg);
  bool mfSrc(DWORD *token, SReg *reg);
  bool mfFloat(float *out);
  bool mfDef(const SOpInfo &op, DWORD shiftBits);
  bool mfModifiers(const std::string &suffix, DWORD *dstBits);
};

bool CAssembler::mfError(const char *fmt, const char *arg)
{
  // Long arguments are cut here. The prefix and a line number of up to 11 characters add at most
  // 26 more with the line end, so the whole message fits into line.
  char buf[256];
  snprintf(buf, sizeof buf, fmt, arg);
  char line[320];
  snprintf(line, sizeof line, "line %d: error: %s\n", mLine, buf);
  // One message per problem; the first stops the assembly.
  mErrors += line;
  return false;
}

// Gives -1 at the end of the text or at a NUL. The cast keeps bytes above 127 positive, so they
// cannot be mistaken for the end.
int CAssembler::mfPeek() { return mp < mEnd && *mp ? (unsigned char)*mp : -1; }

void CAssembler::mfSkipBlanks()
{
  while (mp < mEnd && *mp) {
    char c = *mp;
    if (c == '\n') {
      // Line ends are counted only in this function, here and inside block comments. An error
      // found after blanks were skipped therefore carries the line of the next token, not of the
      // one before.
      mLine++;
      mp++;
    } else if (isspace((unsigned char)c)) {
      mp++;
    } else if (c == ';' || (c == '/' && mp + 1 < mEnd && mp[1] == '/')) {
      // Stops in front of the line end, so that the branch above still counts it.
      while (mp < mEnd && *mp && *mp != '\n')
        mp++;
    } else if (c == '/' && mp + 1 < mEnd && mp[1] == '*') {
      mp += 2;
      while (mp < mEnd && *mp && !(*mp == '*' && mp + 1 < mEnd && mp[1] == '/')) {
        if (*mp == '\n')
          mLine++;
        mp++;
      }
      // Steps over the closing mark. A block comment that is never closed simply runs to the end
      // of the text, and the cursor stays there.
      mp = mp < mEnd && *mp ? mp + 2 : mp;
    } else {
      return;
    }
  }
}

// Skips blanks even when the character does not match; otherwise the cursor stays put, so callers
// can test for an optional character.
bool CAssembler::mfAccept(char c)
{
  mfSkipBlanks();
  if (mfPeek() != (unsigned char)c)
    return false;
  mp++;
  return true;
}

// Letters, digits, '_' and '.', lower-cased; at most 63 characters kept.
std::string CAssembler::mfWord()
{
  mfSkipBlanks();
  std::string w;
  while (mp < mEnd && *mp && (isalnum((unsigned char)*mp) || *mp == '_' || *mp == '.')) {
    if (w.size() < 63)
      w += (char)tolower((unsigned char)*mp);
    // Characters past the kept length are still consumed, so an overlong word is not split into
    // two.
    mp++;
  }
  return w;
}

// Unlike mfWord this skips no blanks and stops at '.' and '_', which lets the callers take a
// register, its modifier and its swizzle apart piece by piece.
std::string CAssembler::mfLetters(bool digits)
{
  std::string w;
  while (mp < mEnd && (digits ? isalnum((unsigned char)*mp) : isalpha((unsigned char)*mp))) {
    if (w.size() < 8)
      w += (char)tolower((unsigned char)*mp);
    mp++;
  }
  return w;
}

bool CAssembler::mfVersion()
{
  std::string w = mfWord();
  // The length test comes first because the later ones index up to w[5]. In "vs.1.1" the digits
  // are at 3 and 5; mfWord has lower-cased the text, so "VS.1.1" passes too.
  if (w.size() != 6 || (w.compare(0, 3, "vs.") && w.compare(0, 3, "ps.")) || w[4] != '.' ||
      !isdigit((unsigned char)w[3]) || !isdigit((unsigned char)w[5]))
    return mfError("missing version: the text must begin with vs.1.x or ps.1.x");
  mbVS = w[0] == 'v';
  int major = w[3] - '0';
  mMinor = w[5] - '0';
  // Accepts minor 0 to 1 for vertex shaders and 0 to 3 for pixel shaders.
  if (major != 1 || mMinor > (mbVS ? 1 : 3))
    return mfError("unsupported version '%s'", w.c_str());
  mCode.push_back(mbVS ? D3DVS_VERSION(1, mMinor) : D3DPS_VERSION(1, mMinor));
  return true;
}

// A number that fits an int, after a register letter.
bool sNumber(const char *&p, const char *end, int *out)
{
  if (p >= end || !isdigit((unsigned char)*p))
    return false;
  long v = 0;
  while (p < end && isdigit((unsigned char)*p)) {
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v is at most 100000 before the next multiplication and cannot
    // overflow. On failure *out is left unchanged.
    if (v > 100000)
      return false;
    p++;
  }
  *out = (int)v;
  return true;
}

// Reads letters and an optional number, then looks the letters up in the table of the shader kind.
// Leaving the loop by break, or finding no row, ends in the "bad register" message at the bottom.
// For a relative address the cursor is left after the ']'.
bool CAssembler::mfRegister(SReg *reg)
{
  mfSkipBlanks();
  const char *start = mp;
  std::string letters = mfLetters(false);
  int num = 0;
  bool hasNum = sNumber(mp, mEnd, &num);
  *reg = SReg{0, num, 0, 0, 1};
  struct SName
  {
    const char *mLetters;
    DWORD mType;
    // Otherwise the number of registers of this type: with 12 for r, r11 is accepted and r12 is
    // out of range.
    int mCount; // 0: no number follows, the register is mNum
    int mNum;
    int mbWritable, mbReadable;
  };
  static const SName kVS[] = {
      {"r", D3DSPR_TEMP, VS_TEMPS, 0, 1, 1},          {"v", D3DSPR_INPUT, VS_INPUTS, 0, 0, 1},
      {"c", D3DSPR_CONST, VS_CONSTS, 0, 0, 1},        {"a", D3DSPR_ADDR, 1, 0, 1, 0},
      {"opos", D3DSPR_RASTOUT, 0, D3DSRO_POSITION, 1, 0}, {"ofog", D3DSPR_RASTOUT, 0, D3DSRO_FOG, 1, 0},
      {"opts", D3DSPR_RASTOUT, 0, D3DSRO_POINT_SIZE, 1, 0}, {"od", D3DSPR_ATTROUT, 2, 0, 1, 0},
      {"ot", D3DSPR_TEXCRDOUT, VS_TEXCOORDS, 0, 1, 0}, {nullptr, 0, 0, 0, 0, 0},
  };
  static const SName kPS[] = {
      {"r", D3DSPR_TEMP, PS_TEMPS, 0, 1, 1},    {"v", D3DSPR_INPUT, PS_COLORS, 0, 0, 1},
      {"c", D3DSPR_CONST, PS_CONSTS, 0, 0, 1},  {"t", D3DSPR_TEXTURE, PS_TEXTURES, 0, 1, 1},
      {nullptr, 0, 0, 0, 0, 0},
  };
  for (const SName *n = mbVS ? kVS : kPS; n->mLetters; n++) {
    if (letters != n->mLetters)
      continue;
    reg->mType = n->mType;
    reg->mbWritable = n->mbWritable;
    reg->mbReadable = n->mbReadable;
    // Names such as oPos stand alone: the row supplies the number, and a digit after the name
    // makes it a bad register.
    if (!n->mCount) {
      if (hasNum)
        break;
      reg->mNum = n->mNum;
      return true;
    }
    // The bracket is tried only when no number followed the c, and only in vertex shaders;
    // elsewhere a bare c falls through to the missing number case.
    if (!hasNum && letters == "c" && mbVS && mfAccept('[')) {
      // c[a0.x], c[a0.x + n] or c[n + a0.x].
      bool sawAddr = false, sawNum = false;
      int offset = 0;
      do {
        mfSkipBlanks();
        // A number is tried first. When the term is a0.x, sNumber fails without touching offset,
        // so for c[3 + a0.x] the 3 from the first round survives the second.
        if (sNumber(mp, mEnd, &offset)) {
          if (sawNum)
            return mfError("two offsets in a relative address");
          sawNum = true;
        } else if (mfWord() == "a0.x") {
          if (sawAddr)
            return mfError("two address registers in a relative address");
          sawAddr = true;
        } else {
          return mfError("a relative address reads a0.x plus a number");
        }
      } while (mfAccept('+'));
      // A bracket with only a number, such as c[5], is refused here because sawAddr is still
      // false.
      if (!mfAccept(']') || !sawAddr)
        return mfError("a relative address reads a0.x plus a number");
      // Only the written offset can be checked, since the value of a0.x is not known until the
      // shader runs.
      if (offset >= VS_CONSTS)
        return mfError("constant register out of range");
      reg->mNum = offset;
      reg->mbRelative = 1;
      return true;
    }
    if (!hasNum)
      break;
    if (num >= n->mCount)
      return mfError("register '%s' out of range", std::string(start, mp).c_str());
    return true;
  }
  std::string text(start, mp);
  // When no letters or digits were read, the message shows the character that stood in the way.
  if (text.empty() && mfPeek() > 0)
    text = (char)mfPeek();
  return mfError("bad register '%s'", text.c_str());
}

// The component letters after a '.'; false when none.
bool sComponents(const std::string &w, int *comps, int *count)
{
  *count = 0;
  // Either set of names gives 0 to 3, and the two may be mixed. strchr also finds the terminator
  // of its string, so a NUL has to be refused explicitly. A fifth letter is refused before comps,
  // which has four places, would overflow.
  for (char c : w) {
    const char *x = strchr("xyzw", c), *r = strchr("rgba", c);
    if (!c || (!x && !r) || *count == 4)
      return false;
    comps[(*count)++] = x ? (int)(x - "xyzw") : (int)(r - "rgba");
  }
  return *count > 0;
}

// Reads a destination and builds its token. Instruction modifiers are not included; mfInstruction
// adds them. The mask is also returned by itself because the pairing rules need it.
bool CAssembler::mfDst(DWORD *token, DWORD *mask, SReg *reg)
{
  if (!mfRegister(reg))
    return false;
  if (!reg->mbWritable)
    return mfError("this register cannot be written");
  if (reg->mbRelative)
    return mfError("a destination cannot be addressed relatively");
  *mask = 0xF;
  // Looked at without skipping blanks, so the mask must follow the register directly. Without one,
  // all four components are written.
  if (mfPeek() == '.') {
    mp++;
    std::string w = mfLetters(false);
    int comps[4], n;
    if (!sComponents(w, comps, &n))
      return mfError("bad write mask '%s'", w.c_str());
    *mask = 0;
    // Components must rise strictly, which refuses both .yx and .xx. For .xz the bits are 1 and 4,
    // giving a mask of 5.
    for (int i = 0; i < n; i++) {
      if (i > 0 && comps[i] <= comps[i - 1])
        return mfError("write mask '%s' out of order", w.c_str());
      *mask |= 1u << comps[i];
    }
  }
  // The test of mbVS is needed because Direct3D gives the address register and the pixel shader's
  // texture register the same type value.
  if (reg->mType == D3DSPR_ADDR && mbVS && *mask != 0x1)
    return mfError("a0 is written as a0.x");
  *token = kParamToken | reg->mType | (DWORD)reg->mNum | (*mask << 16);
  return true;
}

// Reads a source in the order it is written: '-' or '1-', the register, one '_' modifier, then the
// swizzle. The sign and the modifier merge into a single token field, so only the combinations
// handled below can be expressed.
bool CAssembler::mfSrc(DWORD *token, SReg *reg)
{
  mfSkipBlanks();
  bool neg = false, comp = false;
  if (mfPeek() == '-') {
    mp++;
    neg = true;
  } else if (mfPeek() == '1') {
    const char *save = mp;
    mp++;
    // A '1' means something only as part of "1-"; blanks may stand between the two characters.
    if (!mfAccept('-')) {
      mp = save;
      return mfError("a source is a register");
    }
    comp = true;
  }
  if (!mfRegister(reg))
    return false;
  if (!reg->mbReadable)
    return mfError("this register cannot be read");
  std::string mod;
  while (mfPeek() == '_') {
    mp++;
    // Digits are allowed here because of bx2. The '.' ends the name, so r0_bx2.a leaves .a for the
    // swizzle.
    std::string w = mfLetters(true);
    if (!mod.empty())
      return mfError("one source modifier at most");
    mod = w;
  }
  // The plain sign is the starting value; a modifier below replaces it with a form that includes
  // the sign, so -r0_bias becomes D3DSPSM_BIASNEG.
  DWORD srcMod = neg ? D3DSPSM_NEG : D3DSPSM_NONE;
  if (!mod.empty() || comp) {
    if (mbVS)
      return mfError("vertex shader sources take only '-'");
    if (comp && (neg || !mod.empty()))
      return mfError("'1-' takes no other modifier");
    if (comp)
      srcMod = D3DSPSM_COMP;
    else if (mod == "bias")
      srcMod = neg ? D3DSPSM_BIASNEG : D3DSPSM_BIAS;
    else if (mod == "bx2")
      srcMod = neg ? D3DSPSM_SIGNNEG : D3DSPSM_SIGN;
    else
      return mfError("unknown source modifier '_%s'", mod.c_str());
  }
  DWORD swizzle = D3DVS_NOSWIZZLE;
  if (mfPeek() == '.') {
    mp++;
    std::string w = mfLetters(false);
    int comps[4], n;
    if (!sComponents(w, comps, &n))
      return mfError("bad swizzle '%s'", w.c_str());
    // A short swizzle repeats its last component.
    for (int i = n; i < 4; i++)
      comps[i] = comps[n - 1];
    bool replicate = comps[0] == comps[1] && comps[1] == comps[2] && comps[2] == comps[3];
    bool identity = comps[0] == 0 && comps[1] == 1 && comps[2] == 2 && comps[3] == 3;
    // Component 3 is alpha and 2 is blue. Thus .a always passes, .b needs minor 1 or later, and
    // .rgb is refused because it extends to 0, 1, 2, 2, which is neither the identity nor one
    // component repeated.
    if (!mbVS && !identity && !(replicate && (comps[0] == 3 || (comps[0] == 2 && mMinor >= 1))))
      return mfError("pixel shader sources select .a (or .b) only, not '%s'", w.c_str());
    swizzle = 0;
    // Two bits per component, x lowest. For .xy the components are 0, 1, 1, 1, which makes 0x54
    // before the shift to the field's place.
    for (int i = 0; i < 4; i++)
      swizzle |= (DWORD)comps[i] << (D3DVS_SWIZZLE_SHIFT + 2 * i);
  }
  *token = kParamToken | reg->mType | (DWORD)reg->mNum | swizzle | srcMod |
           (reg->mbRelative ? (DWORD)D3DVS_ADDRMODE_RELATIVE : 0u);
  return true;
}

bool CAssembler::mfFloat(float *out)
{
  mfSkipBlanks();
  // strtof needs a terminated string, and the source may end at mEnd without a NUL, so the
  // candidate characters are copied first.
  char buf[64];
  size_t n = 0;
  while (mp + n < mEnd && mp[n] && n < sizeof buf - 1 &&
         (isdigit((unsigned char)mp[n]) || strchr("+-.eE", mp[n])))
    n++;
  memcpy(buf, mp, n);
  buf[n] = 0;
  char *end = nullptr;
  *out = strtof(buf, &end);
  // The whole run must form one number: "1.0-2" is collected as a unit, but strtof stops at the
  // '-', so it is refused.
  if (!n || end != buf + n)
    return mfError("bad number '%s'", buf);
  mp += n;
  return true;
}

// Reads a constant register and four numbers. In a vertex shader they go to mConstants and leave
// no code; in a pixel shader they become a def instruction in mCode. Nothing is appended until all
// four numbers have been read.
bool CAssembler::mfDef(const SOpInfo &op, DWORD shiftBits)
{
  if (shiftBits)
    return mfError("def takes no modifier");
  SReg reg;
  DWORD dst;
  mfSkipBlanks();
  // mfDst would refuse this register, because constants are marked as not writable in both tables.
  if (!mfRegister(&reg))
    return false;
  if (reg.mType != D3DSPR_CONST || reg.mbRelative)
    return mfError("def defines a constant register");
  dst = kParamToken | D3DSPR_CONST | (DWORD)reg.mNum | D3DSP_WRITEMASK_ALL;
  DWORD values[4];
  for (DWORD &v : values) {
    float f;
    if (!mfAccept(','))
      return mfError("def needs four numbers");
    if (!mfFloat(&f))
      return false;
    // The token carries the float's bit pattern, not a converted integer: 1.0 becomes 0x3F800000.
    memcpy(&v, &f, 4);
  }
  if (mbVS) {
    // Vertex shader constants go to the declaration.
    mConstants.push_back(0x80000000u | (1u << kConstCountShift) | (DWORD)reg.mNum);
    // Each def adds five tokens: a header for one register, 0x82000005 for c5, and then the four
    // values.
    mConstants.insert(mConstants.end(), values, values + 4);
    return true;
  }
  if (mbSeenArith || mTex)
    return mfError("def stands before the instructions");
  mCode.push_back(op.mOpcode);
  mCode.push_back(dst);
  mCode.insert(mCode.end(), values, values + 4);
  return true;
}

// Instruction modifiers of pixel shaders into the destination's bits.
bool CAssembler::mfModifiers(const std::string &suffix, DWORD *dstBits)
{
  *dstBits = 0;
  size_t at = 0;
  bool shifted = false, sat = false;
  // at stands on an underscore in each round. With "_x2_sat" the first round takes x2 and moves to
  // index 3, the second takes sat and moves to the end.
  while (at < suffix.size()) {
    size_t next = suffix.find('_', at + 1);
    std::string m = suffix.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next == std::string::npos ? suffix.size() : next;
    if (mbVS)
      return mfError("vertex shader instructions take no modifier");
    // The shift is a power of two in a four-bit field: 1 doubles, 2 quadruples, and 0xF is -1,
    // which halves. Zero means the name is not a shift.
    DWORD shift = m == "x2" ? 1 : m == "x4" ? 2 : m == "d2" ? 0xF : 0;
    if (shift) {
      if (shifted)
        return mfError("one shift modifier at most");
      shifted = true;
      *dstBits |= shift << D3DSP_DSTSHIFT_SHIFT;
    } else if (m == "sat" && !sat) {
      sat = true;
      *dstBits |= D3DSPDM_SATURATE;
    } else {
      return mfError("unknown instruction modifier '_%s'", m.c_str());
    }
  }
  return true;
}

// Reads one instruction with its operands and checks it against the limits of the version. Tokens
// are collected locally and join mCode only after every check has passed.
bool CAssembler::mfInstruction()
{
  bool coissue = mfAccept('+');
  std::string word = mfWord();
  if (word.empty()) {
    char c[2] = {(char)(mfPeek() < 0 ? ' ' : mfPeek()), 0};
    return mfError("unexpected '%s'", c);
  }
  size_t underscore = word.find('_');
  // Without an underscore the count is npos, so the whole word is the name. "mul_x2_sat" splits
  // into "mul" and "_x2_sat".
  std::string name = word.substr(0, underscore);
  std::string suffix = underscore == std::string::npos ? "" : word.substr(underscore);
  const SOpInfo *op = mbVS ? kVSOps : kPSOps;
  for (; op->mName && name != op->mName; op++) {
  }
  if (!op->mName)
    return mfError("unknown instruction '%s'", name.c_str());
  if (op->mMinMinor > mMinor)
    return mfError("'%s' is not in this version", name.c_str());
  DWORD dstBits;
  if (!mfModifiers(suffix, &dstBits))
    return false;
  // Handled before the counters, so def uses up no instruction slot.
  if (op->mClass == OC_Def) {
    if (coissue)
      return mfError("def cannot be co-issued");
    return mfDef(*op, dstBits);
  }
  // The increment stands first so that it happens for both shader kinds, though the limit applies
  // to vertex shaders only.
  if (++mInstructions > VS_MAX_INSTRUCTIONS && mbVS)
    return mfError("more than 128 instructions");
  if (!mbVS) {
    if (op->mClass == OC_Tex) {
      if (mbSeenArith)
        return mfError("texture instruction '%s' after arithmetic", name.c_str());
      if (dstBits || coissue)
        return mfError("texture instructions take no modifier");
      if (++mTex > PS_MAX_TEX)
        return mfError("more than 4 texture instructions");
    } else {
      mbSeenArith = true;
      // mLastMask is zero at the start, after a full write and after a finished pair, so a third
      // '+' in a row is refused.
      if (coissue && !mLastMask)
        return mfError("'+' pairs an instruction with the one before");
      // The order of the test matters: a co-issued instruction skips the increment and shares the
      // slot of its partner.
      if (!coissue && ++mArith > PS_MAX_ARITH)
        return mfError("more than 8 arithmetic instructions");
    }
  } else if (coissue) {
    return mfError("vertex shaders have no co-issue");
  }
  std::vector<DWORD> tokens;
  tokens.push_back(op->mOpcode | (coissue ? D3DSI_COISSUE : 0u));
  SReg dstReg{};
  DWORD mask = 0;
  if (op->mbDst) {
    DWORD t = 0;
    if (!mfDst(&t, &mask, &dstReg))
      return false;
    // The mask must be full, so t0.rgb is refused as a destination here.
    if (!mbVS && op->mClass == OC_Tex && (dstReg.mType != D3DSPR_TEXTURE || mask != 0xF))
      return mfError("texture instructions write a whole texture register");
    if (!mbVS && op->mClass == OC_Arith && mask != 0xF && mask != 0x7 && mask != 0x8)
      return mfError("pixel shaders write .rgba, .rgb or .a");
    tokens.push_back(t | dstBits);
  }
  // -1 means none read yet; otherwise the key of the one register of that kind this instruction
  // may read.
  int consts = -1, inputs = -1;
  for (int i = 0; i < op->mNumSrc; i++) {
    if (!mfAccept(','))
      return mfError("'%s' needs more operands", name.c_str());
    DWORD t = 0;
    SReg reg;
    if (!mfSrc(&t, &reg))
      return false;
    // (texm3x3spec's second source is the eye vector's constant.)
    if (!mbVS && op->mClass == OC_Tex && i == 0 && (reg.mType != D3DSPR_TEXTURE || reg.mNum >= dstReg.mNum))
      return mfError("texture instructions read an earlier texture register");
    // A vertex shader reads one constant and one input register per
    // instruction.
    int key = reg.mNum + (reg.mbRelative ? 1000 : 0);
    if (mbVS && reg.mType == D3DSPR_CONST) {
      // Reading the same register twice is allowed. The 1000 added for relative addresses keeps
      // c[a0.x + 5], key 1005, apart from c5, key 5; constant numbers end at 95, so keys cannot
      // collide.
      if (consts >= 0 && consts != key)
        return mfError("more than one constant register read by '%s'", name.c_str());
      consts = key;
    }
    if (mbVS && reg.mType == D3DSPR_INPUT) {
      if (inputs >= 0 && inputs != key)
        return mfError("more than one input register read by '%s'", name.c_str());
      inputs = key;
    }
    tokens.push_back(t);
  }
  if (!mbVS && op->mClass == OC_Arith) {
    if (coissue) {
      // A pair writes colour in one half and alpha in the other.
      if (!((mLastMask == 0x7 && mask == 0x8) || (mLastMask == 0x8 && mask == 0x7)))
        return mfError("a co-issued pair writes .rgb and .a");
      // Cleared so that no further instruction can join the finished pair.
      mLastMask = 0;
    } else {
      // Only a colour-only or alpha-only write leaves a half open for a partner.
      mLastMask = mask == 0x7 || mask == 0x8 ? mask : 0;
    }
  }
  mCode.insert(mCode.end(), tokens.begin(), tokens.end());
  return true;
}

bool CAssembler::mfRun()
{
  if (!mfVersion())
    return false;
  for (;;) {
    mfSkipBlanks();
    if (mfPeek() < 0)
      break;
    if (!mfInstruction())
      return false;
    // A comma left after the announced operands means one too many; without this test the next
    // round would report it as an unexpected character.
    if (mfAccept(','))
      return mfError("too many operands");
  }
  mCode.push_back(mbVS ? D3DVS_END() : D3DPS_END());
  return true;
}

// Copies the bytes into a new buffer whose single reference belongs to the caller. An empty block
// becomes null, which is how a shader without declared constants is reported.
void sHandOut(LPD3DXBUFFER *out, const void *bytes, size_t size)
{
  if (out)
    *out = size ? new CD3DXBuffer(bytes, size) : nullptr;
}

} // namespace
} // namespace kord3d

using namespace kord3d;

KORD3DX_API HRESULT D3DXAssembleShader(const void *source, UINT length, DWORD, LPD3DXBUFFER *constants,
                                       LPD3DXBUFFER *code, LPD3DXBUFFER *errors)
{
  // The outputs are cleared before anything can fail, so a caller can test these pointers after
  // every return.
  if (constants)
    *constants = nullptr;
  if (errors)
    *errors = nullptr;
  if (!code)
    return D3DERR_INVALIDCALL;
  *code = nullptr;
  if (!source)
    return D3DERR_INVALIDCALL;
  CAssembler a((const char *)source, length);
  if (!a.mfRun()) {
    // The size includes the terminating NUL, so the buffer can be read as a C string. The tokens
    // gathered so far are dropped with the assembler.
    sHandOut(errors, a.mErrors.c_str(), a.mErrors.size() + 1);
    return D3DXERR_INVALIDDATA;
  }
  sHandOut(code, a.mCode.data(), a.mCode.size() * sizeof(DWORD));
  sHandOut(constants, a.mConstants.data(), a.mConstants.size() * sizeof(DWORD));
  return D3D_OK;
}
