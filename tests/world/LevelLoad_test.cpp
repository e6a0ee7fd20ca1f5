// Loading levels written by the level writer: every lump into its records,
// the two format versions, point and cluster queries, and damaged files.
#include <algorithm>
#include <climits>
#include <cmath>

#include "BinDir.h"
#include "CurvePatch.h"
#include "Frame.h"
#include "LevelCopies.h"
#include "LevelTestSupport.h"

namespace {

const CREBspFace *sFace(const CModelBsp *w, int surface)
{
  return dynamic_cast<const CREBspFace *>(w->mSurfaces[surface].mpElement);
}

TEST_F(LevelTest, EveryLumpLoadsIntoItsRecords)
{
  mpRender->mOverbrightBits = 1; // map bits 2: texels shift left by one
  CModelBsp *w = mfWriteAndLoad(mfTwoRooms());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->mbLoaded, 1) << host().mLog.mfAll();
  EXPECT_EQ(gpWorld, w);
  EXPECT_EQ(host().mMemory.mCheckPoints, 1);

  // Six texture names in the order the writer met them.
  const char *names[] = {"T/wall", "T/floor", "T/ceil", "T/pillar", "T/mesh", "T/door"};
  ASSERT_EQ(w->mNumTexInfos, 6);
  for (int i = 0; i < 6; i++)
    EXPECT_STREQ(w->mTexInfos[i].mpName, names[i]);

  // 6 + 6 room sides, 6 pillar sides, the mesh, then the door's 6 sides.
  ASSERT_EQ(w->mNumSurfaces, 25);
  ASSERT_EQ(w->mNumSubModels, 2);
  EXPECT_EQ(w->mSubModels[0].mFirstSurface, 0);
  EXPECT_EQ(w->mSubModels[0].mNumSurfaces, 19);
  EXPECT_EQ(w->mSubModels[1].mFirstSurface, 19);
  EXPECT_EQ(w->mSubModels[1].mNumSurfaces, 6);
  // Boxes widened by one unit; the radius reaches the far corner.
  EXPECT_EQ(w->mSubModels[0].mMins.x, -1);
  EXPECT_EQ(w->mSubModels[0].mMaxs.x, 513);
  EXPECT_EQ(w->mSubModels[1].mMins.y, 99);
  EXPECT_EQ(w->mSubModels[1].mMaxs.z, 97);
  EXPECT_NEAR(w->mSubModels[0].mRadius, std::sqrt(513.f * 513 + 257.f * 257 + 129.f * 129), 1e-3);

