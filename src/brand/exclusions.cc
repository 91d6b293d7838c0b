/*
 * Decides which directories and archives a walk leaves out, by matching their display names
 * against a list of glob patterns. AddExclusion checks and stores one pattern, and
 * AddExclusionsFrom feeds it the lines of a file. The walk's questions go through AnyMatches,
 * which gives each pattern a Matcher of its own until one fits. With an empty list they are
 * answered before any name is worked out.
 */
#include "brand/exclusions.h"

#include <string.h>

#include <vector>

#include "platform/files.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "report/colors.h"
#include "report/presentation.h"
#include "report/results.h"
#include "state/settings.h"

namespace {

#if defined(_WIN32)
constexpr bool CaseBlind = true;
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr bool CaseBlind = false;
bool IsSeparator(char c) { return c == '/'; }
#endif

// Pattern is kept without its trailing separators; DirectoriesOnly remembers that there were some.
// "build//" is stored as "build" with the flag set.
struct Exclusion {
  std::string Pattern;
  bool DirectoriesOnly = false;
};
// The run's patterns: set by the parse (StartLongOptions clears them
// first) and only read after it, by every thread of the walk, as the run's
// settings are; so they are the process's, like RunSettings.
std::vector<Exclusion> Exclusions;

// The largest --exclude-from file read; a longer one is refused rather
// than read in part.
constexpr int64_t LargestExclusionFile = 1 << 20;

// Folds ASCII letters only; other bytes compare as they are.
char Folded(char c) {
  if (CaseBlind && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool SameCharacter(char a, char b) {
  if (IsSeparator(a)) return IsSeparator(b);
  return Folded(a) == Folded(b);
}

// The class at pattern[at] ("[" first): whether c is in it, and *end the
// index after its "]". False with *end == at when the class has no "]":
// the "[" is then a character of its own.
bool InClass(const std::string& pattern, size_t at, char c, size_t* end) {
  size_t i = at + 1;
  bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  // A "]" in first place is a member, not the end: "[]a]" holds "]" and "a". A "-" just before the
  // closing "]" is a member too, so "[a-]" holds "a" and "-".
  for (; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 3;
    } else {
      i += 1;
    }
    char folded = Folded(c);
    // Both tests count where case is ignored: "B" is in "[a-c]" only when folded, while "_" is in
    // "[A-z]" only unfolded, since folding narrows that range to a-z.
    if ((c >= low && c <= high) || (folded >= Folded(low) && folded <= Folded(high))) found = true;
  }
  if (i >= pattern.size()) {
    *end = at;
    return false;
  }
  *end = i + 1;
  return found != negated;
}

// Backtracking matcher; failed states are remembered so that no pattern
// takes more than pattern size times name size steps.
class Matcher {
 public:
  // Keeps references, so both strings must outlive the matcher. The table has a cell for each pair
  // of positions, ends included: 3 * 4 = 12 for "ab" and "abc".
  Matcher(const std::string& pattern, const std::string& name)
      : pattern_(pattern), name_(name), failed_((pattern.size() + 1) * (name.size() + 1), 0) {}

  bool Match(size_t p, size_t n) {
    size_t start_p = p, start_n = n;
    if (Failed(p, n)) return false;
    bool result = Step(p, n);
    // Only failures need remembering, as a success returns straight up through every caller.
    if (!result) failed_[start_p * (name_.size() + 1) + start_n] = 1;
    return result;
  }

 private:
  bool Failed(size_t p, size_t n) const { return failed_[p * (name_.size() + 1) + n] != 0; }

  bool Step(size_t p, size_t n) {
    const size_t P = pattern_.size(), N = name_.size();
    while (p < P) {
      char c = pattern_[p];
      if (c == '*') {
        if (p + 1 < P && pattern_[p + 1] == '*') {
          size_t q = p + 2;
          while (q < P && pattern_[q] == '*') ++q;
          // "**/" stands for no level as well.
          if (q < P && IsSeparator(pattern_[q]) && Match(q + 1, n)) return true;
          // Unlike the single "*" below, this run goes on across separators.
          for (size_t k = n; k <= N; ++k) {
            if (Match(q, k)) return true;
          }
          return false;
        }
        for (size_t k = n; k <= N; ++k) {
          if (Match(p + 1, k)) return true;
          if (k < N && IsSeparator(name_[k])) break;
        }
        return false;
      }
      // Stars were dealt with above and may stand for nothing, so "a*" still matches "a"; anything
      // else needs a character.
      if (n == N) return false;
      if (c == '?') {
        if (IsSeparator(name_[n])) return false;
      } else if (c == '[') {
        size_t end = p;
        bool in = InClass(pattern_, p, name_[n], &end);
        if (end != p) {
          // The separator test is needed for negated classes, since "[!a]" would otherwise take a
          // "/".
          if (!in || IsSeparator(name_[n])) return false;
          p = end;
          ++n;
          continue;
        }
        if (!SameCharacter(c, name_[n])) return false;
      } else if (!SameCharacter(c, name_[n])) {
        return false;
      }
      ++p;
      ++n;
    }
    // The whole name must be used up: "ab" does not match "abc".
    return n == N;
  }

  const std::string& pattern_;
  const std::string& name_;
  std::vector<unsigned char> failed_;
};

bool AnyMatches(const char* name, bool directory) {
  // A directory's prefix ends in a separator, which stored patterns lack.
  std::string shown(name);
  while (!shown.empty() && IsSeparator(shown.back())) shown.pop_back();
  for (const Exclusion& exclusion : Exclusions) {
    if (exclusion.DirectoriesOnly && !directory) continue;
    if (ExclusionMatches(exclusion.Pattern, shown)) return true;
  }
  return false;
}

constexpr char ExclusionSwitch[] = "--exclude";

}  // namespace

bool ExclusionMatches(const std::string& pattern, const std::string& name) {
  Matcher matcher(pattern, name);
  return matcher.Match(0, 0);
}

int AddExclusion(const char* pattern) {
  size_t length = strlen(pattern);
  // The added 1 is for the terminating NUL.
  if (length == 0 || length + 1 > PathBufferSize) {
    return ReportError("Does not understand the switch:", ExclusionSwitch);
  }
  // A display name never begins with a separator or the current directory.
  bool dot_first = pattern[0] == '.' && IsSeparator(pattern[1]);
  if (IsSeparator(pattern[0]) || dot_first) {
    return ReportError("Exclusion can never match a name as shown:", pattern);
  }
  Exclusion exclusion;
  exclusion.Pattern.assign(pattern, length);
  while (!exclusion.Pattern.empty() && IsSeparator(exclusion.Pattern.back())) {
    exclusion.Pattern.pop_back();
    exclusion.DirectoriesOnly = true;
  }
  Exclusions.push_back(std::move(exclusion));
  return 0;
}

int AddExclusionsFrom(const char* path) {
  OwnedFile file(OpenToRead(path));
  if (!file.IsOpen()) return ReportError("Could not read the exclusion file:", path);
  std::string text;
  char block[4096];
  int64_t offset = 0;
  for (;;) {
    int64_t got = ReadAt(file.Get(), offset, block, sizeof block);
    // Tested before the append, so text stays within the limit; a file of exactly 1048576 bytes is
    // accepted.
    if (got < 0 || offset + got > LargestExclusionFile) {
      return ReportError("Could not read the exclusion file:", path);
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
    offset += got;
  }
  file.Close();
  size_t at = 0;
  int errors = 0;
  // Stops at the first bad line; patterns added before it stay in the list.
  while (at < text.size() && errors == 0) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // AddExclusion takes a C string, so a NUL would silently cut the pattern short.
    if (line.find('\0') != std::string::npos) {
      errors += ReportError("Could not read the exclusion file:", path);
      break;
    }
    errors += AddExclusion(line.c_str());
  }
  return errors;
}

void ClearExclusions() { Exclusions.clear(); }

bool ExclusionsGiven() { return !Exclusions.empty(); }

bool ArchiveExcluded(const char* full_path) {
  if (Exclusions.empty()) return false;
  return AnyMatches(DisplayName(full_path), false);
}

bool DirectoryExcluded(const char* prefix) {
  if (Exclusions.empty()) return false;
  return AnyMatches(DisplayName(prefix), true);
}

void ShowExcludedDirectory(const char* prefix) {
  const char* name = DisplayName(prefix);
  // An empty display name would leave the line without a name, so the prefix is shown instead.
  if (*name == '\0') name = prefix;
  ShowNamedLine(LineWords{"Excluded directory", NormalColor}, name);
}
