// The layer compiler: every keyword, the state words, the texture flags and
// the texture-choice cascade, with their messages.
#include "EfCompilerTestSupport.h"

using Layers = CompilerTest;

namespace {
// Ties one layer body to the two state words of layer 0, to the single texture load it causes and
// to the message it may log. The expected user value equals mState in these rows, so the load must
// happen after the keywords have settled the state.
struct SLayerCase
{
  // The text placed between "Layer { " and " }". Keyword order inside it matters to the expected
  // numbers.
  const char *mBody;
  uint32_t mState;
  // Follows mState only in part. Blend, DepthMask and NoDepthTest leave it at 0x100, DepthFunc,
  // AlphaFunc and ClampTexCoords change both words, and NoPortalBlend changes this one alone.
  uint32_t mPortalState;
  // The one texture load: its flags and user value (the name is "a").
  uint32_t mFlags;
  int mUser;
  // Null when the compile must log nothing at level 3.
  const char *mMessage;
};
} // namespace

// Keywords act in the order they are written. DepthMask after Blend ( ONE ONE ) adds 0x100 to
// 0x22, while DepthMask before Blend is lost; in the same way a Blend after NoDepthTest drops
// 0x10000. A repeated DepthFunc or AlphaFunc replaces the earlier one: GT0 followed by lt128 ends
// as 0x20000100, not as both bits together.
TEST_F(Layers, StateWordsAndTextureFlags)
{
  // In a blend state the lowest hex digit comes from the source factor and the next one from the
  // destination, so ( ZERO SRC_COLOR ) is 0x31. ( ONE ZERO ) gives no blend digits and no 0x40000
  // texture flag, just 0x100. An unknown factor counts as ONE: ( TWO ZERO ) ends as 0x100 and (
  // ONE DST_COLOR ) as 0x22. A single factor or none leaves the state at 0. An overlong factor
  // name is cut to 31 characters in its message.
  const SLayerCase cases[] = {
    {"Map = a", 0x100, 0x100, 0, 0x100, nullptr},
    {"Map = a Blend ( SRC_ALPHA ONE_MINUS_SRC_ALPHA )", 0x65, 0x100, 0x40000, 0x65, nullptr},
    {"Map = a Blend ( one zero )", 0x100, 0x100, 0, 0x100, nullptr},
    {"Map = a DepthMask Blend ( ONE ONE )", 0x22, 0x100, 0x40000, 0x22, nullptr},
    {"Map = a Blend ( ONE ONE ) DepthMask", 0x122, 0x100, 0x40000, 0x122, nullptr},
    {"Map = a Blend ( DST_COLOR ZERO ) DepthMask = yes", 0x113, 0x100, 0x40000, 0x113, nullptr},
    {"Map = a DepthMask = off", 0x0, 0x100, 0, 0, nullptr},
    {"Map = a NoDepthTest", 0x10000, 0x100, 0, 0x10000, nullptr},
    {"Map = a NoDepthTest Blend ( ZERO SRC_COLOR )", 0x31, 0x100, 0x40000, 0x31, nullptr},
    {"Map = a DepthFunc = Equal", 0x100100, 0x100100, 0, 0x100100, nullptr},
    {"Map = a DepthFunc = Equal DepthFunc = lequal", 0x100, 0x100, 0, 0x100, nullptr},
    {"Map = a DepthFunc = Less", 0x100, 0x100, 0, 0x100, "unknown DepthFunc name 'Less' in Effector 'Test'\n"},
    {"Map = a AlphaFunc = GT0", 0x10000100, 0x10000100, 0x4000000, 0x10000100, nullptr},
    {"Map = a AlphaFunc = GT0 AlphaFunc = lt128", 0x20000100, 0x20000100, 0x4000000, 0x20000100, nullptr},
    {"Map = a AlphaFunc = GE128", 0x40000100, 0x40000100, 0x4000000, 0x40000100, nullptr},
    {"Map = a AlphaFunc = GT1", 0x100, 0x100, 0, 0x100, "invalid AlphaFunc name 'GT1' in Effector 'Test'\n"},
    {"Map = a ClampTexCoords", 0x2100, 0x2100, 0, 0x2100, nullptr},
    {"Map = a NoPortalBlend ( ONE ONE )", 0x100, 0x22, 0, 0x100, nullptr},
    {"Map = a NoPortalBlend ( ONE ZERO )", 0x100, 0x100, 0, 0x100, nullptr},
    {"Map = a NoMipmaps", 0x100, 0x100, 3, 0x100, nullptr},
    {"Map = a BumpDetect = Green", 0x100, 0x100, 0x10000000, 0x100, nullptr},
    {"Map = a BumpDetect = red", 0x100, 0x100, 0x20000000, 0x100, nullptr},
    {"Map = a BumpDetect = Blue", 0x100, 0x100, 0x40000000, 0x100, nullptr},
    {"Map = a BumpDetect = Intensity", 0x100, 0x100, 0x80000000, 0x100, nullptr},
    {"Map = a BumpDetect = Alpha", 0x100, 0x100, 0x8000000, 0x100, nullptr},
    {"Map = a BumpDetect = Purple", 0x100, 0x100, 0x80000000, 0x100,
     "invalid BumpDetect argument 'Purple' in Effector 'Test'\n"},
    {"Map = a BumpDetect", 0x100, 0x100, 0, 0x100, "missing BumpDetect argument for layer 0 in Effector 'Test'\n"},
    {"Map = a Blend ( ONE )", 0, 0x100, 0, 0, "invalid Blend name ' ONE ' in Effector 'Test'\n"},
    {"Map = a Blend", 0, 0x100, 0, 0, "invalid Blend name '' in Effector 'Test'\n"},
    {"Map = a Blend ( TWO ZERO )", 0x100, 0x100, 0, 0x100,
     "unknown SRC BlendMode 'TWO' in Effector 'Test', substituting ONE\n"},
    {"Map = a Blend ( ONE DST_COLOR )", 0x22, 0x100, 0x40000, 0x22,
     "unknown DST BlendMode 'DST_COLOR' in Effector 'Test', substituting ONE\n"},
    {"Map = a Blend ( ONE_MINUS_DST_ALPHA_AND_A_GOOD_DEAL_MORE_TEXT ZERO )", 0x100, 0x100, 0, 0x100,
     "unknown SRC BlendMode 'ONE_MINUS_DST_ALPHA_AND_A_GOOD_' in Effector 'Test', substituting ONE\n"},
  };
  for (const SLayerCase &c : cases) {
    // Adds the body to any failure below, as the rows share the same assertions.
    SCOPED_TRACE(c.mBody);
    SEffector *ef = mfCompile(std::string("Layer { ") + c.mBody + " }");
    // ASSERT leaves the test here when the layer was dropped, before mLayers[0] is read. The size
    // check on mCalls guards its index in the same way.
    ASSERT_EQ(ef->mLayers.Num(), 1);
    EXPECT_EQ(ef->mLayers[0].mState, c.mState);
    EXPECT_EQ(ef->mLayers[0].mPortalState, c.mPortalState);
    // The call list holds this compile's loads only, so one entry means that the keywords caused
    // no second load.
    ASSERT_EQ(mR->mCalls.size(), 1u);
    EXPECT_EQ(mR->mCalls[0].mOp, "load");
    EXPECT_EQ(mR->mCalls[0].mName, "a");
    EXPECT_EQ(mR->mCalls[0].mFlags, c.mFlags);
    EXPECT_EQ(mR->mCalls[0].mUser, c.mUser);
    EXPECT_EQ(mR->mCalls[0].mType, 0);
    EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("a"));
    // The whole list is compared, so an extra message fails the row as surely as a missing one.
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
    CEffector::mfDelete(ef);
  }
}

