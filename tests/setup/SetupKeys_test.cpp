// The setup pages' keys: what a stored text shows and what applying writes back.
#include "IniFile.h"
#include "SetupKeys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The process id and the name together keep apart both runs going on at once and the files of
// different tests.
std::string KeysTempPath(const char* name) {
  return std::string(::testing::TempDir()) + "/setup_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode hands back the line ends as they are on disk, so the texts searched for can spell
// them out.
std::string ReadKeysFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the key's position in gSetupKeys, which is also its position in a vector filled by
// gfSetupRead. The check records a failure but does not stop the test, and callers use the result
// as a subscript at once, so the names passed must be in the table.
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
  // The exact text for the file, which can differ from the stored one: a ColorDepth of 15 is shown
  // at position 0 and written as 16.
  const char* written;
};

// Takes a key through the whole way from stored text to page value to written text, without a
// file. With a null stored text the key is not set at all, so the reading has to fall back on the
// default.
void RunCase(const SCase& c) {
  CIniFile ini(nullptr, ';');
  if (c.stored) ini.SetString(c.section, c.key, c.stored);
  int i = Index(c.section, c.key);
  ESetupPage page = gSetupKeys[i].mPage;
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  // The vector starts empty and is indexed over the whole key table afterwards, not from the start
  // of the page; that is why i fits both gSetupKeys and values.
  gfSetupRead(ini, page, values, drivers);
  // The message needs its own text for a missing key, because a null char pointer must not be
  // streamed as a string.
  EXPECT_EQ(c.shown, values[size_t(i)].mInt) << c.key << "=" << (c.stored ? c.stored : "(missing)");
  EXPECT_EQ(c.written, gfSetupText(gSetupKeys[i], values[size_t(i)])) << c.key;
}

} // namespace

TEST(SetupKeys, StoredValuesShowAndWriteBack) {
  // Some rows turn on a rule. SkyFlat and NoLightStyles are shown reversed, so a stored 1 is an
  // unchecked box. SFXVolume 0.5 gives 0.5 * 255 = 127.5, rounded to 128, and 128 / 255 is written
  // as 0.502. CDVolume is held to its ends: 7 becomes 255 and -1 becomes 0. A position of -1 means
  // no choice, yet applying still writes a text: Best for DeviceIID, 0 for UseTrilinear.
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
  // RunCase uses checks that do not stop the test, so one wrong row does not hide those after it.
  for (const SCase& c : cases) RunCase(c);
}

// Drop-list positions on both sides of each threshold, and every name of the
// two name lists, in any case.
TEST(SetupKeys, PositionsAtTheirThresholdsAndEveryListedName) {
  // A threshold belongs to the lower position: ColorDepth 16 is position 0 and 17 is position 1,
  // 24 is still 1 and 25 is 2. Frequency splits the same way, with 22050 at position 1 and 22051
  // at 2. Names match in any case but are written in the list's own spelling, so a stored "Ref" is
  // position 5 and comes back as "REF".
  const SCase cases[] = {
      {"Video", "ColorDepth", "16", 0, "16"},      {"Video", "ColorDepth", "17", 1, "24"},
      {"Video", "ColorDepth", "24", 1, "24"},      {"Video", "ColorDepth", "25", 2, "32"},
      {"Video", "ZDepth", "16", 0, "16"},          {"Video", "ZDepth", "17", 1, "24"},
      {"Video", "ZDepth", "24", 1, "24"},          {"Video", "ZDepth", "25", 2, "32"},
      {"Video", "StencilDepth", "4", 1, "4"},      {"Video", "StencilDepth", "5", 2, "8"},
      {"Video", "AlphaDepth", "1", 1, "8"},
      {"Sound", "Frequency", "11026", 1, "22050"}, {"Sound", "Frequency", "22050", 1, "22050"},
      {"Sound", "Frequency", "22051", 2, "44100"}, {"Sound", "Bits", "9", 1, "16"},
      {"Direct3D", "DeviceIID", "best", 0, "Best"}, {"Direct3D", "DeviceIID", "HAL", 1, "HAL"},
      {"Direct3D", "DeviceIID", "tnlhal", 2, "TnLHAL"}, {"Direct3D", "DeviceIID", "RGB", 3, "RGB"},
      {"Direct3D", "DeviceIID", "mmx", 4, "MMX"},  {"Direct3D", "DeviceIID", "Ref", 5, "REF"},
      {"Engine", "AudioDevice", "auto", 0, "Auto"}, {"Engine", "AudioDevice", "directsound3d", 1, "DirectSound3D"},
      {"Engine", "AudioDevice", "A3D", 2, "A3D"},  {"Engine", "AudioDevice", "DIRECTSOUND", 3, "DirectSound"},
      {"Engine", "AudioDevice", "wavemap", 4, "WaveMap"},
  };
  for (const SCase& c : cases) RunCase(c);
}

