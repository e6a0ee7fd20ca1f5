// The key tables of the setup pages and the read and write rules for them.
#include "SetupKeys.h"

#include "IniFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>
#include <strings.h>

namespace
{

// The key table reads as a table: one key a line.
// clang-format off
#define CHECK(page, sec, key, id, def) {page, sec, key, SK_CHECK, id, def, nullptr, {}, {}, 0, false, false, 0, 0, false}
// Same as CHECK, but with the inverted flag set: the box shows the opposite of the stored value,
// and gfSetupText turns it back. The default is given for the stored value, not for the box, so
// NoFog with 0 starts as a ticked box (mInt 1) and NoLightStyles with 1 as an empty one.
#define INVCHECK(page, sec, key, id, def) {page, sec, key, SK_CHECK, id, def, nullptr, {}, {}, 0, true, false, 0, 0, false}
#define INT(page, sec, key, id, def) {page, sec, key, SK_INT, id, def, nullptr, {}, {}, 0, false, false, 0, 0, false}
// The bounds work twice: gfSetupRead pulls a stored number to the nearer one, and
// gfSetupCheckRanges refuses a page value outside them. INT leaves the range flag off, so lo and
// hi of 0 there mean no limit, not a range of 0 to 0.
#define INTR(page, sec, key, id, def, lo, hi) {page, sec, key, SK_INT, id, def, nullptr, {}, {}, 0, false, true, lo, hi, false}
#define FLT(page, sec, key, id, def) {page, sec, key, SK_FLOAT, id, def, nullptr, {}, {}, 0, false, false, 0, 0, false}
#define FLTR(page, sec, key, id, def, lo, hi) {page, sec, key, SK_FLOAT, id, def, nullptr, {}, {}, 0, false, true, lo, hi, false}


} // namespace

