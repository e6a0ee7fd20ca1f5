#include "Viewer.h"

#include <cmath>
#include <cstring>

#include "FileNames.h"
#include "HostWndProc.h"
#ifndef _WIN32
#include "GLRecorder.h"
#include "KorWin32Control.h"
#endif
#include "Model.h"
#include "Platform.h"
#include "Render3D.h"
#include "TexPic.h"
#include "View.h"
#include "ViewTrace.h"
#include "World.h"

// The host's object record is 1024 bytes; object 0 stands for the world.
enum { kObjectBytes = 1024 };

bool gfParseViewDriver(const char *text, EViewDriver *out)
{
  static const struct { const char *mName; EViewDriver mDriver; } kDrivers[] = {
      {"mesa", VD_Mesa}, {"recorder", VD_Recorder}, {"null", VD_Null}};
  for (auto &d : kDrivers)
    if (text && !strcmp(text, d.mName)) {
      *out = d.mDriver;
      return true;
    }
  return false;
}

// The recording driver's controls, in the instance the package loads: the
// platform layer finds the library by the same plain name.
struct SRecorderControls
{
  void (*mpfnSetForwarding)(int) = nullptr;
  void (*mpfnSetRecording)(int) = nullptr;
  void (*mpfnReset)() = nullptr;
};

static bool sRecorderControls(SRecorderControls *out, void **handle)
{
#ifdef _WIN32
  // On Windows the package calls the system's OpenGL: there is no recorder.
  (void)out;
  *handle = nullptr;
  return false;
#else
  *handle = LoadLibraryA("GLRecorder");
  if (!*handle)
    return false;
  HMODULE h = (HMODULE)*handle;
  out->mpfnSetForwarding = (void (*)(int))GetProcAddress(h, "KorRecSetForwarding");
  out->mpfnSetRecording = (void (*)(int))GetProcAddress(h, "KorRecSetRecording");
  out->mpfnReset = (void (*)())GetProcAddress(h, "KorRecReset");
  return out->mpfnSetForwarding && out->mpfnSetRecording && out->mpfnReset;
#endif
}

static void sReleaseRecorder(void **handle)
{
  if (*handle)
    FreeLibrary((HMODULE)*handle);
  *handle = nullptr;
}

CViewer::CViewer(CHost &host) : mHost(host), mPackage(host)
{
  mWorldObject.assign(kObjectBytes, 0);
  mAreaBits.assign(128, 0xff);
  mLightStyles.assign(4 * MAX_LIGHTSTYLES, 1.0f);
}

CViewer::~CViewer() { mfUnload(); }

bool CViewer::mfLoadPackage(const char *name)
{
  if (!mPackage.mfLoad(name)) {
    mError = mPackage.mError;
    return false;
  }
  return true;
}

bool CViewer::mfOpen(EViewDriver driver, int width, int height)
{
  CRender3D *r = mPackage.mpRenderer;
  if (!r) {
    mError = "no renderer";
    return false;
  }
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    mError = "frame size out of range";
    return false;
  }
  char text[32];
  snprintf(text, sizeof(text), "%d", width);
  mHost.mConsole.mfSet("vid_width", text);
  snprintf(text, sizeof(text), "%d", height);
  mHost.mConsole.mfSet("vid_height", text);
  mHost.mConsole.mfSet("vid_fullscreen", "0");
  // The Direct3D package picks its own device, which draws through Mesa;
  // the recording drivers are OpenGL libraries.
  const bool d3d = r->mfGetRenderType() == RENDER_D3D;
  if (d3d && driver != VD_Mesa) {
    mError = "the Direct3D package draws through Mesa only";
    return false;
  }
  snprintf(mHost.mDriverName, sizeof(mHost.mDriverName), "%s",
           d3d ? "KorD3D8.auto" : driver == VD_Mesa ? "KorGL.OpenGL32" : "KorGL.GLRecorder");
  if (driver != VD_Mesa) {
    // The library stays loaded until the device closes: unloaded now, it
    // would forget its settings before the package loads it again.
    SRecorderControls rec;
    bool ok = sRecorderControls(&rec, &mhRecorder);
    if (ok) {
      rec.mpfnReset();
      rec.mpfnSetForwarding(driver == VD_Recorder);
      rec.mpfnSetRecording(driver == VD_Recorder);
    }
    if (!ok) {
      sReleaseRecorder(&mhRecorder);
      mError = "the recording driver cannot be controlled";
      return false;
    }
  }
  mHost.mWndProc = reinterpret_cast<TWndProc>(static_cast<WNDPROC>(gfHostWndProc));
  if (!r->mfOpen("korview")) {
    r->mfClose(0);
    sReleaseRecorder(&mhRecorder);
    mError = "the renderer did not open";
    return false;
  }
  mbOpen = true;
  mWidth = width;
  mHeight = height;
  return true;
}

