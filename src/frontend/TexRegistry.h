// The device-free half of a texture manager: the name lookup (names
// normalised and split into pack and entry, the pack's path, the slot search
// and fill of the texture table), pack members and colour reduction.
#pragma once

#include <cstdint>

#include "TexPic.h"

class CImageFile;
class CResFile;

enum { TEX_NAME_ROOM = 128 };

// What one texture manager brings to the shared name lookup.
struct STexLookup
{
  // The lookup's own name, which starts its messages ("GL_TextureInfoForName").
  const char *mName;
  // A zero-filled record of the manager's own size and defaults; null when
  // the host has no memory.
  STexPic *(*mpfnNewRecord)();
  // The manager's own fields of each record the lookup fills; may be null.
  void (*mpfnFilled)(STexPic *pic);
  // A full table gives slot 0 (the missing-texture picture) instead of null.
  bool mbFullGivesSlotZero;
  // A number beyond the table is searched for like -1 instead of giving null.
  bool mbBadNumberSearches;
};

// The slot for a name (number >= 0 asks for that slot, -1 any): a record
// loaded under that name and type as it is, or a record filled with the
// name and not loaded yet. packPath, when given, receives the resolved path
// of the name's ".dtx" pack, or "" for a name without a directory. Every
// failure is reported through the host log ("<mName>: NULL name", "Error
// texture number for '%s'\n", "<mName>: too many textures"); null when it
// leaves no record.
STexPic *gfTexInfoForName(const char *name, int number, int type, char *packPath, const STexLookup &manager);

// A texture pack that did not open: one that is there but damaged is named
// with the reader's reason through the log's error operation, once for as
// long as it stays damaged in the pack cache. One that would not open
// (missing, a folder, unreadable) is noted: textures fall back to loose
// files, and many names have no pack at all, so it is named (once, with the
// system's reason) only when the texture of one of the level's surfaces
// then finds no picture.
void gfTexReportUnopenedPack(const CResFile &pack);
// A pack search begins: the note of the last one is dropped.
void gfTexPackSearchStart();
// The level's surface whose texture is loading (its name as the level
// gives it), else null; a texture of another name (a layer's map, a detail
// texture) does not name its pack.
extern const char *gpTexLevelName;
struct STexLevelLoads
{
  const char *mpOuter;
  explicit STexLevelLoads(const char *name) : mpOuter(gpTexLevelName) { gpTexLevelName = name; }
  ~STexLevelLoads() { gpTexLevelName = mpOuter; }
  STexLevelLoads(const STexLevelLoads &) = delete;
  STexLevelLoads &operator=(const STexLevelLoads &) = delete;
};
// Packs named as not opening are named again (a level loads afresh).
void gfTexForgetToldPacks();

// A manager's texture for a decoded loose image (image, name, tag, flags,
// bind flags, type); null sends the search on to the next file.
typedef STexPic *(*TTexFromImage)(CImageFile *image, const char *name, const char *tag, uint32_t flags,
                                  int bindFlags, int type);

// The texture of a name's loose image file: the name resolved on the
// textures path (as written without a resolver), then each extension in
// turn (".dds", ".jpg", ".jpeg", ".tif", ".tiff", ".png", ".tga", ".pcx",
// ".gif", ".bmp"), the folder looked at once for them all. A file that is
// missing, does not decode or gives no format is passed over, and so are
// DXT images unless takeDXT; the first that fromImage makes a texture of
// is the answer. Null when none does.
STexPic *gfTexLoadImageFile(const char *fullName, uint32_t flags, int bindFlags, int type, bool takeDXT,
                            TTexFromImage fromImage);

// Loose image files that are there but would not decode: the search notes
// the first ("<path>: <reason>"), and a name that found no picture is then
// reported as damaged, through the log's error operation, instead of "not
// found": the "Texture '%s' not found\n" line (level 3), or the damaged
// file's.
void gfTexReportNotFound(const char *fullName);

// A pack member read whole into a host block (tag "malloc"); null when it is
// missing, empty or short, one that is there and does not read named by an
// error line with the pack reader's reason.
uint8_t *gfTexReadMember(CResFile &pack, int index, int *length);
// A member that read whole and is no texture entry (its header cut, or a
// picture its bytes cannot hold): one error line names the pack, the
// member and why. The caller logs its own line as well.
void gfTexReportBadEntry(CResFile &pack, const char *member, const uint8_t *data, int length);

// 24- or 32-bit pack data (R, G, B order) reduced to at most 256 colours
// (dithered by r_QuantizeDither): palette receives 256 opaque entries (unused
// ones black), *indices a new[] block of w x h indices. False when it fails.
bool gfTexQuantise(int format, const uint8_t *pixels, int w, int h, uint8_t *palette, uint8_t **indices);
