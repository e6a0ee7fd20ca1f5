// imgdecode: decodes an image file through the package's loaders and writes
// it as raw RGBA (32-bit little-endian width and height, then the pixels,
// top row first) or as PNG.
//   imgdecode [--png] [--planes] [--info] [--replace] <image> [<out>]
// Palettised images (PCX, GIF, 8-bit BMP) are expanded through their palette
// (the GIF transparent index gets alpha 0); --planes writes the RGBA plane
// exactly as the loader left it. DXT-compressed DDS files are decoded here
// (their first level), since the loader keeps their blocks as stored.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "HostServices.h"
#include "ImageFile.h"
#include "ImageWriters.h"
#include "PackWriter.h"
#include "ToolCli.h"

namespace
{
const char *sFormatName(int f)
{
  static const char *names[] = {"unknown", "PCX", "TGA", "JPG", "GIF", "PNG", "TIF", "BMP",
                                "?", "DXT1", "DXT3", "DXT5", "RGB8", "RGBA8"};
  return f >= 0 && f <= 13 ? names[f] : "?";
}

void sColor565(int v, uint8_t *out)
{
  int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  out[0] = (uint8_t)((r << 3) | (r >> 2));
  out[1] = (uint8_t)((g << 2) | (g >> 4));
  out[2] = (uint8_t)((b << 3) | (b >> 2));
  out[3] = 255;
}

// One 8-byte colour block into a 4 x 4 RGBA tile.
void sColorBlock(const uint8_t *b, bool threeColour, uint8_t tile[16][4])
{
  int c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
  uint8_t pal[4][4];
  sColor565(c0, pal[0]);
  sColor565(c1, pal[1]);
  for (int c = 0; c < 3; c++) {
    if (c0 > c1 || !threeColour) {
      pal[2][c] = (uint8_t)((2 * pal[0][c] + pal[1][c]) / 3);
      pal[3][c] = (uint8_t)((pal[0][c] + 2 * pal[1][c]) / 3);
    } else {
      pal[2][c] = (uint8_t)((pal[0][c] + pal[1][c]) / 2);
      pal[3][c] = 0;
    }
  }
  pal[2][3] = 255;
  pal[3][3] = (c0 > c1 || !threeColour) ? 255 : 0;
  uint32_t bits = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
  for (int i = 0; i < 16; i++)
    memcpy(tile[i], pal[(bits >> (2 * i)) & 3], 4);
}

// The first level of DXT1, DXT3 or DXT5 blocks as RGBA.
bool sDecodeDXT(const CImageFile &img, SPicture &pic)
{
  int blockBytes = img.mFormat == EIF_DXT1 ? 8 : 16;
  int bw = (img.mWidth + 3) / 4, bh = (img.mHeight + 3) / 4;
  if ((int64_t)bw * bh * blockBytes > img.mBits)
    return false;
  pic.mWidth = img.mWidth;
  pic.mHeight = img.mHeight;
  pic.mRGBA.assign((size_t)img.mWidth * img.mHeight * 4, 0);
  for (int by = 0; by < bh; by++)
    for (int bx = 0; bx < bw; bx++) {
      const uint8_t *b = img.mIndices + ((size_t)by * bw + bx) * blockBytes;
      uint8_t tile[16][4];
      sColorBlock(b + blockBytes - 8, img.mFormat == EIF_DXT1, tile);
      if (img.mFormat == EIF_DXT3) {
        for (int i = 0; i < 16; i++) {
          int a = (b[i / 2] >> (4 * (i & 1))) & 15;
          tile[i][3] = (uint8_t)(a * 17);
        }
      } else if (img.mFormat == EIF_DXT5) {
        int a0 = b[0], a1 = b[1];
        int alpha[8] = {a0, a1};
        for (int k = 1; k < 7; k++)
          alpha[k + 1] = a0 > a1 ? ((7 - k) * a0 + k * a1) / 7 : k < 5 ? ((5 - k) * a0 + k * a1) / 5 : k == 5 ? 0 : 255;
        uint64_t bits = 0;
        for (int k = 0; k < 6; k++)
          bits |= (uint64_t)b[2 + k] << (8 * k);
        for (int i = 0; i < 16; i++)
          tile[i][3] = (uint8_t)alpha[(bits >> (3 * i)) & 7];
      }
      for (int i = 0; i < 16; i++) {
        int x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x < pic.mWidth && y < pic.mHeight)
          memcpy(pic.mfAt(x, y), tile[i], 4);
      }
    }
  return true;
}

