// Stencil shadows of the depth-pass kind: a "<Stencil Shadow>" batch becomes
// the silhouette of its light-facing triangles extruded away from the light
// (no caps), counted into the stencil buffer; the view's end darkens every
// pixel whose count is not 0. A probe at the frame start times one partial
// volume and switches shadows off when the stencil buffer is not the
// hardware's.
#include "StencilShadows.h"
#include "Ticks.h"

#include "CObject.h"
#include "ConsoleVars.h"
#include "Frame.h"
#include "GLLibrary.h"
#include "HostCalls.h"
#include "RenderBuffer.h"
#include "Render3DOpenGL.h"
#include "View.h"
#include "WorldWalk.h"


int gShadowTriLit[SHADOW_MAX_TRIS];
int gShadowEdgeCounts[SHADOW_MAX_VERTS];
SShadowEdge gShadowEdges[SHADOW_MAX_VERTS][SHADOW_EDGES_PER_VERT];
int gShadowFrame = -1;
int gShadowProbe;
float gShadowProbeTime;
int gShadowProbeFrames;

namespace {

const float kExtrude = 512.0f;
// Blend ONE ZERO, no depth writes, depth test LEQUAL.
const uint32_t kStateVolume = GS_BLSRC_ONE | GS_BLDST_ZERO;
// The frame buffer times the colour, with neither depth test nor depth
// writes: a quad at a fixed eye depth would miss shadowed surfaces nearer
// than it and overwrite the depth that later passes read.
const uint32_t kStateDarken = GS_BLSRC_DSTCOL | GS_BLDST_ZERO | GS_NODEPTHTEST;
const float kDarken = 0.6f;

int sVerts() { return gRB.mNumVerts < SHADOW_MAX_VERTS ? gRB.mNumVerts : SHADOW_MAX_VERTS; }

const float *sPosition(int i)
{
  return reinterpret_cast<const float *>(gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride);
}
const float *sExtruded(int i) { return gRB.mpNormals + 4 * (size_t)i; }

void sAddEdge(int from, int to, int lit)
{
  int &n = gShadowEdgeCounts[from];
  if (n >= SHADOW_EDGES_PER_VERT)
    return;
  gShadowEdges[from][n].mVertex = to;
  gShadowEdges[from][n].mbLit = lit;
  n++;
}

// Whether a light-facing triangle holds the directed edge from -> to.
bool sLitEdge(int from, int to)
{
  for (int k = 0; k < gShadowEdgeCounts[from]; k++)
    if (gShadowEdges[from][k].mVertex == to && gShadowEdges[from][k].mbLit)
      return true;
  return false;
}

// The stencil test's shadow pass and the darkening want the white texture
// on the current unit, through the bind cache.
void sBindWhite(CRender3DOpenGL *r)
{
  if (r->mpWhiteTexture)
    r->mfBindTexture(r->mpWhiteTexture->mAPIName);
}

bool sShadowsOn(const CRender3DOpenGL *r) { return CV_r_Shadows.mVarInt && r->mStencilBits >= 4; }

void sSwitchOff(const char *message)
{
  gfHostSetVar("r_shadows", "0");
  CV_r_Shadows.mVarFlags &= ~CVF_Modified;
  gfHostLog(3, "%s", message);
}

} // namespace

uint64_t (*gpfnShadowTicks)() = gfReadTicks;

float gfShadowSeconds() { return (float)((double)gpfnShadowTicks() * gSystemInfo.mSecondsPerTick); }

