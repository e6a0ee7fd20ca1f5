// mkfigure: writes the sample motion model (the walking body) with its
// animation list and compiled animations into a models folder (default
// data/Models) and its skin into a textures folder (default data/Textures);
// "-script" writes the animations as a script, "-scale S" scales the figure
// at load, "-test" writes the small test figure instead (with its aliases).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "ModelWriter.h"

int main(int argc, char **argv)
{
  std::string dir = "data/Models", textures = "data/Textures";
  bool script = false, test = false;
  float scale = 0;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-script"))
      script = true;
    else if (!strcmp(argv[i], "-test"))
      test = true;
    else if (!strcmp(argv[i], "-textures") && i + 1 < argc)
      textures = argv[++i];
    else if (!strcmp(argv[i], "-scale") && i + 1 < argc)
      scale = strtof(argv[++i], nullptr);
    else
      dir = argv[i];
  }
  mkdir(dir.c_str(), 0755);
  mkdir(textures.c_str(), 0755);
  mkdir((textures + "/figure").c_str(), 0755);
  if (!(test ? gfWriteFigure(dir, "figure", script, scale) : gfWriteBody(dir, textures, "figure", script, scale))) {
    fprintf(stderr, "mkfigure: cannot write the figure into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
