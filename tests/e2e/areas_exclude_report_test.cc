// --areas, --exclude / --exclude-from and --report on a tree of real
// archives: three areas below the start directory (one whose comment file
// cannot be used), an excluded incoming folder and excluded archive
// patterns. Each archive carries its own area's comment (zipfile and
// Info-ZIP), the excluded ones stay to the byte and the nanosecond, the
// log has the documented lines, eight threads give the serial lines and
// report, a journalled run is undone in every area, and the report read
// by Python's json says what the log says, archive by archive, with the
// exact bytes of a name that is not UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "brand/exclusions.h"
#include "support/archive.h"
#include "support/file_state.h"
#include "support/log_lines.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

const char RunComment[] = "The Lantern BBS\r\n";
const char MirrorComment[] = "Mirror section\r\n";
const char RetroComment[] = "Retro collection\r\n";
const std::string OddName = "mirror/caf\xe9.zip";  // Latin-1, not UTF-8

void ExpectSameFile(const FileState& was, const FileState& now, const std::string& name) {
  EXPECT_TRUE(was.bytes == now.bytes) << name << ": bytes differ";
  EXPECT_EQ(was.seconds, now.seconds) << name;
  EXPECT_EQ(was.nanoseconds, now.nanoseconds) << name;
}

const std::vector<ZipEntry> Entries = {{"a.txt", std::string(2000, 'a')}, {"b.txt", "bravo"}};

// Every archive of the tree and the comment a run gives it ("" for one
// left alone: excluded, or in the area whose comment file is refused).
const std::map<std::string, std::string>& Expected() {
  static const std::map<std::string, std::string> expected = {
      {"GAMES.ZIP", RunComment},
      {"OLD.tmp.zip", ""},       // excluded by pattern
      {"incoming/NEW.ZIP", ""},  // excluded folder
      {"incoming/deeper/NEWER.ZIP", ""},
      {"mirror/M1.ZIP", MirrorComment},
      {"mirror/sub/M2.ZIP", MirrorComment},
      {"mirror/sub/X.tmp.zip", ""},  // excluded by pattern
      {OddName, MirrorComment},
      {"mirror/retro/R1.ZIP", RetroComment},
      {"mirror/retro/deep/R2.ZIP", RetroComment},
      {"bbs/B1.ZIP", ""},  // its area's comment file is refused
      {"bbs/incoming/B2.ZIP", ""},
  };
  return expected;
}

bool Excluded(const std::string& name) {
  return name.find(".tmp.") != std::string::npos || name.rfind("incoming/", 0) == 0;
}

// The tree, in dir/tree, every archive with a last-write time to the
// nanosecond, and the run's comment file and exclusion file beside it.
class Tree {
 public:
  Tree() {
    root_ = dir_ / "tree";
    for (const char* sub : {"", "/incoming", "/incoming/deeper", "/mirror", "/mirror/sub",
                            "/mirror/retro", "/mirror/retro/deep", "/bbs", "/bbs/incoming"}) {
      MakeDirectory(root_ + sub);
    }
    for (const auto& [name, comment] : Expected()) {
      WriteZipWithPython(Path(name), Entries, "old comment of " + name);
      EXPECT_EQ(0, RunShell("touch -d '2011-04-05 10:20:31.123456789' " + ShellQuote(Path(name))));
    }
    WriteFile(Path("mirror/KESTOVAN.CMT"), MirrorComment);
    WriteFile(Path("mirror/retro/kestovan.cmt"), RetroComment);
    // A comment with an end record signature in it is refused.
    WriteFile(Path("bbs/Kestovan.Cmt"), std::string("Bad\r\nPK\x05\x06 inside\r\n"));
    WriteFile(dir_ / "run.cmt", RunComment);
    WriteFile(dir_ / "exclusions.txt",
              "# the folders and archives not to touch\r\n\r\n**/*.tmp.zip\r\n\nincoming/\n");
    for (const auto& [name, comment] : Expected()) originals_[name] = StateOf(Path(name));
  }

  std::string Dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Outside(const std::string& name) const { return dir_ / name; }
  const FileState& Original(const std::string& name) const { return originals_.at(name); }

 private:
  TempDir dir_;
  std::string root_;
  std::map<std::string, FileState> originals_;
};

