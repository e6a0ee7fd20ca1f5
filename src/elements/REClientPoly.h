// Client polygons: the small convex polygons the host hands over one by one,
// in the world (CREClientPoly) or on the screen (CREClientPoly2D), kept in two
// static pools and moved into the render buffer when their batch is drawn.
#pragma once

#include <cstdint>

#include "RendElement.h"

struct SEffector;

enum
{
  CLIENTPOLY_MAX_VERTS = 16,
  CLIENTPOLY_MAX_INDICES = 42,
  CLIENTPOLY_POOL = 2048,
};

struct SClientPolyVert
{
  float x, y, z;
  float s, t;
  uint32_t mColor; // red in the lowest byte, then green, blue, alpha
};

struct SClientPolyVert2D
{
  float x, y; // screen pixels
  float s, t;
  uint32_t mColor;
};

class CREClientPoly : public CREBase
{
public:
  SEffector *mpEffector;
  int16_t mNumVerts;
  int16_t mNumIndices;
  SClientPolyVert mVerts[CLIENTPOLY_MAX_VERTS];
  uint8_t mIndices[CLIENTPOLY_MAX_INDICES];

  CREClientPoly();
  void mfPrepare() override;
  CREBase *mfCopy() override;
  // Appends the polygon to the open batch; the number of indices added.
  int mfAppend();
  // 1 when the box lies wholly outside one frustum plane.
  int mfCullBox(const float mins[3], const float maxs[3]);
  static void mfPrintStatus();
};

class CREClientPoly2D : public CREBase
{
public:
  SEffector *mpEffector;
  int16_t mNumVerts;
  int16_t mNumIndices;
  SClientPolyVert2D mVerts[CLIENTPOLY_MAX_VERTS];
  uint8_t mIndices[CLIENTPOLY_MAX_INDICES];

  CREClientPoly2D();
  void mfPrepare() override;
  CREBase *mfCopy() override;
  int mfAppend();
};

// The pools and the numbers queued this frame.
extern CREClientPoly gClientPolys[CLIENTPOLY_POOL];
extern int gNumClientPolys;
extern CREClientPoly2D gClientPolys2D[CLIENTPOLY_POOL];
extern int gNumClientPolys2D;

// Statistics of the 3D kind, cleared with the frame's statistics.
struct SClientPolyStats
{
  int mTested, mPrepared, mVerts, mIndices;
};
extern SClientPolyStats gClientPolyStats;

// Queues a polygon: input vertices of six words (x, y, z, packed colour, s,
// t) or five for the screen (x, y, packed colour, s, t). False, and nothing
// queued, when the pool is full, the effector is null or the vertex count is
// outside 3-16.
bool gfQueueClientPoly(SEffector *ef, int numVerts, const void *verts);
bool gfQueueClientPoly2D(SEffector *ef, int numVerts, const void *verts);
