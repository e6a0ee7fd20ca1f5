// What the effector compiler needs of its neighbours: procedural textures,
// render elements and light materials are built by other code, which
// installs its operations here; a null entry means that code is not there,
// and the compiler then behaves as though the operation found nothing.
#pragma once

#include <cstdint>

#include "Effector.h"
#include "Frame.h"
#include "HostCalls.h"
#include "HWPrograms.h"
#include "Script.h"

#include "TexPic.h"

class CImageFile;

// The texture flags only the layer compiler uses (the loaders' flags are in
// TexPic.h).
enum : uint32_t
{
  FT_AUTOPROC = 0x10000,
  FT_DETAIL = 0x200000,
  // Sky-box faces: FT_SKY | FT_FULLRGBA | FT_NOMIPS | FT_LINEAR.
  FT_SKYBOX = 0x8000B,
  // A bit no loader sets; a texture carrying it counts as not loaded.
  FT_NOTLOADED = 0x20000,
};

// The procedural-texture kind whose textures are loaded without mipmaps.
enum { ETP_Sparks_Kind = 5 };

// The fields of a procedure the layer compiler reads.
struct SEfProcInfo
{
  int mType;
  uint32_t mFlags;
  int mWidth;
  int mHeight;
  const char *mName;
};

struct SEfCompilerOps
{
  // CTexProcedure::mfForName(name, kind): kind 0 finds a registered one only.
  CTexProcedure *(*mpfnProcForName)(const char *name, int kind);
  // CTexProcedure::mfCreate(class, name): null for a class it does not know.
  CTexProcedure *(*mpfnProcCreate)(const char *className, const char *name);
  // The procedure's mfLoad of a TexProcedure section's text.
  void (*mpfnProcLoad)(CTexProcedure *procedure, char *text);
  // The procedure's place in the registry, or -1.
  int (*mpfnProcIndex)(CTexProcedure *procedure);
  void (*mpfnProcInfo)(CTexProcedure *procedure, SEfProcInfo *info);
  // A new client-effect element of that kind (ERE_ number) as the
  // ClientEffect and Flare sections make it; null for a kind not built.
  CREBase *(*mpfnNewClientEffect)(int type);
  // SLightMaterial::mfGet.
  SLightMaterial *(*mpfnGetLightMaterial)(const char *name);
  // SLightMaterial::mfAdd: the material of that name, made when new.
  SLightMaterial *(*mpfnAddLightMaterial)(const char *name);
  // The texture table's gfTextureFromImage(image, name, group, flags, user,
  // type): a texture made from a loaded image (which it takes over), or null.
  STexPic *(*mpfnTextureFromImage)(CImageFile *image, const char *name, const char *group, int flags, int user,
                                   int type);
  // The backend's registries of the programs HW sections declare and name;
  // set by the package, empty where no backend is.
  SEfHWProgramOps mHWPrograms;
};
extern SEfCompilerOps gEfCompilerOps;

// Room of the fixed text fields of the layer and sequence readers, without
// their terminating NUL.
enum
{
  EF_MAP_NAME_ROOM = 127,
  EF_BLEND_WORD_ROOM = 31,
  EF_COMPOSED_NAME_ROOM = 63,
  EF_MAPS_ROOM = 259,
  // A number pattern never asks the texture table for more frames than this.
  EF_MAX_SEQUENCE_FRAMES = 1024,
};

// The compiler's log: level, a literal format, and arguments (script text
// only ever goes in as an argument).
#define EF_LOG(level, ...) gfHostLog(level, __VA_ARGS__)

// Copies at most room characters of text into out (room + 1 bytes); returns
// false when the text had to be cut.
bool gfEfCopyBounded(char *out, int room, const char *text);
// Makes the effector's layer array hold exactly count records (storage
// reallocated to that size); new records are zero-filled, records cut off
// are released. False when the host gave no room.
bool gfEfResizeLayers(SEffector *effector, int count);
// The warnings about a compiled layer i > 0 with that state word that hides
// or depth-writes over the layers below (none for bump effectors).
void gfEfWarnLayerOrder(const SEffector *effector, int layer, uint32_t state);
// A zero-filled sequence record from the host (null when it gives no room),
// and its release with its map names.
STexSequence *gfEfNewSequence();
void gfEfDeleteSequence(STexSequence *seq);
// True for a null or empty argument.
inline bool gfEfMissing(const char *text) { return !text || !*text; }
// A keyword's value: its quoted name when it has one, else its value text.
inline const char *gfEfArg(const char *name, const char *value) { return !gfEfMissing(name) ? name : value; }
// Exchanges red and blue (colours from scripts when gbBGRA is set).
inline void gfEfSwapRedBlue(SColorF *c)
{
  float t = c->r;
  c->r = c->b;
  c->b = t;
}
// The map-tool description of the effector's slot; null outside map-tool
// mode or for an effector without a slot.
SEffectorDesc *gfEfDesc(const SEffector *effector);
// The keywords of one section's text, read in place: each mfNext gives the
// next keyword's id (0 or less ends the section) with its quoted name and value.
class CEfSectionReader
{
public:
  CEfSectionReader(char *text, const SKeywordDesc *table) : mpCursor(text ? text : mEmpty), mpTable(table) {}
  int mfNext()
  {
    mpName = mpValue = nullptr;
    return gfGetKeyword(&mpCursor, mpTable, &mpName, &mpValue);
  }
  // The keyword's argument: its quoted name when it has one, else its value.
  const char *mfArg() const { return gfEfArg(mpName, mpValue); }
  // The other order, as modifier blocks read it: the value, else the quoted name.
  const char *mfValueOrName() const { return mpValue ? mpValue : mpName; }
  char *mpName = nullptr;
  char *mpValue = nullptr;

private:
  char mEmpty[1] = "";
  char *mpCursor;
  const SKeywordDesc *mpTable;
};

// Deletes an element the compiler made (through the element operations).
void gfEfDeleteElement(CREBase *element);
