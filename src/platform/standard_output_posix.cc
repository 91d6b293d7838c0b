#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/standard_output.h"

namespace {

// The system writes standard output has taken, for StandardOutputWrites:
// the process has one standard output.
long write_calls = 0;

// The signals a refused write can raise: a pipe with no reader, a file
// past its size limit.
void WriteSignals(sigset_t* signals) {
  sigemptyset(signals);
  sigaddset(signals, SIGPIPE);
#ifdef SIGXFSZ
  sigaddset(signals, SIGXFSZ);
#endif
}

// Takes back a write signal that a refused write left pending while it
// was blocked, so that unblocking it does not end the program.
void DropPendingSignal(int signal_number, const sigset_t& pending_before) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  if (!sigismember(&pending, signal_number) || sigismember(&pending_before, signal_number)) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  int taken = 0;
  sigwait(&only, &taken);  // returns at once: the signal is pending
}

}  // namespace

OutputKind StandardOutputKind() {
  struct stat status;
  if (fstat(STDOUT_FILENO, &status) != 0) return OutputQueryFailed;
  return S_ISCHR(status.st_mode) ? CharacterDeviceOutput : OtherOutput;
}

void FillClosedStandardOutput() {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  int null_device = open("/dev/null", O_WRONLY);
  // Handle 0 may be closed as well; the null device then fills it too.
  if (null_device == STDIN_FILENO) null_device = open("/dev/null", O_WRONLY);
  if (null_device > STDOUT_FILENO) {
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
  }
}

int WriteStandardOutput(const char* bytes, int count) {
  if (count <= 0) return 0;
  // The write signals are blocked around the writes, so a closed pipe or
  // a size limit ends in an error result even where the process has not
  // set them to be ignored.
  sigset_t signals;
  WriteSignals(&signals);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &signals, &previous);
  sigset_t pending_before;
  if (sigpending(&pending_before) != 0) sigemptyset(&pending_before);

  int written = 0;
  int failure = 0;
  while (written < count) {
    ++write_calls;
    ssize_t done = write(STDOUT_FILENO, bytes + written, static_cast<size_t>(count - written));
    if (done > 0) {
      written += static_cast<int>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    failure = done < 0 ? errno : EIO;
    break;
  }

  if (failure == EPIPE) DropPendingSignal(SIGPIPE, pending_before);
#ifdef SIGXFSZ
  if (failure == EFBIG) DropPendingSignal(SIGXFSZ, pending_before);
#endif
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return failure != 0 ? -1 : written;
}

long StandardOutputWrites() { return write_calls; }
