#pragma once

// Lets the compiler check a printf-like function's calls: the format is
// parameter format_index (from 1), the values begin at first_value.
// Nothing for a compiler without the check.
#if defined(__MINGW32__)
#define KESTOVAN_PRINTF(format_index, first_value) \
  __attribute__((format(gnu_printf, format_index, first_value)))
#elif defined(__GNUC__) || defined(__clang__)
#define KESTOVAN_PRINTF(format_index, first_value) \
  __attribute__((format(printf, format_index, first_value)))
#else
#define KESTOVAN_PRINTF(format_index, first_value)
#endif
