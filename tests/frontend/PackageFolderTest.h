// A host test with a fresh data folder (one subfolder made in it) and the
// package's frame state cleared, as a package test starts; at the end no
// host block may be left and the folder is removed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FrontTestVars.h"
#include "RunProgram.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "View.h"

class PackageFolderTest : public HostTest
{
protected:
  // Called by the fixture's SetUp after HostTest::SetUp.
  void mfSetUpFolder(const char *prefix, const char *subfolder)
  {
    std::string path = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> tmpl(path.begin(), path.end());
    tmpl.push_back(0);
    const char *made = mkdtemp(tmpl.data());
    ASSERT_NE(made, nullptr);
    mDir = made;
    mkdir((mDir + "/" + subfolder).c_str(), 0755);
    host().mfSetDataFolder(mDir);
    gfCopySystemInfo(host().mInfo);
    gfSetVariableDefaults();
    memset(&gRenderFrame, 0, sizeof(gRenderFrame));
    memset(&gCurView, 0, sizeof(gCurView));
  }
  void TearDown() override
  {
    EXPECT_EQ(host().mMemory.mfLiveBlocks(), 0u) << host().mMemory.mfReport();
    if (!mDir.empty())
      gfRemoveTree(mDir);
    HostTest::TearDown();
  }
  std::string mDir;
};
