// Per-pixel bump mapping on register combiners: the base texture, a diffuse
// pass multiplied into it and, with destination alpha, one additive specular
// pass per light slot. The normal map sits on unit 0, the normalisation cube
// map on unit 1 looks up the interpolated tangent-space vectors.
#include "Assert.h"
#include "BumpVectors.h"
#include "EfRecords.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "NVEnums.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"

namespace {

// The normalisation cube map's API name.
const GLuint kNormCubeMap = 128;

const GLfloat kConstColor0[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const GLfloat kConstColor1[4] = {0.3f, 0.3f, 0.3f, 0.3f};

// Register-combiner calls go through their entry points only when loaded:
// a device without the extension still gets the assertion, not a crash.
template <class F, class... A> void sCall(F f, A... args)
{
  if (f)
    f(args...);
}

STexLayer *sTexLayer(SEfLayer *layer, int i)
{
  return layer && layer->mTexLayers.Num() > i ? layer->mTexLayers[i] : nullptr;
}

void sInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
  sCall(glCombinerInputNV, stage, portion, variable, input, mapping, usage);
}

void sOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLboolean abDot,
             GLboolean mux)
{
  sCall(glCombinerOutputNV, stage, portion, ab, cd, sum, scale, (GLenum)0, abDot, (GLboolean)0, mux);
}

void sFinal(GLenum variable, GLenum input, GLenum usage)
{
  sCall(glFinalCombinerInputNV, variable, input, (GLenum)GL_UNSIGNED_IDENTITY_NV, usage);
}

const GLenum C0 = GL_COMBINER0_NV, C1 = GL_COMBINER0_NV + 1;
const GLenum RGB = GL_RGB, ALPHA = GL_ALPHA, BLUE = GL_BLUE;
const GLenum T0 = GL_TEXTURE0_ARB, T1 = GL_TEXTURE1_ARB;

// Stage 0 RGB of every bump program: expand(normal) . expand(vector).
void sDotStage()
{
  sInput(C0, RGB, GL_VARIABLE_A_NV, T0, GL_EXPAND_NORMAL_NV, RGB);
  sInput(C0, RGB, GL_VARIABLE_B_NV, T1, GL_EXPAND_NORMAL_NV, RGB);
  sOutput(C0, RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, 0, 1, 0);
}

// Diffuse: spare0.rgb = N . L, spare0.a = 8 L.z (clamped), out = a * rgb
// (times 0.3 shadowed) + (1 - a) * C + 0.5.
void sDiffuseProgram(bool shadowed)
{
  sCall(glCombinerParameterfvNV, (GLenum)GL_CONSTANT_COLOR0_NV, kConstColor0);
  sCall(glCombinerParameteriNV, (GLenum)GL_NUM_GENERAL_COMBINERS_NV, 1);
  sDotStage();
  sInput(C0, ALPHA, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, ALPHA);
  sInput(C0, ALPHA, GL_VARIABLE_B_NV, T1, GL_EXPAND_NORMAL_NV, BLUE);
  sInput(C0, ALPHA, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, ALPHA);
  sInput(C0, ALPHA, GL_VARIABLE_D_NV, T1, GL_EXPAND_NORMAL_NV, BLUE);
  sOutput(C0, ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV, 0, 0);
  if (shadowed)
    sCall(glCombinerParameterfvNV, (GLenum)GL_CONSTANT_COLOR1_NV, kConstColor1);
  sFinal(GL_VARIABLE_A_NV, GL_SPARE0_NV, ALPHA);
  if (shadowed) {
    sFinal(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, RGB);
    sFinal(GL_VARIABLE_E_NV, GL_SPARE0_NV, RGB);
    sFinal(GL_VARIABLE_F_NV, GL_CONSTANT_COLOR1_NV, RGB);
  } else {
    sFinal(GL_VARIABLE_B_NV, GL_SPARE0_NV, RGB);
  }
  // C is zero here: left alone it would hold whatever an earlier program set.
  sFinal(GL_VARIABLE_C_NV, GL_ZERO, RGB);
  sFinal(GL_VARIABLE_D_NV, GL_CONSTANT_COLOR0_NV, RGB);
  sFinal(GL_VARIABLE_G_NV, GL_SPARE0_NV, ALPHA);
}

// Specular: d = N . H squared in stage 1 where H.z >= 0 (mux), then squared
// twice more in the final combiner: d^8; alpha clamp(H.z).
void sSpecularProgram()
{
  sCall(glCombinerParameteriNV, (GLenum)GL_NUM_GENERAL_COMBINERS_NV, 2);
  sDotStage();
  sInput(C0, ALPHA, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, ALPHA);
  sInput(C0, ALPHA, GL_VARIABLE_B_NV, T1, GL_UNSIGNED_IDENTITY_NV, BLUE);
  sOutput(C0, ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, 0, 0, 0);
  sInput(C1, RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, RGB);
  sInput(C1, RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, RGB);
  sInput(C1, RGB, GL_VARIABLE_C_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, RGB);
  sInput(C1, RGB, GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, RGB);
  sOutput(C1, RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, 0, 0, 1);
  sInput(C1, ALPHA, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, ALPHA);
  sInput(C1, ALPHA, GL_VARIABLE_B_NV, T1, GL_EXPAND_NORMAL_NV, BLUE);
  sOutput(C1, ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, 0, 0, 0);
  sFinal(GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, RGB);
  sFinal(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, RGB);
  sFinal(GL_VARIABLE_C_NV, GL_ZERO, RGB);
  sFinal(GL_VARIABLE_D_NV, GL_ZERO, RGB);
  sFinal(GL_VARIABLE_E_NV, GL_SPARE0_NV, RGB);
  sFinal(GL_VARIABLE_F_NV, GL_SPARE0_NV, RGB);
  sFinal(GL_VARIABLE_G_NV, GL_SPARE0_NV, ALPHA);
}

