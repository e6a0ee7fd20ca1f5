// A copy of the build's sample data in a folder of the test's own, for
// checks that damage a file the level uses; removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "BinDir.h"
#include "RunProgram.h"

class CDataCopyTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/korview-dataXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
    mData = mDir + "/d";
    ASSERT_EQ(gfCopyTree(gfBinDir() + "/../data", mData), "");
  }
  void TearDown() override { gfRemoveTree(mDir); }

  std::string mDir, mData;
};
