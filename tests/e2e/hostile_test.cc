// Trees built to trip the program up: hostile names, paths at and past the
// longest one the host takes, links, special files, directories and
// archives that change under the walk, a read-only file system. Every
// case ends in order (exit 0, the summary) and changes nothing outside
// the tree.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brand/walk.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/limits.h"
#include "report/console.h"
#include "state/comment_text.h"
#include "state/counters.h"
#include "state/settings.h"
#include "state/stop.h"
#include "support/archive.h"
#include "support/child.h"
#include "support/pass_through_files.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/temp_dir.h"

namespace {

constexpr char Comment[] = "Hostile trees do not win";

std::string SampleArchive(const std::string& tag) {
  return BuildZip({{"f.txt", "data of " + tag}, {"g.bin", std::string(300, 'g')}}, "old comment");
}

// Every entry below root (links not followed) with its kind, bytes, size,
// last-write and status-change times to the nanosecond.
std::map<std::string, std::string>* snapshot_target = nullptr;
bool snapshot_change_time = true;
int SnapshotEntry(const char* path, const struct stat* status, int, struct FTW*) {
  std::string state =
      std::to_string(status->st_mode) + " " + std::to_string(status->st_mtim.tv_sec) + "." +
      std::to_string(status->st_mtim.tv_nsec) + " " + std::to_string(status->st_size);
  if (snapshot_change_time) {
    state += " changed " + std::to_string(status->st_ctim.tv_sec) + "." +
             std::to_string(status->st_ctim.tv_nsec);
  }
  if (S_ISREG(status->st_mode)) state += " " + Hex(ReadFile(path));
  if (S_ISLNK(status->st_mode)) {
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target);
    if (length > 0) state += " -> " + std::string(target, static_cast<size_t>(length));
  }
  (*snapshot_target)[path] = state;
  return 0;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  snapshot_target = &entries;
  nftw(root.c_str(), SnapshotEntry, 16, FTW_PHYS);
  snapshot_target = nullptr;
  return entries;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// rm -rf without a shell; a link is removed itself.
void RemoveAll(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) chmod(path.c_str(), 0755);
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void ExpectOrderlyEnd(const ProgramRun& run) {
  EXPECT_EQ(0, run.exit_code);
  EXPECT_TRUE(run.err.find(" branded in ") != std::string::npos ||
              run.err.find("No files branded!") != std::string::npos)
      << run.err;
}

// Every archive in paths through zipfile in one process; "" when all are
// sound and carry Comment.
std::string ReadersRefuse(const std::vector<std::string>& paths) {
  TempDir scratch;
  std::string list;
  for (const std::string& path : paths) list += path + '\0';
  WriteFile(scratch / "list", list);
  std::string tool = std::string(KESTOVAN_SOURCE_DIR) + "/tests/support/zip_batch_check.py";
  std::string output = ShellOutput("python3 " + ShellQuote(tool) + " " + Hex(Comment) + " < " +
                                   ShellQuote(scratch / "list") + " 2>&1");
  if (output.find("bad ") == std::string::npos && output.find("extra ") == std::string::npos &&
      output.find("checked " + std::to_string(paths.size())) != std::string::npos) {
    return "";
  }
  return output;
}

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(Tree());
    MakeDirectory(Outside());
    WriteFile(Tree("KESTOVAN.CMT"), Comment);
    WriteFile(Outside("victim.zip"), SampleArchive("outside"));
    WriteFile(Outside("victim.txt"), "a file outside the tree\n");
    MakeDirectory(Outside("nested"));
    WriteFile(Outside("nested/deep.zip"), SampleArchive("outside nested"));
    outside_before_ = Snapshot(Outside());
  }
  void TearDown() override {
    EXPECT_TRUE(Snapshot(Outside()) == outside_before_) << "something outside the tree changed";
    snapshot_change_time = true;
  }

  std::string Tree(const std::string& relative = "") const { return dir_ / ("tree/" + relative); }
  std::string Outside(const std::string& relative = "") const {
    return dir_ / ("outside/" + relative);
  }
  ProgramRun Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {KestovanBinary(), "-V"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, Tree());
  }

  TempDir dir_;
  std::map<std::string, std::string> outside_before_;
};

