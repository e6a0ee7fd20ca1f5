// Command-line viewer over the host stand-in: loads a render package,
// constructs its renderer, reports what it handed back, opens its device for
// one cleared frame, writes the presented frame as a PNG and closes again.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <png.h>

#include "HostServices.h"
#include "KorWin32Control.h"
#include "PackageLoader.h"
#include "Render3D.h"

// The colour the viewer clears to.
static const float kClear[4] = {0.25f, 0.5f, 0.75f, 1.0f};

static bool sWritePng(const std::string &path, const std::vector<uint8_t> &rgba, int width, int height)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++)
    png_write_row(png, rgba.data() + (size_t)y * width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

static LRESULT sWndProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// One frame on the device: open, clear, present, keep the frame, close.
// Returns false when something was left behind or could not be written.
static bool sShowFrame(CHost &host, CRender3D *renderer, const std::string &outFolder)
{
  WORD rampBefore[768], rampAfter[768];
  KorGetGammaRamp(rampBefore);
  host.mWndProc = reinterpret_cast<TWndProc>(sWndProc);
  if (!renderer->mfOpen("korview")) {
    printf("device: the renderer did not open; no frame written\n");
    renderer->mfClose(0);
    return KorGetWindowCount() == 0 && !KorIsDisplayModeChanged();
  }
  bool ok = true;
  renderer->mfLock(0, 0.0f, 0.0f, 0.0f);
  renderer->mfClearBuffers(1, kClear[0], kClear[1], kClear[2], kClear[3]);
  renderer->mfUnLock();
  int width = 0, height = 0;
  int presents = KorGetPresentedFrame(nullptr, nullptr, 0, &width, &height);
  if (presents > 0) {
    std::vector<uint8_t> frame((size_t)width * height * 4);
    KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), &width, &height);
    std::string path = outFolder + "/frame.png";
    if (sWritePng(path, frame, width, height))
      printf("device: %d x %d frame written to %s (first pixel %d %d %d %d)\n", width, height, path.c_str(),
             frame[0], frame[1], frame[2], frame[3]);
    else {
      fprintf(stderr, "korview: cannot write %s\n", path.c_str());
      ok = false;
    }
  } else {
    printf("device: opened, but no frame was presented\n");
    ok = false;
  }
  renderer->mfClose(0);
  KorGetGammaRamp(rampAfter);
  bool modeBack = !KorIsDisplayModeChanged();
  bool rampBack = memcmp(rampBefore, rampAfter, sizeof(rampBefore)) == 0;
  printf("device closed: %d windows, desktop mode %s, gamma ramp %s\n", KorGetWindowCount(),
         modeBack ? "restored" : "NOT restored", rampBack ? "restored" : "NOT restored");
  return ok && modeBack && rampBack && KorGetWindowCount() == 0;
}

static void sUsage()
{
  fprintf(stderr, "usage: korview [--package NAME] [--data FOLDER] [--log FILE] [--out FOLDER]\n");
}

int main(int argc, char **argv)
{
  std::string package = "KorGL", data = "data", logFile, outFolder = "out";
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--package") && i + 1 < argc)
      package = argv[++i];
    else if (!strcmp(argv[i], "--data") && i + 1 < argc)
      data = argv[++i];
    else if (!strcmp(argv[i], "--log") && i + 1 < argc)
      logFile = argv[++i];
    else if (!strcmp(argv[i], "--out") && i + 1 < argc)
      outFolder = argv[++i];
    else {
      sUsage();
      return 2;
    }
  }
  // The platform looks a package up by plain name only; a folder part is a
  // mistake to report, not something to pass over.
  if (package.empty() || package.find_first_of("/\\") != std::string::npos) {
    fprintf(stderr, "korview: package name '%s' must be a plain name without a folder\n", package.c_str());
    return 2;
  }
  struct stat st;
  if (stat(data.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "korview: data folder '%s' does not exist\n", data.c_str());
    return 2;
  }
  int result = 0;
  {
    CHost host;
    host.mfSetDataFolder(data);
    if (!logFile.empty() && !host.mLog.mfOpenFile(logFile.c_str())) {
      fprintf(stderr, "korview: cannot write the log file '%s'\n", logFile.c_str());
      return 1;
    }
    CPackage pkg(host);
    if (!pkg.mfLoad(package.c_str())) {
      fprintf(stderr, "korview: %s\n", pkg.mError.c_str());
      return 1;
    }
    const SRenderSystemInfo &info = host.mInfo;
    printf("package %s: renderer type %d\n", package.c_str(), pkg.mpRenderer->mfGetRenderType());
    printf("models: table %p, count %d\n", info.mModels, *info.mNumModels);
    printf("textures: table %p\n", info.mTextures);
    printf("effectors: table %p, count %d\n", info.mEffectors, *info.mNumEffectors);
    if (!sShowFrame(host, pkg.mpRenderer, outFolder))
      result = 1;
    pkg.mfUnload();
    size_t leaked = host.mMemory.mfLiveBytes();
    printf("memory ledger: %zu blocks, %zu bytes live, %d foreign frees\n", host.mMemory.mfLiveBlocks(),
           leaked, host.mMemory.mBadFrees);
    if (leaked) {
      fputs(host.mMemory.mfReport().c_str(), stdout);
      result = 1;
    }
    if (host.mMemory.mBadFrees)
      result = 1;
  }
  return result;
}