// An entry's index here is also its index in every SSetupValue vector, so values read with one
// order must not be used with another. Ids are unique only within a page (1009 occurs on three of
// them), and key names only within a section (SquareTextures stands under both OpenGL and
// Direct3D), so look keys up by section and name together.
const SSetupKey gSetupKeys[] = {
    // Video page
    INTR(PAGE_VIDEO, "Video", "Width", 1002, 640, 320, 2048),
    INTR(PAGE_VIDEO, "Video", "Height", 1003, 480, 200, 2048),
    CHECK(PAGE_VIDEO, "Video", "FullScreen", 1000, 0),
    {PAGE_VIDEO, "Engine", "RenderDevice", SK_DEVICE, 1005, 0, "Auto", {"OpenGL", "Direct3D8", "Auto"}, {}, 0, false, false, 0, 0, false},
    {PAGE_VIDEO, "Video", "ColorDepth", SK_LIMITS, 1004, 16, nullptr, {"16", "24", "32"}, {16, 24}, 0, false, false, 0, 0, false},
    {PAGE_VIDEO, "Video", "ZDepth", SK_LIMITS, 1007, 16, nullptr, {"16", "24", "32"}, {16, 24}, 0, false, false, 0, 0, false},
    {PAGE_VIDEO, "Video", "AlphaDepth", SK_LIMITS, 1009, 0, nullptr, {"0", "8"}, {0, 0}, 0, false, false, 0, 0, true},
    {PAGE_VIDEO, "Video", "StencilDepth", SK_LIMITS, 1010, 8, nullptr, {"0", "4", "8"}, {0, 4}, 0, false, false, 0, 0, false},
    FLTR(PAGE_VIDEO, "Video", "Gamma", 1008, 1.2, 0.5, 3.0),
    INTR(PAGE_VIDEO, "Host", "Viewsize", 1011, 100, 4, 100),
    // Render page
    CHECK(PAGE_RENDER, "Render", "Coronas", 1012, 1),
    CHECK(PAGE_RENDER, "Render", "DetailTextures", 1013, 1),
    INVCHECK(PAGE_RENDER, "Render", "SkyFlat", 1014, 0),
    CHECK(PAGE_RENDER, "Render", "SunFlares", 1015, 1),
    CHECK(PAGE_RENDER, "Render", "UseMultitexture", 1016, 1),
    CHECK(PAGE_RENDER, "Render", "UseBumpmap", 1017, 1),
    INVCHECK(PAGE_RENDER, "Render", "NoPortals", 1018, 0),
    INVCHECK(PAGE_RENDER, "Render", "NoFog", 1019, 0),
    CHECK(PAGE_RENDER, "Render", "FogNoTess", 1066, 1),
    CHECK(PAGE_RENDER, "Render", "DynamicLights", 1020, 1),
    CHECK(PAGE_RENDER, "Render", "SimpleMipmaps", 1034, 1),
    CHECK(PAGE_RENDER, "Render", "Curves", 1021, 1),
    CHECK(PAGE_RENDER, "Render", "TexProcedures", 1022, 1),
    {PAGE_RENDER, "Render", "TexResolution", SK_POSITION, 1009, 1, nullptr, {"Low", "High"}, {}, 0, false, false, 0, 0, false},
    {PAGE_RENDER, "Render", "SkyQuality", SK_POSITION, 1010, 1, nullptr, {"Low", "High"}, {}, 0, false, false, 0, 0, false},
    INT(PAGE_RENDER, "Render", "MotModelLodBias", 1011, 250),
    INT(PAGE_RENDER, "Render", "CurveLodBias", 1023, 300),
    FLT(PAGE_RENDER, "Render", "CurveSubdivisions", 1024, 4.0),
    INT(PAGE_RENDER, "Render", "DetailDistance", 1025, 300),
    FLT(PAGE_RENDER, "Render", "DetailScale", 1026, 12.0),
    INT(PAGE_RENDER, "Render", "DetailNums", 1027, 2),
    {PAGE_RENDER, "Render", "DetailDefault", SK_TEXT, 1054, 0, "Detail/Dirty", {}, {}, 0, false, false, 0, 0, false},
    CHECK(PAGE_RENDER, "Render", "CompressTextures", 1065, 1),
    CHECK(PAGE_RENDER, "Render", "PalettedTextures", 1068, 1),
    CHECK(PAGE_RENDER, "Render", "VertexLight", 1064, 0),
    CHECK(PAGE_RENDER, "Render", "Texture_Filter_Anisotropic", 1063, 0),
    INVCHECK(PAGE_RENDER, "Render", "NoParticles", 1062, 0),
    CHECK(PAGE_RENDER, "Render", "Shadows", 1061, 0),
    CHECK(PAGE_RENDER, "Render", "Trees", 1060, 1),
    CHECK(PAGE_RENDER, "Render", "HWLights", 1059, 0),
    INVCHECK(PAGE_RENDER, "Render", "NoLightStyles", 1067, 1),
    INVCHECK(PAGE_RENDER, "Render", "NoLightStylesFlare", 1058, 1),
    CHECK(PAGE_RENDER, "OpenGL", "AllowSoftware", 1028, 0),
    CHECK(PAGE_RENDER, "OpenGL", "UseExtensions", 1029, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_compiled_vertex_array", 1030, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_swapcontrol", 1048, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_texture_env_add", 1069, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_texture_filter_anisotropic", 1049, 0),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_texture_cube_map", 1050, 0),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_paletted_texture", 1052, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_separate_specular_color", 1053, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_secondary_color", 1055, 1),
    CHECK(PAGE_RENDER, "OpenGL", "EXT_bgra", 1056, 1),
    CHECK(PAGE_RENDER, "OpenGL", "3DFX_gamma_control", 1057, 1),
    CHECK(PAGE_RENDER, "OpenGL", "ARB_texture_compression", 1031, 1),
    CHECK(PAGE_RENDER, "OpenGL", "ARB_multitexture", 1032, 1),
    CHECK(PAGE_RENDER, "OpenGL", "NV_texture_env_combine4", 1033, 1),
    CHECK(PAGE_RENDER, "OpenGL", "NV_vertex_array_range", 1046, 0),
    CHECK(PAGE_RENDER, "OpenGL", "NV_fence", 1047, 0),
    CHECK(PAGE_RENDER, "OpenGL", "NV_register_combiners", 1051, 0),
    {PAGE_RENDER, "OpenGL", "TextureFilter", SK_NAMES, 1035, 0, "GL_LINEAR_MIPMAP_NEAREST",
     {"GL_LINEAR_MIPMAP_NEAREST", "GL_LINEAR_MIPMAP_LINEAR"}, {}, 0, false, false, 0, 0, false},
    CHECK(PAGE_RENDER, "OpenGL", "SquareTextures", 1036, 1),
    CHECK(PAGE_RENDER, "OpenGL", "MipProcedures", 1041, 0),
    {PAGE_RENDER, "Direct3D", "DeviceIID", SK_NAMES, 1038, 0, "Best", {"Best", "HAL", "TnLHAL", "RGB", "MMX", "REF"}, {}, -1,
     false, false, 0, 0, false},
    CHECK(PAGE_RENDER, "Direct3D", "MipBump", 1037, 1),
    CHECK(PAGE_RENDER, "Direct3D", "SquareTextures", 1039, 1),
    CHECK(PAGE_RENDER, "Direct3D", "MipProcedures", 1040, 0),
    CHECK(PAGE_RENDER, "Direct3D", "UseVSync", 1042, 1),
    {PAGE_RENDER, "Direct3D", "UseTrilinear", SK_POSITION, 1043, 1, nullptr, {"Bilinear", "Trilinear"}, {}, 0, false, false, 0, 0, false},
    CHECK(PAGE_RENDER, "Direct3D", "UseMipmapping", 1044, 1),
    CHECK(PAGE_RENDER, "Direct3D", "UseTripleBuffering", 1045, 0),
    // Sound page
    {PAGE_SOUND, "Engine", "AudioDevice", SK_NAMES, 1038, 0, "Auto", {"Auto", "DirectSound3D", "A3D", "DirectSound", "WaveMap"}, {}, 0,
     false, false, 0, 0, false},
    {PAGE_SOUND, "Sound", "SFXVolume", SK_VOLUME, 1007, 1.0, nullptr, {}, {}, 0, false, false, 0, 0, false},
    {PAGE_SOUND, "Sound", "CDVolume", SK_VOLUME, 1008, 1.0, nullptr, {}, {}, 0, false, false, 0, 0, false},
    {PAGE_SOUND, "Sound", "Frequency", SK_LIMITS, 1009, 22050, nullptr, {"11025", "22050", "44100"}, {11025, 22050}, 0, false, false, 0, 0, false},
    {PAGE_SOUND, "Sound", "Bits", SK_LIMITS, 1010, 16, nullptr, {"8", "16"}, {8, 8}, 0, false, false, 0, 0, false},
    INTR(PAGE_SOUND, "Sound", "Channels", 1011, 20, 8, 256),
    CHECK(PAGE_SOUND, "Sound", "NoSound", 1012, 0),
    FLT(PAGE_SOUND, "DirectSound3D", "DopplerFactor", 1013, 0),
    FLT(PAGE_SOUND, "DirectSound3D", "RolloffFactor", 1014, 0),
    FLT(PAGE_SOUND, "DirectSound3D", "DistanceFactor", 1015, 1.0),
    FLT(PAGE_SOUND, "DirectSound3D", "MinDistance", 1016, 400.0),
    FLT(PAGE_SOUND, "DirectSound3D", "MaxDistance", 1017, 1000.0),
    {PAGE_SOUND, "DirectSound3D", "UseEAX", SK_CHECK_FLOAT, 1018, 1, nullptr, {}, {}, 0, false, false, 0, 0, false},
    {PAGE_SOUND, "DirectSound3D", "EAXEnvironment", SK_CHECK_FLOAT, 1030, 1, nullptr, {}, {}, 0, false, false, 0, 0, false},
    FLT(PAGE_SOUND, "A3D", "DopplerFactor", 1019, 0),
    FLT(PAGE_SOUND, "A3D", "RolloffFactor", 1020, 0),
    FLT(PAGE_SOUND, "A3D", "Distance", 1031, 100.0),
    FLT(PAGE_SOUND, "A3D", "MinDistance", 1023, 3.0),
    FLT(PAGE_SOUND, "A3D", "MaxDistance", 1024, 1000.0),
    CHECK(PAGE_SOUND, "A3D", "Geometry", 1025, 1),
    CHECK(PAGE_SOUND, "A3D", "UseReflections", 1021, 1),
    CHECK(PAGE_SOUND, "A3D", "UseOcclusions", 1022, 1),
    FLT(PAGE_SOUND, "A3D", "RefDelay", 1026, 2.0),
    FLT(PAGE_SOUND, "A3D", "RefGain", 1027, 0.4),
    INT(PAGE_SOUND, "A3D", "NumPolys", 1028, 400),
    FLTR(PAGE_SOUND, "A3D", "OccFactor", 1032, 0.25, 0, 1),
    FLTR(PAGE_SOUND, "A3D", "Occ_Eq", 1033, 1.0, 0, 1),
    FLT(PAGE_SOUND, "A3D", "Bloat", 1029, 2.0),
    INT(PAGE_SOUND, "A3D", "PolySize", 1034, 1000),
    INT(PAGE_SOUND, "A3D", "PolyReflectSize", 1035, 1000),
    FLT(PAGE_SOUND, "A3D", "FogEq", 1036, 0.8),
    FLT(PAGE_SOUND, "A3D", "WaterEq", 1037, 0.2),
};
// clang-format on

