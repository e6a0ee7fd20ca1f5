// The ".ofs" glyph-table writer and the sample bitmap font, drawn in code: a
// 3 x 5 pixel face for characters 33 to 126, doubled, white on clear.
#pragma once

#include <cstdint>
#include <vector>

#include "ImageWriters.h"

struct SGlyphRect
{
  int16_t x, y, w, h;
};

// Cell and glyph sizes of the sample font in its 128 x 128 picture:
// character c sits in cell c - 33, 16 cells a row.
enum
{
  SAMPLE_FONT_SIZE = 128,
  SAMPLE_FONT_CELL_W = 8,
  SAMPLE_FONT_CELL_H = 12,
  SAMPLE_FONT_GLYPHS = 94,
  SAMPLE_FONT_SCALE = 2,
};

// The picture and the rectangles of characters 33 to 126.
void gfBuildSampleFont(SPicture *pic, std::vector<SGlyphRect> *glyphs);
// Whether pixel (x, y) of the glyph's 3 x 5 face is set (false outside it).
bool gfSampleGlyphBit(int c, int x, int y);

// A glyph table: the count word (given separately, so that a test can write
// a count that disagrees) and the rectangles, little-endian.
TBytes gfWriteGlyphTable(int32_t count, const std::vector<SGlyphRect> &glyphs);
