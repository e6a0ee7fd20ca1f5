// The filler table: which device format serves each column for every set
// of formats a device may take, with the reports of missing ones; and the
// column each bind-flag byte picks.
#include "D3DTexFixture.h"
#include "TexFillers.h"

namespace
{

// Checks the tables that lead from a texture's format byte to a device format. One test hands sets
// of device formats to the fixture, then reads the filler grid, the per-kind fillers and the log
// left behind. The other reads the byte-to-column table directly; its values 0, 1 and 2 are the
// colour, alpha and bump columns that the first test checks in the grid.
class TexFillersTest : public D3DTexTest
{
};

TEST_F(TexFillersTest, ColumnsTakeTheFormatsInTheirOrder)
{
  const D3DFORMAT none = D3DFMT_UNKNOWN;
  struct Case
  {
    const char *what;
    std::initializer_list<int> formats;
    // Preference is fixed, whatever order the set is listed in: with U5V5L6 named before U8V8, the
    // bump column still expects V8U8.
    D3DFORMAT columns[4]; // colour, alpha, bump, the 8888 column
    // Expected even where 1555 or a format without alpha fills the column: {0565, 0555} gives
    // R5G6B5 for alpha with this note, but no error.
    bool alphaNote;       // "Can't find Pixel formats with alpha components"
    bool noAlpha, noColour;
  } cases[] = {
      {"every format", {PF_8888, PF_1555, PF_4444, PF_0565, PF_0555, PF_BumpU8V8, PF_BumpU5V5L6, PF_Paletted8},
       {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_V8U8, D3DFMT_A8R8G8B8}, false, false, false},
      {"8888 without bump formats", {PF_8888, PF_4444, PF_0565},
       {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, none, D3DFMT_A8R8G8B8}, false, false, false},
      {"16 bits, five-bit bump", {PF_1555, PF_4444, PF_0565, PF_0555, PF_BumpU5V5L6},
       {D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_L6V5U5, none}, false, false, false},
      {"both bump formats take U8V8", {PF_4444, PF_0555, PF_BumpU5V5L6, PF_BumpU8V8},
       {D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_V8U8, none}, false, false, false},
      {"no 4444: 1555 for alpha", {PF_1555, PF_0565, PF_0555},
       {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, none, none}, true, false, false},
      {"no alpha format: 0565 for alpha", {PF_0565, PF_0555}, {D3DFMT_R5G6B5, D3DFMT_R5G6B5, none, none}, true, false,
       false},
      {"0555 alone", {PF_0555}, {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, none, none}, true, false, false},
      {"alpha formats only", {PF_1555, PF_4444}, {none, D3DFMT_A4R4G4B4, none, none}, false, false, true},
      {"compressed and paletted only", {PF_Paletted8, PF_DXT1, PF_DXT3, PF_DXT5}, {none, none, none, none}, true, true,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Entries from the previous set would otherwise be counted in this one's checks.
    host().mLog.mEntries.clear();
    mfFormats(c.formats);
    for (int row = 0; row < TEX_FILLER_ROWS; row++)
      for (int col = 0; col < TEX_FILLER_COLUMNS; col++) {
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
        STexFiller *f = gTexFillers[row][col];
        // Only four columns have an expectation; later ones must be null in each row, and the test
        // on col keeps the index inside the array.
        const D3DFORMAT want = col < 4 ? c.columns[col] : none;
        if (want == none) {
          EXPECT_EQ(f, nullptr);
          continue;
        }
        // Stops the test here, as the next lines read through the pointer.
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->mpFormat, nullptr);
        EXPECT_EQ(f->mpFormat->mFormat, want);
      }
    // One object per format the device takes, over its own record.
    const struct
    {
      ETexFillerKind mKind;
      int mFormat;
    } kinds[] = {{ETF_8888, PF_8888}, {ETF_4444, PF_4444},     {ETF_1555, PF_1555},     {ETF_0565, PF_0565},
                 {ETF_0555, PF_0555}, {ETF_U8V8, PF_BumpU8V8}, {ETF_U5V5L6, PF_BumpU5V5L6}, {ETF_DXT1, PF_DXT1},
                 {ETF_DXT3, PF_DXT3}, {ETF_DXT5, PF_DXT5},     {ETF_Pal8, PF_Paletted8}};
    for (const auto &k : kinds) {
      bool taken = false;
      for (int f : c.formats)
        taken = taken || f == k.mFormat;
      // Kinds and pixel formats are separate enumerations, hence the pairs above.
      STexFiller *f = gTexFillerOfKind[k.mKind];
      EXPECT_EQ(f != nullptr, taken) << k.mKind;
      if (f) {
        // Compares addresses, so a copy of the record with the same format would fail.
        EXPECT_EQ(f->mpFormat, &mpR->mPixelFormats[k.mFormat]) << k.mKind;
      }
    }
    // Counted rather than looked up, so that a note logged twice for one set fails too.
    int notes = 0;
    for (const auto &e : host().mLog.mEntries)
      notes += e.mKind == CHostLog::LK_Log && e.mLevel == 3 && e.mText == "Can't find Pixel formats with alpha components\n";
    EXPECT_EQ(notes, c.alphaNote ? 1 : 0);
    EXPECT_EQ(host().mLog.mfHas(CHostLog::LK_Error, "Can't find alpha pixel formats\n"), c.noAlpha);
    EXPECT_EQ(host().mLog.mfHas(CHostLog::LK_Error, "Can't find color pixel formats\n"), c.noColour);
  }
}

TEST_F(TexFillersTest, BindFlagBytesPickTheirColumn)
{
  // 0xA0 to 0xAF are bump maps, 0x62, 0x65 and 0x56 alpha, the rest colour.
  const struct
  {
    int mByte, mColumn;
  } rows[] = {{0x00, 0}, {0x01, 0}, {0x55, 0}, {0x56, 1}, {0x57, 0}, {0x61, 0}, {0x62, 1}, {0x63, 0},
              {0x64, 0}, {0x65, 1}, {0x66, 0}, {0x9F, 0}, {0xA0, 2}, {0xA1, 2}, {0xA5, 2}, {0xAF, 2},
              {0xB0, 0}, {0xE2, 0}, {0xFF, 0}, {0x26, 0}, {0x52, 0}, {0x6A, 0}};
  for (const auto &r : rows)
    EXPECT_EQ(gTexColumnOfFormat[r.mByte], r.mColumn) << std::hex << r.mByte;
  int counts[3] = {0, 0, 0};
  for (int v = 0; v < 256; v++) {
    // Must stop the test on failure, since the value indexes the three counters next.
    ASSERT_LT(gTexColumnOfFormat[v], 3) << v;
    counts[gTexColumnOfFormat[v]]++;
  }
  // 256 - 16 - 3 leaves 237 colour bytes; the totals catch a wrong byte that the sampled rows
  // miss.
  EXPECT_EQ(counts[0], 256 - 16 - 3);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], 16);
}

} // namespace
