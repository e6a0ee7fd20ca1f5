// Client polygons of the front end: the two queues, the effector drawing in
// 2D, the 2D flush into batches and the sprite pass.
#include "ClientPolys.h"

#include <cmath>
#include <cstring>

#include "Assert.h"
#include "Effector.h"
#include "EfRecords.h"
#include "RBBatch.h"
#include "REClientPoly.h"
#include "RendItems.h"
#include "Render3D.h"
#include "TexPic.h"
#include "View.h"
#include "World.h"

static_assert(sizeof(SSpriteRecord) == 52, "sprite records are 52 bytes");

namespace {

void sLog3(const char *text)
{
  if (gSystemInfo.mLog)
    gSystemInfo.mLog->mfLog(3, "%s", text);
}

// One queued screen vertex in the queue's input order.
struct SInVert2D
{
  float x, y;
  uint32_t mColor;
  float s, t;
};

void sQueueQuad2D(SEffector *ef, float x, float y, float w, float h, uint32_t color, float s0, float t0, float s1,
                  float t1)
{
  SInVert2D v[4] = {{x, y, color, s0, t0},
                    {x + w, y, color, s1, t0},
                    {x + w, y + h, color, s1, t1},
                    {x, y + h, color, s0, t1}};
  gfQueueClientPoly2D(ef, 4, v);
}

struct SInVert3D
{
  float x, y, z;
  uint32_t mColor;
  float s, t;
};

void sQueueQuad3D(SEffector *ef, const SVector3 p[4], const uint32_t color[4], const float st[4][2])
{
  SInVert3D v[4];
  for (int i = 0; i < 4; i++)
    v[i] = {p[i].x, p[i].y, p[i].z, color[i], st[i][0], st[i][1]};
  gfQueueClientPoly(ef, 4, v);
}

} // namespace

STexPic *gfEfFirstTexture(SEffector *ef)
{
  if (!ef)
    return nullptr;
  if (const STexLayer *unit = gfEfFirstTextureUnit(ef))
    return gfUnitTexture(unit);
  if (ef->mLayers.Num() > 0 && ef->mLayers[0].mTexLayers.Num() > 0 && ef->mLayers[0].mTexLayers[0])
    return ef->mLayers[0].mTexLayers[0]->mpTexPic;
  return nullptr;
}

SEffector *gfEfForNum(int num)
{
  // The table's slots are allocated once; its use count is not kept.
  if (num < 0 || num >= CEffector::mEffectorTable.mnMax || !CEffector::mEffectorTable.mpData)
    return nullptr;
  return CEffector::mEffectorTable.mpData[num];
}

uint32_t gfPackColor(const SColorF *color)
{
  if (!color)
    return 0xFFFFFFFFu;
  const float c[4] = {color->r, color->g, color->b, color->a};
  uint32_t packed = 0;
  for (int i = 0; i < 4; i++) {
    float v = c[i] * 255.0f;
    // Out-of-range and NaN colours are clamped: the byte is always defined.
    int b = v >= 255.0f ? 255 : (v > 0.0f ? (int)v : 0);
    packed |= (uint32_t)b << (8 * i);
  }
  return packed;
}

int CRender3D::mfClearClientPolys()
{
  gNumClientPolys = 0;
  gNumClientPolys2D = 0;
  return 0;
}

void CRender3D::mfAddClientPoly(int efNum, int numVerts, void *verts)
{
  gfQueueClientPoly(gfEfForNum(efNum), numVerts, verts);
}

void CRender3D::mfAddClientPoly2D(int efNum, int numVerts, const void *verts)
{
  gfQueueClientPoly2D(gfEfForNum(efNum), numVerts, verts);
}

int CRender3D::mfDrawEf(SEffector *ef, int x, int y, int w, int h, SColorF *color)
{
  KOR_GUARD
  if (!ef) {
    sLog3("CRender3D::mfDrawEf: NULL effector\n");
    return 0;
  }
  sQueueQuad2D(ef, (float)x, (float)y, (float)w, (float)h, gfPackColor(color), 0, 0, 1, 1);
  return 1;
  KOR_UNGUARD("CRender3D::mfDrawEf")
}

int CRender3D::mfDrawEfForName(const char *name, int x, int y, int w, int h, SColorF *color)
{
  KOR_GUARD
  SEffector *ef = name ? mfEfForName(name, -1, EEF_2D, 0) : nullptr;
  return mfDrawEf(ef, x, y, w, h, color);
  KOR_UNGUARD("CRender3D::mfDrawEfForName")
}

