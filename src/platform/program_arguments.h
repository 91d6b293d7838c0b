#pragma once

// Gives the program its arguments and environment as UTF-8 text. Where the
// host hands them to main in another encoding, *argc, *argv and *envp are
// replaced by converted copies that live as long as the program; where it
// hands them over as they are, nothing changes.
void TakeHostArguments(int* argc, char*** argv, char*** envp);
