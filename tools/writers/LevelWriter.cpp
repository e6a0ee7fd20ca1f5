// The level writer: boxes to faces, planes, brushes, a BSP tree of axial
// splits between rooms, leaves, visibility rows, the light grid and every
// other lump, in the byte layout of the ".dlv" format.
#include "LevelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "ImageWriters.h"
#include "LevelLighting.h"
#include "TexPackWriter.h"
#include "TexturePatterns.h"

namespace
{
typedef std::vector<uint8_t> TBytes;

// The float's bits are copied into an integer with memcpy and written by gfPut32, so floats and
// whole words reach a lump through one routine and in one byte order.
void sPutF(TBytes &out, float f)
{
  uint32_t v;
  memcpy(&v, &f, 4);
  gfPut32(out, v);
}

// Writes a field of exactly size bytes. At most size - 1 characters of the name are kept and the
// rest is zeros, so a reader finds an end even after a cut: "abcdef" in a field of 4 gives a, b,
// c, 0.
void sPutName(TBytes &out, const std::string &name, size_t size)
{
  for (size_t i = 0; i < size; i++)
    out.push_back(i < name.size() && i + 1 < size ? (uint8_t)name[i] : 0);
}

float sAxis(const SLvVec &v, int a) { return gfLvAxis(v, a); }
// Any a other than 0 or 1 writes z, so callers have to keep a within 0..2.
void sSetAxis(SLvVec &v, int a, float f) { (a == 0 ? v.x : a == 1 ? v.y : v.z) = f; }
float sDot(const SLvVec &a, const SLvVec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool sInside(const SLvVec &p, const SLvVec &mins, const SLvVec &maxs) { return gfLvInside(p, mins, maxs); }

// A coordinate 0..1 of p across the quad c[4] facing n: s to the right and
// t downwards as a viewer facing the quad sees it (for a floor or ceiling,
// x to the right and y upwards).
float sFitCoord(const SLvVec c[4], const SLvVec &n, const SLvVec &p, int which)
{
  SLvVec right, down;
  // A normal with |n.z| above 0.5 counts as floor or ceiling. The cross product used for walls
  // would shrink to nothing there, so fixed axes stand in for it.
  if (std::fabs(n.z) > 0.5f) {
    right = {1, 0, 0};
    down = {0, -1, 0};
  } else {
    // Looking along -n with z up: right = (-n) x z.
    right = {-n.y, n.x, 0};
    // Down is -z, so the top edge has the smallest product and gets t = 0. For a wall from z = 0
    // to 128 the products run from -128 (top) to 0 (bottom): z = 128 gives 0, z = 0 gives 1.
    down = {0, 0, -1};
  }
  const SLvVec &axis = which == 0 ? right : down;
  float lo = sDot(c[0], axis), hi = lo;
  for (int k = 1; k < 4; k++) {
    lo = std::fmin(lo, sDot(c[k], axis));
    hi = std::fmax(hi, sDot(c[k], axis));
  }
  // A quad with no extent along the axis gives 0 instead of a division by zero.
  return hi > lo ? (sDot(p, axis) - lo) / (hi - lo) : 0.0f;
}

// One vertex as mfAddVerts writes it: position, texture s, t, lightmap s, t, normal, then colour,
// which makes ten floats and one word, 44 bytes. A new field has to be added there as well.
struct SVert
{
  SLvVec mPos;
  float mST[2], mLM[2];
  SLvVec mNormal;
  uint32_t mColor;
};

// Builds one level. The helpers append records to the byte arrays and hand back record numbers,
// which later records refer to; mfBuild fixes the order of the calls and gathers the arrays into
// named members at the end. Nothing is reset between builds, so each level needs a builder of its
// own.
class CBuilder
{
public:
  // Both mD and mLights refer to the caller's description without copying it, so it has to outlive
  // the builder and stay unchanged during the build.
  explicit CBuilder(const SLevelDesc &d) : mD(d), mLights(d) {}
  bool mfBuild(std::vector<SPackMember> &out);
  // Set wherever the build fails. mfNode has no failing return value, so this text is the one sign
  // of its failure.
  std::string mError;

private:
  const SLevelDesc &mD;
  // The lumps as raw bytes, growing at the end. Records refer to each other by number or byte
  // offset, so nothing may be inserted or removed in the middle. Only mNodes has earlier bytes
  // rewritten, when mfNode fills in a node whose place it reserved.
  TBytes mTexInfo, mPlanes, mSides, mBrushes, mFog, mSurfaces, mIndexes, mVertexes, mLeafFaces, mModels,
      mLeafBrushes, mLeafs, mNodes, mVis, mGrid, mStyles, mStyleData, mObjects;
  // Records already written, by key, so that equal textures and planes share one number.
  std::map<std::string, int> mTexIndex;
  std::map<std::string, int> mPlaneIndex;
  // Record counts that advance in step with the byte arrays. The value before an append is the
  // number of the new record, which is how the mfAdd functions and mfQuad learn it.
  int mNumTex = 0, mNumPlanes = 0, mNumVerts = 0, mNumIndices = 0, mNumSurfaces = 0, mNumStyles = 0;
  // For each room the numbers of the surfaces in it. mfBuild writes these lists out as the leaf
  // faces, so a surface missing here belongs to no leaf.
  std::vector<std::vector<int>> mRoomSurfaces;
  int mNumNodes = 0;
  CLevelLights mLights;
  // While above 0, quads also get a tessellated set in cells of this size.
  float mCellSize = 0;
  CLightmapAtlas mAtlas;

  int mfTex(const std::string &name, bool sky = false);
  int mfPlane(const SLvVec &n, float dist);
  int mfAddVerts(const std::vector<SVert> &v);
  int mfAddIndices(const std::vector<int> &idx);
  int mfFogAt(const SLvVec &p) const;
  void mfSurface(const std::vector<int32_t> &w, const std::vector<float> &f);
  void mfStyleRecords(const std::vector<SLevelStyle> *styles, int *numStyles, int *firstStyle);
  void mfQuad(int room, const SLvVec c[4], const SLvVec &n, const std::string &tex, int lightmap,
              const std::vector<SLevelStyle> *styles, bool sky = false, bool fit = false);
  void mfBoxSide(int room, const SLvVec &mins, const SLvVec &maxs, int side, bool inward, const std::string &tex,
                 int lightmap, const std::vector<SLevelStyle> *styles, bool sky = false, bool fit = false);
  void mfBox(int room, const SLvVec &mins, const SLvVec &maxs, bool inward, const std::string *tex, int lightmap,
             const std::vector<SLevelStyle> *floorStyles, bool skyCeiling = false);
  void mfMesh(const SLevelMesh &m);
  void mfPatch(const SLevelPatch &p);
  bool mfEntity(const SLevelEntity &e);
  void mfBrush(const SLvVec &mins, const SLvVec &maxs, int tex, int contents);
  // Returns a node number (0 or more), or -1 - room for a leaf, the form in which a parent node
  // stores its two children.
  int mfNode(const std::vector<int> &rooms);
  void mfVisibility();
  void mfGridPoints(const SLvVec &mins, const SLvVec &maxs);
};

int CBuilder::mfTex(const std::string &name, bool sky)
{
  // Names beginning with "sky" mark sky surfaces (surface flag 4), as do
  // the ceilings of rooms open to the sky.
  sky = sky || name.compare(0, 3, "sky") == 0;
  // The sky flag is part of the key, because one picture may serve both as an ordinary wall and as
  // the ceiling of a room open to the sky. Those need two records that differ in their flag word.
  const std::string key = (sky ? "1" : "0") + name;
  auto it = mTexIndex.find(key);
  if (it != mTexIndex.end())
    return it->second;
  for (int k = 0; k < 8; k++)
    sPutF(mTexInfo, 0);
  gfPut32(mTexInfo, sky ? 4 : 0);
  gfPut32(mTexInfo, 0);
  // The width of the name field depends on the version, and with it the size of the whole record:
  // 76 bytes for version 50, 104 otherwise.
  sPutName(mTexInfo, name, mD.mVersion == 50 ? 36 : 64);
  mTexIndex[key] = mNumTex;
  return mNumTex++;
}

int CBuilder::mfPlane(const SLvVec &n, float dist)
{
  char key[96];
  // %g prints six significant digits, so planes are matched at that precision: distances 1000.001
  // and 1000.002 both print as 1000 and share the record of whichever came first. A plane and its
  // opposite have different normals and stay apart.
  snprintf(key, sizeof(key), "%g %g %g %g", n.x, n.y, n.z, dist);
  auto it = mPlaneIndex.find(key);
  if (it != mPlaneIndex.end())
    return it->second;
  sPutF(mPlanes, n.x);
  sPutF(mPlanes, n.y);
  sPutF(mPlanes, n.z);
  sPutF(mPlanes, dist);
  // 0, 1 or 2 when the normal lies along x, y or z in either direction, 3 for a slanted plane. The
  // comparison with 1 is exact, which holds for box sides because their normals are set to exactly
  // 1 or -1.
  int type = 3;
  for (int a = 0; a < 3; a++)
    if (std::fabs(sAxis(n, a)) == 1.0f)
      type = a;
  gfPut32(mPlanes, (uint32_t)type);
  mPlaneIndex[key] = mNumPlanes;
  return mNumPlanes++;
}

// Returns the number of the first vertex added. The rest follow without a gap, so a surface needs
// to store just this number and a count.
int CBuilder::mfAddVerts(const std::vector<SVert> &verts)
{
  int first = mNumVerts;
  for (const SVert &v : verts) {
    sPutF(mVertexes, v.mPos.x);
    sPutF(mVertexes, v.mPos.y);
    sPutF(mVertexes, v.mPos.z);
    for (float f : v.mST)
      sPutF(mVertexes, f);
    for (float f : v.mLM)
      sPutF(mVertexes, f);
    sPutF(mVertexes, v.mNormal.x);
    sPutF(mVertexes, v.mNormal.y);
    sPutF(mVertexes, v.mNormal.z);
    gfPut32(mVertexes, v.mColor);
    mNumVerts++;
  }
  return first;
}

// Indices are stored as given, without adding a vertex base. They count from the surface's own
// first vertex, whose number stands in word 3 or, for a tessellated set, word 7 of the surface
// record.
int CBuilder::mfAddIndices(const std::vector<int> &idx)
{
  int first = mNumIndices;
  for (int i : idx)
    gfPut32(mIndexes, (uint32_t)i);
  mNumIndices += (int)idx.size();
  return first;
}

// Where fog volumes overlap, the first in the description wins. The result is an index into mFogs,
// the order in which mfBuild writes the fog records; -1 means no fog.
int CBuilder::mfFogAt(const SLvVec &p) const
{
  for (size_t i = 0; i < mD.mFogs.size(); i++)
    if (sInside(p, mD.mFogs[i].mMins, mD.mFogs[i].mMaxs))
      return (int)i;
  return -1;
}

// A surface record from its 34 words; float words given separately.
void CBuilder::mfSurface(const std::vector<int32_t> &w, const std::vector<float> &f)
{
  // Words 16 to 27 come from f as floats, the others from w as integers, 136 bytes in all. w must
  // hold 34 entries. A value put in w[16] to w[27] is ignored as long as f has its full twelve
  // floats.
  for (int i = 0; i < 34; i++) {
    if (i >= 16 && i <= 27 && (size_t)(i - 16) < f.size())
      sPutF(mSurfaces, f[i - 16]);
    else
      gfPut32(mSurfaces, (uint32_t)w[i]);
  }
  mNumSurfaces++;
}

// Corners counter-clockwise seen from the side the normal points to.
void CBuilder::mfQuad(int room, const SLvVec c[4], const SLvVec &n, const std::string &tex, int lightmap,
                      const std::vector<SLevelStyle> *styles, bool sky, bool fit)
{
  // With lights the quad gets its own lit rectangle of a lightmap block,
  // and its styled lights' rectangles; a sky surface is not lit.
  SQuadLightmap lit;
  std::vector<SLevelStyle> litStyles;
  const bool computed = !mD.mLights.empty();
  // Room -1 marks the sides of a sub-model, which have no room to ask, so the range is tested
  // before the room is read.
  const bool unlit = sky || (room >= 0 && room < (int)mD.mRooms.size() && mD.mRooms[room].mbUnlit);
  // The caller's lightmap number points into mD.mLightmaps, and mfBuild writes the atlas blocks in
  // their place once the level has lights. The number and the hand-made styles are therefore
  // dropped here, and an unlit surface keeps -1.
  if (computed) {
    lightmap = -1;
    styles = nullptr;
    if (!unlit) {
      lit = gfLightQuad(mLights, mAtlas, c, n, &litStyles);
      lightmap = lit.mBlock;
      styles = &litStyles;
    }
  }
  // s, t run along the face's own axes, one texel a unit.
  SLvVec u = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
  SLvVec v = {c[3].x - c[0].x, c[3].y - c[0].y, c[3].z - c[0].z};
  float lu = std::sqrt(sDot(u, u)), lv = std::sqrt(sDot(v, v));
  u = {u.x / lu, u.y / lu, u.z / lu};
  v = {v.x / lv, v.y / lv, v.z / lv};
  float scale = mD.mbNormalisedST ? 1.0f / 64 : 1.0f;
  // On an upright face s runs along the floor and t up the face, whichever
  // edge comes first in its corner order: bricks lie in level courses on
  // every wall, and the sides of a box standing in a room (a pillar, the
  // door) all show their pictures the same way up.
  if (std::fabs(n.z) < 0.5f && std::fabs(u.z) > 0.5f)
    std::swap(u, v);
  // The vertex at parameters a, b: c[0] plus a of the edge to c[1] and b of the edge to c[3]. c[2]
  // is not read; on a rectangle it equals the point at (1, 1). The plain quad and the tessellated
  // grid both use this, so their edges and coordinates agree.
  auto vert = [&](float a, float b) {
    SVert r;
    r.mPos = {c[0].x + (c[1].x - c[0].x) * a + (c[3].x - c[0].x) * b,
              c[0].y + (c[1].y - c[0].y) * a + (c[3].y - c[0].y) * b,
              c[0].z + (c[1].z - c[0].z) * a + (c[3].z - c[0].z) * b};
    // s and t come from the position in the level, not from the quad's corner, so a picture runs
    // on unbroken across the pieces that mfBox cuts around a hole. With the scale of 1/64 a wall
    // 128 units long shows the picture twice.
    r.mST[0] = sDot(r.mPos, u) * scale;
    r.mST[1] = sDot(r.mPos, v) * scale;
    if (fit) {
      // The picture once across the quad, upright as its front sees it.
      r.mST[0] = sFitCoord(c, n, r.mPos, 0);
      r.mST[1] = sFitCoord(c, n, r.mPos, 1);
    }
    // Without computed light the quad spans its whole lightmap, 0..1 each way. Lit quads share a
    // block with others, so mfCoords maps a, b into their own rectangle.
    r.mLM[0] = a;
    r.mLM[1] = b;
    if (computed && !unlit)
      lit.mfCoords(a, b, &r.mLM[0], &r.mLM[1]);
    r.mNormal = n;
    r.mColor = 0xFFFFFFFFu;
    return r;
  };
  std::vector<SVert> verts = {vert(0, 0), vert(1, 0), vert(1, 1), vert(0, 1)};
  // Triangles run clockwise seen from the front, the winding the renderer
  // keeps when it culls back faces.
  int firstV = mfAddVerts(verts), firstI = mfAddIndices({0, 2, 1, 0, 3, 2});
  int tessV = 0, tessNV = 0, tessI = 0, tessNI = 0;
  // A second vertex and index set for the same quad; the plain one stays. A cell size takes
  // precedence over the level-wide flag: an edge of 100 with cells of 32 gives ceil(3.125) = 4
  // cells, while the flag alone gives 2 by 2 cells, so 9 vertices and 24 indices.
  if (mD.mbTessellated || mCellSize > 0) {
    const int nu = mCellSize > 0 ? std::max(1, (int)std::ceil(lu / mCellSize)) : 2;
    const int nv = mCellSize > 0 ? std::max(1, (int)std::ceil(lv / mCellSize)) : 2;
    std::vector<SVert> grid;
    for (int b = 0; b <= nv; b++)
      for (int a = 0; a <= nu; a++)
        grid.push_back(vert((float)a / nu, (float)b / nv));
    std::vector<int> idx;
    for (int b = 0; b < nv; b++)
      for (int a = 0; a < nu; a++) {
        // k is the cell's first corner in a grid of nu + 1 vertices a row. With nu = 2 the first
        // cell gives 0, 4, 1 and 0, 3, 4, the same winding as the plain quad's triangles; another
        // order would have the cells culled.
        int k = b * (nu + 1) + a;
        idx.insert(idx.end(), {k, k + nu + 2, k + 1, k, k + nu + 1, k + nu + 2});
      }
    tessV = mfAddVerts(grid);
    tessNV = (int)grid.size();
    tessI = mfAddIndices(idx);
    tessNI = (int)idx.size();
  }
  // The middle of the diagonal c[0] to c[2]. It alone decides which fog the whole surface gets,
  // even when the quad reaches out of the fog volume.
  SLvVec center = {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2, (c[0].z + c[2].z) / 2};
  SLvVec lo = c[0], hi = c[0];
  for (int i = 1; i < 4; i++)
    for (int a = 0; a < 3; a++) {
      sSetAxis(lo, a, std::fmin(sAxis(lo, a), sAxis(c[i], a)));
      sSetAxis(hi, a, std::fmax(sAxis(hi, a), sAxis(c[i], a)));
    }
  int numStyles = 0, firstStyle = 0;
  mfStyleRecords(styles, &numStyles, &firstStyle);
  std::vector<int32_t> w(34, 0);
  w[0] = mfTex(tex, sky);
  w[1] = mfFogAt(center);
  // The kind of surface: 1 a flat quad, 2 a curved patch, 3 a triangle mesh, 4 an entity's effect.
  // The kind decides which of the other words are filled.
  w[2] = 1;
  w[3] = firstV;
  w[4] = 4;
  w[5] = firstI;
  w[6] = 6;
  w[7] = tessV;
  w[8] = tessNV;
  w[9] = tessI;
  w[10] = tessNI;
  w[11] = lightmap;
  w[28] = numStyles;
  w[29] = firstStyle;
  w[30] = mD.mbNormalisedST || fit ? 1 : 0;
  // The distance is taken at c[0]; any corner would do, as they all lie in the plane.
  w[31] = mfPlane(n, sDot(n, c[0]));
  // The number is noted before mfSurface advances the counter; after it, the list would name the
  // following surface. Sub-model sides (room -1) go into no list and are reached through their
  // model record instead.
  if (room >= 0)
    mRoomSurfaces[room].push_back(mNumSurfaces);
  mfSurface(w, {center.x, center.y, center.z, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, n.x, n.y, n.z});
}

// The style records of a surface and their texels.
void CBuilder::mfStyleRecords(const std::vector<SLevelStyle> *styles, int *numStyles, int *firstStyle)
{
  *numStyles = *firstStyle = 0;
  // No styles leave both results at 0, which the surface record stores as an empty range.
  if (!styles || styles->empty())
    return;
  *firstStyle = mNumStyles;
  for (const SLevelStyle &s : *styles) {
    // A byte offset into the texel data, taken before this style's texels are appended.
    int offset = (int)mStyleData.size();
    // Computed styles bring their texels along. A style from the description has one colour, which
    // is repeated over the rectangle: 4 by 4 texels append 48 bytes.
    if (!s.mTexels.empty())
      mStyleData.insert(mStyleData.end(), s.mTexels.begin(), s.mTexels.end());
    else
      for (int k = 0; k < s.mWidth * s.mHeight; k++)
        mStyleData.insert(mStyleData.end(), s.mRGB, s.mRGB + 3);
    for (int w : {s.mStyle, s.mX, s.mY, s.mWidth, s.mHeight, offset})
      gfPut32(mStyles, (uint32_t)w);
    mNumStyles++;
    (*numStyles)++;
  }
}

// One side of a box (LVS_...), facing in or out.
void CBuilder::mfBoxSide(int room, const SLvVec &mins, const SLvVec &maxs, int side, bool inward,
                         const std::string &tex, int lightmap, const std::vector<SLevelStyle> *styles, bool sky,
                         bool fit)
{
  // Sides come in pairs for each axis, the low one first: side 5 is axis 2 at the upper end, +z.
  // Facing inward flips the sign, so a room's ceiling points down at the people below it.
  int a = side / 2;
  bool high = side & 1;
  float sign = (high ? 1.0f : -1.0f) * (inward ? -1.0f : 1.0f);
  SLvVec n;
  sSetAxis(n, a, sign);
  int b = (a + 1) % 3, c = (a + 2) % 3;
  // cross(e_b, e_c) = e_a: u along b, v along c faces +a.
  int ua = sign > 0 ? b : c, va = sign > 0 ? c : b;
  // For side 5 facing inward the sign is negative, so the first edge runs along y and the second
  // along x. The corners go (min, min), (min, max), (max, max), (max, min) in x, y, which is
  // counter-clockwise seen from below, as mfQuad expects.
  SLvVec corner[4];
  float at = sAxis(high ? maxs : mins, a);
  float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; k++) {
    sSetAxis(corner[k], a, at);
    sSetAxis(corner[k], ua, uv[k][0] ? sAxis(maxs, ua) : sAxis(mins, ua));
    sSetAxis(corner[k], va, uv[k][1] ? sAxis(maxs, va) : sAxis(mins, va));
  }
  mfQuad(room, corner, n, tex, lightmap, styles, sky, fit);
}

// The thinnest axis of a box: the axis a hole goes through.
static int sThinAxis(const SLevelHole &h)
{
  // On a tie the earlier axis wins, because the comparison is strict. A hole of 16 x 64 x 96 gives
  // axis 0 and opens walls that face along x.
  int thin = 0;
  for (int a = 1; a < 3; a++)
    if (sAxis(h.mMaxs, a) - sAxis(h.mMins, a) < sAxis(h.mMaxs, thin) - sAxis(h.mMins, thin))
      thin = a;
  return thin;
}

// The six sides of a box in the order -x, +x, -y, +y, -z, +z. A room's
// side that holes cross is drawn as the cells, around them, of the grid
// their edges cut it into: pieces that meet corner to corner, without a
// corner of one lying along another's edge.
void CBuilder::mfBox(int room, const SLvVec &mins, const SLvVec &maxs, bool inward, const std::string *tex,
                     int lightmap, const std::vector<SLevelStyle> *floorStyles, bool skyCeiling)
{
  for (int side = 0; side < LVS_Count; side++) {
    const int a = side / 2, b = (a + 1) % 3, c = (a + 2) % 3;
    const float at = sAxis(side & 1 ? maxs : mins, a);
    std::vector<const SLevelHole *> holes;
    // The cuts start with the side's own edges, and each hole adds its clipped ones. All the cells
    // later lie between two neighbouring cuts.
    std::vector<float> cutB = {sAxis(mins, b), sAxis(maxs, b)}, cutC = {sAxis(mins, c), sAxis(maxs, c)};
    // A hole counts when it goes through along this side's axis and the side's plane lies within
    // its depth. One hole that reaches from a room's wall to the neighbour's therefore opens both.
    // Outward boxes such as pillars are not cut.
    for (const SLevelHole &h : mD.mHoles) {
      if (!inward || sThinAxis(h) != a || at < sAxis(h.mMins, a) || at > sAxis(h.mMaxs, a))
        continue;
      // The hole is clipped to the side, so cuts cannot fall outside it. A hole that merely
      // touches an edge, or misses the side, has no area left and is skipped.
      float b0 = std::max(sAxis(mins, b), sAxis(h.mMins, b)), b1 = std::min(sAxis(maxs, b), sAxis(h.mMaxs, b));
      float c0 = std::max(sAxis(mins, c), sAxis(h.mMins, c)), c1 = std::min(sAxis(maxs, c), sAxis(h.mMaxs, c));
      if (b0 >= b1 || c0 >= c1)
        continue;
      holes.push_back(&h);
      cutB.insert(cutB.end(), {b0, b1});
      cutC.insert(cutC.end(), {c0, c1});
    }
    // Hand-made styles belong to the floor, so the other five sides pass none.
    const std::vector<SLevelStyle> *styles = side == LVS_NegZ ? floorStyles : nullptr;
    const bool sky = skyCeiling && side == LVS_PosZ;
    if (holes.empty()) {
      mfBoxSide(room, mins, maxs, side, inward, tex[side], lightmap, styles, sky);
      continue;
    }
    // Doubled cuts would make cells of no width. They are common: a doorway standing on the floor
    // has its lower edge equal to the side's own. The exact comparison in unique finds them, since
    // clipping copies the same value.
    for (std::vector<float> *cuts : {&cutB, &cutC}) {
      std::sort(cuts->begin(), cuts->end());
      cuts->erase(std::unique(cuts->begin(), cuts->end()), cuts->end());
    }
    // A doorway from 96 to 160 and 128 high in a wall 256 by 256 cuts it at 0, 96, 160, 256 and 0,
    // 128, 256. That gives six cells, of which the doorway's is left out and five are drawn.
    for (size_t j = 0; j + 1 < cutC.size(); j++)
      for (size_t i = 0; i + 1 < cutB.size(); i++) {
        float mb = (cutB[i] + cutB[i + 1]) / 2, mc = (cutC[j] + cutC[j + 1]) / 2;
        bool open = false;
        // The cell's middle answers for the whole cell: each hole edge within the side is also a
        // cut, so a cell lies entirely inside a hole or entirely outside it.
        for (const SLevelHole *h : holes)
          open = open || (mb > sAxis(h->mMins, b) && mb < sAxis(h->mMaxs, b) && mc > sAxis(h->mMins, c) &&
                          mc < sAxis(h->mMaxs, c));
        if (open)
          continue;
        // The cell as a box flattened onto the side's plane, so that mfBoxSide can draw it with
        // the same facing and corner order as an uncut side.
        SLvVec lo = mins, hi = maxs;
        sSetAxis(lo, a, at), sSetAxis(hi, a, at);
        sSetAxis(lo, b, cutB[i]), sSetAxis(hi, b, cutB[i + 1]);
        sSetAxis(lo, c, cutC[j]), sSetAxis(hi, c, cutC[j + 1]);
        mfBoxSide(room, lo, hi, side, inward, tex[side], lightmap, styles, sky);
      }
  }
}

// Vertices of points with optional s, t, normals and colours, and their bounds.
static std::vector<SVert> sPointVerts(const std::vector<SLvVec> &pos, const std::vector<float> &st,
                                      const std::vector<SLvVec> &normals, const std::vector<uint32_t> &colors,
                                      SLvVec *lo, SLvVec *hi)
{
  // Lists shorter than the positions are allowed: missing s, t become 0, a missing normal points
  // up and a missing colour is white. With no positions the result is empty and both bounds are a
  // default vector.
  std::vector<SVert> verts;
  *lo = pos.empty() ? SLvVec() : pos[0];
  *hi = *lo;
  for (size_t i = 0; i < pos.size(); i++) {
    SVert v;
    v.mPos = pos[i];
    v.mST[0] = 2 * i < st.size() ? st[2 * i] : 0;
    v.mST[1] = 2 * i + 1 < st.size() ? st[2 * i + 1] : 0;
    v.mLM[0] = v.mLM[1] = 0;
    v.mNormal = i < normals.size() ? normals[i] : SLvVec{0, 0, 1};
    v.mColor = i < colors.size() ? colors[i] : 0xFFFFFFFFu;
    verts.push_back(v);
    for (int a = 0; a < 3; a++) {
      sSetAxis(*lo, a, std::fmin(sAxis(*lo, a), sAxis(v.mPos, a)));
      sSetAxis(*hi, a, std::fmax(sAxis(*hi, a), sAxis(v.mPos, a)));
    }
  }
  return verts;
}

void CBuilder::mfMesh(const SLevelMesh &m)
{
  SLvVec lo, hi;
  std::vector<SVert> verts = sPointVerts(m.mPos, m.mST, m.mNormals, m.mColors, &lo, &hi);
  SLvVec c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  // From the centre to the upper corner of the bounds. Its length is the radius of a sphere around
  // the mesh, which goes into the record where a quad keeps the x of its normal.
  SLvVec d = {hi.x - c.x, hi.y - c.y, hi.z - c.z};
  std::vector<int32_t> w(34, 0);
  w[0] = mfTex(m.mTex);
  w[1] = mfFogAt(c);
  w[2] = 3;
  w[3] = mfAddVerts(verts);
  w[4] = (int)verts.size();
  w[5] = mfAddIndices(m.mIndices);
  w[6] = (int)m.mIndices.size();
  // A mesh takes no lightmap and lies in no single plane, so both words are -1. Its vertex colours
  // are what the description gave.
  w[11] = -1;
  w[31] = -1;
  mRoomSurfaces[m.mRoom].push_back(mNumSurfaces);
  mfSurface(w, {c.x, c.y, c.z, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, std::sqrt(sDot(d, d)), 0, 0});
}

// The point and facing at parameters a, b (0..1 across the whole grid) of
// a grid of quadratic Bezier patches, the facing cross(d/da, d/db).
static void sPatchPoint(const SLevelPatch &p, float a, float b, SLvVec *pos, SLvVec *normal)
{
  // Neighbouring patches share a row or column of control points, so a width of 5 holds two
  // patches: columns 0..2 and 2..4.
  const int cols = (p.mWidth - 1) / 2, rows = (p.mHeight - 1) / 2;
  float fa = a * cols, fb = b * rows;
  // The far edge belongs to the last patch. With two columns and a = 1, fa is 2; the limit makes
  // ca 1 and u 1 instead of starting a patch that does not exist.
  int ca = std::min(cols - 1, (int)fa), cb = std::min(rows - 1, (int)fb);
  float u = fa - ca, v = fb - cb;
  // The weights of the three control points for a quadratic curve, and below them their
  // derivatives. The position uses the weights in both directions, each tangent the derivative in
  // its own direction and the weights in the other.
  const float bu[3] = {(1 - u) * (1 - u), 2 * u * (1 - u), u * u}, bv[3] = {(1 - v) * (1 - v), 2 * v * (1 - v), v * v};
  const float du[3] = {-2 * (1 - u), 2 - 4 * u, 2 * u}, dv[3] = {-2 * (1 - v), 2 - 4 * v, 2 * v};
  SLvVec at = {0, 0, 0}, pa = {0, 0, 0}, pb = {0, 0, 0};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      const SLvVec &c = p.mPos[(size_t)(2 * cb + j) * p.mWidth + 2 * ca + i];
      for (int k = 0; k < 3; k++) {
        float x = sAxis(c, k);
        sSetAxis(at, k, sAxis(at, k) + bu[i] * bv[j] * x);
        sSetAxis(pa, k, sAxis(pa, k) + du[i] * bv[j] * x);
        sSetAxis(pb, k, sAxis(pb, k) + bu[i] * dv[j] * x);
      }
    }
  SLvVec n = {pa.y * pb.z - pa.z * pb.y, pa.z * pb.x - pa.x * pb.z, pa.x * pb.y - pa.y * pb.x};
  // Control points that fall together can leave a tangent of zero and so a cross product of zero;
  // the facing is then straight up instead of a division by zero.
  float len = std::sqrt(sDot(n, n));
  *pos = at;
  *normal = len > 0 ? SLvVec{n.x / len, n.y / len, n.z / len} : SLvVec{0, 0, 1};
}