int CRender3D::mfDrawEfForNum(int num, int x, int y, int w, int h, SColorF *color)
{
  KOR_GUARD
  SEffector *ef = gfEfForNum(num);
  return mfDrawEf(ef ? ef : CEffector::mpDefaultEf, x, y, w, h, color);
  KOR_UNGUARD("CRender3D::mfDrawEfForNum")
}

int CRender3D::mfDrawPartialEf(SEffector *ef, SRect *dst, SRect *src, SColorF *color, float scaleX, float scaleY)
{
  KOR_GUARD
  if (!ef) {
    sLog3("CRender3D::mfDrawPartialEf: NULL effector\n");
    return 0;
  }
  if (!dst || !src)
    return 0;
  uint32_t packed = gfPackColor(color);
  float s0, s1, t0, t1;
  int sw = src->mWidth, sh = src->mHeight;
  if (scaleX == 0.0f) {
    STexPic *tex = gfEfFirstTexture(ef);
    int tw = tex ? tex->mSrcWidth : 64, th = tex ? tex->mSrcHeight : 64;
    if (sw < 0)
      sw = tw;
    if (sh < 0)
      sh = th;
    // An empty texture maps as one texel rather than dividing by zero.
    float fw = tw > 0 ? (float)tw : 1.0f, fh = th > 0 ? (float)th : 1.0f;
    s0 = (float)src->mX / fw;
    s1 = (float)(src->mX + sw) / fw;
    t0 = (float)src->mY / fh;
    t1 = (float)(src->mY + sh) / fh;
  } else {
    if (sw < 0)
      sw = (int)(1.0f / scaleX);
    if (sh < 0)
      sh = scaleY != 0.0f ? (int)(1.0f / scaleY) : 0;
    s0 = (float)src->mX * scaleX;
    s1 = (float)(src->mX + sw) * scaleX;
    t0 = (float)src->mY * scaleY;
    t1 = (float)(src->mY + sh) * scaleY;
  }
  sQueueQuad2D(ef, (float)dst->mX, (float)dst->mY, (float)dst->mWidth, (float)dst->mHeight, packed, s0, t0, s1, t1);
  return 1;
  KOR_UNGUARD("CRender3D::mfDrawPartialEf")
}

int CRender3D::mfDrawPartialEfForName(const char *name, SRect *dst, SRect *src, SColorF *color)
{
  KOR_GUARD
  SEffector *ef = name ? mfEfForName(name, -1, EEF_2D, 0) : nullptr;
  return mfDrawPartialEf(ef, dst, src, color, 0, 0);
  KOR_UNGUARD("CRender3D::mfDrawPartialEfForName")
}

int CRender3D::mfDrawPartialEfForNum(int num, SRect *dst, SRect *src, SColorF *color)
{
  KOR_GUARD
  return mfDrawPartialEf(gfEfForNum(num), dst, src, color, 0, 0);
  KOR_UNGUARD("CRender3D::mfDrawPartialEfForNum")
}

void CRender3D::mfResetRendItems()
{
  gNumRendItems = 0;
  gfResetRendItems();
  mfClearClientPolys();
}

// The 2D queue drawn in batches. Only the items this flush adds are sorted
// and walked, and only the 2D queue is emptied: items of a view still being
// drawn and the host's pending 3D polygons stay.
void CRender3D::mfFlushClientPolys2D(int sort)
{
  KOR_GUARD
  const int first = gNumRendItems;
  for (int i = 0; i < gNumClientPolys2D; i++) {
    CREClientPoly2D *e = &gClientPolys2D[i];
    if (e->mpEffector)
      gfAddRendItem(e->mpEffector->mSortKey, e);
  }
  const int count = gNumRendItems - first;
  gNumClientPolys2D = 0;
  if (count <= 0)
    return;
  if (sort)
    gfSortRendItems(gRendItems + first, count);
  SEffector *batch = nullptr;
  uint32_t prevKey = 0;
  for (int i = first; i < first + count; i++) {
    SRendItem &item = gRendItems[i];
    SEffector *ef = static_cast<CREClientPoly2D *>(item.mpElement)->mpEffector;
    if (i == first || (item.mKey != prevKey && ef != batch)) {
      if (i != first)
        mfRB_End();
      gfRB_Start2D(ef);
      batch = ef;
    }
    prevKey = item.mKey;
    item.mpElement->mfPrepare();
  }
  mfRB_End();
  gNumRendItems = first;
  KOR_UNGUARD("CRender3D::mfFlushClientPolys2D")
}

