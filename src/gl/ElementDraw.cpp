// What the OpenGL package draws itself for three effect elements: the tree's
// bark strips and leaf quads (display lists built once, or the arrays), the
// corona depth test, and particle sprays as points or lines.
#include "ElementDraw.h"

#include "Assert.h"
#include "ConsoleVars.h"
#include "CoronaFade.h"
#include "Frame.h"
#include "EfRecords.h"
#include "FlareColor.h"
#include "GLBatch.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "REFlare.h"
#include "REParticleSpray.h"
#include "REPolyBlend.h"
#include "RETree.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "View.h"

namespace {

// The layer's first texture on unit 0 with its colour operation and state;
// false when there is none to bind.
bool sBindLayer(SEfLayer *layer)
{
  CRender3DOpenGL *r = gRendererGL;
  if (!r || !layer || layer->mTexLayers.Num() < 1 || !layer->mTexLayers[0])
    return false;
  if (!layer->mTexLayers[0]->mfBind(-1, 0))
    return false;
  r->mfSetColorOp(ECO_Modulate, 0);
  r->mfState(layer->mState);
  return true;
}

// The strips of 2 x sides + 2 indices; a partial strip at the end is reported
// and left out.
void sDrawStrips(CREBranches *e)
{
  int size = e->mBranchIndices.Num(), stride = 2 * e->mNumSides + 2;
  KOR_CHECK_AT((size % stride) == 0, "(size%stride)==0", "RENDERDLL/KorGL_dll/GLRERender", __LINE__);
  for (int i = 0; i + stride <= size; i += stride)
    glDrawElements(GL_TRIANGLE_STRIP, stride, GL_UNSIGNED_INT, &e->mBranchIndices[i]);
}

bool sSetBranchArrays(CREBranches *e)
{
  glDisableClientState(GL_COLOR_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, e->mBranchTexCoords.mpData);
  glNormalPointer(GL_FLOAT, 0, e->mBranchNormals.mpData);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, e->mBranchVerts.mpData);
  if (glLockArraysEXT) {
    glLockArraysEXT(0, e->mBranchVerts.Num());
    return true;
  }
  return false;
}

void sEndBranchArrays(bool locked)
{
  if (locked && glUnlockArraysEXT)
    glUnlockArraysEXT();
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // The batch code's record of the array sources no longer holds.
  GL_ResetSources();
}

void sBuildBranches(CREBranches *e)
{
  if (!glGenLists || !e->mfDrawable())
    return;
  if (e->mGLList)
    glDeleteLists(e->mGLList, 1);
  e->mGLList = glGenLists(1);
  glNewList(e->mGLList, GL_COMPILE);
  bool locked = sSetBranchArrays(e);
  sDrawStrips(e);
  sEndBranchArrays(locked);
  glEndList();
}

void sDrawBranches(CREBranches *e, SEffector *, SEfLayer *layer)
{
  if (!glDrawElements)
    return;
  glDisableClientState(GL_COLOR_ARRAY);
  // Bark has no colours of its own: the texture as it is.
  glColor4f(1, 1, 1, 1);
  if (e->mGLList && CV_gl_PreBuildGeometry.mVarInt) {
    if (sBindLayer(layer))
      glCallList(e->mGLList);
    GL_ResetSources();
    return;
  }
  if (!e->mfDrawable())
    return;
  bool locked = sSetBranchArrays(e);
  if (sBindLayer(layer))
    sDrawStrips(e);
  sEndBranchArrays(locked);
}

void sSendLeaves(CRELeaves *e)
{
  glBegin(GL_QUADS);
  for (int i = 0; i < e->mNumLeaves; i++) {
    glNormal3fv(e->mLeafNormals[i].mfData());
    for (int k = 4 * i; k < 4 * i + 4; k++) {
      glTexCoord2fv(&e->mLeafTexCoords[k].s);
      glColor3ubv(reinterpret_cast<const GLubyte *>(&e->mLeafColors[k]));
      glVertex3fv(e->mLeafVerts[k].mfData());
    }
  }
  glEnd();
}

