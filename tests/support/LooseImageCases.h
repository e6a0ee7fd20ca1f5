// The loose-file search of a texture name, run the same way through either
// package: the extension order, the files passed over (undecodable, a TIFF,
// an empty file, DXT on a device that cannot take it), a name found in
// another case, and the folder looked at once for all the extensions.
// Each package gives its loader and how it reads a texture's first texel.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileNames.h"
#include "ImageFile.h"
#include "ImageClaimFiles.h"
#include "ImageWriters.h"
#include "PackWriter.h"
#include "SystemInfo.h"
#include "TexPackWriter.h"
#include "TexPic.h"

struct SLooseImageBackend
{
  // The folder texture names resolve in.
  std::string mTextures;
  // The package's loose-file loader, the device taking DXT images or not.
  std::function<STexPic *(const char *name, bool takeDXT)> mfLoad;
  // R, G, B of the texture's first texel; false when it has none to read.
  std::function<bool(const STexPic *t, uint8_t rgb[3])> mfTexel;
};

namespace loose_cases
{
enum EKind
{
  LK_Png,   // a PNG of the file's own colour, whatever its extension says
  LK_Tiff,  // decoded, but never a texture
  LK_Dxt,   // DXT1 blocks, all blue
  LK_Junk,  // no format the reader knows
  LK_Empty, // no bytes
};

// The order the packages try, written here apart from the code's.
static const char *const kOrder[] = {".dds", ".jpg", ".jpeg", ".tif", ".tiff",
                                     ".png", ".tga", ".pcx",  ".gif", ".bmp"};
enum
{
  ORDER_COUNT = sizeof(kOrder) / sizeof(kOrder[0])
};

struct SFile
{
  const char *mExt;
  EKind mKind;
};

struct SCase
{
  std::string mName; // as requested
  std::string mStem; // as on disk, below the textures folder
  bool mbTakeDXT;
  std::vector<SFile> mFiles;
  int mWant; // index into mFiles of the file taken, -1 for none
};

// A colour for every extension, told apart in each channel.
inline void sColorOf(const char *ext, uint8_t rgb[3])
{
  int k = 0;
  while (k < ORDER_COUNT && strcmp(kOrder[k], ext))
    k++;
  rgb[0] = (uint8_t)(20 + 23 * k);
  rgb[1] = (uint8_t)(240 - 19 * k);
  rgb[2] = (uint8_t)(60 + 11 * k);
}

inline TBytes sFileBytes(const SFile &f)
{
  SPicture pic = gfPatternPicture(4, 4);
  uint8_t rgb[3];
  sColorOf(f.mExt, rgb);
  for (int i = 0; i < 16; i++) {
    memcpy(&pic.mRGBA[4 * i], rgb, 3);
    pic.mRGBA[4 * i + 3] = 255;
  }
  const int idx[16] = {};
  switch (f.mKind) {
  case LK_Png:
    return gfWritePNG(pic);
  case LK_Tiff:
    return gfWriteTIFF(pic, false);
  case LK_Dxt:
    return gfWriteDDS("DXT1", 4, 4, 0, gfDXT1Block(0x001F, 0x001F, idx));
  case LK_Junk:
    return TBytes(64, 0x5A);
  case LK_Empty:
    break;
  }
  return TBytes();
}

inline std::vector<SCase> sCases()
{
  std::vector<SCase> cases;
  // Each extension is taken before every one after it: files under it and
  // under all the later ones.
  for (int first = 0; first < ORDER_COUNT; first++) {
    SCase c{"Loose/order" + std::to_string(first), "Loose/order" + std::to_string(first), false, {}, 0};
    for (int k = first; k < ORDER_COUNT; k++)
      c.mFiles.push_back({kOrder[k], LK_Png});
    cases.push_back(c);
  }
  cases.push_back(
      {"Loose/passed",
       "Loose/passed",
       false,
       {{".dds", LK_Junk}, {".jpg", LK_Tiff}, {".jpeg", LK_Empty}, {".png", LK_Png}, {".bmp", LK_Png}},
       3});
  cases.push_back({"Loose/dxt", "Loose/dxt", false, {{".dds", LK_Dxt}, {".jpg", LK_Png}}, 1});
  cases.push_back({"Loose/dxtTaken", "Loose/dxtTaken", true, {{".dds", LK_Dxt}, {".jpg", LK_Png}}, 0});
  // Not there as written: the folder and the file in another case.
  cases.push_back({"loose/OtherCase", "Loose/othercase", false, {{".PNG", LK_Png}}, 0});
  cases.push_back({"Loose/nothing", "Loose/nothing", false, {{".dds", LK_Junk}, {".tif", LK_Tiff}}, -1});
  return cases;
}
} // namespace loose_cases

