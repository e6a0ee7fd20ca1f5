// textool: shows what a ".dtx" texture pack holds.
//   textool list <pack>                      name, size, format and levels of each texture
//   textool extract <pack> <name> <out.png>  one texture (level 0) as PNG
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostMemory.h"
#include "HostServices.h"
#include "ImageWriters.h"
#include "PackWriter.h"
#include "ResFile.h"
#include "TexImage.h"
#include "TexPic.h"

namespace
{
int sUsage()
{
  fprintf(stderr, "usage: textool list <pack>\n"
                  "       textool extract <pack> <name> <out.png>\n");
  return 2;
}

const char *sFormatName(int format)
{
  switch (format) {
  case TPF_Indexed: return "8-bit";
  case TPF_RGB: return "RGB";
  case TPF_RGBA: return "RGBA";
  case TPF_DXT1: return "DXT1";
  case TPF_DXT3: return "DXT3";
  case TPF_DXT5: return "DXT5";
  default: return "unknown";
  }
}

// A member read whole; empty when it cannot be read.
std::vector<uint8_t> sMember(CResFile &pack, int index)
{
  int length = pack.mfFileRead(index);
  const uint8_t *data = (const uint8_t *)pack.mfFileGetBuf(index);
  if (length <= 0 || !data)
    return {};
  return std::vector<uint8_t>(data, data + length);
}

int sList(CResFile &pack)
{
  printf("%-48s %11s %-7s %s\n", "name", "size", "format", "levels");
  for (int i = 0; i < pack.mfNumFiles(); i++) {
    const char *name = pack.mfEntry(i)->mName;
    if (!strcmp(name, "Palette"))
      continue;
    std::vector<uint8_t> m = sMember(pack, i);
    STexPackHeader h;
    if (!gfReadTexPackHeader(m.data(), (int)m.size(), h)) {
      printf("%-48s %11s %-7s %s\n", name, "-", "-", "bad entry");
      continue;
    }
    int levels = gfTexPackLevels(h, (int)m.size());
    char size[32];
    snprintf(size, sizeof(size), "%dx%d", h.mWidth, h.mHeight);
    if (levels)
      printf("%-48s %11s %-7s %d\n", name, size, sFormatName(h.mFormat), levels);
    else
      printf("%-48s %11s %-7s %s\n", name, size, sFormatName(h.mFormat), "bad entry");
  }
  return 0;
}

int sExtract(CResFile &pack, const char *name, const char *out)
{
  int index = pack.mfFileFind(name);
  if (index < 0) {
    fprintf(stderr, "textool: no texture %s\n", name);
    return 1;
  }
  std::vector<uint8_t> m = sMember(pack, index), palette;
  int pi = pack.mfFileFind("Palette");
  if (pi >= 0)
    palette = sMember(pack, pi);
  STexPackHeader h;
  const char *why = nullptr;
  uint32_t *texels = gfDecodeTexPackEntry(m.data(), (int)m.size(), palette.data(), (int)palette.size(), h, &why);
  if (!texels) {
    fprintf(stderr, "textool: %s: %s\n", name, why ? why : "bad entry");
    return 1;
  }
  SPicture pic;
  pic.mWidth = h.mWidth;
  pic.mHeight = h.mHeight;
  const uint8_t *bytes = (const uint8_t *)texels;
  pic.mRGBA.assign(bytes, bytes + (size_t)h.mWidth * h.mHeight * 4);
  gfHostFree(texels);
  if (!gfWriteFileBytes(out, gfWritePNG(pic))) {
    fprintf(stderr, "textool: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 3)
    return sUsage();
  bool list = !strcmp(argv[1], "list") && argc == 3;
  bool extract = !strcmp(argv[1], "extract") && argc == 5;
  if (!list && !extract)
    return sUsage();
  CHost host;
  gfCopySystemInfo(host.mInfo);
  CResFile pack(argv[2]);
  if (!pack.Open(RA_Read)) {
    fprintf(stderr, "textool: cannot open %s%s%s\n", argv[2], pack.mfGetError() ? ": " : "",
            pack.mfGetError() ? pack.mfGetError() : "");
    return 1;
  }
  return list ? sList(pack) : sExtract(pack, argv[3], argv[4]);
}