  // The hall's floor: inward normal +z through z = 0, corners counter-clockwise,
  // triangles clockwise (the front as the renderer culls).
  const CREBspFace *floor = sFace(w, 4);
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->mpSurface, &w->mSurfaces[4]);
  EXPECT_EQ(w->mSurfaces[4].mpTexInfo, &w->mTexInfos[1]);
  EXPECT_EQ(floor->mPlane.mNormal.z, 1);
  EXPECT_EQ(floor->mPlane.mDist, 0);
  EXPECT_EQ(floor->mPlane.mType, 2);
  ASSERT_EQ(floor->mNumVerts, 4);
  ASSERT_EQ(floor->mNumIndices, 6);
  const float corners[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(floor->mpVerts[i].mXYZ[0], corners[i][0]) << i;
    EXPECT_EQ(floor->mpVerts[i].mXYZ[1], corners[i][1]) << i;
    // Texel coordinates (one a unit) divided by the 64 x 64 default picture.
    EXPECT_EQ(floor->mpVerts[i].mST[0], corners[i][0] / 64) << i;
    EXPECT_EQ(floor->mpVerts[i].mST[1], corners[i][1] / 64) << i;
    EXPECT_EQ(floor->mpVerts[i].mColor, 0xFFFFFFFFu);
  }
  EXPECT_EQ(floor->mpVerts[2].mLM[0], 1);
  EXPECT_EQ(floor->mpVerts[2].mLM[1], 1);
  const int tris[6] = {0, 2, 1, 0, 3, 2};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(floor->mpIndices[i], tris[i]);
  // The hall's -x wall faces +x; the pillar's -x side faces -x at x = 96.
  EXPECT_EQ(sFace(w, 0)->mPlane.mNormal.x, 1);
  EXPECT_EQ(sFace(w, 12)->mPlane.mNormal.x, -1);
  EXPECT_EQ(sFace(w, 12)->mPlane.mDist, -96);
  EXPECT_EQ(w->mSurfaces[6].mLightmap, 1);

  // The mesh: box centre, radius to the corner, colours and normals kept.
  const CRETriMesh *mesh = dynamic_cast<const CRETriMesh *>(w->mSurfaces[18].mpElement);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->mCenter.x, 320);
  EXPECT_EQ(mesh->mCenter.y, 30);
  EXPECT_EQ(mesh->mCenter.z, 10);
  EXPECT_NEAR(mesh->mRadius, 30, 1e-4);
  ASSERT_EQ(mesh->mNumVerts, 3);
  EXPECT_EQ(mesh->mpVerts[1].mColor, 0x55667788u);
  EXPECT_EQ(mesh->mpNormals[3 * 2], 1);
  EXPECT_EQ(mesh->mpVerts[2].mXYZ[2], 20);

  // One fog volume from its brush; the annex floor and the mesh lie in it.
  ASSERT_EQ(w->mNumFogs, 2);
  EXPECT_EQ(w->mFogs[1].mBrush, 2);
  EXPECT_EQ(w->mFogs[1].mMins.x, 256);
  EXPECT_EQ(w->mFogs[1].mMaxs.x, 512);
  EXPECT_EQ(w->mFogs[1].mMaxs.z, 32);
  EXPECT_EQ(w->mSurfaces[10].mFog, 1);
  EXPECT_EQ(w->mSurfaces[18].mFog, 1);
  EXPECT_EQ(w->mSurfaces[4].mFog, 0);
  bool fogLookup = false;
  for (auto &l : mpRender->mLookups)
    fogLookup |= l.mName == "F/pool" && l.mLightmap == -1 && l.mKind == EEF_World && l.mFlags == 1024;
  EXPECT_TRUE(fogLookup);

  // Brushes: a room each, then the fog box; sides point at planes and texinfos.
  ASSERT_EQ(w->mNumBrushes, 3);
  ASSERT_EQ(w->mNumBrushSides, 18);
  EXPECT_EQ(w->mBrushes[1].mContents, 0x40000);
  EXPECT_EQ(w->mBrushes[2].mFirstSide, 12);
  EXPECT_EQ(w->mBrushSides[0].mpTexInfo, &w->mTexInfos[0]);
  EXPECT_STREQ(w->mBrushSides[12].mpTexInfo->mpName, "Clip");
  EXPECT_EQ(w->mBrushSides[13].mpPlane->mDist, 512);

  // Leaves (a room each) under one node splitting at x = 256.
  ASSERT_EQ(w->mNumNodes, 1);
  ASSERT_EQ(w->mNumLeafs, 2);
  const SLevelNode &root = w->mNodes[0];
  EXPECT_EQ(root.mContents, -1);
  EXPECT_EQ(root.mpPlane->mNormal.x, 1);
  EXPECT_EQ(root.mpPlane->mDist, 256);
  EXPECT_EQ(root.mChildNums[0], -2);
  EXPECT_EQ(root.mChildNums[1], -1);
  EXPECT_EQ(root.mpChildren[0], &w->mLeafs[1]);
  EXPECT_EQ(root.mpParent, nullptr);
  EXPECT_EQ(w->mLeafs[0].mpParent, &root);
  EXPECT_EQ(w->mLeafs[1].mCluster, 1);
  EXPECT_EQ(w->mNumClusters, 2);
  EXPECT_EQ(w->mNumAreas, 1);
  ASSERT_EQ(w->mLeafs[0].mNumFaces, 12);
  EXPECT_EQ(w->mLeafs[0].mppFaces[6], &w->mSurfaces[12]);
  ASSERT_EQ(w->mLeafs[1].mNumFaces, 7);
  EXPECT_EQ(w->mLeafs[1].mppFaces[6], &w->mSurfaces[18]);
  EXPECT_EQ(w->mLeafs[1].mMaxs.x, 512);
  ASSERT_EQ(w->mNumLeafBrushes, 2);
  EXPECT_EQ(w->mLeafBrushes[1], 1);

  // Lightmaps: RGBA, shifted left by one with the hue kept.
  ASSERT_EQ(w->mNumLightmaps, 2);
  EXPECT_EQ(w->mLightingSize, 2 * 49152);
  const uint8_t lm0[4] = {200, 100, 40, 255}, lm1[4] = {20, 40, 60, 255};
  EXPECT_EQ(memcmp(w->mpLightmaps + 4 * 777, lm0, 4), 0);
  EXPECT_EQ(memcmp(w->mpLightmaps + 65536 + 4 * 16383, lm1, 4), 0);

  // The light style on the hall's floor.
  ASSERT_EQ(w->mLightStyles.Num(), 1);
  const SSurfLightStyle &st = w->mLightStyles[0];
  EXPECT_EQ(st.mStyle, 3);
  EXPECT_EQ(st.mX, 4);
  EXPECT_EQ(st.mY, 8);
  EXPECT_EQ(st.mWidth, 2);
  EXPECT_EQ(st.mHeight, 3);
  EXPECT_EQ(st.mpTexels[15], 9);
  EXPECT_EQ(w->mSurfaces[4].mNumStyles, 1);
  EXPECT_EQ(w->mSurfaces[4].mpStyles, &w->mLightStyles[0]);
  EXPECT_EQ(w->mSurfaces[5].mNumStyles, 0);

  // Grid over (-1 .. 513, -1 .. 257, -1 .. 129): 9 x 5 x 2 points from 0.
  EXPECT_EQ(w->mGridBounds[0], 9);
  EXPECT_EQ(w->mGridBounds[1], 5);
  EXPECT_EQ(w->mGridBounds[2], 2);
  EXPECT_EQ(w->mGridOrigin.x, 0);
  ASSERT_EQ(w->mNumGridPoints, 90);
  EXPECT_EQ(w->mGridPoints[89].mAmbient[0], 128);
  EXPECT_EQ(w->mGridPoints[0].mDirected[2], 255);

  // Visibility: each of the two clusters sees both; the objects block kept.
  ASSERT_NE(w->mpVisHeader, nullptr);
  EXPECT_EQ(w->mpVisHeader[0], 2);
  std::string objects((const char *)w->mpObjects, (size_t)w->mObjectsSize);
  EXPECT_EQ(objects, "info_player_start 64 64 16\n");

  EXPECT_TRUE(mfLogged("\n  24 Faces loaded\n"));
  EXPECT_TRUE(mfLogged("  1 World models loaded\n"));
  EXPECT_TRUE(mfLogged("  0 Curve patches loaded\n"));
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// The same level as version 50 (names of at most 35 characters) loads into
// the same world.
// Map bits 2 over a device without overbright bits: texels shift left by
// two; one passing 255 scales all three down by the same factor (rounded
// down), so the hue stays.
TEST_F(LevelTest, OverbrightLightmapsKeepTheirHue)
{
  struct
  {
    int deviceBits, bgra;
    uint8_t in[3], out[4];
  } table[] = {
      {0, 0, {200, 100, 20}, {255, 127, 25, 255}}, // 800, 400, 80 times 255 / 800
      {0, 1, {200, 100, 20}, {25, 127, 255, 255}},
      {0, 0, {60, 30, 3}, {240, 120, 12, 255}},   // nothing passes 255
      {0, 0, {64, 1, 0}, {255, 3, 0, 255}},       // 256 is already too much
      {2, 0, {200, 100, 20}, {200, 100, 20, 255}}, // device takes the bits
      {3, 0, {200, 100, 20}, {200, 100, 20, 255}}, // never shifted right
  };
  int n = 0;
  for (auto &t : table) {
    SCOPED_TRACE(n);
    mpRender->mOverbrightBits = t.deviceBits;
    gbBGRA = t.bgra;
    SLevelDesc d = mfTwoRooms();
    d.mLightmaps[0] = gfFlatLightmap(t.in[0], t.in[1], t.in[2]);
    CModelBsp *w = mfWriteAndLoad(d, "ob" + std::to_string(n++) + ".dlv");
    gbBGRA = 0;
    ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
    for (int texel : {0, 5000, 16383})
      EXPECT_EQ(memcmp(w->mpLightmaps + 4 * texel, t.out, 4), 0) << texel;
    CModel::mfClearAll();
  }
}

