/*
 * Checks how a bound host variable is described: the width of one value, the place of a row's data
 * and indicator, the length of the value, and the lines a trace prints for it. Parameters are
 * built through binding and their trace text is read through traced. Widths and lengths are in
 * bytes. An indicator holds either a length or a code: -1 for NULL, -3 for zero-terminated, and -2
 * or -100 and below for data given at execution.
 */
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

template <class Row>
std::string traced(const Row& row) {
  mion::basic_ostringstream<char> stream(mion::allocator::global_allocator());
  stream << row;
  const auto text = stream.str();
  return std::string(text.c_str(), text.size());
}

// Termination is off unless a test asks for it, whereas a default-constructed Parameter has it on.
Parameter binding(VELQOR_HostType type, void* data, std::int64_t* indicator, std::int64_t length,
                  bool terminate = false) {
  return Parameter(type, data, indicator, length, nullptr, terminate);
}

// Shift binds tighter than the bitwise or, so DecimalWord(15, 3) is 0x40000F03.
constexpr std::int64_t DecimalWord(int digits, int fraction) { return 0x40000000LL | digits << 8 | fraction; }

TEST(Parameter, ByteWidth) {
  struct Case {
    int hostType;
    std::int64_t bufferLength;
    std::int64_t width;
  };
  // Types with a fixed width ignore the buffer length of 99, and -1 means no width is known. A
  // decimal word is turned into packed bytes, two digits each plus half a byte for the sign: 15
  // digits take 8 bytes, 16 take 9.
  const Case cases[] = {
      {5, 99, 1},
      {8, 99, 2},
      {14, 99, 4},
      {13, 99, 8},
      {15, 99, 6},
      {17, 99, 16},
      {18, 99, 19},
      {31, 99, 15},
      {2, 40, 40},
      {1, 0, 0},
      {29, 10, 10},
      {0, 10, -1},
      {28, 10, -1},
      {44, 10, -1},
      {100, 10, -1},
      {3, 10, -1},
      {29, DecimalWord(15, 3), 8},
      {29, DecimalWord(16, 0), 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binding(VELQOR_HostType(c.hostType), nullptr, nullptr, c.bufferLength).getBytesLength(), c.width)
        << c.hostType << " " << c.bufferLength;
  }
}

TEST(Parameter, NeverSetCopiedAndAssigned) {
  const Parameter unset;
  EXPECT_EQ(unset.getHostType(), VELQOR_HOSTTYPE_NOT_SET);
  EXPECT_EQ(unset.getScale(), Parameter::NoScale);
  EXPECT_TRUE(unset.isTerminate());
  EXPECT_EQ(traced(TraceParameterBinding{3, &unset}), "3     *** NOT SET *** ");

  Parameter processed = binding(VELQOR_HOSTTYPE_ASCII, nullptr, nullptr, 8);
  processed.setProcessed(true);
  // Copy construction resets the processed mark, while assignment below carries it over.
  EXPECT_FALSE(Parameter(processed).isProcessed());
  Parameter assigned;
  assigned = processed;
  EXPECT_TRUE(assigned.isProcessed());

  EXPECT_TRUE(Parameter::isDataAtExecute(-2));
  EXPECT_TRUE(Parameter::isDataAtExecute(-100));
  EXPECT_FALSE(Parameter::isDataAtExecute(-99));
}

TEST(Parameter, RowAddressing) {
  std::int64_t indicators[4] = {};
  int values[4] = {};
  const Parameter columnWise = binding(VELQOR_HOSTTYPE_INT4, values, indicators, 4);
  EXPECT_EQ(columnWise.indicatorAt(3, 0), &indicators[3]);
  EXPECT_EQ(columnWise.dataAt(3, 0), reinterpret_cast<unsigned char*>(&values[3]));
  // A row size of 0 steps by the value's own width; a row size of 8 steps data and indicator by 8
  // bytes, so row 2 lies at byte 16.
  const Parameter rowWise = binding(VELQOR_HOSTTYPE_INT4, values, indicators, 4);
  EXPECT_EQ(rowWise.dataAt(2, 8), reinterpret_cast<unsigned char*>(values) + 16);
  EXPECT_EQ(rowWise.indicatorAt(2, 8), &indicators[2]);
  char a[4], b[4];
  char* pointers[2] = {a, b};
  Parameter byAddress = binding(VELQOR_HOSTTYPE_ASCII, pointers, nullptr, 4);
  // The data pointer now leads to an array of pointers, so row 1 gives b itself. A missing
  // indicator stays null for later rows and is not offset.
  byAddress.setBoundByAddress(true, false);
  EXPECT_EQ(byAddress.dataAt(1, 0), reinterpret_cast<unsigned char*>(b));
  EXPECT_EQ(byAddress.indicatorAt(1, 0), nullptr);
}

