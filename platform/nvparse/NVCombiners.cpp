// Register-combiner programs. The language:
//
//   const0 = ( r, g, b, a );            constant colours (const0, const1)
//   {                                   a general combiner, up to eight
//     const0 = ( r, g, b, a );          its own constants (per-stage)
//     rgb {                             a portion: rgb or alpha
//       spare0 = expand(tex0) . expand(col0);   A . B (rgb only) or A * B
//       discard = tex1 * col1;                  the second gives C and D
//       spare1 = sum();                         AB + CD, or mux()
//       scale_by_two();                         scale_by_four, scale_by_one_half,
//     }                                         bias_by_negative_one_half
//   }
//   final_product = spare0 * col0;      E and F
//   out.rgb = lerp(a, b, c) + d;        A, B, C (and D); "a * b + d" and "c + d" too
//   out.a = spare0.a;                   G
//   clamp_color_sum();
//
// Registers: zero, const0, const1, col0, col1, fog, tex0-tex3, spare0,
// spare1 (discard as an output; final_product and color_sum in the final
// combiner). ".rgb", ".a" and ".b" pick the components. General inputs map
// with expand(), half_bias(), unsigned(), unsigned_invert() and a leading
// '-'; a plain register is signed. Final inputs are unsigned or
// unsigned_invert().
#include "NVParseInternal.h"
#include "NVEnums.h"

#include <cstring>

using namespace nvp;

namespace {

struct SInput
{
  bool mbSet;
  GLenum mInput, mMapping, mUsage;
};

// One half of a general combiner. mProducts counts the products parsed so far and so tells which
// pair of mVars comes next; mScale and mBias are 0 until given.
struct SPortion
{
  bool mbUsed;
  SInput mVars[4]; // A, B, C, D
  int mProducts;
  GLenum mOut[3]; // AB, CD, sum
  bool mDot[2];
  bool mbMux;
  GLenum mScale, mBias;
};

struct SStage
{
  SPortion mPortions[2]; // rgb, alpha
  bool mbConst[2];
  float mConst[2][4];
};

struct SProgram
{
  bool mbConst[2];
  float mConst[2][4];
  SStage mStages[NVP_MAX_STAGES];
  int mNumStages;
  SInput mFinal[7]; // A-G
  int mClampSum;    // -1: not given
};

struct SRegName
{
  const char *mName;
  GLenum mValue;
};
// The null name ends mfRegister's search. The texture entries rely on the four units' values being
// consecutive, and so does the range test for writable registers.
const SRegName kRegisters[] = {
    {"zero", GL_ZERO},
    {"const0", GL_CONSTANT_COLOR0_NV},
    {"const1", GL_CONSTANT_COLOR1_NV},
    {"col0", GL_PRIMARY_COLOR_NV},
    {"col1", GL_SECONDARY_COLOR_NV},
    {"fog", GL_FOG},
    {"tex0", GL_TEXTURE0_ARB},
    {"tex1", GL_TEXTURE0_ARB + 1},
    {"tex2", GL_TEXTURE0_ARB + 2},
    {"tex3", GL_TEXTURE0_ARB + 3},
    {"spare0", GL_SPARE0_NV},
    {"spare1", GL_SPARE1_NV},
    {"discard", GL_DISCARD_NV},
    {"final_product", GL_E_TIMES_F_NV},
    {"color_sum", GL_SPARE0_PLUS_SECONDARY_COLOR_NV},
    {nullptr, 0},
};

// Where an input or output stands; it decides the registers and components
// allowed.
enum EPlace
{
  PL_Rgb,    // general combiner, rgb portion
  PL_Alpha,  // general combiner, alpha portion
  PL_Final,  // final combiner A-F
  PL_FinalG, // final combiner G
};

// Works in two steps over mProg: mfParse fills it by recursive descent, then mfIssue turns it into
// calls. Braces go to mfStage, which calls mfPortion and through it mfAssignment; general and
// final inputs both end in mfInput and mfRegister, where EPlace selects the rules that hold.
class CCombinerParser
{
public:
  CCombinerParser(const char *text, int line) : mLex(text, line) { memset(&mProg, 0, sizeof(mProg)); }
  bool mfParse();
  void mfIssue() const;

private:
  bool mfConstant(bool *flags, float (*values)[4]);
  bool mfStage();
  bool mfPortion(SPortion *portion, EPlace place);
  bool mfAssignment(SPortion *portion, EPlace place);
  bool mfFinal();
  bool mfRegister(EPlace place, bool output, GLenum *reg, GLenum *usage);
  bool mfInput(EPlace place, SInput *in);
  bool mfCall0(const char *name);