TEST_F(LevelTest, VersionFiftyAndFiftyOneGiveTheSameWorld)
{
  SLevelDesc d = mfTwoRooms();
  d.mVersion = 50;
  CModelBsp *old = mfWriteAndLoad(d, "old.dlv");
  d.mVersion = 51;
  CModelBsp *now = mfWriteAndLoad(d, "new.dlv");
  ASSERT_TRUE(old && now && old->mbLoaded && now->mbLoaded);
  ASSERT_EQ(old->mNumTexInfos, now->mNumTexInfos);
  for (int i = 0; i < old->mNumTexInfos; i++)
    EXPECT_STREQ(old->mTexInfos[i].mpName, now->mTexInfos[i].mpName);
  ASSERT_EQ(old->mNumSurfaces, now->mNumSurfaces);
  for (int i = 0; i < old->mNumSurfaces; i++) {
    const CREBspFace *a = sFace(old, i), *b = sFace(now, i);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) {
      ASSERT_EQ(a->mNumVerts, b->mNumVerts);
      EXPECT_EQ(memcmp(a->mpVerts, b->mpVerts, sizeof(SWorldVert) * (size_t)a->mNumVerts), 0);
      EXPECT_EQ(memcmp(&a->mPlane, &b->mPlane, sizeof(SPlane)), 0);
    }
  }
  EXPECT_EQ(old->mNumLeafs, now->mNumLeafs);
  EXPECT_EQ(old->mNumGridPoints, now->mNumGridPoints);
}

TEST_F(LevelTest, PointsFindTheirLeavesAndClusterRows)
{
  SLevelDesc d = mfTwoRooms();
  d.mRooms.push_back(gfLevelRoom("cellar", {0, 0, -128}, {512, 256, 0}, "T/wall", "T/floor", "T/ceil"));
  d.mSee = {{0, 1}};
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  struct { SVector3 p; int leaf; } points[] = {
      {{10, 10, 10}, 0}, {{300, 10, 10}, 1}, {{300, 10, -10}, 2},
      // On the split plane x = 256 the point goes to the back (the hall).
      {{256, 10, 10}, 0},
  };
  for (auto &c : points) {
    SLevelLeaf *leaf = w->mfPointInLeaf(&c.p);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf - &w->mLeafs[0], c.leaf) << c.p.x << " " << c.p.z;
  }
  // Hall and annex see each other; the cellar sees only itself. Every row
  // of hearable clusters holds all three.
  const uint8_t pvs[3] = {0x03, 0x03, 0x04};
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(w->mfClusterPVS(c)[0], pvs[c]) << c;
    EXPECT_EQ(w->mfClusterPHS(c)[0], 0x07) << c;
  }
  EXPECT_EQ(w->mfClusterPVS(-1)[0], 0xFF);
}

