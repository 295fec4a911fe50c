/*
 * Formats diagnostic messages and hex dumps and passes them to a replaceable output function. Text
 * reaches it through sink, which calls u16_trace_func with a pointer and a length. u16_traceMsg
 * adds a header and, if asked, an end marker, and the specific reports build on it. It does not
 * test u16_trace_level itself, so callers such as u16_array_short do that first. The level, the
 * output function and the flags are plain globals used without locking.
 */
#include "i18n/zyru16/u16_aux.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "i18n/zyru16/u16_utf8.hpp"

namespace {

// Holds up to 256 bytes and a terminator, and is empty until u16_set_cmdline runs. It is printed
// with the first message only, so a later change does not show.
char u16_cmdline[257];
bool u16_cmdline_traced = false;
bool alignReportRunning = false;

const char kEndMarker[] = "--- Unicode interface ------ End of message ------";

void sink(const char* text, std::size_t length) { u16_trace_func(text, length); }
void sink(const std::string& text) { sink(text.c_str(), text.size()); }

char const kHex[] = "0123456789abcdef";

}  // namespace

extern "C" {

int u16_trace_level = 4;
U16_TRACE_FUNC u16_trace_func = u16_trace_to_stderr;

// Adds the newline itself, which is why the dump functions pass their lines without one.
void u16_trace_to_stderr(const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stderr);
  std::fputc('\n', stderr);
}

void u16_set_cmdline(const char* text) {
  std::size_t const n = strnlen(text, 256);
  std::memcpy(u16_cmdline, text, n);
  u16_cmdline[n] = '\0';
}

void u16_traceMsg(const char* message, const char* file, int line, int withEnd) {
  char buffer[1024];
  int n = std::snprintf(buffer, sizeof buffer, "--- Unicode interface [%.60s line %d] pid = %d time = %ld:\n", file,
                        line, static_cast<int>(::getpid()), static_cast<long>(std::time(nullptr)));
  std::size_t used = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (!u16_cmdline_traced) {
    u16_cmdline_traced = true;
    n = std::snprintf(buffer + used, sizeof buffer - used, "Cmdline : %s\n\n", u16_cmdline);
    // snprintf returns the length it wanted, which may exceed the space, so the sum is capped at
    // the last byte of the buffer.
    if (n > 0) used = std::min(used + static_cast<std::size_t>(n), sizeof buffer - 1);
  }
  // Reserves room for what follows the message: 968 bytes, a newline and the 50 marker bytes end
  // at 1019, which leaves space for the terminator in 1024. Longer messages are cut.
  std::size_t const limit = withEnd != 0 ? 968 : 1020;
  std::size_t const room = used < limit ? limit - used : 0;
  std::size_t const take = strnlen(message, room);
  std::memcpy(buffer + used, message, take);
  used += take;
  if (withEnd != 0) {
    buffer[used++] = '\n';
    std::memcpy(buffer + used, kEndMarker, sizeof kEndMarker - 1);
    used += sizeof kEndMarker - 1;
  }
  buffer[used] = '\0';
  sink(buffer, used);
}

// Closes a message that was started by u16_traceMsg with withEnd 0 and continued with further
// lines.
void u16_endTraceMsg(void) { sink(kEndMarker, sizeof kEndMarker - 1); }

void u16_set_trace(U16_TRACE_FUNC func, int level) {
  int const old = u16_trace_level;
  u16_trace_level = level;
  // Null keeps the current function. The assignment comes before the message below, so the new
  // function receives it.
  if (func != nullptr) u16_trace_func = func;
  // Switching off is silent from levels below 5 and announced from higher ones: 16 to 0 reports
  // "none", 4 to 0 reports nothing.
  if (level == 0 && old < 5) return;
  const char* name = level == 0 ? "none" : level == 1 ? "low" : level == 4 ? "medium" : level == 16 ? "high" : "";
  u16_traceMsg((std::string("U16 trace level set to ") + name).c_str(), __FILE__, __LINE__, 1);
}

void u16_internalErrorMsg(const char* file, int line) {
  if (u16_trace_level != 0) u16_traceMsg("Internal error", file, line, 1);
}

