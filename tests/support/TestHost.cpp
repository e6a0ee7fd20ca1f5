#include "TestHost.h"

#include <cstring>

CTestHost::CTestHost() { gfCopySystemInfo(mInfo); }

CTestHost::~CTestHost() { memset(&gSystemInfo, 0, sizeof(gSystemInfo)); }
