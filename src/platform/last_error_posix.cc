/*
 * Turns the calling thread's current errno into text through strerror.
 */
#include <errno.h>
#include <string.h>

#include "platform/last_error.h"

const char* LastErrorText() { return strerror(errno); }
