// Text: wrapping and measuring a table of texts into the static line tables,
// and printing as queued glyph quads: places, texture rectangles, colours and
// the host's text cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Effector.h"
#include "EfRecords.h"
#include "Names.h"
#include "NullRender.h"
#include "REClientPoly.h"
#include "TestHost.h"

namespace {

// Every glyph 6 x 12 (an advance of 8 with the spacing); glyph i's
// rectangle starts at (10 i, 20) in a 256 x 256 texture.
class Fonts : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    CEffector::mfInit();
    mpR = new CNullRender3D;
    gRenderer = mpR;
    mpR->mScreenWidth = 100;
    mpR->mScreenHeight = 80;
    SFont &f = mpR->mFonts[0];
    memset(&f, 0, sizeof(f));
    f.mpFontEf = CEffector::mfAlloc(EEF_2D, -1);
    f.mInvTexWidth = f.mInvTexHeight = 1.0f / 256;
    f.mLineHeight = 12;
    f.mCharSpacing = 2;
    f.mSpaceWidth = 4;
    f.mNumGlyphs = 94;
    for (int i = 0; i < 94; i++)
      f.mGlyphs[i] = {(int16_t)(10 * i), 20, 6, 12};
    mpR->mCurFont = 0;
    gSystemInfo.mTextX = &mX;
    gSystemInfo.mTextY = &mY;
    gNumClientPolys2D = 0;
  }
  void TearDown() override
  {
    gNumClientPolys2D = 0;
    gRenderer = nullptr;
    delete mpR;
    CEffector::mfShutdown();
    CName::mfFreeTable();
    HostTest::TearDown();
  }
  std::vector<std::string> mfLines(char **lines)
  {
    std::vector<std::string> v;
    for (int i = 0; lines && lines[i]; i++)
      v.push_back(lines[i]);
    return v;
  }
  // The queued glyph quads: top-left corner, colour and s, t of the corner.
  struct SQuad
  {
    float x, y;
    uint32_t mColor;
    float s, t;
  };
  std::vector<SQuad> mfQuads()
  {
    std::vector<SQuad> v;
    for (int i = 0; i < gNumClientPolys2D; i++) {
      const SClientPolyVert2D &c = gClientPolys2D[i].mVerts[0];
      v.push_back({c.x, c.y, c.mColor, c.s, c.t});
    }
    return v;
  }

  CNullRender3D *mpR = nullptr;
  int mX = 0, mY = 0;
};

} // namespace