// Texture flags also come from outside the layer. NoMipmaps in Params gives the same 3 as the
// layer's own NoMipmaps. The EEF_2D kind adds FT_DEFAULT to the 0x40000 that ( ONE ONE ) gives by
// itself.
TEST_F(Layers, EffectorFlagsAndKindAddTextureFlags)
{
  mfCompile("Params { NoMipmaps }\nLayer { Map = a }");
  // at(0) throws when nothing was loaded, which fails the test instead of reading past the end.
  EXPECT_EQ(mR->mCalls.at(0).mFlags, 3u);
  mfCompile("Layer { Map = a Blend ( ONE ONE ) }", EEF_2D);
  EXPECT_EQ(mR->mCalls.at(0).mFlags, (uint32_t)(FT_DEFAULT | 0x40000));
}

namespace {
// One rgbGen or AlphaGen body with what it leaves in the layer and the effector. Zero in either
// generator field means that the body must not set that generator.
struct SGenCase
{
  const char *mBody;
  int mRGBGen, mAlphaGen;
  // Red, green, blue and alpha as bytes. A factor is scaled by 255 and the fraction dropped: 0.5
  // is 127.5 and becomes 127, 0.25 is 63.75 and becomes 63.
  uint8_t mFixed[4];
  // Lighting bits expected on the effector, not on the layer. LightingDiffuse and the two Dyn
  // modes set some; LightingDiffuseSpecular and LightingSpecular set none.
  uint32_t mFlags;
  const char *mMessage;
};
} // namespace

