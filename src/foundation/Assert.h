// The package's assertion convention: a failed check is reported to the host
// log's error operation; the caller then returns its failure value instead of
// going on into the bad access.
#pragma once

#include "SystemInfo.h"

// Reports "Assert: Druvo fatal error <expr>. Module: <module>. Line: line".
void gfAssertFailed(const char *expression, const char *module, int line);

// Evaluates to true when the check holds; reports it otherwise.
#define KOR_CHECK(expr, module) \
  ((expr) ? true : (gfAssertFailed(#expr, module, __LINE__), false))

// Checks and returns failValue from the calling function when the check fails.
#define KOR_ASSERT_RET(expr, module, failValue) \
  do { if (!KOR_CHECK(expr, module)) return failValue; } while (0)

#define KOR_ASSERT_VOID(expr, module) \
  do { if (!KOR_CHECK(expr, module)) return; } while (0)

// Exception guard of a method: a thrown text passes unchanged, anything else
// leaves the method's name in the host's unwinding trace and goes on.
#define KOR_GUARD try {
#define KOR_UNGUARD(name) \
  } catch (const char *) { throw; } \
  catch (...) { gfTraceUnwind(name); throw; }

void gfTraceUnwind(const char *name);
