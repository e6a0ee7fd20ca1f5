// mkseeds: writes the small seed inputs of the fuzz targets (one folder per
// target under the given folder, fuzz/seeds in the checkout).
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../fuzz/FuzzMembers.h"
#include "ImageWriters.h"
#include "MeshWriter.h"
#include "ModelWriter.h"
#include "LevelWriter.h"
#include "PackWriter.h"
#include "TerrainWriter.h"
#include "TexPackWriter.h"
#include "ToolCli.h"

namespace
{
bool sFailed = false;

void sPut(const std::string &root, const std::string &target, const std::string &name, const TBytes &bytes)
{
  std::string dir = root + "/" + target;
  mkdir(root.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  if (!gfToolWrite(dir + "/" + name, bytes))
    sFailed = true;
}
} // namespace

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkseeds [--replace] <folder>   (the checkout's seeds: mkseeds fuzz/seeds)\n"
                 "  --replace  replace read-only files too\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(1, 1);
  if (verdict != TOOL_GO_ON)
    return verdict;
  std::string root = args.mOperands[0];
  SPicture small = gfPatternPicture(5, 3, true), tiny = gfPatternPicture(2, 2);
  TBytes idx = {0, 1, 2, 3, 3, 3, 1, 0, 2, 2, 1, 0, 3, 0, 1}, pal;
  for (int i = 0; i < 4; i++)
    pal.insert(pal.end(), {(uint8_t)(i * 60), (uint8_t)(200 - i * 40), (uint8_t)(i * 17)});
  TBytes pal768 = pal;
  pal768.resize(768, 0);

  sPut(root, "tga", "rgb24.tga", gfWriteTGA(small, 24, false, false));
  sPut(root, "tga", "rle32.tga", gfWriteTGA(small, 32, true, true));
  STgaSpec mapped;
  mapped.mType = 9;
  mapped.mBits = 8;
  mapped.mMapType = 1;
  mapped.mMapBits = 16;
  mapped.mMap = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  mapped.mInterleave = 2;
  sPut(root, "tga", "mapped.tga", gfWriteTGA(mapped, 3, 5, {0, 1, 2, 2, 2, 1, 0, 0, 0, 1, 2, 0, 1, 2, 2}));

  sPut(root, "pcx", "odd.pcx", gfWritePCX(5, 3, idx, pal768));
  sPut(root, "bmp", "rgb24.bmp", gfWriteBMP(small, 24));
  sPut(root, "bmp", "rgba32.bmp", gfWriteBMP(tiny, 32, true));
  sPut(root, "bmp", "rle8.bmp", gfWriteBMP8(5, 3, idx, pal, true));
  sPut(root, "gif", "plain.gif", gfWriteGIF(5, 3, idx, pal));
  SGifSpec inter;
  inter.mInterlaced = true;
  inter.mTransparent = 2;
  sPut(root, "gif", "interlaced.gif", gfWriteGIF(5, 3, idx, pal, inter));
  sPut(root, "dds", "dxt1.dds", gfWriteDDS("DXT1", 8, 4, 2, TBytes(24, 0x5A)));
  sPut(root, "dds", "rgba32.dds", gfWriteDDS32(tiny));
  sPut(root, "dds", "rgb24.dds", gfWriteDDS("RGB24", 2, 2, 1, TBytes(16, 0x33), 8));
  // The texture manager's own DDS reader takes the same files.
  sPut(root, "ddsread", "dxt1.dds", gfWriteDDS("DXT1", 8, 4, 2, TBytes(24, 0x5A)));
  sPut(root, "ddsread", "dxt5.dds", gfWriteDDS("DXT5", 4, 4, 1, TBytes(16, 0xA5)));
  sPut(root, "ddsread", "rgba32.dds", gfWriteDDS32(tiny));
  sPut(root, "ddsread", "rgb24.dds", gfWriteDDS("RGB24", 2, 2, 1, TBytes(16, 0x33), 8));

  // A texture pack with every entry format: 8-bit with the shared and with
  // its own palette, RGB, RGBA, and DXT1 (with levels), DXT3, DXT5 as "_tc".
  TBytes palette(1024);
  for (int i = 0; i < 1024; i++)
    palette[i] = (uint8_t)(i * 7);
  auto entry = gfTexEntryDesc;
  STexEntryDesc own = entry(2, 2, 0, {0, 1, 2, 3});
  own.mOwnPalette = palette;
  sPut(root, "dtx", "formats.dtx",
       gfBuildPack({gfTexPalette(palette), gfTexEntry("shared", entry(4, 2, 0, {0, 1, 2, 3, 4, 5, 6, 7})),
                    gfTexEntry("own", own), gfTexEntry("rgb", entry(2, 1, 2, {1, 2, 3, 4, 5, 6})),
                    gfTexEntry("rgba", entry(1, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}), 2),
                    gfTexEntry("rgb_tc", entry(4, 4, 8, TBytes(24, 0x3C))),
                    gfTexEntry("dxt3_tc", entry(4, 4, 9, TBytes(16, 0x5A))),
                    gfTexEntry("dxt5_tc", entry(8, 4, 10, TBytes(32, 0x96)))}));
  sPut(root, "jpeg", "grey.jpg", gfWriteJPEG(5, 3, 1, idx));
  TBytes rgb;
  for (size_t i = 0; i < small.mRGBA.size(); i += 4)
    rgb.insert(rgb.end(), small.mRGBA.begin() + i, small.mRGBA.begin() + i + 3);
  sPut(root, "jpeg", "rgb.jpg", gfWriteJPEG(5, 3, 3, rgb, 50));
  sPut(root, "png", "rgba.png", gfWritePNG(small));
  SPngDesc ps;
  ps.mColorType = 3;
  ps.mDepth = 2;
  ps.mPalette = pal;
  ps.mTrns = {0, 128};
  ps.mInterlaced = true;
  sPut(root, "png", "palette.png", gfWritePNG(ps, 4, 2, {0x1B, 0xE4}));
  sPut(root, "tiff", "rgb.tif", gfWriteTIFF(tiny, false));
  sPut(root, "tiff", "rgba.tif", gfWriteTIFF(small, true));