void CRender3D::mfBuildSprites()
{
  const SRenderFrame &f = gRenderFrame;
  if (!f.mpSprites)
    return;
  const SRenderView &v = gCurView;
  for (int i = 0; i < f.mNumSprites; i++) {
    const SSpriteRecord *spr = f.mpSprites[i];
    if (!spr)
      continue;
    SVector3 u = v.mUp, l = v.mLeft;
    if (spr->mSprRotation != 0.0f) {
      // Left turns with up. A cross product of up and forward would give
      // left in a plain view but right in a mirrored one (whose axes are
      // reflected), so a full turn is the same sprite as none in both.
      gfRotateAroundDir(&u, &v.mForward, &v.mUp, spr->mSprRotation);
      gfRotateAroundDir(&l, &v.mForward, &v.mLeft, spr->mSprRotation);
    }
    const SVector3 U = u * spr->mSprRadius, L = l * spr->mSprRadius;
    const SVector3 &o = spr->mSprOrigin;
    SEffector *ef = gfEfForNum(spr->mSprEffector);
    const uint32_t c = spr->mSprColor;
    const uint32_t same[4] = {c, c, c, c};
    static const float kQuadST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    if (!spr->mSprIsBeam) {
      const SVector3 p[4] = {o + L + U, o - L + U, o - L - U, o + L - U};
      sQueueQuad3D(ef, p, same, kQuadST);
      continue;
    }
    const SVector3 &e = spr->mSprEnd;
    float T = 1;
    if (spr->mSprFlags & SPRF_BEAM_REPEAT) {
      STexPic *tex = gfEfFirstTexture(ef);
      if (tex && tex->mSrcHeight > 0)
        T = sqrtf(gfDot(e - o, e - o)) / (float)tex->mSrcHeight;
    }
    const uint32_t ends[4] = {c, c, spr->mSprEndColor, spr->mSprEndColor};
    const float beamST[4][2] = {{0, 0}, {1, 0}, {1, T}, {0, T}};
    const SVector3 side[4] = {o - L, o + L, e + L, e - L};
    sQueueQuad3D(ef, side, ends, beamST);
    const SVector3 upright[4] = {o - U, o + U, e + U, e - U};
    sQueueQuad3D(ef, upright, ends, beamST);
    const SVector3 cap[4] = {o - L - U, o + L - U, o + L + U, o - L + U};
    sQueueQuad3D(gfEfForNum(spr->mSprCapEffector), cap, same, kQuadST);
  }
}

// The queued 3D polygons become items of the view: culled by their box, in
// the first fog volume the box overlaps.
void CRender3D::mfBuildClientPolyItems()
{
  for (int i = 0; i < gNumClientPolys; i++) {
    CREClientPoly *e = &gClientPolys[i];
    if (!e->mpEffector)
      continue;
    float mins[3] = {99999, 99999, 99999}, maxs[3] = {-99999, -99999, -99999};
    for (int k = 0; k < e->mNumVerts && k < CLIENTPOLY_MAX_VERTS; k++) {
      const float p[3] = {e->mVerts[k].x, e->mVerts[k].y, e->mVerts[k].z};
      for (int a = 0; a < 3; a++) {
        mins[a] = p[a] < mins[a] ? p[a] : mins[a];
        maxs[a] = p[a] > maxs[a] ? p[a] : maxs[a];
      }
    }
    if (e->mfCullBox(mins, maxs))
      continue;
    int fog = 0;
    if (gpWorld)
      for (int f = 1; f < gpWorld->mNumFogs && f < gpWorld->mFogs.Num(); f++) {
        const SFogVolume &v = gpWorld->mFogs[f];
        if (v.mMins.x <= maxs[0] && v.mMaxs.x >= mins[0] && v.mMins.y <= maxs[1] && v.mMaxs.y >= mins[1] &&
            v.mMins.z <= maxs[2] && v.mMaxs.z >= mins[2]) {
          fog = f;
          break;
        }
      }
    // A fog number beyond the key's field draws unfogged rather than
    // spilling into the effector's bits.
    if (fog >= MAX_KEY_FOGS)
      fog = 0;
    gfAddRendItem(e->mpEffector->mSortKey | ((uint32_t)fog << RIK_FOG_SHIFT), e);
  }
}
