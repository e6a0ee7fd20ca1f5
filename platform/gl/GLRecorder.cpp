// "GLRecorder": a recording OpenGL driver. Every entry point of the list is
// exported and records its call with the arguments before it goes on: to the
// recorder's own answer (WGL, the vendor extensions Mesa lacks), else to
// Mesa's function of the same name. A test scripts hidden exports and failing
// calls through the control functions of GLRecorder.h.
//
// Hidden exports are real: each export is resolved when it is looked up
// (an indirect function), and a hidden one resolves to nothing.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RecorderInternal.h"

using namespace kordrv;

namespace {
enum ERecEntry
{
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) REC_##name,
#include "GLEntryPoints.def"
  REC_Count
};

const char *const kNames[REC_Count] = {
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) #name,
#include "GLEntryPoints.def"
};

struct SState
{
  std::vector<std::string> mCalls;
  bool mbRecording = true;
  bool mbForwarding = true;
  int mMissing[REC_Count] = {};
  int mFailures[REC_Count] = {};
};
SState &sState()
{
  static SState s;
  return s;
}

int sIndex(const char *name)
{
  if (name)
    for (int i = 0; i < REC_Count; i++)
      if (!strcmp(kNames[i], name))
        return i;
  return -1;
}

void sAppend(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void sAppend(std::string &s, const char *format, ...)
{
  char buf[64];
  va_list a;
  va_start(a, format);
  vsnprintf(buf, sizeof(buf), format, a);
  va_end(a);
  s += buf;
}

void sFormat(std::string &s, unsigned v) { sAppend(s, "0x%x", v); }
void sFormat(std::string &s, int v) { sAppend(s, "%d", v); }
void sFormat(std::string &s, unsigned char v) { sAppend(s, "%u", (unsigned)v); }
void sFormat(std::string &s, signed char v) { sAppend(s, "%d", (int)v); }
void sFormat(std::string &s, short v) { sAppend(s, "%d", (int)v); }
void sFormat(std::string &s, unsigned short v) { sAppend(s, "%u", (unsigned)v); }
void sFormat(std::string &s, float v) { sAppend(s, "%g", (double)v); }
void sFormat(std::string &s, double v) { sAppend(s, "%g", v); }
void sFormat(std::string &s, const char *v)
{
  if (!v) {
    s += "0";
    return;
  }
  s += '"';
  s += v;
  s += '"';
}
template <class T> void sFormat(std::string &s, T *v) { s += v ? "p" : "0"; }

// Records one call: sRecord(entry)(arguments...).
struct SRecord
{
  int mEntry;
  template <class... A> void operator()(A... args) const
  {
    SState &st = sState();
    if (!st.mbRecording)
      return;
    std::string s = kNames[mEntry];
    s += '(';
    bool first = true;
    auto one = [&](auto v) {
      if (!first)
        s += ", ";
      first = false;
      sFormat(s, v);
    };
    (void)one;
    (one(args), ...);
    s += ')';
    st.mCalls.push_back(s);
  }
};

bool sTakeFailure(int entry)
{
  int &n = sState().mFailures[entry];
  if (n == 0)
    return false;
  if (n > 0)
    n--;
  return true;
}

// Where a call goes after it is recorded, looked up once per entry point.
TGLProc sTarget(int entry)
{
  static TGLProc targets[REC_Count];
  static bool known[REC_Count];
  if (!known[entry]) {
    known[entry] = true;
    targets[entry] = korrec::gfOwnProc(kNames[entry]);
    if (!targets[entry])
      targets[entry] = reinterpret_cast<TGLProc>(gfMesaProc(kNames[entry]));
  }
  return targets[entry];
}

bool sExported(int entry) { return !(sState().mMissing[entry] & 1); }

bool sStartsWith(const char *name, const char *prefix) { return !strncmp(name, prefix, strlen(prefix)); }

// Without forwarding, what still goes on: window-system calls (contexts,
// pixel formats, swaps), queries and object names, and the vendor state the
// recorder keeps itself. Drawing, state and uploads reach nothing.
bool sKeptWithoutForwarding(int entry)
{
  static signed char kept[REC_Count];
  if (!kept[entry]) {
    const char *n = kNames[entry];
    static const char *const kQueries[] = {"wgl", "glGet", "glIs", "glGen", "glDelete", "glAreTexturesResident"};
    static const char *const kCoreOwn[] = {"glEnable", "glDisable", "glEnableClientState", "glDisableClientState",
                                           "glTexEnvi"};
    bool keep = (n[0] >= 'A' && n[0] <= 'Z');
    for (const char *q : kQueries)
      keep = keep || sStartsWith(n, q);
    // The matrix stacks are state: without forwarding they stay as they are.
    bool coreOwn = korrec::gfIsMatrixProc(n);
    for (const char *c : kCoreOwn)
      coreOwn = coreOwn || !strcmp(n, c);
    keep = keep || (korrec::gfOwnProc(n) && !coreOwn);
    kept[entry] = keep ? 1 : -1;
  }
  return kept[entry] > 0;
}

bool sGoesOn(int entry) { return sState().mbForwarding || sKeptWithoutForwarding(entry); }

// The null device: recording and forwarding off and no failure scripted.
// Then a call goes straight where it would go without forwarding, before any
// bookkeeping: most return at once, the window-system calls, queries, object
// names and the vendor state the recorder keeps go on as before, so the
// package does the same work as on a real device.
bool sbNullDevice;
bool sNullKept[REC_Count];

void sUpdateNullDevice()
{
  SState &st = sState();
  bool scripted = false;
  for (int n : st.mFailures)
    scripted = scripted || n != 0;
  bool on = !st.mbRecording && !st.mbForwarding && !scripted;
  if (on && !sbNullDevice)
    for (int i = 0; i < REC_Count; i++)
      sNullKept[i] = sKeptWithoutForwarding(i);
  sbNullDevice = on;
}
} // namespace

