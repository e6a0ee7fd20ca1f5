/*
 * Formats the default pack's path into a global.
 */
#include "ResFileHook.h"

#include <cstdio>

char gDefaultPackPath[260];

void gfOfferDefaultPack(const char *dataDir)
{
  // Null gives "./Druvo.dpk"; paths are cut at 259 characters.
  snprintf(gDefaultPackPath, sizeof(gDefaultPackPath), "%s/Druvo.dpk", dataDir ? dataDir : ".");
}
