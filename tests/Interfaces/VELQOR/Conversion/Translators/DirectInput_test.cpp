// The direct writers of the input routes against the general dispatch: for
// every input of a table of edge values, the row bytes, the part's state, the
// answer and the recorded errors are the same, and the usual values do take
// the direct way.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DirectInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using testing::parameter;
using testing::PartBuffer;
using testing::RecordingItem;
using testing::toHex;

// How the value reaches the binding.
// NoAddress: a length but no value address; NoAddressTerminated: to be searched for its end there.
enum class DirectGiven { Length, Null, Default, Terminated, NoIndicator, NoTotal, NoAddress, NoAddressTerminated };

// One row of a table: what is bound, how it is bound, and whether the short way is expected to
// take it. No expected bytes are stored, since the general way supplies them at run time.
struct DirectCase {
  unsigned char code;
  VELQOR_HostType host;
  // A std::string so that zero bytes can be part of a value. Such a value needs the constructor
  // with a count, because a plain literal would end at its first zero.
  std::string value;  // the host bytes (numbers: their own bytes)
  DirectGiven given;
  // False means that the value is left to the general way, not that it is invalid. "2024-5-6
  // 7:8:9" is such a case, and whatever the general way answers is the expected answer.
  bool direct;  // the direct writer takes it
};

