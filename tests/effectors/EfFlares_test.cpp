// Sun-flare lists, the CurFlare choice and orients.
#include "EfCompilerTestSupport.h"

#include <cmath>

namespace {

class Flares : public CompilerTest
{
protected:
  // Returns the texture names in the order they were requested. Each recorded call must also have
  // asked for linear filtering without mipmaps, so every test that reads the names checks the load
  // flags as well.
  std::vector<std::string> mfLoads()
  {
    std::vector<std::string> out;
    for (auto &c : mR->mCalls) {
      EXPECT_EQ(c.mFlags, FT_LINEAR | FT_NOMIPS) << c.mName;
      out.push_back(c.mName);
    }
    return out;
  }
};

void sExpectFlareColor(const SColorF &c, float r, float g, float b, float a)
{
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// Flare i gets the texture lens/f<i> and the location i, so a stored location tells which flare of
// the text it came from.
std::string sFlares(int n)
{
  std::string s = "SunFlares 'Many' {\n";
  for (int i = 0; i < n; i++)
    s += " Flare { Name = lens/f" + std::to_string(i) + " Location = " + std::to_string(i) + " }\n";
  return s + "}";
}

} // namespace

TEST_F(Flares, AFlareWithoutAValueIsDroppedAndTheOthersStay)
{
  // The middle flare names its texture and then gives Location no value. The whole entry has to
  // go, so lens/c ends up at index 1, not 2.
  SEffector *ef = mfCompile("SunFlares 'Sun' {\n"
                            " Flare { Name = lens/a Location = 0.5 Scale = 2 Color ( 1 0.5 0.25 ) }\n"
                            " Flare { Name = lens/b Location }\n"
                            " Flare { Name = lens/c Location = -1 Scale = 0.25 Color = red }\n"
                            "}");
  ASSERT_EQ(gFlareLists.Num(), 1);
  SFlareList *l = gFlareLists[0];
  EXPECT_STREQ(l->mName, "Sun");
  ASSERT_EQ(l->mNumFlares, 2);
  EXPECT_FLOAT_EQ(l->mpFlares[0].mLocation, 0.5f);
  EXPECT_FLOAT_EQ(l->mpFlares[0].mScale, 2);
  // The colour in the script has three components; the alpha left out becomes 1.
  sExpectFlareColor(l->mpFlares[0].mColor, 1, 0.5f, 0.25f, 1);
  EXPECT_EQ(l->mpFlares[0].mpTex, mR->mfTexture("lens/a"));
  EXPECT_FLOAT_EQ(l->mpFlares[1].mLocation, -1);
  EXPECT_FLOAT_EQ(l->mpFlares[1].mScale, 0.25f);
  sExpectFlareColor(l->mpFlares[1].mColor, 1, 0, 0, 1);
  EXPECT_EQ(l->mpFlares[1].mpTex, mR->mfTexture("lens/c"));
  // lens/b was named before its Location failed, so a load made as soon as Name is read would show
  // up here.
  EXPECT_EQ(mfLoads(), (std::vector<std::string>{"lens/a", "lens/c"})) << "a dropped flare loads nothing";
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"Missing Location arg in system Effector 'Test'\n"}));
  EXPECT_TRUE(ef->mFlags & EF_SUNFLARES);
}

TEST_F(Flares, EachMissingValueHasItsMessage)
{
  // Each text holds a single flare that fails. The last two have a valid name before the fault,
  // and still no texture may be loaded for them.
  const std::pair<const char *, const char *> cases[] = {
    {"Flare { Name }", "Missing flare name in system Effector 'Test'\n"},
    {"Flare { Name = a Location = 1 Scale }", "Missing Scale arg in system Effector 'Test'\n"},
    {"Flare { Name = a Color }", "Missing Color arg in system Effector 'Test'\n"},
  };
  for (auto &c : cases) {
    SEffector *ef = mfCompile(std::string("SunFlares 'L' { ") + c.first + " }");
    EXPECT_EQ(mfLevel(3), (std::vector<std::string>{c.second})) << c.first;
    // The flag depends on a flare being kept: a section whose only flare fails leaves it unset,
    // although its list is still registered, as the count after the loop shows.
    EXPECT_FALSE(ef->mFlags & EF_SUNFLARES) << c.first;
    EXPECT_TRUE(mR->mCalls.empty()) << c.first;
  }
  // Every list stays, empty ones too.
  ASSERT_EQ(gFlareLists.Num(), 3);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(gFlareLists[i]->mNumFlares, 0);
}

