/*
 * Sends a block through write, moving the pointer past each accepted part until nothing remains or
 * the descriptor refuses.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/write_all.h"

void WriteAllBytes(int descriptor, const char* bytes, int count) {
  while (count > 0) {
    ssize_t done = write(descriptor, bytes, static_cast<size_t>(count));
    if (done > 0) {
      bytes += done;
      count -= static_cast<int>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait_for = {descriptor, POLLOUT, 0};
      // A poll that fails or sees no event for 1000 ms falls through and gives up the rest.
      if (poll(&wait_for, 1, 1000) > 0) continue;
    }
    return;
  }
}