TEST_F(HostileTest, HostileNamesAreBrandedAndNeverReachTheConsoleAsCodes) {
  const std::vector<std::string> names = {
      "%n%n%n%n.zip",
      "%s%s%s%s%99999999d.zip",
      "100%.zip",
      "\x1b[2J\x1b]0;title\x07.zip",
      "new\nline.zip",
      "carriage\rreturn.zip",
      "back\b\b\bspace.zip",
      "tab\there.zip",
      "del\x7f.zip",
      "\xff\xfe invalid utf-8 \xc3.zip",
      "Caf\xc3\xa9.ZIP",
      "-V.zip",
      ".hidden.zip",
  };
  MakeDirectory(Tree("%s%n dir \x1b[31m"));
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(Tree(name));
  paths.push_back(Tree("%s%n dir \x1b[31m/inner %x.zip"));
  std::map<std::string, std::string> before;
  for (const std::string& path : paths) {
    before[path] = SampleArchive(path);
    WriteFile(path, before[path]);
  }

  ProgramRun run = Run();
  ExpectOrderlyEnd(run);
  for (const std::string& path : paths) {
    SCOPED_TRACE(Hex(path));
    EXPECT_TRUE(ReadFile(path) == WithEndComment(before[path], Comment));
  }
  EXPECT_EQ("", ReadersRefuse(paths));
  EXPECT_NE(std::string::npos, run.err.find(std::to_string(paths.size()) + " new files"));
  // The transcript holds glyphs, never a control code but its line ends.
  for (unsigned char byte : run.err) {
    ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "control code " << int(byte) << " on the console";
  }
  // The log has every name's own bytes but its control bytes, which are '?'.
  for (std::string name : names) {
    for (char& byte : name) {
      if (static_cast<unsigned char>(byte) < 0x20 || byte == '\x7f') byte = '?';
    }
    EXPECT_NE(std::string::npos, run.out.find("Branded OK:\t" + name)) << Hex(name);
  }
}

// Directory names of 250 bytes; level n's prefix is "./" plus n of them.
constexpr int NameLength = 250;
std::string LevelName(int level) {
  return std::string(NameLength - 3, 'd') + std::to_string(100 + level);
}
int PrefixLength(int levels) { return 2 + levels * (NameLength + 1); }

// Opens the directory levels below tree (creating them when make is set).
int OpenLevel(const std::string& tree, int levels, bool make) {
  int directory = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= levels && directory >= 0; ++level) {
    if (make) mkdirat(directory, LevelName(level).c_str(), 0755);
    int next = openat(directory, LevelName(level).c_str(), O_RDONLY | O_DIRECTORY);
    close(directory);
    directory = next;
  }
  return directory;
}

void WriteAt(int directory, const std::string& name, const std::string& bytes) {
  int file = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0) << name;
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(file, bytes.data(), bytes.size()));
  close(file);
}

std::string ReadAtLevel(int directory, const std::string& name) {
  int file = openat(directory, name.c_str(), O_RDONLY);
  if (file < 0) return "<missing>";
  std::string bytes = ReadRest(file);
  close(file);
  return bytes;
}

