// Files for the setup tests: read and written byte for byte, and a fresh
// folder per test so that no test sees another's files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::string gfSetupTestRead(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void gfSetupTestWrite(const std::string &path, const std::string &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A new folder under the test's temporary folder, its name starting with prefix.
inline std::string gfSetupTestFolder(const char *prefix)
{
  std::string pattern = std::string(::testing::TempDir()) + "/" + prefix + "_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char *made = mkdtemp(buffer.data());
  EXPECT_NE(nullptr, made);
  return made ? made : ".";
}
