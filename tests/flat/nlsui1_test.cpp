/*
 * Tests case conversion, bounded formatting, checked conversion between UTF-8 and UTF-16, and the
 * diagnostics these conversions send out. Reports are observed in two ways: by capturing standard
 * error, or by installing a collector as trace function. The nlsui trace setter writes the same
 * global level and function that the u16 module reads, so the trace test saves both before it
 * changes them. Only one capture of standard error can be open at a time, so each is read before
 * the next begins.
 */
#include "flat/nlsui1.hpp"

#include <gtest/gtest.h>

#include "common/HexTestSupport.hpp"
#include "i18n/zyru16/u16_aux.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Units = std::vector<ZYR_UTF16>;

// The result of a conversion that met invalid input, told apart from a count of converted
// characters.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// Appends the terminator that the conversions look for, so the hex text in a test names just the
// payload.
std::vector<unsigned char> zeroEnded(const std::string& hexBytes) {
  auto bytes = test_support::unhex(hexBytes);
  bytes.push_back(0);
  return bytes;
}

TEST(ByteStringCase, ConvertAndCompare) {
  char text[] = "Hello, World 9";
  EXPECT_STREQ("HELLO, WORLD 9", strtoupperR(text));
  EXPECT_STREQ("hello, world 9", strtolowerR(text));
  // The calls change text in place and build on each other: the lowercase text gets three capitals
  // here, and a length of 0 then changes nothing.
  EXPECT_STREQ("HELlo, world 9", strntoupperR(text, 3));
  EXPECT_STREQ("HELlo, world 9", strntolowerR(text, 0));
  char copy[16];
  EXPECT_STREQ("ABC", strcpytoupperR(copy, "aBc"));
  EXPECT_STREQ("abc", strcpytolowerR(copy, "aBc"));

  EXPECT_EQ(0, strcasecmpR("MiXed", "mixED"));
  EXPECT_LT(strcasecmpR("abc", "ABD"), 0);
  EXPECT_GT(strcasecmpR("abcd", "ABC"), 0);
  EXPECT_EQ(0, strncasecmpR("abcX", "ABCy", 3));
  // The first three characters are equal without regard to case; the fourth, X against y, decides.
  EXPECT_NE(0, strncasecmpR("abcX", "ABCy", 4));
  EXPECT_EQ(0, strncasecmpR("a", "b", 0));
}

TEST(BoundedFormat, CutTextsStayTerminated) {
  char buffer[4];
  // On a cut text snprintf_sRFB returns the buffer size, 4, where sprintf_sRFB returns -1; both
  // leave "abc" and a terminator. With size 0 the results are 0 and -1.
  EXPECT_EQ(4, snprintf_sRFB(buffer, sizeof buffer, "%s", "abcdef"));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(-1, sprintf_sRFB(buffer, sizeof buffer, "%s", "abcdef"));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(3, sprintf_sRFB(buffer, sizeof buffer, "%d", 123));
  EXPECT_EQ(3, snprintf_sRFB(buffer, sizeof buffer, "%d", 123));
  EXPECT_EQ(-1, sprintf_sRFB(buffer, 0, "%d", 1));
  EXPECT_EQ(0, snprintf_sRFB(buffer, 0, "%d", 1));
}

}  // namespace

namespace {

TEST(U16StringCase, ConvertAndCompare) {
  ZYR_UTF16 const a[] = {0x00C4, 0x0042, 0x0043, 0};
  ZYR_UTF16 const b[] = {0x00E4, 0x0062, 0x0063, 0};
  EXPECT_EQ(0, strcasecmpU16(a, b));
  ZYR_UTF16 const c[] = {0x00E4, 0x0062, 0x0064, 0};
  EXPECT_LT(strcasecmpU16(a, c), 0);
  EXPECT_EQ(0, strncasecmpU16(a, c, 2));
  ZYR_UTF16 const shorter[] = {0x00E4, 0};
  // The common first letter is equal, so the longer string ranks higher.
  EXPECT_GT(strcasecmpU16(a, shorter), 0);

  ZYR_UTF16 s[] = {'a', 0x00DF, 'b', 0x0430, 0};
  strtoupperU16(s);
  // 0x00DF has no capital of a single unit and stays, while the Cyrillic 0x0430 becomes 0x0410.
  EXPECT_EQ((Units{'A', 0x00DF, 'B', 0x0410}), Units(s, s + 4));
  strntolowerU16(s, 2);
  EXPECT_EQ((Units{'a', 0x00DF, 'B', 0x0410}), Units(s, s + 4));
  ZYR_UTF16 d[5];
  strcpytolowerU16(d, s);
  EXPECT_EQ((Units{'a', 0x00DF, 'b', 0x0430, 0}), Units(d, d + 5));
  // Converts from s again, which the copy before must not have changed.
  strcpytoupperU16(d, s);
  EXPECT_EQ((Units{'A', 0x00DF, 'B', 0x0410, 0}), Units(d, d + 5));
}

}  // namespace