// The input's bytes, read again after a load: a regular file only, and no
// more than it held when opened (a device or pipe has no end to read to).
bool sReadInput(const std::string &path, std::vector<uint8_t> &bytes)
{
  bytes.clear();
  FILE *file = gfImageOpen(path.c_str());
  if (!file)
    return false;
  struct stat st;
  bool sized = fstat(fileno(file), &st) == 0 && st.st_size >= 0 && st.st_size <= 0x7FFFFFFE;
  if (sized) {
    bytes.resize((size_t)st.st_size);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  }
  fclose(file);
  return sized;
}

// The loader a file claims to be for by its signature (Targa has none: it is
// recognised when its own loader takes the header's image type).
typedef CImageFile *(*TLoader)(const uint8_t *data, int length);
template <class T> CImageFile *sRun(const uint8_t *data, int length) { return new ("new") T(data, length); }

TLoader sClaimedLoader(const std::vector<uint8_t> &b)
{
  auto starts = [&](const char *magic, size_t n) { return b.size() >= n && memcmp(b.data(), magic, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8))
    return sRun<CImagePNG>;
  if (starts("GIF8", 4))
    return sRun<CImageGIF>;
  if (starts("DDS ", 4))
    return sRun<CImageDDS>;
  if (starts("BM", 2))
    return sRun<CImageBMP>;
  if (starts("II*\0", 4) || starts("MM\0*", 4))
    return sRun<CImageTIF>;
  if (starts("\xff\xd8\xff", 3))
    return sRun<CImageJPG>;
  if (b.size() >= 4 && b[0] == 0x0A && b[2] == 1 && (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8))
    return sRun<CImagePCX>;
  return nullptr;
}

// The picture a loader left when it failed on data cut short or damaged:
// what it decoded, the rest black (nothing for a PCX, whose palette is the
// end of the file, nor where the loader made no plane).
CImageFile *sPartial(const std::vector<uint8_t> &bytes)
{
  TLoader claimed = sClaimedLoader(bytes);
  CImageFile *img = (claimed ? claimed : sRun<CImageTGA>)(bytes.data(), (int)bytes.size());
  bool dxt = img && img->mFormat >= EIF_DXT1 && img->mFormat <= EIF_DXT5;
  if (img && gImageError == IMGE_Read && img->mFormat != EIF_PCX && (dxt ? img->mIndices != nullptr : img->mRGBA != nullptr))
    return img;
  delete img;
  return nullptr;
}

// Why no loader gave an image: the recognising loader's own error, or an
// unknown format when none recognised the file.
std::string sWhyNotLoaded(const std::string &path)
{
  if (gImageError == IMGE_Read || gImageError == IMGE_Memory)
    return gImageErrorText; // the probe stopped at the loader that knew the file
  std::vector<uint8_t> bytes;
  if (gImageError != IMGE_NotFormat || !sReadInput(path, bytes))
    return "cannot open";
  TLoader claimed = sClaimedLoader(bytes);
  bool targa = !claimed;
  delete (claimed ? claimed : sRun<CImageTGA>)(bytes.data(), (int)bytes.size());
  if (targa && !strcmp(gImageErrorText, "Unknown Targa image type"))
    return "unknown format";
  return gImageErrorText[0] ? gImageErrorText : "unknown format";
}

const char kUsage[] = "usage: imgdecode [--png] [--planes] [--info] [--replace] <image> [<out>]\n"
                      "  --png     write PNG instead of raw RGBA (32-bit width and height, then the pixels)\n"
                      "  --planes  write the RGBA plane as the loader left it (no palette expansion)\n"
                      "  --info    print the size, format, bits per pixel, palette and mip levels\n"
                      "  --replace replace the output even when it is read-only\n"
                      "  with --info the output file may be left out; the output is never the image itself\n";

uint32_t sGet16(const std::vector<uint8_t> &b, size_t at, bool big = false)
{
  if (at + 2 > b.size())
    return 0;
  return big ? (uint32_t)b[at] << 8 | b[at + 1] : (uint32_t)b[at + 1] << 8 | b[at];
}

