// Command-line viewer over the host stand-in: loads a render package, opens
// its device, loads a level and draws it from a camera, writes the presented
// frames as PNG files and prints the package's frame statistics and the
// host's memory ledger. Without a level it draws one cleared frame.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "HostArgs.h"
#include "HostServices.h"
#include "ImageWriters.h"
#include "LevelName.h"
#ifndef _WIN32
#include "KorWin32Control.h"
#endif
#include "PackWriter.h"
#include "Platform.h"
#include "ReplaceFile.h"
#include "Render3D.h"
#include "ToolWords.h"
#include "Viewer.h"
#include "ViewList.h"
#include "ViewStart.h"

namespace {

struct SOptions
{
  std::string mPackage = "KorGL", mData, mLog, mOut = "out", mPng, mLevel, mPicture;
  SViewCamera mCamera;
  bool mbPos = false, mbAngles = false; // given: the start camera does not replace them
  int mWidth = 320, mHeight = 240;
  int mFrames = 1;
  int mCycles = 1;
  int mClock = -1; // the fixed clock's start in milliseconds; -1: the running clocks
  EViewDriver mDriver = VD_Mesa;
  bool mbStatus = false;
  bool mbReplace = false; // read-only pictures replaced too
  std::vector<SViewLight> mLights;
  std::vector<std::pair<std::string, std::string>> mSets;
};

const char kUsage[] =
    "usage: korview [options]\n"
    "  --package NAME     render package to load: KorGL or KorD3D8 (KorGL)\n"
    "  --data FOLDER      data folder: Levels, Textures, Effectors (the build's data:\n"
    "                     ../data beside the program, else build/data)\n"
    "  --level NAME       a level file (x.dlv) named from inside the data's Levels\n"
    "                     folder, not by a path; without it one cleared frame is drawn\n"
    "  --view LIST NAME   the camera, frame count and options of that line of a view\n"
    "                     list (data/views.txt); options after it override them\n"
    "  --pos X Y Z        camera position (none: where the level's player starts, else\n"
    "                     inside its first room)\n"
    "  --angles P Y R     camera pitch, yaw and roll in degrees\n"
    "  --fov DEGREES      horizontal field of view (90)\n"
    "  --size WxH         frame size in pixels (320x240)\n"
    "  --frames N         frames to draw (1)\n"
    "  --png PATH         output picture (OUT/frame.png), its folders made when the\n"
    "                     first picture is written; with several frames each gets\n"
    "                     its number before the extension (view.png: view-0001.png, ...)\n"
    "  --out FOLDER       folder of the default output picture (out)\n"
    "  --replace          replace a read-only picture too (without it none is drawn)\n"
    "  --driver KIND      mesa, recorder (records and forwards to Mesa) or\n"
    "                     null (records nothing, forwards nothing, writes no\n"
    "                     picture): mesa\n"
    "  --status on|off    the package's status overlay (off); it shows from the twelfth frame\n"
    "  --picture NAME     a 2D picture drawn in the frame's top right corner\n"
    "  --light X Y Z RADIUS R G B\n"
    "                     a dynamic light handed over with every frame (colour 0..1;\n"
    "                     up to 32, the option again for each)\n"
    "  --cycles N         open, load, draw and close N times (1)\n"
    "  --clock MS         a fixed clock, for pictures that repeat: the packages' timers\n"
    "                     read MS milliseconds at the start and then the frame's time\n"
    "                     (frame n at n / 30 s), so what they seed or measure (random\n"
    "                     numbers, the status overlay's frame rate) is the same every run\n"
    "  --set NAME VALUE   set a console variable before the device opens; gl_... goes\n"
    "                     to KorGL only, d3d8_... to KorD3D8 only\n"
    "  --log FILE         write the host log to FILE\n"
    "  --help             this text\n";

bool sFloat(const char *text, float *out)
{
  char *end = nullptr;
  errno = 0;
  float v = strtof(text, &end);
  if (errno || end == text || *end || v != v)
    return false;
  *out = v;
  return true;
}

int sParse(int argc, char **argv, SOptions *o);

// A view list holds a few dozen lines: what is larger is no view list.
const long long kMaxViewListBytes = 1 << 20;

// The text of a view list; false with the reason said. A device or a pipe
// is refused before it is opened: it could block or never end.
bool sReadViewList(const char *list, std::string *text)
{
  struct stat st;
  errno = 0;
  if (stat(list, &st) != 0) {
    fprintf(stderr, "korview: cannot read the view list %s: %s\n", list, strerror(errno ? errno : ENOENT));
    return false;
  }
  if (const char *what = gfNotAFile(st)) {
    fprintf(stderr, "korview: cannot read the view list %s: not a regular file: %s\n", list, what);
    return false;
  }
  if ((long long)st.st_size > kMaxViewListBytes) {
    fprintf(stderr, "korview: cannot read the view list %s: %lld bytes, more than a view list holds (%lld)\n",
            list, (long long)st.st_size, kMaxViewListBytes);
    return false;
  }
  errno = 0;
  FILE *f = fopen(list, "rb");
  if (!f) {
    fprintf(stderr, "korview: cannot read the view list %s: %s\n", list, strerror(errno ? errno : EACCES));
    return false;
  }
  char buf[4096];
  size_t n;
  errno = 0;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && (long long)text->size() <= kMaxViewListBytes)
    text->append(buf, n);
  bool failed = ferror(f) != 0;
  int error = errno;
  fclose(f);
  if (failed) {
    fprintf(stderr, "korview: cannot read the view list %s: %s\n", list, strerror(error ? error : EIO));
    return false;
  }
  if ((long long)text->size() > kMaxViewListBytes) {
    fprintf(stderr, "korview: cannot read the view list %s: more than a view list holds (%lld bytes)\n", list,
            kMaxViewListBytes);
    return false;
  }
  return true;
}

