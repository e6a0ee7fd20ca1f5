// The pass that finishes every effector: sort classes, defaults, the
// automatic lightmap layer, fog kinds, the texture-unit merges, vertex types
// and the sort key.
#include "ConsoleVars.h"
#include "EfCompilerTestSupport.h"
#include "RendElement.h"

namespace {

// Tests either compile a script through mfCompile or build an effector by hand with the helpers
// here and call mfPostCompile on it. The second way reaches states and flags directly, without
// going through the parser.
class PostCompile : public CompilerTest
{
protected:
  void TearDown() override
  {
    // Tests put addresses of local textures into gLightmaps, and these are stale once the test
    // body has returned. The globals are therefore cleared before the base class tears down the
    // rest, and the next test starts from the defaults.
    memset(gLightmaps, 0, sizeof(gLightmaps));
    gNumLightmaps = 0;
    CV_r_NoLightCalc.mVarInt = 0;
    gSystemInfo.mMapToolMode = 0;
    CompilerTest::TearDown();
  }

  // A bare effector to run the pass on directly.
  SEffector *mfBare(int kind)
  {
    SEffector *ef = CEffector::mfAlloc(kind, -1);
    // EXPECT and not ASSERT, because the fatal form returns without a value and so compiles in
    // void functions alone.
    EXPECT_NE(ef, nullptr);
    return ef;
  }
  // Appends a layer with one unit showing tex.
  static SEfLayer &sfAddLayer(SEffector *ef, uint32_t state, STexPic *tex, int texType = 0)
  {
    // Growing may move the layers, so treat the returned reference as good until the next layer is
    // added or the pass runs. Callers set their extra fields at once for that reason.
    ef->mLayers.Grow(1);
    SEfLayer &l = ef->mLayers[ef->mLayers.Num() - 1];
    // The new slot is cleared before mfAddTexLayers works on it, so that its unit list and
    // pointers start out empty. The cast to void * tells the compiler that overwriting a class
    // type bytewise is intended.
    memset((void *)&l, 0, sizeof(l));
    l.mState = state;
    l.mfAddTexLayers(1);
    l.mTexLayers[0]->mpTexPic = tex;
    l.mTexLayers[0]->mTexType = texType;
    return l;
  }
  // Comes from the engine's allocator like the other parts of a layer. The tests hang it on a
  // layer and do not free it themselves.
  static SWaveForm *sfWave()
  {
    SWaveForm *w = (SWaveForm *)gfAllocZero(sizeof(SWaveForm), "new");
    w->mWaveType = EWF_Sin;
    return w;
  }
};

// An effector without a script gets its layers from the pass. The same surface is built twice,
// first as two drawing passes and then, with multitexture, as one layer with two units.
TEST_F(PostCompile, ScriptlessLightmappedWorldSurface)
{
  STexPic lm = {};
  gLightmaps[0] = &lm;
  gNumLightmaps = 1;
  // Without multitexture: the lightmap layer, then the texture modulated over it.
  SEffector *ef = CEffector::mfForName("Rock", 0, EEF_World, 0);
  ASSERT_NE(ef, nullptr);
  ASSERT_EQ(ef->mLayers.Num(), 2);
  SEfLayer &l0 = ef->mLayers[0], &l1 = ef->mLayers[1];
  // The first layer fills the frame and writes depth. The second multiplies what is already there
  // by its own colour: source times destination plus nothing. A lightmap value of 0.5 under a
  // texture value of 0.8 gives 0.4.
  EXPECT_EQ(l0.mState, GS_DEPTHWRITE);
  ASSERT_EQ(l0.mTexLayers.Num(), 1);
  EXPECT_EQ(l0.mTexLayers[0]->mpTexPic, &lm);
  EXPECT_EQ(l0.mTexLayers[0]->mbLightmap, 1);
  EXPECT_EQ(l0.mTexLayers[0]->mColorOp, ECO_Modulate);
  EXPECT_EQ(l1.mState, GS_BLSRC_DSTCOL | GS_BLDST_ZERO);
  EXPECT_EQ(l1.mTexLayers[0]->mpTexPic, mR->mfTexture("Rock"));
  EXPECT_EQ(l1.mFogKind, 0) << "layer 0 does not blend";
  EXPECT_EQ(ef->eSort, ES_Opaque);
  EXPECT_TRUE(ef->mFlags & EF_LIGHTMAPPED);
  EXPECT_TRUE(ef->mFlags & EF_LIGHTMAPUNIT);
  EXPECT_EQ(ef->mpLightmap, &lm);
  // Each source only on first units: both keep their own coordinates.
  EXPECT_EQ(ef->mVertexType, EVT_BASE | EVT_LIGHTMAP | EVT_COLORS);
  EXPECT_EQ(l0.mTexLayers[0]->eGenTC, EGTC_Lightmap);
  EXPECT_EQ(l1.mTexLayers[0]->eGenTC, EGTC_Base);
  EXPECT_FALSE(ef->mFlags & EF_MULTITEXTURE);
  EXPECT_FALSE(ef->mFlags2 & EF2_SINGLEPASS);

  // With multitexture the two become one layer: texture first, lightmap second.
  mR->mFeatures = RFT_MULTITEXTURE;
  SEffector *mt = CEffector::mfForName("Stone", 0, EEF_World, 0);
  ASSERT_NE(mt, nullptr);
  ASSERT_EQ(mt->mLayers.Num(), 1);
  SEfLayer &m = mt->mLayers[0];
  ASSERT_EQ(m.mTexLayers.Num(), 2);
  EXPECT_EQ(m.mTexLayers[0]->mpTexPic, mR->mfTexture("Stone"));
  EXPECT_EQ(m.mTexLayers[0]->mbLightmap, 0);
  EXPECT_EQ(m.mTexLayers[1]->mpTexPic, &lm);
  EXPECT_EQ(m.mTexLayers[1]->mbLightmap, 1);
  // The multiplying blend is gone: the product is now formed between the units, and the merged
  // layer is drawn as an opaque one that writes depth.
  EXPECT_EQ(m.mState, GS_DEPTHWRITE);
  EXPECT_TRUE(mt->mFlags & EF_MULTITEXTURE);
  // Once the two sources sit in one layer, both take the vertex's shared coordinates, in contrast
  // to the two-layer case above.
  EXPECT_EQ(mt->mVertexType, EVT_BASESHARED | EVT_LMSHARED | EVT_COLORS);
  EXPECT_EQ(m.mRGBGen, ERGB_Shared);
  EXPECT_EQ(m.mAlphaGen, EALPHA_Shared);
  EXPECT_TRUE(mt->mFlags2 & EF2_SINGLEPASS);
  EXPECT_TRUE(mt->mFlags2 & EF2_OPAQUESORT);
  // The sort class fills the top four bits and the effector index starts at bit 7, so keys compare
  // by class first and by index second. Index 5 contributes 5 << 7 = 640.
  EXPECT_EQ(mt->mSortKey, (uint32_t)ES_Opaque << 28 | (uint32_t)mt->mIndex << 7);
}

TEST_F(PostCompile, ScriptLayersGetNoLightmapLayer)
{
  STexPic lm = {};
  // The effector is set up as if a lightmap had been assigned before its script was read. A layer
  // from the script rules out the automatic one, even on a world surface.
  SEffector *ef = CEffector::mfAlloc(EEF_World, -1);
  ef->mpLightmap = &lm;
  ef->mLightmapIndex = 4;
  char body[] = "Layer { Map = a }";
  CEffector::mfCompile(ef, body);
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_TRUE(ef->mFlags & EF_SCRIPTLAYERS);
  // No unit shows the lightmap, so it is let go.
  EXPECT_EQ(ef->mpLightmap, nullptr);
  // The index 4 set above must not survive once the pointer is dropped, so it is replaced by the
  // -3 that marks this state.
  EXPECT_EQ(ef->mLightmapIndex, -3);
  EXPECT_FALSE(ef->mFlags & EF_LIGHTMAPPED);
}

// The automatic lightmap layer needs a first layer that does not blend and has no colour source
// such as FromClient. Two layers in the table mean it was added.
TEST_F(PostCompile, LightmapLayerOnlyUnderUnblendedLayers)
{
  STexPic lm = {}, tex = {};
  struct
  {
    uint32_t state;
    int rgbGen;
    int layers;
  } cases[] = {
      {GS_DEPTHWRITE, 0, 2},
      // a blend made of bits outside 0x13 is still a blend
      {GS_BLSRC_ONEMINUSDSTCOL | GS_BLDST_ONE, 0, 1},
      {GS_BLSRC_ONE | GS_BLDST_ONE, 0, 1},
      {GS_DEPTHWRITE, ERGB_FromClient, 1},
  };
  for (auto &c : cases) {
    // EF_SCRIPTLAYERS stays clear on this hand-made effector, otherwise the lightmap layer would
    // be ruled out before the state is looked at.
    SEffector *ef = mfBare(EEF_World);
    ef->mpLightmap = &lm;
    sfAddLayer(ef, c.state, &tex).mRGBGen = c.rgbGen;
    CEffector::mfPostCompile(ef);
    ASSERT_EQ(ef->mLayers.Num(), c.layers) << c.state;
    // The lightmap layer goes in front, so the layer made here is the last one in either outcome.
    int last = ef->mLayers.Num() - 1;
    EXPECT_EQ(ef->mLayers[last].mTexLayers[0]->mpTexPic, &tex);
    // Without a lightmap below it the layer keeps its state. With one it has to be turned into a
    // blend, as the scriptless case shows.
    if (c.layers == 1) {
      EXPECT_EQ(ef->mLayers[0].mState, c.state);
    }
    CEffector::mfDelete(ef);
  }
}

// A blended layer 0 makes the effector a banner, or see-through when it also writes depth, unless
// the script gives a sort class. The pair of blend factors picks the fog kind: DST_COLOR with ONE
// gets none, while the other pairs here do.
TEST_F(PostCompile, BlendedLayersGetSortClassAndFogKind)
{
  struct
  {
    const char *body;
    int sort;
    int fog;
  } cases[] = {
      {"Layer { Map = a Blend ( SRC_ALPHA ONE_MINUS_SRC_ALPHA ) }", ES_Banner, EFB_Alpha},
      {"Layer { Map = a Blend ( SRC_ALPHA ONE_MINUS_SRC_ALPHA ) DepthMask }", ES_SeeThrough, EFB_Alpha},
      {"Layer { Map = a Blend ( ONE ONE ) }", ES_Banner, EFB_Color},
      {"Layer { Map = a Blend ( ONE ONE_MINUS_SRC_ALPHA ) }", ES_Banner, EFB_ColorAlpha},
      {"Layer { Map = a Blend ( DST_COLOR ZERO ) }", ES_Banner, EFB_Color},
      {"Layer { Map = a Blend ( ZERO SRC_COLOR ) }", ES_Banner, EFB_Color},
      {"Layer { Map = a Blend ( ZERO ONE_MINUS_SRC_COLOR ) }", ES_Banner, EFB_Color},
      {"Layer { Map = a Blend ( ONE_MINUS_SRC_ALPHA SRC_ALPHA ) }", ES_Banner, EFB_Alpha},
      {"Layer { Map = a Blend ( DST_COLOR ONE ) }", ES_Banner, 0},
      {"Layer { Map = a Blend ( ONE ONE ) CloudsDepth = 2 }", ES_Banner, -1},
      {"Layer { Map = a }", ES_Opaque, 0},
      {"Params { Sort = 3 } Layer { Map = a Blend ( ONE ONE ) }", ES_Additive, EFB_Color},
      {"Layer { Map = a NoDepthTest }", ES_Opaque, 0}, // settled by the final default
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    SEffector *ef = mfCompile(c.body);
    ASSERT_EQ(ef->mLayers.Num(), 1);
    EXPECT_EQ(ef->eSort, c.sort);
    // A fog value of -1 in the table means the layer carries a clouds depth, which is checked in
    // place of the fog kind.
    if (c.fog >= 0) {
      EXPECT_EQ(ef->mLayers[0].mFogKind, c.fog);
    } else {
      EXPECT_EQ(ef->mLayers[0].mCloudsDepth, 2.0f) << "a clouds depth is kept";
    }
    EXPECT_EQ(ef->mSortKey >> 28, (uint32_t)c.sort);
    // Classes up to and including ES_Opaque get the opaque flag, later ones do not.
    EXPECT_EQ((ef->mFlags2 & EF2_OPAQUESORT) != 0, c.sort <= ES_Opaque);
    EXPECT_FALSE(ef->mFlags2 & EF2_FOGONLY);
  }
  // A layer after an opaque layer 0 gets no fog kind.
  SEffector *two = mfCompile("Layer { Map = a } Layer { Map = b Blend ( ONE ONE ) }");
  ASSERT_EQ(two->mLayers.Num(), 2);
  EXPECT_EQ(two->mLayers[1].mFogKind, 0);
  EXPECT_EQ(two->eSort, ES_Opaque);
}

// Flags choose the class when none is given, and a given class can set a flag in return:
// EF_POLYGONOFFSET leads to ES_Decal and ES_Decal leads to EF_POLYGONOFFSET. With both fog-only
// and sky set, fog-only wins the class but the sky draw routine is still installed.
TEST_F(PostCompile, FlagsDecideSortClassAndDrawRoutine)
{
  STexPic tex = {};
  struct
  {
    uint32_t flags;
    int sort;
    int wantSort;
    uint32_t wantFlags;
    uint32_t wantFlags2;
    TDrawFunc draw;
  } cases[] = {
      {EF_SKY, 0, ES_Sky, EF_SKY, EF2_OPAQUESORT, gfTestDraw3},
      {EF_POLYGONOFFSET, 0, ES_Decal, EF_POLYGONOFFSET, 0, nullptr},
      {0, ES_Decal, ES_Decal, EF_POLYGONOFFSET, 0, nullptr},
      {EF_FOGONLY, 0, ES_FogOnly, EF_FOGONLY, EF2_FOGONLY, nullptr},
      {EF_FOGONLY | EF_SKY, 0, ES_FogOnly, EF_FOGONLY, EF2_FOGONLY, gfTestDraw3},
      {0, ES_Additive, ES_Additive, 0, 0, nullptr},
      {0, ES_Nearest, ES_Nearest, 0, 0, nullptr},
      {0, ES_Portal, ES_Portal, 0, EF2_OPAQUESORT, nullptr},
  };
  for (auto &c : cases) {
    SEffector *ef = mfBare(EEF_System);
    ef->mFlags = c.flags;
    ef->eSort = c.sort;
    // The additive layer would make an undecided effector a banner. That no row ends as one shows
    // that flags and given classes take precedence over the blend.
    sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &tex);
    // Remembers the routine the effector was allocated with. A null draw entry in the table means
    // the pass must leave it alone.
    TDrawFunc before = ef->mpDrawFunc;
    uint32_t key = CEffector::mfPostCompile(ef);
    EXPECT_EQ(ef->eSort, c.wantSort) << c.flags << " " << c.sort;
    EXPECT_EQ(ef->mFlags & c.wantFlags, c.wantFlags);
    EXPECT_EQ(ef->mFlags2 & (EF2_OPAQUESORT | EF2_FOGONLY), c.wantFlags2) << c.flags << " " << c.sort;
    EXPECT_EQ(ef->mpDrawFunc, c.draw ? c.draw : before);
    // The returned key and the stored one must be the same number.
    EXPECT_EQ(key, (uint32_t)c.wantSort << 28 | (uint32_t)ef->mIndex << 7);
    EXPECT_EQ(ef->mSortKey, key);
    if (c.flags & EF_FOGONLY) {
      // This same blend gives EFB_Color in an effector that is not fog-only.
      EXPECT_EQ(ef->mLayers[0].mFogKind, 0) << "fog-only layers get no fog kind";
    }
    CEffector::mfDelete(ef);
  }
}

