#include "run/options.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "report/presentation.h"
#include "report/run_lines.h"
#include "run/comment_file.h"
#include "run/help.h"
#include "run/long_options.h"
#include "state/settings.h"
#include "state/zip_format.h"

namespace {

// What one parse keeps from token to token; ParseArguments owns it.
struct ArgumentParse {
  PendingLongOption LongOption;
  // The first comment file named that loaded without giving a comment (it
  // begins with NUL); "" while there is none. A later comment file may
  // still give one; when none does, the run does not start.
  std::string CommentFileWithoutComment;
  // --strip is on the command line or in a variable: a comment file named
  // is an error, and is never read.
  bool StripGiven = false;
};

constexpr char VariablePrefix[] = "KESTOVAN";
constexpr int VariablePrefixLength = sizeof VariablePrefix - 1;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsKestovanVariable(const char* entry) {
  for (int i = 0; i < VariablePrefixLength; ++i) {
    // A NUL in the entry never equals a letter, so short entries fail here.
    if (AsciiUpper(entry[i]) != VariablePrefix[i]) return false;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int ParseBufstepNumber(const char* text) {
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulated as a magnitude, capped just past the int range.
  long long magnitude = 0;
  constexpr long long Cap = static_cast<long long>(INT_MAX) + 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > Cap) magnitude = Cap;
  }
  if (negative) return magnitude >= Cap ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// The /B number as ParseBufstepNumber reads it, and nothing after it.
bool IsWholeBufstepNumber(const char* text) {
  while (IsBlank(*text)) ++text;
  if (*text == '+' || *text == '-') ++text;
  if (*text < '0' || *text > '9') return false;
  while (*text >= '0' && *text <= '9') ++text;
  return *text == '\0';
}

// A token that could be a path or a switch (see KindOfToken) is a switch
// only when it is written as one: a switch character and one more, or /B
// and its number. Any other such token is a mistyped path (/data must
// never run as /D). Help brands nothing, so its letter keeps the looser
// rule (/help).
bool HasSwitchForm(const char* token) {
  if (token[1] == '\0' || token[2] == '\0') return true;
  char letter = AsciiUpper(token[1]);
  if (letter == '?' || letter == 'H') return true;
  if (letter == 'B') return IsWholeBufstepNumber(token + 2);
  return false;
}

// The words after "--" besides the run options: --help (the screen and
// then the long options, one line each; the short forms show the screen
// alone), and --exit-codes (also found before the parsing, see
// ParseArguments). --version is taken from the command line
// only, before anything runs; in a variable it would make every run a
// version print, so there it is an unknown switch.
int ApplyProgramOption(const char* token) {
  if (std::strcmp(token, "--help") == 0) {
    ShowHelp();
    ShowLongOptionLines();
    return ShowedHelp;
  }
  if (std::strcmp(token, "--exit-codes") == 0) {
    RunSettings.ExitCodes = 1;
    return 0;
  }
  return ReportError("Does not understand the switch:", token);
}

// True when one of the space-separated tokens is exactly word.
bool HasToken(const std::string& arguments, const std::string& word) {
  for (size_t at = 0; (at = arguments.find(word, at)) != std::string::npos; at += word.size()) {
    bool starts = at == 0 || arguments[at - 1] == ' ';
    size_t end = at + word.size();
    if (starts && (end == arguments.size() || arguments[end] == ' ')) return true;
  }
  return false;
}

int ApplySwitch(ArgumentParse* parse, const char* token) {
  if (token[0] == '-' && token[1] == '-') {
    int run_option = ApplyLongOption(&parse->LongOption, token);
    return run_option != NotLongOption ? run_option : ApplyProgramOption(token);
  }
  switch (AsciiUpper(token[1])) {
    case '?':
    case 'H':
      ShowHelp();
      return ShowedHelp;
    case 'B': {
      int bytes = ParseBufstepNumber(token + 2);
      if (bytes < SmallestBufstep || bytes > LargestBufstep) {
        return ReportError("Bufstep out of range.", "See documentation for more info.");
      }
      RunSettings.Bufstep = bytes;
      return 0;
    }
    case 'D':
      return 0;
    case 'I':
      RunSettings.IgnoreAttrib = 1;
      return 0;
    case 'O':
      RunSettings.OldTimeStamp = 1;
      return 0;
    case 'R':
      RunSettings.Reprocess = 1;
      return 0;
    case 'T':
      RunSettings.NoTimeStamp = 1;
      RunSettings.Reprocess = 1;
      return 0;
    case 'V':
      RunSettings.Verbose = 1;
      return 0;
    default:
      return ReportError("Does not understand the switch:", token);
  }
}

int ApplyDirectory(const char* token) {
  if (RunSettings.StartPathGiven) return 0;
  // A directory whose name fills the host's longest path leaves no room
  // for the separator, and nothing inside it could be named either.
  if (MakeDirectoryPrefix(token, RunSettings.StartPath, sizeof RunSettings.StartPath) < 0) {
    return ReportError("File or directory not found:", token);
  }
  RunSettings.StartPathGiven = 1;
  return 0;
}

int ApplyCommentFile(ArgumentParse* parse, const char* token) {
  if (parse->StripGiven) return ReportError("A strip takes no comment file:", token);
  if (CommentText.Length != 0) return 0;
  // The loader reports a failed read itself; a file it cannot open has
  // no message.
  if (LoadCommentFile(token) != 0) return 1;
  // Only the file that gives the comment is named in the header.
  if (CommentText.Length == 0) {
    if (parse->CommentFileWithoutComment.empty()) parse->CommentFileWithoutComment = token;
    return 0;
  }
  size_t length = std::strlen(token);
  if (length >= sizeof RunSettings.CommentFileName) length = sizeof RunSettings.CommentFileName - 1;
  std::memcpy(RunSettings.CommentFileName, token, length);
  RunSettings.CommentFileName[length] = '\0';
  return 0;
}

int ApplyPath(ArgumentParse* parse, const char* token) {
  unsigned attributes = 0;
  if (QueryPathAttributes(token, &attributes) != 0) {
    return ReportError("File or directory not found:", token);
  }
  if (attributes & DirectoryAttribute) return ApplyDirectory(token);
  return ApplyCommentFile(parse, token);
}

int ApplyArgumentIn(ArgumentParse* parse, const char* token) {
  if (IsSwitchToken(token)) return ApplySwitch(parse, token);
  return ApplyPath(parse, token);
}

}  // namespace

bool IsSwitchToken(const char* token) {
  TokenKind kind = KindOfToken(token);
  if (kind == SwitchIfInSwitchForm) return HasSwitchForm(token);
  return kind == SwitchToken;
}

int ApplyArgument(const char* token) {
  ArgumentParse parse;
  return ApplyArgumentIn(&parse, token);
}

int ParseArguments(int argc, const char* const* argv, const char* const* envp,
                   std::string* argument_string) {
  // Assembled once at start-up; the whole of every argument is kept, so
  // no token is ever cut.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    arguments += argv[i];
    arguments += ' ';
  }
  // Where the tokens of the variables begin.
  const size_t from_variables = arguments.size();
  for (const char* const* entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    if (!IsKestovanVariable(*entry)) continue;
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    arguments += equals + 1;
    arguments += ' ';
  }
  LogArgumentString(arguments.c_str());
  if (argument_string != nullptr) *argument_string = arguments;
  StartLongOptions();
  ArgumentParse parse;
  arguments += ' ';