// Copies the bytes of a number in host order. The argument type sets the length, so it has to fit
// the host type of the case: 5LL gives the 8 bytes of an INT8, plain 5 the 4 bytes of an INT4.
template <class V>
std::string directBytes(V value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

DirectCase directText(unsigned char code, VELQOR_HostType host, std::string value, bool direct,
                      DirectGiven given = DirectGiven::Length) {
  return {code, host, std::move(value), given, direct};
}

// What one translation left behind.
struct DirectOutcome {
  VELQOR_Retcode rc = VELQOR_OK;
  std::string row;
  std::uint32_t valueStart = 0;
  std::uint32_t valueLength = 0;
  // The sum of the pending header and value lengths, compared as one number.
  std::uint32_t pending = 0;
  std::string errors;
  // Held against the expectation of the case and not against the other outcome; it stays false on
  // the general way.
  bool tookDirect = false;
};

struct DirectSettings {
  char separator = '.';
  bool chopBlanksInput = false;
  bool spaceOption = false;
  // 131072 bytes, enough for the 70000-byte text together with the value before it.
  unsigned room = 1 << 17;
  // An INTEGER value before it in the row, so that where a value starts tells.
  bool afterAValue = true;
};

// Runs one case from start to end with its own item, translator, binding and part, so that nothing
// carries over between the two ways. With throughRoute the direct writer is tried first; otherwise
// the general dispatch does the work alone.
DirectOutcome translateOneWay(const DirectCase& c, const DirectSettings& s, bool throughRoute) {
  RecordingItem item;
  item.settings.decimalPointSeparator = s.separator;
  item.settings.chopBlanksInput = s.chopBlanksInput;
  item.settings.spaceOption = s.spaceOption;
  Translator* t = Translator::create(1, 1, parameter(c.code, 100), item);
  EXPECT_NE(t, nullptr);
  DirectOutcome out;
  // EXPECT_NE records a failure but does not leave the function, so a missing translator has to be
  // caught here before it is used.
  if (t == nullptr) return out;
  // The value sits in a buffer of its own, zero-terminated behind it.
  std::vector<unsigned char> data(c.value.begin(), c.value.end());
  // The zero ends the value for the terminated cases. It also keeps the vector from being empty,
  // so an empty text still has an address and differs from the cases without one.
  data.push_back(0);
  // Starts as the byte length. The switch replaces it by a special value, or drops its address,
  // where the case asks for that.
  std::int64_t indicator = std::int64_t(c.value.size());
  std::int64_t width = std::int64_t(c.value.size());
  std::int64_t* indicatorAddress = &indicator;
  switch (c.given) {
    case DirectGiven::Null:
      indicator = Parameter::NullData;
      break;
    case DirectGiven::Default:
      indicator = Parameter::DefaultParameter;
      break;
    // The width is cleared too, so neither number gives away the length. For a text, the zero byte
    // behind the value is then what marks its end.
    case DirectGiven::Terminated:
    case DirectGiven::NoAddressTerminated:
      indicator = Parameter::NullTerminated;
      width = 0;
      break;
    // The width still holds the size of the value here, while the binding has no indicator to look
    // at.
    case DirectGiven::NoIndicator:
      indicatorAddress = nullptr;
      break;
    case DirectGiven::NoTotal:
      indicator = Parameter::NoTotal;
      break;
    case DirectGiven::Length:
    case DirectGiven::NoAddress:
      break;
  }
  const bool noAddress = c.given == DirectGiven::NoAddress || c.given == DirectGiven::NoAddressTerminated;
  // The binding points at the local data and indicator, so both have to live until the translation
  // is done.
  Parameter binding(c.host, noAddress ? nullptr : data.data(), indicatorAddress, width, nullptr, false);
  PartBuffer buffer(s.room);
  // Puts the INTEGER 7 in front: type code 3 and four bytes, lowest first. A value start that was
  // wrongly counted from zero would agree by chance in an empty row.
  if (s.afterAValue) {
    const unsigned char seven[4] = {7, 0, 0, 0};
    EXPECT_EQ(buffer.part.addValue(3, seven, 4), Translator::Part::Opened);
  }
  if (throughRoute) {
    const Translator::InputRoute route = t->keptInputRoute(binding);
    // A refusal must leave the part as it was, because the next step writes the same value into
    // the same part through the route. Leftover bytes would show up as a different row.
    out.tookDirect = writeDirect(*t, buffer.part, binding, route, 0, 0);
    // The direct writer reports just yes or no, so a yes counts as VELQOR_OK.
    out.rc =
        out.tookDirect ? VELQOR_OK : t->translateInput(buffer.part, binding, route, item, 0, 0, Parameter::NoScale);
  } else {
    out.rc = t->translateInput(buffer.part, binding, item, 0, 0, Parameter::NoScale, false);
  }
  out.row = toHex(buffer.bytes());
  // The position and the lengths are compared besides the bytes, because later writes to the part
  // build on them. Equal bytes with different bookkeeping would go wrong at a later value.
  out.valueStart = buffer.part.getValueStart();
  out.valueLength = buffer.part.getValueLength();
  out.pending = buffer.part.getPendingHeaderLength() + buffer.part.getPendingValueLength();
  // Codes and texts are joined in the order recorded, so a difference in number, order or wording
  // fails the comparison.
  for (const auto& e : item.errors) out.errors += std::to_string(int(e.code)) + ":" + e.text + "\n";
  Translator::release(t, item.getTranslatorAllocator());
  return out;
}

// Translates each case both ways and compares the outcomes field by field. A value that the direct
// writer declines is compared as well, which covers the fallback through the kept route.
void expectSameAsGeneral(const std::vector<DirectCase>& cases, const DirectSettings& settings = {}) {
  for (const DirectCase& c : cases) {
    // Names the case in a failure message, since the comparisons below stand in a shared loop.
    SCOPED_TRACE("code " + std::to_string(c.code) + " host " + std::to_string(int(c.host)) + " value \"" + c.value +
                 "\" given " + std::to_string(int(c.given)));
    const DirectOutcome general = translateOneWay(c, settings, false);
    const DirectOutcome direct = translateOneWay(c, settings, true);
    EXPECT_EQ(direct.rc, general.rc);
    EXPECT_EQ(direct.row, general.row);
    EXPECT_EQ(direct.valueStart, general.valueStart);
    EXPECT_EQ(direct.valueLength, general.valueLength);
    EXPECT_EQ(direct.pending, general.pending);
    EXPECT_EQ(direct.errors, general.errors);
    // Without this check a direct writer that declined every value would pass the comparisons
    // above.
    EXPECT_EQ(direct.tookDirect, c.direct);
  }
}

// The untraced ways are compared: a tracer an earlier test of the process
// left on would send every value the general way.
class DirectInputTest : public ::testing::Test {
 protected:
  // exchange() switches tracing off and returns the former state in one step; TearDown puts that
  // state back for the tests that follow.
  void SetUp() override { m_tracing = g_isAnyTracingEnabled.exchange(false); }
  void TearDown() override { g_isAnyTracingEnabled.store(m_tracing); }

 private:
  bool m_tracing = false;
};

constexpr VELQOR_HostType DirectAscii = VELQOR_HOSTTYPE_ASCII;
constexpr VELQOR_HostType DirectUtf8 = VELQOR_HOSTTYPE_UTF8;

TEST_F(DirectInputTest, TimestampTextsIntoLongdateAndSeconddate) {
  std::vector<DirectCase> cases;
  // The second column is what the direct writer has to accept: a fixed layout with two-digit
  // fields, a blank or T in the middle, up to nine fraction digits and trailing blanks. Dates
  // start at 1583 here, so 1582-12-31 goes the general way although it lies after the calendar
  // gap.
  const struct {
    const char* value;
    bool direct;
  } stamps[] = {
      {"2024-02-29 12:34:56", true},
      {"2023-02-29 00:00:00", false},  // no leap day
      {"1900-02-29 00:00:00", false},
      {"2000-02-29 23:59:59", true},
      {"1500-02-29 10:00:00", false},  // a Julian leap year
      {"1582-10-10 00:00:00", false},  // a day of the calendar gap
      {"1582-10-15 00:00:00", false},
      {"1583-01-01 00:00:00", true},
      {"0001-01-01 00:00:00", false},
      {"9999-12-31 23:59:59.999999999", true},
      {"2024-01-01 24:00:00", false},
      {"2024-01-01 23:59:60", false},
      // Each time field alone at its limit and past it, up to 99.
      {"2024-01-01 23:00:00", true},
      {"2024-01-01 00:59:00", true},
      {"2024-01-01 00:00:59", true},
      {"2024-01-01 00:60:00", false},
      {"2024-01-01 99:00:00", false},
      {"2024-01-01 00:99:00", false},
      {"2024-01-01 00:00:99", false},
      {"2024-01-01 99:99:99.999999999", false},
      {"2024-99-99 00:00:00", false},
      {"9999-99-01 00:00:00", false},
      {"2024-13-01 00:00:00", false},
      {"2024-00-10 00:00:00", false},
      {"0000-00-00 00:00:00", false},
      {"0000-00-00 00:00:00.000", false},
      {"0000-01-01 00:00:00", false},
      {" 2024-05-06 07:08:09 ", false},
      {"2024-05-06 07:08:09  ", true},
      // Trailing blanks past the longest usual text, and a longest text.
      {"9999-12-31 23:59:59.999999999 ", true},
      {"2024-05-06 07:08:09.123456789   ", true},
      {"2024-05-06 07:08:09.1234567891 ", false},
      {"2024-05-06 07:08:09\t", false},
      {"2024-05-06T07:08:09", true},
      {"2024-05-06 07:08:09.", false},
      {"2024-05-06 07:08:09.1234567890", false},
      {"2024-5-6 7:8:9", false},
      {"20240506070809", false},
      {"", false},
      {"   ", false},
      {"-2024-05-06 07:08:09", false},
      {"+2024-05-06 07:08:09", false},
      {"2024-05-06 07:08:09Z", false},
      {"2024-05-06 07:08:09.12x", false},
      {"2024-05-06 07:08:0\xC3\xA9", false},
      {"{ts '2024-05-06 07:08:09'}", false},
      {"2024-05-06 07:08:09e3", false},
      {"2024-05-06", false},
      // Month lengths and the century rule of the Gregorian calendar.
      {"1600-02-29 00:00:00", true},
      {"1700-02-29 00:00:00", false},
      {"2100-02-29 00:00:00", false},
      {"2400-02-29 00:00:00", true},
      {"2023-02-28 00:00:00", true},
      {"2024-01-31 00:00:00", true},
      {"2024-04-31 00:00:00", false},
      {"2024-06-30 00:00:00", true},
      {"2024-06-31 00:00:00", false},
      {"2024-09-31 00:00:00", false},
      {"2024-11-31 00:00:00", false},
      {"2024-12-31 00:00:00", true},
      {"2024-12-32 00:00:00", false},
      {"2024-05-00 00:00:00", false},
      {"1582-12-31 23:59:59", false},
      {"1583-12-31 23:59:59", true},
      {"1599-03-01 00:00:00", true},
      // January and February of leap and common century years.
      {"2000-01-31 12:00:00", true},
      {"2000-02-01 00:00:00", true},
      {"1900-01-31 00:00:00", true},
      {"1900-02-28 23:59:59", true},
      {"1900-03-01 00:00:00", true},
      {"2100-03-01 00:00:00", true},
      // Each separator and digit read where it stands.
      {"2024/05/06 07:08:09", false},
      {"2024-05/06 07:08:09", false},
      {"2024-05-06_07:08:09", false},
      {"2024-05-06 07.08:09", false},
      {"2024-05-06 07:08.09", false},
      {"2024-05-06 07:08:09,5", false},
      {"2O24-05-06 07:08:09", false},
      {"2024-0a-06 07:08:09", false},
      {"2024-05-0: 07:08:09", false},
      {"2024-05-06 /7:08:09", false},
      {"2024-05-06 07:0\x7F:09", false},
      {"2024-05-06 07:08:0\xB9", false},
      {"2024-05-06 07:08:09.12345\xB9", false},
  };
  // The same expectations serve both column types and both hosts, so acceptance must not depend on
  // how finely the column stores a time.
  for (unsigned char code : {61, 62}) {
    for (const auto& s : stamps) {
      cases.push_back(directText(code, DirectAscii, s.value, s.direct));
      cases.push_back(directText(code, DirectUtf8, s.value, s.direct));
    }
    // Fractions of 1 to 9 digits.
    std::string stamp = "2024-05-06 07:08:09.";
    // The text grows by one digit per round, from .1 up to .123456789, so each fraction length is
    // tried with digits that differ from one another. A digit scaled to the wrong place would
    // change the value.
    for (char digit = '1'; digit <= '9'; ++digit) {
      stamp += digit;
      cases.push_back(directText(code, DirectAscii, stamp, true));
    }
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", false, DirectGiven::Null));
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", false, DirectGiven::Default));
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", false, DirectGiven::NoTotal));
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", true, DirectGiven::Terminated));
    // The length is valid but there is nothing to read, so the writer has to look at the address
    // before it touches the text.
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", false, DirectGiven::NoAddress));
    cases.push_back(directText(code, DirectAscii, "2024-05-06 07:08:09", false, DirectGiven::NoAddressTerminated));
    cases.push_back(
        directText(code, VELQOR_HOSTTYPE_ASCII_7BIT, "2024-05-06 07:08:09", true, DirectGiven::NoIndicator));
    cases.push_back(directText(code, VELQOR_HOSTTYPE_CESU8, "2024-05-06 07:08:09", true));
    // Other hosts keep the general way.
    cases.push_back(directText(code, VELQOR_HOSTTYPE_UCS2_LE, std::string("2\0", 2), false));
  }
  // Other date and time types keep the general way.
  cases.push_back(directText(63, DirectAscii, "2024-05-06", false));
  cases.push_back(directText(64, DirectAscii, "07:08:09", false));
  // The text is one that the two types above accept. The column type alone sends it the general
  // way.
  cases.push_back(directText(16, DirectAscii, "2024-05-06 07:08:09", false));
  expectSameAsGeneral(cases);
}

TEST_F(DirectInputTest, CharacterTextIntoStrings) {
  // 300 no longer fits a one-byte length and 70000 no longer fits two bytes, so these texts call
  // for wider length fields than "hello" does.
  const std::string long300(300, 'x');
  const std::string long70000(70000, 'y');
  std::vector<DirectCase> cases;
  for (unsigned char code : {11, 29}) {
    // The same text can go either way by host: "ab " is taken from ASCII but not from UTF-8. Bytes
    // above 0x7F are left to the general way under both hosts, well formed or not, and so are
    // empty values.
    const DirectCase more[] = {
        directText(code, DirectUtf8, "hello", true),
        directText(code, DirectUtf8, long300, true),
        directText(code, DirectUtf8, long70000, true),
        directText(code, DirectUtf8, "", false),
        directText(code, DirectUtf8, "ab ", false),  // a trailing blank may have to be refused
        directText(code, DirectUtf8, "h\xC3\xA9llo", false),
        directText(code, DirectUtf8, "\xFF", false),  // malformed
        directText(code, DirectUtf8, "h\xED\xA0\x80", false),
        directText(code, DirectAscii, "abc", true),
        directText(code, DirectAscii, "ab ", true),
        directText(code, DirectAscii, "\xE9t\xE9", false),
        directText(code, VELQOR_HOSTTYPE_ASCII_7BIT, "abc", true),
        directText(code, VELQOR_HOSTTYPE_ASCII_7BIT, "\xE9", false),
        directText(code, DirectUtf8, "hello", false, DirectGiven::Null),
        directText(code, DirectUtf8, "hello", false, DirectGiven::Default),
        directText(code, DirectUtf8, "hello", false, DirectGiven::NoTotal),
        directText(code, DirectUtf8, "hello", true, DirectGiven::Terminated),
        directText(code, DirectUtf8, "hello", true, DirectGiven::NoIndicator),
        directText(code, DirectUtf8, "hello", false, DirectGiven::NoAddress),
        directText(code, DirectAscii, "hello", false, DirectGiven::NoAddressTerminated),
        directText(code, DirectAscii, "", false, DirectGiven::NoAddress),
        directText(code, VELQOR_HOSTTYPE_CESU8, "hello", false),
        directText(code, VELQOR_HOSTTYPE_BINARY, "hello", false),
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
  }
  // Every length up to five words, and a byte above 0x7F at the first, a
  // middle and the last place, and the second and next to last word's.
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string text;
    // The letters start again after z, so neighbouring bytes differ and a shifted or repeated
    // block would show in the row.
    for (std::size_t i = 0; i < n; ++i) text += char('a' + i % 26);
    for (VELQOR_HostType host : {DirectUtf8, DirectAscii}) {
      cases.push_back(directText(29, host, text, true));
      // min() keeps the index inside short texts, and the test for n > 9 keeps the unsigned n - 9
      // from wrapping around. With n = 40 the places are 0, 20, 39, 8 and 31; with n = 1 they are
      // all 0, which just repeats one case.
      for (std::size_t place : {std::size_t(0), n / 2, n - 1, std::min<std::size_t>(8, n - 1), n > 9 ? n - 9 : 0}) {
        std::string high = text;
        high[place] = '\xE9';
        cases.push_back(directText(29, host, high, false));
      }
    }
  }
  expectSameAsGeneral(cases);
  // The connection expects chopped input: blanks go first, and an empty value is a blank under SPACEOPTION.
  DirectSettings chop;
  chop.chopBlanksInput = true;
  chop.spaceOption = true;
  // With chopping on, "ab  " is taken from UTF-8 although "ab " was declined before. Two blanks
  // chop down to an empty value, which the space option turns into a blank, so that case stays
  // with the general way.
  expectSameAsGeneral({directText(29, DirectUtf8, "ab  ", true), directText(29, DirectUtf8, "  ", false),
                       directText(29, DirectUtf8, "", false), directText(29, DirectAscii, "ab ", true)},
                      chop);
}

TEST_F(DirectInputTest, NumberTextsIntoDecimal) {
  // Acceptance says nothing about the text being a number: "abc", the empty text and a non-ASCII
  // letter are taken too, since the text is sent on unparsed. An empty text without an address is
  // declined, unlike an empty text that has one.
  std::vector<DirectCase> cases = {
      directText(5, DirectAscii, "123.45", true),
      directText(5, DirectAscii, "-1e5", true),
      directText(5, DirectAscii, " 12 ", true),
      directText(5, DirectAscii, "", true),
      directText(5, DirectAscii, "abc", true),
      directText(5, DirectUtf8, "1,5", true),
      directText(5, DirectUtf8, "1\xC3\xA9", true),
      directText(5, VELQOR_HOSTTYPE_CESU8, "7", true),
      directText(5, DirectAscii, "9", false, DirectGiven::Null),
      directText(5, DirectAscii, "9", false, DirectGiven::Default),
      directText(5, DirectAscii, "9", false, DirectGiven::NoTotal),
      directText(5, DirectAscii, "42", true, DirectGiven::Terminated),
      directText(5, DirectAscii, "42", false, DirectGiven::NoAddress),
      directText(5, DirectAscii, "42", false, DirectGiven::NoAddressTerminated),
      directText(5, DirectAscii, "", false, DirectGiven::NoAddress),
      directText(5, VELQOR_HOSTTYPE_UCS2_BE,
                 std::string("\0"
                             "1",
                             2),
                 false),
  };
  // Every length up to five words.
  for (std::size_t n = 1; n <= 40; ++n) cases.push_back(directText(5, DirectAscii, std::string(n, '7'), true));
  expectSameAsGeneral(cases);
  DirectSettings comma;
  comma.separator = ',';
  // With a comma as separator, "1,5" would have to be rewritten with a point and is left to the
  // general way. "1.5" needs no change and can still be copied.
  expectSameAsGeneral({directText(5, DirectAscii, "1,5", false), directText(5, DirectAscii, "1.5", true)}, comma);
}

TEST_F(DirectInputTest, IntegersIntoIntegerColumns) {
  // The value decides, not the width of its host type: -2147483648 from an INT8 fits code 3, while
  // 2147483648 does not. Unsigned hosts must be read as unsigned, or 4294967295 would pass as -1.
  // The terminated case has width 0 and no usable length, so the four bytes have to follow from
  // the host type.
  const std::vector<DirectCase> cases = {
      {3, VELQOR_HOSTTYPE_INT4, directBytes(0), DirectGiven::Length, true},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(-1), DirectGiven::Length, true},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(INT_MAX), DirectGiven::Length, true},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(INT_MIN), DirectGiven::NoIndicator, true},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::Null, false},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::Default, false},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::Terminated, true},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::NoAddress, false},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::NoAddressTerminated, false},
      {3, VELQOR_HOSTTYPE_INT4, directBytes(5), DirectGiven::NoTotal, false},
      {4, VELQOR_HOSTTYPE_INT8, directBytes(5LL), DirectGiven::Null, false},
      {3, VELQOR_HOSTTYPE_INT8, directBytes(2147483648LL), DirectGiven::Length, false},
      {3, VELQOR_HOSTTYPE_INT8, directBytes(-2147483649LL), DirectGiven::Length, false},
      {3, VELQOR_HOSTTYPE_INT8, directBytes(-2147483648LL), DirectGiven::Length, true},
      {3, VELQOR_HOSTTYPE_UINT4, directBytes(4294967295U), DirectGiven::Length, false},
      {3, VELQOR_HOSTTYPE_UINT2, directBytes(std::uint16_t(65535)), DirectGiven::Length, true},
      {1, VELQOR_HOSTTYPE_INT4, directBytes(-1), DirectGiven::Length, false},
      {1, VELQOR_HOSTTYPE_INT4, directBytes(255), DirectGiven::Length, true},
      {1, VELQOR_HOSTTYPE_INT4, directBytes(256), DirectGiven::Length, false},
      {1, VELQOR_HOSTTYPE_INT1, directBytes(std::int8_t(-128)), DirectGiven::Length, false},
      {2, VELQOR_HOSTTYPE_INT4, directBytes(-32768), DirectGiven::Length, true},
      {2, VELQOR_HOSTTYPE_INT4, directBytes(32768), DirectGiven::Length, false},
      {4, VELQOR_HOSTTYPE_INT8, directBytes(LLONG_MIN), DirectGiven::Length, true},
      {4, VELQOR_HOSTTYPE_UINT8, directBytes(9223372036854775808ULL), DirectGiven::Length, false},
      {4, VELQOR_HOSTTYPE_UINT8, directBytes(9223372036854775807ULL), DirectGiven::Length, true},
      // Floating-point columns and hosts keep the general way.
      {7, VELQOR_HOSTTYPE_INT4, directBytes(3), DirectGiven::Length, false},
      {3, VELQOR_HOSTTYPE_DOUBLE, directBytes(3.0), DirectGiven::Length, false},
  };
  expectSameAsGeneral(cases);
}

