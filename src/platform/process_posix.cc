#include <signal.h>

#include "platform/process.h"

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  signal(SIGXFSZ, SIG_IGN);
#endif
}
