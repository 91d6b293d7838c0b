/*
 * Calls the argument parser in process and compares its return value, the text on an in-memory
 * screen, the global settings and the loaded comment with a table of expectations. An Expected
 * starts out as the state after a parse with no arguments, so a case states just what differs.
 * Results live in globals and switches add up, hence Fresh has to run between two cases that share
 * a test. Paths are written with "@", which Expand turns into the temp directory on both the input
 * and the expected side.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brand/exclusions.h"
#include "platform/files.h"
#include "report/console.h"
#include "report/log.h"
#include "state/comment_text.h"
#include "state/settings.h"
#include "support/pass_through_files.h"
#include "support/run_state.h"
#include "support/screen_grid.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"

namespace {

// Fails the open of every file whose name ends in "locked.cmt": a file
// that exists but cannot be opened, also for root.
class LockedCommentFiles : public PassThroughFiles {
 public:
  // Only the open fails. The file is really there, so a check for its existence still succeeds,
  // and the parser gets as far as trying to read it. Other names go on to the real files.
  FileHandle OpenToRead(const char* path) override {
    std::string name = path;
    // "locked.cmt" has 10 characters. The size is tested first because size() - 10 would wrap
    // around for a shorter name.
    if (name.size() >= 10 && name.compare(name.size() - 10, 10, "locked.cmt") == 0) return NoFile;
    return PassThroughFiles::OpenToRead(path);
  }
};

// The settings a case expects; "@" in a text stands for the case's temp
// directory and its separator.
struct Expected {
  // 0 for a completed parse, 1 for an error, ShowedHelp when the help ended it.
  int result = 0;
  // Compared with all the text on the screen, not with errors alone. A case in which /V echoes the
  // comment therefore puts the echoed text here.
  std::string error;  // the error line as shown, "" for none
  int reprocess = 0;
  int ignore_attrib = 0;
  int no_time_stamp = 0;
  int old_time_stamp = 0;
  int verbose = 0;
  // The value in force when no /B is given or when the first one is rejected.
  int bufstep = 2048;
  // Has to end in its separator. The value "./" also tells Check that no directory was given.
  std::string start_path = "./";
  std::string comment_file_name = "KESTOVAN.CMT";
  std::string comment;  // CommentText up to its first NUL
};

struct Case {
  std::string what;
  std::vector<std::string> args;  // after the program's path
  std::vector<std::string> env;
  Expected expected;
};

// The five numbers stand in the order of the parameters, so Flags(1, 0, 1, 0, 0) means reprocess
// and no time stamp, which is what /T sets.
Expected Flags(int reprocess, int ignore_attrib, int no_time_stamp, int old_time_stamp,
               int verbose) {
  Expected e;
  e.reprocess = reprocess;
  e.ignore_attrib = ignore_attrib;
  e.no_time_stamp = no_time_stamp;
  e.old_time_stamp = old_time_stamp;
  e.verbose = verbose;
  return e;
}

Expected Bufstep(int bytes) {
  Expected e;
  e.bufstep = bytes;
  return e;
}

// The settings keep their start values here. A case in which earlier tokens took effect before the
// error adds those itself.
Expected Error(const std::string& line) {
  Expected e;
  e.result = 1;
  e.error = line;
  return e;
}

// Check compares nothing but the screen for this result, so the other fields do not matter.
Expected Help() {
  Expected e;
  e.result = ShowedHelp;
  return e;
}

Expected StartPath(const std::string& path) {
  Expected e;
  e.start_path = path;
  return e;
}

// The file name is expected as it was typed, after expansion, and the text with its line end as
// the file holds it.
Expected Comment(const std::string& file, const std::string& text) {
  Expected e;
  e.comment_file_name = file;
  e.comment = text;
  return e;
}

// "@zips" becomes the temp directory, a "/" and "zips". The output is not scanned again, so an "@"
// in the temp directory's own path does no harm.
std::string Expand(const std::string& text, const std::string& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += dir + "/";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr char BufstepError[] = "ERROR: Bufstep out of range. See documentation for more info.";

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the files are made, so that a test's first parse needs no Fresh of its own.
    Fresh();
    MakeDirectory(dir_ / "zips");
    MakeDirectory(dir_ / "other");
    // The name holds a "=", to show that a variable is split at its first one and the rest belongs
    // to the value.
    MakeDirectory(dir_ / "x=y");
    WriteFile(dir_ / "bbs.cmt", "BBS comment\r\n");
    WriteFile(dir_ / "second.cmt", "Second");
    // The length 5 keeps the leading NUL and the four letters. Without it the file would be empty,
    // and empty.cmt already covers that.
    WriteFile(dir_ / "nul.cmt", std::string("\0rest", 5));
    WriteFile(dir_ / "zeros.cmt", std::string(4096, '\0'));
    WriteFile(dir_ / "empty.cmt", "");
    WriteFile(dir_ / "locked.cmt", "never read");
  }
  void TearDown() override { ResetRunState(); }

  // Start values, a blank screen, and files whose "locked.cmt" cannot be
  // opened.
  void Fresh() {
    // The reset goes first: the assignment after it destroys the previous grid, and the last two
    // calls then install this test's screen and files on the clean state.
    ResetRunState();
    // The 120 columns give messages that hold a temp path room on one row. A message that wrapped
    // would come back from ShownRows with a "|" inside it.
    grid_ = std::make_unique<GridScreen>(120, 60);
    ConsoleStartupOn(grid_.get());
    UseFiles(&locked_);
  }

  // Builds the two arrays in the form main receives them: the program's name first, and a null
  // pointer at the end of each. The count passed on includes the name but not the null.
  int Parse(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> texts;
    texts.push_back("kestovan");
    for (const std::string& arg : args) texts.push_back(Expand(arg, dir_.path()));
    std::vector<std::string> env_texts;
    for (const std::string& entry : env) env_texts.push_back(Expand(entry, dir_.path()));
    // Pointers are taken once the vector of texts is complete. Adding another string could move
    // the earlier ones and leave their pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& text : texts) argv.push_back(text.c_str());
    argv.push_back(nullptr);
    std::vector<const char*> envp;
    for (const std::string& text : env_texts) envp.push_back(text.c_str());
    envp.push_back(nullptr);
    return ParseArguments(static_cast<int>(texts.size()), argv.data(), envp.data());
  }

  // The shown rows that hold text, joined with "|".
  std::string ShownRows() const {
    std::string shown;
    for (int row = 1; row <= grid_->Rows(); ++row) {
      std::string text = grid_->RowText(row);
      // Blank rows are dropped, so a case need not know on which row a message lands, and an
      // untouched screen gives "".
      if (text.empty()) continue;
      if (!shown.empty()) shown += "|";
      shown += text;
    }
    return shown;
  }

  // Expects the state that Fresh leaves. It does not call Fresh itself, which lets a test plant
  // stale values before the parse.
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    const Expected& e = c.expected;
    int result = Parse(c.args, c.env);
    EXPECT_EQ(e.result, result);
    std::string shown = ShownRows();
    // After help the settings are left out of the comparison. What counts is that the help's first
    // row is the first text shown and that no error stands with it.
    if (e.result == ShowedHelp) {
      EXPECT_EQ(0u, shown.find("Brands all unmarked ZIP files")) << shown;
      EXPECT_EQ(std::string::npos, shown.find("ERROR:")) << shown;
      return;
    }
    EXPECT_EQ(Expand(e.error, dir_.path()), shown);
    EXPECT_EQ(e.reprocess, RunSettings.Reprocess);
    EXPECT_EQ(e.ignore_attrib, RunSettings.IgnoreAttrib);
    EXPECT_EQ(e.no_time_stamp, RunSettings.NoTimeStamp);
    EXPECT_EQ(e.old_time_stamp, RunSettings.OldTimeStamp);
    EXPECT_EQ(e.verbose, RunSettings.Verbose);
    EXPECT_EQ(e.bufstep, RunSettings.Bufstep);
    EXPECT_EQ(Expand(e.start_path, dir_.path()), RunSettings.StartPath);
    // The flag is derived from the expected path: "./" means none was given and any other path
    // means 1.
    EXPECT_EQ(e.start_path == "./" ? 0 : 1, RunSettings.StartPathGiven);
    EXPECT_EQ(Expand(e.comment_file_name, dir_.path()), RunSettings.CommentFileName);
    EXPECT_EQ(e.comment, std::string(CommentText.Text));
    // The stored length has to agree with the text up to its first NUL.
    EXPECT_EQ(static_cast<int>(std::strlen(CommentText.Text)), CommentText.Length);
    // The low four bits are the text colour, which must be back at light grey even after an error
    // line was shown.
    EXPECT_EQ(7, TextAttribute & 0x0F);
  }

  TempDir dir_;
  LockedCommentFiles locked_;
  std::unique_ptr<GridScreen> grid_;
};

TEST_F(OptionsTest, EachSwitchLetterInBothCasesAndBothForms) {
  struct Letter {
    char letter;
    Expected expected;
  };
  // /D changes none of the settings compared here. /T sets two: it turns off the time stamp and
  // also asks for reprocessing.
  const Letter letters[] = {
      {'D', Flags(0, 0, 0, 0, 0)}, {'I', Flags(0, 1, 0, 0, 0)}, {'O', Flags(0, 0, 0, 1, 0)},
      {'R', Flags(1, 0, 0, 0, 0)}, {'T', Flags(1, 0, 1, 0, 0)}, {'V', Flags(0, 0, 0, 0, 1)},
  };
  for (const Letter& l : letters) {
    for (char form : {'/', '-'}) {
      // Upper and lower case lie a fixed distance apart, so 'V' - 'A' + 'a' gives 'v'. Six letters
      // in two forms and two cases make 24 parses.
      for (char letter : {l.letter, static_cast<char>(l.letter - 'A' + 'a')}) {
        // The braces matter: they build a string of these two characters, while parentheses would
        // take the first as a repeat count.
        std::string token{form, letter};
        Fresh();
        Check({token, {token}, {}, l.expected});
      }
    }
  }
}

TEST_F(OptionsTest, ArgumentTable) {
  // The block size may run from 256 to 12288, so 255 and 12289 are tried as well. 4294967552 is
  // 2^32 + 256 and would pass as 256 if it were cut to 32 bits. The two forms differ in what may
  // follow the number: "-B4096x" reads 4096, while "/B4096x" could be a file's name and is taken
  // as a path. Tokens are applied in order, the command line before the environment, and the first
  // error or help ends the parse.
  const Case cases[] = {
      {"nothing at all", {}, {}, Expected{}},
      {"characters after a - switch letter are ignored",
       {"-Verbose", "-iGNORE"},
       {},
       Flags(0, 1, 0, 0, 1)},
      {"a tab belongs to the token", {"-V\t"}, {}, Flags(0, 0, 0, 0, 1)},
      {"runs of spaces inside one argument", {"  /V   /I  "}, {}, Flags(0, 1, 0, 0, 1)},
      {"switches add up", {"/R", "/O", "/I", "/V"}, {}, Flags(1, 1, 0, 1, 1)},

      {"/B256", {"/B256"}, {}, Bufstep(256)},
      {"/B12288", {"/B12288"}, {}, Bufstep(12288)},
      {"/b4096", {"/b4096"}, {}, Bufstep(4096)},
      {"-B4096", {"-B4096"}, {}, Bufstep(4096)},
      {"-b4096", {"-b4096"}, {}, Bufstep(4096)},
      {"-B4096x reads 4096", {"-B4096x"}, {}, Bufstep(4096)},
      {"/B+300", {"/B+300"}, {}, Bufstep(300)},
      {"blanks after B are skipped", {"/B\t\v\f\r\n300"}, {}, Bufstep(300)},
      {"a later /B replaces an earlier one", {"/B4096", "/B1024"}, {}, Bufstep(1024)},
      {"/B255", {"/B255"}, {}, Error(BufstepError)},
      {"/B12289", {"/B12289"}, {}, Error(BufstepError)},
      {"/B alone reads 0", {"/B"}, {}, Error(BufstepError)},
      {"/B-1", {"/B-1"}, {}, Error(BufstepError)},
      {"-Bx reads 0", {"-Bx"}, {}, Error(BufstepError)},
      {"-B- reads 0", {"-B-"}, {}, Error(BufstepError)},
      {"/Bx is a path", {"/Bx"}, {}, Error("ERROR: File or directory not found: /Bx")},
      {"/B4096x is a path", {"/B4096x"}, {}, Error("ERROR: File or directory not found: /B4096x")},
      {"a number past the int range saturates",
       {"/B99999999999999999999999"},
       {},
       Error(BufstepError)},
      {"a negative one too", {"/B-99999999999999999999999"}, {}, Error(BufstepError)},
      {"4294967552 does not wrap to 256", {"/B4294967552"}, {}, Error(BufstepError)},
      {"a rejected /B keeps the earlier value",
       {"/B4096", "/B1"},
       {},
       [] {
         // /B4096 has been applied when /B1 fails, and a rejected value does not overwrite it. The
         // error alone would leave 2048 expected.
         Expected e = Error(BufstepError);
         e.bufstep = 4096;
         return e;
       }()},

      {"/X", {"/X"}, {}, Error("ERROR: Does not understand the switch: /X")},
      {"-x", {"-x"}, {}, Error("ERROR: Does not understand the switch: -x")},
      {"a lone /", {"/"}, {}, Error("ERROR: Does not understand the switch: /")},
      {"a lone -", {"-"}, {}, Error("ERROR: Does not understand the switch: -")},
      {"--verbose is not a long switch",
       {"--verbose"},
       {},
       Error("ERROR: Does not understand the switch: --verbose")},
      {"the first error ends the parsing",
       {"/V", "/X", "/I", "/Y"},
       {},
       [] {
         // /V came before the bad switch and has taken effect. /I came after it and has not, and
         // /Y gets no message of its own.
         Expected e = Error("ERROR: Does not understand the switch: /X");
         e.verbose = 1;
         return e;
       }()},
      {"/X /? shows no help", {"/X", "/?"}, {}, Error("ERROR: Does not understand the switch: /X")},
      {"/? /X shows the help and no error", {"/?", "/X"}, {}, Help()},
      {"/?", {"/?"}, {}, Help()},
      {"/H", {"/H"}, {}, Help()},
      {"/h", {"/h"}, {}, Help()},
      {"-?", {"-?"}, {}, Help()},
      {"-h", {"-h"}, {}, Help()},
      {"-H", {"-H"}, {}, Help()},
      {"--help", {"--help"}, {}, Help()},
      {"/Help", {"/Help"}, {}, Help()},
      {"/help", {"/help"}, {}, Help()},
      {"/?x", {"/?x"}, {}, Help()},
      {"help from the environment", {"/V"}, {"KESTOVAN=/?"}, Help()},

      {"a directory", {"@zips"}, {}, StartPath("@zips/")},
      {"a directory with its separator", {"@zips/"}, {}, StartPath("@zips/")},
      {"two directories: the first counts", {"@zips", "@other"}, {}, StartPath("@zips/")},
      {"a second directory must exist",
       {"@zips", "@missing"},
       {},
       [] {
         // The second directory would not be used, yet it has to exist. The first one stays
         // recorded although the parse fails.
         Expected e = Error("ERROR: File or directory not found: @missing");
         e.start_path = "@zips/";
         return e;
       }()},
      {"a path that does not exist",
       {"@missing"},
       {},
       Error("ERROR: File or directory not found: @missing")},
      {"a path with a space falls apart",
       {"@zi ps"},
       {},
       Error("ERROR: File or directory not found: @zi")},
      {"a path holding /X", {"@zips/X"}, {}, Error("ERROR: File or directory not found: @zips/X")},

      {"a comment file", {"@bbs.cmt"}, {}, Comment("@bbs.cmt", "BBS comment\r\n")},
      {"two comment files: the first counts",
       {"@bbs.cmt", "@second.cmt"},
       {},
       Comment("@bbs.cmt", "BBS comment\r\n")},
      {"a first comment that is empty loads the second",
       {"@nul.cmt", "@second.cmt"},
       {},
       Comment("@second.cmt", "Second")},
      {"a comment file that gives no comment",
       {"@nul.cmt"},
       {},
       Error("ERROR: Could not read from comment file: @nul.cmt")},
      {"two that give none: the first is named",
       {"@nul.cmt", "@zeros.cmt"},
       {},
       Error("ERROR: Could not read from comment file: @nul.cmt")},
      {"one that gives none, then one that cannot be opened",
       {"@nul.cmt", "@locked.cmt"},
       {},
       Error("")},
      {"the error waits for the last token",
       {"@nul.cmt", "/X"},
       {},
       Error("ERROR: Does not understand the switch: /X")},
      {"help after a file that gives none", {"@nul.cmt", "/?"}, {}, Help()},
      {"the second of three loads",
       {"@nul.cmt", "@zeros.cmt", "@second.cmt", "@bbs.cmt"},
       {},
       Comment("@second.cmt", "Second")},
      {"/V echoes only the comment that loads",
       {"/V", "@nul.cmt", "@second.cmt"},
       {},
       [] {
         // The first file gives no comment and so echoes nothing. The echoed text is the second
         // file's, and no error is shown for the first.
         Expected e = Comment("@second.cmt", "Second");
         e.error = "Second";
         e.verbose = 1;
         return e;
       }()},
      {"the environment gives the comment after an empty one",
       {"@nul.cmt"},
       {"KESTOVAN=@second.cmt"},
       Comment("@second.cmt", "Second")},
      {"a second comment file must exist",
       {"@bbs.cmt", "@missing.cmt"},
       {},
       [] {
         // The comment from the first file stays loaded when the missing second one ends the parse
         // with an error.
         Expected e = Error("ERROR: File or directory not found: @missing.cmt");
         e.comment_file_name = "@bbs.cmt";
         e.comment = "BBS comment\r\n";
         return e;
       }()},
      {"an empty comment file",
       {"@empty.cmt"},
       {},
       Error("ERROR: Could not read from comment file: @empty.cmt")},
      {"a comment file that cannot be opened has no message", {"@locked.cmt", "/V"}, {}, Error("")},
      {"an unopenable second comment file is not opened",
       {"@bbs.cmt", "@locked.cmt"},
       {},
       Comment("@bbs.cmt", "BBS comment\r\n")},
      {"/V before the comment echoes it",
       {"/V", "@second.cmt"},
       {},
       [] {
         // The echo depends on the order: /V has been read by the time the file is loaded.
         Expected e = Comment("@second.cmt", "Second");
         e.error = "Second";
         e.verbose = 1;
         return e;
       }()},
      {"directory, comment file and switches",
       {"@zips", "@bbs.cmt", "/V", "/B4096"},
       {},
       [] {
         // Here the comment file stands before /V, so it is loaded without an echo and the screen
         // stays blank.
         Expected e = Comment("@bbs.cmt", "BBS comment\r\n");
         e.start_path = "@zips/";
         e.verbose = 1;
         e.bufstep = 4096;
         return e;
       }()},

      {"KESTOVAN", {}, {"KESTOVAN=/V"}, Flags(0, 0, 0, 0, 1)},
      {"kestovan", {}, {"kestovan=/V"}, Flags(0, 0, 0, 0, 1)},
      {"KeStOvAn_OPTS", {}, {"KeStOvAn_OPTS=/V"}, Flags(0, 0, 0, 0, 1)},
      {"KESTOVANX", {}, {"KESTOVANX=/V"}, Flags(0, 0, 0, 0, 1)},
      {"KESTOVA is not used", {}, {"KESTOVA=/V"}, Expected{}},
      {"XKESTOVAN is not used", {}, {"XKESTOVAN=/V"}, Expected{}},
      {"an entry without a value", {}, {"KESTOVAN"}, Expected{}},
      {"an empty value", {}, {"KESTOVAN="}, Expected{}},
      {"every variable adds up",
       {"/R"},
       {"PATH=/usr/bin", "KESTOVAN=/V", "KESTOVAN2=/I /O"},
       Flags(1, 1, 0, 1, 1)},
      {"the whole value after the first =", {}, {"KESTOVAN=@x=y"}, StartPath("@x=y/")},
      {"the command line wins for the directory",
       {"@zips"},
       {"KESTOVAN=@other"},
       StartPath("@zips/")},
      {"the environment gives the directory when the line has none",
       {"/V"},
       {"KESTOVAN=@other"},
       [] {
         // Line and variable are combined: the switch comes from the one and the directory from
         // the other.
         Expected e = StartPath("@other/");
         e.verbose = 1;
         return e;
       }()},
      {"the command line wins for the comment file",
       {"@second.cmt"},
       {"KESTOVAN=@bbs.cmt"},
       Comment("@second.cmt", "Second")},
      {"an error on the line hides the environment",
       {"/X"},
       {"KESTOVAN=/V"},
       Error("ERROR: Does not understand the switch: /X")},
      {"an error in the environment",
       {"/V"},
       {"KESTOVAN=/Q"},
       [] {
         // The command line has been applied by the time the variable's error is found, so its /V
         // remains set.
         Expected e = Error("ERROR: Does not understand the switch: /Q");
         e.verbose = 1;
         return e;
       }()},
  };
  for (const Case& c : cases) {
    Fresh();
    Check(c);
  }
}

TEST_F(OptionsTest, AbsolutePathsWhoseFirstLetterIsASwitchLetter) {
  // The temp directory's top component (one name after "/") exists, and
  // the paths below it hold a second "/".
  std::string top = dir_.path().substr(0, dir_.path().find('/', 1));
  // The search for the second "/" starts at index 1, past the leading one, so "/tmp/abc" gives
  // "/tmp". This makes sure a name follows the slash, as a lone "/" is a switch.
  ASSERT_GT(top.size(), 1u);
  EXPECT_FALSE(IsSwitchToken(top.c_str())) << top;
  EXPECT_FALSE(IsSwitchToken((top + "/").c_str()));
  EXPECT_FALSE(IsSwitchToken(dir_.path().c_str()));
  EXPECT_FALSE(IsSwitchToken((dir_ / "zips").c_str()));
  EXPECT_FALSE(IsSwitchToken((dir_ / "missing").c_str())) << "two separators make a path";
  EXPECT_FALSE(IsSwitchToken("/kestovan-no-such-dir/x"));
  // Names the root directory, which exists.
  EXPECT_FALSE(IsSwitchToken("/."));

  // A lone "/" is a switch although it also names an existing directory.
  EXPECT_TRUE(IsSwitchToken("/"));
  EXPECT_TRUE(IsSwitchToken("-"));
  EXPECT_TRUE(IsSwitchToken("-tmp"));
  EXPECT_TRUE(IsSwitchToken("-Verbose"));
  EXPECT_TRUE(IsSwitchToken("-Bx"));
  EXPECT_TRUE(IsSwitchToken("--help"));
  // A leading "-" settles the matter, whatever follows, even when two separators would make a path
  // of a token that begins with "/".
  EXPECT_TRUE(IsSwitchToken("-/x/y"));

  // Without "/" or "-" in front a token is no switch. That includes a backslash and a path such as
  // "./-V", which is a way to name a file that begins with "-".
  EXPECT_FALSE(IsSwitchToken("zips"));
  EXPECT_FALSE(IsSwitchToken("./-V"));
  EXPECT_FALSE(IsSwitchToken("V"));
  EXPECT_FALSE(IsSwitchToken("\\V"));
}

// A token of one "/" and a name that does not exist is a switch only in a
// switch's form; every other one is a path, so a mistyped directory never
// runs on the current directory.
TEST_F(OptionsTest, AMissingAbsolutePathIsASwitchOnlyInASwitchsForm) {
  // After the "/" a single letter is a switch, known or not. B may be followed by blanks, a sign
  // and digits, and the digits must reach the end: "/B-1" qualifies, "/B-" has no digit and
  // "/B4096x" has a letter left over. H and ? qualify whatever follows them.
  struct Form {
    const char* token;
    bool is_switch;
  } forms[] = {
      {"/T", true},
      {"/V", true},
      {"/v", true},
      {"/X", true},
      {"/?", true},
      {"/B", true},
      {"/B4096", true},
      {"/b4096", true},
      {"/B+300", true},
      {"/B-1", true},
      {"/B\t300", true},
      {"/B99999999999999999999999", true},
      // Help brands nothing, so its letter keeps the letter rule.
      {"/help", true},
      {"/Help", true},
      {"/Hx", true},
      {"/?x", true},
      {"/data", false},
      {"/images", false},
      {"/restore", false},
      {"/tmpx", false},
      {"/Verbose", false},
      {"/kestovan-no-such-entry", false},
      {"/VV", false},
      {"/Bx", false},
      {"/B-", false},
      {"/B4096x", false},
      {"/Backup", false},
      {"/B12/", false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.token);
    EXPECT_EQ(f.is_switch, IsSwitchToken(f.token));
  }
}

TEST_F(OptionsTest, TheDirectoryOfAnAbsolutePathBecomesTheStartPath) {
  std::string top = dir_.path().substr(0, dir_.path().find('/', 1));
  // Parsing only records the directory; nothing is walked here.
  Check({"the top component", {top}, {}, StartPath(top + "/")});
  Fresh();
  // A missing path whose first letter is a switch letter sets nothing.
  for (const char* missing : {"/kestovan-no-such-entry", "/Dkestovan", "/Ikestovan", "/Rkestovan",
                              "/Tkestovan", "/Bkestovan", "/B4096kestovan"}) {
    Fresh();
    // /V before the missing path stays set, while /I after it is not reached. The rest must hold
    // its start values: "/Tkestovan" sets no time stamp option, and "/B4096kestovan" leaves the
    // block size at 2048.
    Check({missing, {"/V", missing, "/I"}, {}, [&] {
             Expected e = Error(std::string("ERROR: File or directory not found: ") + missing);
             e.verbose = 1;
             return e;
           }()});
  }
  Fresh();
  // The temp path is a directory whatever its first letter.
  Check({"a /t path and /T", {"@zips", "/T"}, {}, [&] {
           Expected e = StartPath("@zips/");
           e.reprocess = 1;
           e.no_time_stamp = 1;
           return e;
         }()});
}

TEST_F(OptionsTest, StartPathAndCommentAreClearedWhenParsingBegins) {
  // Plants values an earlier parse could have left. Check does not call Fresh, so it is
  // ParseArguments that has to clear them.
  std::strcpy(RunSettings.StartPath, "elsewhere/");
  RunSettings.StartPathGiven = 1;
  // The first comment that is not empty wins. A stale length would look like a comment already
  // loaded and keep bbs.cmt from being read.
  CommentText.Length = 5;
  Check({"a directory after a stale start path", {"@zips", "@bbs.cmt"}, {}, [] {
           Expected e = Comment("@bbs.cmt", "BBS comment\r\n");
           e.start_path = "@zips/";
           return e;
         }()});

  Fresh();
  std::strcpy(RunSettings.StartPath, "elsewhere/");
  // With the flag left at 1 and no directory among the arguments, the old path would stay in
  // force. Check wants both "./" and a flag of 0.
  RunSettings.StartPathGiven = 1;
  Check({"no directory puts ./ back", {"/V"}, {}, Flags(0, 0, 0, 0, 1)});
}

// A parse starts from nothing an earlier one left: not its patterns, nor
// a long option that waited for its value when an error ended it, nor a
// comment file that gave no comment.
TEST_F(OptionsTest, NothingOfAnEarlierParseReachesTheNext) {
  EXPECT_EQ(0, Parse({"--exclude=old/*.zip", "@bbs.cmt"}, {}));
  EXPECT_TRUE(ExclusionsGiven());
  // There is deliberately no Fresh before this parse, so the patterns of the first one have to be
  // dropped by the parser itself.
  EXPECT_EQ(0, Parse({"/V"}, {}));
  EXPECT_FALSE(ExclusionsGiven());
  EXPECT_FALSE(ArchiveExcluded("./old/a.zip"));

  Fresh();
  // The comment file's error ends the parse with --jobs still waiting.
  EXPECT_EQ(1, Parse({"@nul.cmt", "--jobs"}, {}));
  Fresh();
  // An option still waiting would take /V as its value. Verbose at 1, Jobs at its 1 and a screen
  // without an error show that /V was read as a switch.
  EXPECT_EQ(0, Parse({"/V", "@bbs.cmt"}, {}));
  EXPECT_EQ(std::string::npos, ShownRows().find("ERROR")) << ShownRows();
  EXPECT_EQ(1, RunSettings.Verbose);
  EXPECT_EQ(1, RunSettings.Jobs);
  EXPECT_STREQ("BBS comment\r\n", CommentText.Text);
}

TEST_F(OptionsTest, LongArgumentsAreTakenWhole) {
  // Far past 254 characters, in one argument and in one variable.
  std::string deep = dir_.path();
  // Seven levels of a "/" and 60 letters add 427 characters to the temp path, with each single
  // name still short enough for the file system.
  for (int i = 0; i < 7; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  MakeDirectory(deep);
  WriteFile(deep + "/c.cmt", "deep");
  ASSERT_GT(deep.size(), 400u);

  std::vector<const char*> argv = {"kestovan", deep.c_str(), nullptr};
  // The value holds two tokens, and the second is longer than 427 characters on its own.
  std::string variable = "KESTOVAN=/V " + deep + "/c.cmt";
  std::vector<const char*> envp = {variable.c_str(), nullptr};
  // The arrays are built by hand and passed straight to the parser. The count 2 covers the name
  // and the path but not the closing null.
  EXPECT_EQ(0, ParseArguments(2, argv.data(), envp.data()));
  EXPECT_EQ(deep + "/", RunSettings.StartPath);
  EXPECT_EQ(deep + "/c.cmt", RunSettings.CommentFileName);
  EXPECT_EQ(1, RunSettings.Verbose);
  EXPECT_STREQ("deep", CommentText.Text);
}

TEST_F(OptionsTest, ADirectoryThatFillsTheLongestPathLeavesNoRoomForTheSeparator) {
  // "/./" repeats name the same directory with any length wanted.
  auto padded = [&](size_t length) {
    // The loop adds two characters at a time until the path is 6 or 5 short of the wanted length.
    // If it is 6 short, one more "/" makes up the odd character, and "/zips" then adds the last 5.
    std::string path = dir_.path();
    while (path.size() + 2 + 4 < length) path += "/.";
    if (path.size() + 5 < length) path += "/";
    path += "/zips";
    return path;
  };
  // With PathBufferSize - 2 characters, the separator and the closing NUL fill the buffer exactly.
  // One character more would need a buffer of PathBufferSize + 1.
  std::string fits = padded(PathBufferSize - 2);
  std::string too_long = padded(PathBufferSize - 1);
  ASSERT_EQ(static_cast<size_t>(PathBufferSize - 2), fits.size());
  ASSERT_EQ(static_cast<size_t>(PathBufferSize - 1), too_long.size());

  // ApplyArgument takes a single token without the clearing that begins a full parse, hence the
  // Fresh before each further attempt.
  EXPECT_EQ(0, ApplyArgument(fits.c_str()));
  EXPECT_EQ(fits + "/", RunSettings.StartPath);

  Fresh();
  EXPECT_EQ(1, ApplyArgument(too_long.c_str()));
  EXPECT_EQ(0, RunSettings.StartPathGiven);
  // Only the beginning is compared. The path is far wider than the screen, so ShownRows would put
  // a "|" at each row's end.
  EXPECT_EQ(0u, ShownRows().find("ERROR: File or directory not found: " + dir_.path()));

  Fresh();
  // A name that already ends in its separator needs no room for one.
  std::string with_separator = fits + "/";
  // This path has PathBufferSize - 1 characters, as many as the one refused above. It is accepted
  // since nothing has to be added.
  EXPECT_EQ(0, ApplyArgument(with_separator.c_str()));
  EXPECT_EQ(with_separator, RunSettings.StartPath);
}

TEST_F(OptionsTest, TheArgumentStringIsLoggedBeforeAnyTokenIsApplied) {
  struct LogCase {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string log;
  };
  // Each argument and each used variable's value is followed by one blank, and blanks inside them
  // are kept. In the second case "/V /D ", "/I  /R " and "/O " are joined, while PATH and KESTOVA
  // are passed over. In the last case /Y is logged although the error at /X keeps it from being
  // applied.
  const LogCase cases[] = {
      {"nothing", {}, {}, "Arguments passed: \r\n"},
      {"arguments, then the variables in their order",
       {"/V", "/D"},
       {"PATH=/usr/bin", "KESTOVAN=/I  /R", "KESTOVA=/T", "kestovan_2=/O"},
       "Arguments passed: /V /D /I  /R /O \r\n"},
      {"an argument with spaces stays one piece", {"/V  /I"}, {}, "Arguments passed: /V  /I \r\n"},
      {"the error line follows",
       {"/X", "/Y"},
       {},
       "Arguments passed: /X /Y \r\n\r\nERROR: Does not understand the switch: /X\r\r\n"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Has to follow Fresh, which resets the run state.
    LogActive = 1;
    std::string log;
    {
      // The block ends the capture before the comparison, so a failure report is not swallowed by
      // it. The parser's return value is left unchecked, since the last case ends in an error.
      StdoutCapture capture;
      Parse(c.args, c.env);
      log = capture.Finish();
    }
    EXPECT_EQ(c.log, log);
  }
}

}  // namespace
