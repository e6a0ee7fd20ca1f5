// Hardware lights: the GL material of an effector's light material, the sun
// as light 0 while a sun-flare list is current, and the frame's dynamic
// lights as lights 1 and up.
#include "Effector.h"
#include "GLLibrary.h"
#include "LightMaterial.h"
#include "Render3DOpenGL.h"
#include "View.h"

namespace {
enum : GLenum
{
  kAmbient = 0x1200,
  kDiffuse = 0x1201,
  kSpecular = 0x1202,
  kPosition = 0x1203,
  kConstant = 0x1207,
  kLinear = 0x1208,
  kQuadratic = 0x1209,
  kEmission = 0x1600,
  kShininess = 0x1601,
  kModelTwoSide = 0x0B52,
  kModelLocalViewer = 0x0B51,
  kModelAmbient = 0x0B53,
};
// GL has at least eight lights; these are the ones this code switches.
const int kMaxHWLights = 8;

// The colours go to GL as pointers to r, so each SColorF must hold its four floats in a row from
// there.
void sFace(GLenum face, const SColorF &ambient, const SColorF &diffuse, const SColorF &specular,
           const SColorF &emission, float shininess)
{
  glMaterialfv(face, kAmbient, &ambient.r);
  glMaterialfv(face, kDiffuse, &diffuse.r);
  glMaterialfv(face, kSpecular, &specular.r);
  glMaterialfv(face, kEmission, &emission.r);
  glMaterialf(face, kShininess, shininess);
}
} // namespace

// Sets one light up, switches it on and records it in mHWLightMask, which the off path of
// mfSetHWLights reads. A number outside 0 to 7 changes nothing.
void CRender3DOpenGL::mfSetHWLight(int number, const float *position, const float *diffuse, const float *specular,
                                   float constant, float linear, float quadratic)
{
  if (number < 0 || number >= kMaxHWLights)
    return;
  const float ambient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  glLightModelfv(kModelAmbient, ambient);
  glLightModeli(kModelLocalViewer, 1);
  GLenum light = GL_LIGHT0 + (GLenum)number;
  // The fourth component picks the kind of light: 0 makes position a direction, 1 a point.
  glLightfv(light, kPosition, position);
  glLightfv(light, kDiffuse, diffuse);
  glLightfv(light, kSpecular, specular);
  glLightf(light, kConstant, constant);
  glLightf(light, kLinear, linear);
  glLightf(light, kQuadratic, quadratic);
  glEnable(light);
  // Light 3 sets bit 0x08, for instance; without its bit a light would stay on after
  // mfSetHWLights(0).
  mHWLightMask |= 1u << number;
}

void CRender3DOpenGL::mfSetHWLights(int on)
{
  if (!on) {
    // An empty mask means no light was switched on here, so no GL call is spent.
    if (mHWLightMask) {
      glDisable(GL_LIGHTING);
      for (int i = 0; i < kMaxHWLights; i++)
        if (mHWLightMask & (1u << i))
          glDisable(GL_LIGHT0 + (GLenum)i);
    }
    mHWLightMask = 0;
    return;
  }
  const float white[4] = {1, 1, 1, 1};
  // GL turns a light by the model-view current when it is set: the
  // object's, whose origin and axes the lights must not take.
  if (gCurFlareList) {
    const SVector3 s = gfHWLightDir(gSunDir);
    const float sun[4] = {s.x, s.y, s.z, 0};
    // All three attenuation factors may be 0 because GL does not attenuate a directional light.
    mfSetHWLight(0, sun, white, white, 0, 0, 0);
  }
  const SDynLight *lights[kMaxHWLights];
  int numbers[kMaxHWLights];
  int n = gfHWDynLights(kMaxHWLights, lights, numbers);
  for (int i = 0; i < n; i++) {
    const SDynLight &l = *lights[i];
    const SVector3 p = gfHWLightPoint(l.mOrigin);
    const float position[4] = {p.x, p.y, p.z, 1};
    const float color[4] = {l.mColor.x, l.mColor.y, l.mColor.z, 1};
    // The intensity falls as 1 / (d + 0.1 d²): at distance 10 that is 1 / (10 + 10), or 0.05.
    mfSetHWLight(numbers[i], position, color, white, 0, 1.0f, 0.1f);
  }
  // With neither sun nor dynamic lights GL_LIGHTING is left as it was, since enabling it would
  // leave just the ambient term.
  if (mHWLightMask)
    glEnable(GL_LIGHTING);
}

// Loads the material and then the lights; a null material counts as off.
void CRender3DOpenGL::mfSetLightMaterial(SLightMaterial *m, int on)
{
  if (!on || !m) {
    // Switched off before the zeros are written, because GL ignores writes to material parameters
    // that follow the current colour.
    glDisable(GL_COLOR_MATERIAL);
    const SColorF zero(0, 0, 0, 0);
    sFace(GL_FRONT, zero, zero, zero, zero, 0);
    sFace(GL_BACK, zero, zero, zero, zero, 0);
    mfSetHWLights(0);
    return;
  }
  switch (m->mSide) {
  case LMS_Front:
    sFace(GL_FRONT, m->mFrontAmbient, m->mFrontDiffuse, m->mFrontSpecular, m->mFrontEmission, m->mFrontShininess);
    glLightModeli(kModelTwoSide, 0);
    break;
  case LMS_Back:
    sFace(GL_BACK, m->mBackAmbient, m->mBackDiffuse, m->mBackSpecular, m->mBackEmission, m->mBackShininess);
    glLightModeli(kModelTwoSide, 0);
    break;
  case LMS_Both:
    sFace(GL_FRONT, m->mFrontAmbient, m->mFrontDiffuse, m->mFrontSpecular, m->mFrontEmission, m->mFrontShininess);
    sFace(GL_BACK, m->mBackAmbient, m->mBackDiffuse, m->mBackSpecular, m->mBackEmission, m->mBackShininess);
    // GL lights back faces with their own material and a reversed normal only in two-sided mode.
    glLightModeli(kModelTwoSide, 1);
    break;
  default:
    break;
  }
  // From here the tracked material parameters take the current colour in place of the values just
  // loaded.
  glEnable(GL_COLOR_MATERIAL);
  mfSetHWLights(1);
}
