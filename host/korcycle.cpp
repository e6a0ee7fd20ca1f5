// The life-cycle check: in one process, load a render package, construct its
// renderer, open the device, load a level, draw and read back a few frames,
// close, destroy and unload, many times over; after each cycle it reads the
// process's memory and what the platform holds for it (GDI and USER objects,
// windows, window classes, device contexts, GL contexts and Direct3D objects,
// as far as the platform can tell). A host engine does this whenever the
// user switches packages or modes: what a cycle leaves behind grows with it.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CycleCounts.h"
#include "HostArgs.h"
#include "HostServices.h"
#include "LevelName.h"
#include "PlatformCounts.h"
#ifndef _WIN32
#include <unistd.h>
#endif
#include "Platform.h"
#include "Render3D.h"
#include "ToolWords.h"
#include "Viewer.h"
#include "ViewStart.h"

namespace {

// How far a cycle goes.
enum ESteps
{
  ST_Load, // load the package, construct and destroy the renderer, unload
  ST_Open, // and open and close the device
  ST_All,  // and load the level, draw, read back
};

struct SOptions
{
  std::string mPackage = "KorGL", mData, mLevel = "sample.dlv";
  int mCycles = 60, mFrames = 4, mWidth = 160, mHeight = 120, mFrom = 0, mGrowth = 40, mHeapGrowth = 512;
  int mClock = 1000;
  ESteps mSteps = ST_All;
  bool mbQuiet = false;
};

const char kUsage[] = "usage: korcycle [options]\n"
                      "  --package NAME     render package: KorGL or KorD3D8 (KorGL)\n"
                      "  --data FOLDER      data folder with Levels (../data beside the program)\n"
                      "  --level NAME       a level file named from inside the data's Levels folder\n"
                      "                     (sample.dlv)\n"
                      "  --cycles N         cycles in the process, 5 or more (60)\n"
                      "  --frames N         frames drawn and read back a cycle (4; 0: the level only)\n"
                      "  --size WxH         frame size (160x120)\n"
                      "  --steps WHICH      load (load, construct, destroy, unload), open (and open,\n"
                      "                     close) or all (and level, frames, read back): all\n"
                      "  --from N           the cycle from which memory must stay flat, 3 or more below\n"
                      "                     --cycles (10, or half the cycles when there are fewer than 20)\n"
                      "  --growth KB        the memory a cycle may add from there on, in kB (40)\n"
                      "  --heap-growth B    the bytes a cycle may add to the process's heaps from\n"
                      "                     there on, where the platform can tell (512)\n"
                      "  --clock MS         the packages' fixed clock (1000)\n"
                      "  --quiet            no line per cycle, only the summary\n"
                      "  --help             this text\n"
                      "Exits 1 when a cycle fails, memory grows past the limit or an object\n"
                      "count grows (the run ends above its count after cycle --from; one that\n"
                      "rose and came back is no leak) or is left (a window, class, DC, context\n"
                      "or Direct3D object still held at the end); 2 for a misuse.\n";

// The cycles after --from that memory is judged over (one for each third of
// them), and the least --cycles that leaves them without --from.
const int kJudgedCycles = 3, kLeastCycles = 5;

// 0 to go on, 1 after --help, 2 for a misuse.
int sParse(int argc, char **argv, SOptions *o)
{
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(kUsage, stdout);
      return 1;
    }
    if (!strcmp(a, "--quiet")) {
      o->mbQuiet = true;
      continue;
    }
    static const char *const kValued[] = {"--package", "--data",  "--level", "--cycles", "--frames", "--size",
                                          "--steps",   "--from",  "--growth", "--heap-growth", "--clock"};
    bool known = false;
    for (const char *k : kValued)
      known = known || !strcmp(a, k);
    if (!known) {
      fprintf(stderr, "korcycle: %s\n%s", gfToolUnknownOption(a).c_str(), kUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "korcycle: %s\n%s", gfToolNeedsValue(a).c_str(), kUsage);
      return 2;
    }
    const char *v = argv[++i];
    bool ok = true;
    if (!strcmp(a, "--package"))
      o->mPackage = v;
    else if (!strcmp(a, "--data"))
      o->mData = v;
    else if (!strcmp(a, "--level"))
      o->mLevel = v;
    else if (!strcmp(a, "--cycles"))
      ok = gfArgInt(v, 1, 100000, &o->mCycles);
    else if (!strcmp(a, "--frames"))
      ok = gfArgInt(v, 0, 1000, &o->mFrames);
    else if (!strcmp(a, "--from"))
      ok = gfArgInt(v, 1, 100000, &o->mFrom);
    else if (!strcmp(a, "--growth"))
      ok = gfArgInt(v, 0, 1 << 20, &o->mGrowth);
    else if (!strcmp(a, "--heap-growth"))
      ok = gfArgInt(v, 0, 1 << 30, &o->mHeapGrowth);
    else if (!strcmp(a, "--clock"))
      ok = gfArgInt(v, 0, 1 << 30, &o->mClock);
    else if (!strcmp(a, "--size"))
      ok = gfArgSize(v, &o->mWidth, &o->mHeight);
    else if (!strcmp(a, "--steps")) {
      static const struct { const char *mName; ESteps mSteps; } kSteps[] = {
          {"load", ST_Load}, {"open", ST_Open}, {"all", ST_All}};
      ok = false;
      for (auto &s : kSteps)
        if (!strcmp(v, s.mName)) {
          o->mSteps = s.mSteps;
          ok = true;
        }
    }
    if (!ok) {
      fprintf(stderr, "korcycle: %s: bad value '%s'\n%s", a, v, kUsage);
      return 2;
    }
  }
  if (o->mPackage.empty() || o->mPackage.find_first_of("/\\") != std::string::npos) {
    fprintf(stderr, "korcycle: package name '%s' must be a plain name without a folder\n", o->mPackage.c_str());
    return 2;
  }
  // Not given, the warm-up follows the cycles asked.
  bool fromGiven = o->mFrom > 0;
  if (!fromGiven)
    o->mFrom = o->mCycles >= 20 ? 10 : o->mCycles / 2 > 1 ? o->mCycles / 2 : 1;
  // Memory is judged by its growth in each third of the cycles from --from
  // on: each third needs a cycle of its own to grow over, or a run that
  // leaks in every cycle is called flat.
  if (o->mCycles - o->mFrom < kJudgedCycles) {
    if (fromGiven)
      fprintf(stderr,
              "korcycle: --from %d leaves %d of --cycles %d after it, too few to judge: memory is judged in "
              "thirds of the cycles after --from, one cycle each at least; give --cycles %d or more\n",
              o->mFrom, o->mCycles > o->mFrom ? o->mCycles - o->mFrom : 0, o->mCycles, o->mFrom + kJudgedCycles);
    else
      fprintf(stderr,
              "korcycle: --cycles %d is too few to judge: memory is judged in thirds of the cycles after cycle "
              "%d, one cycle each at least; give %d or more\n",
              o->mCycles, o->mFrom, kLeastCycles);
    return 2;
  }
  return 0;
}