// A colour or alpha mode may need a bracketed value, and then the mode name stands in quotes. A
// missing value is logged and replaced, an unknown or absent mode is logged and leaves the
// generator at 0.
TEST_F(Layers, ColourAndAlphaGeneration)
{
  // Colour factors are held to the byte range, so ( 2 -1 0.5 ) gives 255, 0, 127, and an alpha
  // that is not given becomes 255. Without any bracket the three colours become 255 but alpha
  // stays 0. AlphaGen differs: 2.0 times 255 is 510, and 254, its low byte, is expected. VertDecay
  // and TimeDecay without a value end as identity.
  const SGenCase cases[] = {
    {"rgbGen = Identity", ERGB_Identity, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen = Object", ERGB_Object, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen = OneMinusObject", ERGB_OneMinusObject, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen = FromClient", ERGB_FromClient, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen = oneminusfromclient", ERGB_OneMinusFromClient, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen = LightingDiffuse", ERGB_LightingDiffuse, 0, {0, 0, 0, 0}, EF_LIGHTING, nullptr},
    {"rgbGen = DynLightingDiffuse", ERGB_DynLightingDiffuse, 0, {0, 0, 0, 0}, EF_LIGHTING | EF_DYNLIGHTING,
     nullptr},
    {"rgbGen = LightingDiffuseSpecular", ERGB_LightingDiffuseSpecular, 0, {0, 0, 0, 0}, 0, nullptr},
    {"rgbGen 'Fixed' ( 1 0.5 0 0.25 )", ERGB_Fixed, 0, {255, 127, 0, 63}, 0, nullptr},
    {"rgbGen 'Fixed' (Gold * 2)", ERGB_Fixed, 0, {255, 254, 100, 255}, 0, nullptr},
    {"rgbGen 'Fixed' ( 2 -1 0.5 )", ERGB_Fixed, 0, {255, 0, 127, 255}, 0, nullptr},
    {"rgbGen 'Fixed'", ERGB_Fixed, 0, {255, 255, 255, 0}, 0,
     "missing RgbGen Fixed value in Effector 'Test' (use 1.0)\n"},
    {"rgbGen = Fixed", ERGB_Fixed, 0, {255, 255, 255, 0}, 0,
     "missing RgbGen Fixed value in Effector 'Test' (use 1.0)\n"},
    {"rgbGen = Rainbow", 0, 0, {0, 0, 0, 0}, 0, "unknown rgbGen parameter 'Rainbow' in Effector 'Test'\n"},
    {"rgbGen", 0, 0, {0, 0, 0, 0}, 0, "missing parameters for rgbGen in Effector 'Test' (Skipping)\n"},
    {"AlphaGen = Identity", 0, EALPHA_Identity, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = Object", 0, EALPHA_Object, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = OneMinusObject", 0, EALPHA_OneMinusObject, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = FromClient", 0, EALPHA_FromClient, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = OneMinusFromClient", 0, EALPHA_OneMinusFromClient, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = LightingSpecular", 0, EALPHA_LightingSpecular, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen = DynLightingSpecular", 0, EALPHA_DynLightingSpecular, {0, 0, 0, 0}, EF_DYNLIGHTING, nullptr},
    {"AlphaGen = Portal", 0, EALPHA_Portal, {0, 0, 0, 0}, 0, nullptr},
    {"AlphaGen 'Fixed' ( 0.5 )", 0, EALPHA_Fixed, {0, 0, 0, 127}, 0, nullptr},
    {"AlphaGen 'Fixed' ( 2.0 )", 0, EALPHA_Fixed, {0, 0, 0, 254}, 0, nullptr},
    {"AlphaGen 'Fixed' ( 1e30 )", 0, EALPHA_Fixed, {0, 0, 0, 255}, 0, nullptr},
    {"AlphaGen 'Fixed'", 0, EALPHA_Fixed, {0, 0, 0, 255}, 0,
     "missing AlphaGen Fixed value in Effector 'Test' (use 1.0)\n"},
    {"AlphaGen = Pale", 0, 0, {0, 0, 0, 0}, 0, "unknown AlphaGen parameter 'Pale' in Effector 'Test'\n"},
    {"AlphaGen", 0, 0, {0, 0, 0, 0}, 0, "missing parameters for AlphaGen in Effector 'Test' (Skipping)\n"},
    {"AlphaGen 'VertDecay'", 0, EALPHA_Identity, {0, 0, 0, 0}, 0,
     "missing AlphaGen VertDecay value in Effector 'Test' (use 1.0)\n"},
    {"AlphaGen 'TimeDecay'", 0, EALPHA_Identity, {0, 0, 0, 0}, 0,
     "missing AlphaGen TimeDecay value in Effector 'Test' (use 1.0)\n"},
  };
  for (const SGenCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    SEffector *ef = mfCompile(std::string("Layer { Map = a ") + c.mBody + " }");
    ASSERT_EQ(ef->mLayers.Num(), 1);
    // Refers into the effector's own array, so it must not be used after mfDelete at the end of
    // the pass.
    const SEfLayer &l = ef->mLayers[0];
    EXPECT_EQ(l.mRGBGen, c.mRGBGen);
    // A fixed full alpha is plain identity after the post-compile pass.
    EXPECT_EQ(l.mAlphaGen, c.mAlphaGen == EALPHA_Fixed && c.mFixed[3] == 255 ? EALPHA_Identity : c.mAlphaGen);
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(l.mFixedRGBA[k], c.mFixed[k]) << k;
    // Masked, so that other effector flags cannot disturb a row that expects no lighting.
    EXPECT_EQ(ef->mFlags & (EF_LIGHTING | EF_DYNLIGHTING), c.mFlags);
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
    CEffector::mfDelete(ef);
  }
}

// The three decay values are the start alpha, the end alpha and the range. The alphas are scaled
// to bytes as for Fixed, but the range stays a plain integer and may be written in hex: 0x10 is
// read as 16.
TEST_F(Layers, DecayAlphaAndFixedColourOnBGRA)
{
  SEffector *ef = mfCompile("Layer { Map = a AlphaGen 'VertDecay' ( 0.5 1 300 ) }\n"
                            "Layer { Map = b Blend ( ONE ONE ) AlphaGen 'TimeDecay' ( 0 0.25 0x10 ) }");
  EXPECT_EQ(ef->mLayers[0].mAlphaGen, EALPHA_VertDecay);
  EXPECT_EQ(ef->mLayers[0].mDecayAlpha.mAlpha1, 127);
  EXPECT_EQ(ef->mLayers[0].mDecayAlpha.mAlpha2, 255);
  EXPECT_EQ(ef->mLayers[0].mDecayAlpha.mRange, 300);
  EXPECT_EQ(ef->mLayers[1].mAlphaGen, EALPHA_TimeDecay);
  EXPECT_EQ(ef->mLayers[1].mDecayAlpha.mAlpha2, 63);
  EXPECT_EQ(ef->mLayers[1].mDecayAlpha.mRange, 16);
  // With this set, red and blue change places in the stored bytes. ( 1 0.5 0 ) would be 255, 127,
  // 0 and is now expected as 0, 127, 255; green stays in the middle.
  gbBGRA = 1;
  ef = mfCompile("Layer { Map = a rgbGen 'Fixed' ( 1 0.5 0 ) }");
  EXPECT_EQ(ef->mLayers[0].mFixedRGBA[0], 0);
  EXPECT_EQ(ef->mLayers[0].mFixedRGBA[1], 127);
  EXPECT_EQ(ef->mLayers[0].mFixedRGBA[2], 255);
}

// Naming Wave is enough to get a wave record, with or without quotes and even with no block behind
// it. Code that finds the generator set to a wave can then rely on the pointer.
TEST_F(Layers, RgbGenWaveWithoutValueKeepsAZeroWave)
{
  SEffector *ef = mfCompile("Layer { Map = a rgbGen = Wave AlphaGen 'Wave' }");
  // Must hold before the record is read two lines on; a null pointer ends the test here.
  ASSERT_NE(ef->mLayers[0].mpRGBWave, nullptr);
  ASSERT_NE(ef->mLayers[0].mpAlphaWave, nullptr);
  EXPECT_EQ(ef->mLayers[0].mpRGBWave->mWaveType, EWF_None);
  // A second Wave reuses the record.
  ef = mfCompile("Layer { Map = a rgbGen 'Wave' { Type = Sin } rgbGen 'Wave' { Amp = 2 } }");
  // The record is cleared before the second block is read: Type = Sin from the first block is
  // gone, although the second one gives only Amp.
  EXPECT_EQ(ef->mLayers[0].mpRGBWave->mWaveType, EWF_None);
  EXPECT_FLOAT_EQ(ef->mLayers[0].mpRGBWave->mAmp, 2);
}

// Texture coordinate source, colour operation and opacity of the layer's texture unit. TexGen and
// tcGen are the same keyword, and the messages say TexGen for both. A bad or missing value is
// logged and the unit gets what it would have had without the keyword.
TEST_F(Layers, UnitKeywords)
{
  // A zero in a number field means that the body does not set it; the loop then expects the value
  // filled in after the compile.
  struct SCase
  {
    const char *mBody;
    int mGenTC, mColorOp, mForceOpaque;
    const char *mMessage;
  };
  const SCase cases[] = {
    {"TexGen = Environment", EGTC_Environment, 0, 0, nullptr},
    {"TexGen = SphereMap", EGTC_SphereMap, 0, 0, nullptr},
    {"tcGen = SphereMapEnvironment", EGTC_SphereMapEnvironment, 0, 0, nullptr},
    {"tcGen = lightmap", EGTC_Lightmap, 0, 0, nullptr},
    {"TexGen = Texture", EGTC_Base, 0, 0, nullptr},
    {"TexGen = Base", EGTC_Base, 0, 0, nullptr},
    {"TexGen = Sphere", 0, 0, 0, "unknown TexGen parameter 'Sphere' in Effector 'Test'\n"},
    {"tcGen", 0, 0, 0, "missing parameters for TexGen in Effector 'Test' (Skipping)\n"},
    {"TexColorOp = BlendDiffuseAlpha", 0, ECO_BlendDiffuseAlpha, 0, nullptr},
    {"TexColorOp = Modulate", 0, ECO_Modulate, 0, nullptr},
    {"TexColorOp = Modulate4X", 0, ECO_Modulate4X, 0, nullptr},
    {"TexColorOp = modulate2x", 0, ECO_Modulate2X, 0, nullptr},
    {"TexColorOp = Add", 0, ECO_Add, 0, nullptr},
    {"TexColorOp = AddSigned", 0, ECO_AddSigned, 0, nullptr},
    {"TexColorOp = AddSigned2X", 0, ECO_AddSigned2X, 0, nullptr},
    {"TexColorOp = BumpEnvMap", 0, ECO_BumpEnvMap, 0, nullptr},
    {"TexColorOp = SelectArg1", 0, ECO_SelectArg1, 0, nullptr},
    {"TexColorOp = Subtract", 0, 0, 0,
     "unknown TexColorOp parameter 'Subtract' for TexColorOp in Effector 'Test' (Skipping)\n"},
    {"TexColorOp", 0, 0, 0, "missing parameters for TexColorOp in Effector 'Test' (Skipping)\n"},
    {"ForceOpaque", 0, 0, 1, nullptr},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    SEffector *ef = mfCompile(std::string("Layer { Map = a ") + c.mBody + " }");
    STexLayer *u = sfUnit(ef);
    ASSERT_NE(u, nullptr);
    // The post-compile pass fills the colour operation and the source, and
    // turns base and lightmap sources into shared ones.
    int genTC = c.mGenTC == EGTC_None || c.mGenTC == EGTC_Base || c.mGenTC == EGTC_Lightmap ? EGTC_Shared : c.mGenTC;
    EXPECT_EQ(u->eGenTC, genTC);
    // A body that names no operation, or an unknown one such as Subtract, ends with Modulate.
    EXPECT_EQ(u->mColorOp, c.mColorOp ? c.mColorOp : ECO_Modulate);
    EXPECT_EQ(u->mbForceOpaque, c.mForceOpaque);
    // ForceOpaque is recorded twice, on the unit and as a bit on the effector. Both sides are
    // turned into booleans, as the bit's value need not be 1.
    EXPECT_EQ((ef->mFlags2 & EF2_FORCEOPAQUE) != 0, c.mForceOpaque != 0);
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
    CEffector::mfDelete(ef);
  }
}

// Cloud values live in the layer, but sky colours go into static tables of CEffector indexed by
// layer number. They are therefore read from the class, and a later compile can overwrite them.
TEST_F(Layers, CloudsAndSkyColours)
{
  gbBGRA = 1;
  SEffector *ef = mfCompile("Layer { Map = a CloudsDepth = 2 CloudsSize = 3 CloudsSpeed = 4 }\n"
                            "Layer { Map = b Blend ( ONE ONE ) SkyPointColor ( 1 0 0 ) SkyCornerColor ( 0 1 0 )\n"
                            "  SkySmoothCornerColor0 ( 0 0 1 ) SkySmoothCornerColor1 = Red }");
  ASSERT_EQ(ef->mLayers.Num(), 2);
  EXPECT_FLOAT_EQ(ef->mLayers[0].mCloudsDepth, 2);
  EXPECT_FLOAT_EQ(ef->mLayers[0].mCloudsSize, 3);
  EXPECT_FLOAT_EQ(ef->mLayers[0].mCloudsSpeed, 4);
  // Layer 1's entries, red and blue exchanged for the device.
  EXPECT_FLOAT_EQ(CEffector::mSkyPointColors[1].b, 1);
  EXPECT_FLOAT_EQ(CEffector::mSkyPointColors[1].r, 0);
  EXPECT_FLOAT_EQ(CEffector::mSkyCornerColors[1].g, 1);
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothCornerColors0[1].r, 1);
  EXPECT_FLOAT_EQ(CEffector::mSkySmoothCornerColors1[1].b, 1);
  EXPECT_FLOAT_EQ(CEffector::mSkyPointColors[0].r, 0) << "layer 0's entry is untouched";

  // A keyword without a value is logged and reading goes on with the next one, so one body yields
  // all seven messages in written order. The cloud messages name the layer and the sky ones do
  // not.
  mfCompile("Layer { Map = a CloudsDepth CloudsSize CloudsSpeed SkyPointColor SkyCornerColor "
            "SkySmoothCornerColor0 SkySmoothCornerColor1 }");
  std::vector<std::string> expect = {
    "missing CloudsDepth argument for layer 0 in Effector 'Test'\n",
    "missing CloudsSize argument for layer 0 in Effector 'Test'\n",
    "missing CloudsSpeed argument for layer 0 in Effector 'Test'\n",
    "missing SkyPointColor argument in Effector 'Test'\n",
    "missing SkyCornerColor argument in Effector 'Test'\n",
    "missing SkySmoothCornerColor0 argument in Effector 'Test'\n",
    "missing SkySmoothCornerColor1 argument in Effector 'Test'\n"};
  EXPECT_EQ(mfLevel(3), expect);
}

