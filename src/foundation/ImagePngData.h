// What a PNG's image data can give of its picture, for the loader's handling
// of damaged files.
#pragma once

#include <cstdint>

// Whether the image data the file holds could inflate to every row (true
// when the header cannot be read: the decoder refuses such a file itself).
bool gfPngDataCanBeWhole(const uint8_t *data, int length);
// Whether the rows the image data inflates to, read as the decoder reads it
// up to a cut chunk or one that fails its check sum, make a partial picture
// (gfImageRowsWorthAPicture).
bool gfPngDataWorthAPicture(const uint8_t *data, int length);