#undef CHECK
#undef INVCHECK
#undef INT
#undef INTR
#undef FLT
#undef FLTR

const int gNumSetupKeys = int(sizeof gSetupKeys / sizeof gSetupKeys[0]);

namespace
{

// The choices must fill the array from the front, since the first null ends the count. The bound
// of 6 is needed for DeviceIID, whose six names leave no null within those places.
int fChoiceCount(const SSetupKey &key)
{
  int n = 0;
  while (n < 6 && key.mChoices[n])
    ++n;
  return n;
}

// "%.3f" in the C locale: a desktop locale with a decimal comma must not
// reach the file, which the engine reads with a point.
std::string fFixed3(double v)
{
  std::ostringstream out;
  // Set on this stream alone, so the program's own locale stays as it is.
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(3) << v;
  return out.str();
}

// The index is the position kept in mInt for the device. The file holds these names, while
// RenderDevice's mChoices lists the matching display names, so both lists must keep the same
// order.
const char *const kPackages[3] = {"KorGL", "KorD3D8", "Auto"};
const size_t kMaxDriverText = 255; // the edit and the remembered texts hold no more

// Splits the stored text into a package position and a driver text. "KorGL.abc" gives position 0
// and "abc"; "KorD3D8" without a dot gives position 1 and "auto"; "Auto" gives position 2 and no
// driver.
void fReadDevice(CIniFile &ini, const SSetupKey &key, SSetupValue &value, SDriverTexts &drivers)
{
  std::string text = ini.GetString(key.mSection, key.mKey, key.mDefaultText);
  std::string package, driver;
  // The first dot splits, so later ones stay in the driver: "KorGL.a.b" has the driver "a.b".
  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    package = text.substr(0, dot);
    driver = text.substr(dot + 1);
  } else if (strcasecmp(text.c_str(), "Auto") == 0) {
    package = "Auto";
  } else {
    package = text;
    driver = "auto";
  }
  if (driver.size() > kMaxDriverText)
    driver.resize(kMaxDriverText);
  // An unknown package name falls to position 2, which is Auto.
  int position = 2;
  if (strcasecmp(package.c_str(), kPackages[0]) == 0)
    position = 0;
  else if (strcasecmp(package.c_str(), kPackages[1]) == 0)
    position = 1;
  // Only the first read fills the remembered texts; a later one leaves them, so drivers kept for
  // the other positions survive reading the page again. The stored driver goes to its own
  // position, the other package starts with "Auto", and place 2 stays empty unless it is the
  // stored position.
  if (!drivers.mbFilled) {
    drivers.mbFilled = true;
    for (int i = 0; i < 3; ++i)
      drivers.mText[i] = i == position ? driver : (i == 2 ? "" : "Auto");
  }
  value.mInt = position;
  value.mText = driver;
}

} // namespace

