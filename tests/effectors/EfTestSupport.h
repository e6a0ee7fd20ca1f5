// Shared fixture of the effector tests: a recording renderer that hands out
// texture records by name and type as the texture table will, script folders
// written into a temporary directory, and a reset of the effector system.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Effector.h"
#include "Names.h"
#include "NullRender.h"
#include "TestHost.h"

// The draw routines handed out by kind, told apart by address.
inline void gfTestDraw0() {}
inline void gfTestDraw2() {}
inline void gfTestDraw3() {}
inline void gfTestDraw4() {}
inline void gfTestDraw5() {}
inline void gfTestDraw6() {}

class CRecordingRenderer : public CNullRender3D
{
public:
  struct SLoad
  {
    std::string mName;
    uint32_t mFlags;
    int mUser;
    int mType;
  };
  std::vector<SLoad> mLoads;
  std::map<std::pair<std::string, int>, std::unique_ptr<STexPic>> mTextures;

  STexPic *mfTexture(const std::string &name, int type = 0)
  {
    auto &slot = mTextures[{name, type}];
    if (!slot) {
      slot.reset(new STexPic());
      snprintf(slot->mFullName, sizeof(slot->mFullName), "%s", name.c_str());
      slot->mPicType = type;
    }
    return slot.get();
  }

  STexPic *mfLoadTexture(const char *name, uint32_t flags, int user, int type) override
  {
    mLoads.push_back({name ? name : "", flags, user, type});
    return mfTexture(name ? name : "", type);
  }
  STexPic *mfLoadPalTexture(const char *name, uint32_t flags, int *, int user, int type) override
  {
    return mfLoadTexture(name, flags, user, type);
  }
  STexPic *mfCreateTexture(const char *name, int, int, uint32_t, uint8_t *, int) override
  {
    return mfTexture(name ? name : "");
  }
  TDrawFunc mfGetDrawFunc(int kind) override
  {
    switch (kind) {
    case 0: return gfTestDraw0;
    case 2: return gfTestDraw2;
    case 3: return gfTestDraw3;
    case 4: return gfTestDraw4;
    case 5: return gfTestDraw5;
    case 6: return gfTestDraw6;
    default: return nullptr;
    }
  }
};

// A script text with one block per (name, body).
inline std::string gfScript(const std::vector<std::pair<std::string, std::string>> &blocks,
                            const std::string &version = "1.0")
{
  std::string s = "; written by the tests\n.StartScript\nVersion = " + version + "\n";
  for (auto &b : blocks)
    s += ".Effector '" + b.first + "'\n{\n" + b.second + "\n}\n";
  return s + ".EndScript\n";
}

// The renderer lives outside the host's memory, so that the ledger shows only
// what the effector system holds.
struct SRendererDelete
{
  void operator()(CRecordingRenderer *r) const
  {
    r->~CRecordingRenderer();
    ::operator delete(r);
  }
};

class EffectorTest : public HostTest
{
protected:
  void SetUp() override
  {
    HostTest::SetUp();
    char pattern[] = "/tmp/kor_ef_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mRoot = pattern;
    mfSetFolders(mRoot + "/common", mRoot + "/hw");
    mpRenderer.reset(::new CRecordingRenderer());
    mpRenderer->mpWhiteTexture = mpRenderer->mfTexture("T00/white");
    gRenderer = mpRenderer.get();
    gRenderType = RENDER_OPENGL;
    gNumLightmaps = 0;
  }

  void TearDown() override
  {
    CEffector::mfShutdown();
    memset(&gEfElementOps, 0, sizeof(gEfElementOps));
    gNumLightmaps = 0;
    memset(gLightmaps, 0, sizeof(gLightmaps));
    CName::mfFreeTable();
    gRenderer = nullptr;
    gRenderType = RENDER_NONE;
    mpRenderer.reset();
    std::error_code ec;
    std::filesystem::remove_all(mRoot, ec);
    HostTest::TearDown();
  }

  void mfSetFolders(const std::string &common, const std::string &hw)
  {
    host().mfSetEffectorFolders(common, hw);
    gfCopySystemInfo(host().mInfo);
  }

  // Writes a file below the temporary root.
  void mfWrite(const std::string &relative, const std::string &text)
  {
    std::filesystem::path p = std::filesystem::path(mRoot) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  std::string mfGetScript(const char *name)
  {
    char *t = CEffector::mfGetScript(name);
    std::string s = t ? t : "<null>";
    delete[] t;
    return s;
  }

  int mfLogCount(int level, const std::string &text)
  {
    int n = 0;
    for (auto &e : host().mLog.mEntries)
      n += e.mKind == CHostLog::LK_Log && e.mLevel == level && e.mText == text;
    return n;
  }

  bool mfLogged(int level, const std::string &text) { return mfLogCount(level, text) > 0; }

  // True when an assertion of that expression and module was reported; the
  // line is wherever the check sits, so only its being a number is checked.
  bool mfAsserted(const std::string &expr, const std::string &module)
  {
    const std::string head = "Assert: Druvo fatal error <" + expr + ">. Module: <" + module + ">. Line: ";
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Error && e.mText.size() > head.size() && e.mText.compare(0, head.size(), head) == 0 &&
          e.mText.find_first_not_of("0123456789", head.size()) == std::string::npos)
        return true;
    return false;
  }

  // The texts logged at that level, in order.
  std::vector<std::string> mfLevel(int level)
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level)
        out.push_back(e.mText);
    return out;
  }

  std::string mRoot;
  std::unique_ptr<CRecordingRenderer, SRendererDelete> mpRenderer;
};
