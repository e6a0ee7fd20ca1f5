// Wave-form blocks, deform entries and tcMod lists as scripts write them.
#include "EfCompilerTestSupport.h"

using Modifiers = CompilerTest;

namespace {
// Pairs a wave-form block with the values it must give. The initialisers run type, level,
// amplitude, phase, frequency, clamp, so `{EWF_Sin, 0.5f, -2, 0.125f, 4, 1}` expects Level 0.5,
// Amp -2, Phase 0.125, Freq 4 and Clamp on.
struct SWaveCase
{
  const char *mBlock;
  SWaveForm mExpect;
};
} // namespace

// Type names match whatever their letter case, and both the long and the short spelling of an
// inverse form give the same value. A name that is not in the list, such as Sine, leaves EWF_None
// and is not reported. Keywords may come in any order, and fields without a keyword stay 0.
TEST_F(Modifiers, WaveFormTypesAndParameters)
{
  const SWaveCase cases[] = {
    {"Type = Sin", {EWF_Sin, 0, 0, 0, 0, 0}},
    {"Type = square", {EWF_Square, 0, 0, 0, 0, 0}},
    {"Type = Triangle", {EWF_Triangle, 0, 0, 0, 0, 0}},
    {"Type = SawTooth", {EWF_SawTooth, 0, 0, 0, 0, 0}},
    {"Type = InverseSawTooth", {EWF_InvSawTooth, 0, 0, 0, 0, 0}},
    {"Type = InvSawTooth", {EWF_InvSawTooth, 0, 0, 0, 0, 0}},
    {"Type = Hill", {EWF_Hill, 0, 0, 0, 0, 0}},
    {"Type = InverseHill", {EWF_InvHill, 0, 0, 0, 0, 0}},
    {"Type = InvHill", {EWF_InvHill, 0, 0, 0, 0, 0}},
    {"Type = Sine", {EWF_None, 0, 0, 0, 0, 0}},
    {"Type = Sin Level = 0.5 Amp = -2 Phase = 0.125 Freq = 4 Clamp", {EWF_Sin, 0.5f, -2, 0.125f, 4, 1}},
    {"Clamp Amp = 3", {EWF_None, 0, 3, 0, 0, 1}},
  };
  for (const SWaveCase &c : cases) {
    SCOPED_TRACE(c.mBlock);
    // The same text goes into a colour wave and an alpha wave, so one table row checks both places
    // that accept a wave form. They must end up in separate pointers of the layer, each filled in
    // full.
    SEffector *ef = mfCompile(std::string("Layer { Map = a rgbGen 'Wave' { ") + c.mBlock +
                              " } AlphaGen 'Wave' { " + c.mBlock + " } }");
    ASSERT_NE(sfUnit(ef), nullptr);
    SEfLayer &l = ef->mLayers[0];
    EXPECT_EQ(l.mRGBGen, ERGB_Wave);
    EXPECT_EQ(l.mAlphaGen, EALPHA_Wave);
    for (SWaveForm *w : {l.mpRGBWave, l.mpAlphaWave}) {
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->mWaveType, c.mExpect.mWaveType);
      EXPECT_FLOAT_EQ(w->mLevel, c.mExpect.mLevel);
      EXPECT_FLOAT_EQ(w->mAmp, c.mExpect.mAmp);
      EXPECT_FLOAT_EQ(w->mPhase, c.mExpect.mPhase);
      EXPECT_FLOAT_EQ(w->mFreq, c.mExpect.mFreq);
      EXPECT_EQ(w->mbClamp, c.mExpect.mbClamp);
    }
    EXPECT_TRUE(mfLevel(3).empty());
    CEffector::mfDelete(ef);
  }
}