// What the report says, read with Python's json: per archive "words\tname"
// with the name's exact bytes (from its hex field where it has one), and
// its other fields; per directory "directory\tname"; the run's counters.
std::string ReportView(const std::string& report) {
  return ShellOutput(
      "python3 -c '\n"
      "import json, sys\n"
      "out = sys.stdout.buffer\n"
      "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
      "    o = json.loads(line)\n"
      "    name = bytes.fromhex(o[\"name_hex\"]) if \"name_hex\" in o else o.get(\"name\", "
      "\"\").encode()\n"
      "    if o[\"type\"] == \"archive\":\n"
      "        b, a = o[\"before\"], o[\"after\"]\n"
      "        facts = [o[\"result\"], o[\"shown\"], o[\"comment_length_before\"], "
      "o[\"comment_length_after\"],\n"
      "                 b and b[\"size\"], a and a[\"size\"], b and b[\"nanoseconds\"], a and "
      "a[\"nanoseconds\"],\n"
      "                 b and a and b[\"inode\"] == a[\"inode\"], o.get(\"area\")]\n"
      "        out.write(o[\"words\"].encode() + b\"\\t\" + name + b\"\\t\" + "
      "json.dumps(facts).encode() + b\"\\n\")\n"
      "    elif o[\"type\"] == \"run\":\n"
      "        out.write(json.dumps([o[\"branded\"], o[\"problems\"], o[\"other_errors\"], "
      "o[\"stopped\"]]).encode() + b\"\\n\")\n"
      "' " +
      ShellQuote(report));
}

std::vector<std::string> Arguments(const std::string& extra = "") {
  std::vector<std::string> args = {"tree",           "run.cmt",        "/V",        "--areas",
                                   "--exclude-from", "exclusions.txt", "--exclude", "incoming"};
  if (!extra.empty()) args.push_back(extra);
  return args;
}

TEST(AreasEndToEnd, EachAreaGetsItsCommentAndExcludedArchivesStayAsTheyWere) {
  Tree tree;
  ProgramRun run = RunKestovanIn(
      tree.Dir(), {"tree", "run.cmt", "/V", "--areas", "--exclude-from", "exclusions.txt",
                   "--exclude", "incoming", "--report", "report.jsonl", "--exit-codes"});
  EXPECT_EQ(2, run.exit_code) << run.err;  // the refused area fails the run
  for (const auto& [name, comment] : Expected()) {
    if (comment.empty()) {
      ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)), name);
      continue;
    }
    EXPECT_EQ(comment, PythonZipComment(tree.Path(name))) << name;
    // Info-ZIP shows the comment's line ends as the host's.
    EXPECT_EQ(std::regex_replace(comment, std::regex("\r\n"), "\n"), UnzipComment(tree.Path(name)))
        << name;
    EXPECT_TRUE(PythonReadsEntries(tree.Path(name), Entries)) << name;
  }

  std::vector<std::string> lines = RunLogLines(run.out);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const auto& [name, comment] : Expected()) {
    bool refused = name.rfind("bbs/", 0) == 0;
    EXPECT_EQ(!comment.empty(), has("Branded OK:\t" + name)) << name;
    EXPECT_EQ(refused, has("Area comment refused:\t" + name)) << name;
    if (Excluded(name)) {
      EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) {
                                            return l.find(name) != std::string::npos;
                                          }))
          << name;
    }
  }
  // The top incoming folder matches both patterns, the one in bbs only the
  // file's "incoming/", which matches the top level alone.
  EXPECT_TRUE(has("Excluded directory:\tincoming/"));
  EXPECT_TRUE(has("ERROR: Comment holds a ZIP signature: bbs/Kestovan.Cmt"));
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                          "ERROR: Comment holds a ZIP signature: bbs/Kestovan.Cmt"));
  // Each area's comment once, right before its first archive's line.
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  std::string log = run.out;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(1u, count("Comment used: Mirror section"));
  EXPECT_EQ(1u, count("Comment used: Retro collection"));
  EXPECT_EQ(1u, count("Comment used: The Lantern BBS"));
  size_t mirror = static_cast<size_t>(at("Comment used: Mirror section"));
  size_t retro = static_cast<size_t>(at("Comment used: Retro collection"));
  ASSERT_LT(mirror + 1, lines.size());
  ASSERT_LT(retro + 1, lines.size());
  EXPECT_EQ(0u, lines[mirror + 1].rfind("Branded OK:\tmirror/", 0)) << lines[mirror + 1];
  EXPECT_EQ(std::string::npos, lines[mirror + 1].find("retro/"));
  EXPECT_EQ(0u, lines[retro + 1].rfind("Branded OK:\tmirror/retro/", 0)) << lines[retro + 1];
  // No archive of an area is shown before its comment.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("\tmirror/") == std::string::npos) continue;
    EXPECT_LT(lines[i].find("\tmirror/retro/") != std::string::npos ? retro : mirror, i)
        << lines[i];
  }
  EXPECT_TRUE(has("6 new files (0 Mb) branded in T seconds. [R]")) << run.out;
  EXPECT_TRUE(has("There were problems in 0 files. (3 other errors)")) << run.out;

  // The report, archive by archive, as the log has it.
  std::vector<std::string> view = SplitLines(ReportView(tree.Outside("report.jsonl")));
  std::vector<std::string> from_log;
  for (const std::string& line : lines) {
    size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::string words = line.substr(0, tab);
    if (words == "Branded OK" || words == "Area comment refused") {
      from_log.push_back(words + "\t" + line.substr(tab + 2));
    }
  }
  std::vector<std::string> from_report;
  for (const std::string& line : view) {
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    size_t second_tab = trimmed.find('\t', trimmed.find('\t') + 1);
    if (second_tab != std::string::npos) from_report.push_back(trimmed.substr(0, second_tab));
  }
  EXPECT_EQ(from_log, from_report);
  // The name that is not UTF-8 comes back to the byte.
  EXPECT_NE(std::find(from_report.begin(), from_report.end(), "Branded OK\t" + OddName),
            from_report.end());
  ASSERT_FALSE(view.empty());
  EXPECT_EQ("[6, 0, 3, false]", view.back().substr(0, view.back().find('\n')));
  // A branded archive: the old comment's length, the new one's, the sizes
  // and the mark's whole second, the same file.
  std::string m1 = "Branded OK\tmirror/M1.ZIP\t";
  auto m1_line = std::find_if(view.begin(), view.end(),
                              [&](const std::string& l) { return l.rfind(m1, 0) == 0; });
  ASSERT_NE(view.end(), m1_line);
  int64_t old_size = static_cast<int64_t>(tree.Original("mirror/M1.ZIP").bytes.size());
  int64_t new_size = static_cast<int64_t>(StateOf(tree.Path("mirror/M1.ZIP")).bytes.size());
  std::string old_length = std::to_string(std::string("old comment of mirror/M1.ZIP").size());
  std::string want = "[0, true, " + old_length + ", " + std::to_string(sizeof MirrorComment - 1) +
                     ", " + std::to_string(old_size) + ", " + std::to_string(new_size) +
                     ", 123456789, 0, true, \"tree/mirror/KESTOVAN.CMT\"]";
  EXPECT_EQ(m1 + want, m1_line->substr(0, m1_line->find('\n')));
}

