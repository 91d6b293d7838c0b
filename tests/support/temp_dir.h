#pragma once

#include <string>
#include <vector>

// A fresh directory under the system's temp folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Small file helpers for tests; each aborts the test on failure.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Reads descriptor until its end (or, when it does not block, until
// nothing waits on it); the bytes read.
std::string ReadRest(int descriptor);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);
// Runs a shell command; its exit status.
int RunShell(const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string ShellOutput(const std::string& command);
// The path of the program name on PATH; empty when there is none.
std::string ProgramPath(const std::string& name);
// Single-quotes a text for the shell.
std::string ShellQuote(const std::string& text);
