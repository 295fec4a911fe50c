/*
 * Writes messages with an id either as "***LOG" lines into the trace or as records for a system
 * log behind the function pointer ct_rslgwri2. The DpELog functions resolve a target, let
 * StartLogLine check its level and write time and prefix, then emit the text and flush. The DpSLog
 * functions format into a 100-byte buffer first, pick a record layout by the length of the text,
 * and do nothing while the function pointers they need are null.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "i18n/zyru16/u16_str.hpp"
#include "krn/dptrc/dptrace_internal.hpp"

using namespace dptrc;

namespace {

constexpr int kMessageSize = 100;
// Bytes 0 to 51 carry text, 52 to 59 savloc and 60 to 63 the saved line; a long message takes all
// 64 instead.
constexpr int kRecordSize = 64;

// Formats into a blank-filled 100-byte buffer, cut at 99 characters; -1 when formatting failed.
int FormatMessage(char (&message)[kMessageSize], const char* format, va_list arguments) {
  std::memset(message, ' ', sizeof message);
  int const n = std::vsnprintf(message, sizeof message, format, arguments);
  if (n < 0) message[0] = '\0';
  return n < 0 ? -1 : static_cast<int>(std::strlen(message));
}

void SqueezeBlanks(char* text) {
  char* out = text;
  for (char const* in = text; *in != '\0'; ++in)
    if (!(*in == ' ' && out != text && out[-1] == ' ')) *out++ = *in;
  *out = '\0';
}

// Time stamp and line start of a log line; false when the handle writes nothing.
bool StartLogLine(void* handle, Target const& target) {
  if (!target.valid) return false;
  if (target.letter != 0 && target.comp->level < 1) return false;
  // The time stamp is a line of its own, so it has to come before the prefix.
  DpTrcTime(handle);
  char prefix[40];
  Emit(target.stream, prefix, PrefixText(target, prefix));
  return true;
}

void WriteLogLine(const char* text1, const char* text2, const char* id, const char* format, va_list arguments) {
  Target const target = Resolve(tf);
  if (!StartLogLine(tf, target)) return;
  char message[kMessageSize];
  FormatMessage(message, format, arguments);
  SqueezeBlanks(message);
  char line[512];
  int const n = text1 != nullptr ? std::snprintf(line, sizeof line, "***LOG %3.3s=> %s, %s (%s) [%-12.12s %.5s]\n", id,
                                                 text1, text2, message, savloc, SavedLine())
                                 : std::snprintf(line, sizeof line, "***LOG %3.3s=> %s [%-12.12s %.5s]\n", id, message,
                                                 savloc, SavedLine());
  // snprintf returns the length the full text would have had, so a result of 600 is cut to the 511
  // characters really in the buffer.
  Emit(target.stream, line, n < 0 ? 0 : std::min<std::size_t>(n, sizeof line - 1));
  Flush(target.stream);
}

// Copies up to `width` characters of `text`, blank-padded, without a terminator.
void Field(char* field, const char* text, std::size_t width) {
  std::size_t const n = strnlenRFB(text, width);
  std::memcpy(field, text, n);
  std::memset(field + n, ' ', width - n);
}

void Location(char* record) {
  Field(record + 52, savloc, 8);
  Field(record + 60, SavedLine(), 4);
}

void SystemLog(const char* id, char (&message)[kMessageSize], int length) {
  char record[kRecordSize];
  // Up to 52 characters leave room for the location and go out as type 'l'; from 53 on the text
  // uses the location's bytes too. A failed format, length -1, takes the first way.
  if (length < 53) {
    ct_strfcpy(record, message, 52);
    Location(record);
    ct_rslgwri2('l', id, record);
  } else {
    ct_strfcpy(record, message, kRecordSize);
    ct_rslgwri2(' ', id, record);
  }
}

}  // namespace

extern "C" {

void DpELog(const char* id, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLogLine(nullptr, nullptr, id, format, arguments);
  va_end(arguments);
}

void DpELogFun(const char* id, const char* text1, const char* text2, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Null names become empty strings because a null text1 would select the short line form in
  // WriteLogLine.
  WriteLogLine(text1 != nullptr ? text1 : "", text2 != nullptr ? text2 : "", id, format, arguments);
  va_end(arguments);
}

void DpELogErr(void* handle, const char* id, const char* format, ...) {
  Target const target = Resolve(handle);
  if (!StartLogLine(handle, target)) return;
  char head[32];
  int const n = std::snprintf(head, sizeof head, "***LOG %3.3s=> ", id);
  Emit(target.stream, head, n < 0 ? 0 : std::min<std::size_t>(n, sizeof head - 1));
  va_list arguments;
  va_start(arguments, format);
  // Without output_func the text goes straight to the stream, so it is not bound to the size of
  // scratch2.
  if (output_func != nullptr) {
    int const m = std::vsnprintf(scratch2, sizeof scratch2, format, arguments);
    Emit(target.stream, scratch2, m < 0 ? 0 : std::min<std::size_t>(m, sizeof scratch2 - 1));
  } else if (target.stream != nullptr) {
    std::vfprintf(target.stream, format, arguments);
  }
  va_end(arguments);
  char tail[40];
  int const t = std::snprintf(tail, sizeof tail, " [%-12.12s %.5s]\n", savloc, SavedLine());
  Emit(target.stream, tail, t < 0 ? 0 : std::min<std::size_t>(t, sizeof tail - 1));
  Flush(target.stream);
}

void DpSLog(const char* id, const char* format, ...) {
  if (ct_rslgwri2 == nullptr || ct_strfcpy == nullptr) return;
  char message[kMessageSize];
  va_list arguments;
  va_start(arguments, format);
  int const length = FormatMessage(message, format, arguments);
  va_end(arguments);
  // Taken after formatting and put back at the end, so the caller does not see errno changes made
  // by the log functions.
  int const saved = errno;
  SystemLog(id, message, length);
  errno = saved;
}

void DpSLogFun(const char* id, const char* text1, const char* text2, const char* format, ...) {
  if (ct_rslgwri2 == nullptr || ct_strfcpy == nullptr) return;
  char message[kMessageSize];
  va_list arguments;
  va_start(arguments, format);
  int const length = FormatMessage(message, format, arguments);
  va_end(arguments);
  // Only 38 characters fit beside the two names of 7 each, which together fill the 52 text bytes.
  // Longer text drops the names and goes through "%s", so percent signs in it are not formatted
  // twice.
  if (length >= 39) {
    DpSLog(id, "%s", message);
    return;
  }
  int const saved = errno;
  char record[kRecordSize];
  ct_strfcpy(record, message, 38);
  ct_strfcpy(record + 38, text1 != nullptr ? text1 : "", 7);
  ct_strfcpy(record + 45, text2 != nullptr ? text2 : "", 7);
  Location(record);
  ct_rslgwri2('m', id, record);
  errno = saved;
}

void DpSLogErr(void* handle, const char* id, const char* format, ...) {
  if (ct_rslgwri2 == nullptr) return;
  Target const target = Resolve(handle);
  if (!target.valid || (target.letter != 0 && target.comp->level < 1)) return;
  char message[kMessageSize];
  va_list arguments;
  va_start(arguments, format);
  int const length = FormatMessage(message, format, arguments);
  va_end(arguments);
  std::size_t const at = length < 0 ? 0 : static_cast<std::size_t>(length);
  // savloc follows the text directly: after 90 characters, 10 bytes remain for it and the
  // terminator.
  strcpy_sRFB(message + at, sizeof message - at, savloc);
  ct_rslgwri2(' ', id, message);
}

}  // extern "C"