// The arguments a view line stands for: its camera, frames and options.
// 0, or the exit status: 1 for a list that cannot be read or has a bad
// line, 2 for a view it does not name.
int sViewArguments(const char *list, const char *name, std::vector<std::string> *args)
{
  std::string text;
  std::vector<SViewLine> views;
  std::string error;
  if (!sReadViewList(list, &text))
    return 1;
  if (!gfParseViewList(text, &views, &error)) {
    fprintf(stderr, "korview: %s: %s\n", list, error.c_str());
    return 1;
  }
  const SViewLine *v = gfFindView(views, name);
  if (!v) {
    fprintf(stderr, "korview: %s names no view %s\n", list, name);
    return 2;
  }
  char number[32];
  args->push_back("--pos");
  for (float f : v->mPos)
    snprintf(number, sizeof(number), "%g", f), args->push_back(number);
  args->push_back("--angles");
  for (float f : v->mAngles)
    snprintf(number, sizeof(number), "%g", f), args->push_back(number);
  args->push_back("--frames");
  args->push_back(std::to_string(v->mFrames));
  args->insert(args->end(), v->mOptions.begin(), v->mOptions.end());
  return 0;
}

// The command line with each "--view LIST NAME" replaced by what it stands
// for, each list read added to *lists; 0, or the exit status when a view
// cannot be had.
int sExpandViews(int argc, char **argv, std::vector<std::string> *out, std::vector<std::string> *lists)
{
  out->assign(argv, argv + argc);
  for (size_t i = 1; i < out->size(); i++) {
    if ((*out)[i] != "--view")
      continue;
    if (i + 2 >= out->size()) {
      fprintf(stderr, "korview: --view needs a list and a name\n");
      return 2;
    }
    std::vector<std::string> args;
    if (int status = sViewArguments((*out)[i + 1].c_str(), (*out)[i + 2].c_str(), &args))
      return status;
    lists->push_back((*out)[i + 1]);
    out->erase(out->begin() + (long)i, out->begin() + (long)i + 3);
    out->insert(out->begin() + (long)i, args.begin(), args.end());
    i += args.size() - 1;
  }
  return 0;
}

