// What the sky drawing of both packages shares without a device: sky space
// (centred on the eye, scaled by 1/16), the six box faces, the grid and
// polygons of a colour-graded cloud dome, the lightning state machine, the
// placing of the sun flares and the glare they leave for the view blend.
#pragma once

#include <cstdint>

#include "Maths.h"
#include "View.h"

struct SFlare;
struct SFlareList;
struct SRenderView;
struct SEffector;
struct SEfLayer;
struct STexPic;

// The box spans +-16384 in sky space, whose points are drawn at eye + p / 16.
enum { SKY_BOX_HALF = 16384, SKY_ZONE_NORM = 32768, SKY_DOME_POLYS = 13, SKY_MAX_POLY_VERTS = 6 };

// Frame flags (SRenderFrame::mRdFlags) of a lightning flash: started in this
// frame (set by the package), being shown (set by the host).
enum { RDF_FLASH_STARTED = 4, RDF_FLASH_SHOWN = 8 };

struct SSkyVertex
{
  float mXYZ[3];
  float mST[2];
};

// The unit direction and distance of the current lightning flash.
extern SVector3 gFlashDir;
extern float gFlashDistance;
// The cloud scroll of the frame (element time x 0.05).
extern float gSkyScroll;
// The last sun glare (sun direction . view forward) and the frame number at
// which the sun flares were last drawn; the view blend shows the glare only
// in that frame.
extern float gSunGlare;
extern int gSunGlareFrame;

// The texture slot (mSkyBox entry) each side draws.
extern const int gSkyBoxFaceOrder[6];

// out := p / 16 + the eye (gCurView's origin).
void gfSkyPoint(const float *p, float *out);
// The corner (s, t in -1..1) of a box side (0..5): position through
// gfSkyPoint, the bottom at -4096 and the top at 12288, texture
// coordinates clamped a little inside the edges.
void gfSkyBoxVertex(float s, float t, int side, SSkyVertex *out);
// Divides v by its length and returns the length; a zero vector stays (0).
float gfVecNormalize(SVector3 *v);

// The dome grid in normalised sky coordinates, per axis: the box edges, the
// two zone rectangles around the tess point, and the tess point itself.
enum { SKG_Lo = 0, SKG_Hi, SKG_Z1Lo, SKG_Z1Hi, SKG_Z0Lo, SKG_Z0Hi, SKG_Tess, SKG_Count };
struct SSkyDomeGrid
{
  float mX[SKG_Count];
  float mY[SKG_Count];
};
// Colour classes of a dome vertex: corner, zone 1, zone 0, tess point.
enum { SKC_Corner = 0, SKC_Zone1, SKC_Zone0, SKC_Point };
struct SSkyDomeVert
{
  uint8_t mX, mY, mColor; // grid cells and colour class
};
// The dome's triangle fans; the list ends with a polygon of no vertices.
struct SSkyDomePoly
{
  int mNumVerts;
  SSkyDomeVert mVerts[SKY_MAX_POLY_VERTS];
};
extern const SSkyDomePoly gSkyDomePolys[SKY_DOME_POLYS + 1];
// The grid of the effector system's current tess point and zones.
void gfBuildSkyDomeGrid(SSkyDomeGrid *grid);

// One sky polygon of a cloud layer, ready to draw.
struct SSkyPoly
{
  int mNumVerts;
  SSkyVertex mVerts[SKY_MAX_POLY_VERTS];
  SColorF mColors[SKY_MAX_POLY_VERTS];
  SVector3 mMins, mMaxs; // bounding box of the positions
};
// The four colour classes of cloud layer i (corner, zone 1, zone 0, point),
// red, green and blue times the flash factor when it is not 1. Layers
// beyond the colour tables take the last entry's colours.
void gfSkyLayerColors(int layer, float flash, SColorF out[4]);
// Polygon k of the dome (or, with k -1, the flat quad, all white) for a
// layer: texture s = (x + 1) size + f, t = (y + 1) size - f, where f is the
// fractional part of the scroll times the layer's speed; the clouds lie at
// the layer's depth.
void gfSkyLayerPoly(const SEfLayer *layer, const SSkyDomeGrid *grid, const SColorF classes[4], int k,
                    SSkyPoly *out);