  std::vector<SPackMember> members = {{"SHeader", TBytes(24, 7), 0},
                                      {"Text", TBytes(300, 'a'), 2},
                                      {"Mixed", idx, 2}};
  sPut(root, "resfile", "mixed.dpk", gfBuildPack(members));
  sPut(root, "resfile", "one.dpk", gfBuildPack({{"m", {1, 2, 3}, 0}}));

  // Motion models and animations as member records (see fuzz/FuzzMembers.h).
  SDmdModel figure = gfFigureModel();
  sPut(root, "dmd", "figure.bin", gfFuzzEncodeMembers(gfDmdMembers(figure), kFuzzDmdNames, 13));
  figure.mHeaderSize = 164;
  figure.mBoneLayout = 284;
  figure.mScale = 2;
  sPut(root, "dmd", "figure284.bin", gfFuzzEncodeMembers(gfDmdMembers(figure), kFuzzDmdNames, 13));
  // Mesh models, after the byte that picks the vertex type: the pyramid in
  // three frames, and one with two skins.
  auto mesh = [](uint8_t type, const SDmmModel &m) {
    TBytes seed = {type}, members = gfFuzzEncodeMembers(gfDmmMembers(m), kFuzzDmmNames, 5);
    seed.insert(seed.end(), members.begin(), members.end());
    return seed;
  };
  SDmmModel pyramid = gfPyramidMesh(32, 3, "Textures/marker");
  sPut(root, "dmm", "pyramid.bin", mesh(1, pyramid));
  pyramid = gfPyramidMesh(8, 1, "a");
  pyramid.mSkins.push_back("b");
  sPut(root, "dmm", "pyramid1.bin", mesh(7, pyramid));
  SAnimSetDesc anims = gfFigureAnimations(), aliases = gfFigureAliases();
  anims.mAliases = aliases.mAliases;
  anims.mGroups = aliases.mGroups;
  TBytes dma = {1};
  TBytes encoded = gfFuzzEncodeMembers(gfDmaMembers(anims), kFuzzDmaNames, 9);
  dma.insert(dma.end(), encoded.begin(), encoded.end());
  sPut(root, "anim", "figure_dma.bin", dma);
  std::string dms = gfDmsText(anims);
  TBytes script = {0};
  script.insert(script.end(), dms.begin(), dms.end());
  sPut(root, "anim", "figure_dms.bin", script);
  // Playback: start "Walk" looping with events, advance, pose, start "Idle"
  // on layer 2 averaged, advance timed, stop all; then the figure's
  // animations.
  TBytes play = {6, 0, 1, 4, 0, 100, 0xFF, 0xFF, 8 | 1, 1, 3, 0, 0, 0, 0, 0, 0, 5, 1, 1, 0, 0, 0, 0, 0,
                 0, 0, 0x10, 0, 3, 0xFF, 0xFF, 16 | 3, 2, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0, 0, 0, 0, 0, 0};
  play.insert(play.end(), encoded.begin(), encoded.end());
  sPut(root, "playback", "walk_idle.bin", play);

