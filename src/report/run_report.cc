#include "report/run_report.h"

#include <string.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "report/dry_run_text.h"
#include "report/presentation.h"
#include "report/results.h"
#include "report/strip_list_text.h"
#include "state/area_comment.h"
#include "state/counters.h"
#include "state/listed_comment.h"
#include "state/settings.h"

namespace {

using Json = nlohmann::json;

// Lines are kept and written in pieces of about this size.
constexpr size_t ReportPieceSize = 16384;

// The run's report: one per process, as the log is; opened at start-up and
// written by the showing thread alone.
struct RunReport {
  FileHandle File = NoFile;
  // Where the next piece goes, and the lines not yet written.
  int64_t Offset = 0;
  std::string Pending;
  bool Failed = false;
  int64_t Started = 0;
  char Path[PathBufferSize] = "";
};
RunReport Report;

constexpr const char* ListedKindWords[ListedKindCount] = {"No comment", "This comment",
                                                          "Other comment"};

// The length of the valid UTF-8 sequence at text[at], or 0 when none
// begins there (overlong forms, surrogates and code points past U+10FFFF
// are not valid).
size_t SequenceAt(const std::string& text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  if (first < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// One object's line, its members in order. Texts go through the JSON
// library's encoder; keys are the program's own ASCII words and numbers
// are written as decimal digits, so that a line costs few allocations.
class JsonLine {
 public:
  JsonLine() { text_ += '{'; }
  void Key(const char* key) {
    if (!first_) text_ += ',';
    first_ = false;
    text_ += '"';
    text_ += key;
    text_ += "\":";
  }
  void Text(const char* key, const std::string& value) {
    Key(key);
    // Printable ASCII but for the quote and backslash is its own JSON
    // text; anything else goes through the library's encoder.
    bool plain = true;
    for (char c : value) {
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      text_ += '"';
      text_ += value;
      text_ += '"';
    } else {
      text_ += Json(value).dump();
    }
  }
  void Number(const char* key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
  }
  void Unsigned(const char* key, uint64_t value) {
    Key(key);
    text_ += std::to_string(value);
  }
  void Bool(const char* key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
  }
  void Null(const char* key) {
    Key(key);
    text_ += "null";
  }
  void Length(const char* key, int length) {
    if (length < 0) {
      Null(key);
    } else {
      Number(key, length);
    }
  }
  // A member whose value is an object of its own.
  void Object(const char* key, const JsonLine& inner) {
    Key(key);
    text_ += inner.Finished();
  }
  std::string Finished() const { return text_ + '}'; }

 private:
  std::string text_;
  bool first_ = true;
};

// Puts name into line as key, and when it is not valid UTF-8 its exact
// bytes as hex in key + "_hex".
void PutName(JsonLine& line, const char* key, const char* name) {
  std::string bytes(name);
  std::string text;
  bool valid = true;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = SequenceAt(bytes, at);
    if (length == 0) {
      valid = false;
      text += "\xEF\xBF\xBD";
      at += 1;
    } else {
      text.append(bytes, at, length);
      at += length;
    }
  }
  line.Text(key, text);
  if (valid) return;
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += Digits[c >> 4];
    hex += Digits[c & 0x0F];
  }
  line.Text((std::string(key) + "_hex").c_str(), hex);
}

void PutFacts(JsonLine& line, const char* key, bool have, const FileFacts& facts) {
  if (!have) {
    line.Null(key);
    return;
  }
  JsonLine inner;
  inner.Number("size", facts.Size);
  inner.Number("seconds", facts.WriteSeconds);
  inner.Number("nanoseconds", facts.WriteNanoseconds);
  inner.Unsigned("device", facts.Device);
  inner.Unsigned("inode", facts.Inode);
  line.Object(key, inner);
}

// Writes what is kept; after a failed write nothing more.
void WritePending() {
  if (Report.Failed || Report.File == NoFile || Report.Pending.empty()) return;
  int64_t count = static_cast<int64_t>(Report.Pending.size());
  int64_t written = WriteAt(Report.File, Report.Offset, Report.Pending.data(), count);
  Report.Pending.clear();
  if (written != count) {
    Report.Failed = true;
    ++RunCounters.OtherErrorCount;
    ReportErrorBecause("Could not write to the report file:", Report.Path, LastErrorText());
    return;
  }
  Report.Offset += written;
}

void PutLine(const JsonLine& line) {
  if (Report.File == NoFile || Report.Failed) return;
  Report.Pending += line.Finished();
  Report.Pending += '\n';
  if (Report.Pending.size() >= ReportPieceSize) WritePending();
}

// The words the result's line has, or would have with /V.
const char* WordsOf(BrandResult result, const ListedComment* listed) {
  if (RunSettings.List && result == Branded && listed != nullptr) {
    int kind = listed->Kind;
    return kind >= 0 && kind < ListedKindCount ? ListedKindWords[kind] : "Unknown result";
  }
  if (RunSettings.DryRun && result == Branded) return WouldBeBrandedText;
  if (RunSettings.DryRun && result == Stripped) return WouldBeStrippedText;
  return ResultText(result);
}

}  // namespace

