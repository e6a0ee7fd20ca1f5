// The base behaviour of every render element.
#include "RendElement.h"

#include "CObject.h"
#include "EfRecords.h"
#include "Maths.h"

CREBase::CREBase() : mType(ERE_Base), mFlags(0), mbDLight(0), mDLightMask(0), mDLightFrame(0) {}

CREBase::~CREBase() {}

// The defaults here and below do nothing or report nothing done, so a derived element overrides
// only what it supports.
void CREBase::mfPrepare() {}

int CREBase::mfAddObject(CCObject *, int) { return 0; }

int CREBase::mfOccludeObject(CCObject *) { return 0; }

void CREBase::mfAddLights(int) {}

void CREBase::mfAddSurface(SWorldSurface *) {}

void CREBase::mfAddLitSurface(SWorldSurface *, int) {}

CREBase *CREBase::mfAddWorldEffect(SEffector *, SWorldSurface *, const void *) { return nullptr; }

// Makes a plain CREBase holding just the base fields; a derived element with state of its own
// needs an override. The caller owns the result.
CREBase *CREBase::mfCopy()
{
  CREBase *e = new CREBase;
  if (e)
    mfCopyBaseTo(e);
  return e;
}

void CREBase::mfCopyBaseTo(CREBase *e) const
{
  e->mType = mType;
  e->mFlags = mFlags;
  e->mbDLight = mbDLight;
  e->mDLightMask = mDLightMask;
  e->mDLightFrame = mDLightFrame;
}

// Gives the plane z = 0 facing up, so a caller has a valid normal even from an element without a
// surface.
void CREBase::mfGetPlane(SPlane *plane)
{
  if (!plane)
    return;
  plane->mNormal = SVector3(0, 0, 1);
  plane->mDist = 0;
  plane->mType = 0;
  plane->mSignBits = 0;
}

void CREBase::mfGetCenter(SVector3 *center)
{
  if (center)
    *center = SVector3(0, 0, 0);
}

// With 0 points, mfSetupPortalView passes over the face.
int CREBase::mfTransformVerts(const SMatrix44 *, const SMatrix44 *, float *, float *, int) { return 0; }

int CREBase::mfIsAlive(SEffector *, CCObject *, float) { return 1; }

void CREBase::mfDraw(SEffector *, SEfLayer *) {}

void CREBase::mfBuildGeometry() {}

int CREBase::mfCompile(SEffector *, char *) { return 1; }

// Goes through the virtual mfAddSurface, so a derived element's override receives the surface.
void CREBase::mfAddLitAsSurface(SWorldSurface *surface, int) { mfAddSurface(surface); }

// Plain functions, as the table's pointers cannot hold virtual methods; each call still reaches
// the derived element's version.
static int sIsAlive(CREBase *e, SEffector *ef, CCObject *obj, float time) { return e->mfIsAlive(ef, obj, time); }
static CREBase *sCopy(CREBase *e) { return e->mfCopy(); }
static void sDelete(CREBase *e) { delete e; }
static void sBuildGeometry(CREBase *e) { e->mfBuildGeometry(); }
static float *sStartTime(CCObject *obj) { return &obj->mStartTime; }

// Must run before anything calls through gEfElementOps.
void gfInstallElementOps()
{
  gEfElementOps.mpfnIsAlive = sIsAlive;
  gEfElementOps.mpfnCopy = sCopy;
  gEfElementOps.mpfnDelete = sDelete;
  gEfElementOps.mpfnBuildGeometry = sBuildGeometry;
  gEfElementOps.mpfnStartTime = sStartTime;
}