// A fixed colour that changes nothing becomes an identity. For RGB all four bytes must be 255, so
// {255, 255, 254, 255} stays fixed. For alpha the fourth byte alone decides, so {0, 0, 0, 255}
// qualifies. With r_NoLightCalc on, the diffuse and specular lighting sources fall back to 0, but
// LightingDiffuseSpecular is left as it is.
TEST_F(PostCompile, LayerDefaults)
{
  STexPic tex = {};
  struct
  {
    int rgbGen, alphaGen;
    uint8_t rgba[4];
    int noLight;
    int wantRGB, wantAlpha;
  } cases[] = {
      {ERGB_Fixed, 0, {255, 255, 255, 255}, 0, ERGB_Identity, 0},
      {ERGB_Fixed, 0, {255, 255, 254, 255}, 0, ERGB_Fixed, 0},
      // the translucent white of a scriptless effector stays fixed
      {ERGB_Fixed, 0, {255, 255, 255, 127}, 0, ERGB_Fixed, 0},
      {0, EALPHA_Fixed, {0, 0, 0, 255}, 0, 0, EALPHA_Identity},
      {0, EALPHA_Fixed, {0, 0, 0, 254}, 0, 0, EALPHA_Fixed},
      {ERGB_LightingDiffuse, EALPHA_LightingSpecular, {}, 0, ERGB_LightingDiffuse, EALPHA_LightingSpecular},
      {ERGB_LightingDiffuse, EALPHA_LightingSpecular, {}, 1, 0, 0},
      {ERGB_DynLightingDiffuse, EALPHA_DynLightingSpecular, {}, 1, 0, 0},
      {ERGB_LightingDiffuseSpecular, EALPHA_Wave, {}, 1, ERGB_LightingDiffuseSpecular, EALPHA_Wave},
  };
  for (auto &c : cases) {
    // The pass reads this variable while it runs, so it is set before the layer is processed.
    CV_r_NoLightCalc.mVarInt = c.noLight;
    SEffector *ef = mfBare(EEF_System);
    SEfLayer &l = sfAddLayer(ef, GS_DEPTHWRITE, &tex);
    l.mRGBGen = c.rgbGen;
    l.mAlphaGen = c.alphaGen;
    memcpy(l.mFixedRGBA, c.rgba, 4);
    CEffector::mfPostCompile(ef);
    EXPECT_EQ(ef->mLayers[0].mRGBGen, c.wantRGB) << c.rgbGen << " " << c.noLight;
    EXPECT_EQ(ef->mLayers[0].mAlphaGen, c.wantAlpha) << c.alphaGen << " " << c.noLight;
    // The unit was zeroed when added and had no operation, so the pass has to supply modulate.
    EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mColorOp, ECO_Modulate);
    CEffector::mfDelete(ef);
  }
  CV_r_NoLightCalc.mVarInt = 0;
  // A colour operation given by the script is kept.
  SEffector *ef = mfCompile("Layer { Map = a TexColorOp = Add }");
  EXPECT_EQ(sfUnit(ef)->mColorOp, ECO_Add);
}