void sBuildLeaves(CRELeaves *e)
{
  if (!glGenLists || !e->mfDrawable())
    return;
  if (e->mGLList)
    glDeleteLists(e->mGLList, 1);
  e->mGLList = glGenLists(1);
  glNewList(e->mGLList, GL_COMPILE);
  sSendLeaves(e);
  glEndList();
}

void sDrawLeaves(CRELeaves *e, SEffector *, SEfLayer *layer)
{
  if (!glBegin || !sBindLayer(layer))
    return;
  if (e->mGLList && CV_gl_PreBuildGeometry.mVarInt)
    glCallList(e->mGLList);
  else if (e->mfDrawable())
    sSendLeaves(e);
}

// Lists live in the context: once it is closed they are gone with it.
template <class T> void sRelease(T *e)
{
  if (e->mGLList && glDeleteLists && gRendererGL && gRendererGL->mbOpen)
    glDeleteLists(e->mGLList, 1);
  e->mGLList = 0;
}

void sReleaseBranches(CREBranches *e) { sRelease(e); }
void sReleaseLeaves(CRELeaves *e) { sRelease(e); }

} // namespace

void GL_InstallElementOps()
{
  gpfnFlareObjectColor = gfFlareObjectColor;
  gTreeDeviceOps = {sBuildBranches, sBuildLeaves, sDrawBranches, sDrawLeaves, sReleaseBranches, sReleaseLeaves};
}

// ---- coronas

float GL_CoronaSurfaceEyeZ(int screenX, int screenY)
{
  CRender3DOpenGL *r = gRendererGL;
  float value = 1;
  if (glReadPixels)
    glReadPixels(screenX, screenY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
  double nearD = r ? r->mDepthRangeNear : 0, farD = r ? r->mDepthRangeFar : 1;
  double range = farD - nearD;
  double z = range != 0 ? (value - nearD) / range : 1;
  return gfCoronaEyeZ(2 * z - 1, gCurView.mProjection.m);
}

bool GL_CoronaVisible(int screenX, int screenY, float eyeZ)
{
  return GL_CoronaSurfaceEyeZ(screenX, screenY) - eyeZ < CORONA_HIDE_DEPTH;
}

int SCoronaState::mfCheckVisibility(float *out)
{
  bool visible = GL_CoronaVisible(mScreenX, mScreenY, mEyeZ);
  float a = gfCoronaFade(visible, &mbVisible, &mFadeStart, gRenderFrame.mTime, CV_r_CoronaFade.mVarFloat);
  mVisibility = a;
  if (out) {
    out[0] = mRGB[0];
    out[1] = mRGB[1];
    out[2] = mRGB[2];
    out[3] = a;
  }
  return 1;
}

// ---- particles

int CRender3DOpenGL::mfDrawParticles(SParticleSprayInfo *info, int flags)
{
  if (gRB.mpLayers && gRB.mNumLayers > 0)
    sBindLayer(&gRB.mpLayers[0]);
  if (!info)
    return 0;
  if (!glBegin)
    return 1;
  const int kind = info->mParticle.mDrawType;
  const bool smooth = (flags & 1) != 0;
  const float size = info->mParticle.mStartSize != 0 ? info->mParticle.mStartSize : 1.0f;
  if (kind == EPD_Points) {
    if (smooth) {
      glEnable(GL_POINT_SMOOTH);
      glHint(GL_POINT_SMOOTH_HINT, GL_DONT_CARE);
    }
    glPointSize(size);
  } else if (kind == EPD_Lines) {
    if (smooth) {
      glEnable(GL_LINE_SMOOTH);
      glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    }
    glLineWidth(size);
  }
  if (info->mpLive) {
    glBegin(kind == EPD_Lines ? GL_LINES : GL_POINTS);
    for (SParticle *p = info->mpLive; p; p = p->mpNext) {
      if (kind == EPD_Lines) {
        glColor4fv(&p->mPrevColor.r);
        glVertex3fv(p->mTrail[0].mfData());
      }
      glColor4fv(&p->mColor.r);
      glVertex3fv(p->mPos.mfData());
    }
    glEnd();
  }
  if (kind == EPD_Points) {
    if (smooth)
      glDisable(GL_POINT_SMOOTH);
    glPointSize(1.0f);
  } else if (kind == EPD_Lines) {
    if (smooth)
      glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.0f);
  }
  return 1;
}
