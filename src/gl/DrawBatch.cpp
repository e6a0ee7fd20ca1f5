// The batch draw routines: one layer of a filled batch each, the ways the
// index list reaches the device (gl_Primitives), and the passes over a whole
// batch (dynamic lights, detail, fog overlay, debug lines and normals).
#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "EfRecords.h"
#include "GLBatch.h"
#include "RBStart.h"
#include "GLConsoleVars.h"
#include "GLLibrary.h"
#include "REPolyBlend.h"
#include "RenderBuffer.h"
#include "HWPrograms.h"
#include "LightSpot.h"
#include "Render3DOpenGL.h"
#include "View.h"
#include "World.h"

namespace {

CRender3DOpenGL *sR() { return gRendererGL; }


// Where the colour and coordinate arrays point; the immediate-mode vertex
// reads the same places, so every submission mode draws the same thing.
struct SSources
{
  const uint8_t *mpColors;
  int mColorStride;
  const float *mpCoords[2];
  int mCoordStride[2];
};
SSources sSrc;

uint8_t *sVertex(int i) { return gRB.mpVertBase + (size_t)i * (size_t)gRB.mVertStride; }

int sClientUnit()
{
  CRender3DOpenGL *r = sR();
  return r && r->mCurUnit == 1 ? 1 : 0;
}

void sColorArray(const uint8_t *colors, int stride)
{
  sSrc.mpColors = colors;
  sSrc.mColorStride = stride;
  glColorPointer(4, GL_UNSIGNED_BYTE, stride, colors);
}

void sCoordArray(const float *coords, int stride)
{
  int u = sClientUnit();
  sSrc.mpCoords[u] = coords;
  sSrc.mCoordStride[u] = stride;
  glTexCoordPointer(2, GL_FLOAT, stride, coords);
}

// The interleaved colours and coordinate pair `pair` of the batch.
void sBatchColors() { sColorArray(gRB.mpVertBase + gRB.mOffsColor, gRB.mVertStride); }
void sBatchCoords(int pair)
{
  sCoordArray(reinterpret_cast<const float *>(gRB.mpVertBase + gRB.mOffsTC + 8 * pair), gRB.mVertStride);
}

void sArrayElement(int index) { glArrayElement(index); }

STexLayer *sUnit(SEfLayer *layer, int i)
{
  return layer && i < layer->mTexLayers.Num() ? layer->mTexLayers[i] : nullptr;
}

// Texture-coordinate generation of a unit back off; the texture manager
// keeps the per-unit record.
void sResetTexLayer(STexLayer *unit, int glUnit)
{
  if (unit)
    unit->mfResetTexGen(glUnit);
  else if (glUnit >= 0)
    GL_SelectUnit(glUnit);
}

bool sSkipFogLayer(SEfLayer *layer) { return gRB.mbFogDone && gfRB_IsBufferFogLayer(layer); }

void sSendBatch() { GL_SendIndices(gRB.mNumIndices, gRB.mpIndices); }
void sSendStripList();

// The first unit bound on the current unit, the state, the triangles.
void sDrawOneUnit(SEfLayer *layer, uint32_t state, void (*send)())
{
  STexLayer *unit = layer->mTexLayers.Num() > 0 ? layer->mTexLayers[0] : nullptr;
  if (!GL_BindTexLayer(unit, -1))
    return;
  gRendererGL->mfState(state);
  send();
  sResetTexLayer(unit, -1);
}

// Layer routines as the effector records keep them.
void sDrawNothing(SEfLayer *) {}
void sRenderEffector(SEfLayer *l) { sR()->mfRenderEffector(l); }
void sRenderPortalEffector(SEfLayer *l) { sR()->mfRenderPortalEffector(l); }
void sRenderModelEffector(SEfLayer *l) { sR()->mfRenderModelEffector(l); }
void sRenderAnimEffector(SEfLayer *l) { sR()->mfRenderAnimEffector(l); }
void sMTDrawMeshHW(SEfLayer *l) { sR()->mfMTDrawMeshHW(static_cast<SShadeLayer *>(l)); }

TDrawFunc sAsDrawFunc(TGLLayerFunc f) { return reinterpret_cast<TDrawFunc>(f); }

// Unit 1 on with the multitexture feature; returns whether it is.
bool sUnit1On()
{
  CRender3DOpenGL *r = sR();
  if (!(r->mFeatures & RFT_MULTITEXTURE))
    return false;
  GL_SelectUnit(1);
  glEnable(GL_TEXTURE_2D);
  return true;
}

void sUnit1Off()
{
  GL_SelectUnit(1);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  GL_SelectUnit(0);
}

// Runs of a strip list (signed 16-bit counts, each followed by its indices;
// a negative count is a fan, 0 ends). The walk stops at the end of what the
// buffer can hold and skips runs that name vertices the batch lacks.
void sDrawStripList(const uint16_t *list)
{
  if (!list)
    return;
  const int budget = 3 * MAX_RENDTRIS + MAX_RENDVERTS;
  void (*vertex)(int) = CV_gl_Primitives.mVarInt == 3 ? gfEmitVertex : sArrayElement;
  int read = 0;
  while (read < budget) {
    int count = (int16_t)list[read++];
    if (count == 0)
      break;
    bool fan = count < 0;
    int n = fan ? -count : count;
    if (read + n > budget)
      break;
    const uint16_t *idx = list + read;
    read += n;
    bool sound = n >= 3;
    for (int i = 0; sound && i < n; i++)
      sound = idx[i] < gRB.mNumVerts;
    if (!sound)
      continue;
    glBegin(fan ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
    for (int i = 0; i < n; i++)
      vertex(idx[i]);
    glEnd();
  }
}

// ---- dynamic lights

enum { DL_MAX_VERTS = 1023, DL_MAX_TRIS = 2048 };
float sDotCoords[DL_MAX_VERTS * 2];
float sDetailCoords[DL_MAX_VERTS * 2];
uint8_t sDotColors[DL_MAX_VERTS * 4];
uint8_t sOutcodes[DL_MAX_VERTS];
uint32_t sKept[DL_MAX_TRIS * 3];

// Dot coordinates and outcodes of every vertex for a light at l with radius r.
void sDotCoordsFor(const SVector3 &l, float r, int n)
{
  gfSpotCoordsOf(l, r, gRB.mpVertBase, gRB.mVertStride, n, sDotCoords, 8, sOutcodes);
}

// Triangles of the batch with all vertices among the first n that are not
// wholly outside the light's square on one side.
int sKeepTriangles(int n) { return gfKeepSpotTriangles(gRB.mpIndices, gRB.mNumIndices, sOutcodes, n, sKept, DL_MAX_TRIS * 3); }

void sBindPic(STexPic *pic)
{
  if (pic && sR())
    sR()->mfBindTexNum(pic->mAPIName, sR()->mCurUnit);
}

void sSendStripList() { sDrawStripList(gRB.mpStripList); }

// Two units: the second record on unit 0 with the second coordinate pair,
// the first on unit 1 with the first pair.
void sDrawTwoUnits(SEfLayer *layer, uint32_t state, void (*send)())
{
  STexLayer *first = sUnit(layer, 0), *second = sUnit(layer, 1);
  gRendererGL->mfState(state);
  GL_BindTexLayer(second, -1);
  sBatchCoords(1);
  bool multi = sUnit1On();
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  sBatchCoords(0);
  GL_BindTexLayer(first, -1);
  send();
  sResetTexLayer(first, -1);
  if (multi)
    sUnit1Off();
  sResetTexLayer(second, -1);
}

} // namespace

// ---- submission

void gfDrawStrips(int count, const uint32_t *indices, void (*vertex)(int index))
{
  if (count < 3 || !indices)
    return;
  glBegin(GL_TRIANGLE_STRIP);
  vertex((int)indices[0]);
  vertex((int)indices[1]);
  vertex((int)indices[2]);
  bool odd = false;
  for (int t = 3; t + 2 < count; t += 3) {
    const uint32_t *T = indices + t, *P = indices + t - 3;
    if (!odd && T[0] == P[2] && T[1] == P[1]) {
      vertex((int)T[2]);
      odd = true;
    } else if (odd && T[1] == P[2] && T[0] == P[0]) {
      vertex((int)T[2]);
      odd = false;
    } else {
      glEnd();
      glBegin(GL_TRIANGLE_STRIP);
      vertex((int)T[0]);
      vertex((int)T[1]);
      vertex((int)T[2]);
      odd = false;
    }
  }
  glEnd();
}

void gfEmitVertex(int index)
{
  const uint8_t *v = sVertex(index);
  const uint8_t *c = sSrc.mpColors ? sSrc.mpColors + (size_t)index * (size_t)(sSrc.mColorStride ? sSrc.mColorStride : 4)
                                   : v + gRB.mOffsColor;
  glColor4ubv(c);
  auto coords = [index](int u) {
    int stride = sSrc.mCoordStride[u] ? sSrc.mCoordStride[u] : 8;
    return sSrc.mpCoords[u] ? reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(sSrc.mpCoords[u]) +
                                                              (size_t)index * (size_t)stride)
                            : reinterpret_cast<const float *>(sVertex(index) + gRB.mOffsTC + 8 * u);
  };
  if (sClientUnit() == 1 && glMultiTexCoord2fvARB) {
    // Each unit gets the pair its array would give it.
    glMultiTexCoord2fvARB(GL_TEXTURE0_ARB, coords(0));
    glMultiTexCoord2fvARB(GL_TEXTURE1_ARB, coords(1));
  } else
    glTexCoord2fv(coords(0));
  glVertex3fv(reinterpret_cast<const float *>(v));
}

