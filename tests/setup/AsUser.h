// Permission checks need a user the system refuses things to: when the
// tests run as root, the work is done in a child process that has become
// "nobody"; otherwise the user the tests run as is that user already.
#pragma once

#include <cstdio>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/RunProgram.h"

class CTestUser
{
public:
  CTestUser()
  {
    mUid = geteuid();
    mGid = getegid();
    if (mUid != 0)
      return;
    const struct passwd *pw = getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) {
      mSkip = "the tests run as root and there is no user \"nobody\" to become";
      return;
    }
    mUid = pw->pw_uid;
    mGid = pw->pw_gid;
    mbDrop = true;
  }

  // Empty when the user can be had; else why not, for a skip.
  const std::string &mfSkip() const { return mSkip; }

  // Becomes the user: for a child process, before it starts a program.
  bool mfBecome() const
  {
    return !mbDrop || (setgroups(0, nullptr) == 0 && setgid(mGid) == 0 && setuid(mUid) == 0);
  }

  // The file or folder becomes that user's.
  bool mfGive(const std::string &path) const { return !mbDrop || lchown(path.c_str(), mUid, mGid) == 0; }

  // fn run as that user in a child process; its answer comes back through a
  // pipe. False when the child could not become the user or did not answer.
  bool mfRun(const std::function<std::string()> &fn, std::string &answer) const
  {
    answer.clear();
    int pipeFds[2];
    if (!mSkip.empty() || pipe(pipeFds) != 0)
      return false;
    pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      if (!mfBecome())
        _exit(126);
      std::string said = fn();
      size_t at = 0;
      while (at < said.size()) {
        ssize_t n = write(pipeFds[1], said.data() + at, said.size() - at);
        if (n <= 0)
          _exit(125);
        at += size_t(n);
      }
      _exit(0);
    }
    close(pipeFds[1]);
    if (pid < 0) {
      close(pipeFds[0]);
      return false;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
      answer.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The folder the user is handed, where the programs it runs are brought:
  // a build lying in a folder only its owner may enter is out of the
  // user's reach. Empty when the user may enter it, else why not, for a
  // skip.
  std::string mfReach(const std::string &folder) const
  {
    if (!mfGive(folder))
      return "the folder could not be given to the user";
    std::string answer;
    if (!mfRun(
            [&] { return std::string(access(folder.c_str(), R_OK | W_OK | X_OK) == 0 ? "let" : "refused"); },
            answer) ||
        answer != "let")
      return "the user may not enter " + folder + " (a folder on its way is closed to it)";
    return "";
  }

  // A program of the build copied into the folder (reached first), with
  // the libraries of the build it loads while it runs (loads: names in the
  // build's folder, such as the packages a host finds beside itself) and
  // those the loader brings in for either (a sanitizer build links some),
  // where the user may start it. Empty when it could not be brought, and
  // why in why.
  std::string mfBring(const std::string &folder, const std::string &program, std::string *why = nullptr,
                      const std::vector<std::string> &loads = {}) const
  {
    std::vector<std::string> files = {gfBinDir() + "/" + program};
    for (const std::string &load : loads)
      files.push_back(gfBinDir() + "/" + load);
    std::string failed;
    // The loader's own answer, for each file in turn (the list grows): each
    // library it would load, and from where.
    std::error_code ec;
    for (size_t file = 0; failed.empty() && file < files.size(); file++) {
      SProgramRun ldd = gfRunProgram({"ldd", files[file]});
      if (ldd.mExit != 0)
        failed = "ldd " + files[file] + " said: " + ldd.mOut + ldd.mErr;
      for (size_t at = 0, end; failed.empty() && at < ldd.mOut.size(); at = end + 1) {
        end = ldd.mOut.find('\n', at);
        end = end == std::string::npos ? ldd.mOut.size() : end;
        std::string line = ldd.mOut.substr(at, end - at);
        size_t arrow = line.find(" => "), load = line.rfind(" (0x");
        if (arrow == std::string::npos || load == std::string::npos || load < arrow + 4)
          continue;
        std::filesystem::path lib = line.substr(arrow + 4, load - arrow - 4);
        bool listed = false;
        for (const std::string &had : files)
          listed = listed || std::filesystem::path(had).filename() == lib.filename();
        if (!listed && std::filesystem::equivalent(lib.parent_path(), gfBinDir(), ec))
          files.push_back(lib.string());
      }
    }
    for (const std::string &file : files) {
      std::string to = folder + "/" + std::filesystem::path(file).filename().string();
      std::string copied = failed.empty() ? gfCopyFile(file, to) : std::string();
      if (failed.empty() && !copied.empty())
        failed = copied;
      else if (failed.empty() && (chmod(to.c_str(), 0755) != 0 || !mfGive(to)))
        failed = to + " could not be given to the user";
    }
    if (why)
      *why = failed;
    return failed.empty() ? folder + "/" + program : std::string();
  }

  // args run as the user (args[0] as brought by mfBring). The leak
  // checker's suppressions (in the checkout, maybe out of the user's
  // reach) go with the program.
  SProgramRun mfRunProgram(const std::vector<std::string> &args, SProgramWay way) const
  {
    if (!mSkip.empty() || args.empty())
      return SProgramRun();
    const char *lsan = getenv("LSAN_OPTIONS");
    std::string options = lsan ? lsan : "", key = "suppressions=";
    size_t at = options.find(key);
    if (mbDrop && at != std::string::npos && (at == 0 || options[at - 1] == ':')) {
      // The path may stand in quotes (it may hold a space).
      size_t from = at + key.size();
      char quote =
          from < options.size() && (options[from] == '\'' || options[from] == '"') ? options[from] : 0;
      size_t end = quote ? options.find(quote, from + 1) : options.find(':', from);
      end = end == std::string::npos ? options.size() : end + (quote ? 1 : 0);
      std::string list = options.substr(from + (quote ? 1 : 0), end - from - (quote ? 2 : 0));
      std::string copy = args[0].substr(0, args[0].rfind('/') + 1) + "lsan.supp";
      if (!gfCopyFile(list, copy).empty() || chmod(copy.c_str(), 0644) != 0)
        return SProgramRun();
      options.replace(from, end - from, "'" + copy + "'");
      way.mSet.push_back("LSAN_OPTIONS=" + options);
    }
    // The libraries brought beside it are loaded from there: the build's
    // own folder, which the program names, may be out of the user's reach.
    const char *libs = getenv("LD_LIBRARY_PATH");
    std::string beside = args[0].substr(0, args[0].rfind('/') + 1);
    if (!beside.empty())
      way.mSet.push_back("LD_LIBRARY_PATH=" + beside +
                         (libs && *libs ? std::string(":") + libs : std::string()));
    way.mfBecome = [this] { return mfBecome(); };
    return gfRunProgram(args, way);
  }

  // The folder and the file in it become the user's and the file gets the
  // mode; empty when that mode then refuses the user the access (R_OK,
  // W_OK), else why not, for a skip.
  std::string mfHandOver(const std::string &folder, const std::string &file, mode_t mode, int how) const
  {
    std::string unreached = mfReach(folder);
    if (!unreached.empty())
      return unreached;
    if (!mfGive(file) || chmod(file.c_str(), mode) != 0)
      return "the file could not be given to the user";
    return mfRefused(file, how) ? "" : "the mode does not refuse the user here";
  }

  // Whether that user is refused the access (R_OK, W_OK) to the path: a
  // mode that says so may still be overridden where the child keeps
  // privileges.
  bool mfRefused(const std::string &path, int how) const
  {
    std::string answer;
    return mfRun([&] { return std::string(access(path.c_str(), how) != 0 ? "refused" : "let"); }, answer) &&
           answer == "refused";
  }

  // The bytes of a file whatever its mode: where the tests do not run as
  // root, the file is their user's, whose read right the mode may take
  // away; it is lent for the read and the mode put back.
  static std::string sReadAnyMode(const std::string &path)
  {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      return "";
    bool lend = geteuid() != 0 && !(st.st_mode & S_IRUSR);
    if (lend && chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR) != 0)
      return "";
    std::string bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
      fclose(f);
    }
    if (lend)
      chmod(path.c_str(), st.st_mode & 07777);
    return bytes;
  }

private:
  uid_t mUid = 0;
  gid_t mGid = 0;
  bool mbDrop = false;
  std::string mSkip;
};