void u16_traceFopen(const char* name, int descriptor, const char* function, const char* file, int line) {
  // Long names keep their end, which holds the file name: of 100 characters, "..." and the last 80
  // are shown.
  std::size_t const length = std::strlen(name);
  bool const longName = length > 80;
  char buffer[112];
  std::snprintf(buffer, sizeof buffer, "%.10s \"%s%s\" (fileno 0x%x)", function, longName ? "..." : "",
                longName ? name + length - 80 : name, static_cast<unsigned>(descriptor));
  u16_traceMsg(buffer, file, line, 1);
}

void u16_array_short(const char* limit, const char* function, const char* array, const char* file, int line) {
  if (u16_trace_level == 0) return;
  char buffer[192];
  std::snprintf(buffer, sizeof buffer, "Function %.64s :\nArray %.32s length %.32s is too small.", function, array,
                limit);
  u16_traceMsg(buffer, file, line, 1);
}

void u16_malloc_error(const char* function, const char* file, int line) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.64s : malloc : Out of memory.", function);
  if (u16_trace_level != 0) {
    std::fprintf(stderr, "%s\n", buffer);
    u16_traceMsg(buffer, file, line, 1);
  }
  // Set last because the output calls above may change errno, and set at level 0 too, when nothing
  // is printed.
  errno = ENOMEM;
}

void u16_unknownFormatStr(const ZYR_UTF16* format, ZYR_UTF16 unit, const char* file, int line) {
  if (u16_trace_level < 4) return;
  std::string text = "Error in format string at or near 'Y':\n";
  // The quoted placeholder is the first capital Y in the text, which is why find hits it. A
  // rewording must not put another one before it.
  text[text.find('Y')] = static_cast<char>(unit & 0xFFU);
  // Keeps the low byte of each unit and stops once the text has 127 characters.
  for (; (*format & 0xFFU) != 0 && text.size() < 127; ++format) text.push_back(static_cast<char>(*format & 0xFFU));
  u16_traceMsg(text.c_str(), file, line, 1);
}

// Returns its argument unchanged, so it can wrap an expression. Odd addresses are reported, as
// 16-bit units need even ones. The flag prevents endless recursion if the output function itself
// runs this check on an odd pointer.
const ZYR_UTF16* dbgAlignCheckStringU16(const ZYR_UTF16* pointer) {
  if ((reinterpret_cast<std::uintptr_t>(pointer) & 1U) == 0 || alignReportRunning) return pointer;
  alignReportRunning = true;
  std::string text = "dbgAlignCheckStringU16(): ERROR: The following string is unaligned:\n";
  auto const* bytes = reinterpret_cast<const char*>(pointer);
  text.append(bytes, strnlen(bytes, 40));
  u16_traceMsg(text.c_str(), "<unknown>", 0, 1);
  alignReportRunning = false;
  return pointer;
}

// Writes one line per 16 bytes and pads a short last line so that the text column stays aligned.
// 20 bytes give a full line and one with 4 bytes and 12 gaps. Blanks appear as dots, since
// printing starts at 0x21.
void u16_rawDump(const void* bytes, std::size_t count) {
  auto const* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t at = 0; at < count; at += 16) {
    std::string line;
    std::string chars;
    for (std::size_t i = 0; i < 16; ++i) {
      if (at + i < count) {
        unsigned char const c = p[at + i];
        line += ' ';
        line += kHex[c >> 4];
        line += kHex[c & 0xF];
        chars += c >= 0x21 && c <= 0x7E ? static_cast<char>(c) : '.';
      } else {
        line += "   ";
        chars += ' ';
      }
    }
    sink(line + " |" + chars + "|");
  }
}

// Stops at the terminator or after 80 bytes, whichever comes first.
void u16_rawStrDump(const char* string) { u16_rawDump(string, strnlen(string, 80)); }

void u16_charDump(const ZYR_UTF16* units, std::size_t count) {
  for (std::size_t at = 0; at < count; at += 8) {
    std::string line;
    std::string chars;
    for (std::size_t i = 0; i < 8; ++i) {
      if (at + i < count) {
        ZYR_UTF16 const u = units[at + i];
        line += ' ';
        // Takes the four hex digits from the top down: 0x20AC gives 2, 0, a, c.
        for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(u >> shift) & 0xF];
        chars += u >= 0x20 && u <= 0x7F ? static_cast<char>(u) : '.';
      } else {
        line += "     ";
        chars += ' ';
      }
    }
    sink(line + "  |" + chars + "|");
  }
}