void GL_SendIndices(int count, const uint32_t *indices)
{
  if (count < 3 || !indices)
    return;
  count -= count % 3;
  switch (CV_gl_Primitives.mVarInt) {
  case 0:
    if (glLockArraysEXT) {
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
      break;
    }
    gfDrawStrips(count, indices, sArrayElement);
    break;
  case 1:
    gfDrawStrips(count, indices, sArrayElement);
    break;
  case 2:
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
    break;
  case 3:
    gfDrawStrips(count, indices, gfEmitVertex);
    break;
  default:
    break;
  }
}

int GL_BindTexLayer(STexLayer *unit, int glUnit)
{
  if (!unit || !unit->mpTexPic) {
    if (glUnit >= 0)
      GL_SelectUnit(glUnit);
    return 0;
  }
  // The texture manager binds: procedures, the no-bind test mode and the
  // coordinate generators live there.
  return unit->mfBind(0, glUnit);
}

void GL_ResetSources() { memset(&sSrc, 0, sizeof(sSrc)); }

// The draw routines by kind; screen effectors draw as any other.
const TDrawFunc kDrawFuncs[] = {
    sAsDrawFunc(sRenderEffector), sAsDrawFunc(sRenderPortalEffector), sAsDrawFunc(sRenderModelEffector),
    sAsDrawFunc(sDrawNothing),    sAsDrawFunc(sRenderEffector),       sAsDrawFunc(sRenderAnimEffector),
    sAsDrawFunc(sMTDrawMeshHW)};