uint32_t sGet32(const std::vector<uint8_t> &b, size_t at, bool big = false)
{
  if (at + 4 > b.size())
    return 0;
  return big ? sGet16(b, at, true) << 16 | sGet16(b, at + 2, true) : sGet16(b, at + 2) << 16 | sGet16(b, at);
}

// What a file says of itself that the loaders keep to themselves.
struct SFileFacts
{
  int mBits = 0;          // stored bits per pixel; 0 unknown
  int mPalette = 0;       // palette entries; 0 none
  std::string mForgiven;  // a slip the loader takes, the picture whole
};

// JPEG: bits a sample times components, from the frame header.
void sJpegFacts(const std::vector<uint8_t> &b, SFileFacts *f)
{
  size_t p = 2;
  while (p + 4 <= b.size() && b[p] == 0xFF) {
    int marker = b[p + 1];
    if (marker == 0xFF) {
      p++;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA)
      return;
    size_t length = sGet16(b, p + 2, true);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && p + 10 <= b.size())
      f->mBits = b[p + 4] * b[p + 9];
    p += 2 + length;
  }
}

// RLE8 walked as the loader reads it (a row ends at its end-of-line code):
// an end-of-bitmap code before the last row is full ends the picture, the
// rows above at the palette's first colour; the loader takes it, and it is
// said.
void sBmpRleFacts(const std::vector<uint8_t> &b, int width, int height, SFileFacts *f)
{
  size_t p = sGet32(b, 10);
  int x = 0, y = 0;
  while (y < height) {
    if (p + 2 > b.size())
      return;
    int n = b[p], v = b[p + 1];
    p += 2;
    if (n > 0)
      x += n;
    else if (v == 0)
      x = 0, y++;
    else if (v == 1)
      break;
    else if (v == 2) {
      if (p + 2 > b.size())
        return;
      x += b[p], y += b[p + 1];
      p += 2;
    } else {
      x += v;
      p += (size_t)v + (v & 1);
    }
  }
  if (y < height && !(y == height - 1 && x >= width)) {
    int rows = y + (x >= width ? 1 : 0);
    f->mForgiven = "its end-of-bitmap code comes after " + std::to_string(rows) + " of " + std::to_string(height) +
                   " rows (counted from the bottom): the rest is left at the palette's first colour";
  }
}

void sBmpFacts(const std::vector<uint8_t> &b, SFileFacts *f)
{
  f->mBits = (int)sGet16(b, 28);
  if (f->mBits == 8) {
    uint32_t used = sGet32(b, 46);
    f->mPalette = used == 0 || used > 256 ? 256 : (int)used;
  }
  int width = (int)sGet32(b, 18), height = (int)sGet32(b, 22);
  if (f->mBits == 8 && sGet32(b, 30) == 1)
    sBmpRleFacts(b, width, height, f);
}

// Skips sub-blocks from p; false when the file ends before their terminator.
bool sGifSkip(const std::vector<uint8_t> &b, size_t *p)
{
  while (*p < b.size()) {
    size_t n = b[(*p)++];
    if (n == 0)
      return true;
    *p += n;
  }
  return false;
}

// The GIF's blocks after the first image: a file whose trailer byte is
// missing is taken whole by the loader, and said here.
void sGifFacts(const std::vector<uint8_t> &b, SFileFacts *f)
{
  f->mBits = 8;
  if (b.size() < 13)
    return;
  size_t p = 13;
  if (b[10] & 0x80) {
    f->mPalette = 1 << ((b[10] & 7) + 1);
    p += 3 * (size_t)f->mPalette;
  }
  bool images = false;
  while (p < b.size()) {
    int c = b[p++];
    if (c == ';')
      return;
    if (c == '!') {
      p++;
      if (!sGifSkip(b, &p))
        break;
    } else if (c == ',') {
      if (p + 9 > b.size())
        break;
      int packed = b[p + 8];
      p += 9;
      if (packed & 0x80) {
        f->mPalette = 1 << ((packed & 7) + 1);
        p += 3 * (size_t)f->mPalette;
      }
      p++; // the code size
      images = true;
      if (!sGifSkip(b, &p)) {
        f->mForgiven = "the image data ends without its last block and trailer";
        return;
      }
    } else {
      break;
    }
  }
  if (images)
    f->mForgiven = "the file ends without its trailer byte";
}

