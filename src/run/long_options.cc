/*
 * Turns the long options into fields of RunSettings, or into calls that add exclusions.
 * ParseArguments drives it token by token: ApplyLongOption sets a flag or takes a value after "=",
 * and otherwise notes in PendingLongOption what is still awaited. While LongOptionWantsValue is
 * true, the next token must go to ApplyLongOptionValue and not be parsed as an option.
 * FinishLongOptions comes last, because options may stand in any order and a conflict shows only
 * once all of them are in.
 */
#include "run/long_options.h"

#include <cstring>
#include <thread>

#include "brand/exclusions.h"
#include "report/presentation.h"
#include "run/options.h"
#include "state/settings.h"

namespace {

constexpr char JobsName[] = "--jobs";
constexpr char ReachName[] = "--reach";

constexpr char NeedsFileName[] = "Needs a file name:";

// Takes a name whole or not at all. The limit is the size of JournalPath whichever field target
// is, so a field passed here must be at least that large.
int SetPath(char* target, const char* name, const char* value) {
  size_t length = std::strlen(value);
  if (length == 0) return ReportError(NeedsFileName, name);
  if (length + 1 > sizeof RunSettings.JournalPath) {
    return ReportError("Does not understand the switch:", name);
  }
  // The extra byte is the closing NUL, already counted in the check above.
  std::memcpy(target, value, length + 1);
  return 0;
}

// The option named, its "=" part if any, or nullptr when token is not it.
const char* Matches(const char* token, const char* name) {
  size_t length = std::strlen(name);
  if (std::strncmp(token, name, length) != 0) return nullptr;
  // For the name "--journal", the token "--journal=a" gives "=a", "--journal" gives "" and
  // "--journals" gives nullptr. In the same way "--exclude" does not match "--exclude-from", so
  // the order of the two in ValueOptions does not matter.
  if (token[length] == '\0' || token[length] == '=') return token + length;
  return nullptr;
}

// The caller must have matched token against name already, since rest is read without a check for
// nullptr.
int TakesFile(PendingLongOption* pending, const char* token, const char* name, char* target) {
  const char* rest = Matches(token, name);
  if (*rest == '=') return SetPath(target, name, rest + 1);
  pending->Target = target;
  pending->Name = name;
  return 0;
}

// N of --jobs: a whole number from 1 to LargestJobs, or "auto".
int SetJobs(const char* value) {
  if (std::strcmp(value, "auto") == 0) {
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number of cores is not known; that becomes one
    // thread.
    RunSettings.Jobs = cores == 0 ? 1 : cores > LargestJobs ? LargestJobs : static_cast<int>(cores);
    return 0;
  }
  int jobs = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    // Testing jobs before the next digit is added keeps a long number from overflowing: with a
    // limit of 64, "6400" stops at its last digit, when jobs is 640. A stray character as in "4x"
    // also resets jobs to 0, which the range check below refuses, as it does an empty value.
    if (*c < '0' || *c > '9' || jobs > LargestJobs) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + (*c - '0');
  }
  if (jobs < 1 || jobs > LargestJobs)
    return ReportError("Does not understand the switch:", JobsName);
  RunSettings.Jobs = jobs;
  return 0;
}

// The reach of --reach: "full", or "default" for the search as without it.
int SetReach(const char* value) {
  if (std::strcmp(value, "full") == 0) {
    RunSettings.ReachFull = 1;
  } else if (std::strcmp(value, "default") == 0) {
    // Written out and not just left alone, so that a later "default" takes back an earlier "full".
    RunSettings.ReachFull = 0;
  } else {
    return ReportError("Does not understand the switch:", ReachName);
  }
  return 0;
}

// The switches that take no value, and the setting each one turns on.
struct FlagOption {
  const char* Name;
  int RunSettingsRecord::*Setting;
};
// These are compared with the whole token, so "--strip=1" matches no row and ends as an unknown
// switch.
constexpr FlagOption FlagOptions[] = {
    {"--dry-run", &RunSettingsRecord::DryRun},     {"--strip", &RunSettingsRecord::Strip},
    {"--skip-same", &RunSettingsRecord::SkipSame}, {"--list", &RunSettingsRecord::List},
    {"--areas", &RunSettingsRecord::Areas},
};

// Gives SetPath the one-argument form that ValueOption::Apply calls for.
int SetReportPath(const char* value) { return SetPath(RunSettings.ReportPath, "--report", value); }

// The options whose value goes to a function: --exclude, --exclude-from,
// --report.
struct ValueOption {
  const char* Name;
  int (*Apply)(const char*);
};
constexpr ValueOption ValueOptions[] = {
    {"--exclude", AddExclusion},
    {"--exclude-from", AddExclusionsFrom},
    {"--report", SetReportPath},
};

}  // namespace

void StartLongOptions() { ClearExclusions(); }