// Compares without regard to case and returns the index shared by gSetupKeys and the value
// vectors, or -1 when the table has no such pair.
int gfSetupFindKey(const char *section, const char *key)
{
  for (int i = 0; i < gNumSetupKeys; ++i)
    if (!strcasecmp(gSetupKeys[i].mSection, section) && !strcasecmp(gSetupKeys[i].mKey, key))
      return i;
  return -1;
}

// Turns the stored texts of one page into what its controls show; gfSetupText is the way back.
// Nothing is written to the file here.
void gfSetupRead(CIniFile &ini, ESetupPage page, std::vector<SSetupValue> &values, SDriverTexts &drivers)
{
  // Sized for the whole table, not the page, so the indexes match gSetupKeys. Entries of other
  // pages are skipped below and keep what they held, which lets one vector be filled page by page.
  values.resize(size_t(gNumSetupKeys));
  for (int i = 0; i < gNumSetupKeys; ++i) {
    const SSetupKey &key = gSetupKeys[i];
    if (key.mPage != page)
      continue;
    SSetupValue &v = values[size_t(i)];
    int def = int(key.mDefault);
    switch (key.mKind) {
    case SK_INT:
      v.mInt = ini.GetInt(key.mSection, key.mKey, def);
      // A stored number outside the page's range is shown at its nearer end
      // (and said so): the page could not be applied with it.
      if (key.mbRange)
        v.mInt = v.mInt < int(key.mMin) ? int(key.mMin) : (v.mInt > int(key.mMax) ? int(key.mMax) : v.mInt);
      break;
    case SK_FLOAT:
      v.mFloat = ini.GetFloat(key.mSection, key.mKey, float(key.mDefault));
      // The test is written as a negated >= so that a NaN, which fails every comparison, also ends
      // at the minimum.
      if (key.mbRange)
        v.mFloat = !(v.mFloat >= float(key.mMin)) ? float(key.mMin)
                                                  : (v.mFloat > float(key.mMax) ? float(key.mMax) : v.mFloat);
      break;
    case SK_CHECK:
    case SK_CHECK_FLOAT: {
      // With the inverted flag a stored 1 gives 0 here, and a stored 0 gives 1.
      int b = ini.GetBool(key.mSection, key.mKey, def);
      v.mInt = key.mbInverted ? (b == 0) : (b != 0);
      break;
    }
    case SK_TEXT:
      v.mText = ini.GetString(key.mSection, key.mKey, key.mDefaultText);
      break;
    case SK_LIMITS: {
      int n = ini.GetInt(key.mSection, key.mKey, def);
      // For a key with the non-zero flag any number but 0, a negative one too, picks the second
      // choice: AlphaDepth 16 gives position 1, which is written as "8".
      if (key.mbNonZero)
        v.mInt = n != 0;
      else
        v.mInt = (n > key.mLimits[0]) + (fChoiceCount(key) > 2 && n > key.mLimits[1]);
      break;
    }
    case SK_POSITION: {
      int n = ini.GetInt(key.mSection, key.mKey, def);
      // -1 stands for no choice selected. gfSetupText writes position 0 for it, and
      // gfSetupStoredNotes tells the user so.
      v.mInt = n >= 0 && n < fChoiceCount(key) ? n : -1;
      break;
    }
    case SK_NAMES: {
      const char *text = ini.GetString(key.mSection, key.mKey, key.mDefaultText);
      // Stays when no name matches: -1 for DeviceIID, so nothing is selected, but 0 for the other
      // name lists, which then show their first choice.
      v.mInt = key.mFallback;
      for (int c = 0; c < fChoiceCount(key); ++c)
        if (!strcasecmp(text, key.mChoices[c]))
          v.mInt = c;
      break;
    }
    case SK_VOLUME: {
      // The track bar runs 0..255; a stored value outside 0..1 is held at its ends.
      // Rounded, not truncated: "%.3f" of position/255 reads back as the same
      // position, so an Apply with nothing changed changes nothing.
      double p = std::floor(double(ini.GetFloat(key.mSection, key.mKey, float(key.mDefault))) * 255.0 + 0.5);
      // The ends are tested before the conversion, because turning a double that is too large for
      // int into one is undefined. The negated test also sends a NaN to 0.
      v.mInt = !(p > 0) ? 0 : (p > 255 ? 255 : int(p));
      break;
    }
    case SK_DEVICE:
      fReadDevice(ini, key, v, drivers);
      break;
    }
  }
}

