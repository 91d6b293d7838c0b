#include <errno.h>
#include <fcntl.h>
#include <signal.h>

#include <initializer_list>
#include <unistd.h>

#include "platform/process.h"

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  signal(SIGXFSZ, SIG_IGN);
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
