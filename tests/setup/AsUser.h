// Permission checks need a user the system refuses things to: when the
// tests run as root, the work is done in a child process that has become
// "nobody"; otherwise the user the tests run as is that user already.
#pragma once

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
      if (mbDrop && (setgroups(0, nullptr) != 0 || setgid(mGid) != 0 || setuid(mUid) != 0))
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

  // The folder and the file in it become the user's and the file gets the
  // mode; empty when that mode then refuses the user the access (R_OK,
  // W_OK), else why not, for a skip.
  std::string mfHandOver(const std::string &folder, const std::string &file, mode_t mode, int how) const
  {
    if (!mfGive(folder) || !mfGive(file) || chmod(file.c_str(), mode) != 0)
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

private:
  uid_t mUid = 0;
  gid_t mGid = 0;
  bool mbDrop = false;
  std::string mSkip;
};
