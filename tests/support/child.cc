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

namespace {

// Lowers both limits of open descriptors so that at most more descriptors
// can still be opened (exactly more when no number above the lowest free
// one is taken). The hard limit never comes back.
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

bool LimitFileSize(long long bytes) {
  rlim_t value = static_cast<rlim_t>(bytes);
  struct rlimit limit = {value, value};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace

bool DropToNobody() {
  return geteuid() != 0 ||
         (setgroups(0, nullptr) == 0 && setgid(NobodyId) == 0 && setuid(NobodyId) == 0);
}

int InChild(const std::function<int()>& body, const ChildOptions& options) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    if (options.out_descriptor >= 0) dup2(options.out_descriptor, STDOUT_FILENO);
    if (options.as_nobody && !DropToNobody()) _exit(125);
    if (options.descriptors_left >= 0 && !LimitDescriptors(options.descriptors_left)) _exit(124);
    if (options.file_size_limit >= 0 && !LimitFileSize(options.file_size_limit)) _exit(124);
    _exit(body() & 0xFF);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