// Reading back what a position wrote gives that position: repeated Applies
// used to lower the volumes one step each time.
TEST(SetupKeys, VolumesSurviveRepeatedApplies) {
  int i = Index("Sound", "SFXVolume");
  // Three decimals are enough to tell the 256 positions apart, as neighbours lie about 0.0039
  // apart, but the reading has to round. Position 7 is 0.02745, written as 0.027; times 255 that
  // is 6.885, which rounds to 7 but would be cut to 6. The rounding in the text moves a position
  // by at most 0.0005 * 255, about 0.13 of a step.
  for (int position = 0; position <= 255; ++position) {
    SSetupValue v;
    v.mInt = position;
    std::string text = gfSetupText(gSetupKeys[i], v);
    char expected[16];
    snprintf(expected, sizeof expected, "%.3f", position / 255.0);
    EXPECT_EQ(expected, text);
    // A new object for each position, so the text read is the one just written and nothing is left
    // from the step before.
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
  // The stored "auto" is matched in any case and is position 2, the choice that carries no driver
  // text.
  EXPECT_EQ(2, values[size_t(i)].mInt);
  EXPECT_EQ("", values[size_t(i)].mText);
  // Moving to position 0 fills the value's text from drivers. The stored setting named no KorGL
  // driver, so the written text joins the device name with Auto.
  gfSetupSelectDevice(values[size_t(i)], 0, drivers);
  EXPECT_EQ("KorGL.Auto", gfSetupText(gSetupKeys[i], values[size_t(i)]));
  // A text left in the edit must not leak into the setting: at position 2 the result is plain
  // Auto, whatever mText holds.
  values[size_t(i)].mText = "typed";
  values[size_t(i)].mInt = 2;
  EXPECT_EQ("Auto", gfSetupText(gSetupKeys[i], values[size_t(i)]));
  // An overlong driver text is cut to what the edit holds.
  ini.SetString("Engine", "RenderDevice", ("KorGL." + std::string(1000, 'd')).c_str());
  // A separate set of driver texts, so that what is found in it comes from this reading and not
  // from the one above.
  SDriverTexts fresh;
  gfSetupRead(ini, PAGE_VIDEO, values, fresh);
  // The 1000 letters after "KorGL." are cut to 255, both in the value shown and in the text
  // remembered for position 0. The two have to agree, or going to another device and back would
  // change the text.
  EXPECT_EQ(255u, values[size_t(i)].mText.size());
  EXPECT_EQ(255u, fresh.mText[0].size());
}

// A fresh file gets the pages' sections in page order; a range error writes nothing.
TEST(SetupKeys, ApplyWritesPagesInOrderAndChecksRanges) {
  std::string path = KeysTempPath("Druvo.ini");
  // A file left by an earlier run would supply stored values and sections, and the order checked
  // below would no longer be that of a fresh file.
  remove(path.c_str());
  CIniFile ini(path.c_str(), ';');
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  // The three pages share one vector: reading a page leaves the values of the others in place, so
  // the later applies can take them all from here.
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) gfSetupRead(ini, page, values, drivers);
  // 100 lies below the smallest accepted width, 320. The range check answers with the index of the
  // offending key, or -1 when the page is in order.
  values[size_t(Index("Video", "Width"))].mInt = 100;
  EXPECT_EQ(Index("Video", "Width"), gfSetupCheckRanges(PAGE_VIDEO, values));
  EXPECT_EQ(0, gfSetupApply(ini, PAGE_VIDEO, values, path.c_str()));
  // The refusal comes before any key is set, so the object in memory is as empty as before, not
  // just the file.
  EXPECT_EQ(0, ini.mRoot.count);
  values[size_t(Index("Video", "Width"))].mInt = 800;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND})
    EXPECT_EQ(1, gfSetupApply(ini, page, values, path.c_str()));
  // Read from disk after the third apply, so it holds what the three pages wrote one after
  // another.
  std::string text = ReadKeysFile(path);
  // A section stands where its first key put it. AudioDevice on the sound page also belongs to
  // [Engine], but that section was made by RenderDevice on the video page, so it stays second and
  // does not move to the end.
  const char* sections[] = {"[Video]", "[Engine]", "[Host]", "[Render]", "[OpenGL]",
                            "[Direct3D]", "[Sound]", "[DirectSound3D]", "[A3D]"};
  size_t at = 0;
  for (const char* s : sections) {
    // The brackets are part of the search, so [Sound] cannot be found inside [DirectSound3D].
    size_t found = text.find(s);
    // This one has to stop the test: a missing section would put npos into at and make the later
    // order checks meaningless.
    ASSERT_NE(std::string::npos, found) << s;
    EXPECT_GE(found, at) << s;
    at = found;
  }
  // Within a section the keys follow the table. This also shows that the corrected width of 800
  // was written, not the refused 100.
  EXPECT_NE(std::string::npos, text.find("[Video]\nWidth = 800\nHeight = 480\nFullScreen = 0\n"));
  EXPECT_NE(std::string::npos, text.find("Gamma = 1.200\n"));
  EXPECT_NE(std::string::npos, text.find("\n\n[Engine]\nRenderDevice = Auto\n"));
  // Reading the written file back shows the same values.
  CIniFile back(path.c_str(), ';');
  std::vector<SSetupValue> again;
  SDriverTexts d2;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) gfSetupRead(back, page, again, d2);
  // Compared as written text, which works for each kind of key and does not ask a float to survive
  // being cut to three decimals bit for bit.
  for (int i = 0; i < gNumSetupKeys; ++i)
    EXPECT_EQ(gfSetupText(gSetupKeys[i], values[size_t(i)]), gfSetupText(gSetupKeys[i], again[size_t(i)]))
        << gSetupKeys[i].mKey;
  // A file that cannot be written is reported.
  EXPECT_EQ(0, gfSetupApply(ini, PAGE_SOUND, values, "/nonexistent-dir/Druvo.ini"));
  remove(path.c_str());
}

