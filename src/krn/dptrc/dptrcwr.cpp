/*
 * Formats trace lines, warnings and errors and writes them to the stream or output function behind
 * a handle. The entry points made by the macros pick a writer, an encoding kind and flags; the
 * writer resolves the handle, checks levels, may write a time line, and builds its text in the
 * shared buffer scratch through Line before emitting it. WriteTrace also remembers across calls
 * whether the last line is still open and which component wrote it. WriteTrace and WriteError then
 * search scratch for the registered patterns, so it must stay unchanged until that is done.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "flat/contloct.hpp"
#include "flat/nlsui1.hpp"
#include "krn/dptrc/dptrace_internal.hpp"

using namespace dptrc;

namespace dptrc {

int PrefixText(Target const& target, char* out) {
  if (target.comp == nullptr) return 0;
  // Two blanks per indent step, at most 31, so with the letter and its two blanks the prefix has
  // at most 34 characters and fits the callers' 40 bytes. Indent 3 gives 9 characters. The sum is
  // made in 64 bits because doubling a large indent would overflow an int. The result has no
  // terminator.
  int const blanks = static_cast<int>(std::clamp<std::int64_t>(2 * std::int64_t{target.comp->indent}, 0, 31));
  int at = 0;
  if (target.letter != 0) {
    out[at++] = static_cast<char>(target.letter);
    out[at++] = ' ';
    out[at++] = ' ';
  }
  std::memset(out + at, ' ', blanks);
  return at + blanks;
}

}  // namespace dptrc

namespace {

constexpr int kKindA7 = 1;
constexpr int kKindNative = 2;
constexpr int kFlagTime = 1;
constexpr int kFlagLine = 2;
constexpr int kFlagWarning = 4;
// One byte of scratch is kept back for the terminator.
constexpr int kSpace = kLineSize - 1;
constexpr std::size_t kMaxFormat = 1024;
char const kWarning[] = "*** WARNING => ";
char const kError[] = "*** ERROR => ";

char scratch[kLineSize];
char scratch_A7[kLineSize];
// Is 1 while the last traced text did not end in a line feed, that is, while its line is still
// open.
unsigned char newline_written = 0;
unsigned char last_compid = 0;
time_t last_check_time = 0;
unsigned char localtimeCalled = 0;

// A cursor over the one shared scratch buffer, so only one line can be under construction at a
// time. Append cuts text to the room left without a mark; only FormatInto sets truncated.
struct Line {
  FILE* stream;
  int used = 0;
  bool truncated = false;

  int Left() const { return kSpace - used; }
  void Append(const char* text, int length) {
    length = std::min(length, Left());
    std::memcpy(scratch + used, text, length);
    used += length;
    scratch[used] = '\0';
  }
  void Append(const char* text) { Append(text, static_cast<int>(std::strlen(text))); }
};

void AppendPrefix(Line& line, Target const& target) {
  if (target.letter == 0) return;
  char prefix[40];
  line.Append(prefix, PrefixText(target, prefix));
}

// Formats into the rest of the line; false when the formatting itself failed (its error text is written).
bool FormatInto(Line& line, int kind, const char* format, va_list arguments) {
  int const left = line.Left();
  if (kind != kKindA7 && kind != kKindNative) {
    Emit(line.stream, scratch2,
         std::max(0, sprintf_sRFB(scratch2, kLineSize, "*** ERROR => Illegal encoding(%d) for Trace [%s %d]\n", kind,
                                  __FILE__, __LINE__)));
    return false;
  }
  // The A7 kind is formatted in its own buffer and then copied behind the prefix, the native kind
  // directly in place.
  char* target = kind == kKindA7 ? scratch_A7 : scratch + line.used;
  int const n = std::vsnprintf(target, left, format, arguments);
  if (n < 0) {
    int const error = errno;
    Emit(line.stream, scratch2,
         std::max(0, sprintf_sRFB(scratch2, kLineSize, "*** ERROR => %s err, errno=%d [%s %d]\n",
                                  kind == kKindA7 ? "vsnprintf" : "vsnprintfU", error, __FILE__, __LINE__)));
    return false;
  }
  // The size given to vsnprintf includes the terminator: with 10 bytes left and a result of 12, 9
  // characters are kept and the line counts as truncated.
  int const length = std::min(n, left - 1);
  if (kind == kKindA7) std::memcpy(scratch + line.used, scratch_A7, length);
  line.used += length;
  scratch[line.used] = '\0';
  line.truncated = n >= left;
  return true;
}

void WriteTruncation(FILE* stream) {
  // Built in scratch2, so that scratch keeps the text for the pattern search that follows.
  int const n = sprintf_sRFB(scratch2, kLineSize, "\n%sdata was truncated\n", kWarning);
  Emit(stream, scratch2, std::max(0, n));
}

// Formats with at most the first 1024 characters of the format, one final line feed dropped;
// `announce` says so when the format was longer.
bool FormatCut(Line& line, int kind, const char* format, va_list arguments, bool announce) {
  char cut[kMaxFormat + 1];
  std::size_t length = std::strlen(format);
  if (length > kMaxFormat) {
    if (announce) EmitText(line.stream, "*** ERROR => Dptrc fmt string truncated\n");
    length = kMaxFormat;
  }
  std::memcpy(cut, format, length);
  cut[length] = '\0';
  // The callers append the source location to the same line and end it themselves. Only one line
  // feed goes, so a format ending in two keeps the first.
  if (length > 0 && cut[length - 1] == '\n') cut[length - 1] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return FormatInto(line, kind, cut, arguments);
#pragma GCC diagnostic pop
}

void SearchPatterns(void* handle, FILE* stream) {
  for (auto const& entry : ctrc_pattern) {
    // The first null pattern ends the table, so entries must be filled without gaps.
    if (entry.pattern == nullptr) break;
    if (DpTrcStringMatch(entry.pattern) == 0) continue;
    int const n = sprintf_sRFB(scratch2, kLineSize, "\nDpTrc: found match for pattern >%s< in output\n", entry.pattern);
    Emit(stream, scratch2, std::max(0, n));
    if (entry.callback != nullptr) entry.callback(handle, entry.pattern);
  }
}

void CheckFileSize(void* handle, Target const& target) {
  if (ctrc_max_file_size <= 0) return;
  time_t const now = std::time(nullptr);
  // A value of -1 in the record means it keeps no time of its own, and the shared one is used.
  time_t* last = target.record != nullptr && target.record->last_size_check != -1 ? &target.record->last_size_check
                                                                                  : &last_check_time;
  // Limits the fstat call to once in more than 10 seconds: after a check at 100, a call at 110 is
  // skipped and one at 111 checks again.
  if (now - *last <= 10) return;
  *last = now;
  if (output_func != nullptr || target.stream == nullptr) return;
  struct stat info;
  if (::fstat(::fileno(target.stream), &info) != 0 || info.st_size <= ctrc_max_file_size) return;
  int const n =
      sprintf_sRFB(scratch2, kLineSize, "\nDpTrc: maximum file size reached: %d\n", static_cast<int>(info.st_size));
  Emit(target.stream, scratch2, std::max(0, n));
  if (ctrc_file_size_hook != nullptr) ctrc_file_size_hook(handle, info.st_size);
}

void WriteTime(void* handle, int /*flags*/) {
  Target const target = Resolve(handle);
  if (!target.valid) return;
  if (target.letter != 0 && target.comp->level < 1) return;
  int const savedErrno = errno;
  // Puts errno back on every return from here on, so that asking for a time stamp does not change
  // the value the caller sees.
  struct Restore {
    int value;
    ~Restore() { errno = value; }
  } restore{savedErrno};
  if (ct_time_res < 1) return;

  time_t seconds;
  long milliseconds = -1;
  bool const ownRecord = target.record != nullptr;
  if (ct_time_res == 1) {
    seconds = std::time(nullptr);
    time_t* last = ownRecord && target.record->last_sec != -1 ? &target.record->last_sec : &last_worldtime;
    if (*last == seconds) return;
    *last = seconds;
  } else {
    struct timeval now;
    if (::gettimeofday(&now, nullptr) != 0) return;
    // ct_time_res is the wanted number of stamps per second, held to at most one per 100 ms: 4
    // gives 250000 microseconds, 20 would give 50000 and is raised to 100000.
    long const interval = std::max(100000L, 1000000L / ct_time_res);
    struct timeval* last = ownRecord && target.record->last_tv.tv_sec != -1 ? &target.record->last_tv : &last_timeval;
    long const elapsed = (now.tv_sec - last->tv_sec) * 1000000L + (now.tv_usec - last->tv_usec);
    // The interval counts only within one second. When the second changes, a stamp is written
    // however little time has passed.
    if (now.tv_sec == last->tv_sec && elapsed < interval) return;
    *last = now;
    seconds = now.tv_sec;
    milliseconds = now.tv_usec / 1000;
  }
  // A stamp requested while the conversion below is still running is dropped instead of entering
  // it again.
  if (localtimeCalled != 0) return;
  localtimeCalled = 1;
  struct tm broken;
  bool const converted = localtime_cont_r(&seconds, &broken) != nullptr;
  localtimeCalled = 0;
  if (!converted) return;

  char start[8];
  int startLength = 0;
  // At global level 1 an empty line sets the stamp apart. For component A the start is "A  ", a
  // line feed and "A ", 6 characters that fit the 8 bytes with their terminator.
  if (ct_level == 1) {
    startLength = target.letter != 0 ? std::snprintf(start, sizeof start, "%c  \n%c ", target.letter, target.letter)
                                     : std::snprintf(start, sizeof start, "\n");
  } else if (target.letter != 0) {
    startLength = std::snprintf(start, sizeof start, "%c ", target.letter);
  }
  char text[kLineSize];
  int n;
  if (milliseconds < 0) {
    char stamp[26];
    asctime_r(&broken, stamp);
    // asctime_r ends its text with a line feed; the precision of 24 drops it so that just one is
    // written.
    n = sprintf_sRFB(text, kSpace, "%.24s\n", stamp);
  } else {
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S", &broken);
    n = sprintf_sRFB(text, kSpace, "%.24s:%03ld %4.4d\n", date, milliseconds, broken.tm_year + 1900);
  }
  if (n < 1) return;
  Emit(target.stream, start, startLength);
  Emit(target.stream, text, n);
  Flush(target.stream);
}

