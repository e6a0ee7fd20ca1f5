// What the life-cycle check reads after each cycle, and its judgement of the
// platform's object counts (windows, classes, DCs, contexts, Direct3D
// objects, GDI and USER objects) over the run.
#pragma once

#include <string>
#include <vector>

// What the process holds after a cycle. -1: the platform cannot tell.
struct SHeld
{
  long long mMemory = 0; // bytes resident
  long long mHeap = -1;  // bytes in use in the process's heaps
  int mGdi = -1, mUser = -1;
  int mWindows = -1, mClasses = -1, mDCs = -1, mContexts = -1, mD3D = -1;
};

// held[c] is read after cycle c, held[0] before the first. A count grows
// when the run ends with more than it held after cycle from (what rose and
// came back down, in the warm-up or after it, is no leak); a window, class,
// DC, context or Direct3D object is also left behind when the run ends with
// more than before the first cycle. One line a count that grows or is
// left, "NAME grow: ...", without a line end; none when all are flat.
std::vector<std::string> gfCycleCountGrowth(const std::vector<SHeld> &held, size_t from);