// The reverse of gfSetupRead for one key: the text that Apply puts in the file. The notes use it
// as well to say what the page shows, so a change here changes both.
std::string gfSetupText(const SSetupKey &key, const SSetupValue &v)
{
  char buffer[64];
  int choices = fChoiceCount(key);
  switch (key.mKind) {
  case SK_INT:
    snprintf(buffer, sizeof buffer, "%d", v.mInt);
    return buffer;
  case SK_FLOAT:
    return fFixed3(double(v.mFloat));
  case SK_CHECK:
    return (key.mbInverted ? v.mInt == 0 : v.mInt != 0) ? "1" : "0";
  case SK_CHECK_FLOAT:
    // Differs from SK_CHECK in the written form only: these keys are stored as floats with three
    // decimals, and the inverted flag is not consulted.
    return v.mInt != 0 ? "1.000" : "0.000";
  case SK_TEXT:
    return v.mText;
  case SK_LIMITS:
    // A position outside the list, such as -1, is taken as the first choice, which also keeps the
    // index within the array.
    return key.mChoices[v.mInt >= 0 && v.mInt < choices ? v.mInt : 0];
  case SK_POSITION:
    snprintf(buffer, sizeof buffer, "%d", v.mInt >= 0 && v.mInt < choices ? v.mInt : 0);
    return buffer;
  case SK_NAMES:
    return key.mChoices[v.mInt >= 0 && v.mInt < choices ? v.mInt : 0];
  case SK_VOLUME:
    return fFixed3(double(v.mInt) / 255.0);
  case SK_DEVICE: {
    const char *package = v.mInt == 0 || v.mInt == 1 ? kPackages[v.mInt] : "Auto";
    // Only the two real packages carry a driver; Auto is written alone even if mText still holds
    // something. With an empty driver the dot is dropped too. A file that said just "KorGL" was
    // read with the driver "auto" and so is written as "KorGL.auto".
    if (v.mInt == 0 || v.mInt == 1)
      if (!v.mText.empty())
        return std::string(package) + "." + v.mText;
    return package;
  }
  }
  return std::string();
}