TEST_F(Flares, AListHoldsAtMostSixtyFourFlares)
{
  // The cases are one below the limit, exactly at it and past it. The message comes with the 64th
  // flare, not the 65th, so a list of exactly 64 keeps them all and is still reported.
  const std::pair<int, bool> cases[] = {{63, false}, {64, true}, {70, true}};
  for (auto &c : cases) {
    mfCompile(sFlares(c.first));
    // Lists of earlier rounds stay in the table, so the newest is the last one.
    SFlareList *l = gFlareLists[gFlareLists.Num() - 1];
    int expect = c.first < 64 ? c.first : 64;
    ASSERT_EQ(l->mNumFlares, expect) << c.first;
    // With 70 flares in the text the last one kept has location 63, so the first 64 survive and
    // numbers 64 to 69 are left out.
    EXPECT_FLOAT_EQ(l->mpFlares[expect - 1].mLocation, (float)(expect - 1));
    // This is a count for one compile: the second round expects 64 calls, not 63 + 64 = 127.
    EXPECT_EQ((int)mR->mCalls.size(), expect) << "the text after the 64th flare is not read";
    EXPECT_EQ(mfLevel(3).size(), c.second ? 1u : 0u) << c.first;
    if (c.second) {
      EXPECT_EQ(mfLevel(3)[0], "Too many flares in system Effector 'Test'\n");
    }
  }
}

TEST_F(Flares, AFlareLeavingFieldsOutGetsTheDefaultsAndNoTextureWithoutName)
{
  // The second flare fails after writing its location; the third takes its
  // place and must not inherit it.
  mfCompile("SunFlares 'D' { Flare { Scale = 3 } Flare { Location = 7 Name } Flare { Name = x } }");
  SFlareList *l = gFlareLists[0];
  // Three flares are in the text and the middle one fails, which leaves two.
  ASSERT_EQ(l->mNumFlares, 2);
  EXPECT_EQ(l->mpFlares[0].mpTex, nullptr);
  EXPECT_FLOAT_EQ(l->mpFlares[0].mScale, 3);
  // The failed flare had already put 7 in this slot, so 0 shows that the slot is reset before the
  // next flare fills it.
  EXPECT_FLOAT_EQ(l->mpFlares[1].mLocation, 0);
  // The third flare gives nothing but a name, so these are the defaults: location 0, scale 1 and
  // opaque white.
  EXPECT_FLOAT_EQ(l->mpFlares[1].mScale, 1);
  sExpectFlareColor(l->mpFlares[1].mColor, 1, 1, 1, 1);
  // The first flare is kept without a name, and asks for no texture at all.
  EXPECT_EQ(mfLoads(), (std::vector<std::string>{"x"}));
}

TEST_F(Flares, NamesAreCutAndColoursFollowTheDeviceOrder)
{
  // With this flag set, red and blue change places as the colour is stored: the script's ( 1 0.5 0
  // ) is kept as 0, 0.5, 1.
  gbBGRA = 1;
  std::string longList(50, 'n'), longTex(100, 't');
  mfCompile("SunFlares '" + longList + "' { Flare { Name = " + longTex + " Color ( 1 0.5 0 ) } }");
  SFlareList *l = gFlareLists[0];
  // Of 50 characters 31 are kept.
  EXPECT_EQ(std::string(l->mName), std::string(31, 'n'));
  ASSERT_EQ(l->mNumFlares, 1);
  sExpectFlareColor(l->mpFlares[0].mColor, 0, 0.5f, 1, 1);
  // Of 100 characters 63 are kept, and the load is made under the cut name, not the full one.
  EXPECT_EQ(mfLoads(), (std::vector<std::string>{std::string(63, 't')}));
}

TEST_F(Flares, ASunFlaresSectionWithoutNameIsPassedOver)
{
  // Without a name no list is made, and the flares inside the braces are not read as flares
  // either, so "a" is never loaded.
  SEffector *ef = mfCompile("SunFlares { Flare { Name = a } }");
  EXPECT_EQ(gFlareLists.Num(), 0);
  EXPECT_TRUE(mR->mCalls.empty());
  EXPECT_FALSE(ef->mFlags & EF_SUNFLARES);
}

