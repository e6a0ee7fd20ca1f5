// What a draw gives Mesa of the device's state: viewport, render states,
// transforms and the clip plane, lights, texture stages, and the textures
// they sample with their filters and wrap modes. Each goes only when it
// differs from the copy of what Mesa was last given (CGLDraw's mApplied,
// mTransforms, and each texture's generation and parameters).
#include <algorithm>

#include "D3D8GLDraw.h"

namespace kord3d {

namespace {

// Brings a Mesa context into line with the device's state just before a draw. mfApplyState works
// in groups: it builds a key from the state a group depends on, compares it with what this context
// was last given, and makes the GL calls and stores the key only on a difference. The order
// matters: the transforms leave the modelview matrix current, lighting borrows that matrix and
// puts it back, and mfApplyStages runs last, so generated coordinates are taken under the draw's
// own transforms. Texture contents follow their own path, from mfBindStage to mfUpload, steered by
// generation counters kept on each texture.
GLenum sCmp(DWORD f)
{
  // Both APIs list the eight comparisons in the same order, Direct3D from 1 and GL from kGL_NEVER,
  // so an offset is enough: D3DCMP_LESSEQUAL is 4 and gives kGL_NEVER + 3, which is GL_LEQUAL. A
  // value out of range, 0 included, lets everything pass.
  return f >= D3DCMP_NEVER && f <= D3DCMP_ALWAYS ? kGL_NEVER + (f - 1) : kGL_ALWAYS;
}

// dest tells which side of the blend is asked for, since two cases depend on it. Saturated alpha
// is a source factor and becomes ONE as a destination. An unknown value gives ONE for the source
// and ZERO for the destination, which together write the source unblended. The two BOTH values
// give only their source half here; mfApplyState picks the matching destination.
GLenum sBlend(DWORD b, bool dest)
{
  switch (b) {
  case D3DBLEND_ZERO:
    return kGL_ZERO;
  case D3DBLEND_ONE:
    return kGL_ONE;
  case D3DBLEND_SRCCOLOR:
    return kGL_SRC_COLOR;
  case D3DBLEND_INVSRCCOLOR:
    return kGL_ONE_MINUS_SRC_COLOR;
  case D3DBLEND_SRCALPHA:
  case D3DBLEND_BOTHSRCALPHA:
    return kGL_SRC_ALPHA;
  case D3DBLEND_INVSRCALPHA:
  case D3DBLEND_BOTHINVSRCALPHA:
    return kGL_ONE_MINUS_SRC_ALPHA;
  case D3DBLEND_DESTALPHA:
    return kGL_DST_ALPHA;
  case D3DBLEND_INVDESTALPHA:
    return kGL_ONE_MINUS_DST_ALPHA;
  case D3DBLEND_DESTCOLOR:
    return kGL_DST_COLOR;
  case D3DBLEND_INVDESTCOLOR:
    return kGL_ONE_MINUS_DST_COLOR;
  case D3DBLEND_SRCALPHASAT:
    return dest ? kGL_ONE : kGL_SRC_ALPHA_SATURATE;
  default:
    return dest ? kGL_ZERO : kGL_ONE;
  }
}

// GL's plain INCR and DECR clamp, so they stand for the SAT operations, and the wrapping ones need
// the _WRAP names. With 8 bits, a stored 255 stays 255 under INCRSAT and becomes 0 under INCR.
// Unknown values keep the buffer as it is.
GLenum sStencilOp(DWORD op)
{
  switch (op) {
  case D3DSTENCILOP_ZERO:
    return kGL_ZERO;
  case D3DSTENCILOP_REPLACE:
    return kGL_REPLACE;
  case D3DSTENCILOP_INCRSAT:
    return kGL_INCR;
  case D3DSTENCILOP_DECRSAT:
    return kGL_DECR;
  case D3DSTENCILOP_INVERT:
    return kGL_INVERT;
  case D3DSTENCILOP_INCR:
    return kGL_INCR_WRAP;
  case D3DSTENCILOP_DECR:
    return kGL_DECR_WRAP;
  default:
    return kGL_KEEP;
  }
}


} // namespace

// Transforms: a Direct3D matrix in memory is the transposed GL matrix, so
// each loads unchanged. Projection gets Direct3D's clip depth 0 .. w and
// the half-pixel shift of its pixel centres.
static void sLoadTransforms(CGLDraw *g, bool rhw, const GLint *vp)
{
  SGL &gl = gfGL();
  const KorD3DState &s = g->mpDevice->mState;
  const DWORD *rs = s.renderStates;
  g->mpDevice->mState.transformLoads++;
  gl.glMatrixMode(kGL_PROJECTION);
  // mfDecode has already turned pre-transformed vertices into clip space, pixel centres and depth
  // included, so both matrices must be identity or the mapping would be applied twice.
  if (rhw) {
    gl.glLoadIdentity();
  } else {
    // Written column by column, this gives x + w/width, y - w(1 - 2 kTieBreak)/height, 2z - w and
    // w. A pixel is 2/width wide in normalised coordinates, so on a viewport 640 wide the 1/640 is
    // half a pixel. Depth 0 becomes -w and depth w stays w, the range GL clips to. The tie-break
    // matches the one mfDecode applies to pre-transformed vertices.
    float fix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1.0f / vp[2], -(1.0f - 2 * kTieBreak) / vp[3], -1, 1};
    gl.glLoadMatrixf(fix);
    // glMultMatrixf multiplies on the right, so a vertex meets the projection first and the
    // correction after it.
    gl.glMultMatrixf(&s.projection.m[0][0]);
  }
  gl.glMatrixMode(kGL_MODELVIEW);
  if (rhw) {
    gl.glLoadIdentity();
  } else {
    gl.glLoadMatrixf(&s.view.m[0][0]);
    // The clip plane is given in world space: loaded under the view alone.
    if (rs[D3DRS_CLIPPLANEENABLE] & 1) {
      // glClipPlane converts the plane to eye space with the modelview matrix of that moment. The
      // world matrix is multiplied in afterwards and so does not move the plane.
      GLdouble plane[4] = {s.clipPlane[0], s.clipPlane[1], s.clipPlane[2], s.clipPlane[3]};
      gl.glClipPlane(kGL_CLIP_PLANE0, plane);
      gl.glEnable(kGL_CLIP_PLANE0);
    } else {
      gl.glDisable(kGL_CLIP_PLANE0);
    }
    gl.glMultMatrixf(&s.world.m[0][0]);
  }
  // A plane left enabled by an earlier draw would otherwise cut vertices that never went through
  // the view.
  if (rhw)
    gl.glDisable(kGL_CLIP_PLANE0);
}