void CBuilder::mfPatch(const SLevelPatch &p)
{
  SLvVec lo, hi;
  std::vector<SVert> verts = sPointVerts(p.mPos, p.mST, {}, {}, &lo, &hi);
  SLvVec c = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  // With lights the patch is lit as the faces are, over its own points and
  // facings: a rectangle of luxels across its parameters, the control
  // points' lightmap s, t linear in them (a linear function's Bezier
  // control values are its values there).
  int lightmap = -1, numStyles = 0, firstStyle = 0;
  // Lighting walks the control points as whole 3 x 3 patches, so both sizes must be odd and at
  // least 3 and the list complete. Any other grid is still written, with lightmap -1.
  const bool grid = p.mWidth >= 3 && p.mHeight >= 3 && (p.mWidth & 1) && (p.mHeight & 1) &&
                    p.mPos.size() == (size_t)p.mWidth * p.mHeight;
  if (!mD.mLights.empty() && grid && !mD.mRooms[p.mRoom].mbUnlit) {
    // Lengths along the middle row and column of control points.
    auto along = [&](int first, int step, int count) {
      float len = 0;
      for (int k = 1; k < count; k++) {
        const SLvVec &a = p.mPos[(size_t)(first + (k - 1) * step)], &b = p.mPos[(size_t)(first + k * step)];
        SLvVec d = {b.x - a.x, b.y - a.y, b.z - a.z};
        len += std::sqrt(sDot(d, d));
      }
      return len;
    };
    // In a 3 x 3 grid the middle row starts at point 3 with steps of 1 and the middle column at
    // point 1 with steps of 3. The straight lines between control points are at least as long as
    // the curve, so the lengths are not underestimated.
    float lu = along(p.mHeight / 2 * p.mWidth, 1, p.mWidth), lv = along(p.mWidth / 2, p.mWidth, p.mHeight);
    std::vector<SLevelStyle> litStyles;
    SQuadLightmap lit = gfLightSurface(
        mLights, mAtlas, lu, lv, [&](float a, float b, SLvVec *pos, SLvVec *n) { sPatchPoint(p, a, b, pos, n); },
        &litStyles);
    lightmap = lit.mBlock;
    // The coordinates go into verts before mfAddVerts turns them into bytes further down; set
    // later, they would not reach the lump.
    for (int j = 0; j < p.mHeight; j++)
      for (int i = 0; i < p.mWidth; i++) {
        SVert &v = verts[(size_t)j * p.mWidth + i];
        lit.mfCoords((float)i / (p.mWidth - 1), (float)j / (p.mHeight - 1), &v.mLM[0], &v.mLM[1]);
      }
    mfStyleRecords(&litStyles, &numStyles, &firstStyle);
  }
  std::vector<int32_t> w(34, 0);
  w[0] = mfTex(p.mTex);
  w[1] = mfFogAt(c);
  w[2] = 2;
  w[3] = mfAddVerts(verts);
  w[4] = (int)verts.size();
  w[11] = lightmap;
  w[28] = numStyles;
  w[29] = firstStyle;
  w[31] = -1;
  w[32] = p.mWidth;
  w[33] = p.mHeight;
  mRoomSurfaces[p.mRoom].push_back(mNumSurfaces);
  mfSurface(w, {c.x, c.y, c.z, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, 0, 0, 0});
}