// Returns the index of the first key of the page whose value is outside its range, so the caller
// can name it, or -1 when there is none. Keys without the range flag are passed over, and a short
// vector is checked only as far as it goes.
int gfSetupCheckRanges(ESetupPage page, const std::vector<SSetupValue> &values)
{
  for (int i = 0; i < gNumSetupKeys && size_t(i) < values.size(); ++i) {
    const SSetupKey &key = gSetupKeys[i];
    if (key.mPage != page || !key.mbRange)
      continue;
    // Compared as double against the table's bounds, while gfSetupRead clamps to the bounds as
    // float. The float bounds now in the table (0.5, 3, 0 and 1) are exact in both, so a clamped
    // value passes. An upper bound such as 0.1 would round up as a float and be refused here.
    double v = key.mKind == SK_FLOAT ? double(values[size_t(i)].mFloat) : double(values[size_t(i)].mInt);
    // Negated so that a NaN counts as outside.
    if (!(v >= key.mMin && v <= key.mMax))
      return i;
  }
  return -1;
}

// Writes every key of the page, also those the user left alone, and then saves the whole file.
// Returns 0 for refused values and otherwise what Save returns.
int gfSetupApply(CIniFile &ini, ESetupPage page, const std::vector<SSetupValue> &values, const char *path)
{
  // Both tests come before the first SetString, so a refused page leaves the ini in memory
  // unchanged. The size test also covers the index used in the loop, since gfSetupCheckRanges
  // accepts a shorter vector.
  if (values.size() < size_t(gNumSetupKeys) || gfSetupCheckRanges(page, values) >= 0)
    return 0;
  for (int i = 0; i < gNumSetupKeys; ++i) {
    const SSetupKey &key = gSetupKeys[i];
    if (key.mPage == page)
      ini.SetString(key.mSection, key.mKey, gfSetupText(key, values[size_t(i)]).c_str());
  }
  return ini.Save(path);
}

// Changes the package and brings in the driver text remembered for that position, as filled by the
// first gfSetupRead of the page. A position outside 0..2 gets an empty text, and gfSetupText then
// writes it as Auto.
void gfSetupSelectDevice(SSetupValue &device, int position, const SDriverTexts &drivers)
{
  device.mInt = position;
  device.mText = position >= 0 && position < 3 ? drivers.mText[position] : std::string();
}

namespace
{

// A whole text as a number (blanks around it allowed, as the file's
// reader trims them).
bool fReadNumber(const std::string &text, bool integer, double *out)
{
  const char *s = text.c_str();
  char *end = nullptr;
  // The conversion functions set errno on overflow but do not clear it on success, so an old error
  // would otherwise refuse a good number.
  errno = 0;
  double v = integer ? double(strtol(s, &end, 10)) : strtod(s, &end);
  // Refuses a number out of range, a text with no digits at its start, anything left after the
  // number ("12x"), and the "inf" and "nan" that strtod accepts. The int limits are tested
  // separately because long may be wider than int. On refusal *out is left as it was.
  if (errno || end == s || *end || !std::isfinite(v) || (integer && (v < -2147483648.0 || v > 2147483647.0)))
    return false;
  *out = v;
  return true;
}

std::string fChoices(const SSetupKey &key)
{
  std::string list;
  for (int c = 0; c < fChoiceCount(key); ++c)
    list += std::string(list.empty() ? "" : ", ") + key.mChoices[c];
  return list;
}

// A driver name after the dot: not empty, no blanks at its ends, no control
// characters (the host takes it as a library or device name).
bool fDriverOk(const std::string &driver)
{
  // Empty is tested first, since front and back need at least one character.
  if (driver.empty() || driver.front() == ' ' || driver.front() == '\t' || driver.back() == ' ' ||
      driver.back() == '\t')
    return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
  // 0x20 and be refused. As it is, they pass.
  for (char c : driver)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return false;
  return true;
}

} // namespace

bool gfSetupDriverOk(const std::string &driver) { return fDriverOk(driver); }

