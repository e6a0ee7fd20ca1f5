// The 15-bit inverse colour map of paletted uploads: every cell holds the
// first palette entry nearest (squared distance over bytes 0 to 2) to the
// cell's colour, byte k = its 5-bit field x 8 + 4. Each palette below is
// checked cell by cell against a plain search of all 256 entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "HostMemory.h"
#include "TexImage.h"
#include "TexPic.h"
#include "TestHost.h"

namespace {

uint8_t sNearest(const uint8_t *palette, int c)
{
  const int v[3] = {(c & 31) * 8 + 4, ((c >> 5) & 31) * 8 + 4, ((c >> 10) & 31) * 8 + 4};
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 256; i++) {
    long d = 0;
    for (int k = 0; k < 3; k++)
      d += (long)(palette[4 * i + k] - v[k]) * (palette[4 * i + k] - v[k]);
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return (uint8_t)best;
}

struct SPaletteCase
{
  const char *mName;
  std::vector<uint8_t> mPalette;
};

std::vector<SPaletteCase> sCases()
{
  std::vector<SPaletteCase> cases;
  auto add = [&cases](const char *name) -> std::vector<uint8_t> & {
    cases.push_back({name, std::vector<uint8_t>(1024, 255)});
    return cases.back().mPalette;
  };
  std::mt19937 rng(11);
  {
    std::vector<uint8_t> &p = add("random");
    for (int i = 0; i < 1024; i++)
      p[(size_t)i] = (uint8_t)rng();
  }
  // All black: entry 0 wins every cell.
  {
    std::vector<uint8_t> &p = add("one colour");
    for (int i = 0; i < 256; i++)
      p[4 * (size_t)i] = p[4 * (size_t)i + 1] = p[4 * (size_t)i + 2] = 0;
  }
  // Entries on the cells' colours themselves, twice over: the first copy
  // wins, and cells halfway between two greys tie.
  {
    std::vector<uint8_t> &p = add("grey ramp twice");
    for (int i = 0; i < 256; i++)
      p[4 * (size_t)i] = p[4 * (size_t)i + 1] = p[4 * (size_t)i + 2] = (uint8_t)((i & 127) * 2);
  }
  // Four colours at the cube's corners, the rest a duplicate of the last:
  // the later duplicates never win.
  {
    std::vector<uint8_t> &p = add("few corners");
    const uint8_t corners[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 255}, {255, 255, 255}};
    for (int i = 0; i < 256; i++)
      memcpy(&p[4 * (size_t)i], corners[i < 4 ? i : 3], 3);
  }
  // Entries exactly between two cells (byte values 8n): distances tie across
  // neighbouring entries and blocks.
  {
    std::vector<uint8_t> &p = add("on the cell borders");
    for (int i = 0; i < 256; i++) {
      p[4 * (size_t)i] = (uint8_t)(8 * (rng() % 32));
      p[4 * (size_t)i + 1] = (uint8_t)(8 * (rng() % 32));
      p[4 * (size_t)i + 2] = (uint8_t)(8 * (rng() % 32));
    }
  }
  // A tight cluster in one corner and one far entry.
  {
    std::vector<uint8_t> &p = add("cluster");
    for (int i = 0; i < 255; i++) {
      p[4 * (size_t)i] = (uint8_t)(rng() % 12);
      p[4 * (size_t)i + 1] = (uint8_t)(rng() % 12);
      p[4 * (size_t)i + 2] = (uint8_t)(rng() % 12);
    }
    p[1020] = 250, p[1021] = 3, p[1022] = 128;
  }
  // Black through blue to white: long runs sharing byte 0 or bytes 1 and 2.
  {
    std::vector<uint8_t> &p = add("heat ramp");
    for (int i = 0; i < 256; i++) {
      p[4 * (size_t)i] = (uint8_t)(i < 86 ? 0 : i < 171 ? 3 * (i - 85) : 255);
      p[4 * (size_t)i + 1] = (uint8_t)(i < 171 ? 0 : 3 * (i - 170));
      p[4 * (size_t)i + 2] = (uint8_t)(i < 86 ? 3 * i : 255);
    }
  }
  // One byte 0 for all, the others random; then one byte 1 and 2 for all.
  {
    std::vector<uint8_t> &p = add("one byte 0");
    for (int i = 0; i < 256; i++) {
      p[4 * (size_t)i] = 100;
      p[4 * (size_t)i + 1] = (uint8_t)rng();
      p[4 * (size_t)i + 2] = (uint8_t)rng();
    }
  }
  {
    std::vector<uint8_t> &p = add("one byte 1 and 2");
    for (int i = 0; i < 256; i++) {
      p[4 * (size_t)i] = (uint8_t)rng();
      p[4 * (size_t)i + 1] = 60;
      p[4 * (size_t)i + 2] = 200;
    }
  }
  return cases;
}

