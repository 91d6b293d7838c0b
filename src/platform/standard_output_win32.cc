#include "platform/standard_output.h"
#include "platform/windows_host.h"

namespace {

// The system writes standard output has taken, for StandardOutputWrites:
// the process has one standard output.
long write_calls = 0;

bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The largest piece one WriteFile call moves.
constexpr int LargestPiece = 1 << 20;

}  // namespace

// A disk file or a pipe carries the log; a character device (the
// console, NUL) does not.
OutputKind StandardOutputKind() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsOpen(output)) return OutputQueryFailed;
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(output);
  if (type == FILE_TYPE_CHAR) return CharacterDeviceOutput;
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return OutputQueryFailed;
  return OtherOutput;
}

void FillClosedStandardOutput() {
  if (IsOpen(GetStdHandle(STD_OUTPUT_HANDLE))) return;
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(STD_OUTPUT_HANDLE, null_device);
}

// A closed pipe or a full disk fails the write with an error; no signal
// exists to end the program.
int WriteStandardOutput(const char* bytes, int count) {
  if (count <= 0) return 0;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!IsOpen(output)) return -1;
  int written = 0;
  while (written < count) {
    ++write_calls;
    int piece = count - written > LargestPiece ? LargestPiece : count - written;
    DWORD done = 0;
    if (!WriteFile(output, bytes + written, static_cast<DWORD>(piece), &done, nullptr) ||
        done == 0) {
      return -1;
    }
    written += static_cast<int>(done);
  }
  return written;
}

long StandardOutputWrites() { return write_calls; }