// Normals are needed by lighting sources, by environment coordinates and by deforms. The flag on
// the effector and the bit in the vertex type must agree, or the vertices would lack data that the
// drawing expects.
TEST_F(PostCompile, NeedNormals)
{
  struct
  {
    const char *body;
    bool normals;
  } cases[] = {
      {"Layer { Map = a }", false},
      {"Layer { Map = a rgbGen = LightingDiffuse }", true},
      {"Layer { Map = a AlphaGen = LightingSpecular }", true},
      {"Layer { Map = a rgbGen = DynLightingDiffuse }", true},
      {"Layer { Map = a TexGen = Environment }", true},
      {"Layer { Map = a TexGen = Lightmap }", false},
      {"Params { DeformVertexes 'Bulge' { Div = 4 } } Layer { Map = a }", true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    SEffector *ef = mfCompile(c.body);
    EXPECT_EQ((ef->mFlags & EF_NEEDNORMALS) != 0, c.normals);
    EXPECT_EQ((ef->mVertexType & EVT_NORMALS) != 0, c.normals);
  }
}

// Vertex colours are all or nothing. One layer with a source of its own, such as the wave in the
// second row, keeps the other layers from becoming shared as well. World layers qualify without
// naming a source, while the 2D and Kind3 rows ask for FromClient in both colour and alpha. With
// no layers nothing objects, so the bit is set.
TEST_F(PostCompile, WorldColoursComeFromTheVertices)
{
  struct
  {
    int kind;
    const char *body;
    bool colours;
  } cases[] = {
      {EEF_World, "Layer { Map = a } Layer { Map = b Blend ( ONE ONE ) }", true},
      {EEF_World, "Layer { Map = a } Layer { Map = b rgbGen 'Wave' ( Type = Sin Amp = 1 ) Blend ( ONE ONE ) }", false},
      {EEF_World, "Layer { Map = a AlphaGen = Object }", false},
      {EEF_2D, "Layer { Map = a rgbGen = FromClient AlphaGen = FromClient }", true},
      {EEF_2D, "Layer { Map = a }", false},
      {EEF_Kind3, "Layer { Map = a rgbGen = FromClient AlphaGen = FromClient }", true},
      {EEF_Mesh, "Layer { Map = a }", false},
      {EEF_Mesh, "", true}, // no layers at all
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    SEffector *ef = mfCompile(c.body, c.kind);
    EXPECT_EQ((ef->mVertexType & EVT_COLORS) != 0, c.colours);
    EXPECT_EQ(mfLevel(3), std::vector<std::string>{});
    for (int i = 0; i < ef->mLayers.Num(); i++) {
      if (c.colours) {
        EXPECT_EQ(ef->mLayers[i].mRGBGen, ERGB_Shared) << i;
        EXPECT_EQ(ef->mLayers[i].mAlphaGen, EALPHA_Shared) << i;
      } else {
        EXPECT_NE(ef->mLayers[i].mRGBGen, ERGB_Shared) << i;
      }
    }
  }
}

TEST_F(PostCompile, VertexTypes)
{
  STexPic lm = {}, a = {}, b = {};
  // Base and lightmap each on first units keep their own coordinates.
  SEffector *ef = mfBare(EEF_Mesh);
  // The pass knows a lightmap unit by its texture being the effector's lightmap, so the pointer
  // must be set before it runs. EF_SCRIPTLAYERS keeps it from putting a second lightmap layer in
  // front of the one added here.
  ef->mpLightmap = &lm;
  ef->mFlags |= EF_SCRIPTLAYERS;
  sfAddLayer(ef, GS_DEPTHWRITE, &lm);
  sfAddLayer(ef, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, &a);
  CEffector::mfPostCompile(ef);
  EXPECT_EQ(ef->mVertexType, EVT_BASE | EVT_LIGHTMAP);
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->eGenTC, EGTC_Lightmap);
  EXPECT_EQ(ef->mLayers[1].mTexLayers[0]->eGenTC, EGTC_Base);
  CEffector::mfDelete(ef);

  // Base units with modifiers keep their own coordinates.
  SEffector *mods = mfCompile("Layer { Map = a tcMod { Scroll { UScroll = 1 } } }", EEF_Mesh);
  EXPECT_EQ(mods->mVertexType, EVT_BASE);
  EXPECT_EQ(sfUnit(mods)->eGenTC, EGTC_Base);
  EXPECT_FALSE(mods->mFlags2 & EF2_SINGLEPASS) << "a modifier makes it more than one pass";

  // Plain base units share the vertex coordinates.
  SEffector *plain = mfCompile("Layer { Map = a }", EEF_Mesh);
  EXPECT_EQ(plain->mVertexType, EVT_BASESHARED);
  EXPECT_EQ(sfUnit(plain)->eGenTC, EGTC_Shared);
  EXPECT_TRUE(plain->mFlags2 & EF2_SINGLEPASS);

  // Environment coordinates need neither.
  SEffector *env = mfCompile("Layer { Map = a TexGen = SphereMap }", EEF_Mesh);
  EXPECT_EQ(env->mVertexType, EVT_NORMALS);

  // Map-tool mode names the sources and converts nothing.
  gSystemInfo.mMapToolMode = 1;
  SEffector *tool = mfBare(EEF_World);
  tool->mpLightmap = &lm;
  sfAddLayer(tool, GS_DEPTHWRITE, &b);
  CEffector::mfPostCompile(tool);
  ASSERT_EQ(tool->mLayers.Num(), 2);
  EXPECT_EQ(tool->mVertexType, EVT_BASE | EVT_LIGHTMAP);
  EXPECT_EQ(tool->mLayers[0].mTexLayers[0]->eGenTC, EGTC_Lightmap);
  EXPECT_EQ(tool->mLayers[1].mRGBGen, ERGB_Identity);
  CEffector::mfDelete(tool);
  gSystemInfo.mMapToolMode = 0;

  // Formats: models use their own.
  EXPECT_EQ(mfCompile("Layer { Map = a }", EEF_Model)->mVertFormat, 0);
  EXPECT_EQ(mfCompile("Layer { Map = a }", EEF_World)->mVertFormat, 1);
}

