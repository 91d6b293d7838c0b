#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/process.h"

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  signal(SIGXFSZ, SIG_IGN);
#endif
}

void RaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  rlim_t wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
#ifdef OPEN_MAX
  // Some hosts refuse a soft limit above their own ceiling (an unlimited
  // hard limit on macOS).
  if (wanted > static_cast<rlim_t>(OPEN_MAX)) {
    limit.rlim_cur = static_cast<rlim_t>(OPEN_MAX);
    setrlimit(RLIMIT_NOFILE, &limit);  // not examined: the old limit stays
  }
#endif
}

namespace {

bool IsClosed(int descriptor) { return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void FillClosedInputAndConsole() {
  for (int descriptor : {STDIN_FILENO, STDERR_FILENO}) {
    if (!IsClosed(descriptor)) continue;
    int null_device = open("/dev/null", O_RDWR);
    if (null_device < 0) continue;
    if (null_device != descriptor) {
      dup2(null_device, descriptor);
      close(null_device);  // a closed standard output stays closed for the log
    }
  }
}

long DescriptorsLeft() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1000000) {
    return -1;
  }
  long ceiling = static_cast<long>(limit.rlim_cur);
  // The descriptors a process keeps open lie low; looking above the first
  // thousand would only cost time when the limit is large.
  long looked = ceiling < 1024 ? ceiling : 1024;
  long open = 0;
  for (long descriptor = 0; descriptor < looked; ++descriptor) {
    if (!IsClosed(static_cast<int>(descriptor))) ++open;
  }
  return ceiling - open;
}

void ReserveDescriptors(long count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(count) >= limit.rlim_cur) {
    count = static_cast<long>(limit.rlim_cur) - 1;
  }
  if (count <= 0 || count > INT_MAX) return;
  int base = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (base < 0) return;
  // The table keeps its size once the copy is closed again.
  int high = fcntl(base, F_DUPFD_CLOEXEC, static_cast<int>(count));
  if (high >= 0) close(high);
  close(base);
}
