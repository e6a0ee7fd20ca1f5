// mkcontact: the demo's contact sheet. Reads the view list and lays every
// view's picture through both packages side by side, each under a label in
// the sample font's face, into one PNG.
//   mkcontact [--replace] views.txt picture-folder contact.png
// A view of several frames shows its last one. A missing picture leaves its
// cell dark red and makes the tool fail after writing the sheet.
#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FontWriter.h"
#include "ImageWriters.h"
#include "PackWriter.h"
#include "ToolCli.h"
#include "ViewList.h"

namespace {

enum { kThumbW = 256, kThumbH = 192, kLabelH = 14, kGap = 6, kColumns = 4, kTitleH = 22 };

// The picture, or false with libpng's reason (or the size refused) in why.
bool sReadPNG(const std::string &path, SPicture *pic, std::string *why)
{
  png_image image;
  memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *why = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  if (image.width < 1 || image.height < 1 || image.width > 8192 || image.height > 8192) {
    *why = "its size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " is outside 1 to 8192 a side";
    png_image_free(&image);
    return false;
  }
  pic->mWidth = (int)image.width;
  pic->mHeight = (int)image.height;
  pic->mRGBA.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, pic->mRGBA.data(), 0, nullptr)) {
    *why = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

void sFill(SPicture &sheet, int x0, int y0, int w, int h, const uint8_t rgb[3])
{
  for (int y = y0; y < y0 + h && y < sheet.mHeight; y++)
    for (int x = x0; x < x0 + w && x < sheet.mWidth; x++) {
      uint8_t *p = sheet.mfAt(x, y);
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
    }
}

// Text in the sample font's 3 x 5 face at twice its size; lower case shows
// as capitals, as in the font.
void sText(SPicture &sheet, int x, int y, const std::string &text, const uint8_t rgb[3])
{
  for (char c : text) {
    for (int gy = 0; gy < 5; gy++)
      for (int gx = 0; gx < 3; gx++)
        if (gfSampleGlyphBit((unsigned char)c, gx, gy))
          sFill(sheet, x + 2 * gx, y + 2 * gy, 2, 2, rgb);
    x += 8;
  }
}

// The picture scaled into the cell by averaging the source pixels each
// cell pixel covers.
void sThumb(SPicture &sheet, int x0, int y0, const SPicture &pic)
{
  for (int y = 0; y < kThumbH; y++)
    for (int x = 0; x < kThumbW; x++) {
      int sx0 = x * pic.mWidth / kThumbW, sx1 = (x + 1) * pic.mWidth / kThumbW;
      int sy0 = y * pic.mHeight / kThumbH, sy1 = (y + 1) * pic.mHeight / kThumbH;
      sx1 = sx1 > sx0 ? sx1 : sx0 + 1;
      sy1 = sy1 > sy0 ? sy1 : sy0 + 1;
      unsigned sum[3] = {0, 0, 0}, n = 0;
      for (int sy = sy0; sy < sy1; sy++)
        for (int sx = sx0; sx < sx1; sx++) {
          const uint8_t *p = &pic.mRGBA[4 * ((size_t)sy * pic.mWidth + sx)];
          sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], n++;
        }
      uint8_t *q = sheet.mfAt(x0 + x, y0 + y);
      q[0] = (uint8_t)(sum[0] / n), q[1] = (uint8_t)(sum[1] / n), q[2] = (uint8_t)(sum[2] / n), q[3] = 255;
    }
}

std::string sPicturePath(const std::string &folder, const std::string &prefix, const SViewLine &v)
{
  std::string path = folder + "/" + prefix + v.mName;
  if (v.mFrames > 1) {
    char number[16];
    snprintf(number, sizeof(number), "-%04d", v.mFrames);
    path += number;
  }
  return path + ".png";
}

} // namespace

int main(int argc, char **argv)
{
  CToolArgs args(argc, argv,
                 "usage: mkcontact [--replace] views.txt picture-folder contact.png\n"
                 "  --replace  replace read-only files too\n"
                 "  the sheet is never the view list nor one of the pictures\n",
                 {{"--replace", false}});
  int verdict = args.mfVerdict(3, 3);
  if (verdict != TOOL_GO_ON)
    return verdict;
  const std::string list = args.mOperands[0], folder = args.mOperands[1], out = args.mOperands[2];
  if (gfToolOutputIsInput(out, list, "the view list", "contact.png"))
    return TOOL_MISUSE;
  std::vector<uint8_t> bytes;
  std::vector<SViewLine> views;
  std::string error;
  if (!gfToolReadInput(list.c_str(), bytes))
    return 1;
  if (!gfParseViewList(std::string(bytes.begin(), bytes.end()), &views, &error) || views.empty()) {
    gfToolSay("%s: %s", list.c_str(), views.empty() && error.empty() ? "no views" : error.c_str());
    return 1;
  }
  // Every picture is looked at before the first is read.
  for (int c = 0; c < 2 * (int)views.size(); c++) {
    std::string path = sPicturePath(folder, c % 2 ? "d3d-" : "", views[(size_t)c / 2]);
    if (gfToolOutputIsInput(out, path, "the picture " + path, "contact.png"))
      return TOOL_MISUSE;
  }
  const int cellW = kThumbW + kGap, cellH = kThumbH + kLabelH + kGap;
  const int cells = 2 * (int)views.size(), rows = (cells + kColumns - 1) / kColumns;
  SPicture sheet;
  sheet.mWidth = kGap + kColumns * cellW;
  sheet.mHeight = kTitleH + rows * cellH + kGap;
  sheet.mRGBA.assign((size_t)sheet.mWidth * sheet.mHeight * 4, 0);
  const uint8_t back[3] = {24, 24, 28}, ink[3] = {230, 230, 200}, missing[3] = {96, 0, 0};
  sFill(sheet, 0, 0, sheet.mWidth, sheet.mHeight, back);
  sText(sheet, kGap, 6, "EACH VIEW THROUGH KORGL, THEN THROUGH KORD3D8", ink);
  int absent = 0;
  for (int c = 0; c < cells; c++) {
    const SViewLine &v = views[(size_t)c / 2];
    bool d3d = c % 2;
    int x = kGap + (c % kColumns) * cellW, y = kTitleH + (c / kColumns) * cellH;
    std::string label = v.mName + (d3d ? " - KorD3D8" : " - KorGL");
    for (char &ch : label)
      ch = (char)toupper((unsigned char)ch);
    sText(sheet, x, y + 1, label, ink);
    SPicture pic;
    std::string path = sPicturePath(folder, d3d ? "d3d-" : "", v);
    // A picture that is there is looked at before it is read: a device or
    // a pipe under its name is said, never read; a damaged one is named
    // with why, never as missing.
    struct stat st;
    std::string why;
    bool read = false;
    if (stat(path.c_str(), &st) != 0)
      gfToolSay("no picture %s", path.c_str());
    else if (gfToolOpens(path.c_str()) && !(read = sReadPNG(path, &pic, &why)))
      gfToolSay("%s: not a picture it can read: %s", path.c_str(), why.c_str());
    if (read) {
      sThumb(sheet, x, y + kLabelH, pic);
    } else {
      sFill(sheet, x, y + kLabelH, kThumbW, kThumbH, missing);
      absent++;
    }
  }
  if (!gfToolWrite(out, gfWritePNG(sheet)))
    return 1;
  printf("contact sheet of %zu views written to %s\n", views.size(), out.c_str());
  return absent ? 1 : 0;
}
