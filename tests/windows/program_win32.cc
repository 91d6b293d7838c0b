/*
 * Starts the real program as a child process and hands its exit code and output back to a test.
 * RunKestovanExe supplies the built program's path and passes the rest to RunProgramExe, which
 * joins the quoted arguments into one command line, builds an environment without the tester's
 * KESTOVAN variables and points the standard handles at scratch files. Those files are read after
 * the wait for the child and before the scratch directory is destroyed on return.
 */
#include <gtest/gtest.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "platform/windows_host.h"
#include "support/temp_dir.h"
#include "windows/windows_support.h"

namespace {

// Quotes an argument so that the C runtime's split gives it back as it is.
std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument is quoted too, otherwise it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are counted until the next character is
    // known. One before a quote becomes three: two for itself and one to escape the quote.
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

bool IsKestovanVariable(const std::wstring& entry) {
  return _wcsnicmp(entry.c_str(), L"KESTOVAN", 8) == 0;
}

HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string KestovanExe() {
  std::string path = KESTOVAN_BINARY;
  // A cross build names the program by its path on the build machine,
  // which Wine shows on drive Z:.
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
  return path;
}

WindowsRun RunKestovanExe(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::vector<std::string>& extra_environment) {
  return RunProgramExe(KestovanExe(), arguments, directory, extra_environment);
}

WindowsRun RunProgramExe(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::vector<std::string>& extra_environment) {
  WindowsRun run;
  std::wstring command = QuoteArgument(Wide(program));
  for (const std::string& argument : arguments) command += L" " + QuoteArgument(Wide(argument));

  std::wstring environment;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of null-terminated strings ended by an empty one, hence the step of the
  // length plus one.
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    if (!IsKestovanVariable(entry)) environment += std::wstring(entry) + L'\0';
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  for (const std::string& entry : extra_environment) environment += Wide(entry) + L'\0';
  environment += L'\0';

  TempDir scratch;
  std::wstring out_path = Wide(scratch / "stdout");
  std::wstring err_path = Wide(scratch / "stderr");
  HANDLE out = InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets a writable, null-terminated copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  std::wstring where = Wide(directory);
  // With no application name given, the program is the command line's first item. Handle
  // inheritance must be TRUE for the child to receive the three files.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                where.c_str(), &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);
  if (!started) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return run;
  }
  // Waits a minute at most; a child still running then yields STILL_ACTIVE, 259, as its code.
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  run.exit_code = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.out = ReadFile(Utf8(out_path));
  run.err = ReadFile(Utf8(err_path));
  return run;
}
