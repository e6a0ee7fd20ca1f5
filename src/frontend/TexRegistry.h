// The device-free half of a texture manager's name lookup: names normalised
// and split into pack and entry, the slot search of the texture table, and
// the log of used names ("UsedTextures.txt").
#pragma once

#include <cstdint>

#include "TexPic.h"

class CResFile;

enum { TEX_NAME_ROOM = 128 };

// A requested name normalised (extension cut, '/' made '\') and split at its
// first '\' into the pack (directory) part and the entry part.
struct STexName
{
  char mFull[TEX_NAME_ROOM];
  char mPack[TEX_NAME_ROOM];
  const char *mEntry; // inside mFull
};
void gfTexSplitName(const char *name, STexName &out);

// Where a request lands: an entry loaded under that name and type (*found,
// returned as it is), or the slot to fill, which may be a named entry not
// loaded yet. number >= 0 asks for that slot. -1 when the table is full, after
// "<owner>: too many textures". A number beyond the table is reported and
// searched for like -1.
int gfTexFindSlot(const char *key, int number, int type, const char *owner, STexPic **found);

// A pack member read whole into a host block (tag "malloc"); null when it is
// missing, empty or short.
uint8_t *gfTexReadMember(CResFile &pack, int index, int *length);

// 24- or 32-bit pack data (R, G, B order) reduced to at most 256 colours
// (dithered by r_QuantizeDither): palette receives 256 opaque entries (unused
// ones black), *indices a new[] block of w x h indices. False when it fails.
bool gfTexQuantise(int format, const uint8_t *pixels, int w, int h, uint8_t *palette, uint8_t **indices);