// The sky tables have entries for layers 0 to 7. A ninth layer must still compile as a layer, and
// only its sky colour is refused, with a log line.
TEST_F(Layers, SkyColoursPastTheEighthLayerAreIgnored)
{
  std::string body;
  // Builds layers 0 to 8. Equal channels keep the result independent of any exchange of red and
  // blue.
  for (int i = 0; i < 9; i++)
    body += "Layer { Map = a Blend ( ONE ONE ) SkyPointColor ( 0.5 0.5 0.5 ) }\n";
  // Copied before the compile. The text sets no corner colour, so a change here afterwards can
  // only come from a stray write by the point colours.
  SColorF guard = CEffector::mSkyCornerColors[0];
  SEffector *ef = mfCompile(body);
  EXPECT_EQ(ef->mLayers.Num(), 9);
  // Layer 7 owns the last entry and must still be written, which pins the limit from below.
  EXPECT_FLOAT_EQ(CEffector::mSkyPointColors[7].r, 0.5f);
  EXPECT_FLOAT_EQ(CEffector::mSkyCornerColors[0].r, guard.r) << "no write past the table";
  EXPECT_TRUE(host().mLog.mfHas(CHostLog::LK_Log,
                                "SkyPointColor for layer 8 in Effector 'Test' ignored (sky colours exist for layers 0 to 7)"));
}

