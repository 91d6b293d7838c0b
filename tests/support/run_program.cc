#include "support/run_program.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

std::string ReadAll(int descriptor) {
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

extern char** environ;

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& wanted : extra) {
      if (wanted.substr(0, wanted.find('=')) == name) replaced = true;
    }
    if (!replaced) merged.push_back(text);
  }
  for (const std::string& wanted : extra) {
    if (wanted.back() != '=') merged.push_back(wanted);
  }
  return merged;
}

std::string KestovanBinary() { return KESTOVAN_BINARY; }

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory,
                      const std::vector<std::string>& extra_environment, OutputTo output) {
  ProgramRun run;
  TempDir scratch;
  std::string out_path = scratch / "stdout";
  std::string err_path = scratch / "stderr";
  int out_pipe[2] = {-1, -1};
  if (output == OutputTo::Pipe && pipe(out_pipe) != 0) return run;

  std::vector<std::string> environment = MergedEnvironment(extra_environment);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the run is like one under cron
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    int out = -1;
    if (output == OutputTo::File) out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output == OutputTo::DevNull) out = open("/dev/null", O_WRONLY);
    if (output == OutputTo::Pipe) out = out_pipe[1];
    dup2(out, 1);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (output == OutputTo::Pipe) {
      close(out_pipe[0]);
      close(out_pipe[1]);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (output == OutputTo::Pipe) {
    close(out_pipe[1]);
    run.out = ReadAll(out_pipe[0]);
    close(out_pipe[0]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (output == OutputTo::File) run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}