// TIFF: bits a sample times samples a pixel from the first directory.
void sTiffFacts(const std::vector<uint8_t> &b, SFileFacts *f)
{
  bool big = b.size() >= 2 && b[0] == 'M';
  size_t ifd = sGet32(b, 4, big);
  int entries = (int)sGet16(b, ifd, big);
  int bits = 1, samples = 1;
  for (int i = 0; i < entries && ifd + 2 + 12 * (size_t)(i + 1) <= b.size(); i++) {
    size_t e = ifd + 2 + 12 * (size_t)i;
    uint32_t tag = sGet16(b, e, big), type = sGet16(b, e + 2, big), count = sGet32(b, e + 4, big);
    // Two shorts fit the value field itself; more lie at its offset.
    size_t at = type == 3 && count > 2 ? sGet32(b, e + 8, big) : e + 8;
    uint32_t value = type == 3 ? sGet16(b, at, big) : sGet32(b, e + 8, big);
    if (tag == 258)
      bits = (int)value;
    else if (tag == 277)
      samples = (int)value;
    else if (tag == 320)
      f->mPalette = 1 << bits;
  }
  f->mBits = bits * samples;
}

SFileFacts sFacts(const CImageFile &img, const std::vector<uint8_t> &b)
{
  SFileFacts f;
  f.mBits = img.mBits;
  switch (img.mFormat) {
  case EIF_JPG:
    sJpegFacts(b, &f);
    break;
  case EIF_BMP:
    sBmpFacts(b, &f);
    break;
  case EIF_GIF:
    sGifFacts(b, &f);
    break;
  case EIF_PCX:
    f.mBits = 8;
    f.mPalette = 256;
    break;
  case EIF_TIF:
    sTiffFacts(b, &f);
    break;
  case EIF_TGA:
    if (b.size() >= 18 && b[1] == 1)
      f.mPalette = (int)sGet16(b, 5);
    break;
  case EIF_DXT1:
    f.mBits = 4;
    break;
  case EIF_DXT3:
  case EIF_DXT5:
    f.mBits = 8;
    break;
  case EIF_RGB8:
  case EIF_RGBA8:
    f.mBits = (int)sGet32(b, 88);
    break;
  default:
    break;
  }
  return f;
}

const char *sFormatWords(int f)
{
  switch (f) {
  case EIF_PCX: return "PCX";
  case EIF_TGA: return "Targa";
  case EIF_JPG: return "JPEG";
  case EIF_GIF: return "GIF";
  case EIF_PNG: return "PNG";
  case EIF_TIF: return "TIFF";
  case EIF_BMP: return "Windows BMP";
  case EIF_DXT1: return "DDS, DXT1 blocks";
  case EIF_DXT3: return "DDS, DXT3 blocks";
  case EIF_DXT5: return "DDS, DXT5 blocks";
  case EIF_RGB8: return "DDS, RGB";
  case EIF_RGBA8: return "DDS, RGBA";
  default: return "unknown";
  }
}

void sPrintInfo(const CImageFile &img, const SFileFacts &f)
{
  bool dds = img.mFormat >= EIF_DXT1 && img.mFormat <= EIF_RGBA8;
  int mips = dds && img.mExtra > 0 ? img.mExtra : 1;
  printf("format:         %s\n", sFormatWords(img.mFormat));
  printf("size:           %d x %d pixels\n", img.mWidth, img.mHeight);
  if (f.mBits > 0)
    printf("bits per pixel: %d\n", f.mBits);
  else
    printf("bits per pixel: not known\n");
  if (f.mPalette > 0)
    printf("palette:        %d colours\n", f.mPalette);
  else
    printf("palette:        none\n");
  if (img.mFormat == EIF_GIF && img.mExtra >= 0)
    printf("transparent:    index %d\n", img.mExtra);
  printf("mip levels:     %d\n", mips);
}
} // namespace

