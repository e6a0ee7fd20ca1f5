// The list of texture names asked for while r_LogUsedTextures is on: each
// name once (case-insensitive) in "UsedTextures.txt", which stays open.
#include <cstdio>
#include <strings.h>

#include "HostMemory.h"
#include "TexPic.h"

namespace {

enum { USED_NAMES = 2048, USED_TEXNAME_SIZE = 128 };

char (*sUsedNames)[USED_TEXNAME_SIZE];
int sNumUsedNames;
FILE *sUsedFile;

} // namespace

void gfLogUsedTexture(const char *name)
{
  if (!name)
    return;
  if (!sUsedNames) {
    sUsedNames = (char(*)[USED_TEXNAME_SIZE])gfHostAlloc(sizeof(*sUsedNames) * USED_NAMES, "UsedTextures");
    if (!sUsedNames)
      return;
    sNumUsedNames = 0;
    sUsedFile = fopen("UsedTextures.txt", "w");
  }
  for (int i = 0; i < sNumUsedNames; i++)
    if (!strcasecmp(sUsedNames[i], name))
      return;
  // The list is bounded; names past it are neither kept nor written.
  if (sNumUsedNames >= USED_NAMES)
    return;
  gfCopyTexField(sUsedNames[sNumUsedNames++], USED_TEXNAME_SIZE, name);
  if (sUsedFile) {
    fprintf(sUsedFile, "%s\n", name);
    fflush(sUsedFile);
  }
}

void gfCloseUsedTextures()
{
  if (sUsedFile)
    fclose(sUsedFile);
  sUsedFile = nullptr;
  gfHostFree(sUsedNames);
  sUsedNames = nullptr;
  sNumUsedNames = 0;
}
