// mkterrain: writes the sample terrain into a terrain folder: its height
// map, static map with the names' list, and its cover texture; with a
// textures folder also the cover as "Terrain/samplecover.tga" there, the
// picture the terrain effector's layer names.
//   mkterrain <terrain folder> [<textures folder>]
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "PackWriter.h"
#include "TerrainWriter.h"
#include "ToolCli.h"

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkterrain [--replace] <terrain folder> [<textures folder>]\n"
                 "  --replace  replace read-only files too\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(1, 2);
  if (verdict != TOOL_GO_ON)
    return verdict;
  const char *terrain = args.mOperands[0].c_str();
  bool made = mkdir(terrain, 0755) == 0;
  // The cover is read back from the terrain folder: a textures folder whose
  // Terrain folder is that one, or a cover there that is the terrain's own,
  // would be written over what is read.
  std::string cover = std::string(terrain) + "/samplecover.tga";
  if (args.mOperands.size() == 2) {
    std::string folder = args.mOperands[1] + "/Terrain";
    if (gfToolOutputIsInput(folder, terrain, "the terrain folder", "textures folder") ||
        gfToolOutputIsInput(folder + "/samplecover.tga", cover, "the terrain's cover " + cover,
                            "textures folder")) {
      if (made)
        rmdir(terrain);
      return TOOL_MISUSE;
    }
  }
  errno = 0;
  if (!gfWriteSampleTerrain(terrain)) {
    gfToolSay("cannot write the terrain into %s%s", terrain, gfToolReason().c_str());
    return 1;
  }
  if (args.mOperands.size() == 2) {
    const char *textures = args.mOperands[1].c_str();
    std::string folder = std::string(textures) + "/Terrain";
    mkdir(textures, 0755);
    mkdir(folder.c_str(), 0755);
    // Read as an input, so that no write of this run goes over it.
    std::vector<uint8_t> bytes;
    if (!gfToolReadInput(cover.c_str(), bytes))
      return 1;
    errno = 0;
    if (!gfWriteFileBytes(folder + "/samplecover.tga", bytes)) {
      gfToolSay("cannot write the cover into %s%s", folder.c_str(), gfToolReason().c_str());
      return 1;
    }
  }
  return 0;
}