// Parses the command line; 0 go on, 1 help shown, 2 bad arguments.
int sParse(int argc, char **argv, SOptions *o)
{
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    int left = argc - i - 1;
    auto refuse = [&](const std::string &message) {
      fprintf(stderr, "korview: %s\n%s", message.c_str(), kUsage);
      return 2;
    };
    auto bad = [&](const char *what) { return refuse(std::string(a) + " " + what); };
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(kUsage, stdout);
      return 1;
    }
    if (!strcmp(a, "--replace")) {
      o->mbReplace = true;
      continue;
    }
    if (!strcmp(a, "--set")) {
      if (left < 2)
        return bad("needs a name and a value");
      o->mSets.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
      continue;
    }
    if (!strcmp(a, "--light")) {
      if (left < 7)
        return bad("needs X Y Z RADIUS R G B");
      SViewLight light;
      float *to[7] = {&light.mPos[0], &light.mPos[1], &light.mPos[2], &light.mRadius,
                      &light.mColor[0], &light.mColor[1], &light.mColor[2]};
      for (int k = 0; k < 7; k++)
        if (!sFloat(argv[i + 1 + k], to[k]))
          return bad("needs seven numbers");
      if (!(light.mRadius > 0 && light.mRadius <= 65536))
        return bad("needs a radius above 0 and up to 65536");
      for (int k = 0; k < 3; k++)
        if (!(light.mColor[k] >= 0 && light.mColor[k] <= 1))
          return bad("needs colour channels from 0 to 1");
      if (o->mLights.size() >= 32)
        return bad("takes at most 32 lights");
      o->mLights.push_back(light);
      i += 7;
      continue;
    }
    bool triple = !strcmp(a, "--pos") || !strcmp(a, "--angles");
    if (triple) {
      if (left < 3)
        return bad("needs three numbers");
      float *v = !strcmp(a, "--pos") ? o->mCamera.mPos : o->mCamera.mAngles;
      (!strcmp(a, "--pos") ? o->mbPos : o->mbAngles) = true;
      for (int k = 0; k < 3; k++)
        if (!sFloat(argv[i + 1 + k], &v[k]))
          return bad("needs three numbers");
      i += 3;
      continue;
    }
    static const char *const kValued[] = {"--package", "--data", "--log",    "--out",    "--png",    "--level",
                                          "--fov",     "--size", "--frames", "--cycles", "--driver", "--status",
                                          "--picture", "--clock"};
    bool known = false;
    for (const char *k : kValued)
      known = known || !strcmp(a, k);
    if (!known)
      return refuse(gfToolUnknownOption(a));
    if (left < 1)
      return refuse(gfToolNeedsValue(a));
    const char *v = argv[++i];
    if (!strcmp(a, "--package"))
      o->mPackage = v;
    else if (!strcmp(a, "--data"))
      o->mData = v;
    else if (!strcmp(a, "--log"))
      o->mLog = v;
    else if (!strcmp(a, "--out"))
      o->mOut = v;
    else if (!strcmp(a, "--png"))
      o->mPng = v;
    else if (!strcmp(a, "--level"))
      o->mLevel = v;
    else if (!strcmp(a, "--picture"))
      o->mPicture = v;
    else if (!strcmp(a, "--fov")) {
      if (!sFloat(v, &o->mCamera.mFovX) || o->mCamera.mFovX < 1 || o->mCamera.mFovX > 170)
        return bad("needs degrees between 1 and 170");
    } else if (!strcmp(a, "--size")) {
      if (!gfArgSize(v, &o->mWidth, &o->mHeight))
        return bad("needs WxH, each 1 to 8192");
    } else if (!strcmp(a, "--frames")) {
      if (!gfArgInt(v, 1, 1000000, &o->mFrames))
        return bad("needs a count from 1");
    } else if (!strcmp(a, "--clock")) {
      if (!gfArgInt(v, 0, 1000000000, &o->mClock))
        return bad("needs milliseconds from 0");
    } else if (!strcmp(a, "--cycles")) {
      if (!gfArgInt(v, 1, 100000, &o->mCycles))
        return bad("needs a count from 1");
    } else if (!strcmp(a, "--driver")) {
      if (!gfParseViewDriver(v, &o->mDriver))
        return bad("needs mesa, recorder or null");
    } else if (!strcmp(a, "--status")) {
      if (strcmp(v, "on") && strcmp(v, "off"))
        return bad("needs on or off");
      o->mbStatus = !strcmp(v, "on");
    }
  }
  return 0;
}

