// Fuzz target: terrain maps of arbitrary bytes. The input is the height map
// (its sizes also become the script's TWidth and THeight, so the size checks
// are reached); the bytes after its header double as the static map, and
// what follows the heights is the static names' list. Two input bytes choose
// the cover texture's format and the tile size, a third where the camera
// stands and a fourth how the terrain is traced. A terrain that builds is
// walked for a frame, traced through and tested at rest, then freed.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTemp.h"
#include "HostServices.h"
#include "NullRender.h"
#include "RETerrain.h"
#include "CurvWorld.h"
#include "ConsoleVars.h"
#include "SystemInfo.h"
#include "TexPic.h"
#include "View.h"

namespace
{
// Answers every texture load with one cover record; its pixels are made
// again before each input.
class CFuzzRender : public CNullRender3D
{
public:
  STexPic mCover;
  STexPic *mfLoadTexture(const char *, uint32_t, int, int) override { return &mCover; }
};

void sWrite(const std::string &path, const uint8_t *data, size_t size)
{
  if (FILE *f = fopen(path.c_str(), "wb")) {
    if (size)
      fwrite(data, 1, size, f);
    fclose(f);
  }
}

int32_t sInt(const uint8_t *p)
{
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

void sMakeCover(CFuzzRender *r, uint8_t kind)
{
  gfHostFree(r->mCover.mpPixels);
  memset(&r->mCover, 0, sizeof(r->mCover));
  static const uint32_t kFlags[4] = {0, FT_DXT1, FT_DXT3, FT_DXT5};
  r->mCover.mTexWidth = r->mCover.mTexHeight = 16 << (kind & 1);
  r->mCover.mTexFlags = kFlags[(kind >> 1) & 3];
  size_t bytes = (size_t)r->mCover.mTexWidth * r->mCover.mTexHeight * 4;
  // Compressed sizes that do and do not cover every level.
  r->mCover.mCompressedSize = r->mCover.mTexFlags ? (int)(bytes >> (1 + ((kind >> 3) & 3))) : 0;
  r->mCover.mpPixels = (uint8_t *)gfHostAlloc(bytes, "malloc");
  if (r->mCover.mpPixels)
    memset(r->mCover.mpPixels, kind, bytes);
}

// Four moves of a point or of a box, and a test at rest at each start with
// or without the nearest plane, as the pick's two low bits say: the kinds
// are the input's to choose, which costs a third of doing all of them.
void sTraces(CRETerrain *t, uint8_t pick)
{
  const float ends[4][2][3] = {{{10, 10, 500}, {10, 10, -500}},
                               {{-50, -50, 80}, {400, 300, -20}},
                               {{300, 20, 5}, {-20, 250, 5}},
                               {{64, 64, 30}, {64, 64, 30}}};
  const int box = pick & 1;
  for (const auto &e : ends) {
    STraceWork tw;
    memset(&tw, 0, sizeof(tw));
    for (int i = 0; i < 8; i++)
      for (int k = 0; k < 3; k++)
        tw.mOffsets[i][k] = box ? ((i >> k) & 1 ? 16.0f : -16.0f) : 0.0f;
    for (int k = 0; k < 3; k++) {
      tw.mBoxMins[k] = (e[0][k] < e[1][k] ? e[0][k] : e[1][k]) - 16;
      tw.mBoxMaxs[k] = (e[0][k] > e[1][k] ? e[0][k] : e[1][k]) + 16;
    }
    STraceResult r;
    memset(&r, 0, sizeof(r));
    r.mFraction = 1;
    t->mfTrace(&tw, e[0], e[1], &r, !box);
    SPatchPlane *plane = nullptr;
    float depth = 0;
    if (pick & 2)
      t->mfPositionTest(&tw, e[0], &plane, &depth);
    else
      t->mfPositionTest(&tw, e[0], nullptr, nullptr);
  }
}

// A side past two sectors runs the same code over more of them, at two and
// a quarter times the cost for three: such a map is cut to two (its header
// says so), and the camera stands near or far so that sectors still lie at
// every distance that chooses their detail.
enum { FUZZ_TERRAIN_SIDE = 2 * TERRAIN_SECTOR_CELLS };
const float kCameras[4][3] = {{0.5f, 0.5f, 40}, {0, 0, 40}, {-2, -1, 60}, {-6, -6, 20}};

// The sector tree has 8,191 nodes at its full depth, built for every input
// however small the terrain: a quarter of the target's time. Four levels
// run the same code: sectors still fall into leaves and stop at splits.
enum { FUZZ_TREE_DEPTH = 4 };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CHost *host = nullptr;
  static CFuzzRender *render = nullptr;
  static std::string dir;
  if (!host) {
    host = new CHost;
    dir = gfFuzzTempDir() + "/terrain";
    mkdir(dir.c_str(), 0755);
    host->mfSetDataFolder(dir);
    gTerrainTreeDepth = FUZZ_TREE_DEPTH;
    gfCopySystemInfo(host->mInfo);
    render = new CFuzzRender;
    memset(&render->mCover, 0, sizeof(render->mCover));
  }
  if (size < 8 || size > (1u << 22))
    return 0;
  gRenderer = render;
  // A side whose heights the input cannot hold only reaches the refusal of
  // a short or mismatched map; the first whole-sector side past the largest
  // the input can fill reaches both, without a table and grid of a million
  // cells being built for it first.
  int fill = (int)sqrt((double)((size - 8) / 4));
  int most = (fill / 32 + 1) * 32;
  most = most > 1024 ? 1024 : most;
  int w = sInt(data), h = sInt(data + 4);
  w = w < -64 ? -64 : w > most ? most : w;
  h = h < -64 ? -64 : h > most ? most : h;
  if (w > FUZZ_TERRAIN_SIDE || h > FUZZ_TERRAIN_SIDE) {
    static std::vector<uint8_t> cut;
    cut.assign(data, data + size);
    w = w > FUZZ_TERRAIN_SIDE ? FUZZ_TERRAIN_SIDE : w;
    h = h > FUZZ_TERRAIN_SIDE ? FUZZ_TERRAIN_SIDE : h;
    memcpy(cut.data(), &w, 4);
    memcpy(cut.data() + 4, &h, 4);
    data = cut.data();
  }
  sWrite(dir + "/f.hmp", data, size);
  size_t cells = w > 0 && h > 0 ? (size_t)w * (size_t)h : 0;
  size_t heights = 8 + 4 * cells;
  size_t statics = size - 8 < cells ? size - 8 : cells;
  sWrite(dir + "/f.stm", data + 8, statics);
  sWrite(dir + "/f.txt", heights < size ? data + heights : data, heights < size ? size - heights : 0);
  uint8_t kind = size > 9 ? data[8] : 0, wrap = size > 9 ? data[9] : 0;
  sMakeCover(render, kind);

  char script[256];
  snprintf(script, sizeof(script),
           "TWidth = %d THeight = %d HeightMap = f.hmp StaticMap = f.stm CoverTex = cover CoverWrap = %d "
           "Lightmap = light WaterLevel = 2",
           w, h, (int)wrap - 8);
  CRETerrain *t = gfNewTerrain();
  if (t) {
    t->mfCompile(nullptr, script);
    if (t->mSectorGrid.Num()) {
      CV_r_NoCull.mVarInt = 1;
      const float *at = kCameras[size > 10 ? data[10] & 3 : 0];
      gCurView.mOrigin = SVector3(at[0] * (float)t->mTWidth, at[1] * (float)t->mTHeight, at[2]);
      t->mfPrepare();
      CV_r_NoCull.mVarInt = 0;
      sTraces(t, size > 11 ? data[11] : 0);
    }
    delete t;
  }
  gfResetTerrainGlobals();
  gRenderer = nullptr;
  // A log that grew from input to input would make every input look like a
  // leak to the fuzzer, which then runs it again under the leak check.
  host->mLog.mEntries.clear();
  return 0;
}
