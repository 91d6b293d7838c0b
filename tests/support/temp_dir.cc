/*
 * Gives tests a scratch directory and the file and shell helpers they share. Directory creation,
 * removal and the PATH lookup are handed to the shell, so each path put into a command passes
 * through ShellQuote first.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestovan-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // This path lacks the name the destructor looks for, so nothing is removed for it.
    path_ = "/nonexistent";
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // rm -rf runs only on an absolute path that carries the test prefix.
  if (path_.rfind("/", 0) == 0 && path_.find("kestovan-test-") != std::string::npos) {
    // Permissions are given back first so that read-only parts go too.
    std::string quoted = ShellQuote(path_);
    RunShell("chmod -R u+rwx " + quoted + " 2>/dev/null; rm -rf " + quoted);
  }
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ReadRest(int descriptor) {
  std::string bytes;
  char buffer[8192];
  ssize_t got;
  // Stops at 0, the end, and also at -1, which a non-blocking descriptor gives once it is drained;
  // what was read before is kept.
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat status;
  // lstat looks at the entry itself, so a dangling link counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

void MakeDirectory(const std::string& path) {
  ASSERT_EQ(0, RunShell("mkdir -p " + ShellQuote(path))) << path;
}

int RunShell(const std::string& command) {
  int status = system(command.c_str());
  if (status == -1) return -1;
  // Exit status 3 gives 3; a shell ended by signal 9 gives 128 + 9 = 137. The -1 above is kept for
  // a shell that could not be started or waited for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

std::string ProgramPath(const std::string& name) {
  // The lookup prints nothing for an unknown name, leaving the path empty; otherwise its closing
  // newline has to come off.
  std::string path = ShellOutput("command -v " + ShellQuote(name) + " 2>/dev/null");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped within single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