// The picture of frame n of count: the path itself for one frame, else the
// number before the extension.
std::string sFramePath(const std::string &path, int n, int count)
{
  if (count == 1)
    return path;
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = path.size();
  char number[16];
  snprintf(number, sizeof(number), "-%04d", n + 1);
  return path.substr(0, dot) + number + path.substr(dot);
}

void sClearSystemError()
{
  errno = 0;
#ifdef _WIN32
  SetLastError(0);
#endif
}

// The system's reason a whole-file write to path failed: a folder where the
// file should be, a folder that is not there, else the error the failing
// call left.
std::string sWriteFailure(const std::string &path)
{
  int error = errno;
#ifdef _WIN32
  DWORD code = GetLastError();
#endif
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "it is a folder";
  size_t slash = path.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0)
    return "no folder " + folder;
  if (!S_ISDIR(st.st_mode))
    return folder + " is not a folder";
#ifdef _WIN32
  if (code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof(text), nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
      text[--n] = 0;
    return n ? std::string(text) : "Windows error " + std::to_string(code);
  }
#endif
  return error ? strerror(error) : "the write failed";
}

bool sMakeFolder(const std::string &folder)
{
#ifdef _WIN32
  return mkdir(folder.c_str()) == 0;
#else
  return mkdir(folder.c_str(), 0755) == 0;
#endif
}