int OpenRunReport(const char* path) {
  size_t length = strlen(path);
  if (length + 1 > sizeof Report.Path) {
    return ReportError("Could not create the report file:", path);
  }
  bool exists = false;
  FileHandle file = CreateOutputFile(path, &exists);
  if (file == NoFile) {
    if (exists) return ReportError("Report file already exists:", path);
    return ReportErrorBecause("Could not create the report file:", path, LastErrorText());
  }
  memcpy(Report.Path, path, length + 1);
  Report.File = file;
  Report.Offset = 0;
  Report.Pending.clear();
  Report.Failed = false;
  Report.Started = SecondsSinceEpoch();
  return 0;
}

bool RunReportActive() { return Report.File != NoFile; }

void ReportArchiveObject(BrandResult result, const char* full_path, const ArchiveFacts* facts,
                         const ListedComment* listed, const AreaComment* area) {
  // Passed by as a marked archive is.
  if (Report.File == NoFile || Report.Failed || result == SameComment || result == OwnJournal) {
    return;
  }
  JsonLine line;
  line.Text("type", "archive");
  PutName(line, "path", full_path);
  PutName(line, "name", DisplayName(full_path));
  line.Number("result", static_cast<int>(result));
  line.Text("words", WordsOf(result, listed));
  line.Bool("shown", RunSettings.Verbose || RunSettings.List ||
                         (result != Branded && result != Stripped && result != SameComment));
  ArchiveFacts none;
  if (facts == nullptr) facts = &none;
  PutFacts(line, "before", facts->HaveBefore, facts->Before);
  PutFacts(line, "after", facts->HaveAfter, facts->After);
  line.Length("comment_length_before", facts->CommentBefore);
  line.Length("comment_length_after", facts->CommentAfter);
  if (RunSettings.Areas) {
    if (area != nullptr) {
      PutName(line, "area", area->FilePath);
    } else {
      line.Null("area");
    }
  }
  if (listed != nullptr && RunSettings.List && result == Branded) {
    line.Bool("marked", listed->Marked);
  }
  PutLine(line);
}

void ReportDirectoryObject(const char* prefix) {
  if (Report.File == NoFile || Report.Failed) return;
  JsonLine line;
  line.Text("type", "directory");
  PutName(line, "path", prefix);
  PutName(line, "name", DisplayName(prefix));
  line.Text("words", "Could not read directory");
  PutLine(line);
}

void FinishRunReport(int elapsed_hundredths, bool stopped) {
  if (Report.File == NoFile) return;
  JsonLine line;
  line.Text("type", "run");
  line.Number("branded", RunCounters.BrandedCount);
  line.Number("kilobytes", RunCounters.BrandedKilobytes);
  line.Number("problems", RunCounters.ProblemCount);
  line.Number("other_errors", RunCounters.OtherErrorCount);
  if (RunSettings.List) {
    line.Number("no_comment", RunCounters.ListedCounts[NoCommentKind]);
    line.Number("this_comment", RunCounters.ListedCounts[ThisCommentKind]);
    line.Number("other_comment", RunCounters.ListedCounts[OtherCommentKind]);
    line.Number("marked", RunCounters.ListedMarkedCount);
  }
  line.Bool("stopped", stopped);
  line.Number("elapsed_hundredths", elapsed_hundredths);
  line.Number("started", Report.Started);
  line.Number("ended", SecondsSinceEpoch());
  PutLine(line);
  WritePending();
  CloseRunReport();
}

void CloseRunReport() {
  if (Report.File == NoFile) return;
  WritePending();
  CloseFile(Report.File);
  Report.File = NoFile;
}
