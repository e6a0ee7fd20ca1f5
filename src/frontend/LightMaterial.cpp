// The light-material registry and the material last handed to the device
// for hardware lighting.
#include "LightMaterial.h"

#include <cstring>
#include <strings.h>

#include "HostMemory.h"
#include "Render3D.h"
#include "SystemInfo.h"
#include "View.h"

TArray<SLightMaterial *> gLightMaterials;
SLightMaterial *gpCurLightMaterial;

static void sDefaults(SLightMaterial *m)
{
  const SColorF ambient(0.2f, 0.2f, 0.2f, 1.0f), diffuse(0.8f, 0.8f, 0.8f, 1.0f), black(0, 0, 0, 1.0f);
  m->mSide = LMS_Both;
  m->mFrontAmbient = m->mBackAmbient = ambient;
  m->mFrontDiffuse = m->mBackDiffuse = diffuse;
  m->mFrontSpecular = m->mBackSpecular = black;
  m->mFrontEmission = m->mBackEmission = black;
  m->mFrontShininess = m->mBackShininess = 0;
}

// Linear search in registry order, ignoring case. Every slot can be dereferenced because mfAdd
// fills a slot right after growing the array.
static SLightMaterial *sFind(const char *name)
{
  for (int i = 0; i < gLightMaterials.Num(); i++)
    if (!strcasecmp(gLightMaterials[i]->mName, name))
      return gLightMaterials[i];
  return nullptr;
}

SLightMaterial *SLightMaterial::mfAdd(const char *name)
{
  if (!name || !name[0])
    gSystemInfo.mLog->mfError("SLightMaterial::mfAdd: NULL name\n");
  if (!name)
    return nullptr;
  if (SLightMaterial *m = sFind(name))
    return m;
  SLightMaterial *m = (SLightMaterial *)gfHostAlloc(sizeof(SLightMaterial), "TArray");
  if (!m)
    return nullptr;
  // Zeroing comes before the name copy: strncpy writes at most 63 characters, so the last byte
  // stays zero and ends the name.
  memset(m, 0, sizeof(*m));
  sDefaults(m);
  // The count before growing is the slot that Grow adds, so the first material gets index 0.
  m->mIndex = gLightMaterials.Num();
  strncpy(m->mName, name, sizeof(m->mName) - 1);
  // Without a slot nothing would own the record, so it is freed here.
  if (!gLightMaterials.Grow(1)) {
    gfHostFree(m);
    return nullptr;
  }
  gLightMaterials[m->mIndex] = m;
  return m;
}

SLightMaterial *SLightMaterial::mfGet(const char *name)
{
  if (!name || !name[0])
    gSystemInfo.mLog->mfError("SLightMaterial::mfGet: NULL name\n");
  if (!name)
    return nullptr;
  SLightMaterial *m = sFind(name);
  if (!m)
    gSystemInfo.mLog->mfLog(3, "Can't find LightMaterial '%s'\n", name);
  return m;
}

void SLightMaterial::mfSetCurrent(SLightMaterial *material)
{
  if (!material) {
    mfClearCurrent();
    return;
  }
  // Compared by pointer only: fields edited on the current material reach the renderer only after
  // another material is set or the current one is cleared.
  if (material == gpCurLightMaterial)
    return;
  gpCurLightMaterial = material;
  if (gRenderer)
    gRenderer->mfSetLightMaterial(material, 1);
}

void SLightMaterial::mfClearCurrent()
{
  if (!gpCurLightMaterial)
    return;
  gpCurLightMaterial = nullptr;
  if (gRenderer)
    gRenderer->mfSetLightMaterial(nullptr, 0);
}

void gfFreeLightMaterials()
{
  for (int i = 0; i < gLightMaterials.Num(); i++)
    gfHostFree(gLightMaterials[i]);
  gLightMaterials.Free();
  // The record it pointed to is gone by now. Unlike mfClearCurrent, this does not tell the
  // renderer.
  gpCurLightMaterial = nullptr;
}

int gfHWDynLights(int maxLights, const SDynLight **lights, int *numbers)
{
  const SDynLight *frame = gRenderFrame.mpDLights;
  int n = frame && gRenderFrame.mNumDLights > 0 ? gRenderFrame.mNumDLights : 0;
  if (n > MAX_DLIGHTS + 1)
    n = MAX_DLIGHTS + 1;
  int count = 0;
  // Light k keeps number k + 1 even when an earlier one is left out.
  for (int k = 0; k < n && k + 1 < maxLights; k++) {
    // With three lights, the second a detail light, and maxLights 8, entries 0 and 2 are written
    // with numbers 1 and 3, and the count is 2.
    if (frame[k].mDLFlags & DLF_DETAIL)
      continue;
    lights[count] = &frame[k];
    numbers[count++] = k + 1;
  }
  return count;
}

// Projects the vector on the object's axes, which undoes its rotation as long as they are
// perpendicular and of unit length. With axes[0] = (0, 1, 0), world (0, 1, 0) gives x = 1.
SVector3 gfHWLightDir(const SVector3 &world)
{
  const SVector3 *axes = gObjTransform.mObjAxes;
  return SVector3(gfDot(world, axes[0]), gfDot(world, axes[1]), gfDot(world, axes[2]));
}

// A point also depends on the object's origin, which must come off before the rotation.
SVector3 gfHWLightPoint(const SVector3 &world) { return gfHWLightDir(world - gObjTransform.mObjOrigin); }
