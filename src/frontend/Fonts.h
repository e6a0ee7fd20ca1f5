// Font loading and glyph lookup of the text code (Fonts.cpp).
#pragma once

#include "Render3D.h"

// The glyph of character c (c - 33); glyph 0 for a character outside the
// font's glyphs.
const SGlyph &gfFontGlyph(const SFont &f, int c);

// Loads the renderer's four fonts: their effectors and ".ofs" glyph tables;
// 1 when at least one glyph table was read. The backend's open and its full
// resource free call it.
int gfLoadFonts(CRender3D *r);
