// CREBase: the base of every render element (faces, patches, meshes, sprays,
// trees, the sky-zone marker...). A plain CREBase also stands in for a world
// surface that has no element of its own.
#pragma once

#include <cstdint>

#include "HostMemory.h"

struct SEffector;
struct SEfLayer;
struct SWorldSurface;
struct SPlane;
struct SVector3;
struct SMatrix44;
class CCObject;

enum EREType
{
  ERE_Base = 0,
  ERE_BspFace = 1,
  ERE_CurvePatch = 2,
  ERE_MotionMesh = 3,
  ERE_Mesh = 4,
  ERE_PolyBlend = 5,
  ERE_AnimPolyBlend = 6,
  ERE_ClientPoly = 7,
  ERE_ClientPoly2D = 8,
  ERE_ParticleSpray = 9,
  ERE_TriMesh = 10,
  ERE_Flare = 11,
  ERE_FlareProp = 12,
  ERE_Tree = 13,
  ERE_Leaves = 14,
  ERE_Branches = 15,
  ERE_Terrain = 16,
  ERE_SkyZone = 17,
};

// CREBase::mFlags bits.
enum
{
  // Geometry is in the space of the item's object: the draw walk makes that
  // object's transform current first.
  REF_OBJECT_SPACE = 1,
  // Answers trace queries (curve patches, terrain): listed per leaf.
  REF_COLLIDER = 2,
  // Owned elsewhere (the effector's client effect): a level does not delete it.
  REF_SHARED = 4,
};

class CREBase : public CHostAllocated
{
public:
  int mType;        // EREType
  int mFlags;       // REF_ bits
  int mbDLight;     // takes dynamic lights (the world walk offers light bits)
  int mDLightMask;  // bit i: frame light i touches the element
  int mDLightFrame; // frame at which mDLightMask was last cleared

  CREBase();

  // Slot order is part of the interface.
  virtual ~CREBase();
  virtual void mfPrepare();
  virtual int mfAddObject(CCObject *object, int value);
  // 0: the object pass pushes the object's default item.
  virtual int mfOccludeObject(CCObject *object);
  virtual void mfAddLights(int lightBits);
  virtual void mfAddSurface(SWorldSurface *surface);
  virtual void mfAddLitSurface(SWorldSurface *surface, int lightBits);
  // record: the surface's record of the level file.
  virtual CREBase *mfAddWorldEffect(SEffector *ef, SWorldSurface *surface, const void *record);
  virtual CREBase *mfCopy();
  virtual void mfGetPlane(SPlane *plane);
  virtual void mfGetCenter(SVector3 *center);
  // Writes up to maxPoints points as four floats each; returns their number.
  virtual int mfTransformVerts(const SMatrix44 *modelView, const SMatrix44 *projection, float *eyeOut,
                               float *clipOut, int maxPoints);
  virtual int mfIsAlive(SEffector *ef, CCObject *object, float time);
  virtual void mfDraw(SEffector *ef, SEfLayer *layer);
  virtual void mfBuildGeometry();
  // 0 means failure.
  virtual int mfCompile(SEffector *ef, char *text);

  // Gives another element this one's base fields (the first step of a copy).
  void mfCopyBaseTo(CREBase *e) const;
  // The shared plain form of mfAddLitSurface: the light bits are ignored.
  void mfAddLitAsSurface(SWorldSurface *surface, int lightBits);
};

// Hands the effector records the element and object operations they call
// (alive test, copy, delete, geometry build, an object's start time).
void gfInstallElementOps();