TEST_F(HostileTest, PathsAtAndPastTheLongestOneAreHandledOrPassedBy) {
  // The deepest level whose archives can still be named in a buffer of
  // PathBufferSize bytes, its terminating NUL included.
  int deepest = 1;
  while (PrefixLength(deepest + 1) + 6 < PathBufferSize) ++deepest;
  int room = PathBufferSize - 1 - PrefixLength(deepest);  // name bytes that still fit
  ASSERT_GE(room, 10);
  struct Placed {
    int level;
    std::string name;
    bool fits;
  };
  std::vector<Placed> placed = {
      {deepest / 2, "middle.zip", true},
      {deepest, std::string(static_cast<size_t>(room - 4), 'f') + ".zip", true},
      {deepest, std::string(static_cast<size_t>(room - 3), 'g') + ".zip", false},
      {deepest, std::string(static_cast<size_t>(room + 20), 'h') + ".zip", false},
      {deepest + 1, "beyond.zip", false},
      {deepest + 2, "far beyond.zip", false},
  };
  int bottom = OpenLevel(Tree(), deepest + 2, true);
  ASSERT_GE(bottom, 0);
  close(bottom);
  for (const Placed& p : placed) {
    int directory = OpenLevel(Tree(), p.level, false);
    WriteAt(directory, p.name, SampleArchive(p.name));
    close(directory);
  }

  ProgramRun run = Run();
  ExpectOrderlyEnd(run);
  for (const Placed& p : placed) {
    SCOPED_TRACE("level " + std::to_string(p.level) + ", name of " + std::to_string(p.name.size()));
    int directory = OpenLevel(Tree(), p.level, false);
    std::string now = ReadAtLevel(directory, p.name);
    close(directory);
    std::string before = SampleArchive(p.name);
    EXPECT_TRUE(now == (p.fits ? WithEndComment(before, Comment) : before));
  }
  EXPECT_NE(std::string::npos, run.err.find("2 new files")) << run.err;
}

TEST_F(HostileTest, LinksAreNeverFollowed) {
  std::string inside = SampleArchive("inside");
  WriteFile(Tree("real.zip"), inside);
  MakeDirectory(Tree("sub"));
  ASSERT_EQ(0, symlink(".", Tree("loop").c_str()));
  ASSERT_EQ(0, symlink("../sub", Tree("sub/up").c_str()));
  ASSERT_EQ(0, symlink("self", Tree("self").c_str()));
  ASSERT_EQ(0, symlink(Outside().c_str(), Tree("outside dir").c_str()));
  ASSERT_EQ(0, symlink(Outside().c_str(), Tree("outside.zip").c_str()));
  ASSERT_EQ(0, symlink(Outside("victim.zip").c_str(), Tree("linked.zip").c_str()));
  ASSERT_EQ(0, symlink(Outside("nested").c_str(), Tree("sub/nested").c_str()));
  ASSERT_EQ(0, symlink("../../outside/victim.zip", Tree("sub/relative.zip").c_str()));
  // The probe file planted as links to a file outside.
  ASSERT_EQ(0, symlink(Outside("victim.txt").c_str(), Tree("Kestovan.TMP").c_str()));
  ASSERT_EQ(0, symlink(Outside("victim.txt").c_str(), Tree("sub/Kestovan.TMP").c_str()));

  ProgramRun run = Run();
  ExpectOrderlyEnd(run);
  EXPECT_TRUE(ReadFile(Tree("real.zip")) == WithEndComment(inside, Comment));
  EXPECT_NE(std::string::npos, run.err.find("1 new file ")) << run.err;
  // Started inside sub, whose probe file is a link too.
  ProgramRun from_sub =
      RunProgram({KestovanBinary(), "-V", Tree("sub"), Tree("KESTOVAN.CMT")}, dir_.path());
  ExpectOrderlyEnd(from_sub);
}

TEST_F(HostileTest, TheProbeFileNeverCutsAHardLinkedFile) {
  ASSERT_EQ(0, link(Outside("victim.txt").c_str(), Tree("Kestovan.TMP").c_str()));
  // The probe takes another name and leaves the planted one alone, so the
  // target keeps its link count and with it every time.
  outside_before_ = Snapshot(Outside());
  ProgramRun run = Run();
  ExpectOrderlyEnd(run);
  EXPECT_EQ("a file outside the tree\n", ReadFile(Outside("victim.txt")));
}