  // Small levels: one room with a pillar and a fog pool; two rooms with a
  // mesh, styles, a door and a curved vault, written as version 50 with
  // tessellated faces.
  SLevelDesc one;
  one.mRooms.push_back(gfLevelRoom("room", {0, 0, 0}, {128, 128, 64}, "w", "f", "c"));
  one.mPillars.push_back({0, {32, 32, 0}, {48, 48, 64}, "p"});
  one.mFogs.push_back({"fog", {0, 0, 0}, {128, 128, 16}});
  sPut(root, "level", "one-room.dlv", gfBuildLevel(one));
  SLevelDesc two = one;
  two.mVersion = 50;
  two.mbTessellated = true;
  two.mRooms.push_back(gfLevelRoom("next", {128, 0, 0}, {256, 128, 64}, "w", "f", "c"));
  two.mRooms[0].mFloorStyles.push_back(SLevelStyle());
  two.mSubModels.push_back({{120, 32, 0}, {136, 64, 48}, "door"});
  SLevelMesh m;
  m.mRoom = 1;
  m.mTex = "mesh";
  m.mPos = {{150, 10, 0}, {170, 10, 0}, {160, 30, 10}};
  m.mIndices = {0, 1, 2};
  two.mMeshes.push_back(m);
  two.mPatches.push_back(gfLevelArch(0, "vault", {16, 16, 32}, {112, 112, 56}));
  sPut(root, "level", "two-rooms.dlv", gfBuildLevel(two));

  // Terrain: a 96 x 96 height map with a hill, its static names after the
  // heights; and a map whose sizes are refused.
  TBytes terrain = gfWriteHeightMap(96, 96, gfTerrainHeights(96, 96, [](int r, int c) {
                                      return gfSampleTerrainHeight(r + 40, c + 40);
                                    }));
  std::string names = gfWriteStaticNames({{"rock", 1}, {"sand", 2}});
  terrain.insert(terrain.end(), names.begin(), names.end());
  sPut(root, "terrain", "hill96.hmp", terrain);
  sPut(root, "terrain", "small.hmp", gfWriteHeightMap(32, 32, gfTerrainHeights(32, 32, gfSampleTerrainHeight)));

  // Element blocks: the first byte is the kind (its value modulo 6) and the
  // render buffer's vertex type (the value divided by 6, modulo 48).
  auto block = [&](const char *name, int kind, int vertexType, const std::string &text) {
    TBytes b(1, (uint8_t)(kind + 6 * vertexType));
    b.insert(b.end(), text.begin(), text.end());
    sPut(root, "elements", name, b);
  };
  block("blend.txt", 0, 3,
        " Orients (0 1 2) Scale = -1 RGBStyle 'Decay' (0 1 2) AlphaStyle 'Decay' (1 0 3) Trace");
  block("beam.txt", 0, 35, " Orients (2) Type = Beam ScalX = 4 ScalY = 2");
  block("anim.txt", 1, 35, " Orients (0 1) Scale = 6");
  block("spray.txt", 2, 3,
        " TotalParticles = 6 Emits = 2 StartPos (1 2 3) Collide 'Plane' { NumSparks = 2 PlaneAxis (0 0 1) "
        "PlaneOffs (0 0 90) } Particle { Polygons Size = 4 Life = 3 StackSize = 3 Squeeze = 2 Move { Type 'Whirl' "
        "{ WaveForm { Type = Sin Amp = 90 Freq = 2 } } Dir (0 0 1) } } Sparks { Lines Life = 2 }");
  block("points.txt", 2, 0, " TotalParticles = 4 Emits = 4 AllowMerge Particle { Points Size = 3 Life = 5 }");
  block("tree.txt", 3, 0,
        " Character = 3 Balance = 0.5 Fullness = 1 BranchSize = 0.2 LeafSize = 0.3 Depth = -0.2 TreeDepth = 12 "
        "Twist (10 40)");
  block("terrain.txt", 4, 0, " TWidth = 96 THeight = 96 HeightMap = t.hmp StaticMap = t.stm MaxDistance = 300");
  block("flare.txt", 5, 0, " Flare = 'fx/corona' RgbStyle 'Fixed' (1 0.5 0.25) ColorScale = 2 EmitType = Poly");
  return sFailed ? TOOL_BAD_INPUT : TOOL_DONE;
}
