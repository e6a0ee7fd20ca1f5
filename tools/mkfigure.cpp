// mkfigure: writes the sample motion model (the jointed figure) with its
// animation list, compiled animations and alias script into a models folder
// (default data/Models); "-script" writes the animations as a script,
// "-scale S" scales the figure at load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "ModelWriter.h"

int main(int argc, char **argv)
{
  std::string dir = "data/Models";
  bool script = false;
  float scale = 0;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-script"))
      script = true;
    else if (!strcmp(argv[i], "-scale") && i + 1 < argc)
      scale = strtof(argv[++i], nullptr);
    else
      dir = argv[i];
  }
  mkdir(dir.c_str(), 0755);
  if (!gfWriteFigure(dir, "figure", script, scale)) {
    fprintf(stderr, "mkfigure: cannot write the figure into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
