// Writes the sample font into a data folder: the picture
// "Textures/Fonts/sample.tga" and the four glyph tables "System/<font>.ofs".
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "FontWriter.h"
#include "ImageWriters.h"
#include "PackWriter.h"

int main(int argc, char **argv)
{
  if (argc != 2) {
    fprintf(stderr, "usage: mkfont <data folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const char *dir : {"", "/Textures", "/Textures/Fonts", "/System"})
    mkdir((root + dir).c_str(), 0755);
  SPicture pic;
  std::vector<SGlyphRect> glyphs;
  gfBuildSampleFont(&pic, &glyphs);
  if (!gfWriteFileBytes(root + "/Textures/Fonts/sample.tga", gfWriteTGA(pic))) {
    fprintf(stderr, "mkfont: cannot write the font picture\n");
    return 1;
  }
  const TBytes table = gfWriteGlyphTable((int32_t)glyphs.size(), glyphs);
  for (const char *name : {"Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu"})
    if (!gfWriteFileBytes(root + "/System/" + name + ".ofs", table)) {
      fprintf(stderr, "mkfont: cannot write %s.ofs\n", name);
      return 1;
    }
  return 0;
}
