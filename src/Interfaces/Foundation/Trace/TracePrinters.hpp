#pragma once
// Stream inserters for the values whose printing is the library's own: time
// stamps, return codes, wire type codes, partition parameters and raw bytes,
// and the recognition of the trace file names that mean a standard stream.

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "api/Communication/Protocol/DataTypeCodeType.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

using ostream = mion::basic_ostream<char, mion::char_traits<char>>;

// "stdout" in any case, "/dev/stdout", "/proc/self/fd/1" (stderr alike with 2).
bool filenameIsStdout(const char* name) noexcept;
bool filenameIsStderr(const char* name) noexcept;

// Text in any encoding, printed as UTF-8; length -1 runs to the terminator;
// at most maxChars characters (0: all) followed by "..." when cut.
struct traceencodedstring {
  VELQOR_StringEncodingType::Encoding encoding;
  const void* text;
  std::int64_t length;
  std::int64_t maxChars;
};

// The same, with -3 for up to the terminator; ASCII is written unconverted.
struct velqor_traceencodedstring {
  VELQOR_StringEncodingType::Encoding encoding;
  const void* text;
  std::int64_t length;
  std::int64_t maxChars;
};

// A bound host string buffer with its length indicator (may be null).
struct TraceStringbuffer {
  VELQOR_StringEncodingType::Encoding encoding;
  const void* buffer;
  std::int64_t bufferLength;
  const std::int64_t* indicator;
};

// The byte length to print of a host buffer; false when it cannot be known.
bool getActualStringLengthAndEncodingType(const void* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                          const std::int64_t* indicator, std::int64_t bufferLength,
                                          std::int64_t& length) noexcept;

// Writes text of encoding N as UTF-8, at most maxChars characters (0: all); true when cut.
template <int N>
bool copyToStream(mion::basic_ostream<char, mion::char_traits<char>>& os, const unsigned char* begin,
                  const unsigned char* end, std::int64_t maxChars);

struct tracehex {
  const void* data;
  std::size_t length;
};

struct tracebuffer {
  const void* data;
  std::size_t length;
  std::size_t indent;
};

namespace internal {

struct trace_ts {
  bool valid;
  long seconds;
  long microseconds;
  int second, minute, hour, day, month, year;  // month 0-11, years since 1900
};

struct currenttime_print {};

// The current local time as a valid time stamp.
trace_ts currentTimeStamp() noexcept;

}  // namespace internal

inline constexpr internal::currenttime_print currenttime{};

// 16 bytes a line: offset, hex pairs and characters between '|' columns;
// each line after indent blanks, lineWidth characters of it (73 or 80).
void writeHexDump(ostream& os, const void* data, std::size_t length, std::size_t indent, std::size_t lineWidth);

ostream& operator<<(ostream& os, const traceencodedstring& s);
ostream& operator<<(ostream& os, const velqor_traceencodedstring& s);
ostream& operator<<(ostream& os, const TraceStringbuffer& s);
ostream& operator<<(ostream& os, const internal::trace_ts& ts);
ostream& operator<<(ostream& os, internal::currenttime_print);
ostream& operator<<(ostream& os, VELQOR_Retcode rc);
ostream& operator<<(ostream& os, const tracehex& hex);
ostream& operator<<(ostream& os, const tracebuffer& buffer);

}  // namespace VELQOR

namespace Communication::Protocol {

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               DataTypeCodeType code);
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const PartitionParameterInfo& info);

}  // namespace Communication::Protocol