// Called by gfGLDraw once the vertices are decoded and before the draw call is issued. rhw must be
// the same value mfDecode was given, because the viewport, depth range and matrices chosen here
// rely on how the positions were prepared there.
void CGLDraw::mfApplyState(DWORD fvf, bool rhw)
{
  SGL &gl = gfGL();
  const KorD3DState &s = mpDevice->mState;
  const DWORD *rs = s.renderStates;
  GLint vp[4];
  gfViewportRect(this, vp);
  // GL state belongs to a context, so the record is picked by context too. Code that changes the
  // same state elsewhere, as gfGLClear does with the masks and the scissor, has to call
  // mfForgetState, or the record would no longer match Mesa.
  SApplied &applied = mApplied[mfContextIndex()];
  {
    SViewport key;
    // The keys are compared with memcmp, padding included, so they are zeroed before being filled;
    // stray bytes would make equal states look different.
    memset(&key, 0, sizeof key);
    key.mViewport = s.viewport;
    // The target's size is part of the key because y is counted from the bottom in GL: a viewport
    // at Y 0 with Height 100 starts at 380 on a target 480 high, but at 156 on one 256 high.
    key.mSize[0] = mfW(), key.mSize[1] = mfH();
    key.mbRhw = rhw;
    if (!applied.mbViewport || memcmp(&key, &applied.mViewport, sizeof key)) {
      gl.glEnable(kGL_SCISSOR_TEST);
      gl.glScissor(vp[0], vp[1], vp[2], vp[3]);
      // mfDecode scales pre-transformed positions by the whole target, so the GL viewport must
      // cover the whole target as well, and the scissor alone holds the drawing to the device's
      // viewport. Their z is already the final depth, hence the plain 0 .. 1 range.
      if (rhw) {
        gl.glViewport(0, 0, mfW(), mfH());
        gl.glDepthRange(0, 1);
      } else {
        gl.glViewport(vp[0], vp[1], vp[2], vp[3]);
        gl.glDepthRange(s.viewport.MinZ, s.viewport.MaxZ);
      }
      applied.mViewport = key;
      applied.mbViewport = true;
    }
  }
  {
    // The render states the block below reads.
    static const D3DRENDERSTATETYPE kStates[] = {
        D3DRS_ZENABLE,         D3DRS_ZFUNC,          D3DRS_ZWRITEENABLE,     D3DRS_COLORWRITEENABLE,
        D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,      D3DRS_DESTBLEND,        D3DRS_ALPHATESTENABLE,
        D3DRS_ALPHAFUNC,       D3DRS_ALPHAREF,       D3DRS_CULLMODE,         D3DRS_FILLMODE,
        D3DRS_SHADEMODE,       D3DRS_DITHERENABLE,   D3DRS_ZBIAS,            D3DRS_STENCILENABLE,
        D3DRS_STENCILFUNC,     D3DRS_STENCILREF,     D3DRS_STENCILMASK,      D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL,    D3DRS_STENCILPASS,    D3DRS_STENCILWRITEMASK, D3DRS_FOGTABLEMODE,
        D3DRS_FOGVERTEXMODE,   D3DRS_FOGENABLE,      D3DRS_FOGSTART,         D3DRS_FOGEND,
        D3DRS_FOGDENSITY,      D3DRS_FOGCOLOR,       D3DRS_POINTSIZE};
    // A render state read below must also be in the list above. If it were left out, a change to
    // it alone would leave the key equal and Mesa would keep the old value.
    static_assert(sizeof kStates / sizeof kStates[0] <= sizeof(SRaster::mStates) / sizeof(DWORD), "room for the states");
    SRaster key;
    memset(&key, 0, sizeof key);
    for (size_t i = 0; i < sizeof kStates / sizeof kStates[0]; i++)
      key.mStates[i] = rs[kStates[i]];
    // The depth and stencil tests also depend on whether a depth surface is set, which no render
    // state tells.
    key.mbDepth = mpDevice->mpRenderDepth != nullptr;
    key.mbRhw = rhw;
    if (!applied.mbRaster || memcmp(&key, &applied.mRaster, sizeof key)) {
      mpDevice->mState.stateLoads++;
      bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && mpDevice->mpRenderDepth;
      if (depth)
        gl.glEnable(kGL_DEPTH_TEST);
      else
        gl.glDisable(kGL_DEPTH_TEST);
      gl.glDepthFunc(sCmp(rs[D3DRS_ZFUNC]));
      gl.glDepthMask(rs[D3DRS_ZWRITEENABLE] ? 1 : 0);
      DWORD cw = rs[D3DRS_COLORWRITEENABLE];
      // One bit for each channel, from red in bit 0 to alpha in bit 3: a mask of 7 writes the
      // colour and leaves the stored alpha alone.
      gl.glColorMask(cw & 1 ? 1 : 0, cw & 2 ? 1 : 0, cw & 4 ? 1 : 0, cw & 8 ? 1 : 0);
      if (rs[D3DRS_ALPHABLENDENABLE]) {
        gl.glEnable(kGL_BLEND);
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The BOTH values are given as the source factor only and decide the destination factor
        // too, whatever D3DRS_DESTBLEND holds.
        if (src == D3DBLEND_BOTHSRCALPHA)
          dst = D3DBLEND_INVSRCALPHA;
        if (src == D3DBLEND_BOTHINVSRCALPHA)
          dst = D3DBLEND_SRCALPHA;
        gl.glBlendFunc(sBlend(src, false), sBlend(dst, true));
      } else {
        gl.glDisable(kGL_BLEND);
      }
      if (rs[D3DRS_ALPHATESTENABLE]) {
        gl.glEnable(kGL_ALPHA_TEST);
        // Only the low byte of the reference counts, scaled to GL's 0 .. 1: 128 becomes about
        // 0.502.
        gl.glAlphaFunc(sCmp(rs[D3DRS_ALPHAFUNC]), (rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
      } else {
        gl.glDisable(kGL_ALPHA_TEST);
      }
      // Front faces are clockwise on the screen, which the y flip keeps.
      gl.glFrontFace(kGL_CW);
      // The cull mode names the winding to drop. Clockwise is front, so dropping counter-clockwise
      // faces means culling the back.
      if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
        gl.glEnable(kGL_CULL_FACE);
        gl.glCullFace(kGL_BACK);
      } else if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
        gl.glEnable(kGL_CULL_FACE);
        gl.glCullFace(kGL_FRONT);
      } else {
        gl.glDisable(kGL_CULL_FACE);
      }
      gl.glPolygonMode(kGL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? kGL_POINT
                                           : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? kGL_LINE
                                                                                     : kGL_FILL);
      gl.glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? kGL_FLAT : kGL_SMOOTH);
      if (rs[D3DRS_DITHERENABLE])
        gl.glEnable(kGL_DITHER);
      else
        gl.glDisable(kGL_DITHER);
      // Z bias: larger is nearer.
      if (rs[D3DRS_ZBIAS]) {
        gl.glEnable(kGL_POLYGON_OFFSET_FILL);
        // The offset is in the smallest steps the depth buffer resolves, and negative moves
        // towards the viewer: a bias of 8 gives -8. The slope factor stays 0, so the shift does
        // not vary with the polygon's tilt.
        gl.glPolygonOffset(0, -(float)(rs[D3DRS_ZBIAS] & 31));
      } else {
        gl.glDisable(kGL_POLYGON_OFFSET_FILL);
      }
      if (rs[D3DRS_STENCILENABLE] && mpDevice->mpRenderDepth) {
        gl.glEnable(kGL_STENCIL_TEST);
        // Both APIs mask the reference and the stored value alike and put the reference on the
        // left of the comparison, so the arguments pass straight over.
        gl.glStencilFunc(sCmp(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
        gl.glStencilOp(sStencilOp(rs[D3DRS_STENCILFAIL]), sStencilOp(rs[D3DRS_STENCILZFAIL]),
                       sStencilOp(rs[D3DRS_STENCILPASS]));
        gl.glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
      } else {
        gl.glDisable(kGL_STENCIL_TEST);
      }
      // Table fog over eye distance, vertex fog not kept apart.
      DWORD fogMode = rs[D3DRS_FOGTABLEMODE] ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
      // The table mode wins when both modes are set. Pre-transformed vertices get no fog here:
      // their modelview is the identity, so GL has no eye distance for them.
      if (rs[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE && !rhw) {
        gl.glEnable(kGL_FOG);
        gl.glFogi(kGL_FOG_MODE, fogMode == D3DFOG_EXP ? kGL_EXP : fogMode == D3DFOG_EXP2 ? kGL_EXP2 : kGL_LINEAR);
        // Float render states travel as the raw bits of a DWORD, 0x3F800000 for 1.0, so they are
        // reinterpreted and not converted as integers.
        gl.glFogf(kGL_FOG_START, gfBitsFloat(rs[D3DRS_FOGSTART]));
        gl.glFogf(kGL_FOG_END, gfBitsFloat(rs[D3DRS_FOGEND]));
        gl.glFogf(kGL_FOG_DENSITY, gfBitsFloat(rs[D3DRS_FOGDENSITY]));
        uint8_t c[4];
        gfUnpackColor(rs[D3DRS_FOGCOLOR], c);
        float fc[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1};
        gl.glFogfv(kGL_FOG_COLOR, fc);
      } else {
        gl.glDisable(kGL_FOG);
      }
      float size = gfBitsFloat(rs[D3DRS_POINTSIZE]);
      // A size outside 1 .. 64 falls back to 1 and is not clamped to the nearer end: 100 draws as
      // 1, not 64. A NaN fails both comparisons and gives 1 too.
      gl.glPointSize(size >= 1 && size <= 64 ? size : 1);
      applied.mRaster = key;
      applied.mbRaster = true;
    }
  }

  // The transforms go to Mesa only when they changed.
  STransforms key;
  key.mbValid = true;
  key.mbRhw = rhw;
  // For pre-transformed vertices the matrices play no part, so they are neither stored nor
  // compared. Going back to untransformed vertices always reloads, since mbRhw then differs.
  if (!rhw) {
    // Only the viewport's width and height enter the projection, through the half-pixel shift, so
    // moving the viewport without resizing it needs no reload.
    key.mViewport[0] = vp[2], key.mViewport[1] = vp[3];
    key.mProjection = s.projection, key.mView = s.view, key.mWorld = s.world;
    key.mbClip = (rs[D3DRS_CLIPPLANEENABLE] & 1) != 0;
    if (key.mbClip)
      memcpy(key.mClipPlane, s.clipPlane, sizeof key.mClipPlane);
  }
  // A reference, so that storing the key below updates the record itself.
  STransforms &last = mfTransforms();
  const bool same = last.mbValid && last.mbRhw == rhw &&
                    (rhw || (!memcmp(last.mViewport, key.mViewport, sizeof key.mViewport) &&
                             !memcmp(&last.mProjection, &key.mProjection, sizeof key.mProjection) &&
                             !memcmp(&last.mView, &key.mView, sizeof key.mView) &&
                             !memcmp(&last.mWorld, &key.mWorld, sizeof key.mWorld) && last.mbClip == key.mbClip &&
                             !memcmp(last.mClipPlane, key.mClipPlane, sizeof key.mClipPlane)));
  if (!same)
    sLoadTransforms(this, rhw, vp);
  last = key;

  // Fixed-function lights, with the range and attenuation of the device
  // taken as GL's attenuation.
  bool lit = rs[D3DRS_LIGHTING] && !rhw;
  SLighting lighting;
  // An unlit draw leaves all but mbLit zero, so changes to lights, material or view cost nothing
  // while lighting is off.
  memset(&lighting, 0, sizeof lighting);
  lighting.mbLit = lit;
  if (lit) {
    lighting.mAmbient = rs[D3DRS_AMBIENT];
    lighting.mMaterial = s.material;
    memcpy(lighting.mLights, s.lights, sizeof lighting.mLights);
    memcpy(lighting.mEnabled, s.lightEnabled, sizeof lighting.mEnabled);
    // Lights are placed under the view.
    lighting.mView = s.view;
  }
  // The view is in the key because GL converts a light's position to eye space when it is given,
  // so a new view needs the lights sent again. The world matrix does not affect them and is left
  // out.
  if (!applied.mbLighting || memcmp(&lighting, &applied.mLighting, sizeof lighting)) {
    if (lit) {
      gl.glEnable(kGL_LIGHTING);
      // Normals are brought back to unit length after the modelview matrix, so a scale in the
      // world matrix does not change the brightness.
      gl.glEnable(kGL_NORMALIZE);
      uint8_t a[4];
      gfUnpackColor(rs[D3DRS_AMBIENT], a);
      float amb[4] = {a[0] / 255.0f, a[1] / 255.0f, a[2] / 255.0f, 1};
      gl.glLightModelfv(kGL_LIGHT_MODEL_AMBIENT, amb);
      const D3DMATERIAL8 &m = s.material;
      // With colour material off, a lit draw takes its colours from the material, even though
      // gfGLDraw supplies a colour array for every draw.
      gl.glDisable(kGL_COLOR_MATERIAL);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_DIFFUSE, &m.Diffuse.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_AMBIENT, &m.Ambient.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_SPECULAR, &m.Specular.r);
      gl.glMaterialfv(kGL_FRONT_AND_BACK, kGL_EMISSION, &m.Emissive.r);
      // GL rejects a shininess outside 0 .. 128 and would keep the previous one, so the power is
      // clamped first.
      gl.glMaterialf(kGL_FRONT_AND_BACK, kGL_SHININESS, m.Power < 0 ? 0 : m.Power > 128 ? 128 : m.Power);
      // Light positions are world space: set under the view alone.
      gl.glLoadMatrixf(&s.view.m[0][0]);
      for (int i = 0; i < 8; i++) {
        GLenum l = kGL_LIGHT0 + i;
        if (!s.lightEnabled[i]) {
          gl.glDisable(l);
          continue;
        }
        const D3DLIGHT8 &d = s.lights[i];
        gl.glEnable(l);
        gl.glLightfv(l, kGL_DIFFUSE, &d.Diffuse.r);
        gl.glLightfv(l, kGL_SPECULAR, &d.Specular.r);
        gl.glLightfv(l, kGL_AMBIENT, &d.Ambient.r);
        if (d.Type == D3DLIGHT_DIRECTIONAL) {
          // Direct3D gives the way the light travels, GL the way towards it, with w = 0 for a
          // light at infinity. Light shining straight down, (0, -1, 0), becomes (0, 1, 0, 0).
          float dir[4] = {-d.Direction.x, -d.Direction.y, -d.Direction.z, 0};
          gl.glLightfv(l, kGL_POSITION, dir);
          // 180 means no cone. It is set each time because the same GL light may have been a spot
          // before.
          gl.glLightf(l, kGL_SPOT_CUTOFF, 180);
        } else {
          float pos[4] = {d.Position.x, d.Position.y, d.Position.z, 1};
          gl.glLightfv(l, kGL_POSITION, pos);
          if (d.Type == D3DLIGHT_SPOT) {
            gl.glLightfv(l, kGL_SPOT_DIRECTION, &d.Direction.x);
            // Phi is the full cone in radians, GL's cutoff half of it in degrees: Phi × 180/π / 2.
            // A Phi of π/2 gives 45.
            gl.glLightf(l, kGL_SPOT_CUTOFF, d.Phi * 90.0f / 3.14159265f);
            gl.glLightf(l, kGL_SPOT_EXPONENT, d.Falloff);
          } else {
            gl.glLightf(l, kGL_SPOT_CUTOFF, 180);
          }
        }
        gl.glLightf(l, kGL_CONSTANT_ATTENUATION, d.Attenuation0);
        gl.glLightf(l, kGL_LINEAR_ATTENUATION, d.Attenuation1);
        gl.glLightf(l, kGL_QUADRATIC_ATTENUATION, d.Attenuation2);
      }
      // The light loop ran with the view alone loaded. This restores view times world as
      // sLoadTransforms left it; without it the draw would lose its world matrix, and the
      // transform record, still matching, would not bring it back.
      gl.glMultMatrixf(&s.world.m[0][0]);
    } else {
      gl.glDisable(kGL_LIGHTING);
    }
    applied.mLighting = lighting;
    applied.mbLighting = true;
  }
  mfApplyStages(fvf);
}

// Tells whether Mesa's copy of the texels can be sampled as it is. mfApplyStages asks it before
// skipping a stage and mfUpload before converting anything. Without state caching the answer is
// always no, so each bind uploads again.
bool CGLDraw::mfTextureCurrent(const CTexture *t) const
{
  // A texture drawn into as the target has its drawing still to come.
  if (!gbStateCaching || (mpTarget && mpTarget->mpContainer == t && mDirty[2] > mDirty[0]))
    return false;
  const UINT palette = mpDevice->mCurPalette;
  // The texture's own generation covers its texels. A P8 texture also depends on the palette, so
  // choosing another palette or editing the current one makes it stale while its indices stay the
  // same.
  return t->mGLName && t->mGLGeneration == t->mGeneration &&
         (t->mFormat != D3DFMT_P8 ||
          (t->mGLPalette == palette && t->mGLPaletteGeneration == mpDevice->mPaletteGenerations[palette]));
}

// Leaves the texture bound on the active unit, even when nothing needs sending, because
// mfBindStage sets its parameters straight afterwards. The caller must have chosen the unit.
GLuint CGLDraw::mfUpload(CTexture *t)
{
  SGL &gl = gfGL();
  // A generation of 0 marks a name without storage, so a texture's own mGeneration must not be 0
  // here, or it would pass as current and never be sent. Zeroed parameters match no GL filter or
  // wrap value, so all four go out on the first bind. The list lets gfDestroyGLDraw clear the
  // names when the contexts go.
  if (!t->mGLName) {
    gl.glGenTextures(1, &t->mGLName);
    mTextures.push_back(t);
    t->mGLGeneration = 0;
    memset(t->mGLParams, 0, sizeof t->mGLParams);
  }
  gl.glBindTexture(kGL_TEXTURE_2D, t->mGLName);
  // Sampling the texture drawn into reads what was drawn.
  if (mpTarget && mpTarget->mpContainer == t)
    mfResolveTarget();
  // Paletted textures take the palette current at the draw.
  const UINT palette = mpDevice->mCurPalette;
  const unsigned paletteGeneration = mpDevice->mPaletteGenerations[palette];
  if (mfTextureCurrent(t))
    return t->mGLName;
  // The levels keep their sizes: once Mesa holds them, new texels replace
  // the old in place, with no storage made anew.
  const bool stored = t->mGLGeneration != 0;
  std::vector<uint8_t> rgba;
  // The generation counts for the whole texture, so a change to one level sends them all.
  for (size_t i = 0; i < t->mLevels.size(); i++) {
    const SLevel &l = t->mLevels[i];
    rgba.assign((size_t)l.mWidth * l.mHeight * 4, 0);
    gfToRGBA(t->mFormat, l, mpDevice->mPalettes[mpDevice->mCurPalette], rgba.data());
    if (stored) {
      gl.glTexSubImage2D(kGL_TEXTURE_2D, (GLint)i, 0, 0, (GLsizei)l.mWidth, (GLsizei)l.mHeight, kGL_RGBA,
                         kGL_UNSIGNED_BYTE, rgba.data());
      mpDevice->mState.texelsReplaced += (int)(l.mWidth * l.mHeight);
    } else {
      gl.glTexImage2D(kGL_TEXTURE_2D, (GLint)i, kGL_RGBA, (GLsizei)l.mWidth, (GLsizei)l.mHeight, 0, kGL_RGBA,
                      kGL_UNSIGNED_BYTE, rgba.data());
    }
  }
  // GL expects a chain down to 1×1 unless told where it ends, and treats a shorter one as
  // incomplete when mipmaps are sampled. Four levels of a 256×256 texture give a last level of 3.
  gl.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MAX_LEVEL, (GLint)t->mLevels.size() - 1);
  t->mGLGeneration = t->mGeneration;
  t->mGLPalette = palette;
  t->mGLPaletteGeneration = paletteGeneration;
  return t->mGLName;
}

