// The arguments, the usage and the messages of the tools, one way for all.
#include "ToolCli.h"
#include "FileNames.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PackWriter.h"
#include "ReplaceFile.h"
#include "ToolWords.h"

namespace
{
// These file-level variables are shared by everything below. The CToolArgs constructor fills the
// usage text, the name and the replace flag, so a message said before one is constructed goes out
// under "tool", and a read-only file is then refused.
std::string sUsageText = "usage: tool\n";
std::string sName = "tool";
// --replace given: a read-only file is replaced too.
bool sbReplace = false;

// The files the tool opened for reading, by device and inode.
struct SInput
{
  dev_t mDevice;
  ino_t mInode;
};
// Only grows: closing an input does not take it off, so a file stays protected until the program
// ends.
std::vector<SInput> sInputs;

// Device and inode identify the file itself, so a hard link, a symbolic link or another spelling
// of the path matches too. A file opened twice is listed once.
void sRemember(const struct stat &st)
{
  for (const SInput &i : sInputs)
    if (i.mDevice == st.st_dev && i.mInode == st.st_ino)
      return;
  sInputs.push_back({st.st_dev, st.st_ino});
}

// A path that stat cannot find is no input, which is the usual case for an output not yet written.
bool sIsInput(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return false;
  for (const SInput &i : sInputs)
    if (i.mDevice == st.st_dev && i.mInode == st.st_ino)
      return true;
  return false;
}

// The input opened for reading, or -1 with what is wrong said. The kind is
// looked at before the file is opened (opening a device may do something),
// and again on what was opened, without waiting for a pipe's writer.
int sOpenInput(const char *path, struct stat *st)
{
  if (stat(path, st) != 0) {
    gfToolSay("%s: cannot open: %s", path, strerror(errno));
    return -1;
  }
  // A kind other than a regular file is not opened at all: fd stays -1 and control falls through
  // to the last message, which names the kind.
  int fd = S_ISREG(st->st_mode) ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0 && S_ISREG(st->st_mode)) {
    gfToolSay("%s: cannot open: %s", path, strerror(errno));
    return -1;
  }
  // fstat overwrites the caller's st, so the size used later and the identity remembered belong to
  // the opened file, even if the path was changed to name another one since the first stat.
  if (fd >= 0 && fstat(fd, st) == 0 && S_ISREG(st->st_mode)) {
    sRemember(*st);
    return fd;
  }
  if (fd >= 0)
    close(fd);
  gfToolSay("%s: not a regular file: %s", path, gfFileKind(st->st_mode));
  return -1;
}

// "usage: NAME ..." gives NAME.
std::string sNameOf(const char *usage)
{
  // strncmp gives 0 when the prefix is there, so "usage: imgdecode [--png]" is read from its
  // eighth character and cut at the space, giving "imgdecode". Text without the prefix is read
  // from its start.
  const char *p = strncmp(usage, "usage: ", 7) ? usage : usage + 7;
  size_t n = strcspn(p, " \n");
  return n ? std::string(p, n) : std::string("tool");
}
} // namespace

// Parsing prints nothing. It records help, the first bad option and the operands, and mfVerdict
// decides afterwards, so --help counts even when it stands after a mistake.
CToolArgs::CToolArgs(int argc, char **argv, const char *usage, std::initializer_list<SToolOption> options)
{
  sUsageText = usage;
  for (const SToolOption &o : options)
    if (o.mbValue) {
      sUsageText += "  an option given twice: its last value counts\n";
      break;
    }
  sName = sNameOf(usage);
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      mbHelp = true;
      continue;
    }
    // A lone "-" and what does not begin with '-' are operands.
    if (a[0] != '-' || !a[1]) {
      mOperands.push_back(a);
      continue;
    }
    const SToolOption *known = nullptr;
    for (const SToolOption &o : options)
      if (!strcmp(o.mName, a))
        known = &o;
    if (!known) {
      // Only the first mistake is kept, so mbNoValue always describes the option held in mBad.
      if (mBad.empty())
        mBad = a;
      continue;
    }
    SGiven given{a, ""};
    if (known->mbValue) {
      if (i + 1 >= argc) {
        if (mBad.empty()) {
          mBad = a;
          mbNoValue = true;
        }
        continue;
      }
      // The next argument is taken whatever it looks like: after an option with a value, even
      // "--help" is that value and not a request for help.
      given.mValue = argv[++i];
    }
    mGiven.push_back(given);
  }
  // Has to follow the loop, since mfHas searches mGiven. A program that does not list --replace
  // among its options never gets it set; there it is an unknown option.
  sbReplace = mfHas("--replace");
  // The writers' own file writes keep the tools' rules.
  gfSetWriteCheck([](const std::string &path) { return gfToolMayReplace(path); });
}

int CToolArgs::mfVerdict(int least, int most) const
{
  // Help comes first, then a bad option, then the operand count. With limits 1 and 2, no operand
  // or three is misuse.
  if (mbHelp) {
    fputs(sUsageText.c_str(), stdout);
    return TOOL_DONE;
  }
  if (!mBad.empty()) {
    gfToolSay("%s", (mbNoValue ? gfToolNeedsValue(mBad.c_str()) : gfToolUnknownOption(mBad.c_str())).c_str());
    return gfToolUsage();
  }
  int n = (int)mOperands.size();
  if (n < least || (most >= 0 && n > most))
    return gfToolUsage();
  return TOOL_GO_ON;
}

bool CToolArgs::mfHas(const char *option) const
{
  for (const SGiven &g : mGiven)
    if (g.mName == option)
      return true;
  return false;
}

