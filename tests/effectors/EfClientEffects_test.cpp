// ClientEffect sections and the map tools' DruvoMap parameters.
#include "EfCompilerTestSupport.h"
#include "RendElement.h"

namespace {

// The factory, the deleter and the fake element have no fixture to reach, so what they see is kept
// at file scope, and SetUp clears it before each test.
std::vector<int> sMadeTypes;
std::vector<std::string> sCompiled;
int sLive;

// An element that accepts a block saying "ok".
class CFakeEffect : public CREBase
{
public:
  // The tests read mType back through mpClientEffect to tell which kind was made.
  explicit CFakeEffect(int type)
  {
    mType = type;
    sLive++;
  }
  ~CFakeEffect() override { sLive--; }
  // Null text is stored as "<null>" because a std::string can't be built from a null pointer.
  // Success is a plain substring search, so " ok here " passes and " fails " does not.
  int mfCompile(SEffector *, char *text) override
  {
    sCompiled.push_back(text ? text : "<null>");
    return text && strstr(text, "ok") != nullptr;
  }
};

// The type is logged before the element compiles, so sMadeTypes also lists elements that fail and
// are deleted.
CREBase *sMake(int type)
{
  sMadeTypes.push_back(type);
  return new CFakeEffect(type);
}
void sDelete(CREBase *e) { delete e; }

class ClientEffects : public CompilerTest
{
protected:
  // The hooks go in after CompilerTest::SetUp, which zeroes gEfCompilerOps and would wipe them.
  void SetUp() override
  {
    CompilerTest::SetUp();
    gEfCompilerOps.mpfnNewClientEffect = sMake;
    gEfElementOps.mpfnDelete = sDelete;
    sMadeTypes.clear();
    sCompiled.clear();
    sLive = 0;
  }
  // Effectors that a test leaves behind give up their elements during the base TearDown, so sLive
  // can only be checked after it.
  void TearDown() override
  {
    CompilerTest::TearDown();
    EXPECT_EQ(sLive, 0) << "every element made is given back";
  }
  // Call this before mfCompile: with 0 a DruvoMap section leaves mpMapParams null.
  void mfMapTool(int on)
  {
    host().mInfo.mMapToolMode = on;
    gfCopySystemInfo(host().mInfo);
  }
};

} // namespace

TEST_F(ClientEffects, EachKindNameMakesItsElementWhateverItsCase)
{
  const std::pair<const char *, int> cases[] = {
    {"PolyBlend", ERE_PolyBlend}, {"animpolyblend", ERE_AnimPolyBlend}, {"particlespray", ERE_ParticleSpray},
    {"TREE", ERE_Tree},           {"Terrain", ERE_Terrain},            {"flare", ERE_FlareProp},
    {"SkyZone", ERE_SkyZone},
  };
  for (auto &c : cases) {
    sMadeTypes.clear();
    SEffector *ef = mfCompile(std::string("ClientEffect '") + c.first + "' { ok here }");
    EXPECT_EQ(sMadeTypes, std::vector<int>{c.second}) << c.first;
    ASSERT_NE(ef->mpClientEffect, nullptr) << c.first;
    EXPECT_EQ(ef->mpClientEffect->mType, c.second);
    EXPECT_TRUE(mfLevel(3).empty()) << c.first;
    CEffector::mfDelete(ef);
  }
  // The element gets the text between the braces, with its spaces but without the braces.
  EXPECT_EQ(sCompiled.back(), " ok here ");
}

