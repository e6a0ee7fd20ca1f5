// Command-line viewer over the host stand-in: loads a render package,
// constructs its renderer and reports what it handed back.
#include <cstdio>
#include <cstring>
#include <string>

#include "HostServices.h"
#include "PackageLoader.h"
#include "Render3D.h"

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
  int result = 0;
  {
    CHost host;
    host.mfSetDataFolder(data);
    if (!logFile.empty())
      host.mLog.mfOpenFile(logFile.c_str());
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
