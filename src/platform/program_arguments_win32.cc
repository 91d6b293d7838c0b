#include <wchar.h>

#include <string>
#include <vector>

#include "platform/program_arguments.h"
#include "platform/windows_host.h"

namespace {

// A copy of the UTF-16 text as UTF-8 on the heap; kept for the whole run.
char* Utf8Copy(const wchar_t* wide) {
  int count = static_cast<int>(wcslen(wide));
  int size = count * 3 + 1;
  char* text = new char[static_cast<size_t>(size)];
  if (Utf8FromWide(wide, count, text, size) < 0) text[0] = '\0';
  return text;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Splits the command line as the C runtime does for main: the program
// name up to its closing quote or the first blank, then arguments split
// at blanks outside quotes, where 2n backslashes before a quote stand for
// n and an odd one makes the quote literal, and "" inside quotes is a
// literal quote.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> arguments;
  std::wstring program;
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') program += *line++;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && !IsBlank(*line)) program += *line++;
  }
  arguments.push_back(program);
  for (;;) {
    while (IsBlank(*line)) ++line;
    if (*line == L'\0') break;
    std::wstring argument;
    bool quoted = false;
    while (*line != L'\0' && (quoted || !IsBlank(*line))) {
      if (*line == L'\\') {
        size_t backslashes = 0;
        while (*line == L'\\') {
          ++backslashes;
          ++line;
        }
        if (*line == L'"') {
          argument.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            argument += L'"';
            ++line;
          }
        } else {
          argument.append(backslashes, L'\\');
        }
      } else if (*line == L'"') {
        if (quoted && line[1] == L'"') {
          argument += L'"';
          line += 2;
        } else {
          quoted = !quoted;
          ++line;
        }
      } else {
        argument += *line++;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace

// main receives the command line and the environment in the ANSI code
// page, which loses every character outside it; the UTF-16 originals are
// read instead.
void TakeHostArguments(int* argc, char*** argv, char*** envp) {
  const wchar_t* line = GetCommandLineW();
  if (line != nullptr) {
    std::vector<std::wstring> wide_arguments = SplitCommandLine(line);
    size_t count = wide_arguments.size();
    char** arguments = new char*[count + 1];
    for (size_t i = 0; i < count; ++i) arguments[i] = Utf8Copy(wide_arguments[i].c_str());
    arguments[count] = nullptr;
    *argc = static_cast<int>(count);
    *argv = arguments;
  }

  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return;
  size_t entries = 0;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) ++entries;
  char** environment = new char*[entries + 1];
  size_t index = 0;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    environment[index++] = Utf8Copy(entry);
  }
  environment[index] = nullptr;
  FreeEnvironmentStringsW(block);
  *envp = environment;
}
