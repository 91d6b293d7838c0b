#pragma once

// Start-up: program path, banner, log, arguments, default comment, probe.
// Returns the number of errors counted, or ShowedHelp.
int StartUp(int argc, const char* const* argv, const char* const* envp);
// One whole run from start-up to the summary; the exit code, always 0.
int RunKestovan(int argc, const char* const* argv, const char* const* envp);
// The header line, "\r\n%s ZIP files. Comment from %s%s%s%s\r\n", with the
// comment file name as given; at most size bytes with the NUL.
void ComposeHeaderLine(const char* comment_file_name, char* out, int size);
