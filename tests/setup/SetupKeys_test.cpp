// The setup pages' keys: what a stored text shows and what applying writes back.
#include "IniFile.h"
#include "SetupKeys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/setup_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Index(const char* section, const char* key) {
  int i = gfSetupFindKey(section, key);
  EXPECT_GE(i, 0) << section << "/" << key;
  return i;
}

// Reads one key from a stored text, applies its page and returns what was written.
struct SCase {
  const char* section;
  const char* key;
  const char* stored; // null: key missing
  int shown;          // the page value (position or check state)
  const char* written;
};

void RunCase(const SCase& c) {
  CIniFile ini(nullptr, ';');
  if (c.stored) ini.SetString(c.section, c.key, c.stored);
  int i = Index(c.section, c.key);
  ESetupPage page = gSetupKeys[i].mPage;
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  gfSetupRead(ini, page, values, drivers);
  EXPECT_EQ(c.shown, values[size_t(i)].mInt) << c.key << "=" << (c.stored ? c.stored : "(missing)");
  EXPECT_EQ(c.written, gfSetupText(gSetupKeys[i], values[size_t(i)])) << c.key;
}

} // namespace

TEST(SetupKeys, StoredValuesShowAndWriteBack) {
  const SCase cases[] = {
      {"Video", "ColorDepth", "15", 0, "16"},      {"Video", "ColorDepth", "20", 1, "24"},
      {"Video", "ColorDepth", "64", 2, "32"},      {"Video", "ZDepth", nullptr, 0, "16"},
      {"Video", "StencilDepth", "1", 1, "4"},      {"Video", "StencilDepth", "0", 0, "0"},
      {"Video", "StencilDepth", nullptr, 2, "8"},  {"Video", "AlphaDepth", "-3", 1, "8"},
      {"Video", "AlphaDepth", nullptr, 0, "0"},    {"Sound", "Frequency", "30000", 2, "44100"},
      {"Sound", "Frequency", "11025", 0, "11025"}, {"Sound", "Frequency", nullptr, 1, "22050"},
      {"Sound", "Bits", "12", 1, "16"},            {"Sound", "Bits", "8", 0, "8"},
      {"Direct3D", "DeviceIID", "hal", 1, "HAL"},  {"Direct3D", "DeviceIID", "Fancy", -1, "Best"},
      {"Engine", "AudioDevice", "a3d", 2, "A3D"},  {"Engine", "AudioDevice", "Other", 0, "Auto"},
      {"DirectSound3D", "UseEAX", "0.000", 0, "0.000"}, {"DirectSound3D", "UseEAX", nullptr, 1, "1.000"},
      {"Render", "SkyFlat", "1", 0, "1"},          {"Render", "SkyFlat", nullptr, 1, "0"},
      {"Render", "NoLightStyles", nullptr, 0, "1"}, {"Render", "Coronas", "yes", 1, "1"},
      {"OpenGL", "TextureFilter", "gl_linear_mipmap_linear", 1, "GL_LINEAR_MIPMAP_LINEAR"},
      {"OpenGL", "TextureFilter", "whatever", 0, "GL_LINEAR_MIPMAP_NEAREST"},
      {"Direct3D", "UseTrilinear", "7", -1, "0"},  {"Render", "TexResolution", "0", 0, "0"},
      {"Sound", "SFXVolume", "0.5", 128, "0.502"}, {"Sound", "CDVolume", "7", 255, "1.000"},
      {"Sound", "CDVolume", "-1", 0, "0.000"},     {"Video", "Width", "abc", 640, "640"},
      {"Engine", "RenderDevice", "KorD3D8.drv1", 1, "KorD3D8.drv1"},
      {"Engine", "RenderDevice", "KorGL", 0, "KorGL.auto"},
      {"Engine", "RenderDevice", nullptr, 2, "Auto"},
  };
  for (const SCase& c : cases) RunCase(c);
}