// Layer 1 becomes a second unit of layer 0 when its blend can be done between units. DSTCOL/ZERO
// and ZERO/SRCCOL are both the plain product of the two and need multitexture. ONE/ONE is a sum
// and also needs RFT_TEXENV_ADD. Sky and portal classes, and a state with more bits than the
// blend, such as GS_CLAMP, keep the layers apart.
TEST_F(PostCompile, MultitextureMerges)
{
  STexPic a = {}, b = {};
  struct
  {
    int features;
    uint32_t blend1;
    int rgb0, rgb1;
    int sort;
    int wantLayers;
    int wantOp;
  } cases[] = {
      {RFT_MULTITEXTURE, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, 0, 0, 0, 1, ECO_Modulate},
      {RFT_MULTITEXTURE, GS_BLSRC_ZERO | GS_BLDST_SRCCOL, 0, 0, 0, 1, ECO_Modulate},
      {0, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, 0, 0, 0, 2, 0},
      {RFT_MULTITEXTURE, GS_BLSRC_ONE | GS_BLDST_ONE, 0, 0, 0, 2, 0},
      {RFT_MULTITEXTURE | RFT_TEXENV_ADD, GS_BLSRC_ONE | GS_BLDST_ONE, 0, 0, 0, 1, ECO_Add},
      {RFT_MULTITEXTURE | RFT_TEXENV_ADD, GS_BLSRC_ONE | GS_BLDST_ONE, ERGB_Object, 0, 0, 2, 0},
      {RFT_MULTITEXTURE | RFT_TEXENV_ADD, GS_BLSRC_ONE | GS_BLDST_ONE, 0, 0, ES_Sky, 2, 0},
      {RFT_MULTITEXTURE, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, 0, 0, ES_Portal, 2, 0},
      // a layer 1 with its own colours is not folded into a unit
      {RFT_MULTITEXTURE, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, 0, ERGB_Wave, 0, 2, 0},
      {RFT_MULTITEXTURE, GS_BLSRC_DSTCOL | GS_BLDST_ZERO | GS_CLAMP, 0, 0, 0, 2, 0},
  };
  for (auto &c : cases) {
    mR->mFeatures = c.features;
    SEffector *ef = mfBare(EEF_Mesh);
    ef->eSort = c.sort;
    sfAddLayer(ef, GS_DEPTHWRITE, &a).mRGBGen = c.rgb0;
    // Nothing is added after this layer, so the reference stays good for the settings that follow.
    SEfLayer &l1 = sfAddLayer(ef, c.blend1, &b);
    l1.mRGBGen = c.rgb1;
    if (c.rgb1 == ERGB_Wave)
      l1.mpRGBWave = sfWave();
    // The 12 bytes are the size of a scroll record. It is put on layer 1 so that a merge has
    // something to carry over.
    l1.mTexLayers[0]->mTCMods.Add((STCMod *)gfAllocZero(12, "new"));
    l1.mTexLayers[0]->mTCMods[0]->mTexEval = ETE_Scroll;
    CEffector::mfPostCompile(ef);
    ASSERT_EQ(ef->mLayers.Num(), c.wantLayers) << c.features << " " << c.blend1;
    // wantOp counts just for merged rows. It sits on unit 0 and says how the second unit is
    // combined with it.
    if (c.wantLayers == 1) {
      SEfLayer &m = ef->mLayers[0];
      ASSERT_EQ(m.mTexLayers.Num(), 2);
      EXPECT_EQ(m.mTexLayers[0]->mpTexPic, &a);
      EXPECT_EQ(m.mTexLayers[0]->mColorOp, c.wantOp);
      EXPECT_EQ(m.mTexLayers[1]->mpTexPic, &b);
      ASSERT_EQ(m.mTexLayers[1]->mTCMods.Num(), 1) << "the modifiers move along";
      EXPECT_EQ(m.mTexLayers[1]->mTCMods[0]->mTexEval, ETE_Scroll);
      EXPECT_TRUE(ef->mFlags & EF_MULTITEXTURE);
      EXPECT_EQ(m.mState, GS_DEPTHWRITE);
    } else {
      EXPECT_EQ(ef->mLayers[0].mTexLayers.Num(), 1);
      EXPECT_FALSE(ef->mFlags & EF_MULTITEXTURE);
    }
    CEffector::mfDelete(ef);
  }
  mR->mFeatures = 0;
}

