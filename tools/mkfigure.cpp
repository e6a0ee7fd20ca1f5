// mkfigure: writes the sample motion model (the walking body) with its
// animation list and compiled animations into a models folder and its skin
// into a textures folder; "--script" writes the animations as a script,
// "--scale S" scales the figure at load, "--test" writes the small test
// figure instead (with its aliases, and no skin).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "ModelWriter.h"
#include "ToolCli.h"

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkfigure <models-folder> --textures <folder> [--script] [--scale S] [--replace]\n"
                 "       mkfigure <models-folder> --test [--script] [--scale S] [--replace]\n"
                 "  the walking body into the models folder and its skin into the textures folder;\n"
                 "  --test: the small test figure instead; --script: the animations as a script;\n"
                 "  --scale S: the figure scaled at load; --replace: read-only files replaced too\n",
                 {{"--script", false}, {"--test", false}, {"--textures", true}, {"--scale", true}, {"--replace", false}});
  int verdict = args.mfVerdict(1, 1);
  if (verdict != TOOL_GO_ON)
    return verdict;
  std::string dir = args.mOperands[0];
  bool script = args.mfHas("--script"), test = args.mfHas("--test");
  const char *textures = args.mfValue("--textures");
  float scale = 0;
  if (const char *text = args.mfValue("--scale")) {
    char *end = nullptr;
    scale = strtof(text, &end);
    if (!text[0] || *end || !(scale > 0)) {
      gfToolSay("--scale takes a number above 0, not \"%s\"", text);
      return gfToolUsage();
    }
  }
  // The body's skin goes where it is asked to, never into a folder of our choosing.
  if (!test && !textures) {
    gfToolSay("the walking body needs --textures <folder> for its skin");
    return gfToolUsage();
  }
  mkdir(dir.c_str(), 0755);
  if (!test) {
    mkdir(textures, 0755);
    mkdir((std::string(textures) + "/figure").c_str(), 0755);
  }
  errno = 0;
  if (!(test ? gfWriteFigure(dir, "figure", script, scale) : gfWriteBody(dir, textures, "figure", script, scale))) {
    gfToolSay("cannot write the figure into %s%s", dir.c_str(), gfToolReason().c_str());
    return TOOL_BAD_INPUT;
  }
  return TOOL_DONE;
}
