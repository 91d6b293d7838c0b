#pragma once

#include <string>
#include <vector>

// Where a program's standard output goes.
enum class OutputTo { File, Pipe, DevNull };

struct ProgramRun {
  int exit_code = -1;   // 128 + signal when a signal ended it
  std::string out;      // standard output (empty for DevNull)
  std::string err;      // standard error (a file: the console transcript)
};

// Runs the program with args (args[0] is the program) in directory, with
// the environment of the tests plus extra "NAME=value" entries (an entry
// "NAME=" with nothing after removes NAME), standard input /dev/null.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& directory,
                      const std::vector<std::string>& extra_environment = {},
                      OutputTo output = OutputTo::File);

// The tests' environment with extra "NAME=value" entries put in (an entry
// "NAME=" with nothing after takes NAME out).
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra);

// The kestovan binary built with the tests.
std::string KestovanBinary();