TEST(JobsAreas, EightThreadsGiveTheSerialLinesReportAndArchives) {
  Tree serial;
  Tree parallel;
  std::vector<std::string> args = Arguments();
  args.push_back("--report=report.jsonl");
  ProgramRun one = RunKestovanIn(serial.Dir(), args);
  args.push_back("--jobs");
  args.push_back("8");
  ProgramRun eight = RunKestovanIn(parallel.Dir(), args);
  EXPECT_EQ(RunLogLines(one.out), RunLogLines(eight.out));
  EXPECT_EQ(ReportView(serial.Outside("report.jsonl")),
            ReportView(parallel.Outside("report.jsonl")));
  // The two trees' archives were made at different times: each is
  // compared with its own original.
  for (const auto& [name, comment] : Expected()) {
    bool serial_kept = ReadFile(serial.Path(name)) == serial.Original(name).bytes;
    bool parallel_kept = ReadFile(parallel.Path(name)) == parallel.Original(name).bytes;
    EXPECT_EQ(comment.empty(), serial_kept) << name;
    EXPECT_EQ(comment.empty(), parallel_kept) << name;
    if (!comment.empty()) {
      EXPECT_EQ(comment, PythonZipComment(parallel.Path(name))) << name;
    }
  }
}

TEST(JobsAreas, AJournalledRunOnOneAndEightThreadsIsUndoneInEveryArea) {
  // Serial, and on eight threads, whose entries of different areas come
  // in any order.
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    Tree tree;
    std::vector<std::string> args = Arguments(jobs);
    args.push_back("--journal=run.journal");
    ProgramRun run = RunKestovanIn(tree.Dir(), args);
    ASSERT_EQ(MirrorComment, PythonZipComment(tree.Path("mirror/M1.ZIP"))) << run.err;
    ASSERT_EQ(RetroComment, PythonZipComment(tree.Path("mirror/retro/R1.ZIP")));
    ProgramRun undo = RunKestovanIn(tree.Dir(), {"--undo", "run.journal", "--exit-codes"});
    EXPECT_EQ(0, undo.exit_code) << undo.err;
    EXPECT_NE(std::string::npos, undo.err.find("6 files restored")) << jobs << undo.err;
    for (const auto& [name, comment] : Expected()) {
      ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)), name);
    }
  }
}