// One cycle; false with the reason printed when a step failed.
bool sCycle(CHost &host, const SOptions &o, int cycle)
{
  CViewer viewer(host);
  if (!viewer.mfLoadPackage(o.mPackage.c_str())) {
    fprintf(stderr, "korcycle: cycle %d: %s\n", cycle, viewer.mError.c_str());
    return false;
  }
  bool ok = true;
  if (o.mSteps >= ST_Open) {
    gfSetFixedClock((uint64_t)o.mClock * 1000u);
    if (!viewer.mfOpen(VD_Mesa, o.mWidth, o.mHeight)) {
      fprintf(stderr, "korcycle: cycle %d: %s\n", cycle, viewer.mError.c_str());
      ok = false;
    }
  }
  if (ok && o.mSteps >= ST_All) {
    if (!viewer.mfLoadLevel(o.mLevel.c_str())) {
      fprintf(stderr, "korcycle: cycle %d: %s\n", cycle, viewer.mError.c_str());
      ok = false;
    }
    SViewCamera camera;
    std::string from;
    gfViewStartCamera(viewer.mfLevel(), &camera, &from);
    std::vector<uint8_t> rgba;
    for (int n = 0; ok && n < o.mFrames; n++) {
      gfSetFixedClock((uint64_t)o.mClock * 1000u + (uint64_t)n * 1000000u / 30u);
      int w = 0, h = 0;
      if (!viewer.mfDrawFrame(camera, (float)n / 30.0f, false) || !viewer.mfReadFrame(&rgba, &w, &h) ||
          w != o.mWidth || h != o.mHeight) {
        fprintf(stderr, "korcycle: cycle %d: frame %d was not drawn and read back\n", cycle, n + 1);
        ok = false;
      }
    }
  }
  viewer.mfUnload();
  size_t live = host.mMemory.mfLiveBytes();
  if (live || host.mMemory.mBadFrees) {
    fprintf(stderr, "korcycle: cycle %d: the memory ledger holds %zu blocks, %zu bytes, %d foreign frees\n%s", cycle,
            host.mMemory.mfLiveBlocks(), live, host.mMemory.mBadFrees, host.mMemory.mfReport().c_str());
    ok = false;
  }
  int errors = host.mLog.mfCount(CHostLog::LK_Error);
  if (errors) {
    fprintf(stderr, "korcycle: cycle %d: the package reported %d errors\n", cycle, errors);
    ok = false;
  }
  // Each cycle starts with an empty log, so that the log does not grow.
  host.mLog.mEntries.clear();
  host.mLog.mDropped = 0;
  return ok;
}