// Reading back what a position wrote gives that position: repeated Applies
// used to lower the volumes one step each time.
TEST(SetupKeys, VolumesSurviveRepeatedApplies) {
  int i = Index("Sound", "SFXVolume");
  for (int position = 0; position <= 255; ++position) {
    SSetupValue v;
    v.mInt = position;
    std::string text = gfSetupText(gSetupKeys[i], v);
    char expected[16];
    snprintf(expected, sizeof expected, "%.3f", position / 255.0);
    EXPECT_EQ(expected, text);
    CIniFile ini(nullptr, ';');
    ini.SetString("Sound", "SFXVolume", text.c_str());
    std::vector<SSetupValue> values;
    SDriverTexts drivers;
    gfSetupRead(ini, PAGE_SOUND, values, drivers);
    EXPECT_EQ(position, values[size_t(i)].mInt) << text;
  }
}

TEST(SetupKeys, DeviceChoiceUsesTheRememberedDriverTexts) {
  CIniFile ini(nullptr, ';');
  ini.SetString("Engine", "RenderDevice", "auto");
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  gfSetupRead(ini, PAGE_VIDEO, values, drivers);
  int i = Index("Engine", "RenderDevice");
  EXPECT_EQ(2, values[size_t(i)].mInt);
  EXPECT_EQ("", values[size_t(i)].mText);
  gfSetupSelectDevice(values[size_t(i)], 0, drivers);
  EXPECT_EQ("KorGL.Auto", gfSetupText(gSetupKeys[i], values[size_t(i)]));
  values[size_t(i)].mText = "typed";
  values[size_t(i)].mInt = 2;
  EXPECT_EQ("Auto", gfSetupText(gSetupKeys[i], values[size_t(i)]));
  // An overlong driver text is cut to what the edit holds.
  ini.SetString("Engine", "RenderDevice", ("KorGL." + std::string(1000, 'd')).c_str());
  SDriverTexts fresh;
  gfSetupRead(ini, PAGE_VIDEO, values, fresh);
  EXPECT_EQ(255u, values[size_t(i)].mText.size());
  EXPECT_EQ(255u, fresh.mText[0].size());
}

// A fresh file gets the pages' sections in page order; a range error writes nothing.
TEST(SetupKeys, ApplyWritesPagesInOrderAndChecksRanges) {
  std::string path = TempPath("Druvo.ini");
  remove(path.c_str());
  CIniFile ini(path.c_str(), ';');
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) gfSetupRead(ini, page, values, drivers);
  values[size_t(Index("Video", "Width"))].mInt = 100;
  EXPECT_EQ(Index("Video", "Width"), gfSetupCheckRanges(PAGE_VIDEO, values));
  EXPECT_EQ(0, gfSetupApply(ini, PAGE_VIDEO, values, path.c_str()));
  EXPECT_EQ(0, ini.mRoot.count);
  values[size_t(Index("Video", "Width"))].mInt = 800;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND})
    EXPECT_EQ(1, gfSetupApply(ini, page, values, path.c_str()));
  std::string text = ReadFile(path);
  const char* sections[] = {"[Video]", "[Engine]", "[Host]", "[Render]", "[OpenGL]",
                            "[Direct3D]", "[Sound]", "[DirectSound3D]", "[A3D]"};
  size_t at = 0;
  for (const char* s : sections) {
    size_t found = text.find(s);
    ASSERT_NE(std::string::npos, found) << s;
    EXPECT_GE(found, at) << s;
    at = found;
  }
  EXPECT_NE(std::string::npos, text.find("[Video]\nWidth = 800\nHeight = 480\nFullScreen = 0\n"));
  EXPECT_NE(std::string::npos, text.find("Gamma = 1.200\n"));
  EXPECT_NE(std::string::npos, text.find("\n\n[Engine]\nRenderDevice = Auto\n"));
  // Reading the written file back shows the same values.
  CIniFile back(path.c_str(), ';');
  std::vector<SSetupValue> again;
  SDriverTexts d2;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) gfSetupRead(back, page, again, d2);
  for (int i = 0; i < gNumSetupKeys; ++i)
    EXPECT_EQ(gfSetupText(gSetupKeys[i], values[size_t(i)]), gfSetupText(gSetupKeys[i], again[size_t(i)]))
        << gSetupKeys[i].mKey;
  // A file that cannot be written is reported.
  EXPECT_EQ(0, gfSetupApply(ini, PAGE_SOUND, values, "/nonexistent-dir/Druvo.ini"));
  remove(path.c_str());
}
