#include "platform/process.h"
#include "platform/windows_host.h"

// No signal ends a program whose write fails on Windows. What is set here
// instead: a drive without a medium or a failing disk gives an error
// result, never a dialog box that waits for someone to click.
void IgnoreWriteSignals() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}

// A process's open handles have no soft limit to raise on Windows.
void RaiseDescriptorLimit() {}

namespace {

bool IsOpen(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

void FillClosedInputAndConsole() {
  const DWORD handles[] = {STD_INPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : handles) {
    if (IsOpen(GetStdHandle(which))) continue;
    HANDLE null_device =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(which, null_device);
  }
}

// Windows sets no limit of open handles that a walk could reach.
long DescriptorsLeft() { return -1; }

// Handles need no room made ahead.
void ReserveDescriptors(long) {}
