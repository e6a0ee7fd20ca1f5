#include "TestHost.h"

#include "HostLogListener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// With KOR_TEST_LOGGED naming a file, every warning, error and log line the
// host receives is appended to it with the running test's name, one line
// each: "suite.test<TAB>kind level<TAB>text" (line breaks in the text as \n).
// Off by default; used to find the texts a test provokes but never reads.
void sListLogged(const CHostLog::SEntry &e)
{
  static FILE *sFile = nullptr;
  static bool sOpened = false;
  if (!sOpened) {
    sOpened = true;
    const char *path = getenv("KOR_TEST_LOGGED");
    sFile = path && *path ? fopen(path, "a") : nullptr;
  }
  if (!sFile || e.mKind == CHostLog::LK_Trace)
    return;
  static const char *const kKinds[] = {"warning", "log", "error", "trace"};
  const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string text;
  for (char c : e.mText)
    text += c == '\n' ? std::string("\\n") : std::string(1, c);
  fprintf(sFile, "%s.%s\t%s %d\t%s\n", t ? t->test_suite_name() : "", t ? t->name() : "", kKinds[e.mKind],
          e.mLevel, text.c_str());
  fflush(sFile);
}

} // namespace

CTestHost::CTestHost()
{
  gfCopySystemInfo(mInfo);
  const char *listed = getenv("KOR_TEST_LOGGED");
  if (listed && *listed)
    gpfnHostLogListener = sListLogged;
}

CTestHost::~CTestHost() { memset(&gSystemInfo, 0, sizeof(gSystemInfo)); }
