// Light styles, host materials and the sky's lightning.
#include "EfCompilerTestSupport.h"
#include "LightMaterial.h"

namespace {

// Style number and string in the order in which the host received them.
std::vector<std::pair<int, std::string>> gStyles;
std::vector<std::string> gSounds;
// Raw memory handed out as an SMaterial and read back by byte offset: the type at 68, five sounds
// from 72 to 88 and the friction at 92, which ends at byte 96. Aligned for its four-byte fields.
alignas(4) uint8_t gMaterial[96];
std::string gAskedMaterial;
// -1 means that no material was asked for; the compiler passes 0 or 1.
int gAskedCreate = -1;

void sSetLightStyle(int style, const char *value) { gStyles.push_back({style, value}); }
// The name is stored before the count is taken, so the first sound gets 101, the second 102. The
// handle thus tells which request filled a field.
int sSoundForName(const char *name, int) { gSounds.push_back(name); return 100 + (int)gSounds.size(); }
// Notes the request and answers it with the shared buffer, except for the name "unknown", which
// gives null.
SMaterial *sMaterialForName(const char *name, int create)
{
  gAskedMaterial = name;
  gAskedCreate = create;
  return strcmp(name, "unknown") ? (SMaterial *)gMaterial : nullptr;
}
// Copied with memcpy because reading the byte buffer through an int pointer would break the
// aliasing rules.
int32_t sInt(int offset)
{
  int32_t v;
  memcpy(&v, gMaterial + offset, 4);
  return v;
}
float sFloat(int offset)
{
  float v;
  memcpy(&v, gMaterial + offset, 4);
  return v;
}

// Puts recording functions into the global gSystemInfo for one test and takes them out again, so
// later tests see the host's own functions.
class LightStyles : public CompilerTest
{
protected:
  void SetUp() override
  {
    CompilerTest::SetUp();
    // Must come before the three assignments, or the recorders themselves would be saved and
    // restored.
    mSaved = gSystemInfo;
    gSystemInfo.mpfnSetLightStyle = sSetLightStyle;
    gSystemInfo.mpfnSoundForName = sSoundForName;
    gSystemInfo.mpfnMaterialForName = sMaterialForName;
    gStyles.clear();
    gSounds.clear();
    memset(gMaterial, 0, sizeof(gMaterial));
    gAskedCreate = -1;
  }
  void TearDown() override
  {
    gSystemInfo = mSaved;
    CompilerTest::TearDown();
  }
  SRenderSystemInfo mSaved;
};

// Each ValueString goes to the host as it is read, so one block may send several, all under the
// block's number. A keyword without a value sends nothing and is logged.
TEST_F(LightStyles, ValueStringsGoToTheHost)
{
  SEffector *ef = mfCompile("LightStyle '3' { ValueString = mmnmmommommnonmmonqnmmo ValueString 'ab' }\n"
                            "LightStyle '4' { ValueString }");
  EXPECT_TRUE(ef->mFlags & EF_LIGHTSTYLE);
  EXPECT_EQ(gStyles, (std::vector<std::pair<int, std::string>>{{3, "mmnmmommommnonmmonqnmmo"}, {3, "ab"}}));
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing ValueString argument for LightStyle 4 in Effector 'Test'\n"}));
  // An unlisted word ends the block.
  gStyles.clear();
  // The valid ValueString after Colour must not reach the host, since reading ends at the unknown
  // word.
  mfCompile("LightStyle '5' { Colour = red ValueString = abc }");
  EXPECT_TRUE(gStyles.empty());
  EXPECT_EQ(mfLevel(3),
            (std::vector<std::string>{"Found token 'Colour = red ValueString = abc ' which was not one of the list (Skipping).\n"}));
}

// Style numbers from 0 to 255 are accepted, and both ends are tested. Outside them the block is
// skipped: no call to the host, one message and no EF_LIGHTSTYLE on the effector. 4294967296 is 2
// to the 32nd, whose low 32 bits are 0, so the message must show the largest int instead.
TEST_F(LightStyles, NumbersOutsideTheHostTableAreRefused)
{
  const struct
  {
    const char *number;
    const char *message; // null: handed to the host
  } cases[] = {
      {"0", nullptr},
      {"255", nullptr},
      {"-5", "LightStyle -5 out of range (0..255) in Effector 'Test' (skipping)!\n"},
      {"256", "LightStyle 256 out of range (0..255) in Effector 'Test' (skipping)!\n"},
      // Once read as 0: a number past the int range must not wrap into the table.
      {"4294967296", "LightStyle 2147483647 out of range (0..255) in Effector 'Test' (skipping)!\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.number);
    gStyles.clear();
    host().mLog.mEntries.clear();
    SEffector *ef = mfCompile(std::string("LightStyle '") + c.number + "' { ValueString = abc }");
    if (c.message) {
      EXPECT_TRUE(gStyles.empty());
      EXPECT_EQ(mfLevel(3), (std::vector<std::string>{c.message}));
      EXPECT_FALSE(ef->mFlags & EF_LIGHTSTYLE);
    } else {
      EXPECT_EQ(gStyles, (std::vector<std::pair<int, std::string>>{{atoi(c.number), "abc"}}));
      EXPECT_TRUE(mfLevel(3).empty());
    }
  }
}

// The compile finds a host material and writes type, friction and sounds into it. The return value
// tells whether the type was known, but friction and EF_MATERIALS are set even when it was not.
TEST_F(LightStyles, Materials)
{
  struct
  {
    const char *body;
    int type;
    // A friction of 0 is stored as 1, the same as when none is given: HotLava with Friction = 0
    // expects 1.0.
    float friction;
  } cases[] = {
      {"Type = stone", 1, 1.0f},
      {"Type = MUD Friction = 0.25", 10, 0.25f},
      {"Type = HotLava Friction = 0", 5, 1.0f},
      {"Type = Lava Friction = 0.5", 0, 0.5f},
      {"Friction = 0.5", 0, 0.5f},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    // Cleared for each row, or the type of the row before could pass for this one's.
    memset(gMaterial, 0, sizeof(gMaterial));
    SEffector *ef = CEffector::mfAlloc(EEF_System, -1);
    snprintf(ef->mName, sizeof(ef->mName), "Materials");
    // A copy, since the compile needs writable text and the table holds literals.
    std::string body = c.body;
    int ok = CEffector::mfCompileMaterial(ef, "mat_a", &body[0]);
    EXPECT_EQ(ok, c.type != 0);
    EXPECT_EQ(sInt(68), c.type);
    EXPECT_EQ(sFloat(92), c.friction);
    EXPECT_TRUE(ef->mFlags & EF_MATERIALS);
    EXPECT_EQ(gAskedMaterial, "mat_a");
    EXPECT_EQ(gAskedCreate, 0) << "find only";
  }
  // The rows call the material compiler directly, so the fourth row's message is looked up among
  // all those logged so far.
  EXPECT_TRUE(mfLogged(3, "Unknown material type 'Lava' for material 'mat_a' in Materials Effector 'Materials'\n"));

  // The sounds by offset.
  memset(gMaterial, 0, sizeof(gMaterial));
  SEffector *ef = mfCompile("DeclareMaterial 'mat_b' { Type = Metal FootSound = f RFootSound = r HitSound = h "
                            "ExplodeSound = e AmbientSound = a }",
                            EEF_System, "Materials");
  EXPECT_TRUE(ef->mFlags & EF_MATERIALS);
  EXPECT_EQ(gSounds, (std::vector<std::string>{"f", "r", "h", "e", "a"}));
  // Offsets 72, 76, 80, 84 and 88 must hold 101 to 105, which ties each sound keyword to its own
  // field.
  for (int k = 0; k < 5; k++)
    EXPECT_EQ(sInt(72 + 4 * k), 101 + k) << k;
  EXPECT_EQ(sInt(68), 6);

  // Missing values are logged and change nothing.
  mfCompile("DeclareMaterial 'mat_c' { Type Friction FootSound RFootSound HitSound ExplodeSound AmbientSound }",
            EEF_System, "Materials");
  std::vector<std::string> want;
  for (const char *w : {"Type", "Friction", "FootSound", "RFootSound", "HitSound", "ExplodeSound", "AmbientSound"})
    want.push_back(std::string("missing ") + w + " argument for material 'mat_c' in Materials Effector 'Materials'\n");
  EXPECT_EQ(mfLevel(3), want);
  // Still 6, the Metal of the compile before, as the buffer was not cleared in between.
  EXPECT_EQ(sInt(68), 6);

  // An unknown material is passed over silently.
  SEffector *other = mfCompile("DeclareMaterial 'unknown' { Type = Wood }", EEF_System, "Materials2");
  EXPECT_FALSE(other->mFlags & EF_MATERIALS);
  EXPECT_TRUE(mfLevel(3).empty());
}

// The host stand-in's own record takes every field the compiler writes.
TEST_F(LightStyles, HostMaterialRecordHoldsEveryField)
{
  gSystemInfo.mpfnMaterialForName = mSaved.mpfnMaterialForName;
  gSystemInfo.mpfnSoundForName = mSaved.mpfnSoundForName;
  // Created first, because the compiler only looks for materials and never creates one.
  SMaterial *rock = gSystemInfo.mpfnMaterialForName("rock", 1);
  ASSERT_NE(rock, nullptr);
  mfCompile("DeclareMaterial 'rock' { Type = stone Friction = 0.5 FootSound = step AmbientSound = wind }", EEF_System,
            "Materials");
  EXPECT_STREQ(rock->mName, "rock");
  EXPECT_EQ(rock->mType, 1);
  EXPECT_EQ(rock->mFriction, 0.5f);
  EXPECT_EQ(rock->mFootSound, 1);
  EXPECT_EQ(rock->mAmbientSound, 2);
  EXPECT_EQ(rock->mHitSound, 0);
}

// The settings are one static record shared by all effectors, so each block overwrites the last. A
// single number fills both ends of a range, as 500 does for the distance, and two numbers give the
// low and high end. What a block leaves out takes its default, such as 0.2 and 4 for the sound
// delay.
TEST_F(LightStyles, Lightning)
{
  memset(&CEffector::mLightning, 0, sizeof(CEffector::mLightning));
  SEffector *ef = mfCompile("Params { Lightning 'x' { Map = bolt Distance = 500 Delay ( 1 3 ) SndVolume = 0.7 } }");
  SLightning &l = CEffector::mLightning;
  EXPECT_TRUE(ef->mFlags & EF_LIGHTNING);
  EXPECT_STREQ(l.mMap, "bolt");
  EXPECT_EQ(l.mDistance[0], 500.0f);
  EXPECT_EQ(l.mDistance[1], 500.0f);
  EXPECT_EQ(l.mDelay[0], 1.0f);
  EXPECT_EQ(l.mDelay[1], 3.0f);
  EXPECT_EQ(l.mSndDelay[0], 0.2f);
  EXPECT_EQ(l.mSndDelay[1], 4.0f);
  EXPECT_EQ(l.mSndVolume[0], 0.7f);
  EXPECT_EQ(l.mSndVolume[1], 0.7f);

  // A later block starts from the defaults; the map name stays.
  l.mNextTime = 5;
  SEffector *again = mfCompile("Params { Lightning 'y' { Map Distance SndDelay } }", EEF_System, "Sky");
  // This block has no Map value, and the effector is not marked even though an old map name is
  // still in the record.
  EXPECT_FALSE(again->mFlags & EF_LIGHTNING);
  EXPECT_STREQ(l.mMap, "bolt");
  EXPECT_EQ(l.mDistance[0], 8192.0f);
  EXPECT_EQ(l.mDistance[1], 16384.0f);
  EXPECT_EQ(l.mDelay[0], 2.0f);
  EXPECT_EQ(l.mDelay[1], 10.0f);
  EXPECT_EQ(l.mSndVolume[0], 0.5f);
  EXPECT_EQ(l.mSndVolume[1], 1.0f);
  EXPECT_EQ(l.mNextTime, 0.0f);
  EXPECT_EQ(mfLevel(3), (std::vector<std::string>{"missing Map name in Lightning stage (Effector: 'Sky')\n",
                                                  "missing Distance parms in Lightning stage (Effector: 'Sky')\n",
                                                  "missing SndDelay parms in Lightning stage (Effector: 'Sky')\n"}));
  // The map name is cut to 63 characters.
  std::string longName(80, 'm');
  mfCompile("Params { Lightning 'z' { Map = " + longName + " } }", EEF_System, "Long");
  EXPECT_EQ(strlen(l.mMap), 63u);
}

SLightMaterial gLightMaterial;
std::string gAddedName;
// Returns the same record each time, so its contents pass from one compile to the next. "none"
// stands for a material that cannot be added.
SLightMaterial *sAddLightMaterial(const char *name)
{
  gAddedName = name;
  return strcmp(name, "none") ? &gLightMaterial : nullptr;
}

// Blocks named Front, Back and Both write the matching sides of one light material. They apply in
// order, so the Front block changes the front diffuse colour after Both has set values on the two
// sides.
TEST_F(LightStyles, LightMaterials)
{
  memset(&gLightMaterial, 0, sizeof(gLightMaterial));
  // Values that the compile must replace. The text has no Side keyword, yet the side must end as
  // Both, and the front shininess must become 4.
  gLightMaterial.mSide = LMS_Front;
  gLightMaterial.mFrontShininess = 7;
  gEfCompilerOps.mpfnAddLightMaterial = sAddLightMaterial;
  SEffector *ef = mfCompile("DeclareLightMaterial 'chrome' { Both { Ambient ( 0.1 0.2 0.3 1 ) Shininess = 4 } "
                            "Front { Diffuse ( 0.5 0.5 0.5 1 ) } }",
                            EEF_System, "LightMaterials");
  EXPECT_EQ(gAddedName, "chrome");
  EXPECT_EQ(ef->mpLightMaterial, &gLightMaterial);
  SLightMaterial &m = gLightMaterial;
  EXPECT_EQ(m.mSide, LMS_Both);
  EXPECT_FLOAT_EQ(m.mBackAmbient.g, 0.2f);
  EXPECT_FLOAT_EQ(m.mFrontAmbient.b, 0.3f);
  EXPECT_FLOAT_EQ(m.mFrontShininess, 4.0f);
  EXPECT_FLOAT_EQ(m.mBackShininess, 4.0f);
  EXPECT_FLOAT_EQ(m.mFrontDiffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(m.mBackDiffuse.r, 0.0f) << "only the front changes";
  EXPECT_TRUE(mfLevel(3).empty());

  // Case does not matter, and the unknown word "Left" ends as 2, the same as Both.
  for (auto &c : std::vector<std::pair<const char *, int>>{{"Front", 0}, {"back", 1}, {"Both", 2}, {"Left", 2}}) {
    mfCompile(std::string("DeclareLightMaterial 'chrome' { Side = ") + c.first + " }", EEF_System, "LightMaterials");
    EXPECT_EQ(m.mSide, c.second) << c.first;
  }
  mfCompile("DeclareLightMaterial 'chrome' { Front Back Both Side }", EEF_System, "LightMaterials");
  std::vector<std::string> want;
  for (const char *w : {"Front", "Back", "Both"})
    want.push_back(std::string("missing ") + w +
                   " properties for LightMaterial 'chrome' in LightMaterials Effector 'LightMaterials'\n");
  want.push_back("missing Side argument for LightMaterial 'chrome' in LightMaterials Effector 'LightMaterials'\n");
  EXPECT_EQ(mfLevel(3), want);

  // Each property without a value is reported in written order, and the message does not say which
  // side's block it came from.
  mfCompile("DeclareLightMaterial 'chrome' { Back { Ambient Diffuse Specular Emission Shininess } }", EEF_System,
            "LightMaterials");
  want.clear();
  for (const char *w : {"Ambient", "Diffuse", "Specular", "Emission", "Shininess"})
    want.push_back(std::string("missing ") + w +
                   " argument for LightMaterial 'chrome' in LightMaterials Effector 'LightMaterials'\n");
  EXPECT_EQ(mfLevel(3), want);

  // A material that cannot be added leaves the section unread.
  SEffector *none = mfCompile("DeclareLightMaterial 'none' { Side = Front }", EEF_System, "Other");
  EXPECT_EQ(none->mpLightMaterial, nullptr);
  // The hook is global and would outlive this test, so it is taken out again.
  gEfCompilerOps.mpfnAddLightMaterial = nullptr;
}

} // namespace