// 'Poly' shows that a kind has to match in full, since it is only the start of PolyBlend. '%s%n'
// must come out in the message as written and not be taken as a format. The Params section after
// each case proves that the refused block was stepped over.
TEST_F(ClientEffects, UnknownOrMissingKindsAreLoggedAndPassedOver)
{
  const std::pair<const char *, const char *> cases[] = {
    {"ClientEffect 'Smoke' { ok }", "unknown ClientEffect (Smoke) in Effector 'Test' (skipping)\n"},
    {"ClientEffect 'Poly' { ok }", "unknown ClientEffect (Poly) in Effector 'Test' (skipping)\n"},
    {"ClientEffect { ok }", "missing parameter in ClientEffect for Effector 'Test' (skipping)\n"},
    {"ClientEffect '' { ok }", "missing parameter in ClientEffect for Effector 'Test' (skipping)\n"},
    {"ClientEffect '%s%n' { ok }", "unknown ClientEffect (%s%n) in Effector 'Test' (skipping)\n"},
  };
  for (auto &c : cases) {
    SEffector *ef = mfCompile(std::string(c.first) + "\nParams { NoMipmaps }");
    EXPECT_EQ(mfLevel(3), std::vector<std::string>{c.second}) << c.first;
    EXPECT_EQ(ef->mpClientEffect, nullptr) << c.first;
    EXPECT_TRUE(ef->mFlags & EF_NOMIPMAPS) << "the rest compiles: " << c.first;
  }
  EXPECT_TRUE(sMadeTypes.empty());
}

// The failed Tree is deleted and leaves mpClientEffect null, so Terrain is not refused as a second
// definition. Of the two elements made, only the kept one is still counted in sLive.
TEST_F(ClientEffects, AnElementWhoseCompileFailsIsDeletedAndALaterSectionMayTry)
{
  SEffector *ef = mfCompile("ClientEffect 'Tree' { fails }\nClientEffect 'Terrain' { ok }");
  EXPECT_EQ(sMadeTypes, (std::vector<int>{ERE_Tree, ERE_Terrain}));
  ASSERT_NE(ef->mpClientEffect, nullptr);
  EXPECT_EQ(ef->mpClientEffect->mType, ERE_Terrain);
  EXPECT_EQ(sLive, 1);
  EXPECT_TRUE(mfLevel(3).empty());
}

// A factory that returns null and no factory at all end alike. Flare is included because it makes
// its element through the same hook.
TEST_F(ClientEffects, AKindThisPackageDoesNotMakeLeavesNoClientEffect)
{
  gEfCompilerOps.mpfnNewClientEffect = [](int) -> CREBase * { return nullptr; };
  SEffector *ef = mfCompile("ClientEffect 'Tree' { ok }");
  EXPECT_EQ(ef->mpClientEffect, nullptr);
  gEfCompilerOps.mpfnNewClientEffect = nullptr;
  ef = mfCompile("ClientEffect 'Tree' { ok }\nFlare { ok }");
  EXPECT_EQ(ef->mpClientEffect, nullptr);
}

namespace {
struct SMapCase
{
  const char *mBody;
  uint32_t mSurfFlags;
  uint32_t mContents;
};
} // namespace

// Whole words are compared, so a stray bit fails as well. "Water PlayerClip" must give 0x80000020
// | 0x80010000 = 0x80010020. TransHole begins with Trans, yet it has to leave mContents at 0.
TEST_F(ClientEffects, DruvoMapFlagKeywordsSetTheirBits)
{
  mfMapTool(1);
  const SMapCase cases[] = {
    {"Water PlayerClip", 0x2000000, 0x80000020u | 0x80010000u},
    {"TransHole", 0x800000, 0},
    {"Trans Structural", 0, 0x10000800},
    {"NoSolid", 0, 0x80000000u},
    {"NoLightmap NoDraw NoDamage NoImpact Hint Sky", 0x200000 | 0x80 | 0x1000000 | 0x200 | 0x100 | 0x4, 0},
    {"Fog AreaPortal Slime Lava MonsterClip Origin", 0,
     0x80000080u | 0x80008000u | 0x80000010u | 0x80000008u | 0x80020000u | 0x81000000u},
  };
  for (auto &c : cases) {
    SEffector *ef = mfCompile(std::string("DruvoMap { ") + c.mBody + " }");
    ASSERT_NE(ef->mpMapParams, nullptr) << c.mBody;
    EXPECT_EQ(ef->mpMapParams->mSurfFlags, c.mSurfFlags) << c.mBody;
    EXPECT_EQ(ef->mpMapParams->mContents, c.mContents) << c.mBody;
    EXPECT_TRUE(mfLevel(3).empty()) << c.mBody;
  }
}