// Every key of the three pages in the order applying writes them, with its
// control and the text a missing key writes back (its default).
TEST(SetupKeys, EveryKeyWritesItsDefault) {
  struct SRow {
    ESetupPage page;
    const char* section;
    const char* key;
    // Control numbers are not unique over the pages: 1009 is AlphaDepth on the video page,
    // TexResolution on the render page and Frequency on the sound page. A control has to be looked
    // up together with its page.
    int control;
    const char* written;
  };
  // The order of the rows is itself under test, as row i is held against gSetupKeys[i]. Keys of
  // one section need not stand together: RenderDevice of [Engine] comes between FullScreen and
  // ColorDepth of [Video].
  const SRow rows[] = {
      {PAGE_VIDEO, "Video", "Width", 1002, "640"},
      {PAGE_VIDEO, "Video", "Height", 1003, "480"},
      {PAGE_VIDEO, "Video", "FullScreen", 1000, "0"},
      {PAGE_VIDEO, "Engine", "RenderDevice", 1005, "Auto"},
      {PAGE_VIDEO, "Video", "ColorDepth", 1004, "16"},
      {PAGE_VIDEO, "Video", "ZDepth", 1007, "16"},
      {PAGE_VIDEO, "Video", "AlphaDepth", 1009, "0"},
      {PAGE_VIDEO, "Video", "StencilDepth", 1010, "8"},
      {PAGE_VIDEO, "Video", "Gamma", 1008, "1.200"},
      {PAGE_VIDEO, "Host", "Viewsize", 1011, "100"},
      {PAGE_RENDER, "Render", "Coronas", 1012, "1"},
      {PAGE_RENDER, "Render", "DetailTextures", 1013, "1"},
      {PAGE_RENDER, "Render", "SkyFlat", 1014, "0"},
      {PAGE_RENDER, "Render", "SunFlares", 1015, "1"},
      {PAGE_RENDER, "Render", "UseMultitexture", 1016, "1"},
      {PAGE_RENDER, "Render", "UseBumpmap", 1017, "1"},
      {PAGE_RENDER, "Render", "NoPortals", 1018, "0"},
      {PAGE_RENDER, "Render", "NoFog", 1019, "0"},
      {PAGE_RENDER, "Render", "FogNoTess", 1066, "1"},
      {PAGE_RENDER, "Render", "DynamicLights", 1020, "1"},
      {PAGE_RENDER, "Render", "SimpleMipmaps", 1034, "1"},
      {PAGE_RENDER, "Render", "Curves", 1021, "1"},
      {PAGE_RENDER, "Render", "TexProcedures", 1022, "1"},
      {PAGE_RENDER, "Render", "TexResolution", 1009, "1"},
      {PAGE_RENDER, "Render", "SkyQuality", 1010, "1"},
      {PAGE_RENDER, "Render", "MotModelLodBias", 1011, "250"},
      {PAGE_RENDER, "Render", "CurveLodBias", 1023, "300"},
      {PAGE_RENDER, "Render", "CurveSubdivisions", 1024, "4.000"},
      {PAGE_RENDER, "Render", "DetailDistance", 1025, "300"},
      {PAGE_RENDER, "Render", "DetailScale", 1026, "12.000"},
      {PAGE_RENDER, "Render", "DetailNums", 1027, "2"},
      {PAGE_RENDER, "Render", "DetailDefault", 1054, "Detail/Dirty"},
      {PAGE_RENDER, "Render", "CompressTextures", 1065, "1"},
      {PAGE_RENDER, "Render", "PalettedTextures", 1068, "1"},
      {PAGE_RENDER, "Render", "VertexLight", 1064, "0"},
      {PAGE_RENDER, "Render", "Texture_Filter_Anisotropic", 1063, "0"},
      {PAGE_RENDER, "Render", "NoParticles", 1062, "0"},
      {PAGE_RENDER, "Render", "Shadows", 1061, "0"},
      {PAGE_RENDER, "Render", "Trees", 1060, "1"},
      {PAGE_RENDER, "Render", "HWLights", 1059, "0"},
      {PAGE_RENDER, "Render", "NoLightStyles", 1067, "1"},
      {PAGE_RENDER, "Render", "NoLightStylesFlare", 1058, "1"},
      {PAGE_RENDER, "OpenGL", "AllowSoftware", 1028, "0"},
      {PAGE_RENDER, "OpenGL", "UseExtensions", 1029, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_compiled_vertex_array", 1030, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_swapcontrol", 1048, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_texture_env_add", 1069, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_texture_filter_anisotropic", 1049, "0"},
      {PAGE_RENDER, "OpenGL", "EXT_texture_cube_map", 1050, "0"},
      {PAGE_RENDER, "OpenGL", "EXT_paletted_texture", 1052, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_separate_specular_color", 1053, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_secondary_color", 1055, "1"},
      {PAGE_RENDER, "OpenGL", "EXT_bgra", 1056, "1"},
      {PAGE_RENDER, "OpenGL", "3DFX_gamma_control", 1057, "1"},
      {PAGE_RENDER, "OpenGL", "ARB_texture_compression", 1031, "1"},
      {PAGE_RENDER, "OpenGL", "ARB_multitexture", 1032, "1"},
      {PAGE_RENDER, "OpenGL", "NV_texture_env_combine4", 1033, "1"},
      {PAGE_RENDER, "OpenGL", "NV_vertex_array_range", 1046, "0"},
      {PAGE_RENDER, "OpenGL", "NV_fence", 1047, "0"},
      {PAGE_RENDER, "OpenGL", "NV_register_combiners", 1051, "0"},
      {PAGE_RENDER, "OpenGL", "TextureFilter", 1035, "GL_LINEAR_MIPMAP_NEAREST"},
      {PAGE_RENDER, "OpenGL", "SquareTextures", 1036, "1"},
      {PAGE_RENDER, "OpenGL", "MipProcedures", 1041, "0"},
      {PAGE_RENDER, "Direct3D", "DeviceIID", 1038, "Best"},
      {PAGE_RENDER, "Direct3D", "MipBump", 1037, "1"},
      {PAGE_RENDER, "Direct3D", "SquareTextures", 1039, "1"},
      {PAGE_RENDER, "Direct3D", "MipProcedures", 1040, "0"},
      {PAGE_RENDER, "Direct3D", "UseVSync", 1042, "1"},
      {PAGE_RENDER, "Direct3D", "UseTrilinear", 1043, "1"},
      {PAGE_RENDER, "Direct3D", "UseMipmapping", 1044, "1"},
      {PAGE_RENDER, "Direct3D", "UseTripleBuffering", 1045, "0"},
      {PAGE_SOUND, "Engine", "AudioDevice", 1038, "Auto"},
      {PAGE_SOUND, "Sound", "SFXVolume", 1007, "1.000"},
      {PAGE_SOUND, "Sound", "CDVolume", 1008, "1.000"},
      {PAGE_SOUND, "Sound", "Frequency", 1009, "22050"},
      {PAGE_SOUND, "Sound", "Bits", 1010, "16"},
      {PAGE_SOUND, "Sound", "Channels", 1011, "20"},
      {PAGE_SOUND, "Sound", "NoSound", 1012, "0"},
      {PAGE_SOUND, "DirectSound3D", "DopplerFactor", 1013, "0.000"},
      {PAGE_SOUND, "DirectSound3D", "RolloffFactor", 1014, "0.000"},
      {PAGE_SOUND, "DirectSound3D", "DistanceFactor", 1015, "1.000"},
      {PAGE_SOUND, "DirectSound3D", "MinDistance", 1016, "400.000"},
      {PAGE_SOUND, "DirectSound3D", "MaxDistance", 1017, "1000.000"},
      {PAGE_SOUND, "DirectSound3D", "UseEAX", 1018, "1.000"},
      {PAGE_SOUND, "DirectSound3D", "EAXEnvironment", 1030, "1.000"},
      {PAGE_SOUND, "A3D", "DopplerFactor", 1019, "0.000"},
      {PAGE_SOUND, "A3D", "RolloffFactor", 1020, "0.000"},
      {PAGE_SOUND, "A3D", "Distance", 1031, "100.000"},
      {PAGE_SOUND, "A3D", "MinDistance", 1023, "3.000"},
      {PAGE_SOUND, "A3D", "MaxDistance", 1024, "1000.000"},
      {PAGE_SOUND, "A3D", "Geometry", 1025, "1"},
      {PAGE_SOUND, "A3D", "UseReflections", 1021, "1"},
      {PAGE_SOUND, "A3D", "UseOcclusions", 1022, "1"},
      {PAGE_SOUND, "A3D", "RefDelay", 1026, "2.000"},
      {PAGE_SOUND, "A3D", "RefGain", 1027, "0.400"},
      {PAGE_SOUND, "A3D", "NumPolys", 1028, "400"},
      {PAGE_SOUND, "A3D", "OccFactor", 1032, "0.250"},
      {PAGE_SOUND, "A3D", "Occ_Eq", 1033, "1.000"},
      {PAGE_SOUND, "A3D", "Bloat", 1029, "2.000"},
      {PAGE_SOUND, "A3D", "PolySize", 1034, "1000"},
      {PAGE_SOUND, "A3D", "PolyReflectSize", 1035, "1000"},
      {PAGE_SOUND, "A3D", "FogEq", 1036, "0.800"},
      {PAGE_SOUND, "A3D", "WaterEq", 1037, "0.200"},
  };
  const int numRows = int(sizeof rows / sizeof rows[0]);
  // Stops here on a different count, because the loop indexes both tables with the same i. A key
  // added to gSetupKeys needs a row at the same place above.
  ASSERT_EQ(numRows, gNumSetupKeys);
  for (int i = 0; i < numRows; ++i) {
    EXPECT_EQ(rows[i].page, gSetupKeys[i].mPage) << "row " << i;
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(rows[i].section, gSetupKeys[i].mSection) << "row " << i;
    EXPECT_STREQ(rows[i].key, gSetupKeys[i].mKey) << "row " << i;
    EXPECT_EQ(rows[i].control, gSetupKeys[i].mControl) << rows[i].key;
  }
  // Applying every page of an empty file writes each default.
  std::string path = KeysTempPath("defaults.ini");
  // A leftover file would give stored values in place of the defaults.
  remove(path.c_str());
  CIniFile ini(path.c_str(), ';');
  std::vector<SSetupValue> values;
  SDriverTexts drivers;
  for (ESetupPage page : {PAGE_VIDEO, PAGE_RENDER, PAGE_SOUND}) {
    gfSetupRead(ini, page, values, drivers);
    // Stops at the first page that cannot be written, as reading the file back would then fail for
    // row after row.
    ASSERT_EQ(1, gfSetupApply(ini, page, values, path.c_str()));
  }
  CIniFile back(path.c_str(), ';');
  // The fallback is a text that no row expects, so a key that was not written fails here and
  // cannot pass for one holding its default.
  for (const SRow& r : rows)
    EXPECT_STREQ(r.written, back.GetString(r.section, r.key, "(missing)")) << r.section << "/" << r.key;
  remove(path.c_str());
}