// CLAMP maps to the edge variant, which repeats the outermost texel; GL's older clamp mixes in the
// border colour under linear filtering. Values not listed, WRAP among them, repeat.
static GLenum sAddress(DWORD a)
{
  switch (a) {
  case D3DTADDRESS_CLAMP:
    return kGL_CLAMP_TO_EDGE;
  case D3DTADDRESS_MIRROR:
    return kGL_MIRRORED_REPEAT;
  case D3DTADDRESS_BORDER:
    return kGL_CLAMP_TO_BORDER;
  default:
    return kGL_REPEAT;
  }
}

// Binds to the unit mfApplyStages has just made active. With no plain texture the white texel is
// bound, so a stage that modulates by its texture passes the other argument through unchanged.
void CGLDraw::mfBindStage(int unit, IDirect3DBaseTexture8 *texture, const DWORD *ts)
{
  SGL &gl = gfGL();
  // Only plain textures are drawn; cube textures exist as objects only.
  CTexture *t = nullptr;
  // The type is checked before the casts, which do no check of their own.
  if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
    t = static_cast<CTexture *>(static_cast<IDirect3DTexture8 *>(texture));
  if (!t) {
    gl.glBindTexture(kGL_TEXTURE_2D, mWhite);
    return;
  }
  mfUpload(t);
  bool mips = t->mLevels.size() > 1 && ts[D3DTSS_MIPFILTER] != D3DTEXF_NONE;
  // The filter values rise from none through point to linear, so >= takes the anisotropic one as
  // linear too.
  bool linMin = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR, linMip = ts[D3DTSS_MIPFILTER] >= D3DTEXF_LINEAR;
  // GL packs two choices into one value. A linear min filter with a point mip filter gives
  // kGL_LINEAR_MIPMAP_NEAREST: blended within a level, with no blend between levels.
  GLenum minF = !mips ? (linMin ? kGL_LINEAR : kGL_NEAREST)
                      : linMin ? (linMip ? kGL_LINEAR_MIPMAP_LINEAR : kGL_LINEAR_MIPMAP_NEAREST)
                               : (linMip ? kGL_NEAREST_MIPMAP_LINEAR : kGL_NEAREST_MIPMAP_NEAREST);
  const int params[4] = {(int)minF, (int)(ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? kGL_LINEAR : kGL_NEAREST),
                         (int)sAddress(ts[D3DTSS_ADDRESSU]), (int)sAddress(ts[D3DTSS_ADDRESSV])};
  const GLenum names[4] = {kGL_TEXTURE_MIN_FILTER, kGL_TEXTURE_MAG_FILTER, kGL_TEXTURE_WRAP_S, kGL_TEXTURE_WRAP_T};
  // They belong to the texture, whichever stage samples it.
  for (int k = 0; k < 4; k++)
    if (t->mGLParams[k] != params[k] || !gbStateCaching) {
      gl.glTexParameteri(kGL_TEXTURE_2D, names[k], params[k]);
      t->mGLParams[k] = params[k];
    }
}