int ApplyLongOption(PendingLongOption* pending, const char* token) {
  for (const FlagOption& option : FlagOptions) {
    if (std::strcmp(token, option.Name) == 0) {
      RunSettings.*option.Setting = 1;
      return 0;
    }
  }
  for (const ValueOption& option : ValueOptions) {
    if (const char* rest = Matches(token, option.Name)) {
      if (*rest == '=') return option.Apply(rest + 1);
      pending->Value = option.Apply;
      pending->ValueName = option.Name;
      return 0;
    }
  }
  if (Matches(token, "--journal") != nullptr) {
    return TakesFile(pending, token, "--journal", RunSettings.JournalPath);
  }
  if (Matches(token, "--undo") != nullptr) {
    return TakesFile(pending, token, "--undo", RunSettings.UndoPath);
  }
  if (const char* rest = Matches(token, JobsName)) {
    if (*rest == '=') return SetJobs(rest + 1);
    pending->Jobs = true;
    return 0;
  }
  if (const char* rest = Matches(token, ReachName)) {
    if (*rest == '=') return SetReach(rest + 1);
    pending->Reach = true;
    return 0;
  }
  // Not an error yet: ApplySwitch goes on to try --help and --exit-codes, and reports the token
  // only if it is neither.
  return NotLongOption;
}

bool TakenFromCommandLineOnly(const char* token) {
  return Matches(token, "--journal") != nullptr || Matches(token, "--undo") != nullptr;
}

bool LongOptionWantsValue(const PendingLongOption& pending) {
  return pending.Target != nullptr || pending.Jobs || pending.Reach || pending.Value != nullptr;
}

int ApplyLongOptionValue(PendingLongOption* pending, const char* token, bool from_command_line) {
  if (pending->Value != nullptr) {
    // Copied out first, because the reset clears the pointer. The token is passed on as it is, so
    // after --exclude even "-V" is taken as the pattern.
    int (*apply)(const char*) = pending->Value;
    *pending = {};
    return apply(token);
  }
  if (pending->Jobs) {
    *pending = {};
    return SetJobs(token);
  }
  if (pending->Reach) {
    *pending = {};
    return SetReach(token);
  }
  char* target = pending->Target;
  const char* name = pending->Name;
  *pending = {};
  // A switch after the option is the user's next switch, not a file name
  // (--journal=-V names that file).
  if (!from_command_line || token[0] == '\0' || IsSwitchToken(token)) {
    // A token from a variable gets here when --journal or --undo is the last argument on the
    // command line; it is refused, not used as the file name.
    return ReportError(NeedsFileName, name);
  }
  return SetPath(target, name, token);
}

// An option still waiting is reported before any conflict, and the first error found is the only
// one printed.
int FinishLongOptions(PendingLongOption* pending) {
  if (pending->Value != nullptr) {
    const char* name = pending->ValueName;
    *pending = {};
    return ReportError("Does not understand the switch:", name);
  }
  if (pending->Jobs) {
    *pending = {};
    return ReportError("Does not understand the switch:", JobsName);
  }
  if (pending->Reach) {
    *pending = {};
    return ReportError("Does not understand the switch:", ReachName);
  }
  if (pending->Target != nullptr) {
    const char* name = pending->Name;
    *pending = {};
    return ReportError(NeedsFileName, name);
  }
  // A path counts as given when its first byte is not NUL, which holds because SetPath refuses
  // empty names. For example, --dry-run with --journal=a makes 2 and is an error.
  int given = (RunSettings.DryRun ? 1 : 0) + (RunSettings.JournalPath[0] ? 1 : 0) +
              (RunSettings.UndoPath[0] ? 1 : 0);
  if (given > 1) {
    return ReportError("These switches exclude one another:", "--dry-run --journal --undo");
  }
  // A list writes nothing, and an undo puts back what its journal says.
  if (RunSettings.List && (RunSettings.JournalPath[0] || RunSettings.UndoPath[0])) {
    return ReportError("These switches exclude one another:", "--list --journal --undo");
  }
  if (RunSettings.Strip && RunSettings.UndoPath[0]) {
    return ReportError("These switches exclude one another:", "--strip --undo");
  }
  if (RunSettings.Areas && RunSettings.Strip) {
    return ReportError("These switches exclude one another:", "--areas --strip");
  }
  // An undo walks its journal, not the tree.
  if (ExclusionsGiven() && RunSettings.UndoPath[0]) {
    return ReportError("These switches exclude one another:", "--exclude --undo");
  }
  if (RunSettings.Areas && RunSettings.UndoPath[0]) {
    return ReportError("These switches exclude one another:", "--areas --undo");
  }
  if (RunSettings.ReportPath[0] && RunSettings.UndoPath[0]) {
    return ReportError("These switches exclude one another:", "--report --undo");
  }
  return 0;
}
