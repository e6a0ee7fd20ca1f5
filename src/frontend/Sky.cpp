// The device-free part of the sky: sky-space points and box corners, the
// cloud dome's grid and polygons, lightning and the sun flares' placing.
#include "Sky.h"

#include <cmath>
#include <cstring>

#include "ConsoleVars.h"
#include "Culling.h"
#include "Effector.h"
#include "RESkyZone.h"
#include "Random.h"
#include "SystemInfo.h"
#include "View.h"
#include "WorldWalk.h"

// Builds the vertices, colours and bounding boxes of the sky's polygons around the eye of
// gCurView, and decides when the sky, its zone, the flares and lightning are due. Box, cloud and
// bolt corners are laid out in sky space and pass through gfSkyPoint; flare quads are placed
// directly in world space. For clouds, gfBuildSkyDomeGrid and gfSkyLayerColors fill the tables
// that gfSkyLayerPoly indexes. gfSkyLightning has to start a flash before gfSkyBoltQuad can place
// it, and gfPlaceSunFlaresAhead has to fill the draw states that gfSunFlareQuad reads.
SVector3 gFlashDir;
float gFlashDistance;
float gSkyScroll;
bool gbSkyDrawn;
bool gbSkyBehindView;
float gSunGlare;
int gSunGlareFrame = -1;

// Slots 1 and 2 are swapped: side 1 draws mSkyBox[2] and side 2 draws mSkyBox[1].
const int gSkyBoxFaceOrder[6] = {0, 2, 1, 3, 4, 5};

namespace {

// Per side, per position component: c > 0 takes b[c - 1], c < 0 takes -b[-c - 1].
const int8_t sSkyBoxAxes[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};

const float kSkyScale = 0.0625f;
// The box reaches less far below the eye than above it.
const float kSkyBottom = -4096, kSkyTop = 12288;
const float kTexEdge = 0.0125f;

// Keeps a coordinate within 0.0125..0.9875, so that filtering at a face's border does not reach
// across the texture's edge.
float sClampTex(float v) { return v < kTexEdge ? kTexEdge : v > 1 - kTexEdge ? 1 - kTexEdge : v; }

// The first vertex seeds both bounds, so whatever the box held before does not matter; later
// vertices only widen it.
void sGrowBox(SSkyPoly *p, const float *xyz, bool first)
{
  for (int k = 0; k < 3; k++) {
    if (first || xyz[k] < p->mMins[k])
      p->mMins[k] = xyz[k];
    if (first || xyz[k] > p->mMaxs[k])
      p->mMaxs[k] = xyz[k];
  }
}

// Clamps the index at both ends: a negative layer reads entry 0, one past the table reads the last
// entry.
const SColorF *sLayerEntry(const SColorF *table, int layer)
{
  return &table[layer < 0 ? 0 : layer >= MAX_SKY_LAYERS ? MAX_SKY_LAYERS - 1 : layer];
}

// truncf rounds toward zero, so the sign is kept: 2.25 gives 0.25 and -2.25 gives -0.25.
float sFraction(float f) { return f - truncf(f); }

} // namespace