// Makes the folders above path that are not there yet, outermost first,
// each one made added to *made; false, the reason said, when one cannot be.
bool sMakeFolders(const std::string &path, std::vector<std::string> *made)
{
  std::vector<std::string> missing;
  struct stat st;
  for (size_t slash = path.find_last_of("/\\"); slash != std::string::npos && slash > 0;) {
    std::string folder = path.substr(0, slash);
    if (stat(folder.c_str(), &st) == 0 || (folder.size() == 2 && folder[1] == ':'))
      break;
    missing.push_back(folder);
    slash = folder.find_last_of("/\\");
  }
  for (size_t i = missing.size(); i-- > 0;) {
    errno = 0;
    if (sMakeFolder(missing[i])) {
      made->push_back(missing[i]);
      continue;
    }
    // "out//x.png" names its folder twice.
    if (errno == EEXIST && stat(missing[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      continue;
    fprintf(stderr, "korview: cannot write %s: cannot make the folder %s: %s\n", path.c_str(),
            missing[i].c_str(), strerror(errno ? errno : EACCES));
    return false;
  }
  return true;
}

bool sWriteFrame(const CViewer &viewer, const std::string &path)
{
  SPicture pic;
  if (!viewer.mfReadFrame(&pic.mRGBA, &pic.mWidth, &pic.mHeight)) {
    fprintf(stderr, "korview: no frame was presented\n");
    return false;
  }
  // A screen has no alpha: what the passes left in the frame's alpha is no
  // part of the picture a player sees.
  for (size_t i = 3; i < pic.mRGBA.size(); i += 4)
    pic.mRGBA[i] = 255;
  TBytes png = gfWritePNG(pic);
  if (png.empty()) {
    fprintf(stderr, "korview: cannot write %s: the picture could not be encoded\n", path.c_str());
    return false;
  }
  sClearSystemError();
  if (!gfWriteFileBytes(path, png)) {
    fprintf(stderr, "korview: cannot write %s: %s\n", path.c_str(), sWriteFailure(path).c_str());
    return false;
  }
  return true;
}

// first, rest: the drawing alone of the first frame and of the others;
// pngSeconds: writing their pictures.
void sPrintStats(const SViewStats &s, int frames, double first, double rest, double pngSeconds)
{
  printf("statistics of the last frame:\n");
  printf("  render elements:        %d\n", s.mElements);
  printf("  render effectors:       %d\n", s.mEffectors);
  printf("  vertices:               %d\n", s.mVerts);
  printf("  triangles:              %d\n", s.mIndices / 3);
  printf("  triangles by pass:      %d\n", s.mPassIndices / 3);
  if (s.mFencesUsed || s.mPendingFences)
    printf("  fences used / waited:   %d / %d\n", s.mFencesUsed, s.mPendingFences);
  // The first frame also pays for the first use of each texture and state
  // (uploads, the driver's programs): it gives its own time, and the rate
  // is that of the frames after it.
  if (frames >= 1 && first > 0)
    printf("first frame: drawn in %.3f ms, with the first use of the level's textures and states\n", first * 1000.0);
  if (frames > 1 && rest > 0)
    printf("frames after it: %d in %.3f s, %.3f ms a frame, %.1f frames per second\n", frames - 1, rest,
           rest * 1000.0 / (frames - 1), (frames - 1) / rest);
  if (frames > 0 && pngSeconds > 0)
    printf("pictures: %d written in %.3f s, %.3f ms a picture\n", frames, pngSeconds, pngSeconds * 1000.0 / frames);
}

double sNow()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// One open, level, frames, close; false when something failed or was left.
#ifdef _WIN32
// The display mode the viewer found, which a closed device leaves as it was.
DEVMODEA sStartMode()
{
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  return mode;
}
const DEVMODEA kStartMode = sStartMode();

// Finds a window of this process (other viewers may be drawing beside it).
BOOL CALLBACK sOwnWindow(HWND wnd, LPARAM found)
{
  DWORD process = 0;
  GetWindowThreadProcessId(wnd, &process);
  if (process != GetCurrentProcessId())
    return TRUE;
  *(bool *)found = true;
  return FALSE;
}
#endif

// A window of either package's class, or the display in another mode,
// after the device closed.
bool sLeftBehind()
{
#ifdef _WIN32
  DEVMODEA now = sStartMode();
  bool window = false;
  EnumWindows(sOwnWindow, (LPARAM)&window);
  return window || now.dmPelsWidth != kStartMode.dmPelsWidth || now.dmPelsHeight != kStartMode.dmPelsHeight ||
         now.dmBitsPerPel != kStartMode.dmBitsPerPel;
#else
  return KorGetWindowCount() != 0 || KorIsDisplayModeChanged();
#endif
}

// What the package reported as errors since the last look, one line each.
void sPrintErrors(CViewer &viewer)
{
  for (const std::string &e : viewer.mfTakeErrors())
    fprintf(stderr, "korview: package error: %s\n", e.c_str());
}

// The mode the device took when it is not the window asked for (a
// package's fallback: the safe mode, the other screen mode), else empty.
std::string sOtherMode(CHost &host, const SOptions &o)
{
  SConsoleVar *w = host.mConsole.mfFind("vid_width"), *h = host.mConsole.mfFind("vid_height");
  SConsoleVar *f = host.mConsole.mfFind("vid_fullscreen");
  int width = w ? w->mVarInt : o.mWidth, height = h ? h->mVarInt : o.mHeight, full = f ? f->mVarInt : 0;
  if (width == o.mWidth && height == o.mHeight && !full)
    return "";
  return std::to_string(width) + " x " + std::to_string(height) + (full ? " full screen" : " window");
}

bool sCycle(CHost &host, CViewer &viewer, const SOptions &o, bool first, bool last)
{
  if (!viewer.mfOpen(o.mDriver, o.mWidth, o.mHeight)) {
    // What the package said while it opened is often why it did not.
    sPrintErrors(viewer);
    fprintf(stderr, "korview: %s\n", viewer.mError.c_str());
    viewer.mfClose();
    return false;
  }
  // Its frames are not the ones asked for (a window as large as the
  // desktop does not fit it, for one): said, and nothing is written.
  std::string other = sOtherMode(host, o);
  if (!other.empty()) {
    fprintf(stderr, "korview: the device opened a %s, not the %d x %d window asked for\n", other.c_str(), o.mWidth,
            o.mHeight);
    viewer.mfClose();
    return false;
  }
  // The package has registered its variables by now: a name neither it nor
  // the host knows was a slip of the user's.
  for (size_t i = 0; first && i < o.mSets.size(); i++)
    if (!host.mConsole.mfFind(o.mSets[i].first.c_str()))
      fprintf(stderr, "korview: --set %s: no console variable of that name; the value is not used\n",
              o.mSets[i].first.c_str());
  bool ok = true;
  SViewCamera camera = o.mCamera;
  viewer.mfSetLights(o.mLights);
  sPrintErrors(viewer);
  if (!o.mLevel.empty() && !viewer.mfLoadLevel(o.mLevel.c_str())) {
    fprintf(stderr, "korview: %s\n", viewer.mError.c_str());
    ok = false;
  }
  // The viewer draws what it can: what did not load is told, and only a
  // level or a picture asked for by name that did not load fails the run.
  sPrintErrors(viewer);
  if (ok && viewer.mfMissing())
    fprintf(stderr, "korview: %d of the things the level places did not load\n", viewer.mfMissing());
  if (ok && !o.mPicture.empty() && !viewer.mfLoadPicture(o.mPicture.c_str())) {
    fprintf(stderr, "korview: %s\n", viewer.mError.c_str());
    ok = false;
  }
  sPrintErrors(viewer);
  std::string from;
  if (ok && !(o.mbPos && o.mbAngles) && gfViewStartCamera(viewer.mfLevel(), &camera, &from)) {
    for (int k = 0; k < 3; k++) {
      camera.mPos[k] = o.mbPos ? o.mCamera.mPos[k] : camera.mPos[k];
      camera.mAngles[k] = o.mbAngles ? o.mCamera.mAngles[k] : camera.mAngles[k];
    }
    if (first)
      printf("camera at %g %g %g, angles %g %g %g: %s%s\n", camera.mPos[0], camera.mPos[1], camera.mPos[2],
             camera.mAngles[0], camera.mAngles[1], camera.mAngles[2], o.mbPos ? "the place given, " : "",
             o.mbPos || o.mbAngles ? ("the rest " + from).c_str() : from.c_str());
  }
  std::string png = o.mPng.empty() ? o.mOut + "/frame.png" : o.mPng;
  bool progress = o.mFrames >= 10;
  double firstSeconds = 0, restSeconds = 0, pngSeconds = 0;
  // The picture's folders are made when the first picture is written, the
  // default's and one given alike, so that a run that writes none leaves none.
  std::vector<std::string> made;
  int written = 0;
  for (int n = 0; ok && n < o.mFrames; n++) {
    if (o.mClock >= 0)
      gfSetFixedClock((uint64_t)o.mClock * 1000u + (uint64_t)n * 1000000u / 30u);
    double start = sNow();
    viewer.mfDrawFrame(camera, (float)n / 30.0f, o.mbStatus, o.mPicture.c_str());
    (n ? restSeconds : firstSeconds) += sNow() - start;
    if (o.mDriver != VD_Null && last) {
      start = sNow();
      std::string path = sFramePath(png, n, o.mFrames);
      ok = (n > 0 || sMakeFolders(path, &made)) && sWriteFrame(viewer, path);
      written += ok;
      pngSeconds += sNow() - start;
    }
    if (progress && (n + 1 == o.mFrames || (n + 1) % 10 == 0))
      fprintf(stderr, "\rframes %d of %d", n + 1, o.mFrames);
  }
  if (progress)
    fputc('\n', stderr);
  for (size_t i = made.size(); !written && i-- > 0;)
    rmdir(made[i].c_str());
  sPrintErrors(viewer);
  if (ok && last) {
    if (o.mDriver != VD_Null)
      printf("%d frame%s of %d x %d written to %s\n", o.mFrames, o.mFrames > 1 ? "s" : "", o.mWidth, o.mHeight,
             o.mFrames > 1 ? sFramePath(png, 0, o.mFrames).c_str() : png.c_str());
    else
      printf("%d frame%s of %d x %d drawn on the null driver, which draws no pixels: no picture written\n",
             o.mFrames, o.mFrames > 1 ? "s" : "", o.mWidth, o.mHeight);
    sPrintStats(viewer.mfStats(), o.mFrames, firstSeconds, restSeconds, pngSeconds);
  }
  viewer.mfClose();
  if (sLeftBehind()) {
    fprintf(stderr, "korview: the device left a window or the display mode behind\n");
    ok = false;
  }
  return ok;
}

// The build's data when no folder is given: the data folder beside the
// program's own (build/bin/../data), else build/data under the working
// folder. The source tree's data folder holds only descriptions.
bool sFindData(std::string *out)
{
  std::vector<std::string> tried;
#ifndef _WIN32
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string dir = exe;
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    tried.push_back(dir + "../data");
  }
#endif
  tried.push_back("build/data");
  for (const std::string &folder : tried) {
    struct stat st;
    if (stat((folder + "/Levels").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *out = folder;
      return true;
    }
  }
  std::string list;
  for (const std::string &folder : tried)
    list += (list.empty() ? "" : " or ") + folder;
  fprintf(stderr, "korview: no built data (a folder with Levels) in %s; build it (cmake --build build) or pass "
                  "--data FOLDER\n",
          list.c_str());
  return false;
}

// A file the run reads or writes, and how a message names it.
struct SNamedFile
{
  std::string mPath, mWords;
};

// Whether the output is one of the files (by a link, a hard link or another
// spelling), the first one said: "output is <words> itself: give another
// <option>". Only a regular file is replaced or emptied: a device or a
// pipe (/dev/null for both) is written into, losing nothing.
bool sIsOneOf(const std::string &output, const std::vector<SNamedFile> &files, const char *option)
{
  struct stat st;
  if (stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  for (const SNamedFile &f : files)
    if (gfSameFile(output.c_str(), f.mPath.c_str())) {
      fprintf(stderr, "korview: %s is %s itself: give another %s\n", output.c_str(), f.mWords.c_str(), option);
      return true;
    }
  return false;
}

// Whether a picture of the run is one of the files, said as sIsOneOf does.
bool sPictureIsOneOf(const SOptions &o, const std::vector<SNamedFile> &files)
{
  for (int n = 0; o.mDriver != VD_Null && n < o.mFrames; n++)
    if (sIsOneOf(sFramePath(o.mPng.empty() ? o.mOut + "/frame.png" : o.mPng, n, o.mFrames), files,
                 o.mPng.empty() ? "--out" : "--png"))
      return true;
  return false;
}

// A console variable of the other package, by its prefix: gl_ is KorGL's,
// d3d8_ KorD3D8's; r_ and the host's own go to both. A view list sets both
// packages' variables for one picture, and each is handed only its own.
bool sOtherPackagesVariable(const std::string &package, const std::string &name)
{
  std::string base = package.substr(0, package.find('.'));
  bool gl = !strncasecmp(name.c_str(), "gl_", 3), d3d = !strncasecmp(name.c_str(), "d3d8_", 5);
  return (!strcasecmp(base.c_str(), "KorGL") && d3d) || (!strcasecmp(base.c_str(), "KorD3D8") && gl);
}

} // namespace

int main(int argc, char **argv)
{
  SOptions o;
  std::vector<std::string> args, lists;
  if (int status = sExpandViews(argc, argv, &args, &lists))
    return status;
  std::vector<char *> argp;
  for (std::string &a : args)
    argp.push_back(&a[0]);
  int parsed = sParse((int)argp.size(), argp.data(), &o);
  if (parsed)
    return parsed == 1 ? 0 : 2;
  // The platform looks a package up by plain name only; a folder part is a
  // mistake to report, not something to pass over.
  if (o.mPackage.empty() || o.mPackage.find_first_of("/\\") != std::string::npos) {
    fprintf(stderr, "korview: package name '%s' must be a plain name without a folder\n", o.mPackage.c_str());
    return 2;
  }
  if (o.mData.empty() && !sFindData(&o.mData))
    return 2;
  if (int status = gfCheckDataFolder(o.mData, "korview"))
    return status;
  if (o.mDriver == VD_Null && !o.mPng.empty())
    fprintf(stderr, "korview: the null driver draws no pixels: %s is not written\n", o.mPng.c_str());
  // Set before the host measures its ticks and the package seeds its
  // random numbers from the timer.
  if (o.mClock >= 0)
    gfSetFixedClock((uint64_t)o.mClock * 1000u);
  int result = 0;
  {
    CHost host;
    host.mfSetDataFolder(o.mData);
    if (!o.mLevel.empty())
      if (int status = gfCheckLevelName(host, o.mLevel, "korview",
                                        "; without --level the viewer draws one cleared frame"))
        return status;
    // No output goes over an input or the other output: refused before the
    // log is opened (which empties it) and anything is drawn.
    std::vector<SNamedFile> inputs;
    if (!o.mLevel.empty()) {
      char level[KOR_MAX_PATH];
      host.mPaths.mfResolvePath(o.mLevel.c_str(), host.mInfo.mLevelsPath, level);
      inputs.push_back({level, "the level " + o.mLevel});
    }
    for (const std::string &list : lists)
      inputs.push_back({list, "the view list " + list});
    if (!o.mLog.empty() && sIsOneOf(o.mLog, inputs, "--log"))
      return 2;
    if (!o.mLog.empty())
      inputs.push_back({o.mLog, "the log " + o.mLog});
    if (sPictureIsOneOf(o, inputs))
      return 2;
    // A read-only picture is kept unless asked, said before anything is drawn.
    for (int n = 0; o.mDriver != VD_Null && !o.mbReplace && n < o.mFrames; n++) {
      std::string path = sFramePath(o.mPng.empty() ? o.mOut + "/frame.png" : o.mPng, n, o.mFrames);
      if (gfFileReadOnly(path.c_str())) {
        fprintf(stderr, "korview: %s is read-only; not replaced (--replace to replace it)\n", path.c_str());
        return 1;
      }
    }
    // A link that ends nowhere is a name there: it stays.
    struct stat st;
    bool logThere = !o.mLog.empty() && stat(o.mLog.c_str(), &st) == 0, logNamed = logThere;
#ifndef _WIN32
    logNamed = logNamed || (!o.mLog.empty() && lstat(o.mLog.c_str(), &st) == 0);
#endif
    errno = 0;
    if (!o.mLog.empty() && !host.mLog.mfOpenFile(o.mLog.c_str())) {
      fprintf(stderr, "korview: cannot write the log file '%s': %s\n", o.mLog.c_str(),
              strerror(errno ? errno : EACCES));
      return 1;
    }
    // A log that was not there is one file only now: a picture of that name
    // would have taken its place. The log made for the run goes again.
    if (!o.mLog.empty() && !logThere && sPictureIsOneOf(o, {{o.mLog, "the log " + o.mLog}})) {
      host.mLog.mfCloseFile();
      if (!logNamed)
        remove(o.mLog.c_str());
      return 2;
    }
    std::vector<std::pair<std::string, std::string>> own;
    for (auto &set : o.mSets)
      if (!sOtherPackagesVariable(o.mPackage, set.first))
        own.push_back(set);
    o.mSets.swap(own);
    for (auto &set : o.mSets)
      host.mConsole.mfSet(set.first.c_str(), set.second.c_str());
    CViewer viewer(host);
    if (!viewer.mfLoadPackage(o.mPackage.c_str())) {
      fprintf(stderr, "korview: %s\n", viewer.mError.c_str());
      return 1;
    }
    printf("package %s: renderer type %d\n", o.mPackage.c_str(), viewer.mfRenderer()->mfGetRenderType());
    for (int c = 0; c < o.mCycles && !result; c++) {
      if (!sCycle(host, viewer, o, c == 0, c + 1 == o.mCycles))
        result = 1;
      if (o.mCycles >= 10 && ((c + 1) % 10 == 0 || c + 1 == o.mCycles))
        fprintf(stderr, "\rcycles %d of %d%s", c + 1, o.mCycles, c + 1 == o.mCycles ? "\n" : "");
    }
    int errors = host.mLog.mfCount(CHostLog::LK_Error);
    if (errors)
      printf("host log: %d errors reported by the package\n", errors);
    viewer.mfUnload();
    size_t leaked = host.mMemory.mfLiveBytes();
    printf("memory ledger: %zu blocks, %zu bytes live, %d foreign frees\n", host.mMemory.mfLiveBlocks(), leaked,
           host.mMemory.mBadFrees);
    if (leaked) {
      fputs(host.mMemory.mfReport().c_str(), stdout);
      result = 1;
    }
    if (host.mMemory.mBadFrees)
      result = 1;
    // A log that lost lines (a full disk, a device that refuses them) is no
    // log of the run.
    if (!o.mLog.empty() && !host.mLog.mfCloseFile()) {
      fprintf(stderr, "korview: cannot write the log file '%s': %s\n", o.mLog.c_str(),
              strerror(host.mLog.mFileError ? host.mLog.mFileError : EIO));
      result = 1;
    }
  }
  return result;
}