TEST_F(Flares, CurFlareChoosesTheFirstListOfThatName)
{
  // The first and third names differ only in case. The lookup ignores case, so DAY fits both and
  // the earlier list has to win.
  mfCompile("SunFlares 'Day' { Flare { Name = a } }\nSunFlares 'Night' { Flare { Name = b } }\n"
            "SunFlares 'day' { Flare { Name = c } }");
  ASSERT_EQ(gFlareLists.Num(), 3);
  // The choice is made by a different effector from the one that declared the lists: they are
  // global and stay after that compile has ended.
  SEffector *sky = mfCompile("CurFlare = DAY");
  EXPECT_EQ(gCurFlareList, gFlareLists[0]);
  EXPECT_TRUE(sky->mFlags2 & EF2_CURFLARE);
  EXPECT_TRUE(mfLevel(3).empty());

  // A missing value changes nothing; an unknown name loses the choice.
  SEffector *none = mfCompile("CurFlare");
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing CurFlare name in Effector 'Test' (skipping)!\n"}));
  EXPECT_EQ(gCurFlareList, gFlareLists[0]);
  EXPECT_FALSE(none->mFlags2 & EF2_CURFLARE);
  // The third argument is the effector's name, which the message below repeats.
  SEffector *bad = mfCompile("CurFlare = Dusk", EEF_World, "sky/dusk");
  EXPECT_EQ(mfLevel(3),
            (std::vector<std::string>{"Can't find Global Flare 'Dusk' in Effector 'sky/dusk' (skipping)!\n"}));
  // The earlier choice of 'Day' is cleared here, unlike after a CurFlare without a value, which
  // leaves it standing.
  EXPECT_EQ(gCurFlareList, nullptr);
  EXPECT_FALSE(bad->mFlags2 & EF2_CURFLARE);
}

TEST_F(Flares, InMapToolModeTheDescriptionKeepsTheChosenList)
{
  // The mode has to be in the system info before the shutdown and init below, because the
  // description table is expected from an init that runs with the mode on.
  host().mInfo.mMapToolMode = 1;
  gfCopySystemInfo(host().mInfo);
  CEffector::mfShutdown();
  CEffector::mfInit();
  mfCompile("SunFlares 'Day' { Flare { Name = a } }");
  // The effector's index is also its slot in the description table. Only the index is kept, since
  // the slot is looked at again after everything has been cleared.
  int slot = mfCompile("CurFlare = Day")->mIndex;
  ASSERT_NE(CEffector::mpDescs, nullptr);
  EXPECT_EQ(CEffector::mpDescs[slot].mpCurFlare, gFlareLists[0]);
  // The description table outlives the clear while the lists do not, so the pointer held in the
  // slot has to be reset along with them.
  CEffector::mfClearAll();
  EXPECT_EQ(gFlareLists.Num(), 0);
  EXPECT_EQ(CEffector::mpDescs[slot].mpCurFlare, nullptr) << "no description points at a freed list";
}

TEST_F(Flares, ClearingTheTableFreesTheLists)
{
  // Blocks that are already live are counted first, so the checks measure only what the two lists
  // add and give back.
  size_t before = host().mMemory.mfLiveBlocksTagged("new");
  mfCompile("SunFlares 'A' { Flare { Name = a } Flare { Name = b } }\nSunFlares 'B' { Flare { Name } }");
  // Two lists and one flare array.
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), before + 3);
  CEffector::mfClearAll();
  EXPECT_EQ(gCurFlareList, nullptr);
  EXPECT_EQ(gFlareLists.Num(), 0);
  EXPECT_EQ(host().mMemory.mfLiveBlocksTagged("new"), before);
}

namespace {
// One row of the orient table: the section text, the slot it should fill, and the vectors expected
// there after the axes are normalised. Vectors the text leaves out are expected as zeros.
struct SOrientCase
{
  const char *mBody;
  int mNumber;
  SVector3 mX, mY, mNormal, mOrigin;
  int mFlags;
};
} // namespace