// The type decides whether the layer survives and how its texture is loaded. Bump and environment
// layers need a matching renderer feature; without it they vanish with no load and no message. An
// unknown or missing type is logged and treated as Base.
TEST_F(Layers, TexTypes)
{
  struct SCase
  {
    const char *mBody;
    // Renderer features for this row. The same word, Bump, gives no layer with 0 and one layer
    // with RFT_BUMP_DOT3.
    int mFeatures;
    int mLayers; // 0 when dropped
    // Bump and environment maps pass a user value of their own, 0xa0 or 0xb0, where other types
    // pass the layer state 0x100. The load type is 0 for Base.
    int mTexType, mUser, mLoadType;
    bool mBump;
    const char *mMessage;
  };
  const SCase cases[] = {
    {"TexType = Base", 0, 1, ETT_Base, 0x100, 0, false, nullptr},
    {"TexType = Normal", 0, 1, ETT_Normal, 0x100, ETT_Normal, false, nullptr},
    {"TexType = Bump", 0, 0, 0, 0, 0, false, nullptr},
    {"TexType = Environment", 0, 0, 0, 0, 0, false, nullptr},
    {"TexType = Bump", RFT_BUMP_DOT3, 1, ETT_Bump, 0xa0, ETT_Bump, true, nullptr},
    {"TexType = Envmap", RFT_BUMP_EMBM, 1, ETT_Env, 0xb0, ETT_Env, true, nullptr},
    {"TexType = Sphere", 0, 1, ETT_Base, 0x100, 0, false,
     "unknown TexType argument (Sphere) for layer 0 in Effector 'Test'\n"},
    {"TexType", 0, 1, ETT_Base, 0x100, 0, false, "missing TexType argument for layer 0 in Effector 'Test'\n"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mBody);
    // Set for every row, so that a feature from the row before cannot keep a layer alive.
    mR->mFeatures = c.mFeatures;
    SEffector *ef = mfCompile(std::string("Layer { Map = a ") + c.mBody + " }");
    ASSERT_EQ(ef->mLayers.Num(), c.mLayers);
    EXPECT_EQ((ef->mFlags & EF_BUMP) != 0, c.mBump);
    // Only a surviving layer has a unit to look at. For a dropped one the test is that the
    // renderer was never asked for a picture.
    if (c.mLayers) {
      EXPECT_EQ(sfUnit(ef)->mTexType, c.mTexType);
      ASSERT_EQ(mR->mCalls.size(), 1u);
      EXPECT_EQ(mR->mCalls[0].mUser, c.mUser);
      EXPECT_EQ(mR->mCalls[0].mType, c.mLoadType);
    } else
      EXPECT_TRUE(mR->mCalls.empty());
    std::vector<std::string> expect;
    if (c.mMessage)
      expect.push_back(c.mMessage);
    EXPECT_EQ(mfLevel(3), expect);
    CEffector::mfDelete(ef);
  }
}