TDrawFunc CRender3DOpenGL::mfGetDrawFunc(int kind) { return gfDrawFuncOfKind(kDrawFuncs, kind); }

void GL_CallDrawFunc(TDrawFunc f, SEfLayer *layer)
{
  if (f)
    reinterpret_cast<TGLLayerFunc>(f)(layer);
}

// ---- layer routines

void CRender3DOpenGL::mfRenderEffector(SEfLayer *layer)
{
  if (!layer || sSkipFogLayer(layer))
    return;
  if (!gRB.mbInterleaved)
    sBatchColors();
  int units = layer->mTexLayers.Num();
  if (units >= 3) {
    mfMTDrawMeshBump(layer);
    return;
  }
  if (units >= 2) {
    mfMTDrawMesh(layer);
    return;
  }
  if (!gRB.mbInterleaved)
    sBatchCoords(0);
  sDrawOneUnit(layer, layer->mState, sSendBatch);
}

void CRender3DOpenGL::mfRenderPortalEffector(SEfLayer *layer)
{
  if (!layer || sSkipFogLayer(layer))
    return;
  STexLayer *unit = sUnit(layer, 0);
  if (unit && unit->mbLightmap)
    return;
  sBatchColors();
  sBatchCoords(0);
  sDrawOneUnit(layer, layer->mPortalState, sSendBatch);
}

void CRender3DOpenGL::mfMTDrawMesh(SEfLayer *layer) { sDrawTwoUnits(layer, layer->mState, sSendBatch); }