// With EF_BUMP, three layers of types base, bump and env in that order become one layer with three
// units, although the last two blend additively and the renderer has no additive texture feature.
// A lightmap layer in front stays separate and merely shifts the group by one.
TEST_F(PostCompile, BumpPacking)
{
  STexPic lm = {}, base = {}, bump = {}, env = {};
  for (bool lit : {false, true}) {
    mR->mFeatures = RFT_MULTITEXTURE;
    SEffector *ef = mfBare(EEF_Mesh);
    ef->mFlags = EF_BUMP | EF_SCRIPTLAYERS;
    if (lit) {
      ef->mpLightmap = &lm;
      sfAddLayer(ef, GS_DEPTHWRITE, &lm);
    }
    sfAddLayer(ef, GS_DEPTHWRITE, &base, ETT_Base);
    // The bump layer owns a wave form, so packing also has to deal with a layer that has an
    // allocation of its own.
    sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &bump, ETT_Bump).mpRGBWave = sfWave();
    sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &env, ETT_Env);
    CEffector::mfPostCompile(ef);
    // Index of the packed layer: 0 without a lightmap, 1 behind it.
    int b = lit ? 1 : 0;
    ASSERT_EQ(ef->mLayers.Num(), b + 1);
    SEfLayer &l = ef->mLayers[b];
    ASSERT_EQ(l.mTexLayers.Num(), 3);
    EXPECT_EQ(l.mTexLayers[0]->mpTexPic, &base);
    EXPECT_EQ(l.mTexLayers[1]->mpTexPic, &bump);
    EXPECT_EQ(l.mTexLayers[2]->mpTexPic, &env);
    EXPECT_TRUE(ef->mFlags & EF_MULTITEXTURE);
    EXPECT_FALSE(ef->mFlags2 & EF2_SINGLEPASS) << "bump is never single pass";
    CEffector::mfDelete(ef);
  }
  // Out of order: nothing packed.
  SEffector *ef = mfBare(EEF_Mesh);
  // The pictures keep their names but the types of the first two are exchanged. Multitexture is
  // still on from the loop, so the three layers stay separate because of their order and not for
  // want of the feature.
  ef->mFlags = EF_BUMP;
  sfAddLayer(ef, GS_DEPTHWRITE, &base, ETT_Bump);
  sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &bump, ETT_Base);
  sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &env, ETT_Env);
  CEffector::mfPostCompile(ef);
  EXPECT_EQ(ef->mLayers.Num(), 3);
  CEffector::mfDelete(ef);
  mR->mFeatures = 0;
}

