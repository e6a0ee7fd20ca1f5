// The demo's effector scripts under data/Effectors compile without a single
// warning, and into what the scene expects of them.
#include "EfCompilerTestSupport.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "LightMaterial.h"

using Samples = CompilerTest;

namespace {
std::string sDataFolder()
{
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "data" / "Effectors").lexically_normal().string();
}

// The effector names the scripts declare, in file order.
std::vector<std::string> sDeclared(const std::string &folder)
{
  std::vector<std::string> names;
  std::regex decl("^\\s*\\.Effector\\s+'([^']+)'");
  for (auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".des")
      continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, decl))
        names.push_back(m[1]);
  }
  return names;
}

// The light materials the scripts declare, as the package's registry keeps
// them (by name without regard to case, from the defaults).
std::map<std::string, SLightMaterial> gMaterials;
std::string sKey(const char *name)
{
  std::string key = name ? name : "";
  for (char &c : key)
    c = (char)tolower((unsigned char)c);
  return key;
}
SLightMaterial *sAddMaterial(const char *name)
{
  auto it = gMaterials.find(sKey(name));
  if (it != gMaterials.end())
    return &it->second;
  SLightMaterial &m = gMaterials[sKey(name)];
  memset(&m, 0, sizeof(m));
  m.mFrontAmbient = m.mBackAmbient = SColorF(0.2f, 0.2f, 0.2f, 1);
  m.mFrontDiffuse = m.mBackDiffuse = SColorF(0.8f, 0.8f, 0.8f, 1);
  m.mSide = LMS_Both;
  return &m;
}
SLightMaterial *sGetMaterial(const char *name)
{
  auto it = gMaterials.find(sKey(name));
  return it == gMaterials.end() ? nullptr : &it->second;
}
} // namespace

TEST_F(Samples, EveryDemoEffectorCompilesWithoutAWarning)
{
  std::string folder = sDataFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  mfSetFolders(folder + "/", mRoot + "/hw");
  mR->mFeatures = RFT_BUMP_DOT3 | RFT_PALETTED_TEXTURES;
  STexPic lightmap = {};
  gLightmaps[0] = &lightmap;
  gNumLightmaps = 1;
  CEffector::mfShutdown();
  host().mLog.mEntries.clear();
  gMaterials.clear();
  gEfCompilerOps.mpfnAddLightMaterial = sAddMaterial;
  gEfCompilerOps.mpfnGetLightMaterial = sGetMaterial;
  CEffector::mfInit();
  // As the package does: the system effectors before any surface's.
  CEffector::mfForName("LightMaterials", -1, EEF_System, 0);

  std::vector<std::string> names = sDeclared(folder);
  ASSERT_GE(names.size(), 8u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    SEffector *ef = CEffector::mfForName(name.c_str(), 0, EEF_World, 0);
    ASSERT_NE(ef, nullptr);
    EXPECT_FALSE(ef->mFlags & EF_NOSCRIPT);
    // The system effectors declare sun flares and procedures, the lamps a
    // client effect; the orients and an effector made only of a client
    // effect (the tree, the sky zone; this program makes none, having no
    // elements) have no layers; the others draw layers.
    if (name == "SunFlares") {
      EXPECT_TRUE(ef->mFlags & EF_SUNFLARES);
    } else if (name == "Orients") {
      EXPECT_TRUE(ef->mFlags & EF_ORIENT);
    } else if (name == "LightMaterials") {
      EXPECT_NE(ef->mpLightMaterial, nullptr);
    } else if (name != "Procedures" && name != "Flares/lamp" && name != "Flares/lampc" &&
               name != "Trees/oak" &&
               name != "Sky/Zone") {
      EXPECT_TRUE(ef->mFlags & EF_SCRIPTLAYERS);
    }
  }
  // The procedures are the render elements' (not linked here): without
  // their factory each procedure section says its class is unknown.
  const std::vector<std::string> classes = {"Water", "WaterPhong", "Sparks", "Glass"};
  std::vector<std::string> unknown;
  for (auto &e : host().mLog.mEntries) {
    if (e.mKind != CHostLog::LK_Log || e.mLevel > 3)
      continue;
    bool procedure = false;
    for (const std::string &c : classes)
      procedure = procedure || e.mText == "unknown procedure class (" + c + ") in Procedure Effector (skipping)!\n";
    EXPECT_TRUE(procedure) << e.mText;
    unknown.push_back(e.mText);
  }
  EXPECT_GE(unknown.size(), classes.size());
  for (auto &e : host().mLog.mEntries)
    EXPECT_NE(e.mKind, CHostLog::LK_Error) << e.mText;

  SEffector *rock = CEffector::mfForName("Demo/Rock", 0, EEF_World, 0);
  ASSERT_EQ(rock->mLayers.Num(), 2);
  EXPECT_EQ(sfUnit(rock, 1)->mpTexPic, &lightmap);
  EXPECT_EQ(rock->mSndEnvironment, 8);
  SEffector *fire = CEffector::mfForName("Demo/Fire", 0, EEF_World, 0);
  ASSERT_NE(sfUnit(fire), nullptr);
  ASSERT_NE(sfUnit(fire)->mpSequence, nullptr);
  EXPECT_EQ(sfUnit(fire)->mpSequence->mNumFrames, 8);
  EXPECT_EQ(sfUnit(fire)->mpSequence->mbLoop, 1);
  SEffector *sky = CEffector::mfForName("Demo/Sky", 0, EEF_World, 0);
  EXPECT_TRUE(sky->mFlags & EF_SKY);
  EXPECT_EQ(CEffector::mSkySmoothZone0, 4096);
  SEffector *water = CEffector::mfForName("Demo/Water", 0, EEF_World, 0);
  EXPECT_EQ(water->mDeforms.Num(), 1);
  EXPECT_EQ(sfUnit(water)->mTCMods.Num(), 2);
  // The bark shows its outer side, lit by the white front of "Bark".
  SEffector *bark = CEffector::mfForName("Trees/bark", 0, EEF_World, 0);
  ASSERT_EQ(gMaterials.size(), 1u);
  const SLightMaterial &m = gMaterials.begin()->second;
  EXPECT_EQ(bark->mpLightMaterial, &m);
  EXPECT_EQ(bark->mCull, 1);
  EXPECT_EQ(m.mSide, LMS_Front);
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(m.mFrontAmbient[i], 1) << i;
    EXPECT_FLOAT_EQ(m.mFrontDiffuse[i], 1) << i;
  }
  gMaterials.clear();
  gNumLightmaps = 0;
  gLightmaps[0] = nullptr;
}
