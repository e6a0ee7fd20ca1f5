// The sample font and the glyph-table writer.
#include "FontWriter.h"

#include <cctype>

namespace {

// Five rows of three pixels, left to right, top to bottom ('#' set); lower
// case letters reuse the capitals.
struct SFaceRow
{
  char mChar;
  // Fifteen places without separators: pixel (x, y) is at index 3 * y + x, so the middle of the
  // bottom row is index 13.
  const char *mRows;
};

const SFaceRow kRows[] = {
    {'!', " #  #  #     # "}, {'"', "# ## #         "}, {'#', "# ##### ##### #"}, {'$', " ####  #  ####  "},
    {'%', "# #  #  #  #  # "}, {'&', " # # # # # #  ##"}, {'\'', " #  #          "}, {'(', "  # #  #  #   # "},
    {')', "#    #  #  # #  "}, {'*', "   # # # # #   "}, {'+', "    # ### #    "}, {',', "          #  # "},
    {'-', "      ###      "}, {'.', "             # "}, {'/', "  #  # #  #  #  "}, {'0', "#### ## ## ####"},
    {'1', " # ##  #  # ###"}, {'2', "###  #####  ###"}, {'3', "###  ####  ####"}, {'4', "# ## ####  #  #"},
    {'5', "####  ###  ####"}, {'6', "####  #### ####"}, {'7', "###  #  #  #  #"}, {'8', "#### ##### ####"},
    {'9', "#### ####  ####"}, {':', "    #     #    "}, {';', "    #     # #  "}, {'<', "  # # #   #   #"},
    {'=', "   ###   ###   "}, {'>', "#   #   # # #  "}, {'?', "###  # #     # "}, {'@', " # # #####   ##"},
    {'A', " # # ##### ## #"}, {'B', "## # ### # ### "}, {'C', " ###  #  #   ##"}, {'D', "## # ## ## ### "},
    {'E', "####  ## #  ###"}, {'F', "####  ## #  #  "}, {'G', " ###  # ## # ##"}, {'H', "# ## ##### ## #"},
    {'I', "### #  #  # ###"}, {'J', "  #  #  ## # # "}, {'K', "# ## ### # ## #"}, {'L', "#  #  #  #  ###"},
    {'M', "# ######## ## #"}, {'N', "## # ## ## ## #"}, {'O', " # # ## ## # # "}, {'P', "## # ### #  #  "},
    {'Q', " # # ## #### ##"}, {'R', "## # ### # ## #"}, {'S', " ###   #   ### "}, {'T', "### #  #  #  # "},
    {'U', "# ## ## ## ####"}, {'V', "# ## ## ## # # "}, {'W', "# ## ######## #"}, {'X', "# ## # # # ## #"},
    {'Y', "# ## # #  #  # "}, {'Z', "###  # # #  ###"}, {'[', " ## #  #  #  ##"}, {'\\', "#  #   #   #  #"},
    {']', "##  #  #  # ## "}, {'^', " # # #         "}, {'_', "            ###"}, {'`', "#   #          "},
    {'{', " ## # ##  #  ##"}, {'|', " #  #  #  #  # "}, {'}', "##  #  ## # ## "}, {'~', "    ####       "},
};

// Scans the table, which holds capitals only, so 'a' gets the rows of 'A'. A character without a
// face, such as the space, gives null, which has to be checked before use.
const char *sRows(int c)
{
  if (c >= 'a' && c <= 'z')
    c = toupper(c);
  for (const SFaceRow &r : kRows)
    if (r.mChar == c)
      return r.mRows;
  return nullptr;
}

// Appends the low bytes of v, lowest first: 0x0102 as two bytes gives 02 01. At most 4 bytes,
// since a shift by 32 is undefined.
void sPut(TBytes &out, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; i++)
    out.push_back((uint8_t)(v >> (8 * i)));
}

} // namespace

bool gfSampleGlyphBit(int c, int x, int y)
{
  const char *rows = sRows(c);
  // The range is tested before an index is formed: x = 3 would otherwise read the first pixel of
  // the next row.
  if (!rows || x < 0 || x > 2 || y < 0 || y > 4)
    return false;
  // A row text shorter than its 15 places reads as clear.
  for (int i = 0; i <= 3 * y + x; i++)
    if (!rows[i])
      return false;
  return rows[3 * y + x] == '#';
}

void gfBuildSampleFont(SPicture *pic, std::vector<SGlyphRect> *glyphs)
{
  pic->mWidth = pic->mHeight = SAMPLE_FONT_SIZE;
  pic->mRGBA.assign((size_t)SAMPLE_FONT_SIZE * SAMPLE_FONT_SIZE * 4, 0);
  glyphs->clear();
  const int perRow = SAMPLE_FONT_SIZE / SAMPLE_FONT_CELL_W;
  for (int g = 0; g < SAMPLE_FONT_GLYPHS; g++) {
    const int c = 33 + g;
    // 'A' is 65, so g is 32 and its cell starts at (0, 24): column 32 % 16, row 32 / 16. The last
    // glyph, g = 93, ends at pixel row 71, inside the picture.
    const int cx = (g % perRow) * SAMPLE_FONT_CELL_W, cy = (g / perRow) * SAMPLE_FONT_CELL_H;
    // One clear row above the face; the face is 6 x 10 pixels.
    for (int y = 0; y < 5 * SAMPLE_FONT_SCALE; y++)
      for (int x = 0; x < 3 * SAMPLE_FONT_SCALE; x++) {
        uint8_t *p = pic->mfAt(cx + x, cy + 1 + y);
        // Every texel is white; the face is where alpha is set.
        p[0] = p[1] = p[2] = 255;
        p[3] = gfSampleGlyphBit(c, x / SAMPLE_FONT_SCALE, y / SAMPLE_FONT_SCALE) ? 255 : 0;
      }
    // 7 wide, the 6 pixels of the face and one clear column, and the full cell height. Pushed in
    // character order, so entry g belongs to character 33 + g.
    glyphs->push_back({(int16_t)cx, (int16_t)cy, (int16_t)(3 * SAMPLE_FONT_SCALE + 1), (int16_t)SAMPLE_FONT_CELL_H});
  }
}

// Four bytes of count, then 8 bytes a glyph: 94 glyphs make 756 bytes. count is not checked
// against glyphs.size().
TBytes gfWriteGlyphTable(int32_t count, const std::vector<SGlyphRect> &glyphs)
{
  TBytes out;
  sPut(out, (uint32_t)count, 4);
  for (const SGlyphRect &g : glyphs) {
    sPut(out, (uint16_t)g.x, 2);
    sPut(out, (uint16_t)g.y, 2);
    sPut(out, (uint16_t)g.w, 2);
    sPut(out, (uint16_t)g.h, 2);
  }
  return out;
}