// A stage argument as a combine source and operand.
static void sArg(DWORD arg, bool alpha, GLenum *source, GLenum *operand)
{
  switch (arg & D3DTA_SELECTMASK) {
  // On the first unit, GL's previous colour is the primary colour, just as Direct3D's CURRENT
  // means diffuse on stage 0.
  case D3DTA_CURRENT:
    *source = kGL_PREVIOUS;
    break;
  case D3DTA_TEXTURE:
    *source = kGL_TEXTURE;
    break;
  case D3DTA_TFACTOR:
    *source = kGL_CONSTANT;
    break;
  default: // diffuse; specular and temp have no source of their own here
    *source = kGL_PRIMARY_COLOR;
    break;
  }
  // The alpha half accepts only alpha operands, so alpha forces them. In the colour half, TEXTURE
  // with COMPLEMENT reads one minus the texture's colour; adding ALPHAREPLICATE reads one minus
  // its alpha in every channel.
  bool useAlpha = alpha || (arg & D3DTA_ALPHAREPLICATE);
  bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  *operand = useAlpha ? (complement ? kGL_ONE_MINUS_SRC_ALPHA : kGL_SRC_ALPHA)
                      : (complement ? kGL_ONE_MINUS_SRC_COLOR : kGL_SRC_COLOR);
}

