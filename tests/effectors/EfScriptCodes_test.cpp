// Script words and the numbers they leave in the records. The numbers are
// typed here, not taken from the enums: the records keep them, and the
// backends and the map tool read them as numbers.
#include "EfCompilerTestSupport.h"

using ScriptCodes = CompilerTest;

namespace {
// One script word and the number expected in the record after compiling it.
struct SCodeCase
{
  const char *mWord;
  int mCode;
};
} // namespace

TEST_F(ScriptCodes, TexColorOpWords)
{
  // The codes do not follow the order of the list: Modulate, Modulate2X and Modulate4X are 1, 2
  // and 3.
  const SCodeCase cases[] = {
    {"BlendDiffuseAlpha", 4}, {"Modulate", 1},   {"Modulate4X", 3}, {"Modulate2X", 2},   {"Add", 6},
    {"AddSigned", 7},         {"AddSigned2X", 8}, {"BumpEnvMap", 9}, {"SelectArg1", 10},
  };
  for (const SCodeCase &c : cases) {
    SCOPED_TRACE(c.mWord);
    SEffector *ef = mfCompile(std::string("Layer { Map = a TexColorOp = ") + c.mWord + " }");
    STexLayer *u = sfUnit(ef);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->mColorOp, c.mCode);
    // No message at level 3 means the word was accepted without complaint, not merely that the
    // number matched.
    EXPECT_TRUE(mfLevel(3).empty());
    CEffector::mfDelete(ef);
  }
}

TEST_F(ScriptCodes, TexGenWordsOnAUnitTheCompileKeeps)
{
  // Environment-like sources survive the post-compile pass as written.
  const SCodeCase cases[] = {{"Environment", 3}, {"SphereMap", 4}, {"SphereMapEnvironment", 5}};
  for (const SCodeCase &c : cases) {
    SCOPED_TRACE(c.mWord);
    SEffector *ef = mfCompile(std::string("Layer { Map = a TexGen = ") + c.mWord + " }");
    STexLayer *u = sfUnit(ef);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->eGenTC, c.mCode);
    CEffector::mfDelete(ef);
  }
}

TEST_F(ScriptCodes, WaveTypeWords)
{
  // Two spellings can share a code: InverseSawTooth and InvSawTooth both give 5, InverseHill and
  // InvHill both give 7.
  const SCodeCase cases[] = {
    {"Sin", 1},         {"Square", 2}, {"Triangle", 3},    {"SawTooth", 4}, {"InverseSawTooth", 5},
    {"InvSawTooth", 5}, {"Hill", 6},   {"InverseHill", 7}, {"InvHill", 7},  {"Cosine", 0},
  };
  for (const SCodeCase &c : cases) {
    SCOPED_TRACE(c.mWord);
    SEffector *ef = mfCompile(std::string("Layer { Map = a rgbGen 'Wave' { Type = ") + c.mWord + " } }");
    // Has to pass before mLayers[0] is indexed below; a dropped layer would leave nothing there.
    ASSERT_NE(sfUnit(ef), nullptr);
    ASSERT_NE(ef->mLayers[0].mpRGBWave, nullptr);
    EXPECT_EQ(ef->mLayers[0].mpRGBWave->mWaveType, c.mCode);
    CEffector::mfDelete(ef);
  }
}

TEST_F(ScriptCodes, ModifierWordsInListOrder)
{
  // The seven modifiers are written out of numeric order, so a list sorted by kind would not match
  // the codes below.
  SEffector *ef = mfCompile("Layer { Map = a tcMod {\n"
                            " Turbulence { Scale = 1 } Scale { UScale = 2 } Scroll { UScroll = 1 }\n"
                            " ConstScroll { UScroll = 1 } Stretch { Form = 1 } Transform { VecsU ( 1 ) }\n"
                            " Rotate { Angle = 1 }\n"
                            "} }");
  STexLayer *u = sfUnit(ef);
  ASSERT_NE(u, nullptr);
  // In script order: Turbulence 2, Scale 5, Scroll 3, ConstScroll 4, Stretch 6, Transform 1,
  // Rotate 7.
  const int codes[] = {2, 5, 3, 4, 6, 1, 7};
  ASSERT_EQ(u->mTCMods.Num(), 7);
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(u->mTCMods[i]->mTexEval, codes[i]) << i;
  CEffector::mfDelete(ef);
}

TEST_F(ScriptCodes, DeformWords)
{
  // Each DeformVertexes appends one entry instead of replacing the last. The words run from code 4
  // down to 1, so the order kept is the script's.
  SEffector *ef = mfCompile("Params { DeformVertexes 'FromCenter' DeformVertexes 'Squeeze'"
                            " DeformVertexes 'Bulge' DeformVertexes 'Wave' }");
  const int codes[] = {4, 3, 2, 1};
  // Stops the test before the loop can index past a shorter list.
  ASSERT_EQ(ef->mDeforms.Num(), 4);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(ef->mDeforms[i].mDeformType, codes[i]) << i;
}