  CLexer mLex;
  SProgram mProg;
};

bool CCombinerParser::mfParse()
{
  // The constructor's zero would count as a given value in mfIssue, so the field starts at -1 and
  // no clamp call is made unless clamp_color_sum() is read.
  mProg.mClampSum = -1;
  // Statements may come in any order here, and a repeated constant or final input replaces the
  // earlier one. Empty text is a valid program.
  while (mLex.mfPeek().mKind != TK_End) {
    if (mLex.mfIsIdent("const0") || mLex.mfIsIdent("const1")) {
      if (!mfConstant(mProg.mbConst, mProg.mConst))
        return false;
    } else if (mLex.mfAcceptPunct('{')) {
      if (!mfStage())
        return false;
    } else if (!mfFinal()) {
      return false;
    }
  }
  return !mLex.mfFailed();
}

// Serves the program's constants and a stage's own, by the arrays passed in. Callers have already
// checked that the next word is const0 or const1, so it only has to tell the two apart.
bool CCombinerParser::mfConstant(bool *flags, float (*values)[4])
{
  int which = mLex.mfIsIdent("const1") ? 1 : 0;
  mLex.mfNext();
  if (!mLex.mfExpect('=') || !mLex.mfVector4(values[which]) || !mLex.mfExpect(';'))
    return false;
  flags[which] = true;
  return true;
}

// Entered with the opening brace consumed. The stage is counted as soon as it opens, so an empty
// pair of braces takes a place too and is issued with its outputs discarded.
bool CCombinerParser::mfStage()
{
  if (mProg.mNumStages >= NVP_MAX_STAGES) {
    mLex.mfFail("more than %d general combiners", NVP_MAX_STAGES);
    return false;
  }
  SStage *stage = &mProg.mStages[mProg.mNumStages++];
  while (!mLex.mfAcceptPunct('}')) {
    if (mLex.mfIsIdent("const0") || mLex.mfIsIdent("const1")) {
      if (!mfConstant(stage->mbConst, stage->mConst))
        return false;
      continue;
    }
    int which = mLex.mfIsIdent("rgb") ? 0 : mLex.mfIsIdent("alpha") ? 1 : -1;
    if (which < 0) {
      mLex.mfFail("rgb, alpha, const0 or const1 expected in a general combiner");
      return false;
    }
    SPortion *portion = &stage->mPortions[which];
    if (portion->mbUsed) {
      mLex.mfFail("%s portion given twice", which ? "alpha" : "rgb");
      return false;
    }
    mLex.mfNext();
    if (!mLex.mfExpect('{') || !mfPortion(portion, which ? PL_Alpha : PL_Rgb))
      return false;
  }
  return !mLex.mfFailed();
}

// False means that the name is absent or its parentheses are wrong. mfPortion and mfAssignment
// have seen the name first, so to them it is an error; mfFinal uses the call to test for the name.
bool CCombinerParser::mfCall0(const char *name)
{
  if (!mLex.mfAcceptIdent(name))
    return false;
  return mLex.mfExpect('(') && mLex.mfExpect(')');
}

// Reads up to the closing brace. Outputs start as discard, so a product or sum that the text omits
// writes to no register.
bool CCombinerParser::mfPortion(SPortion *portion, EPlace place)
{
  portion->mbUsed = true;
  portion->mOut[0] = portion->mOut[1] = portion->mOut[2] = GL_DISCARD_NV;
  portion->mScale = portion->mBias = 0; // GL_NONE
  while (!mLex.mfAcceptPunct('}')) {
    if (mLex.mfFailed())
      return false;
    static const struct
    {
      const char *mName;
      bool mbBias;
      GLenum mValue;
    } kScales[] = {
        {"scale_by_two", false, GL_SCALE_BY_TWO_NV},
        {"scale_by_four", false, GL_SCALE_BY_FOUR_NV},
        {"scale_by_one_half", false, GL_SCALE_BY_ONE_HALF_NV},
        {"bias_by_negative_one_half", true, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV},
    };
    bool matched = false;
    for (const auto &s : kScales)
      if (mLex.mfIsIdent(s.mName)) {
        GLenum *slot = s.mbBias ? &portion->mBias : &portion->mScale;
        // The slot doubles as the record that a scale or bias was given, as the table's values are
        // non-zero. One scale and one bias may stand together, but not two scales.
        if (*slot) {
          mLex.mfFail("%s given twice", s.mbBias ? "bias" : "scale");
          return false;
        }
        if (!mfCall0(s.mName) || !mLex.mfExpect(';'))
          return false;
        *slot = s.mValue;
        matched = true;
        break;
      }
    if (!matched && !mfAssignment(portion, place))
      return false;
  }
  return !mLex.mfFailed();
}

// out = A . B | A * B | sum() | mux()
bool CCombinerParser::mfAssignment(SPortion *portion, EPlace place)
{
  GLenum out = 0, usage = 0;
  if (!mfRegister(place, true, &out, &usage) || !mLex.mfExpect('='))
    return false;
  bool sum = mLex.mfIsIdent("sum"), mux = mLex.mfIsIdent("mux");
  if (sum || mux) {
    if (!mfCall0(sum ? "sum" : "mux") || !mLex.mfExpect(';'))
      return false;
    if (portion->mOut[2] != GL_DISCARD_NV) {
      mLex.mfFail("a portion has one sum");
      return false;
    }
    // Products already read are checked here and later ones at the end of this method, because a
    // sum may stand before or after the products it adds.
    if (portion->mDot[0] || portion->mDot[1]) {
      mLex.mfFail("sum() and mux() cannot take a dot product");
      return false;
    }
    portion->mOut[2] = out;
    portion->mbMux = mux;
    return true;
  }
  if (portion->mProducts >= 2) {
    mLex.mfFail("a portion has two products");
    return false;
  }
  // The first product fills A and B, the second C and D: with mProducts at 1, vars points at
  // mVars[2] and the result register goes to mOut[1].
  SInput *vars = &portion->mVars[2 * portion->mProducts];
  if (!mfInput(place, &vars[0]))
    return false;
  bool dot = mLex.mfIsPunct('.');
  if (!dot && !mLex.mfIsPunct('*')) {
    mLex.mfFail("'*' or '.' expected");
    return false;
  }
  if (dot && place != PL_Rgb) {
    mLex.mfFail("dot products are rgb only");
    return false;
  }
  mLex.mfNext();
  if (!mfInput(place, &vars[1]) || !mLex.mfExpect(';'))
    return false;
  if (dot && portion->mOut[2] != GL_DISCARD_NV) {
    mLex.mfFail("sum() and mux() cannot take a dot product");
    return false;
  }
  portion->mOut[portion->mProducts] = out;
  portion->mDot[portion->mProducts] = dot;
  portion->mProducts++;
  return true;
}

// Returns the register in reg and the component read or written in usage. Without a written
// component, usage follows the place: alpha for the alpha portion and for G, rgb elsewhere.
bool CCombinerParser::mfRegister(EPlace place, bool output, GLenum *reg, GLenum *usage)
{
  const SToken &t = mLex.mfPeek();
  if (t.mKind != TK_Ident) {
    mLex.mfFail("register expected");
    return false;
  }
  const SRegName *r = kRegisters;
  while (r->mName && strcmp(r->mName, t.mText))
    r++;
  if (!r->mName) {
    mLex.mfFail("unknown register '%s'", t.mText);
    return false;
  }
  // zero, the constants and fog can only be read, and discard can only be written. final_product
  // and color_sum are accepted for A-F but not for G.
  bool writable = r->mValue == GL_SPARE0_NV || r->mValue == GL_SPARE1_NV || r->mValue == GL_DISCARD_NV ||
                  r->mValue == GL_PRIMARY_COLOR_NV || r->mValue == GL_SECONDARY_COLOR_NV ||
                  (r->mValue >= GL_TEXTURE0_ARB && r->mValue < GL_TEXTURE0_ARB + 4);
  bool finalOnly = r->mValue == GL_E_TIMES_F_NV || r->mValue == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
  if ((output && !writable) || (!output && r->mValue == GL_DISCARD_NV) ||
      (finalOnly && place != PL_Final)) {
    mLex.mfFail("register '%s' cannot be %s here", r->mName, output ? "written" : "read");
    return false;
  }
  *reg = r->mValue;
  mLex.mfNext();
  bool alphaSide = place == PL_Alpha || place == PL_FinalG;
  *usage = alphaSide ? (GLenum)GL_ALPHA : (GLenum)GL_RGB;
  // A component follows the register: "tex0.a".
  const SToken &c = mLex.mfPeek();
  if (c.mKind == TK_Component) {
    bool ok = false;
    if (!strcmp(c.mText, "rgb")) {
      ok = !alphaSide;
    } else if (!strcmp(c.mText, "a")) {
      ok = !output || alphaSide;
      *usage = GL_ALPHA;
    } else {
      // Blue is for alpha-side inputs only: spare0.b in an alpha portion yields GL_BLUE, while the
      // same text in an rgb portion fails.
      ok = alphaSide && !output;
      *usage = GL_BLUE;
    }
    if (!ok) {
      mLex.mfFail("component '%s' not allowed here", c.mText);
      return false;
    }
    mLex.mfNext();
  }
  return true;
}

// Parses an optional sign, an optional mapping and the register. In a general combiner
// -expand(tex0) gives GL_EXPAND_NEGATE_NV and a bare -tex0 gives GL_SIGNED_NEGATE_NV. A final
// input does not take the sign, so mfRegister meets the '-' and fails.
bool CCombinerParser::mfInput(EPlace place, SInput *in)
{
  bool general = place == PL_Rgb || place == PL_Alpha;
  bool negate = general && mLex.mfAcceptPunct('-');
  static const struct
  {
    const char *mName;
    GLenum mNormal, mNegated;
    bool mbGeneral; // general combiners only
  } kMaps[] = {
      {"expand", GL_EXPAND_NORMAL_NV, GL_EXPAND_NEGATE_NV, true},
      {"half_bias", GL_HALF_BIAS_NORMAL_NV, GL_HALF_BIAS_NEGATE_NV, true},
      {"unsigned", GL_UNSIGNED_IDENTITY_NV, 0, false},
      {"unsigned_invert", GL_UNSIGNED_INVERT_NV, 0, false},
  };
  GLenum mapping = general ? (negate ? GL_SIGNED_NEGATE_NV : GL_SIGNED_IDENTITY_NV) : GL_UNSIGNED_IDENTITY_NV;
  bool wrapped = false;
  for (const auto &m : kMaps)
    if (mLex.mfIsIdent(m.mName)) {
      // A zero mNegated marks a mapping without a negative form, which is why -unsigned(tex0) is
      // refused.
      if ((m.mbGeneral && !general) || (negate && !m.mNegated)) {
        mLex.mfFail("%s%s() not allowed here", negate ? "-" : "", m.mName);
        return false;
      }
      mapping = negate ? m.mNegated : m.mNormal;
      mLex.mfNext();
      if (!mLex.mfExpect('('))
        return false;
      wrapped = true;
      break;
    }
  if (!mfRegister(place, false, &in->mInput, &in->mUsage))
    return false;
  if (wrapped && !mLex.mfExpect(')'))
    return false;
  in->mMapping = mapping;
  in->mbSet = true;
  return true;
}

// Fills mFinal, where indices 0 to 6 are A to G: final_product sets 4 and 5, out.a sets 6 and
// out.rgb sets 0 to 3.
bool CCombinerParser::mfFinal()
{
  if (mfCall0("clamp_color_sum")) {
    if (!mLex.mfExpect(';'))
      return false;
    mProg.mClampSum = 1;
    return true;
  }
  SInput *f = mProg.mFinal;
  if (mLex.mfAcceptIdent("final_product")) {
    if (!mLex.mfExpect('=') || !mfInput(PL_Final, &f[4]) || !mLex.mfExpect('*') || !mfInput(PL_Final, &f[5]))
      return false;
    return mLex.mfExpect(';');
  }
  if (!mLex.mfAcceptIdent("out")) {
    mLex.mfFail("const0, const1, '{', final_product, out.rgb, out.a or clamp_color_sum() expected");
    return false;
  }
  const SToken &comp = mLex.mfPeek();
  if (comp.mKind != TK_Component || !strcmp(comp.mText, "b")) {
    mLex.mfFail("out.rgb or out.a expected");
    return false;
  }
  bool alpha = !strcmp(comp.mText, "a");
  mLex.mfNext();
  if (alpha) {
    if (!mLex.mfExpect('=') || !mfInput(PL_FinalG, &f[6]))
      return false;
    return mLex.mfExpect(';');
  }
  if (!mLex.mfExpect('='))
    return false;
  if (mLex.mfAcceptIdent("lerp")) {
    // A B + (1 - A) C
    if (!mLex.mfExpect('(') || !mfInput(PL_Final, &f[0]) || !mLex.mfExpect(',') || !mfInput(PL_Final, &f[1]) ||
        !mLex.mfExpect(',') || !mfInput(PL_Final, &f[2]) || !mLex.mfExpect(')'))
      return false;
  } else {
    // The first operand's role is known only from the token after it. a * b makes it A with C
    // zero; c + d makes it C with A and B zero, since 0 * B + (1 - 0) * C is C.
    SInput first = {};
    if (!mfInput(PL_Final, &first))
      return false;
    if (mLex.mfAcceptPunct('*')) {
      f[0] = first;
      if (!mfInput(PL_Final, &f[1]))
        return false;
      f[2] = SInput{};
    } else {
      // With A zero the sum is C.
      f[0] = f[1] = SInput{};
      f[2] = first;
    }
  }
  // D is cleared first so that an out.rgb without a sum term does not keep the D of an earlier
  // out.rgb.
  f[3] = SInput{};
  if (mLex.mfAcceptPunct('+') && !mfInput(PL_Final, &f[3]))
    return false;
  return mLex.mfExpect(';');
}

// Checks nothing itself, so it may run only after mfParse has returned true.
void CCombinerParser::mfIssue() const
{
  const SNVParseCalls &c = gfCalls();
  for (int k = 0; k < 2; k++)
    if (mProg.mbConst[k])
      gfCall(c.mppCombinerParameterfv, GL_CONSTANT_COLOR0_NV + k, mProg.mConst[k]);
  // The extension needs at least one general combiner. A program with none uses the zeroed
  // mStages[0], whose outputs are all sent as discard.
  int stages = mProg.mNumStages > 0 ? mProg.mNumStages : 1;
  bool perStage = false;
  for (int s = 0; s < stages; s++) {
    const SStage &st = mProg.mStages[s];
    GLenum stage = GL_COMBINER0_NV + (GLenum)s;
    for (int k = 0; k < 2; k++)
      if (st.mbConst[k]) {
        gfCall(c.mppCombinerStageParameterfv, stage, GL_CONSTANT_COLOR0_NV + k, st.mConst[k]);
        perStage = true;
      }
    for (int p = 0; p < 2; p++) {
      const SPortion &po = st.mPortions[p];
      GLenum portion = p ? (GLenum)GL_ALPHA : (GLenum)GL_RGB;
      for (int v = 0; v < 4; v++)
        if (po.mVars[v].mbSet)
          gfCall(c.mppCombinerInput, stage, portion, GL_VARIABLE_A_NV + v, po.mVars[v].mInput, po.mVars[v].mMapping,
                po.mVars[v].mUsage);
      // An unwritten portion writes nothing.
      GLenum ab = po.mbUsed ? po.mOut[0] : GL_DISCARD_NV, cd = po.mbUsed ? po.mOut[1] : GL_DISCARD_NV,
             sum = po.mbUsed ? po.mOut[2] : GL_DISCARD_NV;
      gfCall(c.mppCombinerOutput, stage, portion, ab, cd, sum, po.mScale, po.mBias, (GLboolean)po.mDot[0],
            (GLboolean)po.mDot[1], (GLboolean)po.mbMux);
    }
  }
  gfCall(c.mppCombinerParameteri, GL_NUM_GENERAL_COMBINERS_NV, stages);
  // Switched both ways, so an enable left by an earlier program does not carry over to one without
  // stage constants.
  gfCall(perStage ? c.mppEnable : c.mppDisable, GL_PER_STAGE_CONSTANTS_NV);
  // Every final input is set, unset ones to zero, so that no earlier
  // program's final combiner shows through.
  for (int v = 0; v < 7; v++) {
    const SInput &in = mProg.mFinal[v];
    // An unset G still needs the alpha usage, as it is a scalar and does not accept GL_RGB.
    GLenum usage = in.mbSet ? in.mUsage : v == 6 ? (GLenum)GL_ALPHA : (GLenum)GL_RGB;
    gfCall(c.mppFinalCombinerInput, GL_VARIABLE_A_NV + v, in.mbSet ? in.mInput : GL_ZERO,
          in.mbSet ? in.mMapping : GL_UNSIGNED_IDENTITY_NV, usage);
  }
  if (mProg.mClampSum >= 0)
    gfCall(c.mppCombinerParameteri, GL_COLOR_SUM_CLAMP_NV, mProg.mClampSum);
}

} // namespace

// Returns 1 when the program was parsed and issued, 0 when the text was refused. Issuing follows a
// complete parse, so refused text changes no combiner state.
int gfNVParseCombiners(const char *text, int line)
{
  CCombinerParser parser(text, line);
  if (!parser.mfParse())
    return 0;
  parser.mfIssue();
  return 1;
}