void WriteTrace(void* handle, int kind, int flags, const char* format, va_list arguments) {
  Target const target = Resolve(handle);
  if (!target.valid) return;
  if (target.letter != 0 && target.comp->level < EntLev) return;
  // The thread level is a second filter on top of the component's level; both must reach EntLev.
  if (thr_spec_trace != 0 && target.comp != nullptr && target.record->level < EntLev) return;
  if ((flags & kFlagTime) != 0) WriteTime(handle, flags);

  Line line{target.stream};
  scratch[0] = '\0';
  if (target.letter != 0) {
    if (newline_written != 0 && target.letter == last_compid) {
      // continues the open line
    } else {
      if (newline_written != 0) {
        // Another component left its line open, so that line is closed first. If A wrote "abc"
        // without a line feed, "x\n" from B becomes "\nB  x\n" at indent 0.
        line.Append("\n", 1);
        newline_written = 0;
      }
      AppendPrefix(line, target);
    }
  }
  // Set behind the closing line feed and the prefix, so the loop below looks for line feeds in the
  // message only.
  int const textStart = line.used;
  if (!FormatInto(line, kind, format, arguments)) return;

  int written = 0;
  if (target.letter != 0 || (flags & kFlagLine) != 0) {
    newline_written = 1;
    char prefixText[40];
    int const prefixLength = target.letter != 0 ? PrefixText(target, prefixText) : 0;
    for (int i = textStart; i < line.used; ++i) {
      if (scratch[i] != '\n') continue;
      // A final line feed, also when followed by one carriage return, ends the message and must
      // not be followed by another prefix.
      bool const last = i == line.used - 1 || (i == line.used - 2 && scratch[i + 1] == '\r');
      if (last) {
        newline_written = 0;
        break;
      }
      // Each inner line goes out on its own and the prefix is repeated for the next: "one\ntwo\n"
      // from A appears as "A  one" and "A  two".
      Emit(target.stream, scratch + written, i + 1 - written);
      written = i + 1;
      Emit(target.stream, prefixText, prefixLength);
    }
    // Stays 0 for a target without a letter, so a component writing next does not continue that
    // line but starts a new one.
    last_compid = target.letter;
  }
  Emit(target.stream, scratch + written, line.used - written);
  if (line.truncated) WriteTruncation(target.stream);
  Flush(target.stream);
  SearchPatterns(handle, target.stream);
  CheckFileSize(handle, target);
}