// A cube map turns one Map name into six loads by adding an underscore and a face suffix. The unit
// holds one picture, the first face, so the order of the loads matters.
TEST_F(Layers, CubeMapsLoadSixFacesAndKeepTheFirst)
{
  SEffector *ef = mfCompile("Layer { Map = env/room TexType = Cube AlphaFunc = GE128 }");
  const char *faces[] = {"xpos", "xneg", "ypos", "yneg", "zpos", "zneg"};
  ASSERT_EQ(mR->mCalls.size(), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(mR->mCalls[i].mName, std::string("env/room_") + faces[i]);
    EXPECT_EQ(mR->mCalls[i].mType, ETT_Cube);
    // The faces use FT_FULLRES alone. AlphaFunc = GE128 is in the text to show that the 0x4000000
    // it adds to a plain load does not get in here.
    EXPECT_EQ(mR->mCalls[i].mFlags, (uint32_t)FT_FULLRES);
  }
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("env/room_xpos", ETT_Cube));
  EXPECT_EQ(sfUnit(ef)->mTexType, ETT_Cube);
  // Composed names keep to their room.
  mfCompile("Layer { Map = " + std::string(120, 'c') + " TexType = Cube }");
  ASSERT_EQ(mR->mCalls.size(), 6u);
  for (auto &c : mR->mCalls)
    EXPECT_EQ(c.mName.size(), 63u);
}

// $WhiteImage and $Lightmap select ready pictures without a load, in any letter case. Lightmap
// takes the effector's own picture when it has one and otherwise the white texture.
TEST_F(Layers, SpecialMapNames)
{
  STexPic lightmap = {};
  SEffector *ef = mfCompile("Layer { Map = $WHITEIMAGE }");
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mpWhiteTexture);
  EXPECT_TRUE(mR->mCalls.empty());

  // The lightmap must be on the effector before its text is compiled, so this one is allocated,
  // named and compiled by hand instead of through the helper.
  ef = CEffector::mfAlloc(EEF_World, -1);
  snprintf(ef->mName, sizeof(ef->mName), "World");
  ef->mpLightmap = &lightmap;
  char text[] = "Layer { Map = $Lightmap }";
  CEffector::mfCompile(ef, text);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, &lightmap);

  // Without a lightmap both kinds fall back to white, but the message is for EEF_World only. The
  // mesh compile below must stay silent.
  ef = mfCompile("Layer { Map = $lightmap }", EEF_World);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mpWhiteTexture);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"$Lightmap specified in 'Test', no lightmap found in Level "
                                                   "file (probably need to rebuild)\n"}));
  ef = mfCompile("Layer { Map = $Lightmap }", EEF_Mesh);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mpWhiteTexture);
  EXPECT_TRUE(mfLevel(3).empty());
}

// The two names take their source from the layer before. $AutoProc creates an empty texture of
// that picture's size, and $AutoPic loads the same picture name again with the bump type. Both
// need TexType = Bump and are refused for layer 0, with a message at level 5, not 3.
TEST_F(Layers, AutomaticBumpTextures)
{
  mR->mFeatures = RFT_BUMP_DOT3;
  // Gives the picture different sides, so an exchange of width and height would show in the
  // created texture.
  mR->mSizes["rock"] = {256, 128};
  // Layer 0 cannot take its picture from a layer before it.
  SEffector *ef = mfCompile("Layer { Map = $AutoProc TexType = Bump }");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_EQ(mfLevel(5), (std::vector<std::string>{"$AutoProc map name specified for Layer 0 in Effector 'Test'\n"}));
  ef = mfCompile("Layer { Map = $AutoPic TexType = Bump }");
  EXPECT_EQ(mfLevel(5), (std::vector<std::string>{"$AutoPic map name specified for Layer 0 in Effector 'Test'\n"}));

  ef = mfCompile("Layer { Map = rock }\nLayer { Map = $AutoProc TexType = Bump Blend ( ONE ONE ) }",
                 EEF_System, "Wall");
  ASSERT_EQ(ef->mLayers.Num(), 2);
  // The first call is the load of "rock", the second the texture made from it.
  ASSERT_EQ(mR->mCalls.size(), 2u);
  // Refers into the call list, so it is good only until the next compile starts that list anew.
  const auto &create = mR->mCalls[1];
  EXPECT_EQ(create.mOp, "create");
  // The effector's name is put in front, "Wall" here, so that two effectors do not share one
  // created texture.
  EXPECT_EQ(create.mName, "Wall_$AutoProc");
  EXPECT_EQ(create.mWidth, 256);
  EXPECT_EQ(create.mHeight, 128);
  EXPECT_EQ(create.mFlags, (uint32_t)(0x10000 | 0x40000));
  EXPECT_EQ(create.mUser, 0xa0);
  EXPECT_EQ(mR->mLastByte, 0) << "the data covers the whole upload and is zeroed";
  EXPECT_TRUE(ef->mFlags & EF_AUTOPROC);
  EXPECT_EQ(sfUnit(ef, 1)->mTexType, ETT_Bump);

  ef = mfCompile("Layer { Map = rock }\nLayer { Map = $autopic TexType = Bump Blend ( ONE ONE ) }");
  ASSERT_EQ(mR->mCalls.size(), 2u);
  EXPECT_EQ(mR->mCalls[1].mOp, "load");
  EXPECT_EQ(mR->mCalls[1].mName, "rock");
  EXPECT_EQ(mR->mCalls[1].mType, ETT_Bump);
  EXPECT_TRUE(ef->mFlags & EF_AUTOPIC);

  // With another type the names are ordinary.
  ef = mfCompile("Layer { Map = $AutoPic }");
  EXPECT_EQ(mR->mCalls.at(0).mName, "$AutoPic");
}

