// imgdecode: decodes an image file through the package's loaders and writes
// it as raw RGBA (32-bit little-endian width and height, then the pixels,
// top row first) or as PNG.
//   imgdecode [--png] [--planes] [--info] <image> [<out>]
// Palettised images (PCX, GIF, 8-bit BMP) are expanded through their palette
// (the GIF transparent index gets alpha 0); --planes writes the RGBA plane
// exactly as the loader left it. DXT-compressed DDS files are decoded here
// (their first level), since the loader keeps their blocks as stored.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostServices.h"
#include "ImageFile.h"
#include "ImageWriters.h"
#include "PackWriter.h"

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

// Why no loader gave an image: the recognising loader's own error, or an
// unknown format when none recognised the file.
std::string sWhyNotLoaded(const std::string &path)
{
  if (gImageError == IMGE_Read || gImageError == IMGE_Memory)
    return gImageErrorText; // the probe stopped at the loader that knew the file
  std::vector<uint8_t> bytes;
  if (gImageError != IMGE_NotFormat || !gfReadFileBytes(path, bytes))
    return "cannot open";
  TLoader claimed = sClaimedLoader(bytes);
  bool targa = !claimed;
  delete (claimed ? claimed : sRun<CImageTGA>)(bytes.data(), (int)bytes.size());
  if (targa && !strcmp(gImageErrorText, "Unknown Targa image type"))
    return "unknown format";
  return gImageErrorText[0] ? gImageErrorText : "unknown format";
}

int sUsage()
{
  fprintf(stderr, "usage: imgdecode [--png] [--planes] [--info] <image> [<out>]\n");
  return 2;
}
} // namespace

int main(int argc, char **argv)
{
  bool png = false, planes = false, info = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--png"))
      png = true;
    else if (!strcmp(argv[i], "--planes"))
      planes = true;
    else if (!strcmp(argv[i], "--info"))
      info = true;
    else
      args.push_back(argv[i]);
  }
  if (args.empty() || args.size() > 2 || (!info && args.size() != 2))
    return sUsage();
  CHost host;
  gfCopySystemInfo(host.mInfo);
  CImageFile *img = gfImageLoad(args[0].c_str());
  if (!img) {
    int code = gImageError;
    fprintf(stderr, "imgdecode: %s: %s (code %d)\n", args[0].c_str(), sWhyNotLoaded(args[0]).c_str(), code);
    return 1;
  }
  if (info)
    printf("%s %dx%d bits %d extra %d\n", sFormatName(img->mFormat), img->mWidth, img->mHeight, img->mBits,
           img->mExtra);
  int result = 0;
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
      if (!gfWriteFileBytes(args[1], out)) {
        fprintf(stderr, "imgdecode: cannot write %s\n", args[1].c_str());
        result = 1;
      }
    }
  }
  delete img;
  return result;
}
