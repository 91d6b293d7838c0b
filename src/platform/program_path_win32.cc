#include <wchar.h>

#include "platform/program_path.h"
#include "platform/windows_host.h"

namespace {

// Room for the longest path the system gives: 64 KB, no stack variable;
// GetProgramPath runs once, at start-up.
constexpr DWORD ModuleNameSize = 32768;
wchar_t module_name[ModuleNameSize];

}  // namespace

// The system names the running program itself; argv0 is not needed.
int GetProgramPath(const char*, char* path, int size) {
  DWORD length = GetModuleFileNameW(nullptr, module_name, ModuleNameSize);
  if (length == 0 || length >= ModuleNameSize) return -1;
  const wchar_t* name = module_name;
  // A program started by its extended-length path is named that way.
  if (wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
    module_name[6] = L'\\';
    name = module_name + 6;
  } else if (wcsncmp(name, L"\\\\?\\", 4) == 0) {
    name = module_name + 4;
  }
  return Utf8FromWide(name, -1, path, size) < 0 ? -1 : 0;
}