  RunSettings.StartPathGiven = 0;
  CommentText.Length = 0;
  // Known before the first token, so that an error in an earlier token
  // still ends the run with its status.
  if (HasToken(arguments, "--exit-codes")) RunSettings.ExitCodes = 1;
  parse.StripGiven = HasToken(arguments, "--strip");
  int errors = 0;
  // Each token is cut out in place: its closing space becomes a NUL.
  char* cursor = arguments.data();
  while (errors == 0 && *cursor != '\0') {
    // Each argument ends in one space: a second one follows an empty
    // argument.
    bool after_empty = *cursor == ' ';
    while (*cursor == ' ') ++cursor;
    if (*cursor == '\0') break;
    char* token = cursor;
    while (*cursor != ' ' && *cursor != '\0') ++cursor;
    if (*cursor == ' ') *cursor++ = '\0';
    bool from_variable = static_cast<size_t>(token - arguments.data()) >= from_variables;
    int result = 0;
    if (LongOptionWantsValue(parse.LongOption)) {
      // A long option's value is the next argument, which may be empty.
      result = ApplyLongOptionValue(&parse.LongOption, after_empty ? "" : token, !from_variable);
    } else if (from_variable && IsSwitchToken(token) && TakenFromCommandLineOnly(token)) {
      // A variable never names a journal to write or to obey.
      result = ReportError("Does not understand the switch:", token);
    } else {
      result = ApplyArgumentIn(&parse, token);
    }
    if (result == ShowedHelp) return ShowedHelp;
    errors += result;
  }
  // The default comment file never stands in for one the user named.
  if (errors == 0 && CommentText.Length == 0 && !parse.CommentFileWithoutComment.empty()) {
    errors +=
        ReportError("Could not read from comment file:", parse.CommentFileWithoutComment.c_str());
  }
  if (errors == 0) errors += FinishLongOptions(&parse.LongOption);
  if (!RunSettings.StartPathGiven) std::strcpy(RunSettings.StartPath, DefaultStartPath);
  return errors;
}