TEST_F(DirectInputTest, AFullPartIsLeftToTheGeneralWay) {
  DirectSettings tight;
  // The leading INTEGER needs 5 bytes and would not fit into a room of 4, so its own check would
  // fail before the case began.
  tight.afterAValue = false;
  tight.room = 4;
  // None of the four values fits into 4 bytes; the INTEGER misses by one, with its type code and
  // four value bytes. The direct writer has to decline without writing, and the answer for the
  // full part then comes from the general way.
  expectSameAsGeneral({directText(29, DirectUtf8, "hello", false),
                       directText(61, DirectAscii, "2024-05-06 07:08:09", false),
                       directText(5, DirectAscii, "12.5", false),
                       {3, VELQOR_HOSTTYPE_INT4, directBytes(7), DirectGiven::Length, false}},
                      tight);
  tight.room = 8;  // an INTEGER fits, a LONGDATE does not
  // The INTEGER takes 5 of the 8 bytes. This shows that a small part alone is no reason to
  // decline; what counts is whether the value at hand fits.
  expectSameAsGeneral({{3, VELQOR_HOSTTYPE_INT4, directBytes(7), DirectGiven::Length, true},
                       directText(61, DirectAscii, "2024-05-06 07:08:09", false)},
                      tight);
}

}  // namespace
}  // namespace VELQOR::Conversion