namespace {

TEST(Utf8Utf16Checked, FullDestinationIsReported) {
  testing::internal::CaptureStderr();
  ZYR_UTF16 const ab[] = {'a', 'b', 0};
  unsigned char out[2];
  errno = 0;
  // Both units fit but the terminator does not: the count is still 2, and errno together with the
  // report tells the caller that the text is not terminated.
  EXPECT_EQ(2U, nlsui_U2sToUtf8s_checked(out, ab, 2, "f.cpp", 5, "fn", "out", "LIMIT"));
  EXPECT_EQ(ENAMETOOLONG, errno);
  Units units(4);
  // 0xff cannot occur in UTF-8, so the conversion fails after the valid 'A'.
  auto const bad = zeroEnded("41ff");
  EXPECT_EQ(kAll, nlsui_Utf8sToU2s_checked(units.data(), bad.data(), 4, "f.cpp", 6, "fn", "units", "LIMIT"));
  std::string const err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Array out length LIMIT is too small."));
  EXPECT_NE(std::string::npos, err.find("fn encountered invalid UTF-8"));

  // Fixed buffers: a unit that would leave no room for the terminator ends the text.
  char fixed[4];
  ZYR_UTF16 const euroA[] = {'a', 0x20AC, 0};
  testing::internal::CaptureStderr();
  // 'a' takes one byte, the euro sign three and the terminator one, five in all against a size of
  // 3. The text ends before the euro sign, not inside its bytes.
  nlsui_u16ToFixedUtf8(fixed, 3, euroA, "L", "f", "a", "f.cpp", 1);
  EXPECT_STREQ("a", fixed);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());  // would not fit at all: silent
  ZYR_UTF16 const abcd[] = {'a', 'b', 'c', 'd', 0};
  testing::internal::CaptureStderr();
  nlsui_u16ToFixedUtf8(fixed, sizeof fixed, abcd, "L", "f", "a", "f.cpp", 1);
  EXPECT_STREQ("abc", fixed);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("is too small."));
}

TEST(Utf8Utf16Checked, OddCastIsFatalUnlessSwitchedOff) {
  // The alignment makes raw an even address for certain, and so raw + 1 an odd one.
  alignas(4) unsigned char raw[4] = {};
  ZYR_UTF16 const name[] = {'x', '.', 'c', 0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(raw, nlsui_cast_raw2uc(raw, name, 9));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ::setenv("ZYRCASTRAW2UCCHK", "0", 1);
  testing::internal::CaptureStderr();
  // With the check switched off the odd address is still reported, but the pointer comes back
  // unchanged. Once the variable is unset, the same call ends the process.
  EXPECT_EQ(raw + 1, nlsui_cast_raw2uc(raw + 1, name, 9));
  EXPECT_EQ("ERROR: Casting an odd adress to ZYR_UTF16* in file x.c, line 9\n", testing::internal::GetCapturedStderr());
  ::unsetenv("ZYRCASTRAW2UCCHK");
  EXPECT_DEATH(nlsui_cast_raw2uc(raw + 1, name, 9), "odd adress");
}

std::string forwarded;
// The newline separates the reports, which arrive as pieces of text with a length.
void CollectForwarded(const char* text, std::size_t length) { forwarded.append(text, length).append("\n"); }

TEST(Utf8Utf16Checked, DiagnosticsUnderTheModulesNames) {
  int const savedLevel = u16_trace_level;
  U16_TRACE_FUNC const savedFunc = u16_trace_func;
  forwarded.clear();
  nlsui_set_trace(CollectForwarded, 16);
  EXPECT_EQ(16, u16_trace_level);
  EXPECT_EQ(CollectForwarded, u16_trace_func);
  EXPECT_NE(std::string::npos, forwarded.find("U16 trace level set to high"));

  struct Case {
    // Lambdas without captures convert to plain function pointers, so reporters with different
    // parameters fit into one table.
    void (*report)();
    char const* text;
  } const cases[] = {
      {[] { nlsui_internalErrorMsg("f.cpp", 3); }, "Internal error"},
      {[] { nlsui_array_short("LIMIT", "fn", "arr", "f.cpp", 4); }, "Array arr length LIMIT is too small."},
      {[] { nlsui_malloc_error("fn", "f.cpp", 5); }, "fn : malloc : Out of memory."},
      {[] {
         auto const bad = zeroEnded("41ff");
         nlsui_utf8conv_error(nullptr, bad.data(), 4, "f.cpp", 6, "fn");
       },
       "fn encountered invalid UTF-8"},
  };
  testing::internal::CaptureStderr();  // the memory report goes there as well
  for (Case const& c : cases) {
    forwarded.clear();
    c.report();
    EXPECT_NE(std::string::npos, forwarded.find(c.text)) << c.text << forwarded;
  }
  testing::internal::GetCapturedStderr();

  // An open is traced with the name's last 80 units, each cut to its low byte.
  std::vector<ZYR_UTF16> name(90, 'x');
  // These ten units lie before the last 80 and must not appear. Of the 80 shown, index 20 becomes
  // the eleventh and the last unit the eightieth: 10 + 1 + 68 + 1.
  std::fill(name.begin(), name.begin() + 10, 'y');
  name[20] = 0x0141;  // low byte 'A'
  name.back() = 0x0142;
  name.push_back(0);
  forwarded.clear();
  nlsui_traceFopen(name.data(), 0x1f, "fopenU16", "f.cpp", 7);
  std::string const shown = std::string(10, 'x') + "A" + std::string(68, 'x') + "B";
  EXPECT_NE(std::string::npos, forwarded.find("fopenU16 \"" + shown + "\" (fileno 0x1f)")) << forwarded;
  testing::internal::CaptureStderr();
  nlsui_set_trace(savedFunc, savedLevel);
  testing::internal::GetCapturedStderr();
}

}  // namespace
