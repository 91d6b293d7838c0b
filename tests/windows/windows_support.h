#pragma once

#include <string>
#include <vector>

// UTF-8 and UTF-16 for the Windows tests; Wide also gives a long path
// the extended-length form, as the program does.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

struct WindowsRun {
  unsigned long exit_code = 0xFFFFFFFF;
  std::string out;  // standard output, a file
  std::string err;  // standard error, a file: the console transcript
};

// Runs kestovan.exe with the arguments (UTF-8, quoted as needed) in the
// directory; standard output and error are files, standard input NUL.
// extra_environment entries "NAME=value" are added to a clean copy of the
// environment (no variable of the tests' own that starts with KESTOVAN).
WindowsRun RunKestovanExe(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::vector<std::string>& extra_environment = {});

// The same for a copy of the program elsewhere.
WindowsRun RunProgramExe(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::vector<std::string>& extra_environment = {});

// The program's path as Windows names it.
std::string KestovanExe();

// The comment that the archive's last end record carries, read byte by
// byte ("<no end record>" when there is none).
std::string EndRecordComment(const std::string& archive);
