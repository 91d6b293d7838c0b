#include "report/run_report.h"

#include <string.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/file_facts.h"
#include "platform/files.h"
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

using Json = nlohmann::ordered_json;

// Lines are kept and written in pieces of about this size.
constexpr size_t ReportPieceSize = 16384;

FileHandle ReportFile = NoFile;
int64_t ReportOffset = 0;
std::string ReportPending;
bool ReportFailed = false;
int64_t ReportStarted = 0;
char ReportPath[PathBufferSize] = "";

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

// Puts name into object as field, and when it is not valid UTF-8 its
// exact bytes as hex in field + "_hex".
void PutName(Json& object, const char* field, const char* name) {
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
  object[field] = text;
  if (valid) return;
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += Digits[c >> 4];
    hex += Digits[c & 0x0F];
  }
  object[std::string(field) + "_hex"] = hex;
}

Json FactsObject(const FileFacts& facts) {
  Json object;
  object["size"] = facts.Size;
  object["seconds"] = facts.WriteSeconds;
  object["nanoseconds"] = facts.WriteNanoseconds;
  object["device"] = facts.Device;
  object["inode"] = facts.Inode;
  return object;
}

Json LengthValue(int length) { return length < 0 ? Json(nullptr) : Json(length); }

// Writes what is kept; after a failed write nothing more.
void WritePending() {
  if (ReportFailed || ReportFile == NoFile || ReportPending.empty()) return;
  int64_t count = static_cast<int64_t>(ReportPending.size());
  int64_t written = WriteAt(ReportFile, ReportOffset, ReportPending.data(), count);
  ReportPending.clear();
  if (written != count) {
    ReportFailed = true;
    ++RunCounters.OtherErrorCount;
    ReportErrorBecause("Could not write to the report file:", ReportPath, LastErrorText());
    return;
  }
  ReportOffset += written;
}

void PutLine(const Json& object) {
  if (ReportFile == NoFile || ReportFailed) return;
  ReportPending += object.dump();
  ReportPending += '\n';
  if (ReportPending.size() >= ReportPieceSize) WritePending();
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
  if (length + 1 > sizeof ReportPath) return ReportError("Could not create the report file:", path);
  bool exists = false;
  FileHandle file = CreateNewFile(path, &exists);
  if (file == NoFile) {
    if (exists) return ReportError("Report file already exists:", path);
    return ReportErrorBecause("Could not create the report file:", path, LastErrorText());
  }
  memcpy(ReportPath, path, length + 1);
  ReportFile = file;
  ReportOffset = 0;
  ReportPending.clear();
  ReportFailed = false;
  ReportStarted = SecondsSinceEpoch();
  return 0;
}

bool RunReportActive() { return ReportFile != NoFile; }

void ReportArchiveObject(BrandResult result, const char* full_path, const ArchiveFacts* facts,
                         const ListedComment* listed, const AreaComment* area) {
  // Passed by as a marked archive is.
  if (ReportFile == NoFile || ReportFailed || result == SameComment) return;
  Json object;
  object["type"] = "archive";
  PutName(object, "path", full_path);
  PutName(object, "name", DisplayName(full_path));
  object["result"] = static_cast<int>(result);
  object["words"] = WordsOf(result, listed);
  object["shown"] = RunSettings.Verbose || RunSettings.List ||
                    (result != Branded && result != Stripped && result != SameComment);
  ArchiveFacts none;
  if (facts == nullptr) facts = &none;
  object["before"] = facts->HaveBefore ? FactsObject(facts->Before) : Json(nullptr);
  object["after"] = facts->HaveAfter ? FactsObject(facts->After) : Json(nullptr);
  object["comment_length_before"] = LengthValue(facts->CommentBefore);
  object["comment_length_after"] = LengthValue(facts->CommentAfter);
  if (RunSettings.Areas) {
    if (area != nullptr) {
      PutName(object, "area", area->FilePath);
    } else {
      object["area"] = nullptr;
    }
  }
  if (listed != nullptr && RunSettings.List && result == Branded) {
    object["marked"] = listed->Marked;
  }
  PutLine(object);
}

void ReportDirectoryObject(const char* prefix) {
  if (ReportFile == NoFile || ReportFailed) return;
  Json object;
  object["type"] = "directory";
  PutName(object, "path", prefix);
  object["words"] = "Could not read directory";
  PutLine(object);
}

void FinishRunReport(int elapsed_hundredths, bool stopped) {
  if (ReportFile == NoFile) return;
  Json object;
  object["type"] = "run";
  object["branded"] = RunCounters.BrandedCount;
  object["kilobytes"] = RunCounters.BrandedKilobytes;
  object["problems"] = RunCounters.ProblemCount;
  object["other_errors"] = RunCounters.OtherErrorCount;
  if (RunSettings.List) {
    object["no_comment"] = RunCounters.ListedCounts[NoCommentKind];
    object["this_comment"] = RunCounters.ListedCounts[ThisCommentKind];
    object["other_comment"] = RunCounters.ListedCounts[OtherCommentKind];
    object["marked"] = RunCounters.ListedMarkedCount;
  }
  object["stopped"] = stopped;
  object["elapsed_hundredths"] = elapsed_hundredths;
  object["started"] = ReportStarted;
  object["ended"] = SecondsSinceEpoch();
  PutLine(object);
  WritePending();
  CloseRunReport();
}

void CloseRunReport() {
  if (ReportFile == NoFile) return;
  WritePending();
  CloseFile(ReportFile);
  ReportFile = NoFile;
}