// The four corners of a box side with their bounding box.
void gfSkyBoxSide(int side, SSkyPoly *out);
// Box side k ready to draw: its corners into out and its texture, or null
// when the side is not drawn: the top when the sky has cloud layers, a side
// without a texture or showing the renderer's default one, a culled side.
STexPic *gfSkyBoxSideToDraw(const SEffector *sky, int side, const STexPic *noTexture, SSkyPoly *out);
// The box's colour: "SkyBorderColor" (an all-zero one becomes white for
// good), red, green and blue times the flash factor.
SColorF gfSkyBoxColor(float flash);

// The lightning of a sky effector for one frame: schedules the next flash
// or starts one (frame flag 4 raised, direction and distance drawn from the
// package's generator). Returns the frame flags, changed or not.
int gfSkyLightning(const SEffector *sky, int frameFlags, float time);

// Places the flares of a list for the current view when the sun shows:
// the host's trace must reach the sky (gfSunVisible), and the sun must lie
// more than the glare threshold in front (gfPlaceSunFlaresAhead). True when
// they are to be drawn.
bool gfPlaceSunFlares(SFlareList *list, int frameId);
// The host's trace from the eye toward the sun reaches the sky, or stops on
// a surface that lets flares through (no trace service: visible).
bool gfSunVisible();
// Writes gSunGlare; when the sun lies more than the glare threshold in
// front, also gSunGlareFrame and each flare's draw state (its position on
// the line from the screen centre to the sun, and its half size), and
// answers true.
bool gfPlaceSunFlaresAhead(SFlareList *list, int frameId);
// The quad of a placed flare, facing the viewer: corners position + a + b,
// - a + b, - a - b, + a - b (a, b the view's side and up axes times the
// half size) with texture coordinates (0,0) (1,0) (1,1) (0,1), white.
void gfSunFlareQuad(const SFlare *flare, SSkyPoly *out);
// The lightning bolt of a lightning layer while a flash is shown: an upright
// quad across the view at the flash's point, as wide as the flash distance
// and 5 x the layer's depth high above and below the eye, white. False when
// it is culled.
bool gfSkyBoltQuad(const SEfLayer *layer, SSkyPoly *out);

// The view of the sky zone from the current view: the zone's position as
// both origins, the sky-zone flag set. False when the level has no zone.
bool gfSkyZoneView(SRenderView *out);
// The sky zone is drawn behind a view when the level has one, the view is
// not the zone's own, the sky is not flat and the view's own walk met a sky
// surface.
bool gfSkyZoneBehind(const SRenderView &view);
// Set by a sky drawing that draws; the zone pass reads it after the zone's
// view.
extern bool gbSkyDrawn;
// Set while a view draws its items when its sky zone's view drew the sky
// behind them: the zone's picture already holds the sky, and the view's
// own sky would paint over the zone.
extern bool gbSkyBehindView;
// Whether the current view draws the sky effector now: the sky is not flat,
// a sky surface was met (or r_SkyAlways), the level's sky effector has its
// first box face, and no zone's view drew it behind this view. True also
// raises gbSkyDrawn.
bool gfStartSky(const SEffector *sky);

// The sky zone drawn as a view of its own through the backend's view
// drawing (mfRenderView), the current view given back after it.
template <class TRenderer> void gfRenderSkyZone(TRenderer *renderer)
{
  SRenderView saved = gCurView;
  SRenderView v;
  if (!gfSkyZoneView(&v))
    return;
  renderer->mfRenderView(&v);
  gCurView = saved;
}

// A view's items after its sky zone: the zone pass runs when the zone is to
// be seen behind the view, and the items are drawn without a sky of their
// own when the zone's view drew it (a zone that found nothing to draw drew
// no sky either, and the view draws it). Views nest: each keeps its own
// answer while it draws.
template <class TZonePass, class TDrawItems>
void gfDrawViewItems(const SRenderView &view, TZonePass zonePass, TDrawItems drawItems)
{
  bool behind = false;
  if (gfSkyZoneBehind(view)) {
    gbSkyDrawn = false;
    zonePass();
    behind = gbSkyDrawn;
  }
  const bool outer = gbSkyBehindView;
  gbSkyBehindView = behind;
  drawItems();
  gbSkyBehindView = outer;
}
