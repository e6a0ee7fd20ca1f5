// The client-polygon pools and the transfer of a queued polygon into the
// render buffer, in each vertex layout the buffer may have.
#include "REClientPoly.h"

#include <cstring>

#include "Culling.h"
#include "EfRecords.h"
#include "Frame.h"
#include "Maths.h"
#include "RBOverflow.h"
#include "RBVertexParts.h"
#include "Render3D.h"
#include "RenderBuffer.h"
#include "Status.h"
#include "SystemInfo.h"

CREClientPoly gClientPolys[CLIENTPOLY_POOL];
int gNumClientPolys;
CREClientPoly2D gClientPolys2D[CLIENTPOLY_POOL];
int gNumClientPolys2D;
SClientPolyStats gClientPolyStats;

namespace {

template <class T> void sConstruct(T *e, int type)
{
  e->mType = type;
  e->mFlags = 1;
  e->mbDLight = 0;
  e->mpEffector = nullptr;
  e->mNumVerts = 0;
  e->mNumIndices = 0;
}

// The fan (0, i+1, i+2) over n vertices.
template <class T> void sFan(T *e, int n)
{
  e->mNumVerts = (int16_t)n;
  e->mNumIndices = (int16_t)(3 * (n - 2));
  for (int i = 0; i < n - 2; i++) {
    e->mIndices[3 * i] = 0;
    e->mIndices[3 * i + 1] = (uint8_t)(i + 1);
    e->mIndices[3 * i + 2] = (uint8_t)(i + 2);
  }
}

template <class T> CREBase *sCopy(const T *from)
{
  T *e = new T;
  if (!e)
    return nullptr;
  from->mfCopyBaseTo(e);
  e->mpEffector = from->mpEffector;
  e->mNumVerts = from->mNumVerts;
  e->mNumIndices = from->mNumIndices;
  memcpy(e->mVerts, from->mVerts, sizeof(e->mVerts));
  memcpy(e->mIndices, from->mIndices, sizeof(e->mIndices));
  return e;
}

// The indices of a polygon after the buffer's vertices; the count added.
int sAppendIndices(const uint8_t *indices, int count)
{
  gfRBPutIndices(gRB.mNumIndices, indices, count, (uint32_t)gRB.mNumVerts);
  gRB.mNumIndices += count;
  return count;
}

} // namespace

CREClientPoly::CREClientPoly() { sConstruct(this, ERE_ClientPoly); }
CREClientPoly2D::CREClientPoly2D() { sConstruct(this, ERE_ClientPoly2D); }

CREBase *CREClientPoly::mfCopy() { return sCopy(this); }
CREBase *CREClientPoly2D::mfCopy() { return sCopy(this); }

int CREClientPoly::mfCullBox(const float mins[3], const float maxs[3])
{
  gClientPolyStats.mTested++;
  SVector3 lo(mins[0], mins[1], mins[2]), hi(maxs[0], maxs[1], maxs[2]);
  return gfCullBox(&lo, &hi) ? 1 : 0;
}

void CREClientPoly::mfPrepare() { mfAppend(); }
void CREClientPoly2D::mfPrepare() { mfAppend(); }

namespace {

// Where one vertex goes: its position words, the interleaved colour and
// coordinate offsets and the step to the next vertex.
struct SVertLayout
{
  int mColorAt, mTCAt, mStride;
};

void sPosition(uint8_t *out, const SClientPolyVert &v) { memcpy(out, &v.x, 3 * sizeof(float)); }

void sPosition(uint8_t *out, const SClientPolyVert2D &v)
{
  const float d = gRBOps.mScreenOffset;
  const float pos[4] = {v.x + d, v.y + d, 0.0f, 1.0f};
  memcpy(out, pos, sizeof(pos));
}

// The shared transfer: the room check, the indices after the buffer's
// vertices, then each vertex; the number of indices added.
template <class T> int sAppend(const T *e, const SVertLayout &layout)
{
  int n = e->mNumVerts, ni = e->mNumIndices;
  // A record outside what the pool holds is never written out.
  if (n < 3 || n > CLIENTPOLY_MAX_VERTS || ni != 3 * (n - 2))
    return 0;
  if (!gfRB_CheckOverflow(n, ni))
    return 0;
  int added = sAppendIndices(e->mIndices, ni);
  const SVertPlaces p = gfVertPlaces(gRB.mVertexType);
  for (int i = 0; i < n; i++) {
    sPosition(gRB.mpVerts, e->mVerts[i]);
    gfWriteVertParts(gRB.mpVerts, gRB.mNumVerts + i, p, layout.mColorAt, layout.mTCAt, e->mVerts[i].mColor,
                e->mVerts[i].s, e->mVerts[i].t);
    gRB.mpVerts += layout.mStride;
  }
  gRB.mNumVerts += n;
  return added;
}

} // namespace

int CREClientPoly::mfAppend()
{
  gClientPolyStats.mPrepared++;
  int added = sAppend(this, {gRB.mOffsColor, gRB.mOffsTC, gRB.mVertStride});
  if (added) {
    gClientPolyStats.mVerts += mNumVerts;
    gClientPolyStats.mIndices += added;
  }
  return added;
}

// Screen vertices have a fixed layout of eight words: x, y, 0, 1, colour,
// (unused), s, t.
int CREClientPoly2D::mfAppend() { return sAppend(this, {16, 24, 32}); }

namespace {

// Input words x, y, z, colour, s, t; screen input x, y, colour, s, t.
void sStore(SClientPolyVert &v, const uint32_t *in)
{
  memcpy(&v.x, &in[0], 4);
  memcpy(&v.y, &in[1], 4);
  memcpy(&v.z, &in[2], 4);
  v.mColor = in[3];
  memcpy(&v.s, &in[4], 4);
  memcpy(&v.t, &in[5], 4);
}

void sStore(SClientPolyVert2D &v, const uint32_t *in)
{
  memcpy(&v.x, &in[0], 4);
  memcpy(&v.y, &in[1], 4);
  v.mColor = in[2];
  memcpy(&v.s, &in[3], 4);
  memcpy(&v.t, &in[4], 4);
}

template <class T> bool sQueue(T *pool, int &count, int words, SEffector *ef, int numVerts, const void *verts)
{
  if (count >= CLIENTPOLY_POOL || !ef || !verts || numVerts < 3 || numVerts > CLIENTPOLY_MAX_VERTS)
    return false;
  T *e = &pool[count];
  const uint32_t *in = static_cast<const uint32_t *>(verts);
  e->mpEffector = ef;
  for (int i = 0; i < numVerts; i++, in += words)
    sStore(e->mVerts[i], in);
  sFan(e, numVerts);
  count++;
  return true;
}

} // namespace

bool gfQueueClientPoly(SEffector *ef, int numVerts, const void *verts)
{
  return sQueue(gClientPolys, gNumClientPolys, 6, ef, numVerts, verts);
}

bool gfQueueClientPoly2D(SEffector *ef, int numVerts, const void *verts)
{
  return sQueue(gClientPolys2D, gNumClientPolys2D, 5, ef, numVerts, verts);
}

void CREClientPoly::mfPrintStatus()
{
  gfStatusLine("Num Indices: %i\n", gClientPolyStats.mIndices);
  gfStatusLine("Num Verts: %i\n", gClientPolyStats.mVerts);
  gfStatusLine("Num Render Client Polys: %i\n", gClientPolyStats.mPrepared);
  gfStatusLine("Num Occluded Client Polys: %i\n", gClientPolyStats.mTested);
  gfStatusLine("\nClient Polygons status info:\n");
}
