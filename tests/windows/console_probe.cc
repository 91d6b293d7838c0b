// Starts kestovan.exe on the console this program is attached to, its log
// into a file, and writes what the console screen buffer holds afterwards
// into probe.out: the exit code and cursor, then each row of the buffer as
// UTF-8 ("T ") and its cells' attributes in hex ("A "). With "key" a key
// press waits in the console's input before the program starts; with
// "ctrl-c" Ctrl+C goes to the console once the log shows a result line.
//   console_probe KESTOVAN.EXE DIRECTORY LOG none|key|ctrl-c ARGUMENTS...
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) return 2;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "no console\n");
    return 3;
  }
  HANDLE log = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  if (wcscmp(argv[4], L"key") == 0) {
    INPUT_RECORD key = {};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'X';
    key.Event.KeyEvent.uChar.UnicodeChar = L'x';
    DWORD written = 0;
    WriteConsoleInputW(in, &key, 1, &written);
  }
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  for (int i = 5; i < argc; ++i) command += L" " + std::wstring(argv[i]);
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = log;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, argv[2], &startup,
                      &process)) {
    fprintf(stderr, "cannot start: %lu\n", GetLastError());
    return 4;
  }
  if (wcscmp(argv[4], L"ctrl-c") == 0) {
    // Once the log shows the walk under way, Ctrl+C goes to every process
    // of the console; this one lets it pass.
    SetConsoleCtrlHandler(nullptr, TRUE);
    for (int wait = 0; wait < 6000; ++wait) {
      HANDLE look = CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      char bytes[4096];
      DWORD got = 0;
      if (look != INVALID_HANDLE_VALUE) {
        ReadFile(look, bytes, sizeof bytes - 1, &got, nullptr);
        CloseHandle(look);
      }
      bytes[got] = 0;
      if (strstr(bytes, "Branded OK") != nullptr) break;
      Sleep(5);
    }
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(log);
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  SHORT width = info.dwSize.X;
  SHORT rows = info.srWindow.Bottom + 1;
  std::vector<CHAR_INFO> cells(static_cast<size_t>(width) * rows);
  SMALL_RECT area = {0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(rows - 1)};
  ReadConsoleOutputW(out, cells.data(), {width, rows}, {0, 0}, &area);
  std::string report = "exit " + std::to_string(code) + " cursor " +
                       std::to_string(info.dwCursorPosition.X) + "," +
                       std::to_string(info.dwCursorPosition.Y) + "\n";
  for (SHORT row = 0; row < rows; ++row) {
    std::wstring text;
    std::string attributes;
    for (SHORT column = 0; column < width; ++column) {
      const CHAR_INFO& cell = cells[static_cast<size_t>(row) * width + column];
      text += cell.Char.UnicodeChar;
      char hex[4];
      snprintf(hex, sizeof hex, "%02X", cell.Attributes & 0xFF);
      attributes += hex;
    }
    while (!text.empty() && text.back() == L' ') text.pop_back();
    char utf8[2048];
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8,
                                     sizeof utf8, nullptr, nullptr);
    report += "T " + std::string(utf8, length > 0 ? length : 0) + "\n";
    report += "A " + attributes + "\n";
  }
  HANDLE result = CreateFileW(L"probe.out", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD done = 0;
  WriteFile(result, report.data(), static_cast<DWORD>(report.size()), &done, nullptr);
  CloseHandle(result);
  return 0;
}
