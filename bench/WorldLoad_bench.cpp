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
#include "RunProgram.h"
#include "TestHost.h"
#include "Viewer.h"

namespace {

std::string sDataFolder() { return gfBinDir() + "/../data"; }

// The sample data copied into two folders of their own beside the build's
// bin folder: one whose parent is quiet and one whose parent is busy (a
// few thousand entries, one of them added and removed before every load,
// as a shared downloads or temporary folder is). Both copies leave out the
// benchmarks' larger levels.
struct SParentFolders
{
  std::string mRoot, mQuiet, mBusy;
  bool mbOk = false;
  SParentFolders()
  {
    mRoot = gfBinDir() + "/../bench-parents";
    mQuiet = mRoot + "/quiet";
    mBusy = mRoot + "/busy";
    mbOk = gfRemoveTree(mRoot);
    for (const std::string &p : {mQuiet, mBusy}) {
      mbOk = mbOk && gfCopyTree(sDataFolder(), p + "/data").empty();
      std::error_code ec;
      for (const auto &e : std::filesystem::directory_iterator(p + "/data/Levels", ec))
        if (e.path().filename().string().rfind("sample-x", 0) == 0)
          mbOk = mbOk && gfRemoveTree(e.path().string());
      mbOk = mbOk && !ec;
    }
    for (int i = 1; i <= 4000 && mbOk; i++)
      mbOk = gfTouch(mBusy + "/entry" + std::to_string(i));
  }
  ~SParentFolders() { gfRemoveTree(mRoot); }
  void mfStir() const
  {
    const std::string p = mBusy + "/stirred";
    if (FILE *f = fopen(p.c_str(), "w"))
      fclose(f);
    remove(p.c_str());
  }
};

const SParentFolders &sParents()
{
  static SParentFolders p;
  return p;
}

// First argument 0: every load in a package loaded afresh, as a player's
// first level load finds it. 1: the package kept and the device opened
// again, whose open already reloads the textures of the level before (they
// are then not part of the timed load). Second argument: the build's data
// (0), its copy under a quiet parent folder (1) or under a busy one (2).
void sWorldLoad(benchmark::State &state, const char *package, EViewDriver driver)
{
  const int where = (int)state.range(1);
  if (where && !sParents().mbOk) {
    state.SkipWithError("the data folders were not copied");
    return;
  }
  CHost host;
  host.mfSetDataFolder(where == 0 ? sDataFolder() : (where == 1 ? sParents().mQuiet : sParents().mBusy) + "/data");
  CViewer viewer(host);
  const bool fresh = state.range(0) == 0;
  bool loaded = false;
  for (auto _ : state) {
    if (where == 2)
      sParents().mfStir();
    if (!loaded && !viewer.mfLoadPackage(package)) {
      state.SkipWithError(viewer.mError.c_str());
      break;
    }
    loaded = true;
    if (!viewer.mfOpen(driver, 64, 48)) {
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
  static const char *const places[] = {"", ", quiet parent", ", busy parent"};
  state.SetLabel(std::string(fresh ? "first load" : "after a re-open") + places[where]);
}

void BM_SampleWorldLoad(benchmark::State &state) { sWorldLoad(state, "KorGL", VD_Null); }

// The same loads through the Direct3D package, whose device stand-in draws
// through Mesa only: its texture uploads reach Mesa.
void BM_SampleWorldLoadD3D8(benchmark::State &state) { sWorldLoad(state, "KorD3D8", VD_Mesa); }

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
    // Other levels beside the sample (the benchmarks' larger ones) are not
    // what its load could read.
    else if (S_ISREG(st.st_mode) && (path.find("/Levels/") == std::string::npos || name == "sample.dlv"))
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

BENCHMARK(BM_SampleWorldLoad)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleWorldLoadD3D8)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleDataReadAndUnpack)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