// For a portal the pass exchanges each layer's normal state with its portal state. The odd values
// 0x22 and 0x65 are there to be recognised after the move.
TEST_F(PostCompile, PortalStatesSwap)
{
  STexPic lm = {}, a = {};
  SEffector *ef = mfBare(EEF_Mesh);
  ef->eSort = ES_Portal;
  ef->mpLightmap = &lm;
  ef->mFlags |= EF_SCRIPTLAYERS;
  SEfLayer &l0 = sfAddLayer(ef, GS_DEPTHWRITE, &lm);
  l0.mPortalState = 0x22;
  SEfLayer &l1 = sfAddLayer(ef, GS_BLSRC_DSTCOL | GS_BLDST_ZERO, &a);
  l1.mPortalState = 0x65;
  CEffector::mfPostCompile(ef);
  EXPECT_EQ(ef->mLayers[0].mState, 0x22u);
  EXPECT_EQ(ef->mLayers[0].mPortalState, GS_DEPTHWRITE) << "a lightmap unit gains nothing";
  EXPECT_EQ(ef->mLayers[1].mState, 0x65u);
  // The state moved away from layer 1 gains a depth write that it did not have before: the blend
  // bits go in and come out with GS_DEPTHWRITE added.
  EXPECT_EQ(ef->mLayers[1].mPortalState, GS_BLSRC_DSTCOL | GS_BLDST_ZERO | GS_DEPTHWRITE);
  EXPECT_EQ(ef->mSortKey >> 28, (uint32_t)ES_Portal);
  CEffector::mfDelete(ef);
}