bool CBuilder::mfEntity(const SLevelEntity &e)
{
  char line[256];
  if (e.mModel.empty())
    snprintf(line, sizeof(line), "%s %g %g %g\n", e.mClass.c_str(), e.mOrigin.x, e.mOrigin.y, e.mOrigin.z);
  else
    snprintf(line, sizeof(line), "%s %g %g %g %s %g%s%s\n", e.mClass.c_str(), e.mOrigin.x, e.mOrigin.y, e.mOrigin.z,
             e.mModel.c_str(), e.mYaw, e.mAction.empty() ? "" : " ", e.mAction.c_str());
  // Every entity becomes a text line in the object lump, such as "light 0 0 64". An effect, where
  // there is one, also needs the surface made below.
  mObjects.insert(mObjects.end(), line, line + strlen(line));
  if (e.mEffect.empty())
    return true;
  // An entity names no room, so its effect goes to the first room that holds its origin. Without a
  // room the surface would be in no leaf, and the build stops instead.
  int room = -1;
  for (size_t i = 0; i < mD.mRooms.size() && room < 0; i++)
    if (sInside(e.mOrigin, mD.mRooms[i].mMins, mD.mRooms[i].mMaxs))
      room = (int)i;
  if (room < 0) {
    mError = "entity " + e.mClass + " lies in no room";
    return false;
  }
  std::vector<int32_t> w(34, 0);
  w[0] = mfTex(e.mEffect);
  w[1] = -1;
  w[2] = 4;
  w[11] = -1;
  w[31] = -1;
  // The light style is stored where a patch has its width and height; the kind in word 2 tells the
  // two uses apart.
  w[32] = w[33] = e.mStyle;
  mRoomSurfaces[room].push_back(mNumSurfaces);
  const SLvVec &o = e.mOrigin, &c = e.mColor;
  // Position, colour, a third point (the position again) and no facing.
  mfSurface(w, {o.x, o.y, o.z, c.x, c.y, c.z, o.x, o.y, o.z, 0, 0, 0});
  return true;
}