// V pastes the SKG_ and SKC_ prefixes onto its arguments, so an entry holds grid indices and a
// colour class, not coordinates. Six quads fill the area between the box edge and zone 1, six more
// that between zone 1 and zone 0, and a fan around the tess point fills the middle, repeating its
// first rim vertex to close.
#define V(x, y, c) {SKG_##x, SKG_##y, SKC_##c}
const SSkyDomePoly gSkyDomePolys[SKY_DOME_POLYS + 1] = {
  {4, {V(Z1Lo, Z1Lo, Zone1), V(Z1Lo, Lo, Corner), V(Lo, Lo, Corner), V(Z1Lo, Z1Hi, Zone1)}},
  {4, {V(Z1Lo, Z1Hi, Zone1), V(Lo, Lo, Corner), V(Lo, Hi, Corner), V(Z1Lo, Hi, Corner)}},
  {4, {V(Z1Hi, Z1Lo, Zone1), V(Z1Hi, Lo, Corner), V(Hi, Lo, Corner), V(Z1Hi, Z1Hi, Zone1)}},
  {4, {V(Z1Hi, Z1Hi, Zone1), V(Hi, Lo, Corner), V(Hi, Hi, Corner), V(Z1Hi, Hi, Corner)}},
  {4, {V(Z1Lo, Lo, Corner), V(Z1Lo, Z1Lo, Zone1), V(Z1Hi, Z1Lo, Zone1), V(Z1Hi, Lo, Corner)}},
  {4, {V(Z1Lo, Hi, Corner), V(Z1Lo, Z1Hi, Zone1), V(Z1Hi, Z1Hi, Zone1), V(Z1Hi, Hi, Corner)}},
  {4, {V(Z0Lo, Z0Lo, Zone0), V(Z0Lo, Z1Lo, Zone1), V(Z1Lo, Z1Lo, Zone1), V(Z0Lo, Z0Hi, Zone0)}},
  {4, {V(Z0Lo, Z0Hi, Zone0), V(Z1Lo, Z1Lo, Zone1), V(Z1Lo, Z1Hi, Zone1), V(Z0Lo, Z1Hi, Zone1)}},
  {4, {V(Z0Hi, Z0Lo, Zone0), V(Z0Hi, Z1Lo, Zone1), V(Z1Hi, Z1Lo, Zone1), V(Z0Hi, Z0Hi, Zone0)}},
  {4, {V(Z0Hi, Z0Hi, Zone0), V(Z1Hi, Z1Lo, Zone1), V(Z1Hi, Z1Hi, Zone1), V(Z0Hi, Z1Hi, Zone1)}},
  {4, {V(Z0Lo, Z1Lo, Zone1), V(Z0Lo, Z0Lo, Zone0), V(Z0Hi, Z0Lo, Zone0), V(Z0Hi, Z1Lo, Zone1)}},
  {4, {V(Z0Lo, Z1Hi, Zone1), V(Z0Lo, Z0Hi, Zone0), V(Z0Hi, Z0Hi, Zone0), V(Z0Hi, Z1Hi, Zone1)}},
  {6,
   {V(Tess, Tess, Point), V(Z0Lo, Z0Lo, Zone0), V(Z0Lo, Z0Hi, Zone0), V(Z0Hi, Z0Hi, Zone0), V(Z0Hi, Z0Lo, Zone0),
    V(Z0Lo, Z0Lo, Zone0)}},
  {0, {}},
};
#undef V

void gfSkyPoint(const float *p, float *out)
{
  const SVector3 &e = gCurView.mOrigin;
  out[0] = p[0] * kSkyScale + e.x;
  out[1] = p[1] * kSkyScale + e.y;
  out[2] = p[2] * kSkyScale + e.z;
}

// Looks up the side's axes to turn (s, t) into a position. For side 0 with s = t = -1, the axes
// {3, -1, 2} give (16384, 16384, -16384); the height becomes -4096, and the scaling leaves (1024,
// 1024, -256) from the eye, with texture coordinates (0.0125, 0.9875).
void gfSkyBoxVertex(float s, float t, int side, SSkyVertex *out)
{
  if (side < 0 || side > 5)
    side = 0;
  const float b[3] = {s * SKY_BOX_HALF, t * SKY_BOX_HALF, (float)SKY_BOX_HALF};
  float p[3];
  for (int j = 0; j < 3; j++) {
    int c = sSkyBoxAxes[side][j];
    p[j] = c > 0 ? b[c - 1] : -b[-c - 1];
  }
  // Only the sign of the height counts here, so s and t must be corners: a t of 0 on an upright
  // side would land at the top.
  p[2] = p[2] < 0 ? kSkyBottom : kSkyTop;
  gfSkyPoint(p, out->mXYZ);
  float u = sClampTex((s + 1) / 2), v = sClampTex((t + 1) / 2);
  out->mST[0] = u;
  // t grows upwards along an upright side while the texture's second coordinate runs the other
  // way, hence the flip.
  out->mST[1] = 1 - v;
}

float gfVecNormalize(SVector3 *v)
{
  float len = sqrtf(gfDot(*v, *v));
  // Dividing by a zero length would fill the vector with NaNs.
  if (len == 0)
    return 0;
  v->x /= len;
  v->y /= len;
  v->z /= len;
  return len;
}