// The record is a count followed by up to three bytes, and the count is dumped with them. The
// minimum keeps a larger count from reading past the fourth byte. Of the units, the last 80 are
// shown, those nearest to the fault.
void u16_rawAndCharDump(const unsigned char* record, const ZYR_UTF16* begin, const ZYR_UTF16* end) {
  u16_rawDump(record, 1 + std::min<std::size_t>(record[0], 3));
  sink(std::string("Characters previously read:"));
  std::size_t const count = static_cast<std::size_t>(end - begin);
  std::size_t const shown = std::min<std::size_t>(count, 80);
  u16_charDump(end - shown, shown);
}

// Reads on from the current position, so the dumped bytes are consumed and later reads no longer
// see them.
void u16_rawFileDumpOpt(FILE* file) {
  const char* setting = std::getenv("NLSUI_FILE_TRACE");
  if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "0") == 0) return;
  unsigned char bytes[80];
  std::size_t n = 0;
  // The size is tested before fgetc, so no 81st byte is taken from the file and lost.
  for (int c; n < sizeof bytes && (c = std::fgetc(file)) != EOF;) bytes[n++] = static_cast<unsigned char>(c);
  u16_rawDump(bytes, n);
}

void u16_utf8conv_error(ZYR_UTF16* destination, const unsigned char* source, std::size_t capacity, const char* file,
                        int line, const char* function) {
  // At level 0 nothing is decoded, and destination stays as the caller left it.
  if (u16_trace_level == 0) return;
  char head[96];
  std::snprintf(head, sizeof head, "%.50s encountered invalid UTF-8", function);
  std::string text = head;

  std::vector<ZYR_UTF16> decoded;
  unsigned char record[4] = {0, 0, 0, 0};
  bool found = false;
  std::size_t at = 0;
  // decoded.size() is the index of the next unit, so the write to destination must come before
  // push_back.
  auto store = [&](ZYR_UTF16 u) {
    if (destination != nullptr) destination[decoded.size()] = u;
    decoded.push_back(u);
  };
  // Decodes again from the start to locate the fault. If the terminator or a full destination ends
  // the loop first, found stays false and the message says so.
  while (source[at] != 0 && (destination == nullptr || decoded.size() < capacity)) {
    std::uint32_t value = 0;
    std::size_t const used = zyr_internal::decodeUtf8(source + at, static_cast<std::size_t>(-1), value);
    if (used == 0) {
      found = true;
      // The faulty bytes, up to and including a terminator that cut them.
      unsigned char const lead = source[at];
      // Length announced by the lead byte. The record has three data bytes, so a four-byte
      // sequence shows its first three.
      std::size_t const want = lead >= 0xF0U && lead <= 0xF7U   ? 4
                               : lead >= 0xE0U && lead <= 0xEFU ? 3
                               : lead >= 0xC0U && lead <= 0xDFU ? 2
                                                                : 1;
      // For the bytes E2 82 00 the lead announces three; E2, 82 and the terminator are copied, and
      // the record becomes 03 E2 82 00.
      std::size_t n = 0;
      do {
        record[1 + n] = source[at + n];
        ++n;
      } while (n < std::min<std::size_t>(want, 3) && source[at + n - 1] != 0);
      record[0] = static_cast<unsigned char>(n);
      break;
    }
    at += used;
    if (value <= 0xFFFFU) {
      store(static_cast<ZYR_UTF16>(value));
    } else {
      // Values above 0xFFFF become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, whose upper
      // bits give 0xD83D, and the low ten bits 0x200 give 0xDE00.
      store(static_cast<ZYR_UTF16>(0xD800U + ((value - 0x10000U) >> 10)));
      // The first half may have taken the last slot of destination, so the capacity is tested
      // again.
      if (destination == nullptr || decoded.size() < capacity)
        store(static_cast<ZYR_UTF16>(0xDC00U + (value & 0x3FFU)));
    }
  }
  if (!found) text += " (but where?)";
  // Sent without the end marker because the dumps belong to the same message; the marker goes out
  // last.
  u16_traceMsg(text.c_str(), file, line, 0);
  u16_rawAndCharDump(record, decoded.data(), decoded.data() + decoded.size());
  sink(std::string("All bytes to process"));
  u16_rawStrDump(reinterpret_cast<const char*>(source));
  sink(kEndMarker, sizeof kEndMarker - 1);
}

}  // extern "C"