// Returns an empty string when the value is acceptable, or else a phrase for what it should be,
// worded to follow "not" in a message. With forWriting, ranges and exact choices are enforced;
// without it, a value passes if gfSetupRead can make something of it, and fNotShownAsStored
// reports the difference.
std::string gfSetupValueWhy(const SSetupKey &key, const std::string &value, bool forWriting)
{
  double v = 0;
  char range[96];
  snprintf(range, sizeof range, " from %g to %g", key.mMin, key.mMax);
  bool ranged = forWriting && key.mbRange;
  switch (key.mKind) {
  case SK_INT:
  case SK_FLOAT:
    // Width "9999" passes when read, since the page clamps it, but for writing it gives "a whole
    // number from 320 to 2048".
    if (!fReadNumber(value, key.mKind == SK_INT, &v) || (ranged && (v < key.mMin || v > key.mMax)))
      return std::string(key.mKind == SK_INT ? "a whole number" : "a number") + (ranged ? range : "");
    return "";
  case SK_CHECK:
  case SK_CHECK_FLOAT:
    for (const char *word : {"yes", "no", "true", "false", "on", "off"})
      if (!strcasecmp(value.c_str(), word))
        return "";
    // Read as a number rather than compared as text, so "1.0" and "0.000", the form SK_CHECK_FLOAT
    // writes, are accepted while "2" is not.
    if (fReadNumber(value, false, &v) && (v == 0 || v == 1))
      return "";
    return "0 or 1 (or yes, no, true, false, on, off)";
  case SK_LIMITS:
    // Read, any whole number falls into one of the lists' places.
    if (!forWriting)
      return fReadNumber(value, true, &v) ? "" : "a whole number";
    for (int c = 0; c < fChoiceCount(key); ++c)
      if (!strcasecmp(value.c_str(), key.mChoices[c]))
        return "";
    return "one of " + fChoices(key);
  case SK_NAMES:
    for (int c = 0; c < fChoiceCount(key); ++c)
      if (!strcasecmp(value.c_str(), key.mChoices[c]))
        return "";
    return "one of " + fChoices(key);
  case SK_POSITION: {
    int count = fChoiceCount(key);
    std::string list;
    // The file stores the number, so the message gives it with its label, as in "0 (Low), 1
    // (High)".
    for (int c = 0; c < count; ++c)
      list += std::string(c ? ", " : "") + std::to_string(c) + " (" + key.mChoices[c] + ")";
    if (fReadNumber(value, true, &v) && v >= 0 && v < count)
      return "";
    return "one of " + list;
  }
  case SK_VOLUME:
    if (fReadNumber(value, false, &v) && v >= 0 && v <= 1)
      return "";
    return "a number from 0 to 1";
  case SK_DEVICE: {
    size_t dot = value.find('.');
    // Without a dot, find gives npos and substr takes the whole text.
    std::string package = value.substr(0, dot);
    if ((!strcasecmp(package.c_str(), kPackages[0]) || !strcasecmp(package.c_str(), kPackages[1])) &&
        (dot == std::string::npos || fDriverOk(value.substr(dot + 1))))
      return "";
    // The whole value is compared, not the package, so "Auto.abc" is refused; "KorGL." is refused
    // above because its driver is empty.
    if (!strcasecmp(value.c_str(), "Auto"))
      return "";
    return "KorGL, KorD3D8 (each with .DRIVER if wanted) or Auto";
  }
  case SK_TEXT:
    return "";
  }
  return "";
}

namespace
{

// A stored text as a message shows it: control and other bytes as "?".
std::string fShownText(const char *stored)
{
  std::string text = stored;
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      c = '?';
  return text;
}

// Why a readable stored value is still not shown as it stands, empty when it
// is: a number outside the page's range, or a number no choice of its list is.
std::string fNotShownAsStored(const SSetupKey &key, const char *stored)
{
  double v = 0;
  bool integer = key.mKind != SK_FLOAT;
  // Other kinds need no second look: what they cannot show as stored is already turned down by
  // gfSetupValueWhy.
  if ((key.mKind != SK_LIMITS && !key.mbRange) || !fReadNumber(stored, integer, &v))
    return "";
  char text[96];
  if (key.mKind != SK_LIMITS) {
    if (v >= key.mMin && v <= key.mMax)
      return "";
    snprintf(text, sizeof text, "is outside %g to %g", key.mMin, key.mMax);
    return text;
  }
  // Compared as numbers, so a stored "016" still counts as 16.
  for (int c = 0; c < fChoiceCount(key); ++c)
    if (v == atof(key.mChoices[c]))
      return "";
  return "is not one of " + fChoices(key);
}

} // namespace

