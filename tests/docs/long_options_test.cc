// The long options come from one table: every "--word" the sources name is
// a row of it, and every row reaches the help, the manual page's synopsis,
// the Windows guide and the bash completion. The completion is tried in
// bash itself, and bash-completion finds it where the install puts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "run/long_option_table.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string SourceDir = KESTOVAN_SOURCE_DIR;

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (int i = 0; i < LongOptionRowCount; ++i) names.insert(LongOptionRows[i].Name);
  return names;
}

// The "--word"s in the string literals of a C++ source, comments left out.
std::set<std::string> LongOptionsInLiterals(const std::string& source) {
  std::string code = std::regex_replace(source, std::regex("//[^\n]*"), "");
  std::set<std::string> found;
  const std::regex literal(R"("(?:[^"\\\n]|\\.)*")");
  const std::regex option(R"((?:^|[" ])(--[a-z][a-z-]*))");
  for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
    std::string text = it->str();
    for (std::sregex_iterator o(text.begin(), text.end(), option); o != end; ++o) {
      found.insert((*o)[1].str());
    }
  }
  return found;
}

TEST(LongOptionTable, EveryOptionTheSourcesNameIsARowAndEveryRowIsTaken) {
  EXPECT_EQ(LongOptionsInLiterals("f(\"--a-b\"); // \"--not\"\nif (x == \"x --c\") g(\"--\");"),
            (std::set<std::string>{"--a-b", "--c"}));
  std::set<std::string> named;
  for (const auto& entry : fs::recursive_directory_iterator(SourceDir + "/src")) {
    if (entry.path().extension() != ".cc" || entry.path().filename() == "long_option_table.cc") {
      continue;
    }
    for (const std::string& name : LongOptionsInLiterals(ReadFile(entry.path().string()))) {
      named.insert(name);
    }
  }
  std::set<std::string> rows = TableNames();
  for (const std::string& name : named) {
    EXPECT_TRUE(rows.count(name)) << name << " is taken by the program but has no row in "
                                  << "src/run/long_option_table.cc";
  }
  for (const std::string& name : rows) {
    EXPECT_TRUE(named.count(name)) << name << " has a row but no source takes it";
  }
  EXPECT_EQ(rows.size(), static_cast<size_t>(LongOptionRowCount)) << "a name has two rows";
}

// The manual page's synopsis, the Windows guide and the README name every
// long option.
TEST(LongOptionTable, TheDocumentsNameEveryRow) {
  std::string manual = ReadFile(SourceDir + "/doc/kestovan.1");
  size_t from = manual.find(".SH SYNOPSIS\n");
  size_t to = manual.find(".SH ", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::string synopsis =
      std::regex_replace(manual.substr(from, to - from), std::regex(R"(\\-)"), "-");
  std::string guide = ReadFile(SourceDir + "/doc/windows.txt");
  std::string readme = ReadFile(SourceDir + "/README.md");
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& row = LongOptionRows[i];
    SCOPED_TRACE(row.Name);
    std::string with_value = std::string(row.Name) + (row.Value[0] ? " " : "") + row.Value;
    EXPECT_NE(synopsis.find(row.Name), std::string::npos) << synopsis;
    EXPECT_NE(guide.find(with_value), std::string::npos);
    EXPECT_NE(readme.find(row.Name), std::string::npos);
  }
}

std::string BuildDir() { return fs::path(KestovanBinary()).parent_path().string(); }

std::string SortedWords(std::string words) {
  std::vector<std::string> list;
  std::string word;
  words += ' ';
  for (char c : words) {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      list.push_back(word);
      word.clear();
    }
  }
  std::sort(list.begin(), list.end());
  std::string joined;
  for (const std::string& w : list) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// What the completion offers for the words of a command line (the last