// One half (colour or alpha) of a stage as texture-env combine.
static void sCombine(DWORD op, DWORD arg1, DWORD arg2, bool alpha)
{
  SGL &gl = gfGL();
  GLenum modeName = alpha ? kGL_COMBINE_ALPHA : kGL_COMBINE_RGB;
  GLenum src0 = alpha ? kGL_SOURCE0_ALPHA : kGL_SOURCE0_RGB, opnd0 = alpha ? kGL_OPERAND0_ALPHA : kGL_OPERAND0_RGB;
  GLenum s1, o1, s2, o2;
  sArg(arg1, alpha, &s1, &o1);
  sArg(arg2, alpha, &s2, &o2);
  // MODULATE is the starting point: the 2X and 4X forms change only the scale, and an operation
  // not listed below also ends up multiplying its arguments.
  GLenum mode = kGL_MODULATE;
  float scale = 1;
  GLenum s3 = 0, o3 = kGL_SRC_ALPHA;
  switch (op) {
  case D3DTOP_SELECTARG1:
    mode = kGL_REPLACE;
    break;
  case D3DTOP_SELECTARG2:
    mode = kGL_REPLACE;
    // REPLACE reads only source 0, so the second argument is moved there.
    s1 = s2, o1 = o2;
    break;
  case D3DTOP_MODULATE2X:
    scale = 2;
    break;
  case D3DTOP_MODULATE4X:
    scale = 4;
    break;
  case D3DTOP_ADD:
    mode = kGL_ADD;
    break;
  case D3DTOP_ADDSIGNED:
    mode = kGL_ADD_SIGNED;
    break;
  case D3DTOP_ADDSIGNED2X:
    mode = kGL_ADD_SIGNED;
    scale = 2;
    break;
  case D3DTOP_SUBTRACT:
    mode = kGL_SUBTRACT;
    break;
  case D3DTOP_BLENDDIFFUSEALPHA:
    // INTERPOLATE gives arg1 × a + arg2 × (1 - a), with a the alpha of the third source. An alpha
    // of 0.25 takes a quarter of arg1 and three quarters of arg2. The three cases below differ
    // only in where a comes from.
    mode = kGL_INTERPOLATE, s3 = kGL_PRIMARY_COLOR;
    break;
  case D3DTOP_BLENDTEXTUREALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_TEXTURE;
    break;
  case D3DTOP_BLENDFACTORALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_CONSTANT;
    break;
  case D3DTOP_BLENDCURRENTALPHA:
    mode = kGL_INTERPOLATE, s3 = kGL_PREVIOUS;
    break;
  case D3DTOP_DOTPRODUCT3:
    // The RGBA form writes the dot product into alpha as well, so what the alpha half sets is
    // ignored for this stage.
    mode = alpha ? kGL_MODULATE : kGL_DOT3_RGBA;
    break;
  case D3DTOP_BUMPENVMAP:
  case D3DTOP_BUMPENVMAPLUMINANCE: // the stage only bends the next one's coordinates
    mode = kGL_REPLACE, s1 = kGL_PREVIOUS, o1 = alpha ? kGL_SRC_ALPHA : kGL_SRC_COLOR;
    break;
  default:
    break;
  }
  gl.glTexEnvi(kGL_TEXTURE_ENV, modeName, (GLint)mode);
  gl.glTexEnvi(kGL_TEXTURE_ENV, src0, (GLint)s1);
  gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0, (GLint)o1);
  // The names of sources 0 to 2 are consecutive, as are those of the operands, so + 1 and + 2
  // reach the others in either half.
  gl.glTexEnvi(kGL_TEXTURE_ENV, src0 + 1, (GLint)s2);
  gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0 + 1, (GLint)o2);
  if (s3) {
    gl.glTexEnvi(kGL_TEXTURE_ENV, src0 + 2, (GLint)s3);
    gl.glTexEnvi(kGL_TEXTURE_ENV, opnd0 + 2, kGL_SRC_ALPHA);
  }
  (void)o3;
  // Sent even when it is 1, or a unit would keep the 2 or 4 of an earlier operation.
  gl.glTexEnvf(kGL_TEXTURE_ENV, alpha ? kGL_ALPHA_SCALE : kGL_RGB_SCALE, scale);
}