// An axial brush: sides -x, +x, -y, +y, -z, +z with outward planes.
void CBuilder::mfBrush(const SLvVec &mins, const SLvVec &maxs, int tex, int contents)
{
  // A side record is two words, plane and texture, hence 8 bytes; the division gives the number of
  // this brush's first side.
  int first = (int)(mSides.size() / 8);
  for (int side = 0; side < LVS_Count; side++) {
    int a = side / 2;
    bool high = side & 1;
    SLvVec n;
    sSetAxis(n, a, high ? 1.0f : -1.0f);
    // With outward normals the box is where n·p <= dist on all six sides. A low side at x = -64
    // has the normal (-1, 0, 0) and the distance 64.
    float dist = high ? sAxis(maxs, a) : -sAxis(mins, a);
    gfPut32(mSides, (uint32_t)mfPlane(n, dist));
    gfPut32(mSides, (uint32_t)tex);
  }
  gfPut32(mBrushes, (uint32_t)first);
  gfPut32(mBrushes, 6);
  gfPut32(mBrushes, (uint32_t)contents);
}

// A node splitting the rooms by an axial plane at some room's upper side;
// a single room is a leaf (leaf number = room number).
int CBuilder::mfNode(const std::vector<int> &rooms)
{
  // Room 0 gives -1 and room 3 gives -4, so a leaf can be told from node number 0. The list is not
  // empty, since a split is accepted only when both halves have rooms.
  if (rooms.size() == 1)
    return -1 - rooms[0];
  // The first plane that parts the rooms is taken, x before y before z, with no search for a
  // balanced one.
  for (int a = 0; a < 3; a++)
    for (int r : rooms) {
      float at = sAxis(mD.mRooms[r].mMaxs, a);
      std::vector<int> front, back;
      bool clean = true;
      for (int o : rooms) {
        // A room may touch the plane from either side but not cross it. Rooms from x = 0 to 256
        // and from 256 to 512 are parted at 256: the second is in front, the first behind.
        if (sAxis(mD.mRooms[o].mMins, a) >= at)
          front.push_back(o);
        else if (sAxis(mD.mRooms[o].mMaxs, a) <= at)
          back.push_back(o);
        else
          clean = false;
      }
      if (!clean || front.empty() || back.empty())
        continue;
      // The number and the 36 bytes are reserved before the halves are built. This makes the root
      // node 0 and keeps numbers equal to positions in the lump. The fields follow later, by
      // offset, because the recursion appends to mNodes and may move its memory.
      int index = mNumNodes++;
      size_t at36 = mNodes.size();
      mNodes.resize(mNodes.size() + 36);
      SLvVec n;
      sSetAxis(n, a, 1);
      int plane = mfPlane(n, at);
      int f = mfNode(front), b = mfNode(back);
      SLvVec lo = mD.mRooms[rooms[0]].mMins, hi = mD.mRooms[rooms[0]].mMaxs;
      for (int o : rooms)
        for (int k = 0; k < 3; k++) {
          sSetAxis(lo, k, std::fmin(sAxis(lo, k), sAxis(mD.mRooms[o].mMins, k)));
          sSetAxis(hi, k, std::fmax(sAxis(hi, k), sAxis(mD.mRooms[o].mMaxs, k)));
        }
      int32_t words[9] = {plane, f, b, (int32_t)lo.x, (int32_t)lo.y, (int32_t)lo.z,
                          (int32_t)hi.x, (int32_t)hi.y, (int32_t)hi.z};
      for (int k = 0; k < 9; k++)
        gfSet32(mNodes, at36 + 4 * k, (uint32_t)words[k]);
      (void)index;
      return index;
    }
  // The 0 returned here is also a valid node number, so mfBuild has to look at mError after the
  // call. Rooms that overlap end here, and so do rooms laid like a pinwheel, where each possible
  // plane cuts one of them.
  mError = "rooms that no axial plane separates";
  return 0;
}

