// Loading a level of 32 lit rooms (pillars, meshes, light styles, a fog
// pool) next to reading the same file's bytes and a plain copy of them.
// The effector table keeps its effectors between loads, as a host's does,
// so the figure is the level's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../tests/frontend/EfTableRender.h"
#include "../tests/frontend/FrontTestVars.h"
#include "Effector.h"
#include "LevelWriter.h"
#include "Model.h"
#include "ResFile.h"
#include "RunProgram.h"
#include "TestHost.h"
#include "World.h"

namespace {

enum { ROOMS = 32 };

SLevelDesc sLevel()
{
  SLevelDesc d;
  for (int r = 0; r < ROOMS; r++) {
    d.mLightmaps.push_back(gfFlatLightmap((uint8_t)(8 * r), 100, 50));
    float x = 256.0f * (float)r;
    SLevelRoom room = gfLevelRoom("room" + std::to_string(r), {x, 0, 0}, {x + 256, 256, 128},
                                  "W/wall" + std::to_string(r % 5), "W/floor" + std::to_string(r % 3), "W/ceil");
    room.mLightmap = r;
    SLevelStyle st;
    st.mStyle = 1 + r % 4;
    st.mWidth = st.mHeight = 8;
    room.mFloorStyles.push_back(st);
    d.mRooms.push_back(room);
    for (int p = 0; p < 4; p++) {
      float px = x + 40 + 48.0f * (float)p;
      d.mPillars.push_back({r, {px, 100, 0}, {px + 16, 116, 128}, "W/pillar" + std::to_string(p)});
    }
    SLevelMesh m;
    m.mRoom = r;
    m.mTex = "W/mesh";
    m.mPos = {{x + 20, 20, 0}, {x + 60, 20, 0}, {x + 40, 60, 20}, {x + 40, 30, 40}};
    m.mNormals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    m.mColors = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xFFFFFFFFu};
    m.mST = {0, 0, 1, 0, 0.5f, 1, 0.5f, 0.5f};
    m.mIndices = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    d.mMeshes.push_back(m);
  }
  d.mFogs.push_back({"F/pool", {0, 0, 0}, {256.0f * ROOMS, 256, 16}});
  d.mSubModels.push_back({{100, 200, 0}, {110, 240, 96}, "W/door"});
  d.mbTessellated = true;
  return d;
}

// The level written once into a folder of its own.
struct SLevelFile
{
  std::string mDir, mPath;
  bool mbOk = false;
  SLevelFile()
  {
    char tmpl[] = "/tmp/korbenchXXXXXX";
    if (!mkdtemp(tmpl))
      return;
    mDir = tmpl;
    mkdir((mDir + "/Levels").c_str(), 0755);
    mPath = mDir + "/Levels/bench.dlv";
    std::string error;
    mbOk = gfWriteLevelFile(mPath, sLevel(), &error);
  }
  ~SLevelFile()
  {
    if (!mDir.empty())
      gfRemoveTree(mDir);
  }
};

const SLevelFile &sFile()
{
  static SLevelFile f;
  return f;
}

std::vector<uint8_t> sReadFile(const std::string &path)
{
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return out;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  out.resize(n > 0 ? (size_t)n : 0);
  out.resize(fread(out.data(), 1, out.size(), f));
  fclose(f);
  return out;
}

void sBytes(benchmark::State &state, size_t bytes)
{
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

void BM_LevelLoad(benchmark::State &state)
{
  const SLevelFile &file = sFile();
  if (!file.mbOk) {
    state.SkipWithError("level not written");
    return;
  }
  CTestHost host;
  host.mfSetDataFolder(file.mDir);
  gfCopySystemInfo(host.mInfo);
  gfSetVariableDefaults();
  CEfTableRender *r = new CEfTableRender;
  gRenderer = r;
  size_t bytes = sReadFile(file.mPath).size();
  for (auto _ : state) {
    CModel *m = CModel::mfForName("bench.dlv", 1);
    if (!m || !m->mbLoaded) {
      state.SkipWithError("level did not load");
      break;
    }
    state.PauseTiming();
    CModel::mfClearAll();
    gfResCacheReset();
    state.ResumeTiming();
  }
  CModel::mfClearAll();
  gfResCacheReset();
  gRenderer = nullptr;
  delete r;
  sBytes(state, bytes);
}

void BM_LevelFileRead(benchmark::State &state)
{
  const SLevelFile &file = sFile();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> v = sReadFile(file.mPath);
    bytes = v.size();
    benchmark::DoNotOptimize(v.data());
  }
  sBytes(state, bytes);
}

void BM_LevelBytesCopy(benchmark::State &state)
{
  std::vector<uint8_t> src = sReadFile(sFile().mPath), dst(src.size());
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  sBytes(state, src.size());
}

} // namespace

BENCHMARK(BM_LevelLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelFileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelBytesCopy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