// The page ranges, at their last accepted and first refused values.
TEST(SetupKeys, RangesAcceptTheirEndsAndRefuseOnePast) {
  struct SRange {
    ESetupPage page;
    const char* section;
    const char* key;
    // Held as double so that one table serves whole-number and float keys; the value is converted
    // when it is put into the page.
    double inside, outside;
  };
  // Both ends belong to the range: a Width of 320 and of 2048 passes, 319 and 2049 are refused.
  // Float keys step past by 0.001, the smallest step their three written decimals can show.
  const SRange ranges[] = {
      {PAGE_VIDEO, "Video", "Width", 320, 319},      {PAGE_VIDEO, "Video", "Width", 2048, 2049},
      {PAGE_VIDEO, "Video", "Height", 200, 199},     {PAGE_VIDEO, "Video", "Height", 2048, 2049},
      {PAGE_VIDEO, "Video", "Gamma", 0.5, 0.499},    {PAGE_VIDEO, "Video", "Gamma", 3.0, 3.001},
      {PAGE_VIDEO, "Host", "Viewsize", 4, 3},        {PAGE_VIDEO, "Host", "Viewsize", 100, 101},
      {PAGE_SOUND, "Sound", "Channels", 8, 7},       {PAGE_SOUND, "Sound", "Channels", 256, 257},
      {PAGE_SOUND, "A3D", "OccFactor", 0, -0.001},   {PAGE_SOUND, "A3D", "OccFactor", 1, 1.001},
      {PAGE_SOUND, "A3D", "Occ_Eq", 0, -0.001},      {PAGE_SOUND, "A3D", "Occ_Eq", 1, 1.001},
  };
  CIniFile ini(nullptr, ';');
  for (const SRange& r : ranges) {
    // Read anew for each row, so the refused value of the row before does not make this page fail
    // for another key.
    std::vector<SSetupValue> values;
    SDriverTexts drivers;
    gfSetupRead(ini, r.page, values, drivers);
    int i = Index(r.section, r.key);
    // The kind decides which member of the value carries the number: mFloat for SK_FLOAT, mInt for
    // the other keys listed here.
    bool isFloat = gSetupKeys[i].mKind == SK_FLOAT;
    // The inside value goes first and is then overwritten by the outside one, while the rest of
    // the page keeps its defaults. So the key under test is the one that can fail.
    for (double v : {r.inside, r.outside}) {
      if (isFloat)
        values[size_t(i)].mFloat = float(v);
      else
        values[size_t(i)].mInt = int(v);
      // The exact comparison of doubles holds because v is a plain copy of one of the two. For
      // Gamma, 0.5 expects -1 and 0.499 expects the index of Gamma.
      EXPECT_EQ(v == r.inside ? -1 : i, gfSetupCheckRanges(r.page, values)) << r.key << " " << v;
    }
  }
}

