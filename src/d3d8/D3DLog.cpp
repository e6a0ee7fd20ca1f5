// "Direct3D.log": the print routine, the dated banners, and the switch of
// d3d8_Log that opens and closes the file.
#include "D3DLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "ConsoleVars.h"
#include "D3DConsoleVars.h"
#include "HostCalls.h"
#include "Render3DD3D.h"

namespace {

const char kRule[] = "==========================================\n";

// The file is a text file of the platform: each line ends in CR LF.
void sWrite(FILE *file, const char *text)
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

void sBanner(CRender3D *r, const char *lead, const char *what)
{
  char date[16], clock[16];
  sDateTime(date, clock);
  gfD3DLog(r, "%s%s", lead, kRule);
  gfD3DLog(r, "Direct3D Log file %s: %s (%s)\n", what, date, clock);
  gfD3DLog(r, "%s", kRule);
}

} // namespace

void gfD3DLog(CRender3D *renderer, const char *format, ...)
{
  if (!renderer || !renderer->mLogFile || !format)
    return;
  // Longer lines are cut: the log is a diagnostic, never a reason to fail.
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sWrite(renderer->mLogFile, line);
}

void CRender3DD3D::mfApplyLogSwitch()
{
  if (!gfTakeVariableModified(CV_d3d8_Log))
    return;
  if (CV_d3d8_Log.mVarInt && !mLogFile) {
    gfHostLog(5, "Direct3D log file '%s'\n", D3D_LOG_FILE_NAME);
    mLogFile = fopen(D3D_LOG_FILE_NAME, "a+");
    if (!mLogFile)
      return;
    fseek(mLogFile, 0, SEEK_END);
    long size = ftell(mLogFile);
    if (size > D3D_LOG_MAX_SIZE) {
      fclose(mLogFile);
      mLogFile = fopen(D3D_LOG_FILE_NAME, "w");
      if (!mLogFile)
        return;
    }
    sBanner(this, "\n", "open");
  } else if (!CV_d3d8_Log.mVarInt && mLogFile) {
    sBanner(this, "\n", "close");
    fclose(mLogFile);
    mLogFile = nullptr;
  }
}

void CRender3DD3D::mfCloseLogFile()
{
  if (!mLogFile)
    return;
  sBanner(this, "\n\n", "close");
  fclose(mLogFile);
  mLogFile = nullptr;
}