// one the word being completed, split as bash splits it), sorted and
// joined by spaces, from a bash with nothing of the user's.
std::string Complete(const std::string& script, const std::string& directory,
                     const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& word : words) array += " " + ShellQuote(word);
  std::string program = "source " + ShellQuote(script) + " && COMP_WORDS=(" + array +
                        ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
                        " && _kestovan; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | "
                        "tr '\\n' ' '";
  std::string out = ShellOutput("cd " + ShellQuote(directory) +
                                " && env -i bash --norc --noprofile -c " + ShellQuote(program));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(BashCompletion, OffersSwitchesLongOptionsTheirValuesAndFiles) {
  std::string script = BuildDir() + "/completion/kestovan";
  ASSERT_TRUE(fs::exists(script)) << script;
  TempDir dir;
  WriteFile(dir / "run.jnl", "");
  WriteFile(dir / "rest.cmt", "");
  WriteFile(dir / "other file.cmt", "");
  MakeDirectory(dir / "zips");

  std::string names;
  for (int i = 0; i < LongOptionRowCount; ++i) names += std::string(" ") + LongOptionRows[i].Name;
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  std::vector<Case> cases = {
      {{"kestovan", "--"}, SortedWords(names)},
      {{"kestovan", "--j"}, "--jobs --journal"},
      {{"kestovan", "-"}, SortedWords("-V -I -R -O -T -B -h" + names)},
      // A word that begins with / is a switch or an absolute path.
      {{"kestovan", "/V"}, "/V"},
      {{"kestovan", "/I"}, "/I"},
      {{"kestovan", "/T", dir / "z"}, dir / "zips"},
      {{"kestovan", "z"}, "zips"},
      {{"kestovan", "zips", "r"}, "rest.cmt run.jnl"},
      {{"kestovan", "o"}, "other file.cmt"},
  };
  // Every option that takes a value, as the next word and after "=".
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& row = LongOptionRows[i];
    if (row.Value[0] == '\0') continue;
    if (row.Words[0] == '\0') {
      cases.push_back({{"kestovan", row.Name, "r"}, "rest.cmt run.jnl"});
      cases.push_back({{"kestovan", "zips", row.Name, "=", "ru"}, "run.jnl"});
    } else {
      cases.push_back({{"kestovan", row.Name, ""}, SortedWords(row.Words)});
      cases.push_back({{"kestovan", row.Name, "="}, SortedWords(row.Words)});
      std::string first(row.Words, std::strcspn(row.Words, " "));
      cases.push_back({{"kestovan", row.Name, "=", first}, first});
    }
  }
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += "[" + word + "]";
    SCOPED_TRACE(line);
    EXPECT_EQ(c.offered, Complete(script, dir.path(), c.words));
  }
}

// `cmake --install` puts the completion where bash-completion's loader
// looks: below the prefix's share/ (on XDG_DATA_DIRS, which holds
// /usr/local/share and /usr/share unless set) and below ~/.local/share.
TEST(BashCompletion, BashCompletionLoadsItFromTheInstall) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (!fs::exists(loader)) GTEST_SKIP() << "bash-completion is not installed";
  TempDir dir;
  std::string home = dir / "home";
  std::string prefix = dir / "prefix";
  struct Case {
    std::string prefix;
    std::string environment;
  };
  const Case cases[] = {
      {prefix, "HOME=" + ShellQuote(home) + " XDG_DATA_DIRS=" + ShellQuote(prefix + "/share")},
      {home + "/.local", "HOME=" + ShellQuote(home)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    ASSERT_EQ(RunShell("cmake --install " + ShellQuote(BuildDir()) + " --prefix " +
                       ShellQuote(c.prefix) + " >/dev/null"),
              0);
    EXPECT_EQ(ReadFile(c.prefix + "/share/bash-completion/completions/kestovan"),
              ReadFile(BuildDir() + "/completion/kestovan"));
    std::string program =
        "source " + loader + " && __load_completion kestovan && complete -p kestovan";
    EXPECT_EQ("complete -F _kestovan kestovan\n",
              ShellOutput("env -i " + c.environment + " bash --norc --noprofile -c " +
                          ShellQuote(program) + " 2>&1"));
    fs::remove_all(c.prefix);
  }
}

}  // namespace