// Three copies of hall, annex and cellar (0 .. 512 along x) stand 528
// apart, each copy's rooms seeing as the first's do, and every room of the
// copies seen from the first hall (and seeing it).
TEST_F(LevelTest, RepeatedLevelsStandSideBySideSeenFromTheFirstRoom)
{
  SLevelDesc one = mfTwoRooms();
  one.mRooms.push_back(gfLevelRoom("cellar", {0, 0, -128}, {512, 256, 0}, "T/wall", "T/floor", "T/ceil"));
  one.mSee = {{0, 1}};
  SLevelDesc d;
  std::string error;
  EXPECT_FALSE(gfRepeatLevel(one, 0, &d, &error));
  ASSERT_TRUE(gfRepeatLevel(one, 3, &d, &error)) << error;
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  EXPECT_EQ(w->mNumLeafs, 9);
  struct { SVector3 p; int leaf; } points[] = {
      {{300, 10, 10}, 1}, {{828, 10, 10}, 4}, {{538, 10, -10}, 5}, {{1066, 10, 10}, 6}, {{1356, 10, 10}, 7},
  };
  for (auto &c : points) {
    SLevelLeaf *leaf = w->mfPointInLeaf(&c.p);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf - &w->mLeafs[0], c.leaf) << c.p.x << " " << c.p.z;
  }
  // Rows of clusters 0 .. 8, two bytes each.
  const struct { int cluster; uint8_t pvs[2]; } rows[] = {
      {0, {0xFB, 0x01}}, {1, {0x03, 0x00}}, {2, {0x04, 0x00}}, {3, {0x19, 0x00}}, {5, {0x21, 0x00}}, {8, {0x01, 0x01}},
  };
  for (auto &r : rows) {
    EXPECT_EQ(w->mfClusterPVS(r.cluster)[0], r.pvs[0]) << r.cluster;
    EXPECT_EQ(w->mfClusterPVS(r.cluster)[1], r.pvs[1]) << r.cluster;
  }
}

TEST_F(LevelTest, ALevelWithoutVisibilitySeesEverything)
{
  SLevelDesc d = mfTwoRooms();
  d.mbVisibility = false;
  d.mbGrid = false;
  CModelBsp *w = mfWriteAndLoad(d);
  ASSERT_TRUE(w && w->mbLoaded);
  EXPECT_EQ(w->mpVisData, nullptr);
  EXPECT_EQ(w->mfClusterPVS(1)[0], 0xFF);
  EXPECT_EQ(w->mNumGridPoints, 0);
}

// Lumps whose size is not a whole number of records are reported and read
// as their whole records.
TEST_F(LevelTest, FunnyLumpSizesAreReportedAndReadWhole)
{
  struct { const char *lump; const char *message; } table[] = {
      {"SPlanes", "CModelBsp::mfLoadPlanes: funny data size in resource <funny.dlv>"},
      {"SBrushSides", "CModelBsp::mfLoadBrushSides: funny data size in resource <funny.dlv>"},
      {"SBrushes", "CModelBsp::mfLoadBrushes: funny data size in resource <funny.dlv>"},
      {"SFog", "CModelBsp::mfLoadFog: funny data size in resource <funny.dlv>"},
      {"SSurfaces", "CModelBsp::mfLoadSurfaces: funny data size in resource <funny.dlv>"},
      {"SLeafFaces", "CModelBsp::mfLoadLeafFaces: funny data size in resource <funny.dlv>"},
      {"SModels", "CModelBsp::mfLoadBModels: funny data size in resource <funny.dlv>"},
      {"SLeafBrushes", "CModelBsp::mfLoadLeafBrushes: funny data size in resource <funny.dlv>"},
      {"SLeafs", "CModelBsp::mfLoadLeafs: funny data size in resource <funny.dlv>"},
      {"SNodes", "CModelBsp::mfLoadNodes: funny data size in resource <funny.dlv>"},
      {"SLStyles", "CModelBsp::mfLoadLightStyles: funny data size in resource <funny.dlv>"},
  };
  for (auto &t : table) {
    SCOPED_TRACE(t.lump);
    std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
    gfFindLump(lumps, t.lump)->mData.push_back(0);
    mfWrite("funny.dlv", lumps);
    host().mLog.mEntries.clear();
    CModelBsp *w = mfLoad("funny.dlv");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mbLoaded, 1) << host().mLog.mfAll();
    EXPECT_TRUE(mfErrored(t.message)) << host().mLog.mfAll();
    CModel::mfClearAll();
    gfResCacheReset();
  }
}

// An "SLighting" lump of three lightmaps and a tail gives three lightmaps.
TEST_F(LevelTest, ALightingTailIsIgnored)
{
  std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
  std::vector<uint8_t> &l = gfFindLump(lumps, "SLighting")->mData;
  l.resize(49152 * 3 + 100, 7);
  mfWrite("tail.dlv", lumps);
  CModelBsp *w = mfLoad("tail.dlv");
  ASSERT_TRUE(w && w->mbLoaded);
  EXPECT_EQ(w->mNumLightmaps, 3);
}

