// The ".dlv" level file: lump names, record sizes and the words of a
// surface record, as the loader reads them.
#pragma once

#include <cstdint>

#include "SystemInfo.h"

class CResFile;

#define LUMP_HEADER "SHeader"
#define LUMP_TEXINFO "STexInfo"
#define LUMP_LIGHTING "SLighting"
#define LUMP_LSTYLES "SLStyles"
#define LUMP_LSTYLEDATA "SLStyleData"
#define LUMP_PLANES "SPlanes"
#define LUMP_BRUSHSIDES "SBrushSides"
#define LUMP_BRUSHES "SBrushes"
#define LUMP_FOG "SFog"
#define LUMP_SURFACES "SSurfaces"
#define LUMP_INDEXES "SIndexes"
#define LUMP_VERTEXES "SVertexes"
#define LUMP_LEAFFACES "SLeafFaces"
#define LUMP_MODELS "SModels"
#define LUMP_LEAFBRUSHES "SLeafBrushes"
#define LUMP_LEAFS "SLeafs"
#define LUMP_NODES "SNodes"
#define LUMP_VISIBILITY "SVisibility"
#define LUMP_GRIDPOINTS "SGridPoints"
#define LUMP_OBJECTS "SObjects"

enum
{
  DLV_IDENT = 0x50534244, // "DBSP"
  DLV_VERSION_50 = 50,
  DLV_VERSION_51 = 51,
  TEXINFO50_SIZE = 76,
  TEXINFO51_SIZE = 104,
  LEVEL_SURFACE_SIZE = 136,
  LEVEL_VERTEX_SIZE = 44,
  LIGHTMAP_FILE_SIZE = 128 * 128 * 3,
  LIGHTMAP_SIZE = 128 * 128 * 4,
  LEVEL_STYLE_SIZE = 24,
  LEVEL_GRIDPOINT_SIZE = 8,
};

// Surface types (word 2 of a surface record).
enum { MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 };

// Words of a surface record.
enum
{
  SW_TEXINFO = 0,
  SW_FOG = 1,
  SW_TYPE = 2,
  SW_FIRSTVERT = 3,
  SW_NUMVERTS = 4,
  SW_FIRSTINDEX = 5,
  SW_NUMINDICES = 6,
  SW_TESS_FIRSTVERT = 7,
  SW_TESS_NUMVERTS = 8,
  SW_TESS_FIRSTINDEX = 9,
  SW_TESS_NUMINDICES = 10,
  SW_LIGHTMAP = 11,
  SW_CENTER = 16,
  SW_MINS = 19,
  SW_MAXS = 22,
  SW_NORMAL = 25, // also a mesh's radius
  SW_NUMSTYLES = 28,
  SW_FIRSTSTYLE = 29,
  SW_NORMALISED = 30,
  SW_PLANE = 31,
  SW_PARAM = 32, // faces: a kept value; patches: grid width, then height
};

// One lump as read from the current pack; no data for a missing lump.
struct SLevelLump
{
  const uint8_t *mpData;
  int mSize;
};
SLevelLump gfReadLump(const char *name);
// Members that were in the pack but did not read (damaged), counted up by
// gfReadLump, which names each through the log's error operation.
extern int gLumpsRefused;
// After a read of the member that gave nothing: the reader's reason when
// the member is in the pack and not empty (damaged, or no memory for it),
// else null.
const char *gfMemberRefusal(CResFile &file, const char *name);

// Fields of the file through the host's byte-order converters.
int32_t gfLevelLong(const uint8_t *p);
int16_t gfLevelShort(const uint8_t *p);
float gfLevelFloat(const uint8_t *p);

// The loader's reports: through the log's error operation, or at a level.
void gfLevelError(const char *format, ...) KOR_PRINTF(1, 2);
void gfLevelLog(int level, const char *format, ...) KOR_PRINTF(2, 3);

struct SWorldTexInfo;
// The shared texinfo of brush sides that have none.
SWorldTexInfo *gfClipTexInfo();