int main(int argc, char **argv)
{
  CToolArgs cli(argc, argv, kUsage, {{"--png", false}, {"--planes", false}, {"--info", false}, {"--replace", false}});
  bool info = cli.mfHas("--info");
  int verdict = cli.mfVerdict(info ? 1 : 2, 2);
  if (verdict != TOOL_GO_ON)
    return verdict;
  bool png = cli.mfHas("--png"), planes = cli.mfHas("--planes");
  const std::vector<std::string> &args = cli.mOperands;
  // The image is looked at before a loader opens it: a device or a pipe is
  // refused, never read without end or waited on.
  if (!gfToolOpens(args[0].c_str()))
    return TOOL_BAD_INPUT;
  if (args.size() == 2 && gfToolOutputIsInput(args[1], args[0], "the image", "output"))
    return TOOL_MISUSE;
  CHost host;
  gfCopySystemInfo(host.mInfo);
  CImageFile *img = gfImageLoad(args[0].c_str());
  int result = 0;
  std::vector<uint8_t> bytes;
  if (!img) {
    int code = gImageError;
    std::string why = sWhyNotLoaded(args[0]);
    // What a loader decoded of a damaged file is still written, for a look,
    // under a failing exit.
    img = code == IMGE_Read && sReadInput(args[0], bytes) ? sPartial(bytes) : nullptr;
    if (!img || args.size() != 2) {
      fprintf(stderr, "imgdecode: %s: %s (code %d)\n", args[0].c_str(), why.c_str(), code);
      delete img;
      return 1;
    }
    fprintf(stderr, "imgdecode: %s: %s (code %d); the partial picture is written, black where nothing was decoded\n",
            args[0].c_str(), why.c_str(), code);
    result = 1;
  } else {
    // The loader took the file; what it made up or forgave is said, a
    // picture with lost data under a failing exit.
    std::string warning = gImageErrorText;
    sReadInput(args[0], bytes);
    SFileFacts facts = sFacts(*img, bytes);
    if (info)
      sPrintInfo(*img, facts);
    if (!warning.empty()) {
      fprintf(stderr, "imgdecode: %s: %s; the picture is partial\n", args[0].c_str(), warning.c_str());
      result = 1;
    } else if (!facts.mForgiven.empty()) {
      fprintf(stderr, "imgdecode: %s: warning: %s; the picture is whole\n", args[0].c_str(), facts.mForgiven.c_str());
    }
  }
  if (args.size() == 2) {
    SPicture pic;
    bool compressed = img->mFormat >= EIF_DXT1 && img->mFormat <= EIF_DXT5;
    if (compressed && !sDecodeDXT(*img, pic)) {
      fprintf(stderr, "imgdecode: %s: truncated %s data\n", args[0].c_str(), sFormatName(img->mFormat));
      result = 1;
    } else if (!compressed && !img->mRGBA) {
      fprintf(stderr, "imgdecode: %s: no pixels\n", args[0].c_str());
      result = 1;
    } else {
      if (!compressed) {
        pic.mWidth = img->mWidth;
        pic.mHeight = img->mHeight;
        pic.mRGBA.assign(img->mRGBA, img->mRGBA + (size_t)img->mWidth * img->mHeight * 4);
      }
      bool indexed = img->mFormat == EIF_PCX || img->mFormat == EIF_GIF ||
                     (img->mFormat == EIF_BMP && img->mBits == 8);
      if (indexed && !planes && img->mPalette && img->mIndices) {
        for (size_t i = 0; i < (size_t)img->mWidth * img->mHeight; i++) {
          // The GIF loader's plane gives its decoded pixels alpha 0: of a
          // partial one, the others stay black.
          if (result && img->mFormat == EIF_GIF && img->mRGBA[4 * i + 3] != 0)
            continue;
          int v = img->mIndices[i];
          memcpy(&pic.mRGBA[4 * i], img->mPalette + 3 * v, 3);
          pic.mRGBA[4 * i + 3] = (img->mFormat == EIF_GIF && v == img->mExtra) ? 0 : 255;
        }
      }
      std::vector<uint8_t> out;
      if (png) {
        out = gfWritePNG(pic);
      } else {
        gfPut32(out, (uint32_t)pic.mWidth);
        gfPut32(out, (uint32_t)pic.mHeight);
        out.insert(out.end(), pic.mRGBA.begin(), pic.mRGBA.end());
      }
      if (!gfToolWrite(args[1], out))
        result = 1;
    }
  }
  delete img;
  return result;
}
