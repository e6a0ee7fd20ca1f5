// How every program of tools/ speaks: the usage for --help and -h (standard
// output, exit 0) and for an unknown option or a wrong number of arguments
// (standard error, exit 2); a message "name: what is wrong" on standard
// error; exit 1 for bad input, 0 when done. Inputs are regular files only,
// looked at before they are read, so that a device or a pipe never holds a
// tool up. An output is never one of the tool's inputs, and a read-only
// file is replaced only when the program is given --replace.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum
{
  TOOL_DONE = 0,
  TOOL_BAD_INPUT = 1,
  TOOL_MISUSE = 2,
  TOOL_GO_ON = -1,
};

struct SToolOption
{
  const char *mName; // as typed: "--png", "-scale"
  bool mbValue;      // takes the next argument as its value
};

class CToolArgs
{
public:
  // usage: the whole usage text, its first line "usage: NAME ...". When an
  // option takes a value, the usage ends saying that of an option given
  // twice the last value counts. Where a program takes "--replace" and it
  // is given, its writes replace read-only files too.
  CToolArgs(int argc, char **argv, const char *usage, std::initializer_list<SToolOption> options = {});

  // TOOL_GO_ON when the program goes on; otherwise the status to exit with
  // now, the usage said: after --help or -h, or for an unknown option, an
  // option without its value, or fewer than least or more than most operands
  // (most -1: no limit).
  int mfVerdict(int least, int most) const;

  bool mfHas(const char *option) const;
  // The value of the option's last use, or null.
  const char *mfValue(const char *option) const;

  // The arguments that are neither options nor their values, in order.
  std::vector<std::string> mOperands;

private:
  struct SGiven
  {
    std::string mName, mValue;
  };
  std::vector<SGiven> mGiven;
  std::string mBad; // the first unknown option, or an option lacking its value
  bool mbHelp = false, mbNoValue = false;
};

// The usage on standard error; returns TOOL_MISUSE.
int gfToolUsage();
// "name: " and the formatted text and a line end, on standard error.
void gfToolSay(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Whether path is a regular file that opens for reading; when not, it is
// said: "path: cannot open: " and the system's reason, or "path: not a
// regular file: a pipe" (a folder, a character device, ...). Opening does
// not wait on a pipe. What opens is an input from then on: no write of the
// tool replaces it.
bool gfToolOpens(const char *path);
// The whole of a regular file, at most most bytes (more is refused before
// a byte is read: "path: N bytes, more than the M ..." and what). False,
// with what is wrong said, when it is no regular file or cannot be read.
bool gfToolReadInput(const char *path, std::vector<uint8_t> &bytes, uint64_t most = UINT64_MAX,
                     const char *mostWhat = "a tool reads");
// Writes the file whole (a regular file through a temporary one renamed
// over it, a device or a pipe straight into it); when that fails, "cannot
// write path: " and the reason are said. Nothing is written, and that is
// said, over a file the tool read (gfToolOpens, gfToolReadInput) nor, unless
// --replace was given, over a read-only one (gfToolMayReplace). The
// writers' own whole-file writes in a tool keep the same two rules.
bool gfToolWrite(const std::string &path, const std::vector<uint8_t> &bytes);
// Whether path may be written: false, with "path is read-only; not replaced
// (--replace to replace it)" said, for a read-only file when --replace was
// not given, and for a file the tool read ("path is an input of the tool:
// not written over").
bool gfToolMayReplace(const std::string &path);
// Whether the output names the input (gfSameFile); when it does,
// "output is <inputWords> itself: give another <outputWords>" is said, for
// the caller to exit with TOOL_MISUSE before anything is written.
bool gfToolOutputIsInput(const std::string &output, const std::string &input, const std::string &inputWords,
                         const char *outputWords);
// Whether a regular file is there under the name and --replace was not
// given: it is kept, and "kept path, which is there already (--replace
// writes over it)" said.
bool gfToolKeeps(const std::string &path);
// What keeping a file says.
void gfToolSayKept(const std::string &path);
// ": " and the system's reason for the last failed call, or nothing when it
// left none (errno 0): clear errno before the call.
std::string gfToolReason();
// The text of a pack reader's error without the reader's own method name
// and pack path: what is wrong, in words ("Can't find file <x>").
std::string gfToolPackReason(const char *error);
