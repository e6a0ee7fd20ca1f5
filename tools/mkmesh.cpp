// mkmesh: writes the sample mesh model (a pyramid in three frames, skin
// "Textures/ceiling") as "<folder>/pyramid.dmm" (default data/Models).
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "MeshWriter.h"

int main(int argc, char **argv)
{
  std::string dir = argc > 1 ? argv[1] : "data/Models";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/pyramid.dmm";
  if (!gfWriteFileBytes(path, gfBuildDmm(gfPyramidMesh(64, 3, "Textures/ceiling")))) {
    fprintf(stderr, "mkmesh: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