#define KOR_GL_ENTRY(group, kind, ret, name, params, args)                                       \
  typedef ret(*PFN_rec_##name) params;                                                          \
  extern "C" ret sRec_##name params                                                             \
  {                                                                                             \
    if (sbNullDevice) {                                                                         \
      PFN_rec_##name own = sNullKept[REC_##name] ? reinterpret_cast<PFN_rec_##name>(sTarget(REC_##name)) \
                                                 : nullptr;                                     \
      return own ? own args : gfZero<ret>();                                                    \
    }                                                                                           \
    SRecord{REC_##name} args;                                                                   \
    if (sTakeFailure(REC_##name) || !sGoesOn(REC_##name))                                       \
      return gfZero<ret>();                                                                     \
    PFN_rec_##name fn = reinterpret_cast<PFN_rec_##name>(sTarget(REC_##name));                  \
    if (!fn)                                                                                    \
      return gfZero<ret>();                                                                     \
    return fn args;                                                                             \
  }                                                                                             \
  extern "C" PFN_rec_##name sResolve_##name() { return sExported(REC_##name) ? sRec_##name : nullptr; } \
  KOR_DRIVER_API ret name params __attribute__((ifunc("sResolve_" #name)));
#include "GLEntryPoints.def"

namespace korrec {
bool gfForwarding() { return sState().mbForwarding; }

TGLProc gfRecorderProc(const char *name)
{
  static const TGLProc procs[REC_Count] = {
#define KOR_GL_ENTRY(group, kind, ret, name, params, args) reinterpret_cast<TGLProc>(sRec_##name),
#include "GLEntryPoints.def"
  };
  int i = sIndex(name);
  return i < 0 ? nullptr : procs[i];
}

bool gfHiddenFromProcAddress(const char *name)
{
  int i = sIndex(name);
  return i < 0 || (sState().mMissing[i] & 2);
}
} // namespace korrec

KOR_DRIVER_API void KorRecReset()
{
  SState &s = sState();
  s.mCalls.clear();
  s.mbRecording = true;
  s.mbForwarding = true;
  memset(s.mMissing, 0, sizeof(s.mMissing));
  memset(s.mFailures, 0, sizeof(s.mFailures));
  korrec::gfSetExtensions(nullptr);
  korrec::gfResetVendorState();
  sUpdateNullDevice();
}

KOR_DRIVER_API void KorRecSetExtensions(const char *text) { korrec::gfSetExtensions(text); }

KOR_DRIVER_API void KorRecSetMissing(const char *name, int where)
{
  int i = sIndex(name);
  if (i >= 0)
    sState().mMissing[i] = where & 3;
  else
    korrec::gfHideStringProc(name, (where & 2) != 0);
}

KOR_DRIVER_API void KorRecFailCall(const char *name, int count)
{
  int i = sIndex(name);
  if (i >= 0)
    sState().mFailures[i] = count;
  sUpdateNullDevice();
}

KOR_DRIVER_API void KorRecLosePbuffers() { gfLosePbuffers(); }
KOR_DRIVER_API void KorRecSetRecording(int on)
{
  sState().mbRecording = on != 0;
  sUpdateNullDevice();
}
KOR_DRIVER_API void KorRecSetForwarding(int on)
{
  sState().mbForwarding = on != 0;
  sUpdateNullDevice();
}
KOR_DRIVER_API int KorRecNumCalls() { return (int)sState().mCalls.size(); }

KOR_DRIVER_API const char *KorRecCall(int index)
{
  SState &s = sState();
  return index >= 0 && index < (int)s.mCalls.size() ? s.mCalls[(size_t)index].c_str() : nullptr;
}

KOR_DRIVER_API void KorRecClearCalls() { sState().mCalls.clear(); }

KOR_DRIVER_API int KorRecCountCalls(const char *name)
{
  int n = 0;
  size_t len = name ? strlen(name) : 0;
  for (const std::string &c : sState().mCalls)
    n += len && c.compare(0, len, name) == 0 && c.size() > len && c[len] == '(';
  return n;
}

KOR_DRIVER_API void *KorDrvCreateSurface(int width, int height, int depthBits, int stencilBits)
{
  return gfCreateSurface(width, height, depthBits, stencilBits);
}
KOR_DRIVER_API void KorDrvDestroySurface(void *dc) { gfDestroySurface((HDC)dc); }
KOR_DRIVER_API void *KorDrvSurfacePixels(void *dc)
{
  SSurface s;
  return gfGetSurface((HDC)dc, &s) ? s.mPixels : nullptr;
}