// A surface with two light styles: the second record keeps its own number,
// rectangle and texels, at its own place in the style data.
TEST_F(LevelTest, ASecondLightStyleReadsItsOwnRecordAndTexels)
{
  SLevelDesc d = mfTwoRooms();
  SLevelStyle second;
  second.mStyle = 130;
  second.mX = 10;
  second.mY = 12;
  second.mWidth = 3;
  second.mHeight = 2;
  for (int i = 0; i < 6; i++)
    second.mTexels.insert(second.mTexels.end(), {(uint8_t)(40 + i), (uint8_t)(80 + i), (uint8_t)(120 + i)});
  d.mRooms[0].mFloorStyles.push_back(second);
  CModelBsp *w = mfWriteAndLoad(d, "styles.dlv");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  ASSERT_EQ(w->mLightStyles.Num(), 2);
  ASSERT_EQ(w->mSurfaces[4].mNumStyles, 2);
  ASSERT_EQ(w->mSurfaces[4].mpStyles, &w->mLightStyles[0]);
  const SSurfLightStyle &st = w->mSurfaces[4].mpStyles[1];
  EXPECT_EQ(st.mStyle, 130);
  EXPECT_EQ(st.mX, 10);
  EXPECT_EQ(st.mY, 12);
  EXPECT_EQ(st.mWidth, 3);
  EXPECT_EQ(st.mHeight, 2);
  ASSERT_NE(st.mpTexels, nullptr);
  // The first texel and the last, 6 texels of 3 bytes.
  EXPECT_EQ(st.mpTexels[0], 40);
  EXPECT_EQ(st.mpTexels[1], 80);
  EXPECT_EQ(st.mpTexels[2], 120);
  EXPECT_EQ(st.mpTexels[15], 45);
  EXPECT_EQ(st.mpTexels[17], 125);
  // The first record is still the one before it.
  EXPECT_EQ(w->mLightStyles[0].mStyle, 3);
  EXPECT_EQ(w->mLightStyles[0].mpTexels[0], 9);
}

// As many lightmaps as the tables number load, the last one at its own place.
TEST_F(LevelTest, TheLastLightmapTheTablesNumberLoads)
{
  std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
  std::vector<uint8_t> &l = gfFindLump(lumps, "SLighting")->mData;
  l.resize(49152 * 512, 0);
  // The last lightmap's first texel (RGB in the file); the device takes the
  // overbright bits, so it is kept as it stands.
  l[49152 * 511] = 10, l[49152 * 511 + 1] = 20, l[49152 * 511 + 2] = 30;
  mpRender->mOverbrightBits = 2;
  mfWrite("full.dlv", lumps);
  CModelBsp *w = mfLoad("full.dlv");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  ASSERT_EQ(w->mNumLightmaps, 512);
  const uint8_t last[4] = {10, 20, 30, 255};
  EXPECT_EQ(memcmp(w->mpLightmaps + 65536 * 511, last, 4), 0);
}

// Sets the int at a byte of a lump.
void sPoke(std::vector<SPackMember> &lumps, const char *lump, size_t at, int32_t value)
{
  SPackMember *m = gfFindLump(lumps, lump);
  ASSERT_NE(m, nullptr) << lump;
  ASSERT_LE(at + 4, m->mData.size()) << lump;
  gfSet32(m->mData, at, (uint32_t)value);
}

void sDrop(std::vector<SPackMember> &lumps, const char *lump)
{
  for (size_t i = 0; i < lumps.size(); i++)
    if (lumps[i].mName == lump)
      lumps.erase(lumps.begin() + (long)i);
}