// An earlier layer may exist and still have no texture. Then the layer is refused with a return of
// 0. The two names log different messages: $AutoPic reports the missing texture, $AutoProc the
// missing layer.
TEST_F(Layers, AutoPicNeedsThePreviousTexture)
{
  mR->mFeatures = RFT_BUMP_DOT3;
  SEffector *ef = mfCompile("Layer { Map = rock }");
  // Clear the first layer's texture, then compile the next layer into it.
  sfUnit(ef)->mpTexPic = nullptr;
  // mfCompileLayer is called directly here, so the log is emptied by hand before each call to keep
  // the messages apart.
  host().mLog.mEntries.clear();
  char text[] = "Map = $AutoPic TexType = Bump";
  EXPECT_EQ(CEffector::mfCompileLayer(ef, 1, text, nullptr), 0);
  EXPECT_EQ(mfLevel(5), (std::vector<std::string>{"Missing Layer texture 0 in Effector 'Test'\n"}));
  char text2[] = "Map = $AutoProc TexType = Bump";
  host().mLog.mEntries.clear();
  EXPECT_EQ(CEffector::mfCompileLayer(ef, 1, text2, nullptr), 0);
  EXPECT_EQ(mfLevel(5), (std::vector<std::string>{"Missing Layer 0 in Effector 'Test'\n"}));
}

namespace {
// Holds just the description that the compiler asks for. Its address is handed out as a
// CTexProcedure pointer and turned back in sProcInfo, so nothing may use it as a real
// CTexProcedure.
struct SLayerFakeProc
{
  SEfProcInfo mInfo;
};
// The two 64s and the two 32s are the sizes a picture must match. Water and sparks also differ in
// their first two numbers, and the test expects a different kind of load for each.
SLayerFakeProc sWater = {{3, 0x8, 64, 64, "Pool"}};
SLayerFakeProc sSparks = {{5, 0, 32, 32, "Fire"}};
// Looks names up without regard to case and returns null for others, which the compiler must take
// as no procedure. The EXPECT checks that it passes 0 as the kind.
CTexProcedure *sProcForName(const char *name, int kind)
{
  EXPECT_EQ(kind, 0);
  if (!strcasecmp(name, "Pool"))
    return (CTexProcedure *)&sWater;
  if (!strcasecmp(name, "Fire"))
    return (CTexProcedure *)&sSparks;
  return nullptr;
}
void sProcInfo(CTexProcedure *p, SEfProcInfo *info) { *info = ((SLayerFakeProc *)p)->mInfo; }
} // namespace

// A procedure is attached only when it is known, its picture loads and the sizes agree. If the
// picture fails or has the wrong size, the layer stays with the no-texture picture and no
// procedure.
TEST_F(Layers, ProcedureTextures)
{
  gEfCompilerOps.mpfnProcForName = sProcForName;
  gEfCompilerOps.mpfnProcInfo = sProcInfo;
  mR->mSizes["water/pool"] = {64, 64};
  mR->mSizes["fx/fire"] = {32, 32};
  mR->mSizes["water/small"] = {32, 32};
  mR->mSizes["T00/white"] = {64, 64};
  // Needed for the palette load below; Fire gets an ordinary load even with the feature present.
  mR->mFeatures = RFT_PALETTED_TEXTURES;

  SEffector *ef = mfCompile("Layer { Map = water/pool Procedure = Pool }");
  ASSERT_EQ(mR->mCalls.size(), 1u);
  EXPECT_EQ(mR->mCalls[0].mOp, "pal");
  EXPECT_EQ(mR->mCalls[0].mFlags, (uint32_t)FT_HWPALETTE);
  EXPECT_EQ(mR->mCalls[0].mUser, 0x100);
  EXPECT_EQ(sfUnit(ef)->mpProcedure, (CTexProcedure *)&sWater);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mfTexture("water/pool"));

  ef = mfCompile("Layer { Map = fx/fire Procedure 'Fire' }");
  EXPECT_EQ(mR->mCalls.at(0).mFlags, 3u) << "sparks without mipmaps, no palette";

  // With a procedure, $WhiteImage is no longer the shared white texture but a load of "T00/white",
  // whose size is set above to fit Pool.
  ef = mfCompile("Layer { Map = $Whiteimage Procedure = Pool NoMipmaps }");
  EXPECT_EQ(mR->mCalls.at(0).mName, "T00/white");
  EXPECT_EQ(mR->mCalls.at(0).mFlags, 0u);
  EXPECT_EQ(sfUnit(ef)->mpProcedure, (CTexProcedure *)&sWater);

  // The picture is 32 by 32 and Pool is 64 by 64, so both the procedure and the picture are given
  // up.
  ef = mfCompile("Layer { Map = water/small Procedure = Pool }");
  EXPECT_EQ(sfUnit(ef)->mpProcedure, nullptr);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mpNoTexture);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Texture 'water/small' size not correspond to Procedure 'Pool' "
                                                   "size in Effector 'Test'\n"}));

  mR->mNull.insert("water/none");
  ef = mfCompile("Layer { Map = water/none Procedure = Pool }");
  EXPECT_EQ(ef->mLayers.Num(), 1) << "the no-texture picture stands in";
  EXPECT_EQ(sfUnit(ef)->mpProcedure, nullptr);
  EXPECT_EQ(sfUnit(ef)->mpTexPic, mR->mpNoTexture);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Couldn't load ProcTexture 'water/none' in Effector 'Test'\n"}));

  // The two failures differ: an unknown name gives an ordinary load without a message, while a
  // keyword without a name is logged. Only layer 1 may therefore appear in the log.
  ef = mfCompile("Layer { Map = a Procedure = Unknown }\nLayer { Map = b Blend ( ONE ONE ) Procedure }");
  EXPECT_EQ(sfUnit(ef)->mpProcedure, nullptr);
  EXPECT_EQ(mR->mCalls.at(0).mOp, "load");
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing Procedure argument for layer 1 in Effector 'Test'\n"}));
}

