// piccompare: compares two pictures of the same view pixel by pixel and
// says how far apart they are; the exit status says whether that is within
// a tolerance.
//   piccompare [--level N] [--share PERCENT] <picture> <reference>
// A pixel differs at level L when one of its colour channels differs by L;
// alpha is not compared (a frame on the screen shows none).
// The pictures pass when no more than PERCENT of the pixels (0: none) differ
// past level N (0 and 0: byte-identical, the default). Prints one line:
// "<picture>: P of T pixels differ, largest D, Q past N (S%)".
// Exit status: 0 within the tolerance, 1 past it, 2 a picture missing,
// unreadable, not a regular file or of another size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HostServices.h"
#include "ImageFile.h"
#include "ToolCli.h"

namespace
{
const char kUsage[] = "usage: piccompare [--level N] [--share PERCENT] <picture> <reference>\n";

bool sNumber(const char *text, double low, double high, double *out)
{
  char *end = nullptr;
  double v = strtod(text, &end);
  if (!text[0] || *end || !(v >= low && v <= high))
    return false;
  *out = v;
  return true;
}

// The picture, looked at before it is opened: a device or a pipe is
// refused, never read.
CImageFile *sLoad(const char *path)
{
  if (!gfToolOpens(path))
    return nullptr;
  CImageFile *img = gfImageLoad(path);
  if (!img)
    // No loader knew it: the text left is the last loader's, not a reason.
    gfToolSay("%s: cannot be read (%s)", path,
              gImageError == IMGE_NotFormat || !gImageErrorText[0] ? "unknown format" : gImageErrorText);
  else if (!img->mRGBA) {
    gfToolSay("%s: no pixels", path);
    delete img;
    img = nullptr;
  }
  return img;
}
} // namespace

int main(int argc, char **argv)
{
  double level = 0, share = 0;
  CToolArgs args(argc, argv, kUsage, {{"--level", true}, {"--share", true}});
  int verdict = args.mfVerdict(2, 2);
  if (verdict != TOOL_GO_ON)
    return verdict;
  for (bool isLevel : {true, false}) {
    const char *option = isLevel ? "--level" : "--share";
    const char *text = args.mfValue(option);
    if (text && !sNumber(text, 0, isLevel ? 255 : 100, isLevel ? &level : &share)) {
      gfToolSay("%s needs a number (%s)", option, isLevel ? "0 to 255" : "0 to 100");
      return TOOL_MISUSE;
    }
  }
  const char *paths[2] = {args.mOperands[0].c_str(), args.mOperands[1].c_str()};
  CHost host;
  gfCopySystemInfo(host.mInfo);
  CImageFile *a = sLoad(paths[0]);
  CImageFile *b = a ? sLoad(paths[1]) : nullptr;
  int result = 2;
  if (a && b && (a->mWidth != b->mWidth || a->mHeight != b->mHeight)) {
    gfToolSay("%s is %d x %d, %s %d x %d", paths[0], a->mWidth, a->mHeight, paths[1], b->mWidth,
            b->mHeight);
  } else if (a && b) {
    const size_t total = (size_t)a->mWidth * a->mHeight;
    size_t differ = 0, past = 0;
    int largest = 0;
    for (size_t p = 0; p < total; p++) {
      int d = 0;
      for (int c = 0; c < 3; c++)
        d = std::max(d, std::abs((int)a->mRGBA[4 * p + c] - (int)b->mRGBA[4 * p + c]));
      differ += d > 0;
      past += d > level;
      largest = std::max(largest, d);
    }
    double pastShare = total ? 100.0 * (double)past / (double)total : 0;
    printf("%s: %zu of %zu pixels differ, largest %d, %zu past %g (%.3f%%)\n", paths[0], differ, total, largest, past,
           level, pastShare);
    result = pastShare <= share && (share > 0 || past == 0) ? 0 : 1;
  }
  delete a;
  delete b;
  return result;
}