TEST(InverseMap, EveryCellHoldsTheFirstNearestEntry)
{
  for (const SPaletteCase &c : sCases()) {
    std::vector<uint8_t> map(TEX_INVERSE_MAP, 0xAA);
    gfBuildInverseMap(c.mPalette.data(), map.data());
    int wrong = 0;
    for (int cell = 0; cell < TEX_INVERSE_MAP; cell++)
      if (map[(size_t)cell] != sNearest(c.mPalette.data(), cell) && wrong++ < 5)
        ADD_FAILURE() << c.mName << ": cell " << cell << " holds " << (int)map[(size_t)cell] << ", nearest is "
                      << (int)sNearest(c.mPalette.data(), cell);
    EXPECT_EQ(wrong, 0) << c.mName;
  }
}

// Hand-worked cells of the four-corner palette: cell 0 (4, 4, 4) is black;
// cell 31 (252, 4, 4) red; cell 0x7FE0 (4, 252, 252) cyan; the last cell
// white; cell 15 | 15 << 5 | 15 << 10 (124, 124, 124) is 3 x 124^2 from black
// and 3 x 131^2 from white: black.
TEST(InverseMap, FourCornersByHand)
{
  const std::vector<SPaletteCase> cases = sCases();
  const uint8_t *p = cases[3].mPalette.data();
  std::vector<uint8_t> map(TEX_INVERSE_MAP);
  gfBuildInverseMap(p, map.data());
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[31], 1);
  EXPECT_EQ(map[0x7FE0], 2);
  EXPECT_EQ(map[0x7FFF], 3);
  EXPECT_EQ(map[15 | 15 << 5 | 15 << 10], 0);
  EXPECT_EQ(map[16 | 16 << 5 | 16 << 10], 3);
}

// A record's map is made only when read, from the palette last packed, and
// is made again after the palette changes: steps of pack (palette case
// packed), read (the map compared with the plain search) or unchanged (the
// map must still be the one made before).
TEST(InverseMap, RecordMapFollowsItsPackedPalette)
{
  CTestHost host;
  const std::vector<SPaletteCase> cases = sCases();
  struct SStep
  {
    char mWhat;  // 'p' pack, 'r' read
    int mCase;   // palette packed, or whose map the read must give
    bool mSame;  // a read: the same block as the read before
  };
  const struct
  {
    const char *mName;
    std::vector<SStep> mSteps;
  } table[] = {
      {"packed, not read: no map", {{'p', 0, false}}},
      {"read once", {{'p', 0, false}, {'r', 0, false}}},
      {"read twice: made once", {{'p', 0, false}, {'r', 0, false}, {'r', 0, true}}},
      {"same palette again: kept", {{'p', 6, false}, {'r', 6, false}, {'p', 6, false}, {'r', 6, true}}},
      {"another palette: made again", {{'p', 0, false}, {'r', 0, false}, {'p', 6, false}, {'r', 6, false}}},
      {"changed before the first read", {{'p', 0, false}, {'p', 3, false}, {'r', 3, false}}},
  };
  for (const auto &t : table) {
    SCOPED_TRACE(t.mName);
    STexPic pic;
    memset(&pic, 0, sizeof(pic));
    pic.mpPalette = (uint8_t *)gfHostAlloc(TEX_PALETTE_BYTES, "malloc");
    ASSERT_NE(pic.mpPalette, nullptr);
    const uint8_t *last = nullptr;
    for (const SStep &s : t.mSteps) {
      const uint8_t *palette = cases[(size_t)s.mCase].mPalette.data();
      if (s.mWhat == 'p') {
        memcpy(pic.mpPalette, palette, TEX_PALETTE_BYTES);
        ASSERT_TRUE(gfTexPackPalette(&pic));
        continue;
      }
      const uint8_t *map = gfTexInverseMap(&pic);
      ASSERT_NE(map, nullptr);
      if (s.mSame) {
        EXPECT_EQ(map, last);
      }
      int wrong = 0;
      for (int cell = 0; cell < TEX_INVERSE_MAP; cell++)
        wrong += map[cell] != sNearest(palette, cell);
      EXPECT_EQ(wrong, 0);
      last = map;
    }
    if (t.mSteps.size() == 1) {
      EXPECT_EQ(pic.mpInverseMap, nullptr);
    }
    gfHostFree(pic.mpInverseMap);
    gfHostFree(pic.mpPackedPalette);
    gfHostFree(pic.mpPalette);
  }
}

} // namespace