void CRender3DOpenGL::mfDrawShadowVolume()
{
  if (!sShadowsOn(this) || (gShadowProbe & ESP_Timed) || !gCurObject || !gRB.mpNormals || !gRB.mpIndices)
    return;
  gShadowFrame = gFrameID;
  const int nv = sVerts();
  const int ni = gRB.mNumIndices < SHADOW_MAX_INDICES ? gRB.mNumIndices : SHADOW_MAX_INDICES;
  const SVector3 L = gCurObject->mObjLightDir;

  for (int i = 0; i < nv; i++) {
    const float *p = sPosition(i);
    float *e = gRB.mpNormals + 4 * (size_t)i;
    e[0] = p[0] - kExtrude * L.x;
    e[1] = p[1] - kExtrude * L.y;
    e[2] = p[2] - kExtrude * L.z;
  }
  for (int i = 0; i < nv; i++)
    gShadowEdgeCounts[i] = 0;
  for (int t = 0; t < ni / 3; t++) {
    int a = (int)gRB.mpIndices[3 * t], b = (int)gRB.mpIndices[3 * t + 1], c = (int)gRB.mpIndices[3 * t + 2];
    // A triangle past the tables' vertices takes no part in the volume.
    if (a >= nv || b >= nv || c >= nv) {
      gShadowTriLit[t] = 0;
      continue;
    }
    const float *p0 = sPosition(a), *p1 = sPosition(b), *p2 = sPosition(c);
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    int lit = L.x * n[0] + L.y * n[1] + L.z * n[2] > 0 ? 1 : 0;
    gShadowTriLit[t] = lit;
    sAddEdge(a, b, lit);
    sAddEdge(b, c, lit);
    sAddEdge(c, a, lit);
  }

  sBindWhite(this);
  mfState(kStateVolume);
  glColor3f(0.2f, 0.2f, 0.2f);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  // A portal view's clip plane turns the view around: the passes swap.
  int first = (gCurView.mFlags & RVF_PORTAL) ? 0 : 1;
  mfSetCull(first);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  mfDrawSilhouette();
  mfSetCull(1 - first);
  glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  mfDrawSilhouette();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void CRender3DOpenGL::mfDrawSilhouette()
{
  const int nv = sVerts();
  int quads = 0;
  for (int v = 0; v < nv; v++) {
    for (int k = 0; k < gShadowEdgeCounts[v]; k++) {
      const SShadowEdge &edge = gShadowEdges[v][k];
      int u = edge.mVertex;
      if (!edge.mbLit || sLitEdge(u, v))
        continue;
      glBegin(GL_TRIANGLE_STRIP);
      glVertex3fv(sPosition(v));
      glVertex3fv(sExtruded(v));
      glVertex3fv(sPosition(u));
      glVertex3fv(sExtruded(u));
      glEnd();
      quads++;
    }
    if ((gShadowProbe & ESP_Armed) && quads > 4) {
      gShadowProbeTime = gfShadowSeconds();
      gShadowProbe |= ESP_Timed;
      return;
    }
  }
}

void CRender3DOpenGL::mfDrawStencilShadow()
{
  if (!sShadowsOn(this) || gShadowFrame != gFrameID)
    return;
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
  glDisable(GL_CLIP_PLANE0);
  mfSetCull(2);
  sBindWhite(this);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(kDarken, kDarken, kDarken);
  mfState(kStateDarken);
  GL_DrawViewQuad();
  glColor4f(1, 1, 1, 1);
  glDisable(GL_STENCIL_TEST);
}

void CRender3DOpenGL::mfShadowProbe()
{
  if (gfTakeVariableModified(CV_r_Shadows)) {
    gShadowProbeFrames = 0;
    if (CV_r_Shadows.mVarInt && (mStencilBits < 4 || (gShadowProbe & ESP_Failed)))
      sSwitchOff("Stencil shadows is disabled (No Stencil buffer)\n");
    else if (CV_r_Shadows.mVarInt) {
      if (!(gShadowProbe & ESP_Seen))
        gShadowProbe = ESP_Armed;
    } else
      gShadowProbe &= ~(ESP_Armed | ESP_Timed);
    return;
  }
  if (!(gShadowProbe & ESP_Timed))
    return;
  gShadowProbe |= ESP_Seen;
  if (gShadowProbeFrames++ < 1) {
    // The first timed frame only warms up; the next one decides.
    gShadowProbe &= ~ESP_Timed;
    return;
  }
  float elapsed = gfShadowSeconds() - gShadowProbeTime;
  gShadowProbe &= ~(ESP_Armed | ESP_Timed);
  if (elapsed > 0.4f) {
    gShadowProbe |= ESP_Failed;
    sSwitchOff("Stencil shadows is disabled (Stencil buffer isn't hardware)\n");
  } else
    gShadowProbe |= ESP_Passed;
}