// Where the log stands: the number of every entry it was ever given.
static size_t sLogPosition(const CHostLog &log) { return log.mDropped + log.mEntries.size(); }

// The index in mEntries of the first entry from a position on.
static size_t sLogIndex(const CHostLog &log, size_t position)
{
  return position > log.mDropped ? position - log.mDropped : 0;
}

// Why a load failed, from what the package logged since the position: the
// first error, else the first line of the loud levels (a bad header is
// logged at 3); ": " and the text, or nothing when it logged neither.
static std::string sCause(const CHostLog &log, size_t from)
{
  const CHostLog::SEntry *cause = nullptr;
  for (size_t i = sLogIndex(log, from); i < log.mEntries.size(); i++) {
    const CHostLog::SEntry &e = log.mEntries[i];
    if (e.mKind == CHostLog::LK_Error) {
      cause = &e;
      break;
    }
    if (!cause && (e.mKind == CHostLog::LK_Warning || (e.mKind == CHostLog::LK_Log && e.mLevel <= 3)))
      cause = &e;
  }
  if (!cause)
    return "";
  std::string text = cause->mText;
  while (!text.empty() && (text.back() == '\n' || text.front() == '\n'))
    text.erase(text.back() == '\n' ? text.size() - 1 : 0, 1);
  return ": " + text;
}

std::vector<std::string> CViewer::mfTakeErrors()
{
  const CHostLog &log = mHost.mLog;
  std::vector<std::string> errors;
  for (size_t i = sLogIndex(log, mErrorsSeen); i < log.mEntries.size(); i++) {
    if (log.mEntries[i].mKind != CHostLog::LK_Error)
      continue;
    std::string text = log.mEntries[i].mText;
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    errors.push_back(text);
  }
  mErrorsSeen = sLogPosition(log);
  return errors;
}

bool CViewer::mfLoadPicture(const char *name)
{
  CRender3D *r = mPackage.mpRenderer;
  if (!r || !mbOpen) {
    mError = "the device is not open";
    return false;
  }
  size_t logged = sLogPosition(mHost.mLog);
  int number = r->mfLoadPic(name, 0);
  // A name that was not found gets a copy of the missing-texture picture:
  // slot 0's device texture under a slot of its own, marked built-in.
  STexPic *const *table = (STexPic *const *)mHost.mInfo.mTextures;
  const STexPic *t = table && number > 0 && number < MAX_TEXPICS ? table[number] : nullptr;
  bool missing = !t || !t->mbLoaded ||
                 ((t->mTexFlags & FT_DEFAULT) && table[0] && t->mAPIName == table[0]->mAPIName);
  if (missing) {
    mError = std::string("the picture ") + name + " did not load" + sCause(mHost.mLog, logged);
    mErrorsSeen = sLogPosition(mHost.mLog);
    return false;
  }
  return true;
}

bool CViewer::mfLoadLevel(const char *name)
{
  CRender3D *r = mPackage.mpRenderer;
  mbLevel = false;
  mpLevel = nullptr;
  mScene.mfClear();
  mHost.mpTraceWorld = nullptr;
  if (!r || !mbOpen) {
    mError = "the device is not open";
    return false;
  }
  size_t logged = sLogPosition(mHost.mLog);
  // The host's folders are looked at once for the level and what it places.
  CFileSearch search;
  CModel *m = r->mfLoadModel(name, 0);
  if (!m || !m->mbLoaded || m->mType != EMT_Bsp) {
    mError = std::string("the level ") + name + " did not load" + sCause(mHost.mLog, logged);
    // The cause is told; what else the package logged belongs to it.
    mErrorsSeen = sLogPosition(mHost.mLog);
    return false;
  }
  mpLevel = m;
  mbLevel = true;
  mMissing = 0;
  mScene.mfPlace(r, m, &mMissing);
  const CModelBsp *bsp = static_cast<const CModelBsp *>(m);
  mLightStyles.assign(4 * MAX_LIGHTSTYLES, 1.0f);
  // The host's traces run through the level from now on.
  mHost.mpfnWorldTrace = gfViewTrace;
  mHost.mpTraceWorld = m;
  mAnimatedStyles = gfParseViewLightStyles((const char *)bsp->mpObjects, bsp->mObjectsSize);
  return true;
}

