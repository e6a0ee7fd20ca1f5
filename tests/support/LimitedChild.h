// A body run in a forked child under an address-space and processor limit,
// killed when it has not ended in time: for inputs that might make the code
// under test take far more memory or time than they hold.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Built with a sanitizer, which reserves far more address space than a test
// of memory limits can leave.
#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KOR_TEST_SANITIZED 1
#endif
#endif

struct SLimitedChild
{
  int mExit = -1;        // -1: ended by a signal
  bool mbKilled = false; // still running after the wait
};

// body() in a child process that may take 512 MB of address space (over
// what it holds at the fork when overCurrent: a body run in this program
// rather than one it starts) and 5 s of processor time, killed when not
// ended after wait seconds; its exit is body's result. Under the sanitizers,
// which reserve far more and run far slower, no space limit, 60 s and four
// times the wait.
inline SLimitedChild gfRunLimitedChild(const std::function<int()> &body, bool overCurrent, int wait = 30)
{
#ifdef KOR_TEST_SANITIZED
  wait *= 4;
  (void)overCurrent;
#endif
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
#ifndef KOR_TEST_SANITIZED
    rlim_t room = (rlim_t)512 << 20;
    if (overCurrent) {
      unsigned long pages = 0;
      FILE *f = fopen("/proc/self/statm", "r");
      if (!f || fscanf(f, "%lu", &pages) != 1)
        _exit(126);
      fclose(f);
      room += (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
    }
    struct rlimit space = {room, room};
    setrlimit(RLIMIT_AS, &space);
    struct rlimit cpu = {5, 5};
#else
    // The sanitizers' shadow of a large plane costs many times its filling.
    struct rlimit cpu = {60, 60};
#endif
    setrlimit(RLIMIT_CPU, &cpu);
    _exit(body());
  }
  SLimitedChild run;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < wait * 20 && !ended; i++) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended)
      usleep(50000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.mbKilled = true;
  }
  run.mExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
