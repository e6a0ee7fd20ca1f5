// Every check box of the setup pages on both sides: what a stored 0 or 1
// shows and what applying writes back, with the inverted ones (checked when
// the key holds 0) and the ones written as 1.000 / 0.000.
#include "IniFile.h"
#include "SetupKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Compares the key table with a list kept by hand, then takes each listed box through a stored 0
// and a stored 1. Each state is put into an in-memory ini object, read by gfSetupRead into the
// shown state, and turned back into text by gfSetupText, first as read and then flipped. One index
// from gfSetupFindKey serves both gSetupKeys and the values read, so the two must keep the same
// order.
TEST(SetupChecks, BothStatesOfEveryCheckBox) {
  struct SRow {
    const char* section;
    const char* key;
    bool inverted;
    bool asFloat; // written "%.3f"
  };
  // The flags are stated here rather than taken from gSetupKeys, so a flag changed there fails the
  // test. A name does not settle inversion: NoFog is inverted, while NoSound is not and shows 1
  // for a stored 1.
  const SRow rows[] = {
      {"Video", "FullScreen", false, false},
      {"Render", "Coronas", false, false},
      {"Render", "DetailTextures", false, false},
      {"Render", "SkyFlat", true, false},
      {"Render", "SunFlares", false, false},
      {"Render", "UseMultitexture", false, false},
      {"Render", "UseBumpmap", false, false},
      {"Render", "NoPortals", true, false},
      {"Render", "NoFog", true, false},
      {"Render", "FogNoTess", false, false},
      {"Render", "DynamicLights", false, false},
      {"Render", "SimpleMipmaps", false, false},
      {"Render", "Curves", false, false},
      {"Render", "TexProcedures", false, false},
      {"Render", "CompressTextures", false, false},
      {"Render", "PalettedTextures", false, false},
      {"Render", "VertexLight", false, false},
      {"Render", "Texture_Filter_Anisotropic", false, false},
      {"Render", "NoParticles", true, false},
      {"Render", "Shadows", false, false},
      {"Render", "Trees", false, false},
      {"Render", "HWLights", false, false},
      {"Render", "NoLightStyles", true, false},
      {"Render", "NoLightStylesFlare", true, false},
      {"OpenGL", "AllowSoftware", false, false},
      {"OpenGL", "UseExtensions", false, false},
      {"OpenGL", "EXT_compiled_vertex_array", false, false},
      {"OpenGL", "EXT_swapcontrol", false, false},
      {"OpenGL", "EXT_texture_env_add", false, false},
      {"OpenGL", "EXT_texture_filter_anisotropic", false, false},
      {"OpenGL", "EXT_texture_cube_map", false, false},
      {"OpenGL", "EXT_paletted_texture", false, false},
      {"OpenGL", "EXT_separate_specular_color", false, false},
      {"OpenGL", "EXT_secondary_color", false, false},
      {"OpenGL", "EXT_bgra", false, false},
      {"OpenGL", "3DFX_gamma_control", false, false},
      {"OpenGL", "ARB_texture_compression", false, false},
      {"OpenGL", "ARB_multitexture", false, false},
      {"OpenGL", "NV_texture_env_combine4", false, false},
      {"OpenGL", "NV_vertex_array_range", false, false},
      {"OpenGL", "NV_fence", false, false},
      {"OpenGL", "NV_register_combiners", false, false},
      {"OpenGL", "SquareTextures", false, false},
      {"OpenGL", "MipProcedures", false, false},
      {"Direct3D", "MipBump", false, false},
      {"Direct3D", "SquareTextures", false, false},
      {"Direct3D", "MipProcedures", false, false},
      {"Direct3D", "UseVSync", false, false},
      {"Direct3D", "UseMipmapping", false, false},
      {"Direct3D", "UseTripleBuffering", false, false},
      {"Sound", "NoSound", false, false},
      {"DirectSound3D", "UseEAX", false, true},
      {"DirectSound3D", "EAXEnvironment", false, true},
      {"A3D", "Geometry", false, false},
      {"A3D", "UseReflections", false, false},
      {"A3D", "UseOcclusions", false, false},
  };
  int checks = 0;
  for (int i = 0; i < gNumSetupKeys; ++i)
    if (gSetupKeys[i].mKind == SK_CHECK || gSetupKeys[i].mKind == SK_CHECK_FLOAT) ++checks;
  // The count catches a check box added to the table without a row here. Rows must stay distinct,
  // since a repeated one would make up for a missing one.
  EXPECT_EQ(int(sizeof rows / sizeof rows[0]), checks) << "every check box is in the table";
  for (const SRow& r : rows) {
    int i = gfSetupFindKey(r.section, r.key);
    // A negative index ends the test here, before it can be used on the table or, cast to size_t,
    // on the values.
    ASSERT_GE(i, 0) << r.section << "/" << r.key;
    const SSetupKey& k = gSetupKeys[i];
    EXPECT_EQ(r.asFloat ? SK_CHECK_FLOAT : SK_CHECK, k.mKind) << r.key;
    EXPECT_EQ(r.inverted, k.mbInverted) << r.key;
    for (int stored : {0, 1}) {
      SCOPED_TRACE(std::string(r.section) + "/" + r.key + " = " + std::to_string(stored));
      // A new object for each state, built without a path, so the key set below is its only
      // content and nothing carries over from the state before.
      CIniFile ini(nullptr, ';');
      ini.SetString(r.section, r.key, r.asFloat ? (stored ? "1.000" : "0.000") : (stored ? "1" : "0"));
      std::vector<SSetupValue> values;
      SDriverTexts drivers;
      gfSetupRead(ini, k.mPage, values, drivers);
      int shown = values[size_t(i)].mInt;
      // For SkyFlat, which is inverted, a stored 1 must show 0 and a stored 0 must show 1; Coronas
      // shows the stored number itself.
      EXPECT_EQ(r.inverted ? !stored : stored, shown);
      // Written back unchanged, and the other state writes the other value.
      std::string same = r.asFloat ? (stored ? "1.000" : "0.000") : std::to_string(stored);
      // The negation yields a bool, which to_string takes as an int, giving "0" or "1".
      std::string other = r.asFloat ? (stored ? "0.000" : "1.000") : std::to_string(!stored);
      EXPECT_EQ(same, gfSetupText(k, values[size_t(i)]));
      // Only the value in memory is flipped. With SkyFlat stored as 1, shown is 0 and gives back
      // "1"; flipped to 1 it must give "0".
      values[size_t(i)].mInt = !shown;
      EXPECT_EQ(other, gfSetupText(k, values[size_t(i)]));
    }
  }
}