bool CViewer::mfDrawFrame(const SViewCamera &camera, float time, bool status, const char *picture)
{
  CRender3D *r = mPackage.mpRenderer;
  if (!r || !mbOpen)
    return false;
  // A frame the package cannot begin (a lost device) is skipped whole: no
  // drawing and no present until the package has its device back.
  if (!r->mfLock(0, 0.0f, time, time))
    return false;
  if (mbLevel) {
    SRenderFrame frame;
    memset(&frame, 0, sizeof(frame));
    frame.mWidth = mWidth;
    frame.mHeight = mHeight;
    frame.mFovX = camera.mFovX;
    // The vertical field of view of the same focal length.
    float tx = tanf(camera.mFovX * (float)M_PI / 360.0f);
    frame.mFovY = atanf(tx * (float)mHeight / (float)mWidth) * 360.0f / (float)M_PI;
    frame.mViewOrg = SVector3(camera.mPos[0], camera.mPos[1], camera.mPos[2]);
    frame.mViewAngles = SVector3(camera.mAngles[0], camera.mAngles[1], camera.mAngles[2]);
    frame.mTime = time;
    frame.mpAreaBits = mAreaBits.data();
    for (const SViewLightStyle &s : mAnimatedStyles)
      for (int k = 0; k < 3; k++)
        mLightStyles[4 * s.mStyle + k] = gfViewLightStyleValue(s.mKind, time);
    frame.mpLightStyles = mLightStyles.data();
    mScene.mfAnimate(time);
    mScene.mfQueuePolys(r);
    std::vector<CCObject *> objects = {reinterpret_cast<CCObject *>(mWorldObject.data())};
    objects.insert(objects.end(), mScene.mfObjects().begin(), mScene.mfObjects().end());
    frame.mNumObjects = (int)objects.size();
    frame.mpObjects = objects.data();
    std::vector<SDynLight> lights(mLights.size());
    for (size_t i = 0; i < mLights.size(); i++) {
      SDynLight &d = lights[i];
      memset(&d, 0, sizeof(d));
      d.mOrigin = SVector3(mLights[i].mPos[0], mLights[i].mPos[1], mLights[i].mPos[2]);
      d.mColor = SVector3(mLights[i].mColor[0], mLights[i].mColor[1], mLights[i].mColor[2]);
      d.mRadius = mLights[i].mRadius;
    }
    frame.mNumDLights = (int)lights.size();
    frame.mpDLights = lights.empty() ? nullptr : lights.data();
    r->mfRenderFrame(&frame);
  } else {
    r->mfClearBuffers(1, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  if (picture && *picture) {
    // A quarter of the frame's height, square, a few pixels in from the
    // corner, blended by its alpha: the partial picture with state bit 0
    // blends through both packages (Direct3D's whole-picture draw is opaque
    // whatever its state).
    int side = mHeight / 4, margin = mHeight / 48;
    int number = r->mfLoadPic(picture, 0);
    SRect dst = {mWidth - side - margin, margin, side, side}, src = {0, 0, -1, -1};
    SColorF white = {1, 1, 1, 1};
    if (number)
      r->mfDrawPartialPicForNum(number, &dst, &src, &white, 1);
  }
  if (status)
    r->mfPrintRenderStatus(0);
  r->mfUnLock();
  return true;
}

bool CViewer::mfReadFrame(std::vector<uint8_t> *rgba, int *width, int *height) const
{
  int w = 0, h = 0;
#ifdef _WIN32
  // The platform keeps no copy of what was presented: the package reads
  // its frame back.
  if (!mfReadPackageFrame(rgba))
    return false;
  w = mWidth;
  h = mHeight;
#else
  if (KorGetPresentedFrame(nullptr, nullptr, 0, &w, &h) <= 0 || w < 1 || h < 1)
    return false;
  rgba->assign((size_t)w * h * 4, 0);
  KorGetPresentedFrame(nullptr, rgba->data(), (int)rgba->size(), &w, &h);
#endif
  *width = w;
  *height = h;
  return true;
}

bool CViewer::mfReadPackageFrame(std::vector<uint8_t> *rgba) const
{
  CRender3D *r = mPackage.mpRenderer;
  if (!r || !mbOpen || mWidth < 1 || mHeight < 1)
    return false;
  rgba->assign((size_t)mWidth * mHeight * 4, 0);
  return r->mfReadPixels(rgba->data()) == 0;
}

SViewStats CViewer::mfStats() const
{
  SViewStats s;
  CRender3D *r = mPackage.mpRenderer;
  if (!r)
    return s;
  s.mEffectors = r->mStats[RST_RendEffectors];
  s.mVerts = r->mStats[RST_RendVerts];
  s.mIndices = r->mStats[RST_RendIndices];
  s.mPassIndices = r->mStats[RST_RendPassIndices];
  s.mElements = r->mStats[RST_RendElements];
  // The overdraw sum is a float kept in its statistics word.
  memcpy(&s.mOverdraw, &r->mStats[RST_OverdrawSum], sizeof(float));
  s.mPendingFences = r->mStats[RST_PendingFences];
  s.mFencesUsed = r->mStats[RST_FencesUsed];
  return s;
}

void CViewer::mfClose()
{
  if (mPackage.mpRenderer && mbOpen)
    mPackage.mpRenderer->mfClose(0);
  sReleaseRecorder(&mhRecorder);
  mbOpen = false;
  mbLevel = false;
  mHost.mpTraceWorld = nullptr;
  mScene.mfClear();
}

void CViewer::mfUnload()
{
  mfClose();
  mPackage.mfUnload();
}