// The least-squares slope of a measure over the cycles from..to (not
// included), in bytes a cycle.
double sSlope(const std::vector<SHeld> &held, long long SHeld::*field, size_t from, size_t to)
{
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t c = from; c < to && c < held.size(); c++) {
    double x = (double)c, y = (double)(held[c].*field);
    n++;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  double d = n * sxx - sx * sx;
  return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

// A measure's slope from cycle from on, whole and in thirds, and the
// least of the thirds. A leak adds in every cycle, so it shows in each third
// of the run; an allocator that takes one more block of pages from the
// system now and then (a step between two cycles) shows in one third only,
// and two such steps in two. The thirds share their end cycles, so each step
// between two cycles falls in one of them.
struct SGrowth
{
  double mSlope = 0, mThirds[3] = {0, 0, 0}, mLeast = 0;
};

SGrowth sGrowth(const std::vector<SHeld> &held, long long SHeld::*field, size_t from)
{
  const size_t n = held.size() - from, a = from + n / 3, b = from + 2 * n / 3;
  SGrowth g;
  g.mSlope = sSlope(held, field, from, held.size());
  g.mThirds[0] = sSlope(held, field, from, a + 1);
  g.mThirds[1] = sSlope(held, field, a, b + 1);
  g.mThirds[2] = sSlope(held, field, b, held.size());
  g.mLeast = g.mThirds[0];
  for (double t : g.mThirds)
    g.mLeast = t < g.mLeast ? t : g.mLeast;
  return g;
}

bool sFindData(std::string *out)
{
#ifndef _WIN32
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string dir = exe;
    *out = dir.substr(0, dir.find_last_of('/') + 1) + "../data";
    struct stat st;
    if (stat((*out + "/Levels").c_str(), &st) == 0)
      return true;
  }
#endif
  fprintf(stderr, "korcycle: no built data beside the program; pass --data FOLDER\n");
  return false;
}

} // namespace

