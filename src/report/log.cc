/*
 * Collects log text in one process-wide buffer and hands it to standard output in pieces of 512
 * bytes. DetectLogOutput has to run first, because LogActive starts at 0 and the log's writers
 * drop their text until it is 1. LogPrint and LogWrite go through PutText, which expands line
 * feeds, while LogName feeds PutByte directly. LogFlush has to run before exit, or up to 511
 * buffered bytes are lost.
 */
#include "report/log.h"

#include <stdarg.h>
#include <stdio.h>

#include "platform/limits.h"
#include "platform/standard_output.h"
#include "report/product.h"

int LogActive = 0;

namespace {

// The log's buffer: one per process, as its standard output is.
char stream_buffer[LogBufferSize];
int stream_count = 0;

void WriteBuffer() {
  if (stream_count == 0) return;
  // A refused write loses this piece; the log goes on with the next one.
  WriteStandardOutput(stream_buffer, stream_count);
  stream_count = 0;
}

void PutByte(char byte) {
  // There is room for this byte on entry, because the buffer is emptied the moment it reaches 512,
  // so stream_count is at most 511 between calls.
  stream_buffer[stream_count++] = byte;
  if (stream_count == LogBufferSize) WriteBuffer();
}

void PutText(const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    if (text[i] == '\n') PutByte('\r');
    PutByte(text[i]);
  }
}

constexpr const char* WeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int DetectLogOutput() {
  OutputKind kind = StandardOutputKind();
  // A closed handle keeps the log active (its text is lost), but the
  // handle's number must not go to a file opened later.
  if (kind == OutputQueryFailed) FillClosedStandardOutput();
  LogActive = kind == CharacterDeviceOutput ? 0 : 1;
  return LogActive;
}

void FormatDateText(const ClockReading& reading, char* out) {
  const char* weekday =
      reading.Weekday >= 0 && reading.Weekday <= 6 ? WeekdayNames[reading.Weekday] : "???";
  // Month counts from 1 but Weekday from 0: Month 3 takes MonthNames[2], "Mar", while Weekday 0
  // takes "Sun".
  const char* month =
      reading.Month >= 1 && reading.Month <= 12 ? MonthNames[reading.Month - 1] : "???";
  snprintf(out, DateTextSize, "%s %s %02d %02d:%02d:%02d %4d%s", weekday, month, reading.Day,
           reading.Hours, reading.Minutes, reading.Seconds, reading.Year, "\n");
}

void WriteLogStartLine() {
  ClockReading reading;
  ReadClock(&reading);
  char date_text[DateTextSize];
  FormatDateText(reading, date_text);
  LogPrint("*** %s %s Ran at %s", ProductName, ProductVersion, date_text);
}

void LogPrint(const char* format, ...) {
  if (!LogActive) return;
  char line[LogLineSize];
  va_list values;
  va_start(values, format);
  int length = vsnprintf(line, sizeof line, format, values);
  va_end(values);
  if (length < 0) return;
  // vsnprintf returns the length the whole text would have had, so for a cut line the count is
  // held to the bytes that line really contains.
  PutText(line, length < LogLineSize ? length : LogLineSize - 1);
}

void LogWrite(const char* bytes, int count) {
  if (!LogActive || bytes == nullptr) return;
  PutText(bytes, count);
}

namespace {

char LogNameByte(char byte) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control byte
  // below 0x20.
  unsigned char value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F ? '?' : byte;
}

}  // namespace

void LogName(const char* name) {
  if (!LogActive) return;
  for (const char* p = name; *p != '\0'; ++p) PutByte(LogNameByte(*p));
}

const char* LogNameText(const char* name, char* out, int size) {
  if (size <= 0) return out;
  int i = 0;
  // Stops one byte early to leave room for the NUL: with size 4, "abcdef" becomes "abc".
  for (; i + 1 < size && name[i] != '\0'; ++i) out[i] = LogNameByte(name[i]);
  out[i] = '\0';
  return out;
}

void LogFlush() {
  if (LogActive) WriteBuffer();
  stream_count = 0;
}

void TEST_LogDiscard() { stream_count = 0; }