TEST_F(HostileTest, SpecialFilesNamedZipAreNeverOpened) {
  ASSERT_EQ(0, mkfifo(Tree("fifo.zip").c_str(), 0644));
  MakeDirectory(Tree("sub"));
  ASSERT_EQ(0, mkfifo(Tree("sub/Kestovan.TMP").c_str(), 0644));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = Tree("socket.zip");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address));
  bool devices = mknod(Tree("null.zip").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                 mknod(Tree("zero.zip").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (!devices) std::cout << "[ NOTE     ] mknod refused (not root?): device nodes not tried\n";
  WriteFile(Tree("real.zip"), SampleArchive("real"));

  ProgramRun run = Run();
  ProgramRun from_sub =
      RunProgram({KestovanBinary(), "-V", Tree("sub"), Tree("KESTOVAN.CMT")}, dir_.path());
  close(listener);
  ExpectOrderlyEnd(run);
  ExpectOrderlyEnd(from_sub);
  EXPECT_TRUE(ReadFile(Tree("real.zip")) == WithEndComment(SampleArchive("real"), Comment));
  // With /V every archive handed on has a result line; these have none.
  for (const char* name : {"fifo.zip", "socket.zip", "null.zip", "zero.zip"}) {
    EXPECT_EQ(std::string::npos, run.out.find(name)) << name << " was handed on\n" << run.out;
  }
  // The FIFO planted as the probe file was never opened (the run would
  // have hung), and the probe took another name.
}

TEST_F(HostileTest, AReadOnlyFileSystemIsLeftAlone) {
  if (RunShell("command -v unshare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no unshare on this host";
  // A mount namespace of its own needs the right to mount (CAP_SYS_ADMIN);
  // where that is refused, as in many containers even to root, a user
  // namespace that maps this user to root may still grant one.
  std::string unshare = "unshare -m --propagation private";
  if (RunShell(unshare + " true 2>/dev/null") != 0) unshare = "unshare -r -m --propagation private";
  if (RunShell(unshare + " true 2>/dev/null") != 0) {
    GTEST_SKIP() << "this host grants no private mount namespace (no CAP_SYS_ADMIN here, and no "
                    "user namespaces): read-only file system not tried";
  }
  MakeDirectory(dir_ / "source");
  MakeDirectory(dir_ / "source/sub");
  WriteFile(dir_ / "source/KESTOVAN.CMT", Comment);
  WriteFile(dir_ / "source/a.zip", SampleArchive("a"));
  WriteFile(dir_ / "source/sub/b.zip", SampleArchive("b"));
  MakeDirectory(dir_ / "mount");
  // Only a refused mount is a reason not to try; once it mounts, every
  // later step of the script must work.
  if (RunShell(unshare + " mount -t tmpfs tmpfs " + ShellQuote(dir_ / "mount") + " 2>/dev/null") !=
      0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here: read-only file system not tried";
  }
  // Inside its own mount namespace: a tmpfs filled from source, remounted
  // read-only, the run, then every file compared with its source.
  std::string script =
      "set -e; mount -t tmpfs tmpfs \"$1\"; cp -a \"$2\"/. \"$1\"/; mount -o remount,ro \"$1\"; "
      "cd \"$1\"; set +e; \"$3\" -V >\"$4/out\" 2>\"$4/err\"; echo $? >\"$4/code\"; "
      "cd /; for f in a.zip sub/b.zip KESTOVAN.CMT; do cmp -s \"$1/$f\" \"$2/$f\" || echo \"$f\"; "
      "done "
      ">\"$4/changed\"; ls -A \"$1\" >\"$4/listing\"";
  std::string command = unshare + " sh -c " + ShellQuote(script) + " sh " +
                        ShellQuote(dir_ / "mount") + " " + ShellQuote(dir_ / "source") + " " +
                        ShellQuote(KestovanBinary()) + " " + ShellQuote(dir_.path());
  ASSERT_EQ(0, RunShell(command)) << "the read-only mount's script failed";
  ASSERT_TRUE(FileExists(dir_ / "code"));
  EXPECT_EQ("0\n", ReadFile(dir_ / "code"));
  std::string err = ReadFile(dir_ / "err");
  EXPECT_NE(std::string::npos, err.find("No files branded!")) << err;
  EXPECT_NE(std::string::npos, ReadFile(dir_ / "out").find("Access denied:\ta.zip"));
  EXPECT_EQ("", ReadFile(dir_ / "changed"));
  EXPECT_EQ("KESTOVAN.CMT\na.zip\nsub\n", ReadFile(dir_ / "listing"));
}

// In-process: the walk with a keyboard whose poll changes the tree.
class ActingKeyboard : public Keyboard {
 public:
  bool KeyWaiting() override {
    if (++polls == act_at && action) action();
    return false;
  }
  int ReadKey() override { return -1; }
  int polls = 0;
  int act_at = 0;
  std::function<void()> action;
};

// In-process: files whose archive open first changes the file.
class ChangingFiles : public PassThroughFiles {
 public:
  ArchiveHandle OpenArchive(DirectoryHandle directory, const char* path) override {
    if (change) change(path);
    return PassThroughFiles::OpenArchive(directory, path);
  }
  std::function<void(const char*)> change;
};

class HostileWalk : public HostileTest {
 protected:
  void SetUp() override {
    HostileTest::SetUp();
    ResetRunState();
    ConsoleStartupOn(&grid_);
  }
  void TearDown() override {
    ResetRunState();
    HostileTest::TearDown();
  }
  int Walk() {
    RunCounters = {};
    AbortRequested = 0;
    RunSettings = {};
    CommentText = {};
    strcpy(CommentText.Text, Comment);
    CommentText.Length = static_cast<int>(strlen(Comment));
    RunSettings.IgnoreAttrib = 1;
    RunSettings.Reprocess = 1;
    return WalkDirectory(Tree().c_str());
  }
  GridScreen grid_{120, 40};
};

TEST_F(HostileWalk, DirectoriesThatVanishOrTurnIntoLinksUnderTheWalk) {
  const std::vector<std::string> archives = {"top.zip", "a/1.zip",   "a/2.zip", "a/x/3.zip",
                                             "b/4.zip", "b/y/5.zip", "c/6.zip"};
  const std::vector<std::string> directories = {"a", "a/x", "b", "b/y", "c"};
  // Read-only archives, branded with /I: their attributes are changed by
  // path, which must not be led outside either.
  auto read_only = [](const std::string& a) { return a == "a/2.zip" || a == "a/x/3.zip"; };
  auto make_tree = [&] {
    for (const std::string& d : directories) {
      RemoveAll(Tree(d));
      RemoveAll(Tree(d + ".moved"));
    }
    for (const std::string& d : directories) ASSERT_EQ(0, mkdir(Tree(d).c_str(), 0755));
    for (const std::string& a : archives) {
      chmod(Tree(a).c_str(), 0644);
      WriteFile(Tree(a), SampleArchive(a));
      if (read_only(a)) chmod(Tree(a).c_str(), 0444);
    }
  };
  // What the poll does to a directory of the tree.
  struct Change {
    const char* what;
    std::function<void(const std::string&)> apply;
  };
  std::string outside = Outside();
  const std::vector<Change> changes = {
      {"removed", [](const std::string& d) { RemoveAll(d); }},
      {"made unreadable", [](const std::string& d) { chmod(d.c_str(), 0); }},
      {"replaced by a file",
       [](const std::string& d) {
         RemoveAll(d);
         WriteFile(d, "now a file\n");
       }},
      {"replaced by a link out of the tree",
       [outside](const std::string& d) {
         RemoveAll(d);
         symlink(outside.c_str(), d.c_str());
       }},
      {"swapped for a link to a copy outside",
       [this](const std::string& d) {
         // The copy outside holds archives of the same names.
         std::string victim = d.substr(Tree().size());
         RemoveAll(d);
         symlink(Outside("mirror/" + victim).c_str(), d.c_str());
       }},
      {"moved away, a link to a copy outside in its place",
       [this](const std::string& d) {
         // The walk's open listing goes on in the moved directory.
         std::string victim = d.substr(Tree().size());
         RemoveAll(d + ".moved");
         rename(d.c_str(), (d + ".moved").c_str());
         symlink(Outside("mirror/" + victim).c_str(), d.c_str());
       }},
  };
  // A mirror outside with every name the tree has.
  for (const std::string& d : directories) MakeDirectory(Outside("mirror/" + d));
  for (const std::string& a : archives) {
    WriteFile(Outside("mirror/" + a), SampleArchive("mirror " + a));
    if (read_only(a)) chmod(Outside("mirror/" + a).c_str(), 0444);
  }
  outside_before_ = Snapshot(Outside());

  ActingKeyboard counting;
  make_tree();
  UseKeyboard(&counting);
  ASSERT_EQ(0, Walk());
  int polls = counting.polls;
  ASSERT_GE(polls, static_cast<int>(archives.size()));

  // Root lists a directory whatever its mode: the walk that meets an
  // unreadable one runs as nobody, in a child, on a tree nobody owns.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0711));
  int cases = 0;
  int unreadable_met = 0;
  for (const Change& change : changes) {
    const bool as_nobody = std::string(change.what) == "made unreadable";
    for (const char* victim : {"a", "a/x", "b/y"}) {
      for (int at = 1; at <= polls; ++at) {
        SCOPED_TRACE(std::string(change.what) + ": " + victim + " at poll " + std::to_string(at));
        make_tree();
        ActingKeyboard keyboard;
        keyboard.act_at = at;
        std::string path = Tree(victim);
        keyboard.action = [&] { change.apply(path); };
        UseKeyboard(&keyboard);
        auto branded_now = [&] {
          int branded = 0;
          for (const std::string& a : archives) {
            std::string now = FileExists(Tree(a)) ? ReadFile(Tree(a)) : "";
            if (now == WithEndComment(SampleArchive(a), Comment)) ++branded;
          }
          return branded;
        };
        ++cases;
        if (as_nobody) {
          ASSERT_TRUE(GiveTreeToNobody(Tree()));
          ChildOptions options;
          options.as_nobody = true;
          // 1: the walk failed; 2: more archives branded than counted;
          // 10: done, 11: done and an unreadable directory reported.
          int code = InChild(
              [&] {
                if (Walk() != 0) return 1;
                if (branded_now() > RunCounters.BrandedCount) return 2;
                return RunCounters.OtherErrorCount > 0 ? 11 : 10;
              },
              options);
          EXPECT_TRUE(code == 10 || code == 11) << "the child ended with " << code;
          if (code == 11) ++unreadable_met;
        } else {
          EXPECT_EQ(0, Walk());
          EXPECT_LE(branded_now(), RunCounters.BrandedCount);
        }
        std::map<std::string, std::string> outside_now = Snapshot(Outside());
        for (const auto& [outside_path, state] : outside_now) {
          EXPECT_EQ(outside_before_[outside_path], state)
              << "the walk reached outside the tree: " << outside_path;
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(unreadable_met, 0) << "no walk met a directory it could not list";
  RecordProperty("tree_changes", cases);
}

TEST_F(HostileWalk, AnArchiveThatChangesBetweenListingAndOpen) {
  std::string original = BuildZip({{"f.txt", "grows or shrinks"}}, std::string(100, 'o'));
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  };
  const std::vector<Case> cases = {
      {"grows by junk",
       [](const std::string& p) { WriteFile(p, ReadFile(p) + std::string(5000, 'j')); }},
      {"grows by a fake record",
       [](const std::string& p) {
         WriteFile(p, ReadFile(p) + std::string("PK\x05\x06", 4) + std::string(18, '\0'));
       }},
      {"grows past the searched tail",
       [](const std::string& p) { WriteFile(p, ReadFile(p) + std::string(30000, 'j')); }},
      {"shrinks into the record",
       [](const std::string& p) {
         std::string bytes = ReadFile(p);
         WriteFile(p, bytes.substr(0, bytes.size() - 110));
       }},
      {"shrinks to its signature",
       [](const std::string& p) { WriteFile(p, ReadFile(p).substr(0, 4)); }},
      {"shrinks to nothing", [](const std::string& p) { WriteFile(p, ""); }},
      {"turns into a FIFO",
       [](const std::string& p) {
         unlink(p.c_str());
         mkfifo(p.c_str(), 0644);
       }},
      {"turns into a link outside",
       [this](const std::string& p) {
         unlink(p.c_str());
         symlink(Outside("victim.zip").c_str(), p.c_str());
       }},
      {"turns into a directory",
       [](const std::string& p) {
         unlink(p.c_str());
         mkdir(p.c_str(), 0755);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunShell("rm -rf " + ShellQuote(Tree("a.zip")));
    WriteFile(Tree("a.zip"), original);
    std::string changed;
    ChangingFiles files;
    files.change = [&](const char* path) {
      c.change(path);
      struct stat status;
      changed =
          lstat(path, &status) == 0 && S_ISREG(status.st_mode) ? ReadFile(path) : "<not a file>";
      files.change = nullptr;
    };
    UseFiles(&files);
    EXPECT_EQ(0, Walk());
    UseFiles(nullptr);
    struct stat status;
    ASSERT_EQ(0, lstat(Tree("a.zip").c_str(), &status));
    if (!S_ISREG(status.st_mode)) {
      EXPECT_EQ(0, RunCounters.BrandedCount);
      continue;
    }
    std::string now = ReadFile(Tree("a.zip"));
    if (RunCounters.BrandedCount == 1) {
      // Consistent with the file as it was opened, not as it was listed.
      int64_t record =
          static_cast<int64_t>(now.size()) - 22 - static_cast<int64_t>(strlen(Comment));
      ASSERT_GE(record, 0);
      EXPECT_EQ(record, LastEndRecordOffset(now));
      EXPECT_TRUE(now.compare(0, static_cast<size_t>(record) + 20, changed, 0,
                              static_cast<size_t>(record) + 20) == 0);
      EXPECT_EQ("", ReadersRefuse({Tree("a.zip")}));
    } else {
      EXPECT_TRUE(now == changed) << "a failed branding changed the file";
    }
  }
}

// Runs the program in tree with /V through a shell that first sets
// limits (ulimit arguments), as nobody when the tests run as root: root
// lists every directory whatever its mode.
ProgramRun RunLimited(const std::string& tree, const std::string& limits, bool as_nobody) {
  std::vector<std::string> args;
  for (const char* arg : {"/bin/sh", "-c", "ulimit $0 && exec \"$@\""}) args.push_back(arg);
  args.push_back(limits.empty() ? "-c 0" : limits);
  args.push_back(KestovanBinary());
  args.push_back("-V");
  LaunchOptions options;
  options.directory = tree;
  options.as_nobody = as_nobody;
  return RunProgram(args, options);
}

int CountOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// A directory the user may not list is shown, logged and counted, never
// passed by in silence; the rest of the tree is branded.
TEST_F(HostileTest, DirectoriesThatCannotBeListedAreShownAndCounted) {
  MakeDirectory(Tree("locked/below"));
  MakeDirectory(Tree("unsearchable"));
  for (const char* name : {"locked/l.zip", "locked/below/b.zip", "unsearchable/u.zip", "top.zip"}) {
    WriteFile(Tree(name), SampleArchive(name));
  }
  ASSERT_TRUE(GiveTreeToNobody(Tree()));
  ASSERT_EQ(0, chmod(Tree("locked").c_str(), 0));
  ASSERT_EQ(0, chmod(Tree("unsearchable").c_str(), 0600));
  std::map<std::string, std::string> hidden_before = {
      {"locked/l.zip", ReadFile(Tree("locked/l.zip"))},
      {"unsearchable/u.zip", ReadFile(Tree("unsearchable/u.zip"))}};
  ProgramRun run = RunLimited(Tree(), "", true);
  chmod(Tree("locked").c_str(), 0755);
  chmod(Tree("unsearchable").c_str(), 0755);
  ExpectOrderlyEnd(run);
  for (const char* directory : {"locked/", "unsearchable/"}) {
    SCOPED_TRACE(directory);
    EXPECT_EQ(1, CountOf(run.err, std::string("\nCould not read directory: ") + directory + "\n"))
        << run.err;
    EXPECT_EQ(1,
              CountOf(run.out, std::string("\nCould not read directory:\t") + directory + "\r\n"))
        << run.out;
  }
  EXPECT_NE(std::string::npos, run.err.find("There were problems in 0 files. (2 other errors)"))
      << run.err;
  EXPECT_NE(std::string::npos,
            run.out.find("There were problems in 0 files. (2 other errors)\r\r\n"));
  EXPECT_EQ(ReadFile(Tree("top.zip")), WithEndComment(SampleArchive("top.zip"), Comment));
  for (const auto& [name, bytes] : hidden_before) EXPECT_EQ(ReadFile(Tree(name)), bytes) << name;
}

// A tree deeper than the descriptor limit: one open directory per level.
// The program raises its soft limit to the hard one; where the hard limit
// stops it, the level it cannot open is shown, and an archive that finds
// no descriptor is a failed read, never "Access denied".
TEST_F(HostileTest, DeepTreesReachTheDescriptorLimitVisibly) {
  constexpr int Levels = 100;
  std::string level;
  for (int depth = 0; depth < Levels; ++depth) {
    WriteFile(Tree(level + "a.zip"), SampleArchive("level"));
    level += "d/";
    MakeDirectory(Tree(level));
  }
  ProgramRun raised = RunLimited(Tree(), "-S -n 64", false);
  ExpectOrderlyEnd(raised);
  EXPECT_NE(std::string::npos, raised.err.find(std::to_string(Levels) + " new files"))
      << raised.err;
  EXPECT_EQ(std::string::npos, raised.err.find("There were problems")) << raised.err;

  // Put the branded archives back to their first state and try under both
  // limits lowered.
  level = "";
  for (int depth = 0; depth < Levels; ++depth, level += "d/") {
    WriteFile(Tree(level + "a.zip"), SampleArchive("level"));
  }
  ProgramRun limited = RunLimited(Tree(), "-n 64", false);
  ExpectOrderlyEnd(limited);
  EXPECT_EQ(0, CountOf(limited.err, "Access denied")) << limited.err;
  int unreadable = CountOf(limited.out, "\nCould not read directory:\t");
  int read_failed = CountOf(limited.out, "\nCould not read from:\t");
  int branded = CountOf(limited.out, "\nBranded OK:\t");
  EXPECT_EQ(1, unreadable) << limited.out;
  EXPECT_EQ(1, read_failed) << limited.out;
  EXPECT_EQ(1, CountOf(limited.err, "\nCould not read directory: ")) << limited.err;
  EXPECT_NE(std::string::npos, limited.out.find("There were problems in 0 files. (2 other errors)"))
      << limited.out;
  // Every archive is branded or accounted for: the one that found no
  // descriptor, and those at and below the level that could not be opened.
  size_t shown = limited.out.find("\nCould not read directory:\t");
  ASSERT_NE(std::string::npos, shown);
  size_t end = limited.out.find("\r\n", shown);
  std::string directory = limited.out.substr(shown + 27, end - shown - 27);
  int depth_unread = CountOf(directory, "d/");
  EXPECT_EQ(Levels, branded + read_failed + (Levels - depth_unread)) << directory;
}

}  // namespace