TEST_F(Flares, OrientsNormaliseTheirAxesAndTakeTheCrossProduct)
{
  // Normals worked out by hand: X cross Y, not normalised.
  const SOrientCase cases[] = {
    {"Orient '3' { X ( 2 0 0 ) Y ( 0 0 5 ) Origin ( 1 2 3 ) }", 3, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3}, 0},
    {"Orient '0' { X ( 0 0 0 ) Y ( 0 1 0 ) }", 0, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, OF_NOAXISX},
    {"Orient '63' { X ( 0 3 4 ) Y ( 0 0 0 ) }", 63, {0, 0.6f, 0.8f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
    {"Orient '7' { X ( 1 1 0 ) Y ( 0 1 0 ) }", 7, {(float)M_SQRT1_2, (float)M_SQRT1_2, 0}, {0, 1, 0},
     {0, 0, (float)M_SQRT1_2}, {0, 0, 0}, 0},
  };
  // In the first row ( 2 0 0 ) and ( 0 0 5 ) become ( 1 0 0 ) and ( 0 0 1 ), whose cross product
  // is ( 0 -1 0 ). ( 0 3 4 ) has length 5 and becomes ( 0 0.6 0.8 ). An axis of zero length stays
  // zero; a zero X sets OF_NOAXISX, while a zero Y sets no flag. In the last row the axes are 45
  // degrees apart, so the normal has length 0.707 and not 1.
  for (auto &c : cases) {
    SEffector *ef = mfCompile(c.mBody);
    EXPECT_TRUE(ef->mFlags & EF_ORIENT) << c.mBody;
    const SOrient &o = CEffector::mOrients[c.mNumber];
    const SVector3 *got[] = {&o.mAxisX, &o.mAxisY, &o.mNormal, &o.mOrigin};
    const SVector3 *want[] = {&c.mX, &c.mY, &c.mNormal, &c.mOrigin};
    for (int v = 0; v < 4; v++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR((*got[v])[k], (*want[v])[k], 1e-6f) << c.mBody << " vector " << v << " component " << k;
    EXPECT_EQ(o.mFlags, c.mFlags) << c.mBody;
  }
  // This is the highest number used plus one, not a count of sections: four were compiled, and
  // '63' makes it 64 even though '7' came later.
  EXPECT_EQ(CEffector::mNumOrients, 64);
}

TEST_F(Flares, OrientNumbersOutsideTheTableChangeNothing)
{
  mfCompile("Orient '5' { X ( 1 0 0 ) Origin ( 9 9 9 ) }");
  SOrient before[MAX_ORIENTS];
  // The whole table is copied, so the comparison below catches a write to any slot, not only to
  // the one a case names.
  memcpy(before, CEffector::mOrients, sizeof(before));
  const std::pair<const char *, const char *> cases[] = {
    {"Orient '64' { X ( 0 1 0 ) }", "MAX_ORIENTS hit\n"},
    {"Orient '1000000' { X ( 0 1 0 ) }", "MAX_ORIENTS hit\n"},
    {"Orient '-1' { X ( 0 1 0 ) }", nullptr},
  };
  // 64 is the first number past the table. Numbers that are too high are reported, while a
  // negative one is dropped without a message.
  for (auto &c : cases) {
    mfCompile(c.first);
    EXPECT_EQ(mfLevel(3), c.second ? std::vector<std::string>{c.second} : std::vector<std::string>{}) << c.first;
    EXPECT_EQ(memcmp(before, CEffector::mOrients, sizeof(before)), 0) << c.first;
    EXPECT_EQ(CEffector::mNumOrients, 6) << c.first;
  }
  // A later section with the same number replaces the record whole.
  mfCompile("Orient '5' { Y ( 0 2 0 ) }");
  // The first section left 9 here. The new one gives no Origin, so the value must fall back to 0
  // rather than survive.
  EXPECT_FLOAT_EQ(CEffector::mOrients[5].mOrigin.x, 0);
  EXPECT_FLOAT_EQ(CEffector::mOrients[5].mAxisY.y, 1);
  // An X axis that is left out is not flagged; compare the explicit X ( 0 0 0 ) above, which sets
  // OF_NOAXISX.
  EXPECT_EQ(CEffector::mOrients[5].mFlags, 0);
}