// Each damaged file is reported and loads nothing: the model stays unloaded,
// there is no current world and nothing of it is left allocated.
TEST_F(LevelTest, DamagedLevelsLoadNothing)
{
  const int S = 136, hallFloor = 4 * S;
  struct SCase
  {
    const char *what;
    void (*damage)(std::vector<SPackMember> &);
    const char *message; // an error text, or a level-3 line when logged
    bool logged;
  } table[] = {
      {"no header", [](std::vector<SPackMember> &l) { sDrop(l, "SHeader"); }, "<bad.dlv> is not a DLV file\n", true},
      {"short header", [](std::vector<SPackMember> &l) { gfFindLump(l, "SHeader")->mData.resize(7); },
       "<bad.dlv> is not a DLV file\n", true},
      {"wrong ident", [](std::vector<SPackMember> &l) { sPoke(l, "SHeader", 0, 0x12345678); },
       "LoadBSPModel: <bad.dlv> is not a DLV file\n", true},
      {"version 52", [](std::vector<SPackMember> &l) { sPoke(l, "SHeader", 4, 52); },
       "LoadBSPModel: <bad.dlv> has wrong version number (52 should be 50)\n", true},
      {"texinfo number", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor, 6); },
       "CModelBsp::mfLoadFaces: Error texinfo number (6 >= 6)", false},
      {"negative texinfo", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor, -1); },
       "CModelBsp::mfLoadFaces: Error texinfo number (-1 >= 6)", false},
      {"fog number", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 4, 1); },
       "CModelBsp::mfLoadSurfaces: bad fog number (1) in resource <bad.dlv>", false},
      {"fog number at the end of an int",
       [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 4, INT_MAX); },
       "CModelBsp::mfLoadSurfaces: bad fog number (2147483647) in resource <bad.dlv>", false},
      {"first vertex", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 12, 1 << 28); },
       "CModelBsp::mfLoadSurfaces: surface 4 lies outside the vertices or indices in resource <bad.dlv>", false},
      {"vertex count", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 16, -4); },
       "CModelBsp::mfLoadSurfaces: surface 4 lies outside the vertices or indices in resource <bad.dlv>", false},
      {"index run", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 24, 1 << 30); },
       "CModelBsp::mfLoadSurfaces: surface 4 lies outside the vertices or indices in resource <bad.dlv>", false},
      {"index value", [](std::vector<SPackMember> &l) { sPoke(l, "SIndexes", 4 * 4 * 6 + 8, 4); },
       "CModelBsp::mfLoadSurfaces: surface 4 lies outside the vertices or indices in resource <bad.dlv>", false},
      {"no vertices", [](std::vector<SPackMember> &l) { sDrop(l, "SVertexes"); },
       "CModelBsp::mfLoadSurfaces: surface 0 lies outside the vertices or indices in resource <bad.dlv>", false},
      {"lightmap number", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 44, 2); },
       "CModelBsp::mfLoadSurfaces: bad lightmap number (2) in resource <bad.dlv>", false},
      {"style range", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 4 * 29, 1); },
       "CModelBsp::mfLoadSurfaces: bad light style range (1) in resource <bad.dlv>", false},
      {"face plane", [](std::vector<SPackMember> &l) { sPoke(l, "SSurfaces", hallFloor + 4 * 31, 100000); },
       "CModelBsp::mfLoadSurfaces: bad plane number (100000) in resource <bad.dlv>", false},
      {"style rectangle", [](std::vector<SPackMember> &l) { sPoke(l, "SLStyles", 4, 127); },
       "CModelBsp::mfLoadLightStyles: bad style rectangle 0 in resource <bad.dlv>", false},
      {"style texels", [](std::vector<SPackMember> &l) { sPoke(l, "SLStyles", 20, 1); },
       "CModelBsp::mfLoadLightStyles: bad style rectangle 0 in resource <bad.dlv>", false},
      // A place whose sum with the size is past an int, which would wrap to
      // inside the lightmap.
      {"style x past an int",
       [](std::vector<SPackMember> &l) {
         sPoke(l, "SLStyles", 4, INT_MAX);
         sPoke(l, "SLStyles", 12, 1);
       },
       "CModelBsp::mfLoadLightStyles: bad style rectangle 0 in resource <bad.dlv>", false},
      {"style y past an int",
       [](std::vector<SPackMember> &l) {
         sPoke(l, "SLStyles", 8, INT_MAX);
         sPoke(l, "SLStyles", 16, 1);
       },
       "CModelBsp::mfLoadLightStyles: bad style rectangle 0 in resource <bad.dlv>", false},
      {"side plane", [](std::vector<SPackMember> &l) { sPoke(l, "SBrushSides", 0, -3); },
       "CModelBsp::mfLoadBrushSides: bad plane number (-3) in resource <bad.dlv>", false},
      {"side texinfo", [](std::vector<SPackMember> &l) { sPoke(l, "SBrushSides", 4, 6); },
       "CModelBsp::mfLoadBrushSides: Bad brushside texinfo", false},
      {"side texinfo below -1", [](std::vector<SPackMember> &l) { sPoke(l, "SBrushSides", 4, -2); },
       "CModelBsp::mfLoadBrushSides: Bad brushside texinfo", false},
      {"brush sides", [](std::vector<SPackMember> &l) { sPoke(l, "SBrushes", 4, 19); },
       "CModelBsp::mfLoadBrushes: bad side range (0) in resource <bad.dlv>", false},
      {"fog brush", [](std::vector<SPackMember> &l) { sPoke(l, "SFog", 64, 3); },
       "CModelBsp::mfLoadFog: fog brushNumber out of range (3) in resource <bad.dlv>", false},
      {"fog brush sides", [](std::vector<SPackMember> &l) { sPoke(l, "SBrushes", 2 * 12 + 4, 5); },
       "CModelBsp::mfLoadFog: fog brush sideNumber out of range (12) in resource <bad.dlv>", false},
      {"leaf face", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafFaces", 8, 25); },
       "CModelBsp::mfLoadLeafFaces: bad surface number", false},
      {"model surfaces", [](std::vector<SPackMember> &l) { sPoke(l, "SModels", 56 + 40, 7); },
       "CModelBsp::mfLoadBModels: bad surface range (19) in resource <bad.dlv>", false},
      {"leaf brush", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafBrushes", 0, 3); },
       "CModelBsp::mfLoadLeafBrushes: bad brush number (3) in resource <bad.dlv>", false},
      {"leaf faces", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafs", 36, 20); },
       "CModelBsp::mfLoadLeafs: bad leaf 0 in resource <bad.dlv>", false},
      {"leaf cluster", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafs", 48, -2); },
       "CModelBsp::mfLoadLeafs: bad leaf 1 in resource <bad.dlv>", false},
      {"leaf area", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafs", 4, 100000); },
       "CModelBsp::mfLoadLeafs: bad leaf 0 in resource <bad.dlv>", false},
      {"leaf marked as node", [](std::vector<SPackMember> &l) { sPoke(l, "SLeafs", 44, -1); },
       "CModelBsp::mfLoadLeafs: bad leaf 0 in resource <bad.dlv>", false},
      {"node plane", [](std::vector<SPackMember> &l) { sPoke(l, "SNodes", 0, 1000); },
       "CModelBsp::mfLoadNodes: bad plane number (1000) in resource <bad.dlv>", false},
      {"node child leaf", [](std::vector<SPackMember> &l) { sPoke(l, "SNodes", 4, -3); },
       "CModelBsp::mfLoadNodes: bad child (-3) in resource <bad.dlv>", false},
      {"node child node", [](std::vector<SPackMember> &l) { sPoke(l, "SNodes", 8, 1); },
       "CModelBsp::mfLoadNodes: bad child (1) in resource <bad.dlv>", false},
      {"node cycle", [](std::vector<SPackMember> &l) { sPoke(l, "SNodes", 8, 0); },
       "CModelBsp::mfLoadNodes: the nodes do not form a tree in resource <bad.dlv>", false},
      // A level that cannot be walked: no tree, or no world model.
      {"no nodes", [](std::vector<SPackMember> &l) { sDrop(l, "SNodes"); },
       "CModelBsp::mfLoadNodes: no nodes in resource <bad.dlv>", false},
      {"nodes short of a record", [](std::vector<SPackMember> &l) { gfFindLump(l, "SNodes")->mData.resize(20); },
       "CModelBsp::mfLoadNodes: no nodes in resource <bad.dlv>", false},
      {"no leaves and no nodes",
       [](std::vector<SPackMember> &l) {
         sDrop(l, "SLeafs");
         sDrop(l, "SNodes");
       },
       "CModelBsp::mfLoadNodes: no nodes in resource <bad.dlv>", false},
      {"no models", [](std::vector<SPackMember> &l) { sDrop(l, "SModels"); },
       "CModelBsp::mfLoadBModels: no world model in resource <bad.dlv>", false},
      // One lightmap past the tables that number them.
      {"lightmap count", [](std::vector<SPackMember> &l) { gfFindLump(l, "SLighting")->mData.resize(49152 * 513); },
       "CModelBsp::mfLoadLighting: 513 lightmaps, more than 512, in resource <bad.dlv>", false},
      {"vis header", [](std::vector<SPackMember> &l) { sPoke(l, "SVisibility", 0, 1000); },
       "CModelBsp::mfLoadVisibility: bad visibility header in resource <bad.dlv>", false},
      {"vis offset", [](std::vector<SPackMember> &l) { sPoke(l, "SVisibility", 8, 1 << 20); },
       "CModelBsp::mfLoadVisibility: row offset out of range (1048576) in resource <bad.dlv>", false},
  };
  for (const SCase &c : table) {
    SCOPED_TRACE(c.what);
    std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
    c.damage(lumps);
    mfWrite("bad.dlv", lumps);
    host().mLog.mEntries.clear();
    size_t before = host().mMemory.mfLiveBlocks();
    CModelBsp *w = mfLoad("bad.dlv");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mbLoaded, 0);
    EXPECT_EQ(gpWorld, nullptr);
    EXPECT_EQ(w->mNumSurfaces, 0);
    EXPECT_EQ(w->mSurfaces.Num(), 0);
    // The header's faults end the load at once; a damaged lump is reported
    // and then the whole level is dropped.
    auto has = [&](CHostLog::EKind kind, const char *text) {
      for (auto &e : host().mLog.mEntries)
        if (e.mKind == kind && e.mText == text && (kind != CHostLog::LK_Log || e.mLevel == 3))
          return true;
      return false;
    };
    EXPECT_TRUE(has(c.logged ? CHostLog::LK_Log : CHostLog::LK_Error, c.message)) << host().mLog.mfAll();
    EXPECT_EQ(has(CHostLog::LK_Log, "LoadBSPModel: <bad.dlv> is damaged and was not loaded\n"), !c.logged)
        << host().mLog.mfAll();
    CModel::mfClearAll();
    gfResCacheReset();
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), before) << host().mMemory.mfReport();
  }
}

