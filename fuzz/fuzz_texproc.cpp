// Feeds arbitrary parameter text to every procedure kind the way the effector
// compiler does, then runs frames, binds and paint calls on a texture of the
// size the text asked for, so sizes, counts and coordinates from scripts and
// pointers are all exercised.
#include <cstdint>
#include <cstring>
#include <vector>

#include "BufferProcedure.h"
#include "EfRecords.h"
#include "GlassProcedure.h"
#include "NullRender.h"
#include "Random.h"
#include "SparksProcedure.h"
#include "TestHost.h"
#include "TexPic.h"
#include "WaterProcedure.h"

namespace {

const char *const kKinds[] = {"Water", "WaterPhong", "Sparks", "Glass", "WaterBase", "Unknown"};

// An 8-bit texture of any size the kinds accept, with a palette.
struct STexture
{
  std::vector<uint8_t> mTexels;
  uint32_t mPalette[256];
  STexPic mPic{};
  void mfMake(int w, int h, uint8_t seed)
  {
    mTexels.assign((size_t)w * h, 0);
    for (size_t i = 0; i < mTexels.size(); i++)
      mTexels[i] = (uint8_t)(i * 31 + seed);
    for (int i = 0; i < 256; i++)
      mPalette[i] = 0xFF000000u | (uint32_t)i * 0x010203u;
    mPic = STexPic{};
    mPic.mTexWidth = w;
    mPic.mTexHeight = h;
    mPic.mpPalette = (uint8_t *)mPalette;
    mPic.mpPixels = mTexels.data();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static CTestHost *host = new CTestHost;
  static CNullRender3D *render = new CNullRender3D;
  if (size < 2)
    return 0;
  gRenderer = render;
  gfSRand(data[0]);
  gfProcRebuildTables();
  gfWaterPaintReset();
  gfSparksPaintReset();
  gfGlassPaintReset();
  const char *kind = kKinds[data[0] % 6];
  // An exactly sized copy: any read past the NUL is caught.
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  CTexProcedure *p = CTexProcedure::mfCreate(kind, "fuzz");
  if (p) {
    p->mfLoad(text.data());
    // A second declaration of the same name reloads over the first.
    if (data[0] & 0x40)
      p->mfLoad(text.data() + text.size() / 2);
    STexture tex, glass;
    const bool fits = p->mfSizesUsable();
    tex.mfMake(fits ? p->mWidth : 8, fits ? p->mHeight : 8, data[1]);
    if (p->mType == ETP_Glass && fits) {
      glass.mfMake(p->mWidth, p->mHeight, (uint8_t)(data[1] * 3));
      static_cast<CGlassProcedure *>(p)->mpGlass = &glass.mPic;
    }
    if (p->mType == ETP_Sparks) {
      auto *s = static_cast<CSparksProcedure *>(p);
      s->mBrushKind = (uint8_t)(data[1] % 31);
      s->mBrushMode = data[1] & 7;
      s->mBrushParam4 = data[size - 1];
    }
    if (p->mType == ETP_Water || p->mType == ETP_WaterPhong)
      static_cast<CWaterBaseProcedure *>(p)->mBrushKind = data[1] % 20;
    STexLayer layer{};
    layer.mpTexPic = &tex.mPic;
    for (int f = 0; f < 6; f++) {
      p->mfSetTexture(0.07 * (f + 1), &layer, 0);
      size_t at = (f * 7) % size;
      float x = (float)(int8_t)data[at] * 1.5f, y = (float)data[(at + 1) % size] - 8.0f;
      p->mfPaint(data[(at + 2) % size] & 3, x, y);
      p->mfPaintPoint(data[(at + 3) % size] & 3, y, x);
      p->mfEditDrops(data[(at + 4) % size] & 3, x, y);
      p->mfSetValue((int)x, (int)y, (float)data[at]);
    }
    p->mfReset(3);
    p->mfFrame(0);
  }
  CTexProcedure::mfClearAll();
  host->mLog.mEntries.clear();
  return 0;
}
