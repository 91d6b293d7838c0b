/*
 * Checks the bytes the log sends to standard output, how many writes it takes to send them, and
 * what happens when the output is missing or refuses them. Most tests point standard output at a
 * file or pipe through StandardOutputOn, set LogActive or let DetectLogOutput set it, write,
 * flush, and look at the result once the old output is back. The log holds text in a buffer, so
 * the flush has to come before the redirection ends. The tests of refused writes on POSIX systems
 * run in a forked child, where signal settings and limits do not touch the test process.
 */
#include "report/log.h"

#include <fcntl.h>
#include <stdio.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/standard_output.h"
#ifndef _WIN32
#include "support/child.h"
#endif
#include "support/fixed_clock.h"
#include "support/run_state.h"
#include "support/temp_dir.h"

namespace {

#ifdef _WIN32
// Points the standard output handle at a descriptor's file for the life of
// the object (-1 leaves no handle there) and puts the test's own handle
// back after.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int descriptor) {
    fflush(stdout);
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    // This changes the process's standard handle but not the C runtime's descriptor 1, so what
    // stdio prints does not follow it.
    SetStdHandle(STD_OUTPUT_HANDLE, descriptor >= 0
                                        ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                                        : INVALID_HANDLE_VALUE);
  }
  ~StandardOutputOn() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;

 private:
  HANDLE saved_ = INVALID_HANDLE_VALUE;
};

const char NullDevice[] = "NUL";
// The Windows C runtime translates line ends on descriptors opened in text mode; this flag turns
// that off, so bytes pass unchanged.
constexpr int BinaryOpen = O_BINARY;
#else
// Points handle 1 at a descriptor for the life of the object (-1 leaves
// handle 1 closed) and puts the test's own standard output back after.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int descriptor) {
    // Text still held by stdio must leave through the old descriptor; after the switch it would
    // end up in the test's file.
    fflush(stdout);
    // The duplicate keeps the old output open while handle 1 is replaced or closed.
    saved_ = dup(STDOUT_FILENO);
    if (descriptor >= 0) {
      dup2(descriptor, STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
  }
  ~StandardOutputOn() {
    // dup2 also closes whatever handle 1 refers to at this point. The descriptor given to the
    // constructor stays open and remains the caller's to close.
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would restore the old output twice and close saved_ twice.
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;

 private:
  int saved_ = -1;
};

const char NullDevice[] = "/dev/null";
// POSIX has no text mode, so zero lets the same open calls serve both platforms.
constexpr int BinaryOpen = 0;
#endif

// The weekday is passed in rather than worked out from the date, so a case can pair a date with
// the wrong day. It counts from 0 for Sunday.
ClockReading Reading(int year, int month, int day, int weekday, int hours, int minutes,
                     int seconds) {
  ClockReading reading;
  reading.Year = year;
  reading.Month = month;
  reading.Day = day;
  reading.Weekday = weekday;
  reading.Hours = hours;
  reading.Minutes = minutes;
  reading.Seconds = seconds;
  return reading;
}

class LogTest : public ::testing::Test {
 protected:
  // Resetting before as well as after keeps a test independent of what ran earlier in the same
  // process.
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  // Runs write with handle 1 on a fresh file and the log active, flushes
  // the log, and returns the file's bytes.
  std::string LoggedBytes(const std::function<void()>& write) {
    std::string path = dir_ / "log";
    // One test calls this for many cases under the same file name, so O_TRUNC is needed to drop
    // the bytes of the case before.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | BinaryOpen, 0644);
    {
      StandardOutputOn redirected(file);
      LogActive = 1;
      write();
      // Still inside the block: a flush after the redirection ends would send the rest of the log
      // to the test's own output.
      LogFlush();
    }
    close(file);
    return ReadFile(path);
  }

  TempDir dir_;
};

TEST_F(LogTest, LinesReachTheFileWithEveryLineFeedAsCarriageReturnLineFeed) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string expected;
  };
  // Each line feed gets a carriage return in front of it even where one is already there, so
  // "done\r\n" is logged as "done\r\r\n". A lone carriage return stays single. Names with per cent
  // signs are passed as arguments, not as the format, and so come out unchanged.
  const Case cases[] = {
      {"arguments line", [] { LogPrint("Arguments passed: %s\n", "/V sub "); },
       "Arguments passed: /V sub \r\n"},
      {"no arguments", [] { LogPrint("Arguments passed: %s\n", ""); }, "Arguments passed: \r\n"},
      {"a format ending CR LF", [] { LogPrint("done\r\n"); }, "done\r\r\n"},
      {"error line",
       [] { LogPrint("\nERROR: %s %s\r\n", "Does not understand the switch:", "/X"); },
       "\r\nERROR: Does not understand the switch: /X\r\r\n"},
      {"error line without detail",
       [] { LogPrint("\nERROR: %s %s\r\n", "TIMER: INVALID OPERATION", ""); },
       "\r\nERROR: TIMER: INVALID OPERATION \r\r\n"},
      {"comment with its own line ends",
       [] { LogPrint("Comment used: %s\n", "Line one\r\nLine two\nend"); },
       "Comment used: Line one\r\r\nLine two\r\nend\r\n"},
      {"header line",
       [] { LogPrint("%s", "\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT\r\n"); },
       "\r\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT\r\r\n"},
      {"result line", [] { LogPrint("%s:\t%s\n", "Branded OK", "SUB/A.ZIP"); },
       "Branded OK:\tSUB/A.ZIP\r\n"},
      {"abort line", [] { LogPrint("\nProcessing was aborted by user!\n"); },
       "\r\nProcessing was aborted by user!\r\n"},
      {"summary line keeps its leading CR",
       [] {
         LogPrint("%s", "\r2 new files (0 Mb) branded in 0.01 seconds. [200 files/s 400 kb/s]\r\n");
       },
       "\r2 new files (0 Mb) branded in 0.01 seconds. [200 files/s 400 kb/s]\r\r\n"},
      {"per cent signs in a name",
       [] { LogPrint("%s:\t%s\n", "Branded OK", "100%/a%sb%nc%%d%.zip"); },
       "Branded OK:\t100%/a%sb%nc%%d%.zip\r\n"},
      {"per cent signs in an assembled line",
       [] { LogPrint("%s", "\r\nComment from %s%n%%.CMT\r\n"); },
       "\r\r\nComment from %s%n%%.CMT\r\r\n"},
      {"bytes above 127 and control bytes stay", [] { LogPrint("%s\n", "Caf\xc3\xa9\x1b\t\xff"); },
       "Caf\xc3\xa9\x1b\t\xff\r\n"},
      {"lines in sequence",
       [] {
         LogPrint("Arguments passed: %s\n", "/Q ");
         LogPrint("\nERROR: %s %s\r\n", "Does not understand the switch:", "/Q");
       },
       "Arguments passed: /Q \r\n\r\nERROR: Does not understand the switch: /Q\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, LoggedBytes(c.write));
  }
}

