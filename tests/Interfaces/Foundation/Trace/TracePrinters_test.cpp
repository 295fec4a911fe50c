/*
 * Checks the text that the trace's stream operators produce for encoded strings, host string
 * buffers, times, return codes, type codes and hex dumps. The tests build small printer objects
 * over local data, send them through streamed and compare the result, while the two file name
 * checks are called directly. Null pointers, unknown codes and unusable lengths are expected to
 * give a readable placeholder.
 */
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/sstream.hpp"

using namespace VELQOR;
using Enc = VELQOR_StringEncodingType;

namespace {

template <class T>
std::string streamed(const T& value) {
  mion::basic_ostringstream<char> os(mion::allocator::global_allocator());
  os << value;
  auto text = os.str();
  return std::string(text.c_str(), text.size());
}

TEST(TracePrinters, StandardStreamNames) {
  // The whole name must match, without regard to case, and the path of descriptor 1 counts as
  // stdout too.
  EXPECT_TRUE(filenameIsStdout("STDOUT"));
  EXPECT_TRUE(filenameIsStdout("/proc/self/fd/1"));
  EXPECT_FALSE(filenameIsStdout("stdout.txt"));
  EXPECT_TRUE(filenameIsStderr("StdErr"));
  EXPECT_FALSE(filenameIsStderr("/proc/self/fd/1"));
}

TEST(TracePrinters, EncodedStrings) {
  const unsigned char latin[] = {0x63, 0x61, 0x66, 0xE9};
  // The byte 0xE9 is converted to UTF-8 by the first printer and passed on unchanged by the
  // second.
  EXPECT_EQ(streamed(traceencodedstring{Enc::Ascii, latin, 4, 0}), "caf\xC3\xA9");
  EXPECT_EQ(streamed(velqor_traceencodedstring{Enc::Ascii, latin, 4, 0}), std::string("caf\xE9"));

  const unsigned char ucs2be[] = {0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0, 'j'};
  // The third value is a length in bytes, the fourth a limit in characters with 0 for none: 20
  // bytes are 10 characters, cut after 4.
  EXPECT_EQ(streamed(traceencodedstring{Enc::UCS2, ucs2be, 20, 4}), "abcd...");
  EXPECT_EQ(streamed(traceencodedstring{Enc::UCS2, ucs2be, 21, 0}), "abcdefghij");  // odd byte dropped

  EXPECT_EQ(streamed(traceencodedstring{Enc::UTF8, "abcdef", 6, 2}), "abcdef");
  // Length -1 reads up to a zero unit, so z is not reached. 0x0001F600 becomes four UTF-8 bytes;
  // 0x80000000 lies beyond Unicode and becomes U+FFFD.
  const unsigned char ucs4be[] = {0, 0, 0, 'x', 0, 1, 0xF6, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'z'};
  EXPECT_EQ(streamed(traceencodedstring{Enc::UCS4, ucs4be, -1, 0}), "x\xF0\x9F\x98\x80\xEF\xBF\xBD");
  // The six middle bytes are the surrogates D83D and DE00 encoded one by one; they must come out
  // as the single character U+1F600.
  const unsigned char cesu[] = {'a', 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 'b'};
  EXPECT_EQ(streamed(traceencodedstring{Enc::CESU8, cesu, 8, 0}),
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(streamed(traceencodedstring{Enc::CESU8, nullptr, 8, 0}), "(null)");
  EXPECT_EQ(streamed(traceencodedstring{static_cast<Enc::Encoding>(7), "x", 1, 0}),
            "*** UNSUPPORTED ENCODING((unknown 7)) ***");
}

TEST(TracePrinters, HostStringBuffers) {
  const char abcd[] = {'a', 'b', 'c', 'd'};
  // -3 asks for text up to a terminator, still bounded by the buffer size, as abcd has none.
  std::int64_t nts = -3;
  EXPECT_EQ(streamed(TraceStringbuffer{Enc::Ascii, abcd, 4, &nts}), "abcd");
  std::int64_t other = -5;
  EXPECT_EQ(streamed(TraceStringbuffer{Enc::Ascii, abcd, 4, &other}), "<string could not be printed>");
  std::int64_t two = 2;
  EXPECT_EQ(streamed(TraceStringbuffer{Enc::UTF8, abcd, 4, &two}), "ab");
  EXPECT_EQ(streamed(TraceStringbuffer{Enc::UTF8, abcd, 3, nullptr}), "abc");
  const unsigned char ucs2le[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  // The terminator is a two-byte zero unit, so the zero high byte of h does not end the text.
  EXPECT_EQ(streamed(TraceStringbuffer{Enc::UCS2Swapped, ucs2le, 8, &nts}), "hi");
}

TEST(TracePrinters, TimeReturnCodesAndTypeCodes) {
  // Month counts from 0 and year from 1900, as in struct tm: 2 is March, 124 is 2024.
  internal::trace_ts ts{true, 0, 12, 9, 8, 7, 5, 2, 124};
  EXPECT_EQ(streamed(ts), "2024-03-05 07:08:09.000012");
  ts.valid = false;
  EXPECT_EQ(streamed(ts), "");
  EXPECT_EQ(streamed(currenttime).size(), 26u);

  EXPECT_EQ(streamed(static_cast<VELQOR_Retcode>(42)), "INVALID(42)");
  EXPECT_EQ(streamed(VELQOR_INVALID_OBJECT), "VELQOR_INVALID_OBJECT");
  EXPECT_EQ(streamed(VELQOR_NO_DATA_FOUND), "VELQOR_NO_DATA_FOUND");

  using Communication::Protocol::DataTypeCodeType;
  // 0x8E is 0x0E with the high bit set, which marks the null form. 0xAD has no name, so its full
  // value 173 is shown.
  EXPECT_EQ(streamed(DataTypeCodeType(0x8E)), "DATE_NULL");
  EXPECT_EQ(streamed(DataTypeCodeType(0xCC)), "FIXED16_NULL");
  EXPECT_EQ(streamed(DataTypeCodeType(0xAD)), "INVALID(173)");
  EXPECT_EQ(streamed(DataTypeCodeType(3)), "INT");

  Communication::Protocol::PartitionParameterInfo info{2, 1, 68, 2};
  EXPECT_EQ(streamed(info), "2: YEAR(DATE) EQ");
  info = {0, 0, 99, 9};
  EXPECT_EQ(streamed(info), "0: INVALID(99)");
}

TEST(TracePrinters, HexAndDump) {
  const unsigned char bytes[17] = {0x00, 0x41, 0x7F, 0xFF, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x42};
  EXPECT_EQ(streamed(tracehex{bytes, 4}), "00417FFF");
  const std::string dump = streamed(tracebuffer{bytes, 17, 2});
  const std::size_t second = dump.find('\n') + 1;
  // 17 bytes make two rows, each with 2 columns of indent, 80 of content and a newline. The substr
  // calls below depend on this size.
  ASSERT_EQ(dump.size(), 2 * (2 + 80 + 1));
  EXPECT_EQ(dump.substr(0, 2 + 8), "        0|");
  EXPECT_EQ(dump.substr(2 + 55, 4), "|.A\x7F");
  EXPECT_EQ(dump.substr(second, 2 + 10), "       10|42");
  EXPECT_EQ(dump.substr(second + 2 + 55, 3), "|B ");
  EXPECT_EQ(dump[second + 2 + 72], '|');
}

}  // namespace
