// The frame on the null device (the package's own cost) on ever larger
// work: the hall camera over the sample and over the sample repeated 4, 16
// and 64 times (mklevel --copies N, written as Levels/copiesN.dlv into the
// data folder KOR_BENCH_DATA names, a copy of the build's data; the sample
// alone needs none). Each figure is given per drawn item, beside the
// sample's: what grows faster than what is drawn shows as a larger time an
// item. The 64 copies also run with the terrains off (r_Terrains 0).
// Run from the build's bin folder (the data is ../data).
#include "FrameBench.h"

namespace {

// Arguments: copies of the sample, terrains (1 drawn, 0 off).
void BM_FrameNullDriverPerItem(benchmark::State &state)
{
  const int copies = (int)state.range(0);
  CHost host;
  host.mfSetDataFolder(gfCopiesFolder(copies));
  if (!state.range(1))
    host.mConsole.mfSet("r_Terrains", "0");
  CViewer viewer(host);
  if (!gfOpenCopies(state, viewer, "KorGL", VD_Null, 320, 240, copies))
    return;
  // The hall view of data/views.txt.
  SViewCamera camera;
  camera.mPos[0] = 128, camera.mPos[1] = 128, camera.mPos[2] = 96;
  camera.mAngles[0] = 10, camera.mAngles[1] = 20;
  gfMeasureFrames(state, viewer, camera);
  const double items = viewer.mfStats().mElements;
  state.counters["items"] = items;
  state.counters["batches"] = viewer.mfStats().mEffectors;
  state.counters["verts"] = viewer.mfStats().mVerts;
  // Seconds per drawn item.
  state.counters["per_item"] =
      benchmark::Counter(items * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("x" + std::to_string(copies) + (state.range(1) ? "" : " terrains off"));
  viewer.mfUnload();
}
BENCHMARK(BM_FrameNullDriverPerItem)
    ->ArgNames({"copies", "terrains"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