// Separates a texture replaced by a default from one that failed. The first keeps the layer and
// logs nothing at level 3; the second, marked FT_NOTLOADED or asked for with no name, drops the
// layer.
TEST_F(Layers, MissingAndFailedTextures)
{
  mR->mMissing.insert("textures/typo");
  SEffector *ef = mfCompile("Layer { Map = textures/typo }");
  ASSERT_EQ(ef->mLayers.Num(), 1) << "a default texture is a texture";
  EXPECT_TRUE(mfLevel(3).empty());

  ef = mfCompile("Layer { Blend ( ONE ONE ) }");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Couldn't load Texture '' in Effector 'Test'\n"}));

  // mfTexture gives the record for this name, so the mark is already there when the compile loads
  // it.
  mR->mfTexture("textures/odd")->mTexFlags |= FT_NOTLOADED;
  ef = mfCompile("Layer { Map = textures/odd }");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Couldn't load Texture 'textures/odd' in Effector 'Test'\n"}));

  // The name has to reach the renderer as plain text. Used as a printf format, it would read
  // arguments that do not exist.
  ef = mfCompile("Layer { Map = %s%s%n }");
  EXPECT_EQ(mR->mCalls.at(0).mName, "%s%s%n");
}

TEST_F(Layers, MapMessagesAndLimits)
{
  SEffector *ef = mfCompile("Layer { Mapping = rock }");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  // "Map" is a prefix of the word: no value, the rest of the line is no
  // keyword, and the finished layer has no texture to load.
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing Map argument for layer 0 in Effector 'Test'\n",
                                                   "Found token 'ping = rock ' which was not one of the list (Skipping).\n",
                                                   "Couldn't load Texture '' in Effector 'Test'\n"}));

  // 300 characters are cut to 127 for the load, while the message still shows the full name.
  std::string longName(300, 'n');
  ef = mfCompile("Layer { Map = " + longName + " }");
  ASSERT_EQ(mR->mCalls.size(), 1u);
  EXPECT_EQ(mR->mCalls[0].mName, std::string(127, 'n'));
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Map name '" + longName + "' too long for layer 0 in Effector "
                                                   "'Test' (cut to 127 characters)\n"}));
}

// What was read before the unknown word is kept. DepthMask after Blend would have made the state
// 0x122, so 0x22 proves that reading stopped. The message holds the rest of that line only, not
// the lines below it.
TEST_F(Layers, AnUnknownWordEndsTheBlockButTheLayerIsFinished)
{
  SEffector *ef = mfCompile("Layer {\n Map = a\n Blend ( ONE ONE )\n Sparkle = 4\n DepthMask\n}");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_EQ(ef->mLayers[0].mState, 0x22u) << "DepthMask after the unknown word is not read";
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{"Found token 'Sparkle = 4' which was not one of the list (Skipping).\n"});
}

// With a record as last argument, mfCompileLayer adds a texture unit to that record on each call
// and leaves the effector's own layers alone. Both calls pass layer number 0 and still give two
// units.
TEST_F(Layers, ShadeLayersCompileIntoTheGivenRecord)
{
  SEffector *ef = mfCompile("");
  SEfLayer shade;
  // The record starts as all zero bytes, so its unit list is empty before the first call adds to
  // it.
  memset((void *)&shade, 0, sizeof(shade));
  char t1[] = "Map = a";
  char t2[] = "Map = b Blend ( ONE ONE )";
  EXPECT_EQ(CEffector::mfCompileLayer(ef, 0, t1, &shade), 1);
  EXPECT_EQ(CEffector::mfCompileLayer(ef, 0, t2, &shade), 1);
  ASSERT_EQ(shade.mTexLayers.Num(), 2);
  // Room for exactly two units: the list grows to what it needs, with no spare places.
  EXPECT_EQ(shade.mTexLayers.mnMax, 2);
  EXPECT_EQ(shade.mTexLayers[1]->mpTexPic, mR->mfTexture("b"));
  EXPECT_EQ(ef->mLayers.Num(), 0);
  // The record belongs to the test and not to the effector, so its units must be released here.
  shade.mfRelease();
}
