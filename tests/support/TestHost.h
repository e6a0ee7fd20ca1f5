// A host installed straight into gSystemInfo, for tests that link the shared
// subsystems without a package.
#pragma once

#include <gtest/gtest.h>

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
  CTestHost *mpHost = nullptr;
};
