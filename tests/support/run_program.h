#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where a program's standard output goes.
enum class OutputTo { File, Pipe, DevNull };

struct ProgramRun {
  int exit_code = -1;  // 128 + signal when a signal ended it
  std::string out;     // standard output (empty for DevNull)
  std::string err;     // standard error (a file: the console transcript)
};

// How a child is started: where it runs, what it has in its environment,
// where its standard streams go (-1 on a stream's descriptor: the path; an
// empty path: the terminal, or /dev/null without one), and what it is
// refused.
struct LaunchOptions {
  std::string directory;                       // "" stays where the tests run
  std::vector<std::string> extra_environment;  // merged into the tests' environment
  bool empty_environment = false;              // no variable at all, extra ones aside
  bool new_session = true;                     // no controlling terminal, as under cron
  int out_descriptor = -1;                     // standard output on this descriptor
  std::string out_path;                        // or into this file
  bool close_out = false;                      // or closed
  std::string err_path;                        // standard error into this file
  bool as_nobody = false;                      // drops to NobodyId when the tests run as root
  std::string terminal_path;                   // a terminal that becomes the controlling one, in
                                               // a new session, and standard input
};

// Starts args (args[0] the program's path) in a child process as options
// say: its id, or -1 when it could not. The child exits 126 when it cannot
// enter the directory, 125 when it cannot take its terminal or drop to
// nobody, 127 when the program does not start. The child keeps the
// signal mask of the caller.
pid_t StartProgram(const std::vector<std::string>& args, const LaunchOptions& options);
// Waits for the child to end: its exit code, 128 + the signal when a
// signal ended it, -1 when there is no such child.
int WaitProgram(pid_t child);

// A program started in a child process; a child still running when the
// object goes is killed and reaped.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // StartProgram; false when it could not.
  bool Start(const std::vector<std::string>& args, const LaunchOptions& options);
  bool Signal(int signal_number);
  // WaitProgram.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs the program with args (args[0] is the program) in directory, with
// the environment of the tests plus extra "NAME=value" entries (an entry
// "NAME=" with nothing after removes NAME), standard input /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory,
                      const std::vector<std::string>& extra_environment = {},
                      OutputTo output = OutputTo::File);

// The same with the child started as options say; their streams are the
// run's own.
ProgramRun RunProgram(const std::vector<std::string>& args, LaunchOptions options,
                      OutputTo output = OutputTo::File);

// The tests' environment with extra "NAME=value" entries put in (an entry
// "NAME=" with nothing after takes NAME out).
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);

// The kestovan binary built with the tests.
std::string KestovanBinary();
// The built program with args, run in directory with NO_COLOR set.
ProgramRun RunKestovanIn(const std::string& directory, const std::vector<std::string>& args);