TEST_F(Fonts, WrapsAndMeasuresATableOfTexts)
{
  const std::string longWord(15, 'A'), twelve(12, 'A');
  const struct
  {
    std::string text;
    std::vector<std::string> lines;
    int widest;
  } cases[] = {
      {"AB", {"AB"}, 16},
      {"AB\nCD", {"AB", "CD"}, 16},
      {"A\rB", {"A\rB"}, 16},
      {"\\c7/0/0/7|AB", {"\\c7/0/0/7|AB"}, 16},
      {"A\\t50|B", {"A\\t50|B"}, 58},
      {"A\\xB", {"A\\xB"}, 32},                    // the backslash is a glyph
      {longWord, {twelve, "AA"}, 96},              // the 13th character is lost
      {"AAAAA AAAAAAAA", {"AAAAA", "AAAAAAAA"}, 100}, // broken at the space
      {"AB\\c7/0", {"AB\\c7/0"}, 16},              // an unterminated escape
      {"\\c7/0\nAB", {"\\c7/0", "AB"}, 16},        // an escape ends at a newline
      {"A B", {"A B"}, 20},
      {"", {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    int widest = -1, height = -1;
    EXPECT_EQ(mfLines(mpR->mfWrapText(c.text.c_str(), 0, &widest)), c.lines);
    EXPECT_EQ(widest, c.widest);
    EXPECT_EQ(mfLines(mpR->mfMeasureText(c.text.c_str(), 0, &widest, &height)), c.lines);
    EXPECT_EQ(widest, c.widest);
    EXPECT_EQ(height, 12 * (int)c.lines.size());
  }
  // Wrapping starts at the cursor, measuring at 0.
  mX = 50;
  EXPECT_EQ(mfLines(mpR->mfWrapText("AAAAAAA", 0, nullptr)), (std::vector<std::string>{"AAAAAA"}));
  EXPECT_EQ(mfLines(mpR->mfMeasureText("AAAAAAA", 0, nullptr, nullptr)), (std::vector<std::string>{"AAAAAAA"}));
}

// Beyond 39 lines or 4095 bytes of line text the text is cut, never written
// past the tables.
TEST_F(Fonts, TextsBeyondTheTablesAreCut)
{
  std::string many;
  for (int i = 0; i < 100; i++)
    many += "A\n";
  EXPECT_EQ(mfLines(mpR->mfWrapText(many.c_str(), 0, nullptr)).size(), 39u);
  std::string wide;
  for (int i = 0; i < 600; i++)
    wide += "\\c7/7/7/7|"; // escapes take no width: one line of 6000 bytes
  std::vector<std::string> lines = mfLines(mpR->mfMeasureText(wide.c_str(), 0, nullptr, nullptr));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4095u);
  // Many short lines fill the text first.
  std::string cells;
  for (int i = 0; i < 38; i++)
    cells += std::string(200, ' ') + "\n";
  lines = mfLines(mpR->mfWrapText(cells.c_str(), 0, nullptr));
  size_t total = 0;
  for (const std::string &l : lines)
    total += l.size() + 1;
  EXPECT_LE(total, 4096u);
}

TEST_F(Fonts, PrintedGlyphsTakeTheirPlacesAndColours)
{
  mX = 4;
  mY = 10;
  EXPECT_EQ(mpR->mfPrintText("A\\c7/0/0/7|B \\b0/0/255/255|C\\b128|D", 0, 0, 0), 1);
  std::vector<SQuad> q = mfQuads();
  ASSERT_EQ(q.size(), 4u);
  // A: glyph 32 at (320, 20) of the texture.
  EXPECT_FLOAT_EQ(q[0].x, 4);
  EXPECT_FLOAT_EQ(q[0].y, 10);
  EXPECT_FLOAT_EQ(q[0].s, 320.0f / 256);
  EXPECT_FLOAT_EQ(q[0].t, 20.0f / 256);
  EXPECT_EQ(q[0].mColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(q[1].x, 12);
  EXPECT_EQ(q[1].mColor, 0xFF0000FFu); // red
  EXPECT_FLOAT_EQ(q[2].x, 24);          // after a space of 4
  EXPECT_EQ(q[2].mColor, 0xFFFF0000u);  // blue
  EXPECT_EQ(q[3].mColor, 0xFFFF0080u);  // red 128, the rest kept
  const SClientPolyVert2D &far = gClientPolys2D[0].mVerts[2];
  EXPECT_FLOAT_EQ(far.x, 10);
  EXPECT_FLOAT_EQ(far.y, 22);
  EXPECT_FLOAT_EQ(far.s, 326.0f / 256);
  EXPECT_FLOAT_EQ(far.t, 32.0f / 256);
  // The cursor ends after the last glyph, on the next line.
  EXPECT_EQ(mX, 40);
  EXPECT_EQ(mY, 22);
}

TEST_F(Fonts, EscapesTabsAndOutOfRangeValues)
{
  mpR->mScreenWidth = 200;
  const struct
  {
    const char *text;
    float x;
    uint32_t color;
  } cases[] = {
      {"\\t100|A", 100, 0xFFFFFFFFu},
      {"\\b300/-5/0/999|A", 0, 0xFF0000FFu}, // clamped
      {"\\c9/0/0/7|A", 0, 0xFF0000FFu},
      {"\\zA", 0, 0xFFFFFFFFu},        // the backslash glyph first
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    gNumClientPolys2D = 0;
    mX = mY = 0;
    mpR->mfPrintText(c.text, 0, 0, 0);
    std::vector<SQuad> q = mfQuads();
    ASSERT_FALSE(q.empty());
    EXPECT_FLOAT_EQ(q[0].x, c.x);
    EXPECT_EQ(q.back().mColor, c.color);
  }
  // An unterminated escape runs to the end of the text: nothing of it is drawn.
  gNumClientPolys2D = 0;
  mpR->mfPrintText("\\c7/0/0/7A", 0, 0, 0);
  EXPECT_EQ(gNumClientPolys2D, 0);
  gNumClientPolys2D = 0;
  mpR->mfPrintText("\\zA", 0, 0, 0);
  EXPECT_EQ(gNumClientPolys2D, 3); // the backslash, then z and A as they are
  EXPECT_FLOAT_EQ(gClientPolys2D[0].mVerts[0].s, 10.0f * ('\\' - 33) / 256);
}

TEST_F(Fonts, PlacementFlagsAndTheRightLimit)
{
  // Flag 2: the block ends above the cursor, which stays at its top.
  mX = 0;
  mY = 60;
  mpR->mfPrintText("A\nB", 2, 0, 0);
  std::vector<SQuad> q = mfQuads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].y, 36);
  EXPECT_FLOAT_EQ(q[1].y, 48);
  EXPECT_EQ(mY, 36);

  // Flag 4: centred on the screen (100 x 80) from a cursor at 0, 0.
  gNumClientPolys2D = 0;
  mX = mY = 0;
  mpR->mfPrintText("AA", 4, 0, 0);
  q = mfQuads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].x, 42);
  EXPECT_FLOAT_EQ(q[0].y, 34);

  // Flag 8: each line centred by its own width.
  gNumClientPolys2D = 0;
  mX = mY = 0;
  mpR->mfPrintText("A\nAAA", 8, 0, 0);
  q = mfQuads();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[0].x, 46);
  EXPECT_FLOAT_EQ(q[1].x, 38);
  EXPECT_FLOAT_EQ(q[1].y, 12);

  // A right limit prints the first line only, up to the limit.
  gNumClientPolys2D = 0;
  mX = mY = 0;
  mpR->mfPrintText("AAAA\nBBBB", 0, 20, 0);
  EXPECT_EQ(gNumClientPolys2D, 3);
  EXPECT_EQ(mX, 24);

  // A font without an effector prints nothing and logs nothing.
  gNumClientPolys2D = 0;
  mpR->mFonts[0].mpFontEf = nullptr;
  EXPECT_EQ(mpR->mfPrintText("A", 0, 0, 0), 1);
  EXPECT_EQ(gNumClientPolys2D, 0);
  EXPECT_FALSE(host().mLog.mfHas(CHostLog::LK_Log, "NULL effector"));
}

TEST_F(Fonts, DrawCharScalesTheGlyph)
{
  SColorF green(0, 1, 0, 1);
  EXPECT_EQ(mpR->mfDrawChar('A', 5, 6, &green, 2, 1.5f), 12);
  EXPECT_EQ(mpR->mfDrawChar('A', 5, 6, &green, 1, 1), 6);
  EXPECT_EQ(mpR->mfDrawChar(200, 0, 0, &green, 1, 1), 6); // outside the font: glyph 0
  ASSERT_EQ(gNumClientPolys2D, 3);
  const SClientPolyVert2D &far = gClientPolys2D[0].mVerts[2];
  EXPECT_FLOAT_EQ(far.x, 17);
  EXPECT_FLOAT_EQ(far.y, 24);
  EXPECT_EQ(far.mColor, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(gClientPolys2D[2].mVerts[0].s, 0);
}