// Converts the tess point and zone extents from units of 32768 to -1..1. With a tess point at
// 16384 and a zone 1 extent of 24576, the low edge is -8192 / 32768 = -0.25, and the high edge,
// 40960, is cut to 32768 and becomes 1. The cut keeps a wide zone from reaching past the box.
void gfBuildSkyDomeGrid(SSkyDomeGrid *g)
{
  const float n = SKY_ZONE_NORM;
  const float t[2] = {CEffector::mSkyTessPoint.x, CEffector::mSkyTessPoint.y};
  const float z1 = CEffector::mSkySmoothZone1, z0 = CEffector::mSkySmoothZone0;
  float *axes[2] = {g->mX, g->mY};
  for (int a = 0; a < 2; a++) {
    float *o = axes[a];
    o[SKG_Lo] = -1;
    o[SKG_Hi] = 1;
    o[SKG_Z1Lo] = fmaxf(t[a] - z1, -n) / n;
    o[SKG_Z1Hi] = fminf(t[a] + z1, n) / n;
    o[SKG_Z0Lo] = fmaxf(t[a] - z0, -n) / n;
    o[SKG_Z0Hi] = fminf(t[a] + z0, n) / n;
    o[SKG_Tess] = t[a] / n;
  }
}

void gfSkyLayerColors(int layer, float flash, SColorF out[4])
{
  out[SKC_Corner] = *sLayerEntry(CEffector::mSkyCornerColors, layer);
  out[SKC_Zone1] = *sLayerEntry(CEffector::mSkySmoothCornerColors1, layer);
  out[SKC_Zone0] = *sLayerEntry(CEffector::mSkySmoothCornerColors0, layer);
  out[SKC_Point] = *sLayerEntry(CEffector::mSkyPointColors, layer);
  // Alpha is left alone, so a flash brightens a layer without changing how opaque it is.
  if (flash != 1)
    for (int c = 0; c < 4; c++) {
      out[c].r *= flash;
      out[c].g *= flash;
      out[c].b *= flash;
    }
}

// Any k outside 0..12 selects the flat quad, which ignores classes but still takes its corners
// from grid, so the grid must be built in either case.
void gfSkyLayerPoly(const SEfLayer *layer, const SSkyDomeGrid *grid, const SColorF classes[4], int k,
                    SSkyPoly *out)
{
  static const SSkyDomePoly kFlat = {
    4, {{SKG_Lo, SKG_Lo, 0}, {SKG_Lo, SKG_Hi, 0}, {SKG_Hi, SKG_Hi, 0}, {SKG_Hi, SKG_Lo, 0}}};
  const bool flat = k < 0 || k >= SKY_DOME_POLYS;
  const SSkyDomePoly &poly = flat ? kFlat : gSkyDomePolys[k];
  const float z = layer->mCloudsDepth, size = layer->mCloudsSize;
  // Dropping whole turns keeps the texture coordinates small however long the scroll runs; on a
  // repeating texture a whole turn changes nothing.
  const float f = sFraction(gSkyScroll * layer->mCloudsSpeed);
  out->mNumVerts = poly.mNumVerts;
  for (int i = 0; i < poly.mNumVerts; i++) {
    const SSkyDomeVert &v = poly.mVerts[i];
    float x = grid->mX[v.mX], y = grid->mY[v.mY];
    SSkyVertex &o = out->mVerts[i];
    o.mST[0] = (x + 1) * size + f;
    o.mST[1] = (y + 1) * size - f;
    const float p[3] = {x * SKY_BOX_HALF, y * SKY_BOX_HALF, z};
    gfSkyPoint(p, o.mXYZ);
    out->mColors[i] = flat ? SColorF(1, 1, 1, 1) : classes[v.mColor];
    sGrowBox(out, o.mXYZ, i == 0);
  }
}

void gfSkyBoxSide(int side, SSkyPoly *out)
{
  static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  out->mNumVerts = 4;
  for (int i = 0; i < 4; i++) {
    gfSkyBoxVertex(kCorners[i][0], kCorners[i][1], side, &out->mVerts[i]);
    out->mColors[i] = SColorF(1, 1, 1, 1);
    sGrowBox(out, out->mVerts[i].mXYZ, i == 0);
  }
}

// Tests go from cheap to costly, and out is filled before the cull test needs its box. A null
// result can therefore leave out written.
STexPic *gfSkyBoxSideToDraw(const SEffector *sky, int side, const STexPic *noTexture, SSkyPoly *out)
{
  // The clouds stand in for the top.
  if (side < 0 || side > 5 || (side == 4 && sky && sky->mLayers.Num() > 0))
    return nullptr;
  STexPic *t = CEffector::mSkyBox[gSkyBoxFaceOrder[side]];
  if (!t || t == noTexture)
    return nullptr;
  gfSkyBoxSide(side, out);
  return gfCullBox(&out->mMins, &out->mMaxs) ? nullptr : t;
}

