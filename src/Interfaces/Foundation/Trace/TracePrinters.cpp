/*
 * Formats time stamps, return codes, raw bytes and protocol values in small stack buffers or as
 * fixed names, then writes them to the stream. Hex dumps are all laid out by writeHexDump, with
 * the caller choosing the line width, and the current time is taken by currentTimeStamp and
 * printed by the trace_ts inserter. Return codes and type codes without a name appear as INVALID
 * with their number, so the value is not lost.
 */
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

#include <sys/time.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "BasisClient/StringFunctions.hpp"
#include "api/Communication/Protocol/EnumNames.hpp"

namespace VELQOR {

bool filenameIsStdout(const char* name) noexcept {
  return name != nullptr && (BasisClient::strcasecmp(name, "stdout") == 0 || std::strcmp(name, "/dev/stdout") == 0 ||
                             std::strcmp(name, "/proc/self/fd/1") == 0);
}

bool filenameIsStderr(const char* name) noexcept {
  return name != nullptr && (BasisClient::strcasecmp(name, "stderr") == 0 || std::strcmp(name, "/dev/stderr") == 0 ||
                             std::strcmp(name, "/proc/self/fd/2") == 0);
}

namespace internal {

trace_ts currentTimeStamp() noexcept {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  // localtime_r fills the caller's own structure, so threads tracing at once do not share a static
  // result.
  localtime_r(&seconds, &local);
  return trace_ts{true,          now.tv_sec,    now.tv_usec,  local.tm_sec, local.tm_min,
                  local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year};
}

}  // namespace internal

ostream& operator<<(ostream& os, const internal::trace_ts& ts) {
  if (!ts.valid) {
    return os;
  }
  char text[64];
  // Year 124 and month 0 print as 2024-01. Microseconds are padded to six digits, so 42 becomes
  // .000042 and not .42.
  const int n = std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%06ld", ts.year + 1900, ts.month + 1,
                              ts.day, ts.hour, ts.minute, ts.second, ts.microseconds);
  return os.write(text, n);
}

ostream& operator<<(ostream& os, internal::currenttime_print) { return os << internal::currentTimeStamp(); }

ostream& operator<<(ostream& os, VELQOR_Retcode rc) {
  // Without a default label the compiler can warn about an enumerator that is not listed; other
  // values reach the INVALID text below.
  switch (rc) {
    case VELQOR_OK:
      return os << "VELQOR_OK";
    case VELQOR_NOT_OK:
      return os << "VELQOR_NOT_OK";
    case VELQOR_DATA_TRUNC:
      return os << "VELQOR_DATA_TRUNC";
    case VELQOR_OVERFLOW:
      return os << "VELQOR_OVERFLOW";
    case VELQOR_SUCCESS_WITH_INFO:
      return os << "VELQOR_SUCCESS_WITH_INFO";
    case VELQOR_BUFFER_FULL:
      return os << "VELQOR_BUFFER_FULL";
    case VELQOR_NEED_DATA:
      return os << "VELQOR_NEED_DATA";
    case VELQOR_NO_DATA_FOUND:
      return os << "VELQOR_NO_DATA_FOUND";
    case VELQOR_INVALID_OBJECT:
      return os << "VELQOR_INVALID_OBJECT";
  }
  return os << "INVALID(" << static_cast<long>(rc) << ")";
}

ostream& operator<<(ostream& os, const tracehex& hex) {
  static const char digits[] = "0123456789ABCDEF";
  const unsigned char* p = static_cast<const unsigned char*>(hex.data);
  char chunk[128];
  std::size_t used = 0;
  for (std::size_t i = 0; i < hex.length; ++i) {
    chunk[used++] = digits[p[i] >> 4];
    chunk[used++] = digits[p[i] & 15];
    // Each byte adds two digits and the chunk size is even, so it is exactly full after 64 bytes.
    // An odd size would let used step past this test.
    if (used == sizeof(chunk)) {
      os.write(chunk, static_cast<long>(used));
      used = 0;
    }
  }
  if (used > 0) os.write(chunk, static_cast<long>(used));
  return os;
}

void writeHexDump(ostream& os, const void* data, std::size_t length, std::size_t indent, std::size_t lineWidth) {
  static const char digits[] = "0123456789ABCDEF";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t offset = 0; offset < length; offset += 16) {
    char line[80];
    // Blanks come first so that a short last line keeps its columns.
    std::memset(line, ' ', sizeof(line));
    char number[24];
    // The offset is right-aligned in seven hex digits, which is enough up to FFFFFFF; the copy
    // leaves out the terminator.
    std::snprintf(number, sizeof(number), "%7zX", offset);
    std::memcpy(line, number, 7);
    line[7] = '|';
    for (std::size_t j = 0; j < 16 && offset + j < length; ++j) {
      const unsigned char byte = p[offset + j];
      // Columns 0-6 hold the offset, 8-54 the hex pairs and 56-71 the characters, with '|' at 7,
      // 55 and 72. For j = 15 the digits land in 53 and 54 and the character in 71.
      line[8 + 3 * j] = digits[byte >> 4];
      line[9 + 3 * j] = digits[byte & 15];
      line[56 + j] = (byte >= 0x20 && byte <= 0x7F) ? static_cast<char>(byte) : '.';
    }
    line[55] = '|';
    line[72] = '|';
    for (std::size_t i = 0; i < indent; ++i) os.put(' ');
    // The minimum keeps a larger lineWidth from reading past the array.
    os.write(line, static_cast<long>(std::min(lineWidth, sizeof(line))));
    os.put('\n');
    os.flush();
  }
}

ostream& operator<<(ostream& os, const tracebuffer& buffer) {
  writeHexDump(os, buffer.data, buffer.length, buffer.indent, 80);
  return os;
}

}  // namespace VELQOR

namespace Communication::Protocol {

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               DataTypeCodeType type) {
  const unsigned char code = type.code;
  const char* name = dataTypeCodeName(code);
  if (name != nullptr) {
    return os << name;
  }
  const unsigned char base = type.baseCode();
  // Reached only by codes without a name of their own. For the listed base codes a null variant
  // borrows the base name and adds _NULL.
  if (type.isNull() && (base <= 35 || base == 76 || base == 81 || base == 82)) {
    name = dataTypeCodeName(base);
    if (name != nullptr) return os << name << "_NULL";
  }
  return os << "INVALID(" << static_cast<long>(code) << ")";
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const PartitionParameterInfo& info) {
  static const char* const comparisons[] = {" GT", " GE", " EQ", " NE", " LE", " LT"};
  os << static_cast<long>(info.parameterIndex) << ": ";
  const bool function = info.function == 1 || info.function == 2;
  if (info.function == 1) os << "YEAR(";
  if (info.function == 2) os << "MONTH(";
  const char* type = partitionColumnTypeName(info.columnType);
  if (type != nullptr) {
    os << type;
  } else {
    os << "INVALID(" << static_cast<long>(info.columnType) << ")";
  }
  if (function) os << ")";
  // A comparison outside the table adds nothing. Parameter 0 with function 1 and comparison 2
  // prints "0: YEAR(", the type name, then ") EQ".
  if (info.comparison < 6) os << comparisons[info.comparison];
  return os;
}

}  // namespace Communication::Protocol
