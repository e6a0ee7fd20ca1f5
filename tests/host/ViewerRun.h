// Runs of the built viewer with their output, for the host checks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BinDir.h"
#include "RunProgram.h"

// Output and exit status of one korview run (its error stream into its
// output, in order).
inline std::pair<std::string, int> gfRunViewer(const SArgs &args)
{
  SProgramWay way;
  way.mbErrToOut = true;
  // Relative paths of the runs (--data ../data) are the program folder's,
  // wherever the test program itself was started.
  way.mCwd = gfBinDir();
  SProgramRun run = gfRunProgram(SArgs{gfBinDir() + "/korview"} + args, way);
  return {run.mOut, run.mExit};
}