// A zero byte stands for a run of zeros; other bytes for themselves.
TBytes sCompressRow(const TBytes &row)
{
  // For example 5, 0, 0, 0, 7 becomes 5, 0, 3, 7. A run count is a single byte, so 300 zeros are
  // written as two runs: 0, 255, 0, 45.
  TBytes out;
  for (size_t i = 0; i < row.size();) {
    if (row[i]) {
      out.push_back(row[i++]);
      continue;
    }
    size_t run = 0;
    while (i < row.size() && !row[i] && run < 255) {
      run++;
      i++;
    }
    out.push_back(0);
    out.push_back((uint8_t)run);
  }
  return out;
}

void CBuilder::mfVisibility()
{
  int n = (int)mD.mRooms.size(), bytes = (n + 7) / 8;
  // One bit per room, room d being bit d % 8 of byte d / 8. A room sees itself in any case; when
  // the description lists no pairs, every room sees every other.
  std::vector<TBytes> pvs(n, TBytes(bytes, 0));
  for (int c = 0; c < n; c++) {
    pvs[c][c / 8] |= (uint8_t)(1 << (c % 8));
    for (int d = 0; d < n; d++)
      if (mD.mSee.empty())
        pvs[c][d / 8] |= (uint8_t)(1 << (d % 8));
  }
  // A pair counts in both directions but is not passed on: if A sees B and B sees C, A does not
  // see C unless that pair is listed too.
  for (auto &p : mD.mSee) {
    pvs[p.first][p.second / 8] |= (uint8_t)(1 << (p.second % 8));
    pvs[p.second][p.first / 8] |= (uint8_t)(1 << (p.first % 8));
  }
  // The second row kept for each room has all rooms set. It is compressed once and repeated after
  // each room's own row.
  TBytes all(bytes, 0);
  for (int d = 0; d < n; d++)
    all[d / 8] |= (uint8_t)(1 << (d % 8));
  TBytes rows, phs = sCompressRow(all);
  gfPut32(mVis, (uint32_t)n);
  // Offsets count from the start of the lump, past the room count and two offsets a room. With 3
  // rooms the rows begin at 4 + 24 = 28.
  uint32_t base = 4 + 8 * (uint32_t)n;
  for (int c = 0; c < n; c++) {
    TBytes row = sCompressRow(pvs[c]);
    gfPut32(mVis, base + (uint32_t)rows.size());
    rows.insert(rows.end(), row.begin(), row.end());
    gfPut32(mVis, base + (uint32_t)rows.size());
    rows.insert(rows.end(), phs.begin(), phs.end());
  }
  mVis.insert(mVis.end(), rows.begin(), rows.end());
}

// Points over the world's box as the loader lays the grid: 64 x 64 x 128
// cells from the box widened by one unit.
void CBuilder::mfGridPoints(const SLvVec &mins, const SLvVec &maxs)
{
  const float size[3] = {64, 64, 128};
  long total = 1;
  for (int a = 0; a < 3; a++) {
    // The first and last multiples of the cell size within the widened box. For a box from 0 to
    // 256 and cells of 64, origin is 0 and top 256, which makes 5 points, one more than the cells
    // between them.
    float origin = size[a] * std::ceil((sAxis(mins, a) - 1) / size[a]);
    float top = size[a] * std::floor((sAxis(maxs, a) + 1) / size[a]);
    long n = (long)((top - origin) / size[a] + 1);
    // A box too thin to hold a grid point along some axis leaves the whole grid empty.
    total *= n > 0 ? n : 0;
  }
  if (!mD.mLights.empty()) {
    // Points x fastest, then y, then z, from the grid's origin.
    float origin[3], n[3];
    for (int a = 0; a < 3; a++) {
      origin[a] = size[a] * std::ceil((sAxis(mins, a) - 1) / size[a]);
      float top = size[a] * std::floor((sAxis(maxs, a) + 1) / size[a]);
      n[a] = (top - origin[a]) / size[a] + 1;
    }
    for (int z = 0; z < (int)n[2]; z++)
      for (int y = 0; y < (int)n[1]; y++)
        for (int x = 0; x < (int)n[0]; x++) {
          uint8_t point[8];
          mLights.mfGridPoint({origin[0] + x * size[0], origin[1] + y * size[1], origin[2] + z * size[2]}, point);
          mGrid.insert(mGrid.end(), point, point + 8);
        }
    return;
  }
  // Without lights all points are alike, 8 bytes each: ambient, directed colour and two direction
  // bytes of zero.
  for (long i = 0; i < total; i++) {
    mGrid.insert(mGrid.end(), mD.mGridAmbient, mD.mGridAmbient + 3);
    mGrid.insert(mGrid.end(), mD.mGridDirected, mD.mGridDirected + 3);
    mGrid.push_back(0);
    mGrid.push_back(0);
  }
}

