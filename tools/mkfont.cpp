// Writes the sample font into a data folder: the picture
// "Textures/Fonts/sample.tga" and the four glyph tables "System/<font>.ofs".
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "FontWriter.h"
#include "ImageWriters.h"
#include "PackWriter.h"
#include "ToolCli.h"

// Builds one picture and its glyph rectangles in memory, then writes the picture first and the
// tables after it, stopping with 1 at the first failed write.
int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkfont [--replace] <data folder>\n"
                 "  --replace  replace read-only files too\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(1, 1);
  if (verdict != TOOL_GO_ON)
    return verdict;
  const std::string root = args.mOperands[0];
  // Parents come before children, since mkdir makes one level only; the empty entry is the data
  // folder itself. Results are ignored because a folder may already exist.
  for (const char *dir : {"", "/Textures", "/Textures/Fonts", "/System"})
    mkdir((root + dir).c_str(), 0755);
  SPicture pic;
  std::vector<SGlyphRect> glyphs;
  gfBuildSampleFont(&pic, &glyphs);
  if (!gfToolWrite(root + "/Textures/Fonts/sample.tga", gfWriteTGA(pic)))
    return 1;
  // Serialized once: all four font names get identical bytes.
  const TBytes table = gfWriteGlyphTable((int32_t)glyphs.size(), glyphs);
  for (const char *name : {"Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu"})
    if (!gfToolWrite(root + "/System/" + name + ".ofs", table))
      return 1;
  return 0;
}
