// What the frame benchmarks share: the level of the sample repeated n times
// (mklevel --copies N, written as Levels/copiesN.dlv into the data folder
// KOR_BENCH_DATA names; the sample alone is the build's) opened in a viewer,
// and the loop that measures its frames.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "BinDir.h"
#include "Viewer.h"

// The data folder that holds the level of that many copies.
inline std::string gfCopiesFolder(int copies)
{
  const char *data = getenv("KOR_BENCH_DATA");
  return copies == 1 || !data ? gfBinDir() + "/../data" : std::string(data);
}

// Loads the package, opens the driver and the level of that many copies;
// false, with the benchmark skipped for the reason (and how to make a
// missing level), when one of them fails.
inline bool gfOpenCopies(benchmark::State &state, CViewer &viewer, const char *package, EViewDriver driver,
                         int width, int height, int copies)
{
  const std::string level = copies == 1 ? "sample.dlv" : "copies" + std::to_string(copies) + ".dlv";
  if (viewer.mfLoadPackage(package) && viewer.mfOpen(driver, width, height) && viewer.mfLoadLevel(level.c_str()))
    return true;
  std::string why = viewer.mError;
  if (copies > 1)
    why += " (make Levels/" + level + " with mklevel --copies " + std::to_string(copies) +
           " in the folder KOR_BENCH_DATA names)";
  state.SkipWithError(why.c_str());
  return false;
}

// The first frames compile Mesa's shaders; they are not what is measured.
// Then one frame an iteration, its time a sixtieth of a second on.
inline void gfMeasureFrames(benchmark::State &state, CViewer &viewer, const SViewCamera &camera)
{
  for (int i = 0; i < 3; i++)
    viewer.mfDrawFrame(camera, 0.0f, false);
  float time = 0;
  for (auto _ : state) {
    viewer.mfDrawFrame(camera, time, false);
    time += 1.0f / 60;
  }
}
