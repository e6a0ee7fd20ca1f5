// One frame of the sample level as the host draws it (lock, frame record,
// unlock and present), on the recording driver without forwarding (the null
// device: the package's own cost) next to the same frame drawn by Mesa.
// Then frames drawn by Mesa through both packages at 640 x 480, side by side:
// the hall view on the level made of the sample repeated 1, 4, 16 and 64
// times (mklevel --copies N, written as Levels/copiesN.dlv into the data
// folder KOR_BENCH_DATA names; the sample alone needs none), and the views
// that see the mirror with portals on next to the same view with them off.
// Run from the build's bin folder (the data is ../data).
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "KorWin32Control.h"
#include "ViewList.h"
#include "PackWriter.h"

namespace {

void sFrame(benchmark::State &state, EViewDriver driver)
{
  CHost host;
  host.mfSetDataFolder(gfCopiesFolder(1));
  CViewer viewer(host);
  if (!gfOpenCopies(state, viewer, "KorGL", driver, 320, 240, 1))
    return;
  SViewCamera camera;
  camera.mPos[0] = 100, camera.mPos[1] = 400, camera.mPos[2] = 128;
  camera.mAngles[0] = 10, camera.mAngles[1] = -30;
  gfMeasureFrames(state, viewer, camera);
  state.counters["items"] = viewer.mfStats().mElements;
  viewer.mfUnload();
}

void BM_FrameNullDriver(benchmark::State &state) { sFrame(state, VD_Null); }
void BM_FrameMesa(benchmark::State &state) { sFrame(state, VD_Mesa); }
BENCHMARK(BM_FrameNullDriver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameMesa)->Unit(benchmark::kMicrosecond);

const char *const kPackages[] = {"KorGL", "KorD3D8"};
const char *const kViews[] = {"hall", "pillar", "mirror"};

// Arguments: package (0 KorGL, 1 KorD3D8), view (0 hall, 1 pillar, 2
// mirror), portals (1 drawn, 0 off: r_NoPortals), copies of the sample.
void BM_ViewFrameMesa(benchmark::State &state)
{
  const char *package = kPackages[state.range(0)];
  const char *viewName = kViews[state.range(1)];
  const bool portals = state.range(2) != 0;
  const int copies = (int)state.range(3);
  std::vector<uint8_t> text;
  std::vector<SViewLine> views;
  std::string error;
  if (!gfReadFileBytes(KOR_VIEWS_FILE, text) ||
      !gfParseViewList(std::string(text.begin(), text.end()), &views, &error) || !gfFindView(views, viewName)) {
    state.SkipWithError(("cannot read the view from " KOR_VIEWS_FILE " " + error).c_str());
    return;
  }
  const SViewLine &line = *gfFindView(views, viewName);
  // Mesa draws on the calling thread (unless told otherwise), so that the
  // figures count all of its work and a run pinned to one core is one core's.
  setenv("LP_NUM_THREADS", "0", 0);
  CHost host;
  host.mfSetDataFolder(gfCopiesFolder(copies));
  host.mConsole.mfSet("r_NoPortals", portals ? "0" : "1");
  CViewer viewer(host);
  if (!gfOpenCopies(state, viewer, package, VD_Mesa, 640, 480, copies))
    return;
  SViewCamera camera;
  for (int k = 0; k < 3; k++)
    camera.mPos[k] = line.mPos[k], camera.mAngles[k] = line.mAngles[k];
  gfMeasureFrames(state, viewer, camera);
  state.counters["items"] = viewer.mfStats().mElements;
  state.SetLabel(std::string(package) + " " + viewName + (portals ? "" : " portals off") + " x" +
                 std::to_string(copies));
  viewer.mfUnload();
}
BENCHMARK(BM_ViewFrameMesa)
    ->ArgNames({"package", "view", "portals", "copies"})
    // The hall on ever larger levels, each package beside the other.
    ->Args({0, 0, 1, 1})->Args({1, 0, 1, 1})
    ->Args({0, 0, 1, 4})->Args({1, 0, 1, 4})
    ->Args({0, 0, 1, 16})->Args({1, 0, 1, 16})
    ->Args({0, 0, 1, 64})->Args({1, 0, 1, 64})
    // The mirror seen, beside the same view with portals off.
    ->Args({0, 1, 1, 1})->Args({0, 1, 0, 1})->Args({1, 1, 1, 1})->Args({1, 1, 0, 1})
    ->Args({0, 2, 1, 1})->Args({0, 2, 0, 1})->Args({1, 2, 1, 1})->Args({1, 2, 0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