// A keyword directly followed by another keyword or by the closing brace has no value. Level must
// not swallow the word Type as its number, and Type, last in the block, must not read past the
// brace. Both get a message and the Amp = 2 read before them survives.
TEST_F(Modifiers, WaveKeywordsWithoutValueAreReportedAndLeaveTheField)
{
  SEffector *ef = mfCompile("Params { FogGen { Amp = 2 Level Type } }");
  EXPECT_FLOAT_EQ(ef->mFogGen.mAmp, 2);
  EXPECT_EQ(ef->mFogGen.mWaveType, EWF_None);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing Level value in wave form (skipping)\n",
                                                   "missing Type value in wave form (skipping)\n"}));
}

// Six entries go in and four come out: an unknown kind and an entry without a kind are dropped,
// while the entries around them keep their script order. A kind without a block, like FromCenter,
// is valid.
TEST_F(Modifiers, DeformEntries)
{
  SEffector *ef = mfCompile("Params {\n"
                            " DeformVertexes 'Wave' { Div = 4 DeformGen { Type = Sin Amp = 3 Freq = 1 } }\n"
                            " DeformVertexes 'bulge' { Div = 0 }\n"
                            " DeformVertexes 'Squeeze' { DeformGen { Type = Triangle } }\n"
                            " DeformVertexes 'FromCenter'\n"
                            " DeformVertexes 'Twist' { Div = 2 }\n"
                            " DeformVertexes { Div = 2 }\n"
                            "}");
  ASSERT_EQ(ef->mDeforms.Num(), 4);
  EXPECT_EQ(ef->mDeforms.mnMax, 4) << "the array grows by exactly one";
  const SDeform &w = ef->mDeforms[0];
  EXPECT_EQ(w.mDeformType, EDT_Wave);
  // The divisor is stored inverted, so Div = 4 becomes 1 / 4 = 0.25.
  EXPECT_FLOAT_EQ(w.mInvDiv, 0.25f);
  EXPECT_EQ(w.mWave.mWaveType, EWF_Sin);
  EXPECT_FLOAT_EQ(w.mWave.mAmp, 3);
  EXPECT_FLOAT_EQ(w.mWave.mFreq, 1);
  EXPECT_EQ(ef->mDeforms[1].mDeformType, EDT_Bulge);
  // Div = 0 cannot be inverted. It is reported, yet the entry is kept with 100, the value that a
  // divisor of 0.01 would give. Leaving Div out altogether is different: the field stays 0 and no
  // message appears.
  EXPECT_FLOAT_EQ(ef->mDeforms[1].mInvDiv, 100);
  EXPECT_EQ(ef->mDeforms[2].mDeformType, EDT_Squeeze);
  EXPECT_FLOAT_EQ(ef->mDeforms[2].mInvDiv, 0) << "no Div";
  EXPECT_EQ(ef->mDeforms[2].mWave.mWaveType, EWF_Triangle);
  EXPECT_EQ(ef->mDeforms[3].mDeformType, EDT_FromCenter);
  std::vector<std::string> expect = {
    "illegal div value (0) in DeformVertexes command for Effector 'Test'\n",
    "Unknown deform type Twist in Effector 'Test' (skipping)\n",
    "missing DeformVertexes type in Effector 'Test' (skipping)\n"};
  EXPECT_EQ(mfLevel(3), expect);
}

TEST_F(Modifiers, DeformKindNamesAreNeverFormats)
{
  // The script's name has to reach the message as an argument. Used as the format itself, its %s
  // would fetch arguments nobody passed and %n would write through one, so the text must come out
  // letter for letter.
  mfCompile("Params { DeformVertexes '%s%s%n' { Div = 1 } }");
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Unknown deform type %s%s%n in Effector 'Test' (skipping)\n"}));
}