void WriteError(void* handle, int kind, int flags, const char* format, va_list arguments) {
  Target const target = Resolve(handle);
  if (!target.valid) return;
  // Errors need only level 1 here, whatever EntLev is; the thread check below does use EntLev.
  if (target.letter != 0 && target.comp->level < 1) return;
  if (thr_spec_trace != 0 && target.comp != nullptr && target.record->level < EntLev) return;

  char context[512];
  int contextLength = 0;
  // The context is fetched before scratch is filled, so a hook that traces cannot overwrite the
  // error line. It gets 511 bytes, which leaves one for the terminator.
  if (contextinfo_hook_func != nullptr && dptrc_recursion_count <= 1) {
    int length = 511;
    int const rc = contextinfo_hook_func(1, context, &length);
    if (rc == 0 && length != 0) {
      contextLength = std::clamp(length, 0, 511);
      context[contextLength] = '\0';
      contextLength = static_cast<int>(std::strlen(context));
    } else if (rc != 0) {
      int const n = sprintf_sRFB(scratch2, kLineSize, "\n%s contextinfo_hook_func failed %d\n", kWarning, rc);
      Emit(target.stream, scratch2, std::max(0, n));
    }
  }
  if ((flags & kFlagTime) != 0) WriteTime(handle, flags);

  Line line{target.stream};
  scratch[0] = '\0';
  AppendPrefix(line, target);
  line.Append((flags & kFlagWarning) != 0 ? kWarning : kError);

  if (!FormatCut(line, kind, format, arguments, true)) return;

  if (line.Left() > 0) {
    char suffix[40];
    int const n = std::snprintf(suffix, sizeof suffix, " [%-12.12s %.5s]\n", savloc, SavedLine());
    line.Append(suffix, std::max(0, n));
  }
  if (contextLength > 0 && line.Left() >= 81) {
    AppendPrefix(line, target);
    // A context that does not fit together with its line feed is left out whole, not cut.
    if (contextLength + 1 < line.Left()) line.Append(context, contextLength);
    if (line.Left() > 0) line.Append("\n", 1);
  }
  Emit(target.stream, scratch, line.used);
  if (line.truncated) WriteTruncation(target.stream);
  SearchPatterns(handle, target.stream);
  Flush(target.stream);
}

