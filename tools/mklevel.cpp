// mklevel: writes a ".dlv" level from its text description, and with a data
// folder also the textures it describes (as <folder>/<name>.tga).
//   mklevel [--copies N] [--replace] description.txt level.dlv [data-folder]
// With --copies the level holds the description N times, every copy seen
// from the first one's hall: a large level of the sample's own kind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LevelCopies.h"
#include "LevelWriter.h"
#include "ToolCli.h"

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mklevel [--copies N] [--replace] description.txt level.dlv [data-folder]\n"
                 "  --copies N  the description N times (1..256), every copy seen from the first\n"
                 "  --replace  replace read-only files too\n"
                 "  the level is never the description itself\n",
                 {{"--copies", true}, {"--replace", false}});
  int verdict = args.mfVerdict(2, 3);
  if (verdict != TOOL_GO_ON)
    return verdict;
  int copies = 1;
  if (const char *count = args.mfValue("--copies")) {
    char *end = nullptr;
    long n = strtol(count, &end, 10);
    if (!*count || *end || n < 1 || n > 256) {
      gfToolSay("--copies takes a count of 1..256, not \"%s\"", count);
      return gfToolUsage();
    }
    copies = (int)n;
  }
  const std::vector<std::string> &files = args.mOperands;
  if (gfToolOutputIsInput(files[1], files[0], "the description", "level"))
    return TOOL_MISUSE;
  if (!gfToolMayReplace(files[1]))
    return TOOL_BAD_INPUT;
  std::vector<uint8_t> text;
  if (!gfToolReadInput(files[0].c_str(), text))
    return 1;
  SLevelDesc one, desc;
  std::string error;
  if (!gfParseLevelText(std::string(text.begin(), text.end()), &one, &error) ||
      !gfRepeatLevel(one, copies, &desc, &error) || !gfWriteLevelFile(files[1], desc, &error) ||
      (files.size() == 3 && !gfWriteLevelTextures(files[2], desc, &error))) {
    gfToolSay("%s: %s", files[0].c_str(), error.c_str());
    return 1;
  }
  return 0;
}