// Appends everything in a fixed order: surfaces of the world, those of sub-models, brushes,
// leaves, then the tree. Later records hold numbers of earlier ones, so moving a step changes what
// those numbers mean. It returns false with mError set at the first thing it cannot place.
bool CBuilder::mfBuild(std::vector<SPackMember> &out)
{
  if (mD.mRooms.empty()) {
    mError = "a level needs a room";
    return false;
  }
  // Comes before any drawing, since surfaces are added to these lists by room number.
  mRoomSurfaces.assign(mD.mRooms.size(), {});
  for (size_t r = 0; r < mD.mRooms.size(); r++) {
    const SLevelRoom &room = mD.mRooms[r];
    mfBox((int)r, room.mMins, room.mMaxs, true, room.mTex, room.mLightmap, &room.mFloorStyles, room.mbSky);
  }
  for (const SLevelPanel &p : mD.mPanels) {
    if (p.mRoom < 0 || p.mRoom >= (int)mD.mRooms.size() || p.mSide < 0 || p.mSide >= LVS_Count) {
      mError = "panel in an unknown room";
      return false;
    }
    // An outward side of the flat box: its own side number says the facing.
    mfBoxSide(p.mRoom, p.mMins, p.mMaxs, p.mSide, false, p.mTex, mD.mRooms[p.mRoom].mLightmap, nullptr, false, true);
  }
  for (const SLevelPillar &p : mD.mPillars) {
    if (p.mRoom < 0 || p.mRoom >= (int)mD.mRooms.size()) {
      mError = "pillar in an unknown room";
      return false;
    }
    std::string tex[LVS_Count] = {p.mTex, p.mTex, p.mTex, p.mTex, p.mTex, p.mTex};
    // The cell size holds for this pillar's six sides and is set back at once; left on, it would
    // tessellate the surfaces that follow.
    mCellSize = p.mCellSize;
    mfBox(p.mRoom, p.mMins, p.mMaxs, false, tex, mD.mRooms[p.mRoom].mLightmap, nullptr);
    mCellSize = 0;
  }
  for (const SLevelMesh &m : mD.mMeshes) {
    if (m.mRoom < 0 || m.mRoom >= (int)mD.mRooms.size()) {
      mError = "mesh in an unknown room";
      return false;
    }
    mfMesh(m);
  }
  for (const SLevelPatch &p : mD.mPatches) {
    if (p.mRoom < 0 || p.mRoom >= (int)mD.mRooms.size()) {
      mError = "patch in an unknown room";
      return false;
    }
    mfPatch(p);
  }
  for (const SLevelEntity &e : mD.mEntities)
    if (!mfEntity(e))
      return false;
  for (const auto &a : mD.mStyleAnims) {
    std::string line = "lightstyle " + std::to_string(a.first) + " " + a.second + "\n";
    mObjects.insert(mObjects.end(), line.begin(), line.end());
  }
  // A light reaches the file through the computed lightmaps and grid. One with a flare is also
  // written as an entity, with its colour scaled from 0..255 to 0..1, and so has to lie in a room.
  for (const SLevelLight &l : mD.mLights) {
    SLevelEntity e;
    e.mClass = "light";
    e.mOrigin = l.mPos;
    e.mEffect = l.mFlare;
    e.mColor = {l.mRGB[0] / 255.0f, l.mRGB[1] / 255.0f, l.mRGB[2] / 255.0f};
    e.mStyle = l.mStyle;
    if (!l.mFlare.empty() && !mfEntity(e))
      return false;
  }
  // Taken before the sub-models add theirs: model 0, the world, owns surfaces 0 up to this count,
  // and each sub-model a range after it.
  int worldSurfaces = mNumSurfaces;
  SLvVec lo = mD.mRooms[0].mMins, hi = mD.mRooms[0].mMaxs;
  for (const SLevelRoom &r : mD.mRooms)
    for (int a = 0; a < 3; a++) {
      sSetAxis(lo, a, std::fmin(sAxis(lo, a), sAxis(r.mMins, a)));
      sSetAxis(hi, a, std::fmax(sAxis(hi, a), sAxis(r.mMaxs, a)));
    }
  // A model record: its box, three zero floats, its first surface and their number, then three
  // zero words, 56 bytes.
  auto model = [&](const SLvVec &mn, const SLvVec &mx, int first, int count) {
    for (float f : {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z, 0.0f, 0.0f, 0.0f})
      sPutF(mModels, f);
    for (int w : {first, count, 0, 0, 0})
      gfPut32(mModels, (uint32_t)w);
  };
  model(lo, hi, 0, worldSurfaces);
  for (const SLevelSubModel &s : mD.mSubModels) {
    int first = mNumSurfaces;
    std::string tex[LVS_Count] = {s.mTex, s.mTex, s.mTex, s.mTex, s.mTex, s.mTex};
    mfBox(-1, s.mMins, s.mMaxs, false, tex, mD.mRooms[0].mLightmap, nullptr);
    model(s.mMins, s.mMaxs, first, mNumSurfaces - first);
  }
  // Brushes: one per room, then one per fog volume.
  for (const SLevelRoom &r : mD.mRooms)
    mfBrush(r.mMins, r.mMaxs, mfTex(r.mTex[0]), r.mContents);
  // Brush numbers are counted, not looked up: rooms take 0 to rooms - 1, so fog f has brush rooms
  // + f. Another kind of brush added between the two loops would break this.
  for (size_t f = 0; f < mD.mFogs.size(); f++) {
    sPutName(mFog, mD.mFogs[f].mName, 64);
    gfPut32(mFog, (uint32_t)(mD.mRooms.size() + f));
    gfPut32(mFog, 0xFFFFFFFFu);
    mfBrush(mD.mFogs[f].mMins, mD.mFogs[f].mMaxs, -1, 0);
  }
  // Leaves, leaf faces and leaf brushes, a leaf per room.
  int leafFace = 0;
  // Leaf r, brush r and room r share one number, which the tree and the visibility rows rely on
  // too. Each leaf's faces form one run, so leafFace is the sum of the counts before it. Bounds
  // are rounded outward so that the whole-number box still holds the room.
  for (size_t r = 0; r < mD.mRooms.size(); r++) {
    const SLevelRoom &room = mD.mRooms[r];
    for (int s : mRoomSurfaces[r])
      gfPut32(mLeafFaces, (uint32_t)s);
    gfPut32(mLeafBrushes, (uint32_t)r);
    int32_t words[10] = {(int32_t)r,
                         0,
                         (int32_t)std::floor(room.mMins.x),
                         (int32_t)std::floor(room.mMins.y),
                         (int32_t)std::floor(room.mMins.z),
                         (int32_t)std::ceil(room.mMaxs.x),
                         (int32_t)std::ceil(room.mMaxs.y),
                         (int32_t)std::ceil(room.mMaxs.z),
                         leafFace,
                         (int32_t)mRoomSurfaces[r].size()};
    for (int32_t w : words)
      gfPut32(mLeafs, (uint32_t)w);
    gfPut16(mLeafs, 0);
    gfPut16(mLeafs, 0);
    gfPut32(mLeafs, 0);
    leafFace += (int)mRoomSurfaces[r].size();
  }
  std::vector<int> all;
  for (size_t r = 0; r < mD.mRooms.size(); r++)
    all.push_back((int)r);
  // For one room mfNode would return the leaf code and write no node at all, leaving the tree
  // without a root.
  if (all.size() == 1) {
    // One room still gets a root: a node whose two sides are its leaf.
    SLvVec n = {1, 0, 0};
    // Both children are -1, leaf 0, so a point ends in the same leaf on whichever side of the
    // plane it falls.
    int32_t words[9] = {mfPlane(n, mD.mRooms[0].mMaxs.x), -1, -1, (int32_t)lo.x, (int32_t)lo.y, (int32_t)lo.z,
                        (int32_t)hi.x, (int32_t)hi.y, (int32_t)hi.z};
    for (int32_t w : words)
      gfPut32(mNodes, (uint32_t)w);
  } else {
    mfNode(all);
    if (!mError.empty())
      return false;
  }
  if (mD.mbVisibility)
    mfVisibility();
  if (mD.mbGrid)
    mfGridPoints(lo, hi);
  TBytes header = {'D', 'B', 'S', 'P'};
  gfPut32(header, (uint32_t)mD.mVersion);
  TBytes lighting;
  // Either the lightmaps of the description or the computed blocks, not both. Surfaces refer to
  // them by number, so the choice has to match the one mfQuad makes.
  for (const TBytes &l : mD.mLights.empty() ? mD.mLightmaps : mAtlas.mBlocks)
    lighting.insert(lighting.end(), l.begin(), l.end());
  const std::pair<const char *, TBytes *> lumps[] = {
      {"SHeader", &header},         {"STexInfo", &mTexInfo},       {"SLighting", &lighting},
      {"SLStyles", &mStyles},       {"SLStyleData", &mStyleData},  {"SPlanes", &mPlanes},
      {"SBrushSides", &mSides},     {"SBrushes", &mBrushes},       {"SFog", &mFog},
      {"SSurfaces", &mSurfaces},    {"SIndexes", &mIndexes},       {"SVertexes", &mVertexes},
      {"SLeafFaces", &mLeafFaces},  {"SModels", &mModels},         {"SLeafBrushes", &mLeafBrushes},
      {"SLeafs", &mLeafs},          {"SNodes", &mNodes},           {"SVisibility", &mVis},
      {"SGridPoints", &mGrid},      {"SObjects", &mObjects},
  };
  out.clear();
  // An empty lump is left out of the pack altogether. The header has bytes in any case, so a
  // successful build gives at least one member.
  for (auto &l : lumps)
    if (!l.second->empty())
      out.push_back({l.first, *l.second, 0});
  return true;
}

// Returns false in every case, so a caller can report and leave in one statement. A null error
// drops the text.
bool sFail(std::string *error, const std::string &text)
{
  if (error)
    *error = text;
  return false;
}
} // namespace

std::vector<uint8_t> gfFlatLightmap(uint8_t r, uint8_t g, uint8_t b)
{
  std::vector<uint8_t> out;
  out.reserve(128 * 128 * 3);
  for (int i = 0; i < 128 * 128; i++)
    out.insert(out.end(), {r, g, b});
  return out;
}

SLevelRoom gfLevelRoom(const std::string &name, SLvVec mins, SLvVec maxs, const std::string &walls,
                       const std::string &floor, const std::string &ceiling)
{
  SLevelRoom r;
  r.mName = name;
  r.mMins = mins;
  r.mMaxs = maxs;
  // All six sides get the wall picture first, then floor and ceiling replace theirs.
  for (int s = 0; s < LVS_Count; s++)
    r.mTex[s] = walls;
  r.mTex[LVS_NegZ] = floor;
  r.mTex[LVS_PosZ] = ceiling;
  return r;
}

std::vector<SPackMember> gfBuildLevelLumps(const SLevelDesc &desc, std::string *error)
{
  CBuilder b(desc);
  std::vector<SPackMember> out;
  if (!b.mfBuild(out)) {
    if (error)
      *error = b.mError;
    out.clear();
  }
  return out;
}

std::vector<uint8_t> gfBuildLevel(const SLevelDesc &desc, std::string *error)
{
  // An empty list means failure here, which is unambiguous because a built level has at least its
  // header.
  std::vector<SPackMember> lumps = gfBuildLevelLumps(desc, error);
  return lumps.empty() ? std::vector<uint8_t>() : gfBuildPack(lumps);
}

// The pointer leads into the vector, so adding or removing members may leave it dangling. The
// first member of that name is returned, or null when there is none.
SPackMember *gfFindLump(std::vector<SPackMember> &lumps, const std::string &name)
{
  for (SPackMember &m : lumps)
    if (m.mName == name)
      return &m;
  return nullptr;
}

// ---- the text form

static bool sReadVec(std::istringstream &in, SLvVec *v) { return (bool)(in >> v->x >> v->y >> v->z); }

static int sRoomNamed(const SLevelDesc &d, const std::string &name)
{
  // Rooms are looked up while the text is being read, so a room has to stand above the lines that
  // name it. Of two rooms with one name the first is found.
  for (size_t i = 0; i < d.mRooms.size(); i++)
    if (d.mRooms[i].mName == name)
      return (int)i;
  return -1;
}

// A tetrahedron of four coloured corners standing on its base.
static SLevelMesh sTetra(int room, const std::string &tex, SLvVec c, float size)
{
  SLevelMesh m;
  m.mRoom = room;
  m.mTex = tex;
  m.mPos = {{c.x - size, c.y - size, c.z}, {c.x + size, c.y - size, c.z}, {c.x, c.y + size, c.z},
            {c.x, c.y, c.z + size}};
  m.mNormals = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0, 0, 1}};
  m.mColors = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  m.mST = {0, 0, 1, 0, 0.5f, 1, 0.5f, 0.5f};
  m.mIndices = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}; // clockwise seen from outside
  return m;
}

SLevelPatch gfLevelArch(int room, const std::string &tex, SLvVec lo, SLvVec hi)
{
  SLevelPatch p;
  p.mRoom = room;
  p.mTex = tex;
  // Rows run towards -y so that the vault faces down; the middle control
  // column stands at twice the rise, which puts the curve's crown at hi.z.
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      float x = lo.x + (hi.x - lo.x) * 0.5f * i, y = hi.y - (hi.y - lo.y) * 0.5f * j;
      // With lo.z = 64 and hi.z = 128 the middle control point stands at 192. Halfway along the
      // curve the weights are 1/4, 1/2, 1/4, which gives 16 + 96 + 16 = 128, the wanted crown.
      float z = i == 1 ? lo.z + 2 * (hi.z - lo.z) : lo.z;
      p.mPos.push_back({x, y, z});
      p.mST.insert(p.mST.end(), {x, y});
    }
  return p;
}