// gbBGRA is on so that a swap of red and blue in SurfColor would show: r must stay 1 and b 0.25.
// The 100-character MapTexture name is cut to its first 63.
TEST_F(ClientEffects, DruvoMapValuesFillTheirFields)
{
  mfMapTool(1);
  gbBGRA = 1;
  std::string longTex(100, 'm');
  SEffector *ef = mfCompile("DruvoMap {\n LMRes = 16\n SurfLight = 300.5\n SurfColor ( 1 0.5 0.25 )\n"
                            " SurfLStyle = 7\n SunParms 'angle 45 90'\n MapTexture = " + longTex + "\n"
                            " NoSkyLight\n LFPerPixel\n LFNormalizedColor\n LFScale = 2.5\n LFFunc = modulate\n"
                            " LFType = ColorAlpha\n Mins ( -1 -2 -3 )\n Maxs ( 4 5 6 )\n}");
  SMapSurfParams *p = ef->mpMapParams;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mLMRes, 16);
  EXPECT_FLOAT_EQ(p->mSurfLight, 300.5f);
  EXPECT_FLOAT_EQ(p->mSurfColor.r, 1) << "the map tools get the colour as written";
  EXPECT_FLOAT_EQ(p->mSurfColor.b, 0.25f);
  EXPECT_EQ(p->mSurfLStyle, 7);
  EXPECT_STREQ(p->mSunParms, "angle 45 90");
  EXPECT_EQ(std::string(p->mMapTexture), std::string(63, 'm'));
  EXPECT_EQ(p->mbNoSkyLight, 1);
  EXPECT_EQ(p->mbLFPerPixel, 1);
  EXPECT_EQ(p->mbLFNormalizedColor, 1);
  EXPECT_FLOAT_EQ(p->mLFScale, 2.5f);
  EXPECT_EQ(p->mLFFunc, 1);
  EXPECT_EQ(p->mLFType, 3);
  EXPECT_FLOAT_EQ(p->mMins.z, -3);
  EXPECT_FLOAT_EQ(p->mMaxs.x, 4);
  EXPECT_TRUE(mfLevel(3).empty());
}

TEST_F(ClientEffects, DruvoMapUnknownWordsAndMissingValuesKeepTheField)
{
  mfMapTool(1);
  const std::pair<const char *, int> types[] = {{"Color", 1}, {"alpha", 2}, {"AlphaColor", 3}, {"ColorAlpha", 3}};
  for (auto &t : types) {
    SEffector *ef = mfCompile(std::string("DruvoMap { LFType = ") + t.first + " }");
    EXPECT_EQ(ef->mpMapParams->mLFType, t.second) << t.first;
  }
  // Alpha sets 2, then Bright is logged and leaves the 2 alone. LMRes and SurfLight without a
  // value keep their fields and, unlike the unknown words, log nothing.
  SEffector *ef = mfCompile("DruvoMap { LFType = Alpha LFType = Bright LFFunc = Add LMRes SurfLight }");
  SMapSurfParams *p = ef->mpMapParams;
  EXPECT_EQ(p->mLFType, 2);
  EXPECT_EQ(p->mLFFunc, 0);
  EXPECT_EQ(p->mLMRes, 0);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Unknown LFType 'Bright' in Effector 'Test'\n",
                                                  "Unknown LFFunc 'Add' in Effector 'Test'\n"}));
}

TEST_F(ClientEffects, DruvoMapIsReadOnlyForTheMapToolsAndASecondSectionStartsAfresh)
{
  mfMapTool(0);
  SEffector *ef = mfCompile("DruvoMap { Water }");
  EXPECT_EQ(ef->mpMapParams, nullptr);

  mfMapTool(1);
  // The effector from the first compile is still alive, so the block count is taken as a baseline
  // and only differences from it are checked.
  size_t before = host().mMemory.mfLiveBlocksTagged("new");
  ef = mfCompile("DruvoMap { Water LMRes = 4 }\nDruvoMap { Lava }");
  ASSERT_NE(ef->mpMapParams, nullptr);
  // Only Lava's bits are left, without Water's 0x80000020, and LMRes is back from 4 to 0: the
  // second section gets a fresh record and does not add to the first.
  EXPECT_EQ(ef->mpMapParams->mContents, 0x80000008u);
  EXPECT_EQ(ef->mpMapParams->mLMRes, 0);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), before + 1) << "the first record is given back";
  CEffector::mfDelete(ef);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), before);
}
