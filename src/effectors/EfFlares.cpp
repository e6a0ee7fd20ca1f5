// Sections of the system effectors "SunFlares" and "Orients": named lists of
// lens flares, the choice of the list the sun draws (CurFlare), and the
// numbered orientation frames that blended polygons refer to.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "EfCompiler.h"
#include "Render3D.h"
#include "Script.h"

namespace {

// Each keyword list is expanded twice, once into the enum and once into the table, so an id and
// its text cannot drift apart. The {0, nullptr} row ends the table.
#define SUN_FLARES_KEYWORDS(X) \
  X(SF_Flare, 1, "Flare")
enum { SUN_FLARES_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sSunFlaresKeywords[] = {SUN_FLARES_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

#define FLARE_KEYWORDS(X) \
  X(FL_Name, 1, "Name") \
  X(FL_Location, 2, "Location") \
  X(FL_Scale, 3, "Scale") \
  X(FL_Color, 4, "Color")
enum { FLARE_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sFlareKeywords[] = {FLARE_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};
// Indexed by the FL_ ids, which start at 1, so entry 0 is only a filler. A new flare keyword needs
// its message here at the same position.
const char *const sFlareMissing[] = {
  "",
  "Missing flare name in system Effector '%s'\n",
  "Missing Location arg in system Effector '%s'\n",
  "Missing Scale arg in system Effector '%s'\n",
  "Missing Color arg in system Effector '%s'\n",
};

#define ORIENT_KEYWORDS(X) \
  X(OR_X, 1, "X") \
  X(OR_Y, 2, "Y") \
  X(OR_Origin, 3, "Origin")
enum { ORIENT_KEYWORDS(KOR_KEYWORD_ID) };
const SKeywordDesc sOrientKeywords[] = {ORIENT_KEYWORDS(KOR_KEYWORD_ROW){0, nullptr}};

enum { MAX_LIST_FLARES = 64, FLARE_NAME_ROOM = 63 };

// A flare block that leaves a field out gets these: drawn at the sun, at
// unit size, untinted. A flare without a name has no texture and is not drawn.
void sDefaultFlare(SFlare *f)
{
  memset(f, 0, sizeof(*f));
  f->mScale = 1;
  f->mColor = SColorF(1, 1, 1, 1);
}

// Divides v by its length; false (v unchanged) for a zero vector.
bool sNormalize(SVector3 *v)
{
  // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The zero test keeps the divisions below from
  // yielding NaN.
  float len = sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
  if (len == 0)
    return false;
  v->x /= len;
  v->y /= len;
  v->z /= len;
  return true;
}

} // namespace

// Writes only the fields the text names, so the caller must fill in defaults first. On a 0 return
// the flare may be partly written.
int CEffector::mfCompileFlare(SEffector *ef, SFlare *flare, char *text)
{
  KOR_GUARD
  if (!flare)
    return 0;
  const char *efName = ef ? ef->mName : "";
  char texName[FLARE_NAME_ROOM + 1] = "";
  CEfSectionReader reader(text, sFlareKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    if (gfEfMissing(arg)) {
      EF_LOG(3, sFlareMissing[id], efName);
      return 0;
    }
    switch (id) {
    case FL_Name: gfEfCopyBounded(texName, FLARE_NAME_ROOM, arg); break;
    case FL_Location: flare->mLocation = gfGetFloat(arg); break;
    case FL_Scale: flare->mScale = gfGetFloat(arg); break;
    case FL_Color:
      gfGetColor(arg, &flare->mColor);
      // Swapped here, once, so the stored colour already has the channel order that gbBGRA calls
      // for.
      if (gbBGRA)
        gfEfSwapRedBlue(&flare->mColor);
      break;
    }
  }
  // Loading waits until the whole block is read: a block rejected above requests no texture, and
  // of several Name entries only the last is loaded.
  flare->mpTex = texName[0] && gRenderer ? gRenderer->mfLoadTexture(texName, FT_LINEAR | FT_NOMIPS, 0, 0) : nullptr;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileFlare")
}

int CEffector::mfCompileSunFlares(SEffector *ef, const char *listName, char *text)
{
  KOR_GUARD
  if (!ef || gfEfMissing(listName))
    return 0;
  // Zeroed memory means no flares and a null array, which is how the list stays if the section
  // yields none. It is registered before parsing, so its name can then still be found.
  SFlareList *list = (SFlareList *)gfAllocZero(sizeof(SFlareList), "new");
  if (!list)
    return 0;
  gfEfCopyBounded(list->mName, (int)sizeof(list->mName) - 1, listName);
  // An unchanged count is how a failed Add shows; nothing else holds the list then, so it is freed
  // here.
  int before = gFlareLists.Num();
  gFlareLists.Add(list);
  if (gFlareLists.Num() == before) {
    gfHostFree(list);
    return 0;
  }

  SFlare work[MAX_LIST_FLARES];
  int n = 0;
  CEfSectionReader reader(text, sSunFlaresKeywords);
  while (reader.mfNext() == SF_Flare) {
    // Each flare starts from the defaults, so one that failed half-way
    // leaves nothing behind in the place the next one takes.
    sDefaultFlare(&work[n]);
    if (mfCompileFlare(ef, &work[n], reader.mpValue))
      n++;
    // Leaving at 64 keeps the next default fill inside work, whose last index is 63.
    if (n == MAX_LIST_FLARES) {
      EF_LOG(3, "Too many flares in system Effector '%s'\n", ef->mName);
      break;
    }
  }
  if (!n)
    return 0;
  SFlare *flares = (SFlare *)gfAllocTagged(sizeof(SFlare) * n, "new");
  if (!flares)
    return 0;
  memcpy(flares, work, sizeof(SFlare) * n);
  list->mpFlares = flares;
  list->mNumFlares = n;
  ef->mFlags |= EF_SUNFLARES;
  return 1;
  KOR_UNGUARD("CEffector::mfCompileSunFlares")
}

// Finds only lists compiled earlier, ignoring case, and the first match wins. A missing name keeps
// the current choice, while an unknown one leaves none.
void CEffector::mfCompileCurFlare(SEffector *ef, const char *value)
{
  KOR_GUARD
  if (!ef)
    return;
  if (gfEfMissing(value)) {
    EF_LOG(3, "missing CurFlare name in Effector '%s' (skipping)!\n", ef->mName);
    return;
  }
  gCurFlareList = nullptr;
  for (int i = 0; i < gFlareLists.Num(); i++)
    if (gFlareLists[i] && !strcasecmp(gFlareLists[i]->mName, value)) {
      gCurFlareList = gFlareLists[i];
      break;
    }
  if (!gCurFlareList) {
    EF_LOG(3, "Can't find Global Flare '%s' in Effector '%s' (skipping)!\n", value, ef->mName);
    return;
  }
  ef->mFlags2 |= EF2_CURFLARE;
  if (SEffectorDesc *d = gfEfDesc(ef))
    d->mpCurFlare = gCurFlareList;
  KOR_UNGUARD("CEffector::mfCompileCurFlare")
}

void CEffector::mfCompileOrient(SEffector *ef, int number, char *text)
{
  KOR_GUARD
  if (number >= MAX_ORIENTS) {
    EF_LOG(3, "MAX_ORIENTS hit\n");
    return;
  }
  if (number < 0)
    return;
  // The count is the highest number seen plus one, not how many were compiled: with a count of 2,
  // number 5 raises it to 6 and leaves entries 2 to 4 untouched.
  if (mNumOrients < number + 1)
    mNumOrients = number + 1;
  SOrient &o = mOrients[number];
  memset(&o, 0, sizeof(o));
  CEfSectionReader reader(text, sOrientKeywords);
  int id;
  while ((id = reader.mfNext()) > 0) {
    const char *arg = reader.mfArg();
    if (id == OR_Origin) {
      gfGetVector(arg, &o.mOrigin);
    } else if (id == OR_X) {
      gfGetVector(arg, &o.mAxisX);
      if (!sNormalize(&o.mAxisX))
        o.mFlags |= OF_NOAXISX;
    } else {
      gfGetVector(arg, &o.mAxisY);
      sNormalize(&o.mAxisY);
    }
  }
  const SVector3 &x = o.mAxisX, &y = o.mAxisY;
  // Cross product X × Y, taken after the loop so the axes may come in either order. X (1, 0, 0)
  // and Y (0, 1, 0) give (0, 0, 1); a zero axis gives a zero normal.
  o.mNormal = SVector3(x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x);
  (void)ef;
  KOR_UNGUARD("CEffector::mfCompileOrient")
}
