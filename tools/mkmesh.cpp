// mkmesh: writes the sample mesh model (a pyramid in three frames) as
// "<folder>/pyramid.dmm". With a textures folder its
// skin is "Models/pyramid", a stone picture of its own written there
// as "Models/pyramid.tga", with the fountain spray's drop "Sprays/drop.tga"
// the wall's scorch mark "Marks/scorch.tga" and the courtyard's banner
// "Polys/banner.tga";
// without one it wears "Textures/ceiling".
//   mkmesh [--replace] <models-folder> [<textures-folder>]
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "ImageWriters.h"
#include "MeshWriter.h"
#include "ToolCli.h"

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkmesh [--replace] <models-folder> [<textures-folder>]\n"
                 "  writes <models-folder>/pyramid.dmm; with a textures folder also its skin and the\n"
                 "  spray, mark and banner pictures there\n"
                 "  --replace  replace read-only files too\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(1, 2);
  if (verdict != TOOL_GO_ON)
    return verdict;
  std::string dir = args.mOperands[0];
  std::string textures = args.mOperands.size() > 1 ? args.mOperands[1] : "";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/pyramid.dmm";
  std::string skin = textures.empty() ? "Textures/ceiling" : "Models/pyramid";
  // Faceted, so that the light of the level's grid shades each side by the
  // way it faces.
  SDmmModel pyramid = gfFacetedMesh(gfPyramidMesh(64, 3, skin));
  // Its own skin is laid twice across each side: st pairs run to twice the
  // 64 x 64 skin's size, in texels as the file holds them.
  if (!textures.empty())
    for (int16_t &v : pyramid.mSt)
      v = (int16_t)(v * 2);
  if (!gfToolWrite(path, gfBuildDmm(pyramid)))
    return 1;
  if (!textures.empty()) {
    mkdir(textures.c_str(), 0755);
    mkdir((textures + "/Models").c_str(), 0755);
    mkdir((textures + "/Sprays").c_str(), 0755);
    mkdir((textures + "/Marks").c_str(), 0755);
    mkdir((textures + "/Polys").c_str(), 0755);
    const struct
    {
      const char *mName;
      SPicture mPic;
    } pictures[] = {{"/Models/pyramid.tga", gfPyramidSkin()}, {"/Sprays/drop.tga", gfDropSprite()},
                     {"/Marks/scorch.tga", gfScorchMark()}, {"/Polys/banner.tga", gfBanner()}};
    for (auto &p : pictures)
      if (!gfToolWrite(textures + p.mName, gfWriteTGA(p.mPic, 32, false, true)))
        return 1;
  }
  return 0;
}
