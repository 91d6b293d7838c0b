/*
 * Lets TakeHostArguments adjust the arguments before RunKestovan reads them and gives the exit
 * status.
 */
#include "platform/program_arguments.h"
#include "run/driver.h"

int main(int argc, char** argv, char** envp) {
  TakeHostArguments(&argc, &argv, &envp);
  return RunKestovan(argc, argv, envp);
}
