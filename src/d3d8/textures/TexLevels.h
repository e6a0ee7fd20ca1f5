// The prepared mip levels of a Direct3D texture record: single levels, the
// 32-bit, height-map and palette-index chains and the compressed chains.
// Each builder makes new levels (overwrite false: the old ones are deleted and
// the bind keys rewritten) or copies into the levels the record holds; every
// one marks all filler columns dirty. The caller's data is never changed:
// each smaller level is made from the level before it.
#pragma once

#include <cstdint>

struct STexPicD3D;

// The power of two for a size: the next one up (a power of two stays), or
// with roundDown the largest one not above it; 0 for sizes of 0 or less.
int gfPow2Size(int size, bool roundDown);

// One level of mTexWidth x mTexHeight: bytes into mLevels8 for bind flags
// 160 or a paletted device texture, 32-bit texels into mLevels32 otherwise.
bool gfStoreLevel(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite);
// The chain from data: 160 goes to the height-map chain, a paletted device
// texture to the index chain, else 32-bit levels until a side reaches 1.
bool gfBuildMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite);
bool gfBuildByteMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite);
// Palette indices down to 1 x 1 through the palette words and inverse map.
bool gfBuildPalMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite);
// Compressed blocks: one level of size bytes, or the chain that total bytes
// hold (a level that would run past them ends the chain).
bool gfStoreCompressedLevel(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite, int size);
bool gfStoreCompressedMips(STexPicD3D *pic, const uint8_t *data, int bindFlags, bool overwrite, int total);
// Bytes of a compressed level of w x h for the record's block format.
int gfCompressedLevelSize(const STexPicD3D *pic, int w, int h);