SColorF gfSkyBoxColor(float flash)
{
  // A reference, so the replacement by white is stored in the effector's shared state.
  SColorF &border = CEffector::mSkyBorderColor;
  if (border.r == 0 && border.g == 0 && border.b == 0 && border.a == 0)
    border = SColorF(1, 1, 1, 1);
  return SColorF(border.r * flash, border.g * flash, border.b * flash, border.a);
}

// A next time of 0 means that nothing is scheduled. One call picks the time, a later call reaching
// it starts the flash and resets it to 0, and the following eligible call schedules again. With
// delays 5 and 15, r = 0.5 and time 100, the flash is due at 110. Nothing advances while either
// flash flag is raised.
int gfSkyLightning(const SEffector *sky, int flags, float time)
{
  if (!sky || !(sky->mFlags & EF_LIGHTNING) || (flags & (RDF_FLASH_STARTED | RDF_FLASH_SHOWN)))
    return flags;
  SLightning &l = CEffector::mLightning;
  if (l.mNextTime == 0) {
    float r = gfRand() / (float)KOR_RAND_MAX;
    l.mNextTime = time + l.mDelay[0] + r * (l.mDelay[1] - l.mDelay[0]);
  } else if (time >= l.mNextTime) {
    flags |= RDF_FLASH_STARTED;
    float r = gfRand() / (float)KOR_RAND_MAX;
    gFlashDistance = l.mDistance[0] + r * (l.mDistance[1] - l.mDistance[0]);
    // Stores the random fraction itself, not the distance computed from it.
    l.mCurDistance = r;
    // Three draws in order: x, y, z.
    float d[3];
    for (float &c : d)
      c = (gfRand() - 16383) / 16383.0f;
    // The distance was drawn before these three values; changing the order would give other
    // flashes from the same generator sequence.
    gFlashDir = SVector3(d[0], d[1], d[2]);
    gfVecNormalize(&gFlashDir);
    l.mNextTime = 0;
  }
  return flags;
}

bool gfSunVisible()
{
  if (!gSystemInfo.mpfnTrace)
    return true;
  const SVector3 &e = gCurView.mOrigin;
  STraceResult tr;
  memset(&tr, 0, sizeof(tr));
  float start[3] = {e.x, e.y, e.z};
  // The ray is 2000 units long when gSunDir has unit length; a missing result, or one that covers
  // at least 0.99 of the ray, counts as clear.
  float end[3] = {e.x + gSunDir.x * 2000, e.y + gSunDir.y * 2000, e.z + gSunDir.z * 2000};
  float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
  STraceResult *hit = gSystemInfo.mpfnTrace(&tr, start, mins, maxs, end, gpTraceIgnore, 0x119);
  // Only a ray that stops on the sky itself lets the sun through.
  return !(hit && hit->mFraction < 0.99f && !(hit->mpSurface && (hit->mpSurface->mFlags & 4)));
}

// Works on a plane 5 units ahead of the eye. Dividing by c stretches the sun's direction to meet
// that plane: at c = 0.5 the point lies 10 units along the ray but 5 deep. The 0.2 threshold keeps
// c away from zero and rejects a sun behind the viewer. The glare is stored even on that
// rejection, the frame number only past it.
bool gfPlaceSunFlaresAhead(SFlareList *list, int frameId)
{
  if (!list)
    return false;
  const SVector3 &e = gCurView.mOrigin;
  float c = gfDot(gSunDir, gCurView.mForward);
  gSunGlare = c;
  if (c <= 0.2f)
    return false;
  gSunGlareFrame = frameId;
  const SVector3 &fw = gCurView.mForward;
  SVector3 s(e.x + 5 * gSunDir.x / c, e.y + 5 * gSunDir.y / c, e.z + 5 * gSunDir.z / c);
  SVector3 m(e.x + 5 * fw.x, e.y + 5 * fw.y, e.z + 5 * fw.z);
  // The line from screen centre to sun: an mLocation of 0 puts a flare at the centre, 1 on the
  // sun, and a negative value on the opposite side.
  SVector3 a(s.x - m.x, s.y - m.y, s.z - m.z);
  for (int i = 0; i < list->mNumFlares && list->mpFlares; i++) {
    SFlare &f = list->mpFlares[i];
    f.mDrawState[0] = m.x + a.x * f.mLocation;
    f.mDrawState[1] = m.y + a.y * f.mLocation;
    f.mDrawState[2] = m.z + a.z * f.mLocation;
    // The factor matches the plane's distance of 5, so mScale sets the half size relative to
    // depth.
    f.mDrawState[3] = f.mScale * 5;
  }
  return true;
}