// A name can never end a log line or carry a terminal sequence into it:
// bytes 0x01 to 0x1F and 0x7F become '?', every other byte stays its own.
TEST_F(LogTest, NamesReachTheLogWithEveryControlByteAsAQuestionMark) {
  std::string name;
  std::string expected;
  // Starts at 1 because a zero byte would end the name.
  for (int byte = 1; byte <= 255; ++byte) {
    name += static_cast<char>(byte);
    // The comparison uses the int: where char is signed, bytes above 127 would be negative and
    // pass for control bytes.
    expected += byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
  }
  EXPECT_EQ(expected, LoggedBytes([&] { LogName(name.c_str()); }));
  char text[300];
  EXPECT_EQ(expected, std::string(LogNameText(name.c_str(), text, sizeof text)));
  // Room for four characters and the NUL; the first four bytes of the name, 1 to 4, are all
  // control bytes.
  char short_text[5];
  EXPECT_EQ("????", std::string(LogNameText(name.c_str(), short_text, sizeof short_text)));
}

TEST_F(LogTest, StartLineCarriesTheClocksReading) {
  struct Case {
    const char* what;
    ClockReading reading;
    std::string expected;
  };
  // 1 March 1994 was a Tuesday. The second case gives weekday 0 for that date and expects Sun,
  // which shows that the line uses the reading's weekday and does not compute one.
  const Case cases[] = {
      {"morning, day below ten", Reading(1994, 3, 1, 2, 9, 5, 7),
       "*** Kestovan v1.11 Ran at Tue Mar 01 09:05:07 1994\r\n"},
      {"weekday taken as read", Reading(1994, 3, 1, 0, 9, 5, 7),
       "*** Kestovan v1.11 Ran at Sun Mar 01 09:05:07 1994\r\n"},
      {"midnight, last day of the year", Reading(2023, 12, 31, 0, 0, 0, 0),
       "*** Kestovan v1.11 Ran at Sun Dec 31 00:00:00 2023\r\n"},
      {"evening in January", Reading(2024, 1, 5, 5, 23, 59, 59),
       "*** Kestovan v1.11 Ran at Fri Jan 05 23:59:59 2024\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedClock clock;
    clock.reading = c.reading;
    UseClock(&clock);
    EXPECT_EQ(c.expected, LoggedBytes([] { WriteLogStartLine(); }));
    // Has to come before clock is destroyed at the end of the loop body, or the registered pointer
    // would dangle.
    UseClock(nullptr);
  }
}

TEST_F(LogTest, DateTextHasTwentyFiveCharacters) {
  struct Case {
    const char* what;
    ClockReading reading;
    std::string expected;
  };
  const Case cases[] = {
      {"day five has a leading zero", Reading(1994, 5, 5, 4, 9, 5, 7),
       "Thu May 05 09:05:07 1994\n"},
      {"every month name", Reading(2001, 9, 17, 1, 14, 37, 9), "Mon Sep 17 14:37:09 2001\n"},
      {"a short year is padded with blanks", Reading(999, 6, 10, 3, 1, 2, 3),
       "Wed Jun 10 01:02:03  999\n"},
      {"a reading out of range names nothing past the tables", Reading(0, 0, 0, 7, 0, 0, 0),
       "??? ??? 00 00:00:00    0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char text[DateTextSize];
    FormatDateText(c.reading, text);
    EXPECT_EQ(c.expected, text);
    EXPECT_EQ(25u, std::string(text).size());
  }
}

TEST_F(LogTest, StreamIsWrittenOncePerFullBufferAndAllOfItAtTheFlush) {
  std::string path = dir_ / "log";
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | BinaryOpen, 0644);
  // The figures are kept here and compared after the block, because a failure message printed
  // while handle 1 is redirected could end up in the log file.
  long writes_after_first = 0, writes_after_third = 0, writes_before_flush = 0,
       writes_after_flush = 0, writes_after_second_flush = 0;
  std::string first_piece, before_flush;
  std::string line(99, 'x');  // 100 bytes in the file with its CR LF
  {
    StandardOutputOn redirected(file);
    LogActive = 1;
    // Later counts are taken relative to this one, so writes made earlier in the process do not
    // matter.
    long start = StandardOutputWrites();
    for (int i = 0; i < 6; ++i) LogPrint("%s\n", line.c_str());  // 600 bytes
    writes_after_first = StandardOutputWrites() - start;
    first_piece = ReadFile(path);
    for (int i = 0; i < 10; ++i) LogPrint("%s\n", line.c_str());  // 1600 bytes
    writes_after_third = StandardOutputWrites() - start;
    // The 1600 bytes so far filled the 512-byte buffer three times, which is 1536 bytes, and left
    // 64. These four make 68, too few to cause a write.
    LogPrint("tail");
    writes_before_flush = StandardOutputWrites() - start;
    before_flush = ReadFile(path);
    LogFlush();
    writes_after_flush = StandardOutputWrites() - start;
    // The buffer is empty by now, so this flush must not add a write.
    LogFlush();
    writes_after_second_flush = StandardOutputWrites() - start;
  }
  close(file);

  std::string expected;
  for (int i = 0; i < 16; ++i) expected += line + "\r\n";
  expected += "tail";
  EXPECT_EQ(1, writes_after_first);
  EXPECT_EQ(expected.substr(0, 512), first_piece);
  EXPECT_EQ(3, writes_after_third);
  EXPECT_EQ(3, writes_before_flush);
  EXPECT_EQ(expected.substr(0, 1536), before_flush);
  EXPECT_EQ(4, writes_after_flush);
  EXPECT_EQ(4, writes_after_second_flush);
  EXPECT_EQ(expected, ReadFile(path));
}

TEST_F(LogTest, CarriageReturnThatFillsTheBufferKeepsItsLineFeed) {
  // With 511 letters the carriage return is byte 512, the last of the buffer, and its line feed
  // has to open the next one.
  std::string text(511, 'a');
  EXPECT_EQ(text + "\r\n" + "b", LoggedBytes([&] { LogPrint("%s\nb", text.c_str()); }));
}

// The argument string and the comment, well past any line buffer, go
// through LogName and LogWrite whole; LogPrint formats one line of
// LogLineSize bytes and cuts what lies beyond it.
TEST_F(LogTest, LongStartUpTextsAreWrittenWholeAndAPrintedLineIsCut) {
  std::string arguments;
  // Makes 120000 bytes; the "%s" in each piece would show up as damage if the text were ever taken
  // for a format.
  for (int i = 0; i < 30000; ++i) arguments += "a%s ";
  std::string comment;
  for (int i = 0; i < 800; ++i) comment += "line of text\n";
  long writes = 0;
  std::string logged = LoggedBytes([&] {
    long start = StandardOutputWrites();
    LogPrint("Arguments passed: ");
    LogName(arguments.c_str());
    LogPrint("\n");
    LogPrint("Comment used: ");
    LogWrite(comment.data(), static_cast<int>(comment.size()));
    LogPrint("\n");
    LogPrint("%d %s %d\n", 7, arguments.c_str(), -3);
    // Read before LoggedBytes flushes, so it counts full buffers and not the remainder. That is
    // why the expected number is a division rounded down.
    writes = StandardOutputWrites() - start;
  });
  std::string comment_in_file;
  for (int i = 0; i < 800; ++i) comment_in_file += "line of text\r\n";
  // One byte of the line goes to the NUL. The cut falls inside the arguments, so the closing line
  // feed is lost and no CR LF is expected; this holds while LogLineSize stays below the length of
  // arguments.
  std::string printed = ("7 " + arguments + " -3\n").substr(0, LogLineSize - 1);
  std::string expected = "Arguments passed: " + arguments + "\r\n" +
                         "Comment used: " + comment_in_file + "\r\n" + printed;
  EXPECT_EQ(expected.size(), logged.size());
  // A plain comparison keeps a failure from printing two texts of more than 100000 bytes each.
  EXPECT_TRUE(expected == logged);
  EXPECT_EQ(static_cast<long>(expected.size() / LogBufferSize), writes);
}

TEST_F(LogTest, DetectionFollowsTheKindOfStandardOutput) {
  std::string path = dir_ / "file";
  int pipe_ends[2];
#ifdef _WIN32
  ASSERT_EQ(0, _pipe(pipe_ends, 4096, O_BINARY));
#else
  ASSERT_EQ(0, pipe(pipe_ends));
  int sockets[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
#endif
  struct Case {
    const char* what;
    int descriptor;
    int active;
  };
  // The table owns these descriptors, and the loop closes each after its case. The other ends of
  // the pipe and the socket pair stay open until the loop is done. A closed handle counts as
  // active; the null device alone turns the log off.
  const Case cases[] = {
      {"regular file", open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | BinaryOpen, 0644), 1},
      {"pipe", pipe_ends[1], 1},
#ifndef _WIN32
      {"socket", sockets[0], 1},
#endif
      {"null device", open(NullDevice, O_WRONLY), 0},
      {"closed handle", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int returned = -1, flag = -1;
    {
      StandardOutputOn redirected(c.descriptor);
      // Neither 0 nor 1, so a detection that returned the right value but left the flag alone
      // would be noticed.
      LogActive = 7;
      returned = DetectLogOutput();
      flag = LogActive;
    }
    EXPECT_EQ(c.active, returned);
    EXPECT_EQ(c.active, flag);
    if (c.descriptor >= 0) close(c.descriptor);
  }
  close(pipe_ends[0]);
#ifndef _WIN32
  close(sockets[1]);
#endif
}

TEST_F(LogTest, InactiveLogWritesNothing) {
  struct Case {
    const char* what;
    const char* target;
  };
  std::string path = dir_ / "file";
  const Case cases[] = {{"null device, detected", NullDevice},
                        {"a file, log left inactive", path.c_str()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int descriptor = open(c.target, O_WRONLY | O_CREAT | O_TRUNC | BinaryOpen, 0644);
    long writes = -1;
    {
      StandardOutputOn redirected(descriptor);
      LogActive = 0;
      // For the null device the detection has to arrive at 0 itself; for the file it would switch
      // the log on, so it is skipped and the flag stays 0.
      if (std::string(c.target) == NullDevice) DetectLogOutput();
      long start = StandardOutputWrites();
      WriteLogStartLine();
      LogPrint("Arguments passed: %s\n", "/V ");
      // Far more than one buffer, so an active log would write here without waiting for the flush.
      LogPrint("%s", std::string(2000, 'z').c_str());
      LogFlush();
      writes = StandardOutputWrites() - start;
    }
    close(descriptor);
    EXPECT_EQ(0, LogActive);
    EXPECT_EQ(0, writes);
  }
  EXPECT_EQ("", ReadFile(path));
}

TEST_F(LogTest, ClosedHandleLosesTheLogWithoutReachingFilesOpenedLater) {
  std::string path = dir_ / "archive";
  WriteFile(path, "archive bytes");
  int later = -1;
  {
    StandardOutputOn redirected(-1);
    ASSERT_EQ(1, DetectLogOutput());
    // Detection has to run before this open. Handle 1 is closed, and a POSIX open takes the lowest
    // free number, so the archive could otherwise become handle 1 and receive the log.
    later = open(path.c_str(), O_RDWR | BinaryOpen);
    WriteLogStartLine();
    // Long enough to make the log attempt writes before the flush as well as in it.
    LogPrint("%s", std::string(3000, 'q').c_str());
    LogFlush();
  }
#ifdef _WIN32
  EXPECT_NE(reinterpret_cast<HANDLE>(_get_osfhandle(later)), GetStdHandle(STD_OUTPUT_HANDLE));
#else
  EXPECT_NE(STDOUT_FILENO, later);
#endif
  close(later);
  EXPECT_EQ("archive bytes", ReadFile(path));
}

// Writes 3000 bytes of log; 0 when the log's writes were refused as
// expected and the process went on, else a code naming the fault.
int WriteRefusedLog() {
  LogActive = 1;
  WriteLogStartLine();
  for (int i = 0; i < 30; ++i) LogPrint("%s\n", std::string(98, 'r').c_str());
  LogFlush();
  // After a refused write, a repeated flush has to return too.
  LogFlush();
  // A direct write confirms that the output really refuses data; otherwise a result of 0 would
  // prove nothing about the log.
  return WriteStandardOutput("more", 4) == -1 ? 0 : 3;
}

#ifdef _WIN32
// No signal exists here: the refused writes fail and the run goes on.
TEST_F(LogTest, PipeWithoutReaderStopsNothing) {
  int pipe_ends[2];
  ASSERT_EQ(0, _pipe(pipe_ends, 4096, O_BINARY));
  close(pipe_ends[0]);
  int code = -1;
  {
    StandardOutputOn redirected(pipe_ends[1]);
    code = WriteRefusedLog();
  }
  close(pipe_ends[1]);
  EXPECT_EQ(0, code);
}
#else
// A forked child under its own signals and limits.
TEST_F(LogTest, PipeWithoutReaderNeitherEndsNorStopsTheRun) {
  struct Case {
    const char* what;
    bool ignore_signals;
  };
  // Both cases expect the same outcome: the log's writes must not end the process even when
  // IgnoreWriteSignals was never called.
  const Case cases[] = {{"write signals ignored", true},
                        {"write signals left as they were", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pipe_ends[2];
    ASSERT_EQ(0, pipe(pipe_ends));
    // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE.
    close(pipe_ends[0]);
    ChildOptions options;
    options.out_descriptor = pipe_ends[1];
    int code = InChild(
        [&] {
          // An ignored signal is inherited across fork, so the default action, which ends the
          // process, is put back explicitly.
          signal(SIGPIPE, SIG_DFL);
          if (c.ignore_signals) IgnoreWriteSignals();
          return WriteRefusedLog();
        },
        options);
    close(pipe_ends[1]);
    ASSERT_NE(-1, code) << "ended by a signal";
    EXPECT_EQ(0, code);
  }
}

TEST_F(LogTest, FileSizeLimitKeepsWhatFitsAndTheRunGoesOn) {
  struct Case {
    const char* what;
    bool ignore_signals;
  };
  const Case cases[] = {{"write signals ignored", true},
                        {"write signals left as they were", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ / "limited";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | BinaryOpen, 0644);
    ChildOptions options;
    options.out_descriptor = file;
    // The log comes to 3052 bytes: 52 for the start line and 30 lines of 100. Nine of those lines
    // end at byte 952, so the limit cuts the tenth after 48 letters.
    options.file_size_limit = 1000;
    int code = InChild(
        [&] {
#ifdef SIGXFSZ
          // The default action of this signal ends the process, so the second case would die here
          // if the log did not guard its own writes.
          signal(SIGXFSZ, SIG_DFL);
#endif
          if (c.ignore_signals) IgnoreWriteSignals();
          FixedClock clock;
          clock.reading = Reading(1994, 3, 1, 2, 9, 5, 7);
          // Needs no reset: the setting is made in the child and does not reach the parent.
          UseClock(&clock);
          return WriteRefusedLog();
        },
        options);
    close(file);
    ASSERT_NE(-1, code) << "ended by a signal";
    EXPECT_EQ(0, code);
    std::string expected = "*** Kestovan v1.11 Ran at Tue Mar 01 09:05:07 1994\r\n";
    for (int i = 0; i < 30; ++i) expected += std::string(98, 'r') + "\r\n";
    EXPECT_EQ(expected.substr(0, 1000), ReadFile(path));
  }
}

#endif

}  // namespace
