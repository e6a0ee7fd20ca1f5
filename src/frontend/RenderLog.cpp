// The backend's log file: CR LF text, and the banners with the local date
// and time around each opening.
#include "RenderLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "HostMemory.h"
#include "Render3D.h"

namespace {

// Formats messages into a renderer's log file, writing each line feed as CR LF, and frames a
// session with banners. Opening sets mLogFile, which the print routine tests before it writes, and
// closing clears it, so a print after the close does nothing. The banners go through the same
// print routine.
const char kRule[] = "==========================================\n";

void sWriteText(FILE *file, const char *text)
{
  for (const char *c = text; *c; c++) {
    if (*c == '\n')
      fputc('\r', file);
    fputc(*c, file);
  }
}

void sDateTime(char date[16], char clock[16])
{
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  strftime(date, 16, "%m/%d/%y", &t);
  strftime(clock, 16, "%H:%M:%S", &t);
}

} // namespace

void gfRenderLog(CRender3D *renderer, const char *format, ...)
{
  if (!renderer || !renderer->mLogFile || !format)
    return;
  char local[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(local, sizeof(local), format, args);
  va_end(args);
  if (n < 0)
    return;
  // n leaves out the terminator, so 1023 characters fit in local, while 1024 would already have
  // lost the last one.
  if ((size_t)n < sizeof(local)) {
    sWriteText(renderer->mLogFile, local);
    return;
  }
  // A long line (a long effector name) is written whole.
  char *big = (char *)gfHostAlloc((size_t)n + 1, "gfRenderLog");
  if (!big)
    return;
  // The first vsnprintf used up args, so the list must be started again for the second pass.
  va_start(args, format);
  vsnprintf(big, (size_t)n + 1, format, args);
  va_end(args);
  sWriteText(renderer->mLogFile, big);
  gfHostFree(big);
}

bool gfRenderLogOpen(CRender3D *r, const char *fileName, long maxSize, const char *product)
{
  gSystemInfo.mLog->mfLog(5, "%s log file '%s'\n", product, fileName);
  r->mLogFile = fopen(fileName, "a+");
  if (!r->mLogFile)
    return false;
  fseek(r->mLogFile, 0, SEEK_END);
  long size = ftell(r->mLogFile);
  fseek(r->mLogFile, 0, SEEK_SET);
  // A file of exactly maxSize bytes is kept and appended to.
  if (size > maxSize) {
    fclose(r->mLogFile);
    r->mLogFile = fopen(fileName, "w");
    if (!r->mLogFile)
      return false;
  }
  char date[16], clock[16];
  sDateTime(date, clock);
  gfRenderLog(r, "\n%s", kRule);
  gfRenderLog(r, "%s Log file open: %s (%s)\n", product, date, clock);
  gfRenderLog(r, "%s", kRule);
  return true;
}

void gfRenderLogClose(CRender3D *r, const char *lead, const char *product)
{
  if (!r->mLogFile)
    return;
  char date[16], clock[16];
  sDateTime(date, clock);
  gfRenderLog(r, "%s%s", lead, kRule);
  gfRenderLog(r, "%s Log file close: %s (%s)\n", product, date, clock);
  gfRenderLog(r, "%s", kRule);
  fclose(r->mLogFile);
  // With the pointer null, a second close or a late print returns early.
  r->mLogFile = nullptr;
}
