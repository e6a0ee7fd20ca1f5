// mkterrain: writes the sample terrain into a terrain folder: its height
// map, static map with the names' list, and its cover texture.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "TerrainWriter.h"

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: mkterrain <terrain folder>\n");
    return 2;
  }
  mkdir(argv[1], 0755);
  if (!gfWriteSampleTerrain(argv[1])) {
    fprintf(stderr, "mkterrain: cannot write the terrain into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