// Combiners on or off, on a device that has them: elsewhere the enumerant
// is an error of its own.
void sCombiners(int features, bool on)
{
  if (features & RFT_REGISTER_COMBINERS)
    sCall(on ? glEnable : glDisable, (GLenum)GL_REGISTER_COMBINERS_NV);
}

// Unit 1's coordinates: a slot's vectors, three floats in rows of four.
void sVectorCoords(const float *vectors)
{
  GL_SelectUnit(1);
  glTexCoordPointer(3, GL_FLOAT, 16, vectors);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

} // namespace

void CRender3DOpenGL::mfResetCombiners(STexLayer *texLayer)
{
  sCombiners(mFeatures, false);
  GL_SelectUnit(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP_EXT);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  GL_SelectUnit(0);
  glEnable(GL_TEXTURE_2D);
  if (texLayer)
    texLayer->mfBind(0, -1);
}

void CRender3DOpenGL::mfSetupCombiners(int pass, SEfLayer *layer)
{
  if (pass == EBP_Base) {
    sCombiners(mFeatures, false);
    GL_SelectUnit(1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_CUBE_MAP_EXT);
    GL_SelectUnit(0);
    glEnable(GL_TEXTURE_2D);
    if (STexLayer *base = sTexLayer(layer, 0))
      base->mfBind(0, -1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    return;
  }
  // The set-up goes on after a failed check, as the device asked for it.
  KOR_CHECK_TEXT(mfGetFeatures() & RFT_BUMP_DOT3, "mfGetFeatures() & RFT_BUMP_DOT3", "RENDERDLL/KorGL_dll/GLRegCombine");
  GL_SelectUnit(1);
  glEnable(GL_TEXTURE_CUBE_MAP_EXT);
  glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, kNormCubeMap);
  GL_SelectUnit(0);
  glEnable(GL_TEXTURE_2D);
  if (STexLayer *normals = sTexLayer(layer, 1))
    normals->mfBindBump(&layer->mTexLayers, gRB.mpEffector && (gRB.mpEffector->mFlags & EF_AUTOPROC));
  sCombiners(mFeatures, true);
  if (pass == EBP_Specular)
    sSpecularProgram();
  else
    sDiffuseProgram(pass == EBP_DiffuseShadowed);
}

void CRender3DOpenGL::mfDrawBumpPass(SEfLayer *, int pass, int slot)
{
  if (slot < 0 || slot >= BUMP_MAX_SLOTS)
    return;
  if (pass == EBP_Base) {
    GL_SelectUnit(1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  } else if (pass == EBP_Specular) {
    sVectorCoords(gRB.mpBumpHalfVecs[slot]);
  } else {
    sVectorCoords(gRB.mpBumpLightVecs[slot]);
  }
  GL_SelectUnit(0);
  glTexCoordPointer(2, GL_FLOAT, gRB.mVertStride, gRB.mpVertBase + gRB.mOffsTC);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glDrawElements(GL_TRIANGLES, gRB.mNumIndices, GL_UNSIGNED_INT, gRB.mpIndices);
}

void CRender3DOpenGL::mfMTDrawMeshBump(SEfLayer *layer)
{
  if (!layer)
    return;
  mfState(layer->mState);
  bool multi = CV_gl_BumpMode.mVarInt == 1 && mAlphaBits;
  SBumpLightSlot slots[BUMP_MAX_SLOTS];
  int n = gfBumpLightSlots(slots);
  // Without the feature the buffer has no bump arrays and the device no
  // combiners: the layer shows its base texture alone.
  bool bump = (mFeatures & RFT_BUMP_DOT3) && gfBumpVectors(slots, n);
  mfSetupCombiners(EBP_Base, layer);
  mfDrawBumpPass(layer, EBP_Base, 0);
  if (bump) {
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    int diffuse = CV_gl_BumpShadowing.mVarInt ? EBP_DiffuseShadowed : EBP_Diffuse;
    mfSetupCombiners(diffuse, layer);
    mfDrawBumpPass(layer, diffuse, 0);
    for (int j = 0; multi && j < n; j++) {
      glBlendFunc(GL_DST_ALPHA, GL_ONE);
      mfSetupCombiners(EBP_Specular, layer);
      mfDrawBumpPass(layer, EBP_Specular, j);
    }
  }
  glDisable(GL_BLEND);
  glDepthFunc(GL_LEQUAL);
  mfResetCombiners(nullptr);
  // The blending was set behind the state cache: the next state applies its own.
  mCurState = (mCurState & ~0xFFu) | 0xFFu;
  int unit = mCurUnit == 1 ? 1 : 0;
  mfEndCube();
  if (mBoundTextures[unit]) {
    glBindTexture(GL_TEXTURE_2D, 0);
    mBoundTextures[unit] = 0;
  }
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
