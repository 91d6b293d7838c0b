#include "support/child.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/temp_dir.h"

bool GiveTreeToNobody(const std::string& tree) {
  if (geteuid() != 0) return true;
  std::string id = std::to_string(NobodyId);
  return RunShell("chown -R -h " + id + ":" + id + " " + ShellQuote(tree)) == 0;
}

int InChild(const std::function<int()>& body, bool as_nobody) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    if (as_nobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(125);
    }
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool LimitDescriptors(int more) {
  // open() takes the lowest free number, so a limit of that number plus
  // more leaves room for exactly more.
  int lowest_free = dup(0);
  if (lowest_free < 0) return false;
  close(lowest_free);
  rlim_t value = static_cast<rlim_t>(lowest_free + more);
  struct rlimit limit = {value, value};
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}