// The list holds pointers to records of different kinds. mTexEval tells which kind a record is,
// and the casts below rely on the position in the script matching that kind.
TEST_F(Modifiers, TcModListInScriptOrder)
{
  SEffector *ef = mfCompile("Layer { Map = a tcMod {\n"
                            " Scroll { UScroll = 0.5 VScroll = -1 }\n"
                            " Rotate { Angle = 90 Time = 3 }\n"
                            " Turbulence { Scale = 0.1 Start = 0.2 Freq = 0.3 }\n"
                            " ConstScroll { VScroll = 2 }\n"
                            " Scale { UScale = 2 VScale = 3 }\n"
                            " Stretch { Form = 3 Const = 1 Scale = 0.5 Start = 0.25 Freq = 2 }\n"
                            " Transform { VecsU ( 1 2 3 ) VecsV ( 4 5 ) }\n"
                            "} }");
  STexLayer *u = sfUnit(ef);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->mTCMods.Num(), 7);
  EXPECT_EQ(u->mTCMods.mnMax, 7) << "shrunk to its use";
  auto *scroll = (STCModScroll *)u->mTCMods[0];
  EXPECT_EQ(scroll->mTexEval, ETE_Scroll);
  EXPECT_FLOAT_EQ(scroll->mUScroll, 0.5f);
  EXPECT_FLOAT_EQ(scroll->mVScroll, -1);
  auto *rot = (STCModRotate *)u->mTCMods[1];
  EXPECT_EQ(rot->mTexEval, ETE_Rotate);
  EXPECT_FLOAT_EQ(rot->mAngle, 90);
  EXPECT_FLOAT_EQ(rot->mTime, 3);
  // Turbulence has no wave keywords of its own: Scale lands in the amplitude, Start in the phase
  // and Freq in the frequency. Level, type and clamp have no source in this block and stay 0.
  auto *turb = (STCModTurbulence *)u->mTCMods[2];
  EXPECT_EQ(turb->mTexEval, ETE_Turbulence);
  EXPECT_FLOAT_EQ(turb->mWave.mLevel, 0);
  EXPECT_FLOAT_EQ(turb->mWave.mAmp, 0.1f);
  EXPECT_FLOAT_EQ(turb->mWave.mPhase, 0.2f);
  EXPECT_FLOAT_EQ(turb->mWave.mFreq, 0.3f);
  EXPECT_EQ(turb->mWave.mWaveType, 0);
  EXPECT_EQ(turb->mWave.mbClamp, 0);
  // ConstScroll uses the same record as Scroll and differs just in its kind value. UScroll was not
  // given, so it stays 0.
  auto *cs = (STCModScroll *)u->mTCMods[3];
  EXPECT_EQ(cs->mTexEval, ETE_ConstScroll);
  EXPECT_FLOAT_EQ(cs->mUScroll, 0);
  EXPECT_FLOAT_EQ(cs->mVScroll, 2);
  auto *sc = (STCModScale *)u->mTCMods[4];
  EXPECT_EQ(sc->mTexEval, ETE_Scale);
  EXPECT_FLOAT_EQ(sc->mUScale, 2);
  EXPECT_FLOAT_EQ(sc->mVScale, 3);
  // Stretch fills the wave too, with Const going to the level as well. Form is a number here, not
  // a name: 3 selects EWF_Triangle.
  auto *st = (STCModStretch *)u->mTCMods[5];
  EXPECT_EQ(st->mTexEval, ETE_Stretch);
  EXPECT_EQ(st->mWave.mWaveType, EWF_Triangle);
  EXPECT_FLOAT_EQ(st->mWave.mLevel, 1);
  EXPECT_FLOAT_EQ(st->mWave.mAmp, 0.5f);
  EXPECT_FLOAT_EQ(st->mWave.mPhase, 0.25f);
  EXPECT_FLOAT_EQ(st->mWave.mFreq, 2);
  auto *tr = (STCModTransform *)u->mTCMods[6];
  EXPECT_EQ(tr->mTexEval, ETE_Transform);
  EXPECT_FLOAT_EQ(tr->mVecsU[2], 3);
  EXPECT_FLOAT_EQ(tr->mVecsV[1], 5);
  EXPECT_FLOAT_EQ(tr->mVecsV[2], 0) << "missing components stay 0";
  EXPECT_TRUE(mfLevel(3).empty());
  // The records are as large as their kinds (the ledger knows each block).
  size_t sizes[7] = {12, 12, 28, 12, 12, 28, 28};
  // A record with two numbers needs 4 + 2 * 4 = 12 bytes including its kind. One with a wave form
  // of six 4-byte fields, or with two vectors of three floats, needs 4 + 24 = 28.
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(host().mMemory.mBlocks[u->mTCMods[i]].mSize, sizes[i]) << i;
}

