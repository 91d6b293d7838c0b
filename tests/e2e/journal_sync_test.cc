// The journal's promise, seen in the system calls of a real run under
// strace: the new journal's directory is flushed, and each archive's entry
// is written and flushed to stable storage, before that archive is touched,
// so that not even a power cut leaves an archive changed without its entry.

#include <gtest/gtest.h>
#include <stdlib.h>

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
// it was made on, and whether the line starts it or ends it (a whole line
// does both).
struct TracedCall {
  std::string thread;
  std::string name;
  std::string path;
  bool starts = true;
  bool ends = true;
};

std::vector<TracedCall> ReadTrace(const std::string& trace) {
  static const std::regex whole(R"(^(\d+) +(\w+)\(\d+<([^>]*)>.*)");
  static const std::regex resumed(R"(^(\d+) +<\.\.\. (\w+) resumed>.*)");
  std::vector<TracedCall> calls;
  std::map<std::string, std::string> open_path;  // thread: the path of its unfinished call
  for (const std::string& line : SplitLines(trace)) {
    std::smatch match;
    if (std::regex_match(line, match, resumed)) {
      calls.push_back({match[1], match[2], open_path[match[1]], false, true});
    } else if (std::regex_match(line, match, whole)) {
      bool unfinished = line.find("<unfinished ...>") != std::string::npos;
      if (unfinished) open_path[match[1]] = match[3];
      calls.push_back({match[1], match[2], match[3], true, !unfinished});
    }
  }
  return calls;
}

bool IsArchive(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
}

// What the order of calls shows: false with the reason when the promise
// breaks somewhere.
::testing::AssertionResult EveryEntryIsFlushedFirst(const std::vector<TracedCall>& calls,
                                                    const std::string& journal,
                                                    const std::string& journal_directory,
                                                    bool one_thread) {
  bool directory_flushed = false;
  int flushed_records = 0;  // header included
  bool written_since_flush = false;
  std::set<std::string> touched;
  for (const TracedCall& call : calls) {
    bool sync = call.name == "fdatasync" || call.name == "fsync";
    if (call.path == journal) {
      if ((call.name == "pwrite64" || call.name == "write") && call.starts)
        written_since_flush = true;
      if (sync && call.ends && written_since_flush) {
        ++flushed_records;
        written_since_flush = false;
      }
      continue;
    }
    if (call.path == journal_directory && sync && call.ends && flushed_records > 0) {
      directory_flushed = true;
      continue;
    }
    if (!IsArchive(call.path) || !call.starts || call.name == "fdatasync" || call.name == "fsync" ||
        call.name == "write") {
      continue;
    }
    if (!directory_flushed) {
      return ::testing::AssertionFailure() << call.path << " was touched (" << call.name
                                           << ") before the journal's directory was flushed";
    }
    if (touched.insert(call.path).second) {
      if (flushed_records < 1 + static_cast<int>(touched.size())) {
        return ::testing::AssertionFailure()
               << call.path << " was touched (" << call.name << ") with " << flushed_records - 1
               << " entries flushed for " << touched.size() << " archives";
      }
      if (one_thread && written_since_flush) {
        return ::testing::AssertionFailure()
               << call.path << " was touched before its entry was flushed";
      }
    }
  }
  if (touched.empty()) return ::testing::AssertionFailure() << "no archive was touched";
  return ::testing::AssertionSuccess() << touched.size() << " archives";
}

TEST(JournalSync, EachEntryAndTheJournalsDirectoryAreFlushedBeforeItsArchiveIsTouched) {
  std::string strace = ShellOutput("command -v strace 2>/dev/null");
  while (!strace.empty() && strace.back() == '\n') strace.pop_back();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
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
    MakeDirectory(dir / "journals");
    char* real = realpath((dir / "journals").c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    std::string journal_directory = real;
    free(real);
    std::string journal = journal_directory + "/run.journal";
    std::string trace = dir / "trace";
    ProgramRun run =
        RunProgram({strace, "-f", "-y", "-qq", "-o", trace, "-e", SyncCalls, KestovanBinary(), "-I",
                    "--jobs", jobs, "--journal", "../journals/run.journal"},
                   tree,
                   // The leak checker of a sanitizer build cannot run under strace.
                   {"NO_COLOR=1", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(0, run.exit_code) << run.err;
    ASSERT_NE(std::string::npos, run.out.find("12 new files")) << run.out;
    EXPECT_TRUE(EveryEntryIsFlushedFirst(ReadTrace(ReadFile(trace)), journal, journal_directory,
                                         std::string(jobs) == "1"));
  }
}

}  // namespace
