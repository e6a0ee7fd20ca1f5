// textool: shows what a ".dtx" texture pack holds.
//   textool list <pack>                      name, size, format and levels of each texture
//   textool extract [--replace] <pack> <name> <out.png>  one texture (level 0) as PNG
// A texture whose entry the pack cannot hold as its header says is named
// with what is wrong, never listed as data.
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
#include "ToolCli.h"

namespace
{
const char kUsage[] = "usage: textool list <pack>\n"
                      "       textool extract [--replace] <pack> <name> <out.png>\n"
                      "  extract: a file already there under the out.png's name is kept, and named, unless\n"
                      "  --replace; a device or a pipe is written into; the pack itself is never written over\n";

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

// A member read whole; empty with the reader's reason when it cannot be read.
std::vector<uint8_t> sMember(CResFile &pack, int index, std::string *why)
{
  int length = pack.mfFileRead(index);
  // The read's own reason, before the next call clears it.
  std::string reason = gfToolPackReason(pack.mfGetError());
  const uint8_t *data = (const uint8_t *)pack.mfFileGetBuf(index);
  if (length <= 0 || !data) {
    *why = reason.empty() ? "it cannot be read" : reason;
    return {};
  }
  return std::vector<uint8_t>(data, data + length);
}

// What is wrong with a texture's entry, in words; empty when it is sound.
std::string sBadEntry(const std::vector<uint8_t> &m, STexPackHeader &h)
{
  char why[160];
  if (!gfReadTexPackHeader(m.data(), (int)m.size(), h)) {
    snprintf(why, sizeof(why), "cut short at byte %zu, inside its %d-byte header", m.size(), TEX_PACK_HEADER);
    return why;
  }
  if (h.mWidth <= 0 || h.mHeight <= 0 || h.mWidth > TEX_MAX_SIDE || h.mHeight > TEX_MAX_SIDE) {
    snprintf(why, sizeof(why), "its header is damaged: its size %d x %d is outside 1 to %d a side", h.mWidth,
             h.mHeight, TEX_MAX_SIDE);
    return why;
  }
  if (!strcmp(sFormatName(h.mFormat), "unknown")) {
    snprintf(why, sizeof(why), "its header is damaged: its format %d is none of 8-bit, RGB, RGBA, DXT1, DXT3, DXT5",
             h.mFormat);
    return why;
  }
  if (!gfTexPackLevels(h, (int)m.size())) {
    snprintf(why, sizeof(why), "its %d x %d %s texels at offset %d run past the end of its %zu bytes", h.mWidth,
             h.mHeight, sFormatName(h.mFormat), h.mDataOffset, m.size());
    return why;
  }
  return std::string();
}

// A texture pack holds its shared palette or at least one texture; a
// level, a model or any other pack holds neither, and its members are no
// damaged textures.
bool sTexturePack(CResFile &pack, const char *path)
{
  int members = pack.mfNumFiles();
  if (pack.mfFileFind("Palette") >= 0)
    return true;
  for (int i = 0; i < members; i++) {
    std::string why;
    std::vector<uint8_t> m = sMember(pack, i, &why);
    STexPackHeader h;
    if (why.empty() && sBadEntry(m, h).empty())
      return true;
  }
  gfToolSay("%s: not a texture pack: none of its %d member%s is a texture", path, members, members == 1 ? "" : "s");
  return false;
}

int sList(CResFile &pack, const char *path)
{
  printf("%-48s %11s %-7s %s\n", "name", "size", "format", "levels");
  int result = TOOL_DONE;
  for (int i = 0; i < pack.mfNumFiles(); i++) {
    const char *name = pack.mfEntry(i)->mName;
    if (!strcmp(name, "Palette"))
      continue;
    std::string why;
    std::vector<uint8_t> m = sMember(pack, i, &why);
    STexPackHeader h;
    if (why.empty())
      why = sBadEntry(m, h);
    if (!why.empty()) {
      gfToolSay("%s: texture <%s>: %s", path, name, why.c_str());
      result = TOOL_BAD_INPUT;
      continue;
    }
    char size[32];
    snprintf(size, sizeof(size), "%dx%d", h.mWidth, h.mHeight);
    printf("%-48s %11s %-7s %d\n", name, size, sFormatName(h.mFormat), gfTexPackLevels(h, (int)m.size()));
  }
  return result;
}

int sExtract(CResFile &pack, const char *path, const char *name, const char *out)
{
  int index = pack.mfFileFind(name);
  if (index < 0) {
    gfToolSay("%s: no texture <%s>", path, name);
    return TOOL_BAD_INPUT;
  }
  std::string why;
  std::vector<uint8_t> m = sMember(pack, index, &why), palette;
  int pi = pack.mfFileFind("Palette");
  std::string paletteWhy;
  if (pi >= 0)
    palette = sMember(pack, pi, &paletteWhy);
  STexPackHeader h;
  if (why.empty())
    why = sBadEntry(m, h);
  const char *decodeWhy = nullptr;
  uint32_t *texels = why.empty() ? gfDecodeTexPackEntry(m.data(), (int)m.size(), palette.data(),
                                                        (int)palette.size(), h, &decodeWhy)
                                 : nullptr;
  if (!texels) {
    if (why.empty())
      why = decodeWhy && !strcmp(decodeWhy, "no palette") && !paletteWhy.empty()
                ? "its palette cannot be read: " + paletteWhy
                : decodeWhy ? decodeWhy : "its entry cannot be decoded";
    gfToolSay("%s: texture <%s>: %s", path, name, why.c_str());
    return TOOL_BAD_INPUT;
  }
  SPicture pic;
  pic.mWidth = h.mWidth;
  pic.mHeight = h.mHeight;
  const uint8_t *bytes = (const uint8_t *)texels;
  pic.mRGBA.assign(bytes, bytes + (size_t)h.mWidth * h.mHeight * 4);
  gfHostFree(texels);
  return gfToolWrite(out, gfWritePNG(pic)) ? TOOL_DONE : TOOL_BAD_INPUT;
}
} // namespace

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv, kUsage, {{"--replace", false}});
  int verdict = args.mfVerdict(2, 4);
  if (verdict != TOOL_GO_ON)
    return verdict;
  const std::vector<std::string> &op = args.mOperands;
  bool list = op[0] == "list" && op.size() == 2;
  bool extract = op[0] == "extract" && op.size() == 4;
  if (!list && !extract) {
    if (op[0] != "list" && op[0] != "extract")
      gfToolSay("unknown command \"%s\"", op[0].c_str());
    return gfToolUsage();
  }
  const char *path = op[1].c_str();
  // The system's reason when the file itself cannot be opened.
  if (!gfToolOpens(path))
    return TOOL_BAD_INPUT;
  if (list && args.mfHas("--replace")) {
    gfToolSay("--replace is no option of list");
    return gfToolUsage();
  }
  if (extract && gfToolOutputIsInput(op[3], path, "the pack", "out.png"))
    return TOOL_MISUSE;
  // As packtool's extract: what is there is kept unless asked.
  if (extract && gfToolKeeps(op[3]))
    return TOOL_BAD_INPUT;
  CHost host;
  gfCopySystemInfo(host.mInfo);
  int result;
  {
    CResFile pack(path);
    if (!pack.Open(RA_Read)) {
      gfToolSay("%s: %s", path, gfToolPackReason(pack.mfGetError()).c_str());
      result = TOOL_BAD_INPUT;
    } else if (!sTexturePack(pack, path)) {
      result = TOOL_BAD_INPUT;
    } else {
      result = list ? sList(pack, path) : sExtract(pack, path, op[2].c_str(), op[3].c_str());
    }
  }
  CResFile::mfCloseAll();
  return result;
}
