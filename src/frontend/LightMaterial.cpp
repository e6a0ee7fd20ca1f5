// The light-material registry and the material last handed to the device
// for hardware lighting.
#include "LightMaterial.h"

#include <cstring>
#include <strings.h>

#include "HostMemory.h"
#include "Render3D.h"
#include "SystemInfo.h"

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
  memset(m, 0, sizeof(*m));
  sDefaults(m);
  m->mIndex = gLightMaterials.Num();
  strncpy(m->mName, name, sizeof(m->mName) - 1);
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
  gpCurLightMaterial = nullptr;
}