enum class ErrnoKind { Text, TooLong, None };

// The system's text of an error number when it has one shorter than 256 characters.
ErrnoKind ErrnoText(int number, char (&text)[256]) {
  char buffer[512];
  // This form of strerror_r may return a pointer to a fixed string and leave the buffer unused, so
  // only the returned pointer counts.
  char const* message = ::strerror_r(number, buffer, sizeof buffer);
  if (message == nullptr || *message == '\0' || std::strncmp(message, "Unknown error", 13) == 0) return ErrnoKind::None;
  if (std::strlen(message) >= sizeof text) return ErrnoKind::TooLong;
  std::strcpy(text, message);
  return ErrnoKind::Text;
}

void WriteSysErr(void* handle, int kind, int flags, const char* format, va_list arguments) {
  // Read before anything else, since the calls below may change errno.
  int const number = errno;
  Target const target = Resolve(handle);
  if (!target.valid) return;
  if (target.letter != 0 && target.comp->level < 1) return;
  if ((flags & kFlagTime) != 0) WriteTime(handle, flags);

  Line line{target.stream};
  scratch[0] = '\0';
  AppendPrefix(line, target);
  line.Append(kError);
  if (!FormatCut(line, kind, format, arguments, false)) return;
  if (line.Left() > 0) {
    char text[256];
    // Hides the encoding parameter of the same name inside this block.
    ErrnoKind const kind = ErrnoText(number, text);
    char suffix[400];
    int const n = std::snprintf(suffix, sizeof suffix, " (%d: %s) [%-12.12s %.5s]\n", number,
                                kind == ErrnoKind::Text      ? text
                                : kind == ErrnoKind::TooLong ? "error text too long"
                                                             : "illegal errno",
                                savloc, SavedLine());
    line.Append(suffix, std::max(0, std::min<int>(n, sizeof suffix - 1)));
  }
  Emit(target.stream, scratch, line.used);
  if (line.truncated) WriteTruncation(target.stream);
  Flush(target.stream);
}