int main(int argc, char **argv)
{
  SOptions o;
  int parsed = sParse(argc, argv, &o);
  if (parsed)
    return parsed == 1 ? 0 : 2;
  if (o.mData.empty() && !sFindData(&o.mData))
    return 2;
  if (int status = gfCheckDataFolder(o.mData, "korcycle"))
    return status;
  gfSetFixedClock((uint64_t)o.mClock * 1000u);
  CPlatformCounts counts;
  std::vector<SHeld> held; // held[c]: after cycle c (1-based; held[0] before the first)
  held.push_back(counts.mfRead());
  int result = 0;
  {
    CHost host;
    host.mfSetDataFolder(o.mData);
    if (o.mSteps >= ST_All)
      if (int status = gfCheckLevelName(host, o.mLevel, "korcycle"))
        return status;
    for (int c = 1; c <= o.mCycles; c++) {
      if (!sCycle(host, o, c)) {
        result = 1;
        break;
      }
      held.push_back(counts.mfRead());
      const SHeld &h = held.back();
      if (!o.mbQuiet)
        printf("cycle %d: %lld kB, heaps %lld bytes, gdi %d, user %d, windows %d, classes %d, dcs %d, contexts %d, "
               "d3d %d\n",
               c, h.mMemory / 1024, h.mHeap, h.mGdi, h.mUser, h.mWindows, h.mClasses, h.mDCs, h.mContexts, h.mD3D);
    }
  }
  if (result)
    return result;
  // What a cycle leaves must not pile up: memory flat within the limit from
  // the chosen cycle on, every count it can tell no higher than there.
  const SHeld &base = held[(size_t)o.mFrom], &last = held.back();
  const char *steps = o.mSteps == ST_Load ? "load" : o.mSteps == ST_Open ? "open" : "all";
  SGrowth memory = sGrowth(held, &SHeld::mMemory, (size_t)o.mFrom);
  printf("korcycle: %s, %s steps, %d cycles: memory %lld kB after cycle %d, %lld kB after cycle %d, %+.1f kB a "
         "cycle (%+.1f, %+.1f and %+.1f in its thirds)\n",
         o.mPackage.c_str(), steps, o.mCycles, base.mMemory / 1024, o.mFrom, last.mMemory / 1024, o.mCycles,
         memory.mSlope / 1024, memory.mThirds[0] / 1024, memory.mThirds[1] / 1024, memory.mThirds[2] / 1024);
  if (memory.mLeast > o.mGrowth * 1024.0) {
    printf("korcycle: memory grows %.1f kB a cycle or more in each third, past %d kB\n", memory.mLeast / 1024,
           o.mGrowth);
    result = 1;
  }
  // The heaps alone, where the platform can tell: a block a cycle leaves
  // shows there to the byte, however the pages behind it come and go.
  bool heapsTold = true;
  for (size_t c = (size_t)o.mFrom; c < held.size(); c++)
    heapsTold = heapsTold && held[c].mHeap >= 0;
  if (heapsTold) {
    SGrowth heap = sGrowth(held, &SHeld::mHeap, (size_t)o.mFrom);
    printf("korcycle: %s, %s steps, %d cycles: heaps %lld bytes after cycle %d, %lld bytes after cycle %d, %+.0f "
           "bytes a cycle (%+.0f, %+.0f and %+.0f in its thirds)\n",
           o.mPackage.c_str(), steps, o.mCycles, base.mHeap, o.mFrom, last.mHeap, o.mCycles, heap.mSlope,
           heap.mThirds[0], heap.mThirds[1], heap.mThirds[2]);
    if (heap.mLeast > o.mHeapGrowth) {
      printf("korcycle: heaps grow %.0f bytes a cycle or more in each third, past %d bytes\n", heap.mLeast,
             o.mHeapGrowth);
      result = 1;
    }
  }
  for (const std::string &line : gfCycleCountGrowth(held, (size_t)o.mFrom)) {
    printf("korcycle: %s\n", line.c_str());
    result = 1;
  }
  if (!result)
    printf("korcycle: flat\n");
  return result;
}