// Walks all eight stages, not just those in use, so that units switched on by an earlier draw are
// switched off again.
void CGLDraw::mfApplyStages(DWORD fvf)
{
  SGL &gl = gfGL();
  const KorD3DState &s = mpDevice->mState;
  DWORD units = mpDevice->mCaps.MaxSimultaneousTextures;
  if (units < 1)
    units = 1;
  if (units > 8)
    units = 8;
  // Once false, this stays false for the later stages: with stage 1 disabled, stage 2 is off
  // whatever its own operation says.
  bool on = true;
  uint8_t tf[4];
  gfUnpackColor(s.renderStates[D3DRS_TEXTUREFACTOR], tf);
  float factor[4] = {tf[0] / 255.0f, tf[1] / 255.0f, tf[2] / 255.0f, tf[3] / 255.0f};
  // The stage states the setting below reads.
  static const D3DTEXTURESTAGESTATETYPE kStates[] = {
      D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,       D3DTSS_ALPHAARG1,
      D3DTSS_ALPHAARG2, D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER,     D3DTSS_ADDRESSU,
      D3DTSS_ADDRESSV,  D3DTSS_MIPMAPLODBIAS, D3DTSS_TEXCOORDINDEX};
  static_assert(sizeof kStates / sizeof kStates[0] == sizeof(SStage::mStates) / sizeof(DWORD), "room for the states");
  SApplied &applied = mApplied[mfContextIndex()];
  bool touched = false;
  // The textures whose filters and wrap modes a stage of this draw set: they
  // belong to the texture, so a later stage sampling it sets its own again,
  // and the last stage that samples a texture decides, as when every stage
  // went to Mesa.
  const CTexture *set[8];
  // If stages 0 and 1 share a texture and only stage 0 changed, binding it puts stage 0's filters
  // on the texture. Finding it in this list makes stage 1 load again and restore its own.
  int numSet = 0;
  for (DWORD i = 0; i < 8; i++) {
    const DWORD *ts = s.stageStates[i];
    on = on && i < units && ts[D3DTSS_COLOROP] != D3DTOP_DISABLE;
    SStage key;
    // A stage that is off keeps a zero key apart from its position in the record, so changing its
    // states or texture does not reload it for that reason.
    memset(&key, 0, sizeof key);
    key.mbOn = on;
    CTexture *t = nullptr;
    if (on) {
      IDirect3DBaseTexture8 *texture = s.textures[i];
      if (texture && texture->GetType() == D3DRTYPE_TEXTURE)
        t = static_cast<CTexture *>(static_cast<IDirect3DTexture8 *>(texture));
      key.mpTexture = texture;
      // The name is 0 until a first upload, so the record takes the real one after mfBindStage;
      // otherwise the next draw would see a difference that is not there.
      key.mName = t ? t->mGLName : 0;
      key.mFactor = s.renderStates[D3DRS_TEXTUREFACTOR];
      for (size_t k = 0; k < sizeof kStates / sizeof kStates[0]; k++)
        key.mStates[k] = ts[kStates[k]];
    }
    // A texture whose texels changed goes to Mesa again; an eye-space
    // coordinate plane is taken under the transforms of the draw.
    const bool same = applied.mbStages[i] && !memcmp(&key, &applied.mStages[i], sizeof key) &&
                      (!t || (mfTextureCurrent(t) && std::find(set, set + numSet, t) == set + numSet)) &&
                      (ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) != D3DTSS_TCI_CAMERASPACEPOSITION;
    if (same)
      continue;
    mpDevice->mState.stageLoads++;
    touched = true;
    // Binding, enables, environment and coordinate generation all belong to the active unit, so
    // this must precede every call below.
    gl.glActiveTexture(kGL_TEXTURE0 + i);
    applied.mStages[i] = key;
    applied.mbStages[i] = true;
    // A unit with texturing disabled hands the previous colour on untouched, which is how the
    // cascade ends.
    if (!on) {
      gl.glDisable(kGL_TEXTURE_2D);
      gl.glDisable(kGL_TEXTURE_GEN_S);
      gl.glDisable(kGL_TEXTURE_GEN_T);
      gl.glDisable(kGL_TEXTURE_GEN_R);
      continue;
    }
    gl.glEnable(kGL_TEXTURE_2D);
    mfBindStage((int)i, s.textures[i], ts);
    if (t)
      set[numSet++] = t;
    gl.glTexEnvi(kGL_TEXTURE_ENV, kGL_TEXTURE_ENV_MODE, kGL_COMBINE);
    gl.glTexEnvfv(kGL_TEXTURE_ENV, kGL_TEXTURE_ENV_COLOR, factor);
    sCombine(ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2], false);
    // With colour on and alpha disabled, the alpha of the stage before must come through, so the
    // operation becomes a plain selection of CURRENT.
    DWORD aop = ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : ts[D3DTSS_ALPHAOP];
    DWORD a1 = ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTA_CURRENT : ts[D3DTSS_ALPHAARG1];
    sCombine(aop, a1, ts[D3DTSS_ALPHAARG2], true);
    gl.glTexEnvf(kGL_TEXTURE_FILTER_CONTROL, kGL_TEXTURE_LOD_BIAS, gfBitsFloat(ts[D3DTSS_MIPMAPLODBIAS]));
    // The upper half says how coordinates are generated and the lower half which set to use:
    // 0x00010001 is the camera-space normal with set 1. gfGLDraw reads the lower part when it
    // points each unit at its coordinates.
    DWORD gen = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
    if (gen == D3DTSS_TCI_PASSTHRU) {
      gl.glDisable(kGL_TEXTURE_GEN_S);
      gl.glDisable(kGL_TEXTURE_GEN_T);
      gl.glDisable(kGL_TEXTURE_GEN_R);
    } else {
      GLint mode = gen == D3DTSS_TCI_CAMERASPACENORMAL     ? kGL_NORMAL_MAP
                   : gen == D3DTSS_TCI_CAMERASPACEPOSITION ? kGL_EYE_LINEAR
                                                          : kGL_REFLECTION_MAP;
      const GLenum coords[3] = {kGL_S, kGL_T, kGL_R};
      const GLenum enables[3] = {kGL_TEXTURE_GEN_S, kGL_TEXTURE_GEN_T, kGL_TEXTURE_GEN_R};
      for (int k = 0; k < 3; k++) {
        gl.glTexGeni(coords[k], kGL_TEXTURE_GEN_MODE, mode);
        if (mode == kGL_EYE_LINEAR) {
          float plane[4] = {k == 0 ? 1.0f : 0, k == 1 ? 1.0f : 0, k == 2 ? 1.0f : 0, 0};
          gl.glTexGenfv(coords[k], kGL_EYE_PLANE, plane);
        }
        gl.glEnable(enables[k]);
      }
    }
    // The upload named a texture seen for the first time.
    applied.mStages[i].mName = t ? t->mGLName : 0;
  }
  if (touched)
    gl.glActiveTexture(kGL_TEXTURE0);
}

} // namespace kord3d