void CRender3DOpenGL::mfMTDrawMeshHW(SShadeLayer *layer)
{
  if (!layer)
    return;
  mfState(layer->mState);
  bool multi = sUnit1On();
  int units = layer->mTexLayers.Num();
  int maxUnits = multi ? 2 : 1;
  for (int i = 0; i < units && i < maxUnits; i++) {
    GL_BindTexLayer(layer->mTexLayers[i], i);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    sBatchCoords(i);
  }
  if (layer->mpPShader)
    layer->mpPShader->mfSet(1);
  sSendBatch();
  for (int i = 0; i < units && i < maxUnits; i++)
    sResetTexLayer(layer->mTexLayers[i], i);
  if (layer->mpPShader)
    layer->mpPShader->mfSet(0);
  if (multi)
    sUnit1Off();
}

void CRender3DOpenGL::mfRenderModelEffector(SEfLayer *layer)
{
  if (!layer || sSkipFogLayer(layer))
    return;
  if (!gRB.mbInterleaved)
    sBatchColors();
  if (layer->mTexLayers.Num() >= 2) {
    mfMTDrawModel(layer);
    return;
  }
  if (!gRB.mbInterleaved)
    sBatchCoords(0);
  sDrawOneUnit(layer, layer->mState, sSendStripList);
}

// Models always write depth with two units.
void CRender3DOpenGL::mfMTDrawModel(SEfLayer *layer) { sDrawTwoUnits(layer, GS_DEPTHWRITE, sSendStripList); }

static void sSendRun(int first, int count) { GL_SendIndices(count, gRB.mpIndices + first); }

// A layer showing a sequence draws each texture the animated blends gave
// their quads, with that texture's chain of quads; any other layer draws the
// whole batch.
void CRender3DOpenGL::mfRenderAnimEffector(SEfLayer *layer)
{
  if (!layer || sSkipFogLayer(layer))
    return;
  sBatchColors();
  sBatchCoords(0);
  if (!(layer->mState & GS_ANIMSEQUENCE)) {
    sDrawOneUnit(layer, layer->mState, sSendBatch);
    return;
  }
  STexLayer *unit = sUnit(layer, 0);
  const long l = gRB.mpLayers ? layer - gRB.mpLayers : -1;
  // Layers past the slot table have no chains.
  if (!unit || l < 0 || l >= gRB.mNumLayers || l >= BLEND_SLOT_LAYERS)
    return;
  for (STexPic *tex : gBlendSlots[l]) {
    if (!tex)
      continue;
    unit->mpTexPic = tex;
    if (!GL_BindTexLayer(unit, -1))
      continue;
    mfState(layer->mState);
    gfBlendChainRuns(tex, sSendRun);
    sResetTexLayer(unit, -1);
  }
}

// ---- passes over the whole batch

