// The package's assertion convention: a failed check is reported to the host
// log's error operation; the caller then returns its failure value instead of
// going on into the bad access.
#pragma once

#include "SystemInfo.h"

// Reports "Assert: Druvo fatal error <expr>. Module: <module>. Line: line".
void gfAssertFailed(const char *expression, const char *module, int line);

// Evaluates to true when the check holds; reports it otherwise. The report
// names the C++ expression as written.
#define KOR_CHECK(expr, module) \
  ((expr) ? true : (gfAssertFailed(#expr, module, __LINE__), false))

// The same with the expression text given: the logged text is part of what
// the host and its tools match on, so it stays fixed even where the code
// reads differently ("Index>=0" for index >= 0).
#define KOR_CHECK_TEXT(expr, text, module) \
  ((expr) ? true : (gfAssertFailed(text, module, __LINE__), false))

// With the line given as well, for checks whose report quotes a fixed line.
#define KOR_CHECK_AT(expr, text, module, line) \
  ((expr) ? true : (gfAssertFailed(text, module, line), false))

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