// A style rectangle's number runs from 0 to 255 (the host's table): each
// edge of the static and dynamic groups loads with its number, on its
// surface; one past either end is a damaged file, reported, and
// the level does not load.
TEST_F(LevelTest, StyleNumbersLoadFromZeroTo255)
{
  const struct
  {
    int style;
    bool loads;
  } cases[] = {{0, true}, {127, true}, {128, true}, {255, true}, {256, false}, {-1, false}, {INT_MIN, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.style);
    std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
    sPoke(lumps, "SLStyles", 0, c.style);
    mfWrite("styled.dlv", lumps);
    host().mLog.mEntries.clear();
    CModelBsp *w = mfLoad("styled.dlv");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mbLoaded, c.loads ? 1 : 0);
    EXPECT_EQ(host().mLog.mfHas(CHostLog::LK_Error,
                                "CModelBsp::mfLoadLightStyles: bad style rectangle 0 in resource <styled.dlv>"),
              !c.loads)
        << host().mLog.mfAll();
    if (c.loads) {
      ASSERT_EQ(w->mLightStyles.Num(), 1);
      EXPECT_EQ(w->mLightStyles[0].mStyle, c.style);
      EXPECT_EQ(w->mLightStyles[0].mX, 4);
      EXPECT_EQ(w->mSurfaces[4].mpStyles, &w->mLightStyles[0]);
    }
    CModel::mfClearAll();
    gfResCacheReset();
  }
}

