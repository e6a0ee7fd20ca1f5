// Runs a program through an argument vector, never through a shell, so
// that a path with a space, a quote or a star reaches the program as it
// stands; and copies or removes files and folders in code for the same
// reason.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "BinDir.h"

// An argument vector; + puts two together.
struct SArgs : std::vector<std::string>
{
  using std::vector<std::string>::vector;
  friend SArgs operator+(SArgs a, const SArgs &b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// The arguments with blanks between, for a message.
inline std::string gfJoined(const std::vector<std::string> &args)
{
  std::string s;
  for (const std::string &a : args)
    s += (s.empty() ? "" : " ") + a;
  return s;
}

struct SProgramRun
{
  int mExit = -1; // -1: ended by a signal or never started; 124: ended after its time
  std::string mOut, mErr;
};

struct SProgramWay
{
  std::string mCwd;                // the folder it runs in; the test's own when empty
  int mSeconds = 0;                // ended after that long (exit 124) when not 0
  std::string mIn;                 // the file it reads as input; /dev/null when empty
  bool mbErrToOut = false;         // its error stream into mOut, in order, as 2>&1
  std::vector<std::string> mUnset; // names taken out of its environment
  std::vector<std::string> mSet;   // "NAME=value" put into it
  std::function<bool()> mfBecome;  // run in the child before the program starts (become a user)
};

namespace kor_run_detail
{
// An unnamed file for a stream of the child, read back when it has ended.
inline int sScratchFd()
{
  std::string pattern = std::filesystem::temp_directory_path().string() + "/korrun_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0)
    unlink(buf.data());
  return fd;
}

inline std::string sReadBack(int fd)
{
  std::string text;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
    return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, size_t(n));
  close(fd);
  return text;
}
} // namespace kor_run_detail

// args[0]: the program, a path or a name looked up in PATH. Its output and
// error streams come back whole.
inline SProgramRun gfRunProgram(const std::vector<std::string> &args, const SProgramWay &way = SProgramWay())
{
  SProgramRun run;
  if (args.empty())
    return run;
  int outFd = kor_run_detail::sScratchFd();
  int errFd = way.mbErrToOut ? outFd : kor_run_detail::sScratchFd();
  if (outFd < 0 || errFd < 0) {
    run.mErr = "no scratch file for the program's output";
    return run;
  }
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // The environment is made here: between fork and exec only calls that
  // take no lock are safe.
  std::vector<std::string> env;
  for (char **e = environ; e && *e; e++) {
    std::string pair = *e, name = pair.substr(0, pair.find('='));
    bool drop = false;
    for (const std::string &u : way.mUnset)
      drop = drop || u == name;
    for (const std::string &s : way.mSet)
      drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop)
      env.push_back(pair);
  }
  env.insert(env.end(), way.mSet.begin(), way.mSet.end());
  std::vector<char *> envp;
  for (const std::string &e : env)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  std::string in = way.mIn.empty() ? std::string("/dev/null") : way.mIn;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so that the end of its time ends what it started.
    setpgid(0, 0);
    int inFd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (inFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
      _exit(126);
    if (!way.mCwd.empty() && chdir(way.mCwd.c_str()) != 0)
      _exit(126);
    if (way.mfBecome && !way.mfBecome())
      _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(errno == ENOENT ? 127 : 126);
  }
  int status = 0;
  bool ended = pid <= 0, late = false, reaped = false;
  // Looked at often at first, so that a quick program costs no wait.
  useconds_t pause = 1000;
  for (long waited = 0; !ended;) {
    pid_t got = waitpid(pid, &status, way.mSeconds > 0 ? WNOHANG : 0);
    if (got == pid || (got < 0 && errno != EINTR)) {
      ended = true;
      reaped = got == pid;
      break;
    }
    if (way.mSeconds <= 0)
      continue;
    if (waited >= long(way.mSeconds) * 1000000) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      late = ended = reaped = true;
      break;
    }
    usleep(pause);
    waited += long(pause);
    pause = pause < 20000 ? pause * 2 : pause;
  }
  run.mExit = late ? 124 : (reaped && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  run.mOut = kor_run_detail::sReadBack(outFd);
  if (!way.mbErrToOut)
    run.mErr = kor_run_detail::sReadBack(errFd);
  // Under the leak checker a program ends with its table of suppressions.
  std::string &err = way.mbErrToOut ? run.mOut : run.mErr;
  size_t lsan = err.find("-----------------------------------------------------\nSuppressions used:");
  if (lsan != std::string::npos)
    err.resize(lsan);
  return run;
}

// A program of the build, by its name.
inline std::string gfBuiltProgram(const std::string &name) { return gfBinDir() + "/" + name; }

// What `cp -r from/. to` does: to gets everything in from (made when not
// there), links copied as links. Empty, or what failed.
inline std::string gfCopyTree(const std::string &from, const std::string &to)
{
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (!ec)
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
  return ec ? "cannot copy " + from + " to " + to + ": " + ec.message() : std::string();
}

// One file, replacing what stands at to. Empty, or what failed.
inline std::string gfCopyFile(const std::string &from, const std::string &to)
{
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? "cannot copy " + from + " to " + to + ": " + ec.message() : std::string();
}

// rm -rf: the path and all under it, links removed, not followed. True
// when nothing is left there.
inline bool gfRemoveTree(const std::string &path)
{
  if (path.empty())
    return true;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return !ec;
}

// mkdir -p. True when the folder is there.
inline bool gfMakeFolders(const std::string &path)
{
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec && std::filesystem::is_directory(path, ec);
}

// touch: an empty file when none is there. True when it is there.
inline bool gfTouch(const std::string &path)
{
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}