TEST_F(PostCompile, WorldDetailTexture)
{
  // The variable may have no string yet, and building a std::string from a null pointer is not
  // allowed, so an empty name stands in.
  const char *detail = CV_r_DetailDefault.mVarString ? CV_r_DetailDefault.mVarString : "";
  SEffector *ef = mfCompile("Layer { Map = a }", EEF_World);
  EXPECT_EQ(ef->mpDetail, mR->mfTexture(detail));
  // From here on the test renderer reports this texture as missing. The next effectors get names
  // of their own so that they are separate from the first one.
  mR->mMissing.insert(detail);
  SEffector *missing = mfCompile("Layer { Map = a }", EEF_World, "Other");
  EXPECT_EQ(missing->mpDetail, nullptr) << "a missing detail texture is none";
  SEffector *none = mfCompile("Params { NoDetail } Layer { Map = a }", EEF_World, "Third");
  EXPECT_EQ(none->mpDetail, nullptr);
  SEffector *mesh = mfCompile("Layer { Map = a }", EEF_Mesh);
  EXPECT_EQ(mesh->mpDetail, nullptr);
}

TEST_F(PostCompile, DefaultMaterial)
{
  // The addresses are invented. The test just compares them, so they must never be followed.
  SMaterial *list[2] = {(SMaterial *)0x1000, (SMaterial *)0x2000};
  SMaterial **ptr = list;
  int count = 2;
  // The fixture does not reset these two globals. They are saved here and put back below, since
  // they would otherwise point to locals of a finished test.
  SMaterial ***oldList = gSystemInfo.mMaterials;
  int *oldCount = gSystemInfo.mNumMaterials;
  gSystemInfo.mMaterials = &ptr;
  gSystemInfo.mNumMaterials = &count;
  SEffector *ef = mfBare(EEF_Mesh);
  CEffector::mfPostCompile(ef);
  // Without a material of its own a mesh effector takes the first in the list, while a system
  // effector takes none.
  EXPECT_EQ(ef->mpMaterial, list[0]);
  SEffector *sys = mfBare(EEF_System);
  CEffector::mfPostCompile(sys);
  EXPECT_EQ(sys->mpMaterial, nullptr);
  // The list still has an entry in slot 0, so the null result shows that the count is checked
  // before the list is read.
  count = 0;
  SEffector *empty = mfBare(EEF_Mesh);
  CEffector::mfPostCompile(empty);
  EXPECT_EQ(empty->mpMaterial, nullptr);
  gSystemInfo.mMaterials = oldList;
  gSystemInfo.mNumMaterials = oldCount;
  for (SEffector *e : {ef, sys, empty})
    CEffector::mfDelete(e);
}

