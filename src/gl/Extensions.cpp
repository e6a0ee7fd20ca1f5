// The extension check of an open: which extensions the package uses, by what
// the driver names, the entry points found and the console variables that
// switch them; the outcome goes into mFeatures, the upload format and the
// fence count. An extension that is not used has its entry points set to
// null, so that no caller can reach it.
#include "Assert.h"
#include "ConsoleVars.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "Render3DOpenGL.h"

GLenum gGLTexFormat = GL_RGBA;
int gGLNumFences;

namespace {
typedef void (*TRowAction)(CRender3DOpenGL *r);

struct SExtRow
{
  const char *mName;
  int mGroup;
  SConsoleVar *mVars[2];
  int mFeature;       // set when used
  TRowAction mfUsed;  // besides the feature bit
  bool mbFullStop;
};

void sUseMultitexture(CRender3DOpenGL *r)
{
  r->mMaxTextureUnits = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &r->mMaxTextureUnits);
}

void sUseSeparateSpecular(CRender3DOpenGL *)
{
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
}

void sUseCombine4(CRender3DOpenGL *r)
{
  if (r->mFeatures & RFT_MULTITEXTURE)
    r->mFeatures |= RFT_DETAIL_TEXTURES;
}

// The fence ring lives in memory of the vertex array range, so it needs the
// whole range extension, not only its first entry point.
void sUseFences(CRender3DOpenGL *)
{
  if (glVertexArrayRangeNV && wglAllocateMemoryNV && wglFreeMemoryNV)
    gGLNumFences = 16;
}

void sUseBGRA(CRender3DOpenGL *) { gGLTexFormat = GL_BGRA_EXT; }

const SExtRow kRows[] = {
    {"GL_ARB_texture_compression", GLG_GL_ARB_texture_compression,
     {&CV_GL_ARB_texture_compression, &CV_r_CompressTextures}, RFT_COMPRESSED_TEXTURES, nullptr, false},
    {"WGL_EXT_swap_control", GLG_WGL_EXT_swap_control, {&CV_GL_EXT_swapcontrol, nullptr}, 0, nullptr, false},
    {"WGL_3DFX_gamma_control", GLG_WGL_3DFX_gamma_control, {&CV_GL_3DFX_gamma_control, nullptr}, 0, nullptr,
     false},
    {"WGL_ARB_pbuffer", GLG_WGL_ARB_pbuffer, {&CV_GL_ARB_pbuffer, nullptr}, 0, nullptr, false},
    {"WGL_ARB_pixel_format", GLG_WGL_ARB_pixel_format, {&CV_GL_ARB_pixel_format, nullptr}, 0, nullptr, false},
    {"GL_SGIX_depth_texture", GLG_GL_SGIX_depth_texture, {&CV_GL_SGIX_depth_texture, nullptr}, 0, nullptr, false},
    {"GL_SGIX_shadow", GLG_GL_SGIX_shadow, {&CV_GL_SGIX_shadow, nullptr}, 0, nullptr, false},
    {"GL_ARB_multitexture", GLG_GL_ARB_multitexture, {&CV_r_UseMultitexture, &CV_GL_ARB_multitexture},
     RFT_MULTITEXTURE, sUseMultitexture, false},
    {"GL_NV_texgen_reflection", GLG_GL_NV_texgen_reflection, {&CV_GL_NV_texgen_reflection, nullptr},
     RFT_TEXGEN_REFLECTION, nullptr, false},
    {"GL_NV_texgen_emboss", GLG_GL_NV_texgen_emboss, {&CV_GL_NV_texgen_emboss, nullptr}, RFT_TEXGEN_EMBOSS,
     nullptr, false},
    {"GL_EXT_separate_specular_color", GLG_GL_EXT_separate_specular_color,
     {&CV_GL_EXT_separate_specular_color, nullptr}, 0, sUseSeparateSpecular, false},
    {"GL_NV_texture_env_combine4", GLG_GL_NV_texture_env_combine4, {&CV_GL_NV_texture_env_combine4, nullptr}, 0,
     sUseCombine4, false},
    {"GL_NV_vertex_array_range", GLG_GL_NV_vertex_array_range, {&CV_GL_NV_vertex_array_range, nullptr}, 0,
     nullptr, false},
    {"GL_NV_fence", GLG_GL_NV_fence, {&CV_GL_NV_fence, nullptr}, 0, sUseFences, false},
    {"GL_EXT_compiled_vertex_array", GLG_GL_EXT_compiled_vertex_array, {&CV_GL_EXT_Compiled_Vertex_Array, nullptr},
     0, nullptr, true},
    {"GL_EXT_texture_env_add", GLG_GL_EXT_texture_env_add, {&CV_GL_EXT_texture_env_add, nullptr}, RFT_TEXENV_ADD,
     nullptr, true},
    {"GL_EXT_texture_filter_anisotropic", GLG_GL_EXT_texture_filter_anisotropic,
     {&CV_GL_EXT_texture_filter_anisotropic, nullptr}, RFT_ANISOTROPIC, nullptr, true},
    {"GL_EXT_bgra", GLG_GL_EXT_bgra, {&CV_GL_EXT_bgra, nullptr}, 0, sUseBGRA, true},
    {"GL_EXT_secondary_color", GLG_GL_EXT_secondary_color, {&CV_GL_EXT_secondary_color, nullptr},
     RFT_SECONDARY_COLOR, nullptr, true},
    {"GL_EXT_paletted_texture", GLG_GL_EXT_paletted_texture,
     {&CV_GL_EXT_paletted_texture, &CV_r_PalettedTextures}, RFT_PALETTED_TEXTURES, nullptr, true},
    {"GL_NV_register_combiners", GLG_GL_NV_register_combiners, {&CV_GL_NV_register_combiners, nullptr},
     RFT_REGISTER_COMBINERS, nullptr, true},
    {"GL_NV_vertex_program", GLG_GL_NV_vertex_program, {&CV_GL_NV_vertex_program, nullptr}, RFT_VERTEX_PROGRAMS,
     nullptr, true},
    {"GL_NV_texture_shader", GLG_GL_NV_texture_shader, {&CV_GL_NV_texture_shader, nullptr}, RFT_TEXTURE_SHADERS,
     nullptr, true},
    {"GL_NV_texture_rectangle", GLG_GL_NV_texture_rectangle, {&CV_GL_NV_texture_rectangle, nullptr},
     RFT_TEXTURE_RECTANGLE, nullptr, true},
    {"GL_EXT_texture_cube_map", GLG_GL_EXT_texture_cube_map, {&CV_GL_EXT_texture_cube_map, nullptr}, RFT_CUBEMAP,
     nullptr, true},
};