inline void gfRunLooseImageCases(const SLooseImageBackend &b)
{
  using namespace loose_cases;
  mkdir((b.mTextures + "/Loose").c_str(), 0755);
  const std::vector<SCase> cases = sCases();
  for (const SCase &c : cases)
    for (const SFile &f : c.mFiles)
      ASSERT_TRUE(gfWriteFileBytes(b.mTextures + "/" + c.mStem + f.mExt, sFileBytes(f)));
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.mName);
    STexPic *t = b.mfLoad(c.mName.c_str(), c.mbTakeDXT);
    if (c.mWant < 0) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    const SFile &want = c.mFiles[(size_t)c.mWant];
    SCOPED_TRACE(want.mExt);
    if (want.mKind == LK_Dxt) {
      EXPECT_EQ(t->mPixFormat, TPF_DXT1);
      continue;
    }
    EXPECT_EQ(t->mPixFormat, TPF_RGBA);
    uint8_t got[3] = {}, rgb[3];
    ASSERT_TRUE(b.mfTexel(t, got));
    sColorOf(want.mExt, rgb);
    for (int ch = 0; ch < 3; ch++)
      EXPECT_NEAR(got[ch], rgb[ch], 1) << "channel " << ch;
  }
  // The folder is looked at once for all the extensions: past what the
  // host's resolver costs, no more than one name in it costs outside a search.
  ASSERT_TRUE(gfWriteFileBytes(b.mTextures + "/Loose/last.bmp", sFileBytes({".png", LK_Png})));
  ASSERT_NE(gSystemInfo.mPathResolver, nullptr);
  char out[KOR_MAX_PATH];
  unsigned before = gfFolderLooks();
  gSystemInfo.mPathResolver->mfResolvePath("Loose/last", gSystemInfo.mTexturesPath, out);
  unsigned resolver = gfFolderLooks() - before;
  before = gfFolderLooks();
  gfResolveFileName((b.mTextures + "/Loose/last.none").c_str(), out, sizeof(out));
  unsigned one = gfFolderLooks() - before;
  before = gfFolderLooks();
  EXPECT_NE(b.mfLoad("Loose/last", false), nullptr);
  EXPECT_LE(gfFolderLooks() - before, resolver + one);
}

// Every tiny file that claims a huge picture, as a loose texture: the
// package's loader refuses each (no texture) by the file's own cause, within
// the memory and time the file holds, not the picture's. Each is found as
// ".bmp", the last extension tried (the format is found by content), so the
// image error state afterwards is its own. Exit 0 refused by its cause, 3
// taken, 4 refused for another (memory run out).
inline void gfRunTinyHugeImageCases(const SLooseImageBackend &b)
{
  using namespace loose_cases;
  mkdir((b.mTextures + "/Huge").c_str(), 0755);
  const std::vector<STinyHugeFile> files = gfTinyHugeFiles();
  for (size_t i = 0; i < files.size(); i++) {
    const STinyHugeFile &f = files[i];
    SCOPED_TRACE(f.mWhat);
    std::string name = "Huge/case" + std::to_string(i);
    ASSERT_TRUE(gfWriteFileBytes(b.mTextures + "/" + name + ".bmp", f.mFile));
    ASSERT_LT(f.mFile.size(), 6000u);
    SLimitedChild run = gfRunLimitedChild(
        [&] {
          if (b.mfLoad(name.c_str(), true))
            return 3;
          return gImageError == IMGE_Read && f.mMessage == gImageErrorText ? 0 : 4;
        },
        true);
    EXPECT_FALSE(run.mbKilled);
    EXPECT_EQ(0, run.mExit) << (run.mExit == 3   ? "taken"
                                : run.mExit == 4 ? "refused for another cause"
                                                 : "ended by a signal");
  }
}