bool gfPlaceSunFlares(SFlareList *list, int frameId)
{
  // The order matters: if the trace is blocked, gSunGlare and gSunGlareFrame keep their earlier
  // values.
  return list && gfSunVisible() && gfPlaceSunFlaresAhead(list, frameId);
}

namespace {
// A quad around a centre: corners c + a + b, c - a + b, c - a - b, c + a - b.
void sQuad(const float *c, const float *a, const float *b, SSkyPoly *out)
{
  // The signs walk round the quad's edge, so consecutive corners are neighbours and the four can
  // be drawn as a fan.
  static const float kSign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  static const float kST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  out->mNumVerts = 4;
  for (int i = 0; i < 4; i++) {
    SSkyVertex &v = out->mVerts[i];
    for (int k = 0; k < 3; k++)
      v.mXYZ[k] = c[k] + kSign[i][0] * a[k] + kSign[i][1] * b[k];
    v.mST[0] = kST[i][0];
    v.mST[1] = kST[i][1];
    out->mColors[i] = SColorF(1, 1, 1, 1);
    sGrowBox(out, v.mXYZ, i == 0);
  }
}
} // namespace

void gfSunFlareQuad(const SFlare *f, SSkyPoly *out)
{
  const SVector3 &left = gCurView.mLeft, &up = gCurView.mUp;
  // The fourth draw state entry is the half size; the first three are the centre handed to sQuad.
  const float h = f->mDrawState[3];
  const float a[3] = {left.x * h, left.y * h, left.z * h}, b[3] = {up.x * h, up.y * h, up.z * h};
  sQuad(f->mDrawState, a, b, out);
}

bool gfSkyBoltQuad(const SEfLayer *layer, SSkyPoly *out)
{
  const SVector3 &e = gCurView.mOrigin, &side = gCurView.mLeft;
  // The flash's point is taken in world units and then, like every sky
  // point, through gfSkyPoint.
  const float q[2] = {e.x + gFlashDir.x * gFlashDistance, e.y + gFlashDir.y * gFlashDistance};
  // h is half the width, so p1 and p2 lie a full flash distance apart for a horizontal unit side
  // vector. A distance of 1600 ends up 100 world units wide after the scaling by 1/16.
  const float h = gFlashDistance / 2, z = 5 * layer->mCloudsDepth;
  const float p1[2] = {q[0] - h * side.x, q[1] - h * side.y}, p2[2] = {q[0] + h * side.x, q[1] + h * side.y};
  const float corners[4][3] = {{p1[0], p1[1], z}, {p2[0], p2[1], z}, {p2[0], p2[1], -z}, {p1[0], p1[1], -z}};
  static const float kST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  out->mNumVerts = 4;
  for (int c = 0; c < 4; c++) {
    SSkyVertex &v = out->mVerts[c];
    gfSkyPoint(corners[c], v.mXYZ);
    v.mST[0] = kST[c][0];
    v.mST[1] = kST[c][1];
    out->mColors[c] = SColorF(1, 1, 1, 1);
    sGrowBox(out, v.mXYZ, c == 0);
  }
  return !gfCullBox(&out->mMins, &out->mMaxs);
}

bool gfSkyZoneView(SRenderView *out)
{
  // The type is checked before the cast, and out is written only once a zone is confirmed.
  CREBase *zone = CEffector::mpSkyZone;
  if (!zone || zone->mType != ERE_SkyZone)
    return false;
  *out = gCurView;
  out->mOrigin = out->mPVSOrigin = static_cast<CRESkyZone *>(zone)->mOrigin;
  out->mFlags |= RVF_SKYZONE;
  return true;
}

bool gfSkyZoneBehind(const SRenderView &view)
{
  // The flag test keeps the zone's own view from asking for another zone view behind itself.
  return CEffector::mpSkyZone && !(view.mFlags & RVF_SKYZONE) && !CV_r_SkyFlat.mVarInt && gbSkyVisible;
}

bool gfStartSky(const SEffector *sky)
{
  // r_SkyAlways replaces only the test for a visible sky surface; a flat sky, a missing effector
  // or first face, or a sky already drawn behind the view still refuses.
  if (CV_r_SkyFlat.mVarInt || !(CV_r_SkyAlways.mVarInt || gbSkyVisible) || !sky || !CEffector::mSkyBox[0] ||
      gbSkyBehindView)
    return false;
  gbSkyDrawn = true;
  return true;
}
