// Texture-shader programs: one statement per texture unit, in unit order,
// at most four; units left over get nop().
//
//   nop();  texture_1d();  texture_2d();  texture_rectangle();
//   texture_cube_map();  pass_through();
//   offset_2d(tex0, m00, m01, m10, m11);
//   offset_2d_scale(tex0, m00, m01, m10, m11, scale, bias);
//   dependent_ar(tex0);  dependent_gb(tex0);
//   dot_product_2d_1of2(expand(tex0));    then ..._2d_2of2(expand(tex0));
//   dot_product_depth_replace_1of2 / _2of2, dot_product_cube_map_1of3 /
//   _2of3 / _3of3, dot_product_diffuse_cube_map_1of3 / _2of3 / _3of3,
//   dot_product_reflect_cube_map_1of3 / _2of3 / _3of3
//
// Every operand names an earlier unit; dot products read it plainly or
// expand()ed. A "k of n" statement follows its "k-1 of n" on the unit before.
#include "NVParseInternal.h"
#include "NVEnums.h"

#include <cstring>

using namespace nvp;

namespace {

// Turns a texture-shader program into texture-environment calls, in two passes so that a faulty
// text changes no OpenGL state. gfNVParseTexShaders builds a parser, mfParse reads statements
// until the end token, and mfStatement looks each one up in kOps, whose argument form decides what
// is read and later issued. The results gather in mUnits, one entry per statement, and each
// statement checks the entry before it to keep dot-product chains whole. mfIssue may run only
// after mfParse returned true, and then sets all four units.
enum EArgs
{
  AR_None,
  AR_Unit,    // the previous texture input
  AR_Dot,     // the previous input with its dot-product mapping
  AR_Offset,  // the input and a 2x2 matrix
  AR_OffsetScaled, // and a scale and a bias
};

struct SOp
{
  const char *mName;
  GLenum mOp;
  EArgs mArgs;
  const char *mFamily; // dot-product chains: the statement's family
  int mStep, mSteps;   // its place in the chain
};

// Rows share operations: step 1 of each chain issues GL_DOT_PRODUCT_NV, so the family and step,
// not the operation, tell which statement may follow.
const SOp kOps[] = {
    {"nop", 0, AR_None, nullptr, 0, 0},
    {"texture_1d", GL_TEXTURE_1D, AR_None, nullptr, 0, 0},
    {"texture_2d", GL_TEXTURE_2D, AR_None, nullptr, 0, 0},
    {"texture_rectangle", GL_TEXTURE_RECTANGLE_NV, AR_None, nullptr, 0, 0},
    {"texture_cube_map", GL_TEXTURE_CUBE_MAP_EXT, AR_None, nullptr, 0, 0},
    {"pass_through", GL_PASS_THROUGH_NV, AR_None, nullptr, 0, 0},
    {"offset_2d", GL_OFFSET_TEXTURE_2D_NV, AR_Offset, nullptr, 0, 0},
    {"offset_2d_scale", GL_OFFSET_TEXTURE_2D_SCALE_NV, AR_OffsetScaled, nullptr, 0, 0},
    {"dependent_ar", GL_DEPENDENT_AR_TEXTURE_2D_NV, AR_Unit, nullptr, 0, 0},
    {"dependent_gb", GL_DEPENDENT_GB_TEXTURE_2D_NV, AR_Unit, nullptr, 0, 0},
    {"dot_product_2d_1of2", GL_DOT_PRODUCT_NV, AR_Dot, "2d", 1, 2},
    {"dot_product_2d_2of2", GL_DOT_PRODUCT_TEXTURE_2D_NV, AR_Dot, "2d", 2, 2},
    {"dot_product_depth_replace_1of2", GL_DOT_PRODUCT_NV, AR_Dot, "depth", 1, 2},
    {"dot_product_depth_replace_2of2", GL_DOT_PRODUCT_DEPTH_REPLACE_NV, AR_Dot, "depth", 2, 2},
    {"dot_product_cube_map_1of3", GL_DOT_PRODUCT_NV, AR_Dot, "cube", 1, 3},
    {"dot_product_cube_map_2of3", GL_DOT_PRODUCT_NV, AR_Dot, "cube", 2, 3},
    {"dot_product_cube_map_3of3", GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, AR_Dot, "cube", 3, 3},
    {"dot_product_diffuse_cube_map_1of3", GL_DOT_PRODUCT_NV, AR_Dot, "diffuse", 1, 3},
    {"dot_product_diffuse_cube_map_2of3", GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV, AR_Dot, "diffuse", 2, 3},
    {"dot_product_diffuse_cube_map_3of3", GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, AR_Dot, "diffuse", 3, 3},
    {"dot_product_reflect_cube_map_1of3", GL_DOT_PRODUCT_NV, AR_Dot, "reflect", 1, 3},
    {"dot_product_reflect_cube_map_2of3", GL_DOT_PRODUCT_NV, AR_Dot, "reflect", 2, 3},
    {"dot_product_reflect_cube_map_3of3", GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV, AR_Dot, "reflect", 3, 3},
};

// Which fields hold a value depends on mpOp->mArgs; mpOp points into kOps and is set for entries
// below mNumUnits.
struct SUnit
{
  const SOp *mpOp;
  int mInput;       // previous unit read, -1 none
  GLenum mMapping;  // dot products
  float mMatrix[4]; // offsets
  float mScale, mBias;
};

class CShaderParser
{
public:
  CShaderParser(const char *text, int line) : mLex(text, line) {}
  bool mfParse();
  void mfIssue() const;

private:
  bool mfStatement(SUnit *unit, int index);
  bool mfUnit(int index, int *out);