// Fourteen entries give twelve messages and two records. The wording tells the faults apart:
// "parms" means the whole block is absent, "parm" means a keyword inside it has no value. A
// ConstScroll with a valueless keyword is reported under the name Scroll, but under its own name
// when the block is absent. A faulty entry must not end the list, or the Rotate in the middle
// would be lost.
TEST_F(Modifiers, FaultyModifiersAreDroppedAndTheListGoesOn)
{
  SEffector *ef = mfCompile("Layer { Map = a tcMod {\n"
                            " Scroll\n"
                            " Scale { UScale }\n"
                            " ConstScroll { UScroll = }\n"
                            " Stretch { Form = Sin }\n"
                            " Stretch { Form = 9 }\n"
                            " Rotate { Angle = 10 }\n"
                            " Turbulence { Freq }\n"
                            " Transform { VecsU }\n"
                            " Rotate\n"
                            " Turbulence\n"
                            " Stretch\n"
                            " Transform\n"
                            " ConstScroll\n"
                            " Scale\n"
                            "} }");
  STexLayer *u = sfUnit(ef);
  ASSERT_EQ(u->mTCMods.Num(), 2);
  // A form given as a word reads as number 0.
  EXPECT_EQ(u->mTCMods[0]->mTexEval, ETE_Stretch);
  EXPECT_EQ(((STCModStretch *)u->mTCMods[0])->mWave.mWaveType, 0);
  EXPECT_EQ(u->mTCMods[1]->mTexEval, ETE_Rotate);
  std::vector<std::string> expect = {
    "missing TexMod Scroll parms in Effector 'Test'\n",
    "missing TexMod Scale parm in Effector 'Test'\n",
    "missing TexMod Scroll parm in Effector 'Test'\n",
    "invalid TexMod Stretch Form '9' in Effector 'Test'\n",
    "missing TexMod Turbulence parm in Effector 'Test'\n",
    "missing TexMod Transform parm in Effector 'Test'\n",
    "missing TexMod Rotate parms in Effector 'Test'\n",
    "missing TexMod Turbulence parms in Effector 'Test'\n",
    "missing TexMod Stretch parms in Effector 'Test'\n",
    "missing TexMod Transform parms in Effector 'Test'\n",
    "missing TexMod ConstScroll parms in Effector 'Test'\n",
    "missing TexMod Scale parms in Effector 'Test'\n"};
  EXPECT_EQ(mfLevel(3), expect);
}

TEST_F(Modifiers, QuotedNamesServeAsModifierArguments)
{
  // TexCoordMod is accepted as another name for tcMod, and a quoted value works without the equals
  // sign.
  SEffector *ef = mfCompile("Layer { Map = a TexCoordMod { Scroll { UScroll '0.25' } } }");
  ASSERT_EQ(sfUnit(ef)->mTCMods.Num(), 1);
  EXPECT_FLOAT_EQ(((STCModScroll *)sfUnit(ef)->mTCMods[0])->mUScroll, 0.25f);
}

TEST_F(Modifiers, CopiedUnitsKeepTheirOwnModifiers)
{
  SEffector *ef = mfCompile("Layer { Map = a tcMod { Stretch { Form = 1 Freq = 2 } Scroll { UScroll = 1 } } }");
  SEffector *copy = CEffector::mfCreateCopy(ef);
  ASSERT_NE(copy, nullptr);
  // The source goes first on purpose. Had the copy merely taken over the pointers, the reads below
  // would touch freed records and the second delete would free them again.
  CEffector::mfDelete(ef);
  STexLayer *u = sfUnit(copy);
  ASSERT_EQ(u->mTCMods.Num(), 2);
  EXPECT_FLOAT_EQ(((STCModStretch *)u->mTCMods[0])->mWave.mFreq, 2);
  CEffector::mfDelete(copy);
}