TEST(AreasEndToEnd, ADryRunAndAListUseEachAreasCommentAndWriteNothing) {
  Tree tree;
  // A first run brands, so that the list then finds each area's comment.
  RunKestovanIn(tree.Dir(), Arguments("/R"));
  std::map<std::string, FileState> branded;
  for (const auto& [name, comment] : Expected()) branded[name] = StateOf(tree.Path(name));
  ProgramRun list = RunKestovanIn(tree.Dir(), Arguments("--list"));
  std::vector<std::string> lines = RunLogLines(list.out);
  for (const char* name : {"GAMES.ZIP", "mirror/M1.ZIP", "mirror/retro/deep/R2.ZIP"}) {
    bool found = false;
    for (const std::string& line : lines)
      found |= line.rfind(std::string("This comment:\t") + name + "\t", 0) == 0;
    EXPECT_TRUE(found) << name << "\n" << list.out;
  }
  ProgramRun dry = RunKestovanIn(tree.Dir(), Arguments("--dry-run"));
  EXPECT_NE(std::string::npos, dry.out.find("Area comment refused:\tbbs/B1.ZIP")) << dry.out;
  ProgramRun same =
      RunKestovanIn(tree.Dir(), {"tree", "run.cmt", "/R", "--areas", "--skip-same", "--dry-run"});
  EXPECT_EQ(std::string::npos, same.out.find("Would be branded:\tmirror/")) << same.out;
  for (const auto& [name, comment] : Expected()) {
    ExpectSameFile(branded[name], StateOf(tree.Path(name)), name);
  }
}

// Options that cannot be taken: the error line's words, and nothing in the
// tree touched.
struct RefusedCase {
  std::vector<std::string> args;
  std::string words;
};

TEST(ExcludeEndToEnd, PatternsThatCanNeverMatchAndOptionsThatExcludeOneAnotherStopTheRun) {
  Tree tree;
  WriteFile(tree.Outside("taken.jsonl"), "not ours");
  const RefusedCase cases[] = {
      {{"--exclude", "/tree/incoming"},
       "ERROR: Exclusion can never match a name as shown: /tree/incoming"},
      {{"--exclude=./incoming"}, "ERROR: Exclusion can never match a name as shown: ./incoming"},
      {{"--exclude"}, "ERROR: Does not understand the switch: --exclude"},
      {{"--exclude-from", "missing.txt"}, "ERROR: Could not read the exclusion file: missing.txt"},
      {{"--report", "taken.jsonl"}, "ERROR: Report file already exists: taken.jsonl"},
      {{"--areas", "--strip"}, "ERROR: These switches exclude one another: --areas --strip"},
  };
  for (const RefusedCase& refused : cases) {
    // A strip takes no comment file.
    bool strip =
        std::find(refused.args.begin(), refused.args.end(), "--strip") != refused.args.end();
    std::vector<std::string> args = {"tree", "--exit-codes"};
    if (!strip) args.push_back("run.cmt");
    args.insert(args.end(), refused.args.begin(), refused.args.end());
    ProgramRun run = RunKestovanIn(tree.Dir(), args);
    EXPECT_EQ(1, run.exit_code) << refused.words;
    EXPECT_NE(std::string::npos, run.out.find(refused.words)) << run.out;
  }
  EXPECT_EQ("not ours", ReadFile(tree.Outside("taken.jsonl")));
  for (const auto& [name, comment] : Expected()) {
    ExpectSameFile(tree.Original(name), StateOf(tree.Path(name)), name);
  }
}

// The glob rule on POSIX, where only "/" separates and case counts.
struct GlobCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(ExcludeMatching, GlobsMatchTheWholeDisplayName) {
  const GlobCase cases[] = {
      {"incoming", "incoming", true},
      {"incoming", "sub/incoming", false},
      {"*/incoming", "sub/incoming", true},
      {"*/incoming", "a/b/incoming", false},
      {"**/incoming", "incoming", true},
      {"**/incoming", "a/b/incoming", true},
      {"**", "a/b/c.zip", true},
      {"a/**/c.zip", "a/c.zip", true},
      {"a/**/c.zip", "a/x/y/c.zip", true},
      {"a**", "ab/c", true},
      {"*.zip", "GAMES.zip", true},
      {"*.zip", "GAMES.ZIP", false},
      {"*.zip", "sub/GAMES.zip", false},
      {"?.zip", "a.zip", true},
      {"?.zip", "ab.zip", false},
      {"a?b", "a/b", false},
      {"[abc]*.zip", "b1.zip", true},
      {"[!abc]*.zip", "b1.zip", false},
      {"[^abc]*.zip", "d1.zip", true},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[]]x", "]x", true},
      {"[ab", "[ab", true},
      {"a[/]b", "a/b", false},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(c.matches, ExclusionMatches(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
  }
}

}  // namespace
