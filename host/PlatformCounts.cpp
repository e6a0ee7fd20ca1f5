// The platform's counts for the life-cycle check: on Windows what the
// system tells of the process, on Linux what the stand-ins hold.
#include "PlatformCounts.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "Windows.h"
// The process's working set, after the SDK's own declarations.
#include <psapi.h>
#else
#include <unistd.h>

#include "D3D8Control.h"
#include "KorWin32Control.h"
#endif
#include "Platform.h"

#ifdef _WIN32
namespace
{

BOOL CALLBACK sCountOwnWindow(HWND wnd, LPARAM count)
{
  DWORD process = 0;
  GetWindowThreadProcessId(wnd, &process);
  if (process == GetCurrentProcessId())
    ++*(int *)count;
  return TRUE;
}

// Where the system does not count its objects for a process (Wine answers
// 0), the GDI objects are counted by asking each handle slot for its type:
// a handle without its upper word names the slot alone there.
int sProbeGdiObjects()
{
  int n = 0;
  for (uintptr_t slot = 1; slot < 0x10000; slot++)
    if (GetObjectType((HGDIOBJ)slot))
      n++;
  return n;
}

// The classes the two packages register, still registered for the
// process's instance.
int sCountPackageClasses()
{
  static const char *const kClasses[] = {"Druvo", "DruvoClassD3D8"};
  int n = 0;
  for (const char *name : kClasses) {
    WNDCLASSEXA wc;
    memset(&wc, 0, sizeof(wc));
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExA(GetModuleHandleA(nullptr), name, &wc) || GetClassInfoExA(nullptr, name, &wc))
      n++;
  }
  return n;
}

// The bytes in use in every heap of the process. Exact where the working
// set is not: a page once touched stays resident, and under Wine the working
// set also holds the host system's own allocations behind the driver.
long long sHeapBytes()
{
  HANDLE heaps[256];
  DWORD n = GetProcessHeaps(256, heaps);
  if (n == 0 || n > 256)
    return -1;
  long long bytes = 0;
  for (DWORD i = 0; i < n; i++) {
    if (!HeapLock(heaps[i]))
      return -1;
    PROCESS_HEAP_ENTRY e;
    memset(&e, 0, sizeof(e));
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY)
        bytes += (long long)e.cbData;
    HeapUnlock(heaps[i]);
  }
  return bytes;
}

} // namespace

CPlatformCounts::CPlatformCounts() {}
CPlatformCounts::~CPlatformCounts() {}

SHeld CPlatformCounts::mfRead()
{
  SHeld h;
  PROCESS_MEMORY_COUNTERS pmc;
  memset(&pmc, 0, sizeof(pmc));
  pmc.cb = sizeof(pmc);
  if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc)))
    h.mMemory = (long long)pmc.WorkingSetSize;
  h.mGdi = (int)GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  h.mUser = (int)GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (!h.mGdi && !h.mUser) {
    // A process with a console and a DC cache holds some: none means
    // the system does not count.
    h.mGdi = sProbeGdiObjects();
    h.mUser = -1;
  }
  int windows = 0;
  EnumWindows(sCountOwnWindow, (LPARAM)&windows);
  h.mWindows = windows;
  h.mClasses = sCountPackageClasses();
  h.mHeap = sHeapBytes();
  return h;
}
#else
CPlatformCounts::CPlatformCounts()
{
  // Held for the whole run, so that their counts outlive the package's
  // own references; the packages find the same instances by name.
  mhGL = LoadLibraryA("OpenGL32");
  if (mhGL)
    mpfnContexts = (int (*)())(void (*)())GetProcAddress((HMODULE)mhGL, "KorDrvGetContextCount");
  mhD3D = LoadLibraryA("D3D8");
  if (mhD3D)
    mpfnLive = (void (*)())GetProcAddress((HMODULE)mhD3D, "KorD3DGetLive");
}

CPlatformCounts::~CPlatformCounts()
{
  if (mhGL)
    FreeLibrary((HMODULE)mhGL);
  if (mhD3D)
    FreeLibrary((HMODULE)mhD3D);
}

SHeld CPlatformCounts::mfRead()
{
  SHeld h;
  long pages = 0, resident = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    fclose(f);
  }
  h.mMemory = (long long)resident * sysconf(_SC_PAGESIZE);
  h.mWindows = KorGetWindowCount();
  h.mClasses = KorGetClassCount();
  h.mDCs = KorGetDCCount();
  if (mpfnContexts)
    h.mContexts = mpfnContexts();
  if (mpfnLive) {
    KorD3DLive live;
    memset(&live, 0, sizeof(live));
    ((void (*)(KorD3DLive *))mpfnLive)(&live);
    h.mD3D = live.factories + live.devices + live.textures + live.surfaces + live.vertexBuffers +
             live.indexBuffers;
  }
  return h;
}
#endif