// Reads one item whose first word is already taken and adds it to d. On false, why may hold a
// particular reason; left empty, the caller reports just "bad" and the word. The form "return *why
// = text, false" sets the reason and yields false through the comma operator.
static bool sParseLine(const std::string &word, std::istringstream &in, SLevelDesc *d, std::string *why)
{
  SLvVec a, b;
  std::string s1, s2, s3;
  if (word == "version")
    return (bool)(in >> d->mVersion) && (d->mVersion == 50 || d->mVersion == 51);
  if (word == "lightmap") {
    int r, g, bl;
    if (!(in >> r >> g >> bl))
      return false;
    d->mLightmaps.push_back(gfFlatLightmap((uint8_t)r, (uint8_t)g, (uint8_t)bl));
    return true;
  }
  if (word == "room") {
    if (!(in >> s1) || !sReadVec(in, &a) || !sReadVec(in, &b) || !(in >> s2 >> s3))
      return false;
    std::string ceiling;
    if (!(in >> ceiling))
      return false;
    SLevelRoom r = gfLevelRoom(s1, a, b, s2, s3, ceiling);
    std::string opt;
    while (in >> opt) {
      if (opt == "lightmap") {
        if (!(in >> r.mLightmap))
          return false;
      } else if (opt == "sound") {
        r.mContents = 0x40000;
      } else if (opt == "sky") {
        r.mbSky = true;
      } else if (opt == "unlit") {
        r.mbUnlit = true;
      } else {
        *why = "unknown room option " + opt;
        return false;
      }
    }
    d->mRooms.push_back(r);
    return true;
  }
  if (word == "style") {
    SLevelStyle st;
    int r, g, bl;
    if (!(in >> s1 >> st.mStyle >> st.mX >> st.mY >> st.mWidth >> st.mHeight >> r >> g >> bl))
      return false;
    int room = sRoomNamed(*d, s1);
    // The comma operator stores the text and then returns false.
    if (room < 0)
      return *why = "unknown room " + s1, false;
    st.mRGB[0] = (uint8_t)r, st.mRGB[1] = (uint8_t)g, st.mRGB[2] = (uint8_t)bl;
    d->mRooms[room].mFloorStyles.push_back(st);
    return true;
  }
  if (word == "pillar" || word == "tetra") {
    if (!(in >> s1))
      return false;
    int room = sRoomNamed(*d, s1);
    if (room < 0)
      return *why = "unknown room " + s1, false;
    if (word == "pillar") {
      if (!sReadVec(in, &a) || !sReadVec(in, &b) || !(in >> s2))
        return false;
      SLevelPillar p{room, a, b, s2};
      std::string word2;
      if (in >> word2) {
        // The comparison is negated so that a value that is no number fails it as well. By the
        // limit below, a side 4096 long takes cells of 16, which make exactly 256, but not of 15.
        if (word2 != "cells" || !(in >> p.mCellSize) || !(p.mCellSize >= 1))
          return *why = "pillar: cells SIZE (1 or more) expected", false;
        // A face's grid stays within what a face's indices may hold.
        for (int k = 0; k < 3; k++)
          if (!(std::fabs(sAxis(b, k) - sAxis(a, k)) / p.mCellSize <= 256))
            return *why = "pillar: cells SIZE gives more than 256 cells a side", false;
      }
      d->mPillars.push_back(p);
      return true;
    }
    float size;
    if (!(in >> s2) || !sReadVec(in, &a) || !(in >> size))
      return false;
    d->mMeshes.push_back(sTetra(room, s2, a, size));
    return true;
  }
  if (word == "arch") {
    if (!(in >> s1 >> s2) || !sReadVec(in, &a) || !sReadVec(in, &b))
      return false;
    int room = sRoomNamed(*d, s1);
    if (room < 0)
      return *why = "unknown room " + s1, false;
    d->mPatches.push_back(gfLevelArch(room, s2, a, b));
    return true;
  }
  if (word == "panel") {
    if (!(in >> s1 >> s2) || !sReadVec(in, &a) || !sReadVec(in, &b) || !(in >> s3))
      return false;
    int room = sRoomNamed(*d, s1);
    if (room < 0)
      return *why = "unknown room " + s1, false;
    // In the order of the LVS_ side numbers, so the position of a match is the side number itself.
    static const char *const facings[LVS_Count] = {"-x", "+x", "-y", "+y", "-z", "+z"};
    SLevelPanel panel;
    panel.mRoom = room;
    panel.mTex = s2;
    panel.mMins = a;
    panel.mMaxs = b;
    panel.mSide = -1;
    for (int k = 0; k < LVS_Count; k++)
      if (s3 == facings[k])
        panel.mSide = k;
    // An unknown facing leaves -1 and is refused first, before it could serve as an axis. The two
    // corners must agree exactly along the facing's axis: a "+y" panel has the same y in both.
    if (panel.mSide < 0 || sAxis(a, panel.mSide / 2) != sAxis(b, panel.mSide / 2))
      return *why = "a panel lies flat on the plane its facing names", false;
    d->mPanels.push_back(panel);
    return true;
  }
  if (word == "light") {
    SLevelLight l;
    int c[3];
    if (!sReadVec(in, &l.mPos) || !(in >> l.mRadius >> c[0] >> c[1] >> c[2]) || l.mRadius <= 0)
      return false;
    for (int k = 0; k < 3; k++)
      l.mRGB[k] = (uint8_t)c[k];
    std::string opt;
    while (in >> opt) {
      if (opt == "style") {
        if (!(in >> l.mStyle) || l.mStyle < 0 || l.mStyle > 255)
          return *why = "a light style is 0..255", false;
      } else if (opt == "flare") {
        if (!(in >> l.mFlare))
          return false;
      } else {
        return *why = "unknown light option " + opt, false;
      }
    }
    d->mLights.push_back(l);
    return true;
  }
  // Style 0 is refused because it stands for the steady lights, which have no animation.
  if (word == "lightstyle") {
    int n;
    if (!(in >> n >> s1) || n < 1 || n > 255 || (s1 != "flicker" && s1 != "pulse"))
      return *why = "a light style 1..255 flickers or pulses", false;
    d->mStyleAnims.push_back({n, s1});
    return true;
  }
  if (word == "ambient") {
    int c[3];
    if (!(in >> c[0] >> c[1] >> c[2]))
      return false;
    for (int k = 0; k < 3; k++)
      d->mAmbient[k] = (uint8_t)c[k];
    return true;
  }
  if (word == "sky" || word == "sun") {
    int c[3];
    if (word == "sun") {
      if (!sReadVec(in, &a))
        return false;
      float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
      // Refuses directions too short to scale reliably as well as endless ones; the negated test
      // catches values that are no number. What is stored has length 1: 0 3 4 becomes 0, 0.6, 0.8.
      if (!(len > 1e-6f) || !std::isfinite(len))
        return *why = "sun: a direction is not zero", false;
      d->mSunDir = {a.x / len, a.y / len, a.z / len};
    }
    if (!(in >> c[0] >> c[1] >> c[2]))
      return false;
    for (int k = 0; k < 3; k++) {
      if (c[k] < 0 || c[k] > 255)
        return *why = word + ": a colour is 0..255", false;
      (word == "sky" ? d->mSky : d->mSunRGB)[k] = (uint8_t)c[k];
    }
    return true;
  }
  if (word == "luxel")
    return (bool)(in >> d->mLuxel) && d->mLuxel >= 1;
  // The assignment yields false and the negation makes it the true that reports success.
  if (word == "noshadows")
    return !(d->mbShadows = false);
  if (word == "picture") {
    SLevelTexture t;
    if (!(in >> t.mName >> t.mPattern >> t.mStore))
      return false;
    // The name is later joined to the output folder and its missing folders are made, so it has to
    // be relative and without "..".
    if (t.mName.empty() || t.mName[0] == '/' || t.mName.find("..") != std::string::npos)
      return *why = "bad texture name " + t.mName, false;
    if (!gfIsTexturePattern(t.mPattern))
      return *why = "unknown pattern " + t.mPattern, false;
    if (!gfIsTextureStore(t.mStore))
      return *why = "unknown store " + t.mStore, false;
    d->mTextures.push_back(t);
    return true;
  }
  if (word == "submodel") {
    if (!sReadVec(in, &a) || !sReadVec(in, &b) || !(in >> s1))
      return false;
    d->mSubModels.push_back({a, b, s1});
    return true;
  }
  if (word == "hole") {
    if (!sReadVec(in, &a) || !sReadVec(in, &b))
      return false;
    // Equal coordinates pass, so a hole may have no depth and lie exactly in a wall's plane.
    for (int k = 0; k < 3; k++)
      if (!(sAxis(a, k) <= sAxis(b, k)))
        return *why = "a hole's corners run from its least to its most", false;
    d->mHoles.push_back({a, b});
    return true;
  }
  if (word == "fog") {
    if (!(in >> s1) || !sReadVec(in, &a) || !sReadVec(in, &b))
      return false;
    d->mFogs.push_back({s1, a, b});
    return true;
  }
  if (word == "entity") {
    if (!(in >> s1) || !sReadVec(in, &a))
      return false;
    in >> s2;
    d->mEntities.push_back({s1, a, s2});
    return true;
  }
  // Yaw and action are optional, but an action is read only after a yaw.
  if (word == "model") {
    SLevelEntity e;
    e.mClass = "model";
    if (!(in >> e.mModel) || !sReadVec(in, &e.mOrigin))
      return false;
    if (in >> e.mYaw)
      in >> e.mAction;
    d->mEntities.push_back(e);
    return true;
  }
  if (word == "see") {
    if (!(in >> s1 >> s2))
      return false;
    int r1 = sRoomNamed(*d, s1), r2 = sRoomNamed(*d, s2);
    if (r1 < 0 || r2 < 0)
      return *why = "unknown room in see", false;
    // The first pair changes the meaning of the whole level: with none listed all rooms see each
    // other, and from then on only listed pairs do.
    d->mSee.push_back({r1, r2});
    return true;
  }
  if (word == "grid") {
    // All six numbers are read before any is stored, so a short line leaves the earlier colours as
    // they were.
    int v[6];
    for (int &x : v)
      if (!(in >> x))
        return false;
    for (int k = 0; k < 3; k++) {
      d->mGridAmbient[k] = (uint8_t)v[k];
      d->mGridDirected[k] = (uint8_t)v[3 + k];
    }
    return true;
  }
  if (word == "texture") {
    SLevelTexture t;
    int c[6];
    if (!(in >> t.mName >> c[0] >> c[1] >> c[2]))
      return false;
    // A second colour is optional, and all three of its numbers must be there to make a checker.
    // Otherwise both colours are the same and the picture comes out plain.
    t.mbChecker = (bool)(in >> c[3] >> c[4] >> c[5]);
    for (int k = 0; k < 3; k++) {
      t.mRGB[k] = (uint8_t)c[k];
      t.mRGB2[k] = (uint8_t)(t.mbChecker ? c[3 + k] : c[k]);
    }
    // A name steers where the file goes: only plain relative names.
    if (t.mName.empty() || t.mName[0] == '/' || t.mName.find("..") != std::string::npos)
      return *why = "bad texture name " + t.mName, false;
    d->mTextures.push_back(t);
    return true;
  }
  if (word == "nogrid")
    return !(d->mbGrid = false);
  if (word == "novis")
    return !(d->mbVisibility = false);
  if (word == "tessellated")
    return (d->mbTessellated = true);
  *why = "unknown item " + word;
  return false;
}