// The pointer leads into mGiven, so it is good only as long as this object. An option that takes
// no value gives an empty string when present, not null.
const char *CToolArgs::mfValue(const char *option) const
{
  const char *value = nullptr;
  for (const SGiven &g : mGiven)
    if (g.mName == option)
      value = g.mValue.c_str();
  return value;
}

int gfToolUsage()
{
  fputs(sUsageText.c_str(), stderr);
  return TOOL_MISUSE;
}

void gfToolSay(const char *format, ...)
{
  fprintf(stderr, "%s: ", sName.c_str());
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

bool gfToolOpens(const char *path)
{
  struct stat st;
  int fd = sOpenInput(path, &st);
  if (fd >= 0)
    close(fd);
  return fd >= 0;
}

bool gfToolReadInput(const char *path, std::vector<uint8_t> &bytes, uint64_t most, const char *mostWhat)
{
  struct stat st;
  int fd = sOpenInput(path, &st);
  if (fd < 0)
    return false;
  uint64_t size = (uint64_t)st.st_size;
  if (size > most) {
    gfToolSay("%s: %llu bytes, more than the %llu %s", path, (unsigned long long)size, (unsigned long long)most,
              mostWhat);
    close(fd);
    return false;
  }
  // What the file held when it was opened, never more.
  bytes.assign((size_t)size, 0);
  size_t have = 0;
  // read may deliver less than asked, so it is repeated until the size is reached. An empty file
  // skips the loop and succeeds with no bytes.
  while (have < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero before the full size means the file shrank after it was opened.
    if (n <= 0) {
      if (n < 0)
        gfToolSay("%s: cannot read: %s", path, strerror(errno));
      else
        gfToolSay("%s: cut short at byte %zu while it was read", path, have);
      close(fd);
      return false;
    }
    have += (size_t)n;
  }
  close(fd);
  return true;
}

bool gfToolMayReplace(const std::string &path)
{
  // The looks leave no reason of their own behind: a refusal is said here,
  // and a write that fails later gives its own.
  int was = errno;
  // The input test comes first and ignores sbReplace: --replace lifts the read-only rule but never
  // lets an input be overwritten.
  bool input = sIsInput(path), readOnly = !input && !sbReplace && gfFileReadOnly(path.c_str());
  // The stat of an output that does not exist yet sets errno, so the old value is put back. After
  // a refusal it is 0, and gfToolReason then adds nothing.
  errno = input || readOnly ? 0 : was;
  if (input)
    gfToolSay("%s is an input of the tool: not written over", path.c_str());
  else if (readOnly)
    gfToolSay("%s is read-only; not replaced (--replace to replace it)", path.c_str());
  return !input && !readOnly;
}

bool gfToolWrite(const std::string &path, const std::vector<uint8_t> &bytes)
{
  if (!gfToolMayReplace(path))
    return false;
  // Cleared so that a reason left by an earlier call is not reported for this write.
  errno = 0;
  if (gfWriteFileBytes(path, bytes))
    return true;
  // Saved before the stat below can change it. When the write left no reason and the path is a
  // folder, EISDIR supplies one.
  int why = errno;
  struct stat st;
  if (!why && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    why = EISDIR;
  gfToolSay("cannot write %s: %s", path.c_str(), why ? strerror(why) : "the write failed");
  return false;
}

bool gfToolOutputIsInput(const std::string &output, const std::string &input, const std::string &inputWords,
                         const char *outputWords)
{
  if (!gfSameFile(output.c_str(), input.c_str()))
    return false;
  gfToolSay("%s is %s itself: give another %s", output.c_str(), inputWords.c_str(), outputWords);
  return true;
}

void gfToolSayKept(const std::string &path)
{
  gfToolSay("kept %s, which is there already (--replace writes over it)", path.c_str());
}

bool gfToolKeeps(const std::string &path)
{
  struct stat st;
  // Only a regular file counts as something to keep; a missing path, a folder or a device gives
  // false without a message.
  if (sbReplace || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  gfToolSayKept(path);
  return true;
}

std::string gfToolReason() { return errno ? std::string(": ") + strerror(errno) : std::string(); }

std::string gfToolPackReason(const char *error)
{
  std::string text = error ? error : "";
  // "CResFile::method - what"
  size_t dash = text.find(" - ");
  // The "::" must stand before the dash, so a " - " inside a file name is not taken for the end of
  // a method name. Without any "::", find gives npos and nothing is cut.
  if (dash != std::string::npos && text.find("::") < dash)
    text.erase(0, dash + 3);
  static const struct
  {
    const char *mReader, *mWords;
  } kOpen[] = {
      {"Error read header", "too short to be a pack (its header takes 20 bytes)"},
      {"Error header-id", "not a pack (it does not begin with \"DPCK\")"},
      {"Error version number", "a pack of another version than 1"},
      {"Empty resource file", "a pack without members"},
      {"Can't allocate memory for directory", "a pack of more members than can be held"},
      {"Error read directory", "its directory runs past the end of the file"},
      {"Error number directory files", "its directory does not hold the number of members its header gives"},
  };
  // Compared by beginning only, so a pack path still following the reader's words does not matter.
  // Text that matches no entry goes on to the trimming below.
  for (const auto &o : kOpen)
    if (!text.compare(0, strlen(o.mReader), o.mReader))
      return o.mWords;
  size_t in = text.find(" in resource file <");
  // "Can't find file <x> in resource file <p>" becomes "Can't find file <x>".
  if (in != std::string::npos)
    text.erase(in);
  if (!text.empty() && text.back() == ',')
    text.pop_back();
  return text;
}
