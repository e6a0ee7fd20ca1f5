// The texture table and the entries the uploaders make in it.
#include <cstring>
#include <strings.h>

#include "HostMemory.h"
#include "Light.h"
#include "TexPic.h"

STexPic *gTexPics[MAX_TEXPICS];
int gNumTexPics;

void gfCopyTexField(char *field, int size, const char *text)
{
  if (size <= 0)
    return;
  size_t n = text ? strlen(text) : 0;
  if (n > (size_t)size - 1)
    n = (size_t)size - 1;
  if (n)
    memcpy(field, text, n);
  field[n] = 0;
}

STexPic *CLight::mfBuildTexImage(const char *name, int width, int height, int apiName)
{
  if (!name)
    name = "";
  int count = gNumTexPics < 0 ? 0 : gNumTexPics > MAX_TEXPICS ? MAX_TEXPICS : gNumTexPics;
  for (int i = 0; i < count; i++) {
    STexPic *t = gTexPics[i];
    if (t && !strcasecmp(t->mFullName, name)) {
      if (t->mbLoaded)
        return t;
      break;
    }
  }
  int slot = 0;
  while (slot < count && gTexPics[slot] && gTexPics[slot]->mbLoaded)
    slot++;
  if (slot >= MAX_TEXPICS) {
    if (gSystemInfo.mLog)
      gSystemInfo.mLog->mfError("CLight::mfBuildTexImage: too many textures");
    return nullptr;
  }
  STexPic *t = gTexPics[slot];
  if (!t) {
    t = (STexPic *)gfHostAlloc(sizeof(STexPic), "new STexPic");
    if (!t)
      return nullptr;
    gTexPics[slot] = t;
  }
  memset(t, 0, sizeof(*t));
  t->mLightmapNum = -1;
  gfCopyTexField(t->mBaseName, sizeof(t->mBaseName), name);
  gfCopyTexField(t->mFullName, sizeof(t->mFullName), name);
  t->mNumber = slot;
  if (!strncmp(name, "$lightmap", 9))
    t->mTexFlags = FT_LIGHTMAP;
  t->mTexWidth = t->mSrcWidth = width;
  t->mTexHeight = t->mSrcHeight = height;
  t->mbLoaded = 1;
  t->mAPIName = apiName;
  t->mPixFormat = TPF_RGBA;
  if (slot == gNumTexPics)
    gNumTexPics++;
  return t;
}

void gfFreeTexTable()
{
  for (STexPic *&t : gTexPics) {
    if (!t)
      continue;
    gfHostFree(t->mpPalette);
    if (!(t->mTexFlags & FT_KEEPDATA))
      gfHostFree(t->mpPixels);
    gfHostFree(t->mpInverseMap);
    gfHostFree(t->mpPackedPalette);
    gfHostFree(t->mpAlpha);
    gfHostFree(t);
    t = nullptr;
  }
  gNumTexPics = 0;
}