// Reads the text line by line into a fresh description and stops at the first bad line, leaving in
// desc what was read up to there. Blank lines and comments count towards the line number, so the
// error names the line an editor shows.
bool gfParseLevelText(const std::string &text, SLevelDesc *desc, std::string *error)
{
  *desc = SLevelDesc();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.resize(hash);
    // Each line has its own stream, so a failed read of an optional word does not carry over to
    // the next line.
    std::istringstream in(line);
    std::string word;
    if (!(in >> word))
      continue;
    std::string why;
    if (!sParseLine(word, in, desc, &why))
      return sFail(error, "line " + std::to_string(number) + ": " + (why.empty() ? "bad " + word : why));
  }
  return true;
}

// Repeats what stands in the level and keeps one set of whole-level settings, such as the textures
// and lightmaps. The step has to be at least the level's depth along y, or rooms of neighbouring
// copies overlap and no tree can be built.
SLevelDesc gfRepeatLevelAlongY(const SLevelDesc &desc, int copies, float step)
{
  SLevelDesc out = desc;
  out.mRooms.clear(), out.mPillars.clear(), out.mSubModels.clear(), out.mFogs.clear(), out.mHoles.clear();
  out.mMeshes.clear();
  out.mPatches.clear(), out.mPanels.clear(), out.mEntities.clear(), out.mLights.clear(), out.mSee.clear();
  const int rooms = (int)desc.mRooms.size();
  for (int k = 0; k < copies; k++) {
    const float dy = step * (float)k;
    auto move = [dy](SLvVec v) { return SLvVec{v.x, v.y + dy, v.z}; };
    for (SLevelRoom r : desc.mRooms) {
      r.mMins = move(r.mMins), r.mMaxs = move(r.mMaxs);
      out.mRooms.push_back(r);
    }
    // Room numbers move on by one level's rooms a copy: with 3 rooms, a pillar of room 1 belongs
    // to room 7 in copy 2.
    for (SLevelPillar p : desc.mPillars) {
      p.mRoom += k * rooms, p.mMins = move(p.mMins), p.mMaxs = move(p.mMaxs);
      out.mPillars.push_back(p);
    }
    for (SLevelSubModel s : desc.mSubModels) {
      s.mMins = move(s.mMins), s.mMaxs = move(s.mMaxs);
      out.mSubModels.push_back(s);
    }
    for (SLevelFog f : desc.mFogs) {
      f.mMins = move(f.mMins), f.mMaxs = move(f.mMaxs);
      out.mFogs.push_back(f);
    }
    for (SLevelHole h : desc.mHoles) {
      h.mMins = move(h.mMins), h.mMaxs = move(h.mMaxs);
      out.mHoles.push_back(h);
    }
    for (SLevelMesh m : desc.mMeshes) {
      m.mRoom += k * rooms;
      for (SLvVec &v : m.mPos)
        v = move(v);
      out.mMeshes.push_back(m);
    }
    for (SLevelPatch p : desc.mPatches) {
      p.mRoom += k * rooms;
      for (SLvVec &v : p.mPos)
        v = move(v);
      out.mPatches.push_back(p);
    }
    for (SLevelPanel p : desc.mPanels) {
      p.mRoom += k * rooms, p.mMins = move(p.mMins), p.mMaxs = move(p.mMaxs);
      out.mPanels.push_back(p);
    }
    // Entities and lights hold no room number; the build finds their room by position, so moving
    // them is enough.
    for (SLevelEntity e : desc.mEntities) {
      e.mOrigin = move(e.mOrigin);
      out.mEntities.push_back(e);
    }
    for (SLevelLight l : desc.mLights) {
      l.mPos = move(l.mPos);
      out.mLights.push_back(l);
    }
    // Pairs are repeated within each copy and none joins two copies, so where pairs are listed the
    // copies do not see each other.
    for (auto s : desc.mSee)
      out.mSee.push_back({s.first + k * rooms, s.second + k * rooms});
  }
  return out;
}

SPicture gfLevelTexturePicture(const SLevelTexture &tex)
{
  if (!tex.mPattern.empty())
    return gfTexturePattern(tex.mPattern);
  SPicture pic;
  pic.mWidth = pic.mHeight = 64;
  pic.mRGBA.resize(64 * 64 * 4);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      // Squares of 16 texels, four a side: texel (0, 0) has the first colour, (16, 0) the second,
      // (16, 16) the first again.
      const uint8_t *c = ((x / 16 + y / 16) & 1) ? tex.mRGB2 : tex.mRGB;
      uint8_t *p = pic.mfAt(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return pic;
}

// A pack member of the picture: RGB, or RGBA when any texel has alpha.
static SPackMember sPackEntry(const std::string &name, const SPicture &pic)
{
  bool alpha = false;
  long sum[3] = {0, 0, 0};
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4) {
    alpha = alpha || pic.mRGBA[i + 3] < 255;
    for (int k = 0; k < 3; k++)
      sum[k] += pic.mRGBA[i + k];
  }
  std::vector<uint8_t> data;
  for (size_t i = 0; i < pic.mRGBA.size(); i += 4)
    data.insert(data.end(), &pic.mRGBA[i], &pic.mRGBA[i] + (alpha ? 4 : 3));
  // The format number and the bytes a texel in data depend on the same alpha flag: 3 goes with
  // four bytes, 2 with three.
  STexEntryDesc d = gfTexEntryDesc(pic.mWidth, pic.mHeight, alpha ? 3 : 2, data);
  // At least 1, so a picture without texels gives an average of 0 and no division by zero.
  // Transparent texels count in the average like the others.
  long n = std::max<long>(1, (long)pic.mWidth * pic.mHeight);
  for (int k = 0; k < 3; k++)
    d.mAvg[k] = (int)(sum[k] / n);
  // Packed: the pack reader's LZSS path serves every pack texture.
  return gfTexEntry(name, d, 2);
}

// Makes each folder on the way, then writes the file. The result of mkdir is not looked at, since
// it also fails for a folder that is already there; a folder that is really missing shows up when
// the write fails. The search starts at 1 to pass over a leading slash.
static bool sWriteMade(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error)
{
  // The folder and those of the name, made as needed.
  for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; i++)
    mkdir(path.substr(0, i).c_str(), 0755);
  // Empty bytes count as a failure, so a picture that could not be encoded is reported here
  // instead of leaving an empty file.
  return !bytes.empty() && gfWriteFileBytes(path, bytes) ? true : sFail(error, "cannot write " + path);
}

bool gfWriteLevelTextures(const std::string &folder, const SLevelDesc &desc, std::string *error)
{
  // Entries are gathered by pack and written after the loop, because several textures share a pack
  // file and it has to be built in one go.
  std::map<std::string, std::vector<SPackMember>> packs;
  for (const SLevelTexture &t : desc.mTextures) {
    SPicture pic = gfLevelTexturePicture(t);
    if (t.mStore == "dtx") {
      // The first slash parts pack from entry: "walls/old/brick" is entry "old/brick" in the pack
      // "walls". Both parts must have at least one character.
      size_t slash = t.mName.find('/');
      if (slash == std::string::npos || slash == 0 || slash + 1 == t.mName.size())
        return sFail(error, "a pack texture is named <pack>/<entry>: " + t.mName);
      packs[t.mName.substr(0, slash)].push_back(sPackEntry(t.mName.substr(slash + 1), pic));
      continue;
    }
    std::string extension;
    // A texture without a pattern is stored as TGA whatever its store says; with one, the store
    // decides the format and fills in the extension.
    TBytes bytes = t.mPattern.empty() ? gfWriteTGA(pic) : gfStoreTexture(pic, t.mStore, &extension);
    if (t.mPattern.empty())
      extension = ".tga";
    if (!sWriteMade(folder + "/" + t.mName + extension, bytes, error))
      return false;
    // This store writes a second file of the same picture under the same name with ".tif", next to
    // the one written above.
    if (t.mStore == "tif" && !sWriteMade(folder + "/" + t.mName + ".tif", gfWriteTIFF(pic, true, true), error))
      return false;
  }
  for (const auto &p : packs)
    if (!sWriteMade(folder + "/" + p.first + ".dtx", gfBuildPack(p.second), error))
      return false;
  return true;
}

// Nothing is written unless the whole level was built, so a faulty description leaves an existing
// file as it was. The build's own message is passed on through error.
bool gfWriteLevelFile(const std::string &path, const SLevelDesc &desc, std::string *error)
{
  std::string why;
  std::vector<uint8_t> bytes = gfBuildLevel(desc, &why);
  if (bytes.empty())
    return sFail(error, why);
  if (!gfWriteFileBytes(path, bytes))
    return sFail(error, "cannot write " + path);
  return true;
}
