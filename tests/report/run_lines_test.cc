/*
 * Checks the header line of a run, which ComposeHeaderLine builds from the global RunSettings and
 * the name of the comment file. The settings must therefore be in place before the call.
 */
#include "report/run_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "state/settings.h"
#include "support/run_state.h"

namespace {

TEST(HeaderLineTest, PiecesFollowTheSettings) {
  struct Case {
    const char* what;
    // A bufstep other than 2048 adds "(BS)", whether larger (4096) or smaller (256); the other
    // three act as switches.
    int reprocess, bufstep, old_stamp, ignore_attrib;
    const char* name;
    const char* line;
  } cases[] = {
      {"defaults", 0, 2048, 0, 0, "KESTOVAN.CMT",
       "\r\nProcessing new ZIP files. Comment from KESTOVAN.CMT\r\n"},
      {"reprocess", 1, 2048, 0, 0, "KESTOVAN.CMT",
       "\r\nReprocessing all ZIP files. Comment from KESTOVAN.CMT\r\n"},
      {"bufstep", 0, 4096, 0, 0, "c.cmt",
       "\r\nProcessing new ZIP files. Comment from c.cmt (BS)\r\n"},
      {"old mark", 0, 2048, 1, 0, "c.cmt",
       "\r\nProcessing new ZIP files. Comment from c.cmt (OLD)\r\n"},
      {"attributes", 0, 2048, 0, 1, "c.cmt",
       "\r\nProcessing new ZIP files. Comment from c.cmt (ATTR)\r\n"},
      {"all of them in order", 1, 256, 1, 1, "sub/x.cmt",
       "\r\nReprocessing all ZIP files. Comment from sub/x.cmt (BS) (OLD) (ATTR)\r\n"},
      {"percent signs stay text", 0, 2048, 0, 0, "100%s%n.cmt",
       "\r\nProcessing new ZIP files. Comment from 100%s%n.cmt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunState();
    RunSettings.Reprocess = c.reprocess;
    RunSettings.Bufstep = c.bufstep;
    RunSettings.OldTimeStamp = c.old_stamp;
    RunSettings.IgnoreAttrib = c.ignore_attrib;
    char line[512];
    ComposeHeaderLine(c.name, line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
  }
  // Leaves the globals clean for whichever test runs next.
  ResetRunState();
}

TEST(HeaderLineTest, ALineCutToFitStillEnds) {
  ResetRunState();
  std::string name(300, 'n');
  char line[64];
  ComposeHeaderLine(name.c_str(), line, sizeof line);
  std::string text = line;
  // A 64-byte buffer holds 63 characters and the NUL: 41 of fixed lead, 20 of the 300 n's, and the
  // 2 of the line end. The name is shortened so that the line end always has room.
  EXPECT_EQ(text.size(), 63u);
  EXPECT_EQ(text.substr(0, 41), "\r\nProcessing new ZIP files. Comment from ");
  EXPECT_EQ(text.substr(61), "\r\n");
}

}  // namespace
