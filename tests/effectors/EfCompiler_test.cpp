// The section loop and the Params section: each keyword compiles into its
// fields, each faulty argument gives its message and a safe result.
#include "EfCompilerTestSupport.h"
#include "RendElement.h"

#include <cmath>

using Compiler = CompilerTest;

namespace {
// Every default sky colour channel is expected at this value, about 0.988, while alpha is 1.
const float kGrey = 252.0f / 255.0f;

void sExpectColor(const SColorF &c, float r, float g, float b, float a)
{
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// Both arguments are packed into the result, so "Stone/1" proves the name and a create value of 1
// in one comparison. The buffer is static and the next call overwrites it, so a check must read it
// before another material is looked up. The pointer is no real SMaterial and may only be read as a
// string.
SMaterial *sMaterial(const char *name, int create)
{
  static char sBuf[64];
  snprintf(sBuf, sizeof(sBuf), "%s/%d", name, create);
  return (SMaterial *)sBuf;
}
// The 0x10 is a marker to compare against and must never be dereferenced. Names other than exactly
// "Shiny" give null.
SLightMaterial *sLightMaterial(const char *name) { return strcmp(name, "Shiny") ? nullptr : (SLightMaterial *)0x10; }
} // namespace

// Each row compiles on its own into a new effector, so rows don't depend on their order. A row
// that repeats a keyword, such as "Cull = None Cull = Sides", first sets a value other than the
// default, so that keeping it and resetting it can be told apart.
TEST_F(Compiler, ParamsKeywordsFillTheirFields)
{
  gSystemInfo.mpfnMaterialForName = sMaterial;
  gEfCompilerOps.mpfnGetLightMaterial = sLightMaterial;
  mR->mMissing.insert("Detail/missing");
  // A numeric Sort from 0 to 9 is stored plus 6: 3 gives 9 and 9 gives 15. The number is read with
  // C prefixes, so 010 is octal 8 and gives 14. 4294967300 is 2^32 + 4; cut to 32 bits it would
  // pass as 4, so the range has to be checked on the full value. Text that does not start with a
  // digit, such as -1, gets the "Bad Sort value" message, while 100% counts as out of range.
  const SCompileCase cases[] = {
    {"Params { NoMipmaps }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_NOMIPMAPS); }, nullptr},
    {"Params { NoSpots }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_NOSPOTS); }, nullptr},
    {"Params { Material = Stone }",
     [](SEffector *e) { EXPECT_STREQ((const char *)e->mpMaterial, "Stone/1"); }, nullptr},
    {"Params { Material 'Wood' }", [](SEffector *e) { EXPECT_STREQ((const char *)e->mpMaterial, "Wood/1"); },
     nullptr},
    {"Params { Material }", [](SEffector *e) { EXPECT_EQ(e->mpMaterial, nullptr); },
     "missing Material name in Effector 'Test'\n"},
    {"Params { PolygonOffset }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_POLYGONOFFSET); }, nullptr},
    {"Params { FogParms { Color = Red Density = 0.25 Axis = 0x2 } }",
     [](SEffector *e) {
       // SetUp leaves gbBGRA at 0, so red stays in r. A colour given by name gets alpha 1, and
       // Axis accepts hexadecimal.
       sExpectColor(e->mFogColor, 1, 0, 0, 1);
       EXPECT_FLOAT_EQ(e->mFogDensity, 0.25f);
       EXPECT_EQ(e->mFogAxis, 2);
     },
     nullptr},
    {"Params { FogGen { Type = Sin Level = 0.5 Amp = 2 Phase = 0.25 Freq = 3 } }",
     [](SEffector *e) {
       // The four numbers all differ, so a value that lands in the wrong field is noticed.
       EXPECT_EQ(e->mFogGen.mWaveType, EWF_Sin);
       EXPECT_FLOAT_EQ(e->mFogGen.mLevel, 0.5f);
       EXPECT_FLOAT_EQ(e->mFogGen.mAmp, 2.0f);
       EXPECT_FLOAT_EQ(e->mFogGen.mPhase, 0.25f);
       EXPECT_FLOAT_EQ(e->mFogGen.mFreq, 3.0f);
     },
     nullptr},
    {"Params { Portal }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_Portal); }, nullptr},
    {"Params { Lightning }", [](SEffector *) {}, "missing Lightning name in Effector 'Test'\n"},
    {"Params { NoDeformEdges }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_NODEFORMEDGES); }, nullptr},
    {"Params { TessSize = 8 }", [](SEffector *e) { EXPECT_TRUE(e->mFlags2 & EF2_TESSSIZE); }, nullptr},
    {"Params { Cull = Backside }",
     [](SEffector *e) {
       // Besides the mode, EF_CULL is set.
       EXPECT_EQ(e->mCull, 1);
       EXPECT_TRUE(e->mFlags & EF_CULL);
     },
     nullptr},
    {"Params { Cull = twosided }", [](SEffector *e) { EXPECT_EQ(e->mCull, 2); }, nullptr},
    {"Params { Cull = None }", [](SEffector *e) { EXPECT_EQ(e->mCull, 2); }, nullptr},
    {"Params { Cull = DISABLE }", [](SEffector *e) { EXPECT_EQ(e->mCull, 2); }, nullptr},
    {"Params { Cull = None Cull = Frontal }", [](SEffector *e) { EXPECT_EQ(e->mCull, 0); }, nullptr},
    {"Params { Cull = None Cull = Sides }",
     [](SEffector *e) {
       // An unknown word keeps the 2 that None had set. A Cull with no argument behaves
       // differently: a later row shows it going back to 0.
       EXPECT_EQ(e->mCull, 2);
       EXPECT_TRUE(e->mFlags & EF_CULL);
     },
     "invalid Cull parm 'Sides' in Effector 'Test'\n"},
    {"Params { Cull = None Cull }", [](SEffector *e) { EXPECT_EQ(e->mCull, 0); },
     "missing Cull argument in Effector 'Test'\n"},
    {"Params { FogOnly }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_FOGONLY); }, nullptr},
    {"Params { Sort = 3 }", [](SEffector *e) { EXPECT_EQ(e->eSort, 9); }, nullptr},
    {"Params { Sort = 9 }", [](SEffector *e) { EXPECT_EQ(e->eSort, 15); }, nullptr},
    {"Params { Sort = 010 }", [](SEffector *e) { EXPECT_EQ(e->eSort, 14); }, nullptr},
    {"Params { Sort = seethrough }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_SeeThrough); }, nullptr},
    {"Params { Sort = Nearest }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_Nearest); }, nullptr},
    {"Params { Sort = FogOnly }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_FogOnly); }, nullptr},
    {"Params { Sort = Water Sort = 10 }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_Water); },
     "Sort value '10' out of range in Effector 'Test'\n"},
    {"Params { Sort = Water Sort = 4294967300 }", [](SEffector *e) { EXPECT_EQ(e->eSort, ES_Water); },
     "Sort value '4294967300' out of range in Effector 'Test'\n"},
    {"Params { Sort = 99999999999 }", [](SEffector *) {},
     "Sort value '99999999999' out of range in Effector 'Test'\n"},
    {"Params { Sort = -1 }", [](SEffector *) {}, "Bad Sort value '-1' in Effector 'Test'\n"},
    {"Params { Sort = 100% }", [](SEffector *) {}, "Sort value '100%' out of range in Effector 'Test'\n"},
    {"Params { Sort = %s%n }", [](SEffector *) {}, "Bad Sort value '%s%n' in Effector 'Test'\n"},
    {"Params { Sort }", [](SEffector *) {}, "missing Sort argument in Effector 'Test'\n"},
    {"Params { Detail = Detail/rock }",
     [this](SEffector *e) {
       // Calling mfTexture directly adds nothing to mCalls, so the one entry is the compiler's own
       // load, and comparing pointers shows that its result was stored.
       EXPECT_TRUE(e->mFlags & EF_DETAIL);
       EXPECT_EQ(e->mpDetail, mR->mfTexture("Detail/rock"));
       ASSERT_EQ(mR->mCalls.size(), 1u);
       EXPECT_EQ(mR->mCalls[0].mFlags, 0x200000u);
       EXPECT_EQ(mR->mCalls[0].mUser, 0);
       EXPECT_EQ(mR->mCalls[0].mType, 0);
     },
     nullptr},
    {"Params { Detail = Detail/missing }",
     [](SEffector *e) {
       // The renderer does return a texture here, but one flagged FT_DEFAULT. The compiler treats
       // that as no detail texture, and does so without a message.
       EXPECT_FALSE(e->mFlags & EF_DETAIL);
       EXPECT_EQ(e->mpDetail, nullptr);
     },
     nullptr},
    {"Params { Detail }", [](SEffector *e) { EXPECT_FALSE(e->mFlags & EF_DETAIL); },
     "missing Detail argument in Effector 'Test'\n"},
    {"Params { NoDetail }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_NODETAIL); }, nullptr},
    {"Params { Normal = front }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 1); }, nullptr},
    {"Params { Normal = Fronts }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 1); }, nullptr},
    {"Params { Normal = Backward }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 2); }, nullptr},
    {"Params { Normal = Edge }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 5); }, nullptr},
    {"Params { Normal = InvEdge }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 6); }, nullptr},
    {"Params { Normal = Edge Normal = Sideways }", [](SEffector *e) { EXPECT_EQ(e->mNormalGen, 5); }, nullptr},
    {"Params { Normal 'Custom' ( 0 0.5 1 ) }",
     [](SEffector *e) {
       EXPECT_EQ(e->mNormalGen, 3);
       EXPECT_FLOAT_EQ(e->mCustomNormal.x, 0);
       EXPECT_FLOAT_EQ(e->mCustomNormal.y, 0.5f);
       EXPECT_FLOAT_EQ(e->mCustomNormal.z, 1);
     },
     nullptr},
    {"Params { Normal = Custom }",
     [](SEffector *e) {
       // With no vector the generator is still switched to 3, and the normal falls back to (1, 0,
       // 0), as the message says.
       EXPECT_EQ(e->mNormalGen, 3);
       EXPECT_FLOAT_EQ(e->mCustomNormal.x, 1);
       EXPECT_FLOAT_EQ(e->mCustomNormal.y, 0);
     },
     "missing Normal Custom vector in Effector 'Test' (use 1 0 0)\n"},
    {"Params { Normal 'Wave' { Type = Square Amp = 4 } }",
     [](SEffector *e) {
       // The wave's parameters come from the block after the quoted name, in the same Type and Amp
       // form as FogGen.
       EXPECT_EQ(e->mNormalGen, 4);
       EXPECT_EQ(e->mNormalWave.mWaveType, EWF_Square);
       EXPECT_FLOAT_EQ(e->mNormalWave.mAmp, 4);
     },
     nullptr},
    {"Params { BumpEval = Druvo }", [](SEffector *e) { EXPECT_EQ(e->mBumpEval, 1); }, nullptr},
    {"Params { BumpEval = eye }", [](SEffector *e) { EXPECT_EQ(e->mBumpEval, 2); }, nullptr},
    {"Params { BumpEval 'Wave' { Type = Hill Freq = 2 } }",
     [](SEffector *e) {
       // The two rows after this one show the same split as Cull: an unknown word keeps the old
       // mode, here silently, while a bare BumpEval resets it to 0 with a message.
       EXPECT_EQ(e->mBumpEval, 3);
       EXPECT_EQ(e->mBumpWave.mWaveType, EWF_Hill);
       EXPECT_FLOAT_EQ(e->mBumpWave.mFreq, 2);
     },
     nullptr},
    {"Params { BumpEval = Eye BumpEval = Other }", [](SEffector *e) { EXPECT_EQ(e->mBumpEval, 2); }, nullptr},
    {"Params { BumpEval = Eye BumpEval }", [](SEffector *e) { EXPECT_EQ(e->mBumpEval, 0); },
     "missing BumpEval argument in Effector 'Test'\n"},
    {"Params { BumpScale = 0.75 BumpOffset = -0.5 }",
     [](SEffector *e) {
       EXPECT_FLOAT_EQ(e->mBumpScale, 0.75f);
       EXPECT_FLOAT_EQ(e->mBumpOffset, -0.5f);
     },
     nullptr},
    {"Params { BumpScale }", [](SEffector *) {}, "missing BumpScale argument in Effector 'Test'\n"},
    {"Params { SndEnvironment = Generic }", [](SEffector *e) { EXPECT_EQ(e->mSndEnvironment, 0); }, nullptr},
    {"Params { SndEnvironment = sewerpipe }", [](SEffector *e) { EXPECT_EQ(e->mSndEnvironment, 20); },
     nullptr},
    {"Params { SndEnvironment = PSYCHOTIC }", [](SEffector *e) { EXPECT_EQ(e->mSndEnvironment, 24); },
     nullptr},
    {"Params { SndEnvironment = Cave SndEnvironment = Attic }",
     [](SEffector *e) { EXPECT_EQ(e->mSndEnvironment, 8); },
     "Bad SndEnvironment value 'Attic' in Effector 'Test'\n"},
    {"Params { LightMaterial = Shiny }",
     [](SEffector *e) { EXPECT_EQ(e->mpLightMaterial, (SLightMaterial *)0x10); }, nullptr},
    {"Params { LightMaterial }", [](SEffector *e) { EXPECT_EQ(e->mpLightMaterial, nullptr); },
     "missing LightMaterial argument in Effector 'Test'\n"},
    {"Params { DeformVertexes 'Bulge' { Div = 4 } }",
     [](SEffector *e) {
       ASSERT_EQ(e->mDeforms.Num(), 1);
       EXPECT_EQ(e->mDeforms[0].mDeformType, EDT_Bulge);
     },
     nullptr},
  };
  // mfCompile empties the log before each row, so the comparison of the whole list also fails on a
  // message that no row asked for. The check has to run before mfDelete, as it reads the effector.
  for (const SCompileCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    SEffector *ef = mfCompile(c.mBody);
    ASSERT_NE(ef, nullptr);
    c.mCheck(ef);
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
    CEffector::mfDelete(ef);
  }
}

// Red and blue change places: (1, 0.5, 0) becomes (0, 0.5, 1) and (0, 0, 1) becomes (1, 0, 0).
// Green stays, and alpha is 1 when only three values are given.
TEST_F(Compiler, FogAndSkyBorderColoursSwapRedAndBlueOnBGRADevices)
{
  gbBGRA = 1;
  SEffector *ef = mfCompile("Params { FogParms { Color ( 1 0.5 0 ) } SkyBorderColor ( 0 0 1 ) }");
  sExpectColor(ef->mFogColor, 0, 0.5f, 1, 1);
  sExpectColor(CEffector::mSkyBorderColor, 1, 0, 0, 1);
}

TEST_F(Compiler, SkyBoxLoadsSixFacesAndSetsTheSkyDefaults)
{
  // SkyBox stands between the two zones on purpose. The 7 before it is overwritten by its default
  // of 2048, while the 100 after it replaces the default for the second zone.
  SEffector *ef = mfCompile("Params { SkySmoothZone0 = 7 SkyBox = env/sky1 SkySmoothZone1 = 100 }");
  ASSERT_EQ(mR->mCalls.size(), 6u);
  const char *faces[] = {"rt", "bk", "lf", "ft", "up", "dn"};
  for (int i = 0; i < 6; i++) {
    // The order matters, since face i is also expected in mSkyBox[i]: rt goes to slot 0 and dn to
    // slot 5.
    EXPECT_EQ(mR->mCalls[i].mName, std::string("env/sky1_") + faces[i]);
    EXPECT_EQ(mR->mCalls[i].mFlags, 0x8000Bu);
    EXPECT_EQ(mR->mCalls[i].mUser, 0x65);
    EXPECT_EQ(mR->mCalls[i].mType, 0);
    EXPECT_EQ(CEffector::mSkyBox[i], mR->mfTexture(mR->mCalls[i].mName));
  }
  // SkyBox resets what came before it; what follows stays.
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothZone0, 2048);
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothZone1, 100);
  EXPECT_EQ(CEffector::mSkySmoothLayersMask, 1);
  // Only the first entry of each colour array is sampled.
  sExpectColor(CEffector::mSkyPointColors[0], kGrey, kGrey, kGrey, 1);
  sExpectColor(CEffector::mSkyCornerColors[0], kGrey, kGrey, kGrey, 1);
  sExpectColor(CEffector::mSkySmoothCornerColors0[0], kGrey, kGrey, kGrey, 1);
  sExpectColor(CEffector::mSkySmoothCornerColors1[0], kGrey, kGrey, kGrey, 1);
  sExpectColor(CEffector::mSkyBorderColor, kGrey, kGrey, kGrey, 1);
  // A body that ends after its Params is a sky effector with script layers.
  EXPECT_TRUE(ef->mFlags & EF_SKY);
  // No Layer section was given, so these flags come from the sky box alone. The pending mark is a
  // static member, and one left at 1 would outlive this compile.
  EXPECT_TRUE(ef->mFlags & EF_SCRIPTLAYERS);
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_EQ(CEffector::mbSkyBoxPending, 0);
}

TEST_F(Compiler, SkyValuesAndTheirMissingMessages)
{
  SEffector *ef = mfCompile("Params { SkyTessPoint ( 1 2 3 ) SkySmoothZone0 = 5 SkySmoothZone1 = 6 "
                            "SkyBorderColor = Blue SkySmoothLayersMask = 0x6 }");
  // The sky values are static members of CEffector, not fields of ef. Setting them without a
  // SkyBox must not turn the effector into a sky.
  EXPECT_FLOAT_EQ(CEffector::mSkyTessPoint.z, 3);
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothZone0, 5);
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothZone1, 6);
  sExpectColor(CEffector::mSkyBorderColor, 0, 0, 1, 1);
  EXPECT_EQ(CEffector::mSkySmoothLayersMask, 6);
  EXPECT_FALSE(ef->mFlags & EF_SKY);

  // Each keyword stands without an argument and is followed directly by the next one, so a keyword
  // that took its neighbour as its value would lose a message. The messages have to come in the
  // order written.
  mfCompile("Params { SkyBox SkyTessPoint SkySmoothZone0 SkySmoothZone1 SkyBorderColor SkySmoothLayersMask }");
  std::vector<std::string> expect = {
    "missing SkyBox argument in Effector 'Test'\n",         "missing SkyTessPoint argument in Effector 'Test'\n",
    "missing SkySmoothZone0 argument in Effector 'Test'\n", "missing SkySmoothZone1 argument in Effector 'Test'\n",
    "missing SkyBorderColor argument in Effector 'Test'\n", "missing SkySmoothLayersMask argument in Effector 'Test'\n"};
  EXPECT_EQ(mfLevel(3), expect);
  // The mask still holds the 6 from the first compile: a missing argument leaves the earlier
  // value, and a bare SkyBox neither loads faces nor resets the sky.
  EXPECT_EQ(CEffector::mSkySmoothLayersMask, 6);
  EXPECT_TRUE(mR->mCalls.empty());
}

// Cutting the name must not stop the loading: all six faces are still asked for, each with a name
// shorter than KOR_MAX_PATH.
TEST_F(Compiler, SkyBoxWithALongNameIsCutSafely)
{
  std::string longName(600, 'k');
  mfCompile("Params { SkyBox = " + longName + " }");
  ASSERT_EQ(mR->mCalls.size(), 6u);
  for (auto &c : mR->mCalls)
    EXPECT_LT(c.mName.size(), (size_t)KOR_MAX_PATH);
}

TEST_F(Compiler, MapToolDescriptionsTakeTheSkyAndTessValues)
{
  // SetUp has already run mfInit, so the map tool mode comes too late for it. Shutting down and
  // starting again is what makes mpDescs available, and the check after it guards the indexing
  // below.
  host().mInfo.mMapToolMode = 1;
  gfCopySystemInfo(host().mInfo);
  CEffector::mfShutdown();
  CEffector::mfInit();
  ASSERT_NE(CEffector::mpDescs, nullptr);
  gbBGRA = 1;
  SEffector *ef = mfCompile("Params { SkyBox = env/night TessSize = 12 SkyBorderColor ( 1 0 0 ) }");
  // Descriptions are found by the effector's own index, so ef has to stay alive while d is used.
  SEffectorDesc &d = CEffector::mpDescs[ef->mIndex];
  EXPECT_STREQ(d.mSkyBoxName, "env/night");
  EXPECT_EQ(d.mTessSize, 12);
  // The mask and the zone were not written in the body; they are the defaults that SkyBox brings,
  // copied to the description as well.
  EXPECT_EQ(d.mSkySmoothLayersMask, 1);
  EXPECT_FLOAT_EQ(d.mSkySmoothZone1, 16384);
  // The description keeps the colour as written; the global is swapped.
  sExpectColor(d.mSkyBorderColor, 1, 0, 0, 1);
  sExpectColor(CEffector::mSkyBorderColor, 0, 0, 1, 1);
  // Grey has equal red and blue, so this value looks the same with or without the swap.
  sExpectColor(d.mSkyColors[0][2], kGrey, kGrey, kGrey, 1);
}

// The unknown word ends only the section it stands in: NoSpots behind it is not read, but the
// parser goes on after the closing brace. The message quotes the rest of the line, not just the
// word.
TEST_F(Compiler, AWordThatIsNoParamsKeywordEndsTheSection)
{
  SEffector *ef = mfCompile("Params {\n NoMipmaps\n Frobnicate = 3\n NoSpots\n}\nParams { PolygonOffset }");
  EXPECT_TRUE(ef->mFlags & EF_NOMIPMAPS);
  EXPECT_FALSE(ef->mFlags & EF_NOSPOTS);
  EXPECT_TRUE(ef->mFlags & EF_POLYGONOFFSET) << "the next section is read";
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{"Found token 'Frobnicate = 3' which was not one of the list (Skipping).\n"});
}

// Outside a section the same mistake costs more. Parsing stops for the whole body, so the second
// Params is not read, while what was compiled before it stays.
TEST_F(Compiler, AWordThatIsNoSectionEndsTheBody)
{
  SEffector *ef = mfCompile("Params { NoMipmaps }\nBogus { }\nParams { NoSpots }");
  EXPECT_TRUE(ef->mFlags & EF_NOMIPMAPS);
  EXPECT_FALSE(ef->mFlags & EF_NOSPOTS);
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{"Found token 'Bogus { }' which was not one of the list (Skipping).\n"});
}

// SetUp leaves the hook table zeroed, so without a procedure factory even a well-formed
// 'Lava::Pool' is an unknown class. For '::' the empty class is reported before the empty name,
// and 'Water' and 'Water::' are treated alike. The '%n%s' row checks that a class name is printed
// as text. Orient '3' is the row that succeeds, in contrast to the Orient without a number.
TEST_F(Compiler, SectionsWithoutBodyOrNameAreSkippedWithTheirMessage)
{
  const SCompileCase cases[] = {
    {"Params", [](SEffector *) {}, "missing Params section body in Effector 'Test' (skipping)\n"},
    {"Layer", [](SEffector *e) { EXPECT_EQ(e->mLayers.Num(), 0); },
     "missing Layer section body in Effector 'Test' (skipping)\n"},
    {"Layers", [](SEffector *e) { EXPECT_EQ(e->mLayers.Num(), 0); },
     "missing Layer section body in Effector 'Test' (skipping)\n"},
    {"Flare", [](SEffector *e) { EXPECT_EQ(e->mpClientEffect, nullptr); },
     "missing Flare section body in Effector 'Test' (skipping)\n"},
    {"Orient { X ( 1 0 0 ) }", [](SEffector *e) { EXPECT_FALSE(e->mFlags & EF_ORIENT); },
     "missing Orients number in Orient Effector (skipping)!\n"},
    {"Orient '3' { X ( 1 0 0 ) }", [](SEffector *e) { EXPECT_TRUE(e->mFlags & EF_ORIENT); }, nullptr},
    {"LightStyle { ValueString = a }", [](SEffector *) {},
     "missing LightStyle number in LightStyles Effector (skipping)!\n"},
    {"LightStyle '' { ValueString = a }", [](SEffector *) {},
     "missing LightStyle number in LightStyles Effector (skipping)!\n"},
    {"DeclareMaterial { Type = Stone }", [](SEffector *) {},
     "missing Material name in 'Materials' Effector (skipping)!\n"},
    {"DeclareLightMaterial { Side = Front }", [](SEffector *) {},
     "missing DeclareLightMaterial name in Effector 'Test' (skipping)!\n"},
    {"TexProcedure { }", [](SEffector *e) { EXPECT_FALSE(e->mFlags & EF_TEXPROCEDURE); },
     "missing TexProcedure name in Procedures Effector (skipping)!\n"},
    {"TexProcedure '::' { }", [](SEffector *) {}, "unknown procedure class (::) in Procedure Effector (skipping)!\n"},
    {"TexProcedure 'Water' { }", [](SEffector *) {},
     "unknown procedure name for class (Water) in Procedure Effector (skipping)!\n"},
    {"TexProcedure 'Water::' { }", [](SEffector *) {},
     "unknown procedure name for class (Water) in Procedure Effector (skipping)!\n"},
    {"TexProcedure 'Lava::Pool' { }", [](SEffector *e) { EXPECT_FALSE(e->mFlags & EF_TEXPROCEDURE); },
     "unknown procedure class (Lava) in Procedure Effector (skipping)!\n"},
    {"TexProcedure '%n%s::x' { }", [](SEffector *) {},
     "unknown procedure class (%n%s) in Procedure Effector (skipping)!\n"},
    {"HW", [](SEffector *e) { EXPECT_EQ(e->mTechniques.Num(), 0); },
     "missing HW section body in Effector 'Test' (skipping)\n"},
  };
  for (const SCompileCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    SEffector *ef = mfCompile(c.mBody);
    ASSERT_NE(ef, nullptr);
    c.mCheck(ef);
    // "Layers" is the row with two messages: Layer is matched at its start and reports its missing
    // body, then the leftover "s" is read as the next word and ends the body.
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    // "Layers" leaves an "s" that is no section keyword.
    if (!strcmp(c.mBody, "Layers"))
      expect.push_back("Found token 's' which was not one of the list (Skipping).\n");
    EXPECT_EQ(mfLevel(3), expect);
  }
}

namespace {
// The hooks pass these around as CTexProcedure pointers and cast them back, so nothing but the
// hooks may look inside one.
struct SFakeProc
{
  int mIndex;
  std::string mLoaded;
};
// The indices 4 and 7 differ from the array positions 0 and 1, so a list filled with positions
// would be noticed.
SFakeProc sProcs[2] = {{4, ""}, {7, ""}};
// The class is compared without regard to case, so 'water::Pool' gives the first procedure. A
// Water name other than exactly "Pool" gives the second, and another class gives null, which the
// compiler reports as unknown.
CTexProcedure *sCreate(const char *cls, const char *name)
{
  if (!strcasecmp(cls, "Water"))
    return (CTexProcedure *)&sProcs[!strcmp(name, "Pool") ? 0 : 1];
  return nullptr;
}
int sIndex(CTexProcedure *p) { return ((SFakeProc *)p)->mIndex; }
void sLoad(CTexProcedure *p, char *text) { ((SFakeProc *)p)->mLoaded = text; }
} // namespace

TEST_F(Compiler, TexProcedureCreatesLoadsAndListsTheProcedure)
{
  gEfCompilerOps.mpfnProcCreate = sCreate;
  gEfCompilerOps.mpfnProcIndex = sIndex;
  gEfCompilerOps.mpfnProcLoad = sLoad;
  host().mInfo.mMapToolMode = 1;
  gfCopySystemInfo(host().mInfo);
  // The procedure lists are expected only after a start in map tool mode, so the effector table is
  // shut down and set up again once the mode is on.
  CEffector::mfShutdown();
  CEffector::mfInit();
  ASSERT_NE(gEfProcLists, nullptr);
  // The second body stands in round brackets, which are accepted like braces.
  SEffector *ef = mfCompile("TexProcedure 'water::Pool' { Speed = 2 }\nTexProcedure 'Water::Sea' ( x )\n"
                            "TexProcedure 'Fire::Hot' { }");
  // Comparing with the full mask asks for every bit of EF_TEXPROCEDURE, where a plain truth test
  // would be content with one.
  EXPECT_EQ(ef->mFlags & EF_TEXPROCEDURE, (uint32_t)EF_TEXPROCEDURE);
  EXPECT_EQ(sProcs[0].mLoaded, " Speed = 2 ");
  EXPECT_EQ(sProcs[1].mLoaded, " x ");
  TArray<int> &list = gEfProcLists[ef->mIndex];
  ASSERT_EQ(list.Num(), 2) << "an unknown class lists nothing";
  EXPECT_EQ(list[0], 4);
  EXPECT_EQ(list[1], 7);
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{"unknown procedure class (Fire) in Procedure Effector (skipping)!\n"});
}

namespace {
// Flares are numbered from 1 in the order they are made, and sDeleted keeps the numbers in the
// order they go, so the test can tell which one was dropped and when.
int sNextFlare;
int sLiveFlares;
std::vector<int> sDeleted;
std::vector<int> sCompiledTypes;
// A flare element whose compile accepts a block that says "good".
class CFakeFlare : public CREBase
{
public:
  int mId = ++sNextFlare;
  CFakeFlare() { sLiveFlares++; }
  ~CFakeFlare() override
  {
    sLiveFlares--;
    sDeleted.push_back(mId);
  }
  // A substring search, so " good again " is accepted as well as " good ".
  int mfCompile(SEffector *, char *text) override { return text && strstr(text, "good") != nullptr; }
};
// The type asked for is only logged here and not stored in the element, so mType can't be used to
// check these flares.
CREBase *sNewFlare(int type)
{
  sCompiledTypes.push_back(type);
  return new CFakeFlare;
}
void sDeleteElement(CREBase *e) { delete e; }
} // namespace

// Flare 1 is kept. Flare 2 fails and is deleted while 1 stays in place. Flare 3 compiles, and only
// then is 1 deleted, which gives the order 2, 1. A ClientEffect section does not replace what is
// there: it is refused before the factory is called, so only three types are logged.
TEST_F(Compiler, FlareSectionsReplaceTheClientEffectAndDropFailures)
{
  gEfCompilerOps.mpfnNewClientEffect = sNewFlare;
  gEfElementOps.mpfnDelete = sDeleteElement;
  sNextFlare = sLiveFlares = 0;
  sDeleted.clear();
  sCompiledTypes.clear();
  SEffector *ef = mfCompile("Flare { good }\nFlare { bad }\nFlare { good again }\n"
                            "ClientEffect 'PolyBlend' { }");
  ASSERT_NE(ef->mpClientEffect, nullptr);
  // The cast holds because each element in this test comes from sNewFlare.
  EXPECT_EQ(static_cast<CFakeFlare *>(ef->mpClientEffect)->mId, 3);
  EXPECT_EQ(sCompiledTypes, (std::vector<int>{ERE_FlareProp, ERE_FlareProp, ERE_FlareProp}));
  EXPECT_EQ(sDeleted, (std::vector<int>{2, 1})) << "the failed one, then the replaced one";
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{
                            "ClientEffect already defined in Effector 'Test' (skipping)!\n"}));
  // Deleting the effector has to free flare 3 too, which brings the live count to 0.
  CEffector::mfDelete(ef);
  EXPECT_EQ(sLiveFlares, 0);
}

// A name in mNull makes the renderer return no texture at all, which fails the layer, unlike a
// default texture flagged FT_DEFAULT.
TEST_F(Compiler, AFailedLayerIsDroppedAndLaterLayersTakeItsPlace)
{
  mR->mNull.insert("textures/gone");
  // Counted before the compile, so that units made for the failed layer and for the kept one must
  // both be gone after mfDelete.
  size_t unitsBefore = host().mMemory.mfLiveBlocksTagged("new STexLayer");
  SEffector *ef = mfCompile("Layer { Map = textures/gone }\nLayer { Map = textures/rock }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  // The array's capacity is checked as well as its count: no room is kept for the dropped layer.
  EXPECT_EQ(ef->mLayers.mnMax, 1);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("textures/rock"));
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Couldn't load Texture 'textures/gone' in Effector 'Test'\n"}));
  EXPECT_TRUE(ef->mFlags & EF_SCRIPTLAYERS);
  CEffector::mfDelete(ef);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new STexLayer"), unitsBefore) << "the dropped layer's unit is given back";
}

// The messages are warnings, so all four layers stay. Layer b has no Blend and draws the opaque
// message, while d asks for DepthMask in spite of its Blend. The text says "after layer 0" and
// does not name the layer at fault.
TEST_F(Compiler, LayersAfterTheFirstAreCheckedForBlendAndDepthWrite)
{
  SEffector *ef = mfCompile("Layer { Map = a }\nLayer { Map = b }\nLayer { Map = c Blend ( DST_COLOR ZERO ) }\n"
                            "Layer { Map = d Blend ( ONE ONE ) DepthMask }");
  ASSERT_EQ(ef->mLayers.Num(), 4);
  std::vector<std::string> expect = {"Effector 'Test' has opaque maps defined after layer 0!!!\n",
                                     "Effector 'Test' has depthmask enabled after layer 0!!!\n",
                                     "Effector 'Test' has depthmask enabled after layer 0!!!\n"};
  EXPECT_EQ(mfLevel(3), expect);
}

// The semicolon starts a comment, so the body holds no sections and nothing is logged. The sort
// still ends up as ES_Opaque. FogOnly also has no layers, yet it gets EF_SCRIPTLAYERS, which an
// empty body does not.
TEST_F(Compiler, AnEmptyBodyStillPostCompiles)
{
  SEffector *ef = mfCompile("   ; nothing here\n");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_FALSE(ef->mFlags & EF_SCRIPTLAYERS);
  EXPECT_EQ(ef->eSort, ES_Opaque);
  EXPECT_TRUE(mfLevel(3).empty());
  SEffector *fog = mfCompile("Params { FogOnly }");
  EXPECT_TRUE(fog->mFlags & EF_SCRIPTLAYERS);
}
