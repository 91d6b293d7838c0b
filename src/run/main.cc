#include "run/driver.h"

int main(int argc, char** argv, char** envp) {
  return RunKestovan(argc, argv, envp);
}