TEST(Parameter, DataLength) {
  struct Case {
    const char* name;
    int hostType;
    const char* bytes;
    std::size_t size;
    std::int64_t bufferLength;
    bool withIndicator;
    std::int64_t indicator;
    bool terminate;
    std::int64_t expected;
  };
  // UCS2 text ends at a zero unit, not at two zero bytes: in "a\0\0b\0\0" bytes 1 and 2 straddle
  // two units, so the length is 4. With -3 and a buffer length of 0 the search has no limit;
  // otherwise the buffer length caps it. INT4 ignores the indicator.
  const Case cases[] = {
      {"ASCII, no indicator", 2, "ab\0cd", 5, 5, false, 0, false, 5},
      {"ASCII, terminated", 2, "ab\0cd", 5, 5, false, 0, true, 2},
      {"ASCII, terminated without zero", 2, "abcde", 5, 5, false, 0, true, 5},
      {"ASCII, NTS", 2, "ab\0cd", 5, 5, true, -3, false, 2},
      {"ASCII, NULL", 2, "ab", 2, 2, true, -1, false, 0},
      {"ASCII, length", 2, "abcd", 4, 4, true, 3, false, 3},
      {"UCS2, NTS with no buffer length", 20, "\0a\0b\0\0x", 7, 0, true, -3, false, 4},
      {"UCS2, zero at an odd offset", 21, "a\0\0b\0\0", 6, 6, true, -3, false, 4},
      {"UCS2, buffer length 1", 21, "ab", 2, 1, true, -3, false, 1},
      {"BINARY, no indicator", 1, "abc", 3, 3, false, 0, false, 3},
      {"BINARY, NULL", 1, "abc", 3, 3, true, -1, false, 0},
      {"INT4", 10, "abcd", 4, 4, true, 2, false, 4},
  };
  for (const Case& c : cases) {
    // Zero-filled and larger than the longest case, so a search without a limit still ends inside
    // the buffer.
    char buffer[16] = {};
    std::memcpy(buffer, c.bytes, c.size);
    std::int64_t indicator = c.indicator;
    const Parameter b = binding(VELQOR_HostType(c.hostType), buffer, c.withIndicator ? &indicator : nullptr,
                                c.bufferLength, c.terminate);
    EXPECT_EQ(b.datalength(0, 0, nullptr, nullptr), c.expected) << c.name;
  }
}

TEST(Parameter, TraceRows) {
  char text[9] = "abcdefgh";
  std::int64_t indicator = 3;
  Parameter raw = binding(VELQOR_HOSTTYPE_RAW_HEX, nullptr, nullptr, 4);
  EXPECT_EQ(traced(TraceParameterBinding{1, &raw}).substr(0, 31), "1     RAW HEX       -1         ");

  struct Case {
    const char* name;
    std::int64_t indicator;
    bool input;
    VELQOR_Retcode rc;
    const char* expected;
  };
  // Input prints as many bytes as the indicator says; truncated output prints the full buffer of
  // 8. An announced length is -100 minus the indicator: -101 gives 1, while -100 gives 0 and is
  // marked invalid. Failed output has no length or value to show.
  const Case cases[] = {
      {"input length", 3, true, VELQOR_OK, "2     ASCII       T 8             3             'abc'\n"},
      {"output truncated", 3, false, VELQOR_DATA_TRUNC,
       "2     ASCII       T 8             3             'abcdefgh' *** TRUNCATED ***\n"},
      {"NULL", -1, false, VELQOR_OK, "2     ASCII       T 8             NULL\n"},
      {"data at exec, announced 0", -100, true, VELQOR_OK,
       "2     ASCII       T 8             -100          ***INVALID INDICATOR***\n"},
      {"data at exec, announced 1", -101, true, VELQOR_OK, "2     ASCII       T 8             1            \n"},
      {"output data at exec", -2, false, VELQOR_OK,
       "2     ASCII       T 8             -2            ***INVALID INDICATOR***\n"},
      {"output failed", 3, false, VELQOR_NOT_OK, "2     ASCII       T 8             N/A          \n"},
      {"NTS input", -3, true, VELQOR_OK, "2     ASCII       T 8             NTS           'abcdefgh'\n"},
  };
  Parameter ascii = binding(VELQOR_HOSTTYPE_ASCII, text, &indicator, 8, true);
  for (const Case& c : cases) {
    // The binding holds this variable's address, so assigning it changes the next trace line.
    indicator = c.indicator;
    EXPECT_EQ(traced(TraceParameterData{RuntimeItem(), 2, &ascii, c.rc, c.input, nullptr, nullptr, 0, 0, false}),
              c.expected)
        << c.name;
  }
  indicator = 3;
  EXPECT_EQ(traced(TraceParameterData{RuntimeItem(), 2, &ascii, VELQOR_OK, false, nullptr, nullptr, 0, 0, true}),
            "2     ASCII       *** (encrypted)\n");
  Parameter noIndicator = binding(VELQOR_HOSTTYPE_ASCII, text, nullptr, 8, true);
  // Without an indicator the true length of truncated output is unknown, so a notice replaces the
  // value.
  EXPECT_EQ(traced(TraceParameterData{RuntimeItem(), 2, &noIndicator, VELQOR_DATA_TRUNC, false, nullptr, nullptr, 0, 0,
                                      false}),
            "2     ASCII       T 8             NULL POINTER  *** TRUNCATED *** *** NO DATA TRACE (NO INDICATOR FOR "
            "LENGTH CHECK) ***\n");
}

}  // namespace
}  // namespace VELQOR
