// A host installed straight into gSystemInfo, for tests that link the shared
// subsystems without a package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostServices.h"
#include "SystemInfo.h"

class CTestHost : public CHost
{
public:
  CTestHost();
  ~CTestHost();
};

// Fixture: a fresh host per test, installed into gSystemInfo.
class HostTest : public ::testing::Test
{
protected:
  void SetUp() override { mpHost = new CTestHost; }
  void TearDown() override
  {
    delete mpHost;
    mpHost = nullptr;
  }
  CTestHost &host() { return *mpHost; }
  // The texts logged at that level, in order.
  std::vector<std::string> mfLogLevel(int level)
  {
    std::vector<std::string> out;
    for (auto &e : host().mLog.mEntries)
      if (e.mKind == CHostLog::LK_Log && e.mLevel == level)
        out.push_back(e.mText);
    return out;
  }
  CTestHost *mpHost = nullptr;
};
