// The journal's promise, seen in the system calls of a real run under
// strace: the new journal's directory is flushed, and each archive's entry
// is written and flushed to stable storage, before that archive is touched,
// so that not even a power cut leaves an archive changed without its entry.
// The entries of a batch share one flush.

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

constexpr char SyncCalls[] = "trace=pwrite64,write,ftruncate,fdatasync,fsync,utimensat,fchmod";

// One call of the trace: its thread, its name, the path of the descriptor
// it was made on, whether the line starts it or ends it (a whole line
// does both), and for a write the names of the archives its bytes name
// (the entries it writes, one or a batch's).
struct TracedCall {
  std::string thread;
  std::string name;
  std::string path;
  bool starts = true;
  bool ends = true;
  std::set<std::string> archives;
  bool failed = false;  // it returned an error
};

// The archive names (letters, digits, underscores, then ".zip") in text.
std::set<std::string> NamedArchives(const std::string& text) {
  std::set<std::string> names;
  for (size_t at = text.find(".zip"); at != std::string::npos; at = text.find(".zip", at + 1)) {
    size_t from = at;
    while (from > 0 &&
           (isalnum(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '_')) {
      --from;
    }
    if (from < at) names.insert(text.substr(from, at + 4 - from));
  }
  return names;
}

std::vector<TracedCall> ReadTrace(const std::string& trace) {
  // Matched on the line's start only: the written bytes may be long.
  static const std::regex whole(R"(^(\d+) +(\w+)\(\d+<([^>]*)>)");
  static const std::regex resumed(R"(^(\d+) +<\.\.\. (\w+) resumed>.*)");
  std::vector<TracedCall> calls;
  // Each thread's unfinished call: its path and the archive it names.
  std::map<std::string, std::pair<std::string, std::set<std::string>>> open_call;
  for (const std::string& line : SplitLines(trace)) {
    std::smatch match;
    if (std::regex_match(line, match, resumed)) {
      const auto& started = open_call[match[1]];
      calls.push_back({match[1], match[2], started.first, false, true, started.second,
                       line.find(" = -1 ") != std::string::npos});
    } else if (std::regex_search(line.begin(), line.begin() + std::min<size_t>(line.size(), 4096),
                                 match, whole)) {
      bool unfinished = line.find("<unfinished ...>") != std::string::npos;
      std::set<std::string> archives = NamedArchives(line.substr(match[0].length()));
      if (unfinished) open_call[match[1]] = {match[3], archives};
      calls.push_back({match[1], match[2], match[3], true, !unfinished, archives,
                       !unfinished && line.find(" = -1 ") != std::string::npos});
    }
  }
  return calls;
}

bool IsArchive(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Makes the directory "journals" in dir: its real path (as the trace names
// it), empty when it cannot be had.
std::string JournalDirectoryIn(const std::string& dir) {
  MakeDirectory(dir + "/journals");
  char* real = realpath((dir + "/journals").c_str(), nullptr);
  if (real == nullptr) return "";
  std::string path = real;
  free(real);
  return path;
}

// What the order of calls shows: false with the reason when the promise
// breaks somewhere. An entry counts as flushed by a flush of the journal
// that starts after the entry's write has ended, once that flush ends
// without an error; one flush may cover the entries of many archives, of
// any thread.
::testing::AssertionResult EveryEntryIsFlushedFirst(const std::vector<TracedCall>& calls,
                                                    const std::string& journal,
                                                    const std::string& journal_directory) {
  bool header_flushed = false;
  bool directory_flushed = false;
  bool header_written = false;
  std::set<std::string> written;                          // archives whose entry's write has ended
  std::map<std::string, std::set<std::string>> flushing;  // thread: what its flush covers
  std::set<std::string> flushed;
  std::set<std::string> touched;
  for (const TracedCall& call : calls) {
    bool sync = call.name == "fdatasync" || call.name == "fsync";
    if (call.path == journal) {
      bool write = call.name == "pwrite64" || call.name == "write";
      if (write && call.ends) {
        if (call.archives.empty()) {
          header_written = true;
        } else {
          written.insert(call.archives.begin(), call.archives.end());
        }
      }
      if (sync && call.starts) flushing[call.thread] = written;
      if (sync && call.ends && !call.failed) {
        flushed.insert(flushing[call.thread].begin(), flushing[call.thread].end());
        if (header_written) header_flushed = true;
      }
      continue;
    }
    if (call.path == journal_directory && sync && call.ends && header_flushed) {
      directory_flushed = true;
      continue;
    }
    if (!IsArchive(call.path) || !call.starts || sync || call.name == "write") continue;
    if (!directory_flushed) {
      return ::testing::AssertionFailure() << call.path << " was touched (" << call.name
                                           << ") before the journal's directory was flushed";
    }
    if (flushed.count(BaseName(call.path)) == 0) {
      return ::testing::AssertionFailure()
             << call.path << " was touched (" << call.name << ") before its entry was flushed";
    }
    touched.insert(call.path);
  }
  if (touched.empty()) return ::testing::AssertionFailure() << "no archive was touched";
  return ::testing::AssertionSuccess() << touched.size() << " archives";
}

// Also where the flush of the first batch fails: its archives' entries
// are then written and flushed one by one, and every archive is branded.
TEST(JournalSync, EachEntryAndTheJournalsDirectoryAreFlushedBeforeItsArchiveIsTouched) {
  std::string strace = ProgramPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* jobs;
    bool batch_flush_fails;
  };
  for (const Case& test : {Case{"1", false}, Case{"4", false}, Case{"1", true}}) {
    std::string jobs = test.jobs;
    SCOPED_TRACE("--jobs " + jobs +
                 (test.batch_flush_fails ? ", the first batch's flush fails" : ""));
    TempDir dir;
    std::string tree = dir / "tree";
    MakeDirectory(tree);
    MakeDirectory(tree + "/sub");
    WriteFile(tree + "/KESTOVAN.CMT", "Kept before it is written");
    for (int i = 0; i < 12; ++i) {
      std::string name = (i % 3 == 0 ? "sub/" : "") + std::string("a") + std::to_string(i) + ".zip";
      WriteFile(tree + "/" + name,
                BuildZip({{"f.txt", std::string(40 + i, 'f')}}, std::string(i * 50, 'o')));
    }
    // A journal in a directory of its own, named without its directory.
    const std::string journal_directory = JournalDirectoryIn(dir.path());
    ASSERT_FALSE(journal_directory.empty());
    std::string journal = journal_directory + "/run.journal";
    std::string trace = dir / "trace";
    std::vector<std::string> command = {strace,   "-f", "-y",  "-qq", "-s",
                                        "100000", "-o", trace, "-e",  SyncCalls};
    // The header's flush is the first, the first batch's the second.
    if (test.batch_flush_fails) {
      command.insert(command.end(), {"-e", "inject=fdatasync:error=EIO:when=2"});
    }
    command.insert(command.end(), {KestovanBinary(), "-I", "--jobs", jobs, "--journal",
                                   "../journals/run.journal"});
    ProgramRun run = RunProgram(command, tree,
                                // The leak checker of a sanitizer build cannot run under strace.
                                {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(0, run.exit_code) << run.err;
    ASSERT_NE(std::string::npos, run.out.find("12 new files")) << run.out;
    EXPECT_TRUE(EveryEntryIsFlushedFirst(ReadTrace(ReadFile(trace)), journal, journal_directory));
  }
}

}  // namespace

namespace {

// The journal's flushes that ended without an error.
int JournalFlushes(const std::vector<TracedCall>& calls, const std::string& journal) {
  int flushes = 0;
  for (const TracedCall& call : calls) {
    if (call.path == journal && call.name == "fdatasync" && call.ends && !call.failed) ++flushes;
  }
  return flushes;
}

// A serial run's batch takes the archives of one directory after another,
// listed ahead, until it holds 1024 archives or 1 MiB of entries; each
// entry's flush still comes before its archive is touched.
TEST(JournalSync, ABatchTakesDirectoryAfterDirectoryUpToItsBoundsInArchivesAndBytes) {
  std::string strace = ProgramPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* what;
    int directories;
    int per_directory;
    int old_comment;
    int flushes;  // the header's, each batch's, the closing record's
  };
  const Case cases[] = {
      {"24 archives in 6 directories and their subdirectories: one batch", 6, 4, 10, 3},
      {"1100 archives: a batch of 1024, then the rest", 11, 100, 10, 4},
      {"100 archives with comments of 20,000 bytes: two batches of at most 1 MiB", 4, 25, 20000, 4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempDir dir;
    std::string tree = dir / "tree";
    MakeDirectory(tree);
    WriteFile(tree + "/KESTOVAN.CMT", "Kept before it is written");
    int count = 0;
    for (int d = 0; d < test.directories; ++d) {
      // Every other directory lies inside the one before it.
      std::string directory = tree + "/d" + std::to_string(d);
      if (d % 2 == 1) directory = tree + "/d" + std::to_string(d - 1) + "/s" + std::to_string(d);
      MakeDirectory(directory);
      for (int i = 0; i < test.per_directory; ++i, ++count) {
        WriteFile(directory + "/a" + std::to_string(count) + ".zip",
                  BuildZip({{"f.txt", std::string(40 + count % 7, 'f')}},
                           std::string(static_cast<size_t>(test.old_comment), 'o')));
      }
    }
    const std::string journal_directory = JournalDirectoryIn(dir.path());
    ASSERT_FALSE(journal_directory.empty());
    std::string journal = journal_directory + "/run.journal";
    std::string trace = dir / "trace";
    // Long enough for a whole batch's write.
    ProgramRun run =
        RunProgram({strace, "-f", "-y", "-qq", "-s", "8000000", "-o", trace, "-e", SyncCalls,
                    KestovanBinary(), "--journal", "../journals/run.journal"},
                   tree, {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(0, run.exit_code) << run.err;
    ASSERT_NE(std::string::npos, run.out.find(std::to_string(count) + " new files")) << run.out;
    std::vector<TracedCall> calls = ReadTrace(ReadFile(trace));
    EXPECT_TRUE(EveryEntryIsFlushedFirst(calls, journal, journal_directory));
    EXPECT_EQ(test.flushes, JournalFlushes(calls, journal));
  }
}

}  // namespace

namespace {

// A batch keeps its archives open from their look to their rewrite, so
// that each is opened once; under a limit of descriptors it keeps only as
// many as the limit leaves room for beside the listings ahead (and the
// other workers' claims), opening the rest again, and no open of the run
// is short of a descriptor: on one thread and on several.
TEST(JournalSync, ABatchKeepsOpenOnlyTheArchivesTheDescriptorsLeaveRoomFor) {
  std::string strace = ShellOutput("command -v strace 2>/dev/null");
  while (!strace.empty() && strace.back() == '\n') strace.pop_back();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* jobs;
    const char* limit;
    bool each_opened_once;
  };
  const Case cases[] = {
      // The machine's own limit, raised to its hard limit by the run.
      {"1", "true", true},           {"1", "ulimit -n 100", false}, {"1", "ulimit -n 200", false},
      {"4", "ulimit -n 100", false}, {"8", "ulimit -n 200", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string("--jobs ") + test.jobs + ", " + test.limit);
    TempDir dir;
    std::string tree = dir / "tree";
    MakeDirectory(tree);
    WriteFile(tree + "/KESTOVAN.CMT", "Kept open from the look");
    // One directory of many archives, then many of a few.
    int count = 0;
    MakeDirectory(tree + "/big");
    for (int i = 0; i < 300; ++i, ++count) {
      WriteFile(tree + "/big/b" + std::to_string(i) + ".zip",
                BuildZip({{"f.txt", std::string(10 + i % 30, 'f')}}, "old"));
    }
    for (int d = 0; d < 30; ++d) {
      std::string directory = tree + "/d" + std::to_string(d);
      MakeDirectory(directory);
      for (int i = 0; i < 6; ++i, ++count) {
        WriteFile(directory + "/a" + std::to_string(count) + ".zip",
                  BuildZip({{"f.txt", std::string(10 + count % 30, 'f')}}, "old"));
      }
    }
    MakeDirectory(dir / "journals");
    std::string trace = dir / "trace";
    ProgramRun run =
        RunProgram({"/bin/sh", "-c", std::string(test.limit) + " && exec \"$0\" \"$@\"", strace,
                    "-f", "-qq", "-o", trace, "-e", "trace=openat,open", KestovanBinary(), "--jobs",
                    test.jobs, "--journal", "../journals/run.journal"},
                   tree, {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(0, run.exit_code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(std::to_string(count) + " new files")) << run.out;
    std::map<std::string, int> opens;  // archive path: its opens for writing
    int short_of_descriptors = 0;
    for (const std::string& line : SplitLines(ReadFile(trace))) {
      if (line.find("EMFILE") != std::string::npos) ++short_of_descriptors;
      size_t name_end = line.find(".zip\", O_RDWR");
      if (name_end == std::string::npos) continue;
      size_t name_start = line.rfind('"', name_end);
      ++opens[line.substr(name_start + 1, name_end + 4 - name_start - 1)];
    }
    EXPECT_EQ(0, short_of_descriptors);
    // The names are unique in the tree.
    EXPECT_EQ(static_cast<size_t>(count), opens.size());
    int opened_once = 0;
    for (const auto& archive : opens) opened_once += archive.second == 1 ? 1 : 0;
    if (test.each_opened_once) {
      EXPECT_EQ(count, opened_once);
    } else {
      // Some kept, the rest opened again.
      EXPECT_GT(opened_once, 0);
      EXPECT_LT(opened_once, count);
    }
  }
}

}  // namespace