// Lumps that may be absent leave their part of the level empty.
TEST_F(LevelTest, AbsentOptionalLumpsLeaveTheirPartEmpty)
{
  std::vector<SPackMember> lumps = gfBuildLevelLumps(mfTwoRooms());
  for (const char *l : {"SLighting", "SLStyleData", "SFog", "SVisibility", "SGridPoints", "SObjects"})
    sDrop(lumps, l);
  mfWrite("bare.dlv", lumps);
  CModelBsp *w = mfLoad("bare.dlv");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  EXPECT_EQ(w->mNumLightmaps, 0);
  EXPECT_EQ(w->mLightStyles.Num(), 0);
  EXPECT_EQ(w->mSurfaces[4].mNumStyles, 0);
  EXPECT_EQ(w->mNumFogs, 0);
  EXPECT_EQ(w->mSurfaces[10].mFog, 0);
  EXPECT_EQ(w->mpVisData, nullptr);
  EXPECT_EQ(w->mNumGridPoints, 0);
  EXPECT_EQ(w->mpObjects, nullptr);
  // Without lightmaps every surface takes the default lightmap.
  EXPECT_EQ(w->mSurfaces[0].mLightmap, -2);
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
}

// Without video, the lighting, fog and grid lumps are not read.
TEST_F(LevelTest, NoVideoSkipsLightingFogAndGrid)
{
  gSystemInfo.mNoVideo = 1;
  CModelBsp *w = mfWriteAndLoad(mfTwoRooms());
  gSystemInfo.mNoVideo = 0;
  ASSERT_TRUE(w && w->mbLoaded);
  EXPECT_EQ(w->mNumLightmaps, 0);
  EXPECT_EQ(w->mNumFogs, 0);
  EXPECT_EQ(w->mSurfaces[10].mFog, 0);
  EXPECT_EQ(w->mNumGridPoints, 0);
  EXPECT_EQ(w->mNumSurfaces, 25);
}

// The sample level the build writes loads whole.
TEST_F(LevelTest, TheSampleLevelLoads)
{
  std::string path = gfBinDir() + "/../data/Levels/sample.dlv";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(gfReadFileBytes(path, bytes)) << path;
  ASSERT_TRUE(gfWriteFileBytes(mDir + "/Levels/sample.dlv", bytes));
  gfInstallCurvePatchOps(); // the vault is built, as in the package
  CModelBsp *w = mfLoad("sample.dlv");
  ASSERT_TRUE(w && w->mbLoaded) << host().mLog.mfAll();
  // Seven rooms (the sky zone's, the doorway to the annex and the pool's
  // pit among them), each a leaf; the pool's fog and the water's; the door.
  EXPECT_EQ(w->mNumLeafs, 7);
  EXPECT_EQ(w->mNumFogs, 2);
  EXPECT_EQ(w->mNumSubModels, 2);
  // Every lightmap block the writer computed for the description is loaded.
  std::vector<uint8_t> text;
  ASSERT_TRUE(gfReadFileBytes(std::string(SOURCE_DIR) + "/data/Levels/sample.txt", text));
  SLevelDesc desc;
  std::string error;
  ASSERT_TRUE(gfParseLevelText(std::string(text.begin(), text.end()), &desc, &error)) << error;
  std::vector<SPackMember> lumps = gfBuildLevelLumps(desc, &error);
  SPackMember *lighting = gfFindLump(lumps, "SLighting");
  ASSERT_NE(lighting, nullptr);
  EXPECT_GE(lighting->mData.size(), 2u * 49152);
  EXPECT_EQ(w->mNumLightmaps, (int)(lighting->mData.size() / 49152));
  EXPECT_EQ(host().mLog.mfCount(CHostLog::LK_Error), 0) << host().mLog.mfAll();
  int patches = 0;
  for (int i = 0; i < w->mNumSurfaces; i++)
    patches += w->mSurfaces[i].mpElement && w->mSurfaces[i].mpElement->mType == ERE_CurvePatch;
  EXPECT_EQ(patches, 1);
  // The four lamps' coronas, the sky zone's camera, the tree and the
  // terrain are made here without their scripts, so without a client
  // effect stage.
  std::vector<std::string> lines;
  for (auto &e : host().mLog.mEntries)
    if (e.mKind == CHostLog::LK_Warning || (e.mKind == CHostLog::LK_Log && e.mLevel <= 3))
      lines.push_back(e.mText);
  std::vector<std::string> want(3, "World effect 'Flares/lamp' hasn't ClientEffect stage (ignoring)\n");
  want.push_back("World effect 'Flares/lampc' hasn't ClientEffect stage (ignoring)\n");
  want.push_back("World effect 'Trees/oak' hasn't ClientEffect stage (ignoring)\n");
  want.push_back("World effect 'Terrain/sample' hasn't ClientEffect stage (ignoring)\n");
  want.push_back("World effect 'Sky/Zone' hasn't ClientEffect stage (ignoring)\n");
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

} // namespace