// A key stored empty is not set: the page shows its default and says
// nothing. A key whose value cannot be read is named, with what is shown in
// its place. Both sides, for each kind of key, stored by hand ("Key =") and
// set empty in memory.
TEST(SetupKeys, StoredEmptyIsTheDefaultAndUnreadableIsNamed) {
  struct SRow {
    const char* section;
    const char* key;
    const char* unreadable;
    std::string shown;  // the default, as written
    // What is shown for an unreadable value need not be the default: Coronas has the default 1,
    // but "maybe" is shown as 0. The whole sentence is compared, so a change of wording has to be
    // made here too.
    std::string note;   // for the unreadable value
  } rows[] = {
      {"Video", "Width", "abc", "640", "Video.Width holds \"abc\", not a whole number; 640 is shown in its place"},
      {"Video", "Gamma", "bright", "1.200", "Video.Gamma holds \"bright\", not a number; 1.200 is shown in its place"},
      {"Video", "ColorDepth", "deep", "16", "Video.ColorDepth holds \"deep\", not a whole number; 16 is shown in its place"},
      {"Render", "Coronas", "maybe", "1",
       "Render.Coronas holds \"maybe\", not 0 or 1 (or yes, no, true, false, on, off); 0 is shown in its place"},
      {"Direct3D", "DeviceIID", "Fast", "Best",
       "Direct3D.DeviceIID holds \"Fast\", not one of Best, HAL, TnLHAL, RGB, MMX, REF; no choice is shown (applied, "
       "Best is written)"},
      {"Sound", "SFXVolume", "loud", "1.000",
       "Sound.SFXVolume holds \"loud\", not a number from 0 to 1; 1.000 is shown in its place"},
  };
  std::string path = KeysTempPath("empty.ini");
  for (const SRow& r : rows) {
    int i = Index(r.section, r.key);
    const SSetupKey& k = gSetupKeys[i];
    struct {
      const char* how;
      const char* value;  // null: set empty in memory
      // Whether a note is expected. An empty value is silent however it came about; an unreadable
      // one has to be named.
      bool named;
    } stores[] = {{"by hand", "", false}, {"in memory", nullptr, false}, {"unreadable", r.unreadable, true}};
    for (const auto& st : stores) {
      // The same checks run for each way of storing, so the trace is what tells in a failure which
      // key and which way it was.
      SCOPED_TRACE(std::string(r.section) + "." + r.key + " " + st.how);
      // The line after the empty one is no base64 block: it closes nothing.
      // In memory, setting a missing key empty makes it with an empty value.
      std::string line = st.value ? std::string(r.key) + " =" + (*st.value ? " " : "") + st.value + "\n" : "";
      // The stream is a temporary and closes the file at the end of this statement, before the
      // next line loads it. For Width the key line is "Width =" by hand, "Width = abc" when
      // unreadable, and left out for the case in memory.
      std::ofstream(path, std::ios::binary) << "[" << r.section << "]\n" << line << "Zzz = 1\n";
      CIniFile ini(path.c_str(), ';');
      if (!st.value) ini.SetString(r.section, r.key, "");
      const char* stored = nullptr;
      // Starts at a value no length can have, so a length that was not filled in cannot pass for
      // the 0 of an empty value.
      int length = -1;
      // Without this the test could pass for the wrong reason: a key lost in loading would also
      // show its default and give no note.
      ASSERT_EQ(1, ini.FindKey(r.section, r.key, &stored, &length)) << "the key is there";
      EXPECT_EQ(st.named ? int(strlen(r.unreadable)) : 0, length);
      std::vector<SSetupValue> values;
      SDriverTexts drivers;
      gfSetupRead(ini, k.mPage, values, drivers);
      // The notes are made from the stored text together with the values read from it, so
      // gfSetupRead for the same page has to come first.
      std::vector<std::string> notes = gfSetupStoredNotes(ini, k.mPage, values);
      if (st.named) {
        // Has to stop the test when the count is wrong, since notes[0] is used next.
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ(r.note, notes[0]);
      } else {
        // The message is evaluated only when the check fails, and then there is a first note to
        // print.
        EXPECT_TRUE(notes.empty()) << notes[0];
        // Compared for the two empty cases only; for an unreadable value, what is shown is already
        // part of the note.
        EXPECT_EQ(r.shown, gfSetupText(k, values[size_t(i)]));
      }
    }
  }
  remove(path.c_str());
}
