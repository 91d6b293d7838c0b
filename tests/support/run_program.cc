/*
 * Starts programs with chosen streams, environment, session and user, and collects their results.
 * StartProgram does the fork and the child's setup; ChildProcess owns the resulting pid and kills
 * what is still running when it goes. RunProgram builds on both: it directs the streams to scratch
 * files or a pipe, waits, and returns exit code and texts. RunKestovanIn adds the binary's path in
 * front of the arguments. Setup failures in the child show only as exit codes: 125 for the
 * terminal or the change of user, 126 for the directory, 127 for execve.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child.h"
#include "support/temp_dir.h"

namespace {

// Puts descriptor on number and closes it where it was.
void MoveTo(int descriptor, int number) {
  // A descriptor already in place must stay open, as closing it would close the stream itself.
  if (descriptor < 0 || descriptor == number) return;
  dup2(descriptor, number);
  close(descriptor);
}

}  // namespace

extern char** environ;

// Takes the process's environment without the names that extra mentions, then adds extra's
// entries. "A=1" replaces an inherited A, and "A=" only removes it. Entries must not be empty,
// since back() needs a last character.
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

namespace {

// The build folder may lie below a folder that only root can enter (a
// checkout in a private temp folder), where nobody could not start the
// program: a run as nobody starts a copy in a folder open to everyone,
// made once and removed when the tests end.
std::string BinaryForNobody() {
  static std::string copy;
  if (!copy.empty()) return copy;
  char folder[] = "/tmp/kestovan-bin-XXXXXX";
  // mkdtemp makes the folder for its owner only, so it has to be opened to others.
  if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) return KestovanBinary();
  std::string path = std::string(folder) + "/kestovan";
  WriteFile(path, ReadFile(KestovanBinary()));
  if (chmod(path.c_str(), 0755) != 0) return KestovanBinary();
  // Set only when the copy is ready to run, so later calls reuse a finished one.
  copy = path;
  // The lambda captures nothing, as atexit takes a plain function pointer, so the folder's name
  // has to be static too.
  static std::string folder_name = folder;
  atexit([] {
    unlink(copy.c_str());
    rmdir(folder_name.c_str());
  });
  return copy;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

pid_t StartProgram(const std::vector<std::string>& given_args, const LaunchOptions& options) {
  std::vector<std::string> args = given_args;
  if (options.as_nobody && geteuid() == 0) {
    for (std::string& arg : args) {
      if (arg == KestovanBinary()) arg = BinaryForNobody();
    }
  }
  // An empty environment takes the extra entries as they are: "A=" then sets A to nothing instead
  // of removing it.
  std::vector<std::string> environment = options.empty_environment
                                             ? options.extra_environment
                                             : MergedEnvironment(options.extra_environment);
  // Both pointer lists borrow from args and environment, which must not change before execve.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // Empties the buffers, so the child's copy of them holds no text that could come out twice.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    int terminal = -1;
    if (!options.terminal_path.empty()) {
      // TIOCSCTTY needs a session leader without a controlling terminal, which setsid makes of the
      // child.
      setsid();
      terminal = open(options.terminal_path.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(125);
    } else if (options.new_session) {
      setsid();
    }
    // A stream without a file of its own goes to the terminal, or to
    // /dev/null without one.
    auto standard = [terminal](int flags) {
      return terminal >= 0 ? dup(terminal) : open("/dev/null", flags);
    };
    // Standard error first: with standard output closed, the open would
    // otherwise take its number.
    int err = options.err_path.empty()
                  ? standard(O_WRONLY)
                  : open(options.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    MoveTo(err, 2);
    MoveTo(standard(O_RDONLY), 0);
    if (options.close_out) {
      close(1);
    } else if (options.out_descriptor >= 0) {
      // The copy made by dup2 does not carry close-on-exec, so it survives execve even when the
      // original is marked.
      dup2(options.out_descriptor, 1);
    } else {
      MoveTo(options.out_path.empty()
                 ? standard(O_WRONLY)
                 : open(options.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
             1);
    }
    if (terminal > 2) close(terminal);
    // Comes after the opens, so relative stream paths count from the caller's directory, while a
    // relative argv[0] counts from the new one. The user changes last, so files and directory are
    // opened with the starting user's rights.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.as_nobody && !DropToNobody()) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

int WaitProgram(pid_t child) {
  int status = 0;
  // A pid of 0 or -1 would make waitpid take some other child. A program ended by SIGKILL, signal
  // 9, gives 137.
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::Start(const std::vector<std::string>& args, const LaunchOptions& options) {
  pid_ = StartProgram(args, options);
  return pid_ > 0;
}

bool ChildProcess::Signal(int signal_number) { return pid_ > 0 && kill(pid_, signal_number) == 0; }

int ChildProcess::Wait() {
  int code = WaitProgram(pid_);
  // Once reaped, the number may belong to another process. A second Wait returns -1.
  pid_ = -1;
  return code;
}

ProgramRun RunProgram(const std::vector<std::string>& args, LaunchOptions options,
                      OutputTo output) {
  ProgramRun run;
  TempDir scratch;
  // Replaces the caller's own err_path, and out_path likewise.
  options.err_path = scratch / "stderr";
  options.out_path = output == OutputTo::File ? scratch / "stdout" : "";
  int out_pipe[2] = {-1, -1};
  if (output == OutputTo::Pipe) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return run;
    options.out_descriptor = out_pipe[1];
  }
  ChildProcess child;
  bool started = child.Start(args, options);
  if (output == OutputTo::Pipe) {
    // While this write end is open, the reader never sees the end of the pipe.
    close(out_pipe[1]);
    // Read before the wait, because a program that fills the pipe blocks until someone empties it.
    if (started) run.out = ReadRest(out_pipe[0]);
    close(out_pipe[0]);
  }
  run.exit_code = child.Wait();
  // Read after the exit, when the program has written all it will.
  if (output == OutputTo::File) run.out = ReadFile(options.out_path);
  run.err = ReadFile(options.err_path);
  return run;
}

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory,
                      const std::vector<std::string>& extra_environment, OutputTo output) {
  LaunchOptions options;
  options.directory = directory;
  options.extra_environment = extra_environment;
  return RunProgram(args, options, output);
}

ProgramRun RunKestovanIn(const std::string& directory, const std::vector<std::string>& args) {
  std::vector<std::string> full = {KestovanBinary()};
  full.insert(full.end(), args.begin(), args.end());
  return RunProgram(full, directory, {"NO_COLOR=1"});
}