TEST_F(PostCompile, MapToolDescriptionsShowLayersBeforeMerges)
{
  gSystemInfo.mMapToolMode = 1;
  // The descriptions are allocated by mfInit and only in map-tool mode, so the system is restarted
  // after the mode has been switched on.
  CEffector::mfShutdown();
  CEffector::mfInit();
  ASSERT_NE(CEffector::mpDescs, nullptr);
  mR->mFeatures = RFT_MULTITEXTURE;
  SEffector *ef =
      mfCompile("Layer { Map = a Sequence { Maps = f#0-1 Time = 0.1 } } Layer { Map = b Blend ( DST_COLOR ZERO ) }");
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(mfLevel(3), std::vector<std::string>{});
  EXPECT_EQ(ef->mLayers.Num(), 1) << "merged";
  SEffectorDesc &d = CEffector::mpDescs[ef->mIndex];
  EXPECT_EQ(d.mbCompiled, 1);
  // The effector is down to one layer, yet its description has two: it is filled before the merge,
  // which is also why layer 1 still shows its multiplying blend.
  EXPECT_EQ(d.mNumLayers, 2);
  EXPECT_EQ(d.mLayerDescs[1].mTexLayer.mpTexPic, mR->mfTexture("b"));
  EXPECT_EQ(d.mLayerDescs[1].mLayer.mState, GS_BLSRC_DSTCOL | GS_BLDST_ZERO);
  ASSERT_NE(sfUnit(ef)->mpSequence, nullptr);
  // Effector and description each hold a sequence, so freeing one does not leave the other with a
  // dead pointer. The range f#0-1 gives two frames, 0 and 1.
  EXPECT_NE(d.mLayerDescs[0].mTexLayer.mpSequence, sfUnit(ef)->mpSequence) << "a copy of its own";
  EXPECT_EQ(d.mLayerDescs[0].mSequence.mNumFrames, 2);
  EXPECT_EQ(sfUnit(ef)->mpSequence->mNumFrames, 2);
  mR->mFeatures = 0;
  // Shut down while the mode is still on, so that the system closes in the mode it was opened in.
  // It is then started again in normal mode for the fixture's teardown.
  CEffector::mfShutdown();
  gSystemInfo.mMapToolMode = 0;
  CEffector::mfInit();
}

// Layer 0 is opaque and the other 69 are additive. World layers like these would normally all take
// vertex colours, so the checks below tell whether the limit of the walk was respected.
TEST_F(PostCompile, ManyLayersStayInBounds)
{
  std::string body;
  for (int i = 0; i < 70; i++)
    body += "Layer { Map = a" + std::to_string(i) + (i ? " Blend ( ONE ONE ) }\n" : " }\n");
  SEffector *ef = mfCompile(body, EEF_World);
  ASSERT_EQ(ef->mLayers.Num(), 70);
  // The walk stops at its table size, so no vertex colours are promised.
  EXPECT_FALSE(ef->mVertexType & EVT_COLORS);
  // The last layer is still given its default colour source, although it lies beyond the table.
  EXPECT_EQ(ef->mLayers[69].mRGBGen, ERGB_Identity);
  EXPECT_EQ(ef->eSort, ES_Opaque);
}

TEST_F(PostCompile, AnimatedPolyBlend)
{
  // Stands in for a real render element; its type value is what the pass has to recognise.
  struct CAnimPolyBlend : CREBase
  {
    CAnimPolyBlend() { mType = ERE_AnimPolyBlend; }
  } element;
  STexPic a = {};
  SEffector *ef = mfBare(EEF_Mesh);
  ef->mpClientEffect = &element;
  SEfLayer &l0 = sfAddLayer(ef, GS_DEPTHWRITE, &a);
  // A zeroed sequence is enough, because it is its presence on the unit that counts here.
  l0.mTexLayers[0]->mpSequence = (STexSequence *)gfAllocZero(sizeof(STexSequence), "new");
  sfAddLayer(ef, GS_BLSRC_ONE | GS_BLDST_ONE, &a);
  CEffector::mfPostCompile(ef);
  EXPECT_EQ(ef->mpDrawFunc, gfTestDraw5);
  EXPECT_TRUE(ef->mLayers[0].mState & GS_ANIMSEQUENCE);
  EXPECT_FALSE(ef->mLayers[1].mState & GS_ANIMSEQUENCE) << "no sequence";
  // The two flags exclude each other in these cases: with the element the sequence is marked as an
  // animated poly blend, without it as an ordinary sequence.
  EXPECT_TRUE(ef->mFlags2 & EF2_ANIMPOLYBLEND);
  EXPECT_FALSE(ef->mFlags2 & EF2_SEQUENCES);
  // The element lives on the stack, so it is unhooked before the delete can reach it.
  ef->mpClientEffect = nullptr;
  CEffector::mfDelete(ef);

  // Without the element a sequence is just a sequence.
  SEffector *plain = mfBare(EEF_Mesh);
  SEfLayer &p0 = sfAddLayer(plain, GS_DEPTHWRITE, &a);
  p0.mTexLayers[0]->mpSequence = (STexSequence *)gfAllocZero(sizeof(STexSequence), "new");
  CEffector::mfPostCompile(plain);
  EXPECT_TRUE(plain->mFlags2 & EF2_SEQUENCES);
  EXPECT_FALSE(plain->mLayers[0].mState & GS_ANIMSEQUENCE);
  CEffector::mfDelete(plain);
}

} // namespace