  CLexer mLex;
  SUnit mUnits[NVP_MAX_UNITS] = {};
  int mNumUnits = 0;
};

bool CShaderParser::mfParse()
{
  while (mLex.mfPeek().mKind != TK_End) {
    if (mNumUnits >= NVP_MAX_UNITS) {
      mLex.mfFail("more than %d texture units", NVP_MAX_UNITS);
      return false;
    }
    if (!mfStatement(&mUnits[mNumUnits], mNumUnits))
      return false;
    // Counted only once the statement is complete, so entries below mNumUnits are whole. A fifth
    // statement fails above; an empty text leaves zero units and still succeeds.
    mNumUnits++;
  }
  // mfStatement catches a chain broken by another statement, but not one cut off by the end of the
  // text: a program ending in dot_product_cube_map_2of3 fails here, asking for step 3 of 3.
  const SOp *last = mNumUnits ? mUnits[mNumUnits - 1].mpOp : nullptr;
  if (!mLex.mfFailed() && last && last->mStep && last->mStep < last->mSteps)
    mLex.mfFail("%s needs step %d of %d next", last->mName, last->mStep + 1, last->mSteps);
  return !mLex.mfFailed();
}

// "texN" naming a unit before this one.
bool CShaderParser::mfUnit(int index, int *out)
{
  const SToken &t = mLex.mfPeek();
  // The tests run left to right, so a short name stops at its terminator before mText[4] is read;
  // tex12 is refused by that last test.
  if (t.mKind != TK_Ident || strncmp(t.mText, "tex", 3) || t.mText[3] < '0' || t.mText[3] > '3' || t.mText[4]) {
    mLex.mfFail("texture unit expected");
    return false;
  }
  // Taken before mfNext, which overwrites the token t refers to.
  int unit = t.mText[3] - '0';
  // Unit 2 may read tex0 or tex1; unit 0 has nothing to read, so an operand there always fails.
  if (unit >= index) {
    mLex.mfFail("tex%d is not an earlier unit", unit);
    return false;
  }
  *out = unit;
  mLex.mfNext();
  return true;
}

bool CShaderParser::mfStatement(SUnit *unit, int index)
{
  const SToken &t = mLex.mfPeek();
  const SOp *op = nullptr;
  if (t.mKind == TK_Ident)
    for (const SOp &o : kOps)
      if (!strcmp(o.mName, t.mText))
        op = &o;
  if (!op) {
    mLex.mfFail("unknown shader operation '%s'", t.mKind == TK_Ident ? t.mText : "?");
    return false;
  }
  // A chain goes on, step by step, on consecutive units.
  const SOp *before = index > 0 ? mUnits[index - 1].mpOp : nullptr;
  bool open = before && before->mStep && before->mStep < before->mSteps;
  // After dot_product_2d_1of2 only family 2d with step 2 continues. mFamily is tested first
  // because it is null outside the chains and strcmp needs a string.
  bool continues = open && op->mFamily && !strcmp(before->mFamily, op->mFamily) && op->mStep == before->mStep + 1;
  if (open && !continues) {
    mLex.mfFail("%s needs step %d of %d next", before->mName, before->mStep + 1, before->mSteps);
    return false;
  }
  // Step 1 needs no predecessor; a later step without its chain is refused.
  if (op->mStep > 1 && !continues) {
    mLex.mfFail("%s must follow step %d of %d on the unit before", op->mName, op->mStep - 1, op->mSteps);
    return false;
  }
  unit->mpOp = op;
  // Zero would name tex0, so -1 marks a unit without an input.
  unit->mInput = -1;
  mLex.mfNext();
  if (!mLex.mfExpect('('))
    return false;
  switch (op->mArgs) {
  case AR_None: break;
  case AR_Unit:
    if (!mfUnit(index, &unit->mInput))
      return false;
    break;
  case AR_Dot: {
    bool expand = mLex.mfAcceptIdent("expand");
    if (expand && !mLex.mfExpect('('))
      return false;
    // The inner closing parenthesis is wanted just when expand opened one.
    if (!mfUnit(index, &unit->mInput) || (expand && !mLex.mfExpect(')')))
      return false;
    unit->mMapping = expand ? GL_EXPAND_NORMAL_NV : GL_UNSIGNED_IDENTITY_NV;
    break;
  }
  case AR_Offset:
  case AR_OffsetScaled:
    if (!mfUnit(index, &unit->mInput))
      return false;
    // A failure part way leaves the entry half filled; it is not counted, so nothing reads it.
    for (int i = 0; i < 4; i++)
      if (!mLex.mfExpect(',') || !mLex.mfNumber(&unit->mMatrix[i]))
        return false;
    if (op->mArgs == AR_OffsetScaled &&
        (!mLex.mfExpect(',') || !mLex.mfNumber(&unit->mScale) || !mLex.mfExpect(',') ||
         !mLex.mfNumber(&unit->mBias)))
      return false;
    break;
  }
  return mLex.mfExpect(')') && mLex.mfExpect(';');
}

void CShaderParser::mfIssue() const
{
  const SNVParseCalls &c = gfCalls();
  for (int i = 0; i < NVP_MAX_UNITS; i++) {
    const SUnit &u = mUnits[i];
    // glTexEnv calls act on the active unit, so the unit is selected before its settings.
    gfCall(c.mppActiveTexture, GL_TEXTURE0_ARB + (GLenum)i);
    // Units beyond the program get operation 0, which switches off what an earlier program left
    // there; their other settings stay as they were.
    GLenum op = i < mNumUnits ? u.mpOp->mOp : 0;
    gfCall(c.mppTexEnvi, GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, (GLint)op);
    if (i >= mNumUnits)
      continue;
    if (u.mInput >= 0)
      gfCall(c.mppTexEnvi, GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, (GLint)(GL_TEXTURE0_ARB + u.mInput));
    if (u.mpOp->mArgs == AR_Dot)
      gfCall(c.mppTexEnvi, GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, (GLint)u.mMapping);
    if (u.mpOp->mArgs == AR_Offset || u.mpOp->mArgs == AR_OffsetScaled)
      gfCall(c.mppTexEnvfv, GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_MATRIX_NV, u.mMatrix);
    if (u.mpOp->mArgs == AR_OffsetScaled) {
      gfCall(c.mppTexEnvf, GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_SCALE_NV, u.mScale);
      gfCall(c.mppTexEnvf, GL_TEXTURE_SHADER_NV, GL_OFFSET_TEXTURE_BIAS_NV, u.mBias);
    }
  }
  // Leaves unit 0 active, whichever unit was active before.
  gfCall(c.mppActiveTexture, (GLenum)GL_TEXTURE0_ARB);
}

} // namespace

int gfNVParseTexShaders(const char *text, int line)
{
  CShaderParser parser(text, line);
  if (!parser.mfParse())
    return 0;
  parser.mfIssue();
  return 1;
}