void CRender3DOpenGL::mfRB_DynLM()
{
  const int n = gRB.mNumVerts < DL_MAX_VERTS ? gRB.mNumVerts : DL_MAX_VERTS;
  const SDynLight *lights = gRenderFrame.mpDLights;
  int numLights = lights ? gRenderFrame.mNumDLights : 0;
  if (numLights > MAX_DLIGHTS + 1)
    numLights = MAX_DLIGHTS + 1;
  SEffector *ef = gRB.mpEffector;
  for (int i = 0; i < numLights && i < 32; i++) {
    if (!(gRB.mDLightBits & (1u << i)))
      continue;
    const SDynLight &light = lights[i];
    if (!(light.mRadius > 0))
      continue;
    if ((light.mDLFlags & DLF_DETAIL) || (mFeatures & RFT_BUMP_DOT3)) {
      mfRB_DetailPass(light, n);
      continue;
    }
    const SVector3 &l = light.mObjOrigin;
    float r = light.mRadius;
    sDotCoordsFor(l, r, n);
    for (int v = 0; v < n; v++) {
      const float *p = reinterpret_cast<const float *>(sVertex(v));
      float k = gfDynLightIntensity(fabsf(l.z - p[2]), r) * 255.0f;
      const float rgb[3] = {light.mColor.x, light.mColor.y, light.mColor.z};
      for (int c = 0; c < 3; c++) {
        float b = rgb[c] * k;
        sDotColors[4 * v + c] = (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
      }
      sDotColors[4 * v + 3] = 255;
    }
    int kept = sKeepTriangles(n);
    if (!kept)
      continue;
    sColorArray(sDotColors, 0);
    sCoordArray(sDotCoords, 0);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    sBindPic(mpDotTexture);
    mfState(GS_BLSRC_DSTCOL | GS_BLDST_ONE | GS_DEPTHFUNC_EQUAL);
    GL_SendIndices(kept, sKept);
  }
  (void)ef;
}

void CRender3DOpenGL::mfRB_DetailPass(const SDynLight &light, int n)
{
  SEffector *ef = gRB.mpEffector;
  if (!ef || !ef->mpDetail || CV_r_DetailNums.mVarInt <= 0)
    return;
  float r = light.mRadius, k = CV_r_DetailScale.mVarFloat;
  const int repeats = CV_r_DetailNums.mVarInt > 8 ? 8 : CV_r_DetailNums.mVarInt;
  for (int rep = 0; rep < repeats; rep++, r *= 0.25f, k *= 4.0f) {
    sDotCoordsFor(light.mObjOrigin, r, n);
    for (int v = 0; v < n; v++) {
      const float *tc = gRB.mpTexCoords0 + 2 * v;
      sDetailCoords[2 * v] = k * tc[0];
      sDetailCoords[2 * v + 1] = k * tc[1];
      sDotColors[4 * v] = sDotColors[4 * v + 1] = sDotColors[4 * v + 2] = 0x7F;
      sDotColors[4 * v + 3] = 0;
    }
    int kept = sKeepTriangles(n);
    if (!kept)
      continue;
    bool multi = sUnit1On();
    GL_SelectUnit(0);
    sColorArray(sDotColors, 0);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    sCoordArray(sDetailCoords, 0);
    sBindPic(ef->mpDetail);
    if (multi) {
      GL_SelectUnit(1);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      sCoordArray(sDotCoords, 0);
      sBindPic(mpDotTexture);
      mfSetColorOp(5, 1);
    }
    mfState(GS_BLSRC_DSTCOL | GS_BLDST_SRCCOL | GS_DEPTHFUNC_EQUAL);
    GL_SendIndices(kept, sKept);
    if (multi) {
      mfSetColorOp(ECO_Modulate, 1);
      sUnit1Off();
    }
  }
}

void CRender3DOpenGL::mfRB_FogOverlay()
{
  if (!gRB.mpFog)
    return;
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  sBatchColors();
  sBatchCoords(0);
  const uint32_t packed = gRB.mpFog->mColorPacked;
  for (int i = 0; i < gRB.mNumVerts; i++)
    memcpy(sVertex(i) + gRB.mOffsColor, &packed, 4);
  gfCalcFogCoords(reinterpret_cast<float *>(gRB.mpVertBase + gRB.mOffsTC), gRB.mVertStride);
  sBindPic(mpFogTexture);
  SEffector *ef = gRB.mpEffector;
  uint32_t state = GS_BLSRC_SRCALPHA | GS_BLDST_ONEMINUSSRCALPHA;
  if (!(ef && (ef->mFlags2 & EF2_FOGONLY)))
    state |= GS_DEPTHFUNC_EQUAL;
  mfState(state);
  sSendBatch();
}

void CRender3DOpenGL::mfShowLines()
{
  sBindPic(mpWhiteTexture);
  glColor3f(1, 1, 1);
  mfState(GS_WIREFRAME | GS_NODEPTHTEST);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, gRB.mVertStride, gRB.mpVertBase);
  if (glLockArraysEXT)
    glLockArraysEXT(0, gRB.mNumVerts);
  GL_ResetSources();
  if (gRB.mpStripList)
    sDrawStripList(gRB.mpStripList);
  else
    sSendBatch();
  if (glUnlockArraysEXT && glLockArraysEXT)
    glUnlockArraysEXT();
}

void CRender3DOpenGL::mfShowNormals()
{
  sBindPic(mpWhiteTexture);
  glColor3f(1, 1, 1);
  mfState(GS_WIREFRAME | GS_NODEPTHTEST);
  const float len = CV_r_NormalsLength.mVarFloat;
  glBegin(GL_LINES);
  for (int i = 0; i < gRB.mNumVerts; i++) {
    const float *p = reinterpret_cast<const float *>(sVertex(i));
    const float *nrm = gRB.mpNormals + 4 * i;
    glVertex3fv(p);
    glVertex3f(p[0] + nrm[0] * len, p[1] + nrm[1] * len, p[2] + nrm[2] * len);
  }
  glEnd();
}
