// imgdecode: decodes an image file through the package's loaders and writes
// it as raw RGBA (32-bit little-endian width and height, then the pixels,
// top row first) or as PNG.
//   imgdecode [--png] [--planes] [--info] <image> [<out>]
// Palettised images (PCX, GIF, 8-bit BMP) are expanded through their palette
// (the GIF transparent index gets alpha 0); --planes writes the RGBA plane
// exactly as the loader left it. DXT-compressed DDS files have no pixels here.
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
    fprintf(stderr, "imgdecode: %s: %s (code %d)\n", args[0].c_str(),
            gImageErrorText[0] ? gImageErrorText : "cannot open", gImageError);
    return 1;
  }
  if (info)
    printf("%s %dx%d bits %d extra %d\n", sFormatName(img->mFormat), img->mWidth, img->mHeight, img->mBits,
           img->mExtra);
  int result = 0;
  if (args.size() == 2) {
    if (!img->mRGBA) {
      fprintf(stderr, "imgdecode: %s: compressed %s data (%d bytes, %d levels), no pixels to write\n",
              args[0].c_str(), sFormatName(img->mFormat), img->mBits, img->mExtra);
      result = 1;
    } else {
      SPicture pic;
      pic.mWidth = img->mWidth;
      pic.mHeight = img->mHeight;
      pic.mRGBA.assign(img->mRGBA, img->mRGBA + (size_t)img->mWidth * img->mHeight * 4);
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
