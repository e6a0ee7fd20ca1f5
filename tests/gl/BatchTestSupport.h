// A renderer opened through its own open sequence on a driver (Mesa or the
// recording driver), with render elements of the test that append quads to
// the render buffer, effectors built in code, and a frame drawn through the
// whole frame cycle: the objects carry the elements as client effects.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CObject.h"
#include "ConsoleVars.h"
#include "EfRecords.h"
#include "Effector.h"
#include "GLBatch.h"
#include "GLLibrary.h"
#include "GLTestSupport.h"
#include "HostWndProc.h"
#include "KorWin32Control.h"
#include "RBBatch.h"
#include "RendElement.h"
#include "RendItems.h"
#include "Render3DOpenGL.h"
#include "RenderBuffer.h"
#include "Sky.h"
#include "TestGeometry.h"
#include "View.h"

// Binds the API names the test made itself until the texture manager binds.
class CBatchRenderer : public CRender3DOpenGL
{
public:
  CBatchRenderer() : CRender3DOpenGL(0, 0) {}
  void mfBindTexNum(int name, int) override
  {
    mBinds++;
    if (glBindTexture)
      glBindTexture(GL_TEXTURE_2D, (GLuint)name);
  }
  int mBinds = 0;
};

class BatchTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    KorWin32Reset();
    host().mWndProc = reinterpret_cast<TWndProc>(gfHostWndProc);
    mfSetVar("vid_width", "64");
    mfSetVar("vid_height", "48");
    mfSetVar("vid_fullscreen", "0");
    // A glare a test left for a frame number would tint a later test's frame.
    gSunGlare = 0;
    gSunGlareFrame = -1;
    void *block = gfHostAlloc(sizeof(CBatchRenderer), "new CRender3DOpenGL");
    memset(block, 0, sizeof(CBatchRenderer));
    mpR = new (block) CBatchRenderer();
    gRenderer = mpR;
  }
  void TearDown() override
  {
    for (CCObject *o : mObjects)
      delete[] reinterpret_cast<uint8_t *>(o);
    mObjects.clear();
    if (mpR) {
      if (mWhite && glDeleteTextures)
        glDeleteTextures(1, &mWhite);
      mpR->mfClose(0);
      delete mpR;
      gRenderer = nullptr;
    }
    mpR = nullptr;
    for (CTestGeometry *g : mElements)
      delete g;
    mElements.clear();
    mRec.mfClose();
    KorWin32Reset();
    HostTest::TearDown();
  }

  void mfSetVar(const char *name, const char *value) { host().mConsole.mfSet(name, value); }

  // Opens on "KorGL.OpenGL32" (Mesa) or "KorGL.GLRecorder", with a white
  // texture of the test's own as the renderer's white texture.
  bool mfOpen(const char *driver)
  {
    snprintf(host().mDriverName, sizeof(host().mDriverName), "%s", driver);
    if (!mpR->mfOpen("batch test"))
      return false;
    // The package's own instance of the recording driver, to read what it got
    // (a test that scripts the driver before the open has it already).
    if (!strcmp(driver, "KorGL.GLRecorder") && !mRec.mLib && !mRec.mfOpen("GLRecorder.so"))
      return false;
    const uint8_t white[4] = {255, 255, 255, 255};
    mWhite = mfMakeTexture(1, 1, white);
    memset(&mWhitePic, 0, sizeof(mWhitePic));
    mWhitePic.mAPIName = (int)mWhite;
    mWhitePic.mbLoaded = 1;
    mpR->mpWhiteTexture = &mWhitePic;
    return true;
  }

  GLuint mfMakeTexture(int w, int h, const uint8_t *rgba)
  {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (mpR)
      mpR->mBoundTextures[0] = mpR->mBoundTextures[1] = 0;
    return name;
  }

  // An opaque world effector with one layer per state; each layer shows the
  // white texture with a fixed colour (what the element writes too).
  SEffector *mfEffector(const char *name, std::vector<uint32_t> states, int sort = ES_Opaque, int format = 0)
  {
    return gfTestEffector(name, states, &mWhitePic, sort, format);
  }

  CTestGeometry *mfElement()
  {
    mElements.push_back(new CTestGeometry);
    return mElements.back();
  }

  // A frame object whose effector's client effect is the element.
  CCObject *mfObject(SEffector *ef, CTestGeometry *element, int flags = 0)
  {
    CCObject *o = reinterpret_cast<CCObject *>(new uint8_t[sizeof(CCObject)]());
    o->mpEffector = ef;
    o->mFlags = flags;
    ef->mpClientEffect = element;
    mObjects.push_back(o);
    return o;
  }

  // One frame of the objects: clear to a colour, the 3D view of the whole
  // window (from the origin looking along +x unless the test moves it), then
  // present.
  void mfDrawFrame(const float clear[4])
  {
    std::vector<CCObject *> list;
    list.push_back(nullptr);
    for (CCObject *o : mObjects)
      list.push_back(o);
    SRenderFrame f;
    memset(&f, 0, sizeof(f));
    f.mWidth = 64;
    f.mHeight = 48;
    f.mFovX = mFovX;
    f.mFovY = mFovY;
    f.mViewOrg = mViewOrg;
    f.mViewAngles = mViewAngles;
    f.mRdFlags = RDF_NOWORLDMODEL;
    f.mNumObjects = (int)list.size();
    f.mpObjects = list.data();
    f.mNumDLights = (int)mLights.size();
    f.mpDLights = mLights.empty() ? nullptr : mLights.data();
    f.mViewContents = mViewContents;
    mpR->mfLock(0, 0, 1, 1);
    mpR->mfClearBuffers(3, clear[0], clear[1], clear[2], clear[3]);
    mpR->mfRenderFrame(&f);
    mpR->mfUnLock();
    // Objects and lights belong to this frame only.
    for (CCObject *o : mObjects)
      if (o->mpEffector)
        o->mpEffector->mpClientEffect = nullptr;
  }

  // The presented pixel at x, y counted from the top left.
  std::vector<uint8_t> mfPixel(int x, int y)
  {
    int w = 0, h = 0;
    int n = KorGetPresentedFrame(nullptr, nullptr, 0, &w, &h);
    if (n <= 0)
      return {};
    std::vector<uint8_t> frame((size_t)w * h * 4);
    KorGetPresentedFrame(nullptr, frame.data(), (int)frame.size(), &w, &h);
    const uint8_t *p = &frame[((size_t)y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  // Recorded calls of one entry point.
  std::vector<std::string> mfCalls(const std::string &name) const
  {
    std::vector<std::string> v;
    for (const std::string &c : mRec.mfCalls())
      if (c.compare(0, name.size() + 1, name + "(") == 0)
        v.push_back(c);
    return v;
  }

  CBatchRenderer *mpR = nullptr;
  std::vector<CTestGeometry *> mElements;
  std::vector<CCObject *> mObjects;
  std::vector<SDynLight> mLights;
  int mViewContents = 0;
  float mFovX = 90;
  float mFovY = 73.7398f; // tan(36.87 degrees) = 0.75: square pixels
  SVector3 mViewOrg = SVector3(0, 0, 0);
  SVector3 mViewAngles = SVector3(0, 0, 0); // pitch, yaw, roll
  GLuint mWhite = 0;
  STexPic mWhitePic;
  SRecorder mRec;
};

// The element that also gives its batch a fog volume, as a fogged world
// surface does.
class CFoggedGeometry : public CTestGeometry
{
public:
  SFogVolume *mpFogVolume = nullptr;
  void mfPrepare() override
  {
    CTestGeometry::mfPrepare();
    gRB.mpFog = mpFogVolume;
    gRB.mFog = mpFogVolume ? 1 : 0;
  }
};

// The drivers a test opens on: Mesa for pixels, the recording driver for calls.
inline constexpr char kMesaDriver[] = "KorGL.OpenGL32";
inline constexpr char kRecorderDriver[] = "KorGL.GLRecorder";
inline constexpr float kBlack[4] = {0, 0, 0, 1};

// A fixture opened on a driver at set-up. A fixture that sets up more calls
// this first and stops when it failed.
template <class Base, const char *Driver> class TOpenedOn : public Base
{
protected:
  void SetUp() override
  {
    Base::SetUp();
    ASSERT_TRUE(this->mfOpen(Driver)) << this->host().mLog.mfAll();
  }
};
using MesaBatchTest = TOpenedOn<BatchTest, kMesaDriver>;

// Colours compare within a tolerance.
inline bool gfNear(const std::vector<uint8_t> &p, int r, int g, int b, int tol = 3)
{
  return p.size() >= 3 && abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol;
}