// Matches from the start of text and succeeds once the pattern is used up, so "ab" matches "abc".
// A star tries every later position, including the end: "a*c" on "abxc" fails at b and x, then
// succeeds at c. A question mark takes any one character, and a backslash makes the next pattern
// character literal.
bool MatchAt(const char* text, const char* pattern) {
  for (;; ++text, ++pattern) {
    if (*pattern == '\0') return true;
    if (*pattern == '*') {
      if (pattern[1] == '\0') return true;
      for (char const* rest = text;; ++rest) {
        if (MatchAt(rest, pattern + 1)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*text == '\0') return false;
    if (*pattern == '?') continue;
    if (*pattern == '\\') {
      if (*++pattern == '\0') return false;
    }
    if (*pattern != *text) return false;
  }
}

}  // namespace

#define DPTRC_VARIADIC(name, writer, kind, flags)    \
  void name(void* handle, const char* format, ...) { \
    va_list arguments;                               \
    va_start(arguments, format);                     \
    writer(handle, kind, flags, format, arguments);  \
    va_end(arguments);                               \
  }
#define DPTRC_LIST(name, writer, kind, flags) \
  void name(void* handle, const char* format, va_list arguments) { writer(handle, kind, flags, format, arguments); }

extern "C" {

// Flags add up: 1 asks for a time line and 2 for line tracking in WriteTrace, so 3 does both and 0
// neither. For WriteError, 4 turns the error mark into a warning, giving 7 and 5. The two error
// writers do not read bit 2, so 1 and 3 act alike there.
DPTRC_VARIADIC(DpTrc, WriteTrace, kKindNative, 3)
DPTRC_LIST(DpTrcVar, WriteTrace, kKindNative, 3)
DPTRC_VARIADIC(DpTrcNoThr, WriteTrace, kKindNative, 1)
DPTRC_LIST(DpTrcNoThrVar, WriteTrace, kKindNative, 1)
DPTRC_VARIADIC(DpTrcA7, WriteTrace, kKindA7, 3)
DPTRC_LIST(DpTrcVarA7, WriteTrace, kKindA7, 3)
DPTRC_LIST(DpTrcA7Fmt, WriteTrace, kKindA7, 3)
DPTRC_VARIADIC(DpTrcNoThrA7, WriteTrace, kKindA7, 1)
DPTRC_LIST(DpTrcNoThrVarA7, WriteTrace, kKindA7, 1)
DPTRC_VARIADIC(DpTrcNoTi, WriteTrace, kKindNative, 2)
DPTRC_LIST(DpTrcNoTiVar, WriteTrace, kKindNative, 2)
DPTRC_VARIADIC(DpTrcNoTiNoThr, WriteTrace, kKindNative, 0)
DPTRC_LIST(DpTrcNoTiNoThrVar, WriteTrace, kKindNative, 0)
DPTRC_VARIADIC(DpTrcNoTiA7, WriteTrace, kKindA7, 2)
DPTRC_LIST(DpTrcNoTiVarA7, WriteTrace, kKindA7, 2)
DPTRC_VARIADIC(DpTrcNoTiNoThrA7, WriteTrace, kKindA7, 0)
DPTRC_LIST(DpTrcNoTiNoThrVarA7, WriteTrace, kKindA7, 0)
DPTRC_VARIADIC(DpTrcErr, WriteError, kKindNative, 3)
DPTRC_LIST(DpTrcErrVar, WriteError, kKindNative, 3)
DPTRC_VARIADIC(DpTrcErrNoThr, WriteError, kKindNative, 1)
DPTRC_VARIADIC(DpTrcErrA7, WriteError, kKindA7, 3)
DPTRC_VARIADIC(DpTrcErrNoThrA7, WriteError, kKindA7, 1)
DPTRC_VARIADIC(DpTrcWarn, WriteError, kKindNative, 7)
DPTRC_LIST(DpTrcWarnVar, WriteError, kKindNative, 7)
DPTRC_VARIADIC(DpTrcWarnNoThr, WriteError, kKindNative, 5)
DPTRC_LIST(DpTrcWarnNoThrVar, WriteError, kKindNative, 5)
DPTRC_VARIADIC(DpTrcWarnA7, WriteError, kKindA7, 7)
DPTRC_VARIADIC(DpTrcWarnNoThrA7, WriteError, kKindA7, 5)
DPTRC_VARIADIC(DpSysErr, WriteSysErr, kKindNative, 3)
DPTRC_VARIADIC(DpSysErrNoThr, WriteSysErr, kKindNative, 1)
DPTRC_VARIADIC(DpSysErrA7, WriteSysErr, kKindA7, 3)
DPTRC_VARIADIC(DpSysErrNoThrA7, WriteSysErr, kKindA7, 1)

void DpTrcTime(void* handle) { WriteTime(handle, 2); }
// WriteTime ignores its flags, so this writes the same as DpTrcTime.
void DpTrcTimeNoThr(void* handle) { WriteTime(handle, 0); }

// Writes no line feed, so the text can follow a line that is still open.
void perrno(void* handle) {
  int const number = errno;
  Target const target = Resolve(handle);
  if (!target.valid || (target.letter != 0 && target.comp->level < 1)) return;
  char text[256];
  ErrnoKind const kind = ErrnoText(number, text);
  int n;
  if (kind == ErrnoKind::TooLong) {
    n = sprintf_sRFB(scratch2, kLineSize, " (%d) - error text too long", number);
  } else if (kind == ErrnoKind::None) {
    n = sprintf_sRFB(scratch2, kLineSize, " (%d) - illegal errno", number);
  } else {
    n = sprintf_sRFB(scratch2, kLineSize, " (%d: %s)", number, text);
  }
  Emit(target.stream, scratch2, std::max(0, n));
}

void RstrTrc(void* /*handle*/, const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
}

void RstrTrcA7(void* /*handle*/, const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
}

int DpTrcPatternMatch(const char* text, const char* pattern) { return MatchAt(text, pattern) ? 1 : 0; }

int DpTrcStringMatch(const char* pattern) {
  if (pattern == nullptr) return 0;
  // A leading wildcard is tried only at the start of scratch: "?b" matches "abc" but not "xab".
  // Other patterns may begin anywhere.
  if (pattern[0] == '?' || pattern[0] == '*') return DpTrcPatternMatch(scratch, pattern);
  std::size_t stars = 0;
  for (char const* p = pattern; *p != '\0'; ++p) stars += *p == '*';
  std::size_t const textLength = std::strlen(scratch);
  // Stars can match nothing, so only the other characters need text: "a*bc" cannot match fewer
  // than 3.
  if (textLength < std::strlen(pattern) - stars) return 0;
  for (char const* p = scratch; *p != '\0'; ++p)
    if (*p == pattern[0] && MatchAt(p, pattern)) return 1;
  // The loop never accepts an empty pattern, so it is counted as found here, even in an empty
  // line.
  return pattern[0] == '\0' ? 1 : 0;
}

}  // extern "C"
