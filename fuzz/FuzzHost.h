// A host for the fuzz targets: installed once, with a small image limit so
// that every input decodes quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "HostServices.h"
#include "ImageFile.h"
#include "FuzzTemp.h"

inline void gfFuzzInstallHost()
{
  static CHost *sHost = nullptr;
  if (sHost)
    return;
  sHost = new CHost;
  gfCopySystemInfo(sHost->mInfo);
  gImageMaxPixels = 1 << 16;
}

// The input written to a file in the run's own folder (one per kind, named by the
// extension given), for readers that take a path; null when it cannot be.
inline const char *gfFuzzInputFile(const char *extension, const uint8_t *data, size_t size)
{
  static std::string sPath;
  sPath = gfFuzzTempDir() + "/input." + extension;
  FILE *f = fopen(sPath.c_str(), "wb");
  if (!f)
    return nullptr;
  fwrite(data, 1, size, f);
  fclose(f);
  return sPath.c_str();
}

// The host installed, with the run's own folder as its data folder (models
// and levels are looked up there); the log emptied for the next input.
inline const std::string &gfFuzzDataHost()
{
  gfFuzzInstallHost();
  CHost::gCurrent->mLog.mEntries.clear();
  static std::string dir;
  if (dir.empty()) {
    dir = gfFuzzTempDir();
    CHost::gCurrent->mfSetDataFolder(dir);
    gfCopySystemInfo(CHost::gCurrent->mInfo);
  }
  return dir;
}

// Runs one loader on the input and checks what it gives back.
template <class T> inline void gfFuzzLoader(const uint8_t *data, size_t size)
{
  gfFuzzInstallHost();
  if (size > (1u << 24))
    return;
  CImageFile *img = new ("new") T(data, (int)size);
  if (img && gImageError == 0 && img->mRGBA) {
    // Touch every pixel: the plane must be as large as the image says.
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img->mWidth * img->mHeight * 4; i++)
      sum += img->mRGBA[i];
    for (size_t i = 0; img->mIndices && i < (size_t)img->mWidth * img->mHeight; i++)
      sum += img->mIndices[i];
    (void)sum;
  }
  delete img;
}