// Lists the stored values that the page shows differently or could not read. The values must be
// the ones gfSetupRead made from this same ini and page, because the notes quote them as what is
// shown.
std::vector<std::string> gfSetupStoredNotes(CIniFile &ini, ESetupPage page, const std::vector<SSetupValue> &values)
{
  std::vector<std::string> notes;
  for (int i = 0; i < gNumSetupKeys && size_t(i) < values.size(); ++i) {
    const SSetupKey &key = gSetupKeys[i];
    // A null default tells a missing key from a stored one; the table's default would look like a
    // stored value.
    const char *stored = key.mPage == page ? ini.GetString(key.mSection, key.mKey, nullptr) : nullptr;
    // A key without a value is not set: its default is no replacement.
    if (!stored || !stored[0])
      continue;
    const SSetupValue &v = values[size_t(i)];
    std::string name = std::string(key.mSection) + "." + key.mKey;
    std::string why = gfSetupValueWhy(key, stored, false);
    // Readable but shown changed: Width 9999 gives "Video.Width = 9999 is outside 320 to 2048; the
    // page shows 2048".
    if (why.empty()) {
      std::string off = fNotShownAsStored(key, stored);
      if (!off.empty())
        notes.push_back(name + " = " + fShownText(stored) + " " + off + "; the page shows " + gfSetupText(key, v));
      continue;
    }
    // A negative position shows no choice, yet applying the page writes the first one, so the note
    // has to say both. An unknown DeviceIID ends here; an unknown AudioDevice does not, as its
    // fallback is 0.
    bool none = (key.mKind == SK_NAMES || key.mKind == SK_POSITION) && v.mInt < 0;
    std::string shown = none ? "no choice is shown (applied, " + gfSetupText(key, v) + " is written)"
                             : gfSetupText(key, v) + " is shown in its place";
    notes.push_back(name + " holds \"" + fShownText(stored) + "\", not " + why + "; " + shown);
  }
  return notes;
}

// Looks for repeated sections and repeated keys over the table of all pages, not just one. Names
// that the table does not know are not reported.
std::vector<std::string> gfSetupSectionNotes(CIniFile &ini)
{
  std::vector<std::string> notes;
  // Sections already handled. The table returns to a section after others (Video, Engine, Video),
  // so comparing with just the previous entry would repeat notes.
  std::vector<const char *> said;
  for (int i = 0; i < gNumSetupKeys; ++i) {
    const char *section = gSetupKeys[i].mSection;
    bool done = false;
    for (const char *s : said)
      done = done || !strcasecmp(s, section);
    if (done)
      continue;
    said.push_back(section);
    int count = 0;
    for (int r = 0; r < ini.mRoot.count; ++r) {
      const SIniItem *item = static_cast<const SIniItem *>(ini.mRoot.items[r]);
      // The kind is tested first, so only a section's name is compared; the root list can hold
      // other items as well.
      count += item->kind == INI_SECTION && !strcasecmp(item->name, section);
    }
    if (count == 2)
      notes.push_back(std::string("a second [") + section + "] section is ignored; the first is read and written");
    else if (count > 2)
      notes.push_back(std::to_string(count - 1) + " more [" + section +
                      "] sections are ignored; the first is read and written");
  }
  // A key given more than once in the section that is read: lookups find
  // the first, and a change is made to it.
  for (int i = 0; i < gNumSetupKeys; ++i) {
    // Null when the file lacks the section; the loop then does not run and the count stays 0.
    const CItemArray *keys = ini.FindSection(gSetupKeys[i].mSection);
    int count = 0;
    for (int k = 0; keys && k < keys->count; ++k) {
      const SIniItem *item = static_cast<const SIniItem *>(keys->items[k]);
      count += item->kind == INI_KEY && !strcasecmp(item->name, gSetupKeys[i].mKey);
    }
    std::string name = std::string(gSetupKeys[i].mSection) + "." + gSetupKeys[i].mKey;
    if (count == 2)
      notes.push_back("a second " + name + " key is ignored; the first is read and written");
    else if (count > 2)
      notes.push_back(std::to_string(count - 1) + " more " + name + " keys are ignored; the first is read and written");
  }
  return notes;
}

// Takes spaces and tabs off both ends and leaves other characters, line ends included. Text of
// blanks alone gives an empty string; past that test a last non-blank must exist, so the length
// cannot go wrong.
std::string gfSetupTrimmed(const std::string &text)
{
  size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos)
    return std::string();
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

namespace
{
// Collects the raw lines by walking the tree: for each item first the list in front of it, then,
// for a section, its keys. That order keeps the lines as they stood in the file. A null list ends
// the recursion.
void fUnread(const CItemArray *list, std::vector<std::string> &out)
{
  for (int i = 0; list && i < list->count; ++i) {
    const SIniItem *item = static_cast<const SIniItem *>(list->items[i]);
    if (item->kind == INI_RAW) {
      // Built with the stored length, so a NUL byte within the line does not cut it short.
      out.push_back(std::string(item->name, size_t(item->length)));
      continue;
    }
    fUnread(item->comments, out);
    if (item->kind == INI_SECTION)
      fUnread(item->keys, out);
  }
}
} // namespace

// Covers the whole file, whatever the page. The lines come back with their bytes unchanged, not
// passed through fShownText, so a caller that displays them has to deal with control characters.
std::vector<std::string> gfSetupUnreadLines(CIniFile &ini)
{
  std::vector<std::string> lines;
  fUnread(&ini.mRoot, lines);
  return lines;
}