bool sSwitchedOn(const SExtRow &row)
{
  for (SConsoleVar *v : row.mVars)
    if (v && !v->mVarInt)
      return false;
  return true;
}

// A group that is not used: its entry points go, and its flag says so too,
// so that code going by the flag alone (pixel buffers) leaves it alone.
void sDropGroup(int group)
{
  gfClearGLGroup(group);
  gfGLSupportFlag(group) = 0;
}

void sDropMultitexture(CRender3DOpenGL *r)
{
  glActiveTextureARB = nullptr;
  glClientActiveTextureARB = nullptr;
  glMultiTexCoord2fARB = nullptr;
  glMultiTexCoord2fvARB = nullptr;
  r->mMaxTextureUnits = 0;
}
} // namespace

int CRender3DOpenGL::mfCheckExtensions()
{
  CLog *log = gSystemInfo.mLog;
  gGLTexFormat = GL_RGBA;
  gGLNumFences = 0;
  if (!CV_gl_UseExtensions.mVarInt) {
    log->mfLog(4, "\n*** IGNORING OPENGL EXTENSIONS ***\n");
    // Entry points that the library itself exports stay out of reach too.
    for (int g = 0; g < GLG_Count; g++)
      if (g != GLG_GL)
        sDropGroup(g);
    mMaxTextureUnits = 0;
    return 0;
  }
  log->mfLog(4, "\n...Check OpenGL extensions\n");
  mfFindProcs(1);
  // Whatever the driver does not name, or names without all its entry
  // points, is out of reach from here on.
  for (int g = 0; g < GLG_Count; g++)
    if (g != GLG_GL && !gfGLSupportFlag(g))
      gfClearGLGroup(g);

  for (const SExtRow &row : kRows) {
    const char *stop = row.mbFullStop ? "." : "";
    if (!gfGLSupportFlag(row.mGroup)) {
      if (row.mGroup == GLG_GL_ARB_multitexture)
        log->mfLog(4, "  ...%s not support%s\n", row.mName, stop);
      else
        log->mfLog(4, "  ...%s not found%s\n", row.mName, stop);
    } else if (sSwitchedOn(row)) {
      log->mfLog(4, "  ...using %s%s\n", row.mName, stop);
      mFeatures |= row.mFeature;
      if (row.mfUsed)
        row.mfUsed(this);
    } else {
      log->mfLog(4, "  ...ignoring %s%s\n", row.mName, stop);
      sDropGroup(row.mGroup);
    }
    if (row.mGroup == GLG_GL_ARB_multitexture && !(mFeatures & RFT_MULTITEXTURE))
      sDropMultitexture(this);
  }

  if (CV_r_UseBumpmap.mVarInt && (mFeatures & RFT_MULTITEXTURE) && (mFeatures & RFT_REGISTER_COMBINERS) &&
      (mFeatures & RFT_CUBEMAP))
    mFeatures |= RFT_BUMP_DOT3;
  else
    mFeatures &= ~(RFT_BUMP_DOT3 | RFT_BUMP_EMBM);
  if ((mFeatures & RFT_VERTEX_PROGRAMS) && (mFeatures & RFT_REGISTER_COMBINERS))
    mFeatures |= (mFeatures & RFT_TEXTURE_SHADERS) ? RFT_HW_GF3 : RFT_HW_GF2;
  log->mfLog(4, "\n");
  return 1;
}
