// Loading the sample world through the package on the null device, next to
// reading every file of the sample data and unpacking the level's pack: the
// bytes a load could possibly read. The data is the build's, beside its bin
// folder.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BinDir.h"
#include "ResFile.h"
#include "TestHost.h"
#include "Viewer.h"

namespace {

std::string sDataFolder() { return gfBinDir() + "/../data"; }

// Argument 0: every load in a package loaded afresh, as a player's first
// level load finds it. 1: the package kept and the device opened again, whose
// open already reloads the textures of the level before (they are then not
// part of the timed load).
void BM_SampleWorldLoad(benchmark::State &state)
{
  CHost host;
  host.mfSetDataFolder(sDataFolder());
  CViewer viewer(host);
  const bool fresh = state.range(0) == 0;
  bool loaded = false;
  for (auto _ : state) {
    if (!loaded && !viewer.mfLoadPackage("KorGL")) {
      state.SkipWithError(viewer.mError.c_str());
      break;
    }
    loaded = true;
    if (!viewer.mfOpen(VD_Null, 64, 48)) {
      state.SkipWithError(viewer.mError.c_str());
      break;
    }
    auto t0 = std::chrono::steady_clock::now();
    bool ok = viewer.mfLoadLevel("sample.dlv");
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    viewer.mfClose();
    if (fresh) {
      viewer.mfUnload();
      loaded = false;
    }
    if (!ok) {
      state.SkipWithError(viewer.mError.c_str());
      break;
    }
  }
  if (loaded)
    viewer.mfUnload();
  state.SetLabel(fresh ? "first load" : "after a re-open");
}

void sFiles(const std::string &dir, std::vector<std::string> *out)
{
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      sFiles(path, out);
    else if (S_ISREG(st.st_mode))
      out->push_back(path);
  }
  closedir(d);
}

// The peer: every file of the data read whole, and every member of the
// level's pack unpacked.
void BM_SampleDataReadAndUnpack(benchmark::State &state)
{
  CTestHost host;
  std::vector<std::string> files;
  sFiles(sDataFolder(), &files);
  const std::string level = sDataFolder() + "/Levels/sample.dlv";
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    size_t total = 0;
    for (const std::string &path : files) {
      FILE *f = fopen(path.c_str(), "rb");
      if (!f)
        continue;
      fseek(f, 0, SEEK_END);
      long n = ftell(f);
      fseek(f, 0, SEEK_SET);
      bytes.resize(n > 0 ? (size_t)n : 0);
      total += fread(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    CResFile pack(level.c_str());
    if (!pack.Open(RA_Read)) {
      state.SkipWithError("the level's pack did not open");
      break;
    }
    for (int i = 0; i < pack.mfNumFiles(); i++)
      total += (size_t)pack.mfFileRead(i);
    pack.mfClose();
    benchmark::DoNotOptimize(total);
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    gfResCacheReset();
  }
  state.counters["files"] = (double)files.size();
}

} // namespace

BENCHMARK(BM_SampleWorldLoad)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleDataReadAndUnpack)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
