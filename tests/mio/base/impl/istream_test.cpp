/*
 * Checks how text is read back: numbers through the num_get facet, then stream extractors,
 * unformatted reads, and the string and array buffers. The number tests go through readWith, which
 * calls the facet directly, so blanks are not skipped and the outcome arrives in a separate state
 * word instead of the stream's own. Parameterised cases pair an input with the expected state and
 * value, and for integers the unread text. The buffer tests look at capacities and allocation
 * counts, so they depend on the exact number of characters written.
 */
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/sstream.hpp"
#include "mio/base/impl/strstream.hpp"
#include "stream_test_support.hpp"

namespace {

using mion::ios_base;
using streamtest::heap;
using streamtest::text;

// Runs the number facet on one input with the given flags; answers the state and what is left.
template <class V>
ios_base::iostate readWith(const char* input, ios_base::fmtflags flags, V& v, std::string* rest = nullptr) {
  mion::stringstream ss(heap());
  ss << input;
  ss.flags(flags);
  // The facet reports into this local word, so the getline below, which may hit the end and mark
  // the stream, cannot change the answer.
  ios_base::iostate err = 0;
  const auto& ng = mion::use_facet<mion::num_get_char>(ss.getloc());
  using It = mion::istreambuf_iterator<char, mion::char_traits<char>>;
  ng.get(It(ss.rdbuf()), It(), ss, err, v);
  if (rest != nullptr) {
    mion::string r(heap());
    // The input comes from a C string and so contains no NUL; with that delimiter getline takes
    // everything the facet left unread.
    mion::getline(ss, r, '\0');
    *rest = r.c_str();
  }
  return err;
}

// One input with its expected outcome. A value of -999 means the variable must keep what the test
// put there, because no number was stored.
struct IntCase {
  const char* input;
  ios_base::fmtflags flags;
  ios_base::iostate state;
  long value;
  const char* rest;
};

class IntegerInput : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerInput, ReadsByBaseFlags) {
  const IntCase& c = GetParam();
  long v = -999;
  std::string rest;
  EXPECT_EQ(readWith(c.input, c.flags, v, &rest), c.state) << c.input;
  EXPECT_EQ(v, c.value) << c.input;
  EXPECT_EQ(rest, c.rest) << c.input;
}

const ios_base::iostate FAIL = ios_base::failbit;
const ios_base::iostate EOFB = ios_base::eofbit;

// With flags 0 the prefix picks the base: "08" turns octal at the 0, stops at the 8 and yields 0
// with "8" unread. A fixed octal base takes no 0x prefix, so "0x10" leaves "x10". "0x" in hex
// consumes the prefix, finds no digit and stores nothing. Overflow stores the nearest limit but
// still consumes every digit, which is why "99999999999999999999x" leaves just "x" and does not
// report the end.
INSTANTIATE_TEST_SUITE_P(
    Bases, IntegerInput,
    ::testing::Values(IntCase{"-42", ios_base::dec, EOFB, -42, ""}, IntCase{" 42", ios_base::dec, FAIL, -999, " 42"},
                      IntCase{"0x1f", ios_base::hex, EOFB, 31, ""}, IntCase{"1f", ios_base::hex, EOFB, 31, ""},
                      IntCase{"0", ios_base::hex, EOFB, 0, ""}, IntCase{"0x", ios_base::hex, FAIL | EOFB, -999, ""},
                      IntCase{"010", 0, EOFB, 8, ""}, IntCase{"0x10", 0, EOFB, 16, ""}, IntCase{"08", 0, 0, 0, "8"},
                      IntCase{"0", 0, EOFB, 0, ""}, IntCase{"0x10", ios_base::oct, 0, 0, "x10"},
                      IntCase{"9223372036854775808", ios_base::dec, FAIL | EOFB, LONG_MAX, ""},
                      IntCase{"-9223372036854775808", ios_base::dec, EOFB, LONG_MIN, ""},
                      IntCase{"-9223372036854775809", ios_base::dec, FAIL | EOFB, LONG_MIN, ""},
                      IntCase{"99999999999999999999x", ios_base::dec, FAIL, LONG_MAX, "x"}));

TEST(NumberInput, UnsignedLimitsAndNegation) {
  unsigned short us = 7;
  // One past the 16-bit limit fails and stores the limit, 65535.
  EXPECT_EQ(readWith("65536", ios_base::dec, us), FAIL | EOFB);
  EXPECT_EQ(us, 65535);
  // A minus sign is accepted for unsigned types: 1 is negated modulo 65536, giving 65535 without a
  // failure.
  EXPECT_EQ(readWith("-1", ios_base::dec, us), EOFB);
  EXPECT_EQ(us, 65535);
  unsigned long ul = 0;
  EXPECT_EQ(readWith("18446744073709551615", ios_base::dec, ul), EOFB);
  EXPECT_EQ(ul, ULONG_MAX);
}

TEST(NumberInput, BoolAsNumberOrName) {
  bool b = false;
  EXPECT_EQ(readWith("1", ios_base::dec, b), EOFB);
  EXPECT_TRUE(b);
  b = true;
  EXPECT_EQ(readWith("2", ios_base::dec, b), FAIL | EOFB);
  EXPECT_TRUE(b) << "left as it was";
  std::string rest;
  b = false;
  // The match is complete at the final e, so x stays unread and the end is not reached; the state
  // is therefore 0.
  EXPECT_EQ(readWith("truex", ios_base::boolalpha, b, &rest), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(rest, "x");
  // Input that ends inside a name reports both the failure and the end, while a wrong character,
  // as in the next case, reports the failure alone.
  EXPECT_EQ(readWith("tru", ios_base::boolalpha, b), FAIL | EOFB);
  EXPECT_EQ(readWith("truxy", ios_base::boolalpha, b, &rest), FAIL);
  EXPECT_EQ(rest, "y") << "the breaking character is consumed";
}

TEST(NumberInput, PointerUsesTheStreamsBase) {
  // A non-null start value proves that the first read really stores a null pointer.
  void* p = reinterpret_cast<void*>(1);
  std::string rest;
  // In base 10 the number ends after the 0, and x1234 stays behind. With flags 0 below, the same
  // prefix selects hex.
  EXPECT_EQ(readWith("0x1234", ios_base::dec, p, &rest), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(rest, "x1234");
  EXPECT_EQ(readWith("0x1234", 0, p), EOFB);
  EXPECT_EQ(p, reinterpret_cast<void*>(0x1234));
}

struct FloatCase {
  const char* input;
  ios_base::iostate state;
  double value;
};

class FloatInput : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatInput, ReadsTheFixedForm) {
  double v = -999;
  EXPECT_EQ(readWith(GetParam().input, ios_base::dec, v), GetParam().state) << GetParam().input;
  // EXPECT_DOUBLE_EQ tolerates a few units in the last place and would accept the largest finite
  // double as infinity, so infinity gets its own check.
  if (std::isinf(GetParam().value))
    EXPECT_TRUE(std::isinf(v) && v > 0);
  else
    EXPECT_DOUBLE_EQ(v, GetParam().value) << GetParam().input;
}

// Digits may be missing on one side of the point but not on both, and an e needs digits after it.
// The comma in "1,5" ends the number at 1 with no failure. Out-of-range exponents do not fail
// either: "1e999" gives infinity and "1e-999" gives 0.
INSTANTIATE_TEST_SUITE_P(Forms, FloatInput,
                         ::testing::Values(FloatCase{"1.5e3", EOFB, 1500}, FloatCase{".5", EOFB, 0.5},
                                           FloatCase{"5.", EOFB, 5}, FloatCase{".", FAIL | EOFB, -999},
                                           FloatCase{"1e", FAIL | EOFB, -999}, FloatCase{"-0.25E-2", EOFB, -0.0025},
                                           FloatCase{"+7", EOFB, 7}, FloatCase{"1,5", 0, 1},
                                           FloatCase{"inf", FAIL, -999}, FloatCase{"1e999", EOFB, HUGE_VAL},
                                           FloatCase{"1e-999", EOFB, 0}));

TEST(DigitHelpers, GroupingValidation) {
  // The single character with value 3 asks for groups of three digits.
  mion::string three("\3", heap());
  auto read = [&](const char* input, long& v) {
    mion::stringstream ss(heap());
    ss << input;
    using It = mion::istreambuf_iterator<char, mion::char_traits<char>>;
    It in(ss.rdbuf());
    It end;
    // The result tells only whether the separators sit correctly; the digits go to v in either
    // case. "12,34" is refused because its last group has two digits, and "1,234," because its
    // last group is empty. Having no separators at all is accepted.
    return mion::impl::getInteger(in, end, 10, v, 0, false, ',', three, mion::integral_constant<bool, true>());
  };
  long v = 0;
  EXPECT_TRUE(read("1,234,567", v));
  EXPECT_EQ(v, 1234567);
  EXPECT_FALSE(read("12,34", v));
  EXPECT_EQ(v, 1234) << "the number is stored all the same";
  EXPECT_TRUE(read("1234", v));
  EXPECT_FALSE(read("1,234,", v));
  EXPECT_TRUE(read(",123", v));
}

// ---------------- extractors ----------------

TEST(Extractors, IntSkipsBlanksAndRejectsWhatDoesNotFit) {
  mion::stringstream ss(heap());
  ss << "  42";
  int v = 0;
  ss >> v;
  EXPECT_EQ(v, 42);
  mion::stringstream big(heap());
  // 2 to the 32nd does not fit a 32-bit int. The target must keep its 5 instead of receiving the
  // low 32 bits, which would be 0.
  big << "4294967296";
  int w = 5;
  big >> w;
  EXPECT_EQ(w, 5);
  EXPECT_TRUE(big.rdstate() & ios_base::failbit);
}

TEST(Extractors, WordsStopAtBlanksAndHonourTheWidth) {
  mion::stringstream ss(heap());
  ss << "abc def";
  mion::string word(heap());
  ss >> word;
  EXPECT_STREQ(word.c_str(), "abc");
  // The width caps the next word at two characters and drops back to 0 once used, so it has to be
  // set again for each extraction.
  ss.width(2);
  ss >> word;
  EXPECT_STREQ(word.c_str(), "de");
  EXPECT_EQ(ss.width(), 0);
}

TEST(Extractors, ArrayExtractorNeedsABound) {
  mion::stringstream ss(heap());
  ss << "abcdef";
  char out[4] = {'#', '#', '#', '#'};
  ss >> out;  // no width: nothing is written
  EXPECT_TRUE(ss.fail());
  EXPECT_EQ(out[0], '#');
  // The failed state would block the next extraction, so it has to go first.
  ss.clear();
  // The width counts the terminator: 4 allows three characters and the NUL, which fills out
  // exactly.
  ss.width(4);
  ss >> out;
  EXPECT_STREQ(out, "abc");
  mion::getstring(ss, out, 4);
  EXPECT_STREQ(out, "def");
}

TEST(Extractors, UnformattedReads) {
  {
    mion::stringstream ss(heap());
    ss << "abcdef";
    char buf[4];
    // Room for 4 means three characters and a NUL. The line is longer than that, so the call sets
    // failbit.
    ss.getline(buf, 4, '\n');
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(ss.rdstate() & ios_base::failbit);
  }
  {
    mion::stringstream ss(heap());
    ss << "ab\ncd";
    char buf[8];
    ss.getline(buf, 8, '\n');
    EXPECT_STREQ(buf, "ab");
    // The newline is extracted and counted but not stored: two letters plus the delimiter.
    EXPECT_EQ(ss.gcount(), 3);
  }
  {
    mion::stringstream ss(heap());
    ss << "abcd";
    char buf[10];
    ss.read(buf, 10);
    EXPECT_EQ(ss.gcount(), 4);
    EXPECT_EQ(ss.rdstate(), ios_base::eofbit | ios_base::failbit);
  }
  {
    mion::stringstream ss(heap());
    ss << "a,b";
    // The comma itself is skipped too, so the word that follows is "b".
    ss.ignore(LONG_MAX, ',');
    mion::string rest(heap());
    ss >> rest;
    EXPECT_STREQ(rest.c_str(), "b");
  }
}

// ---------------- string and array buffers ----------------

TEST(StringStream, StrTakesTheTextOut) {
  mion::stringstream ss(heap());
  ss << "abc";
  EXPECT_EQ(text(ss), "abc");
  EXPECT_EQ(text(ss), "");
  ss << 'd';
  EXPECT_EQ(text(ss), "d");
  ss << "seven77";
  // A zero offset from the current position reports the write position without moving it. It is 7,
  // the length of "seven77", because taking the text out reset the buffer.
  EXPECT_EQ(static_cast<long>(ss.rdbuf()->pubseekoff(0, ios_base::cur, ios_base::out)), 7);
}

TEST(StringStream, GrowthDoublesFrom512) {
  mion::ostringstream os(heap());
  std::string chunk(40, 'x');
  os << chunk.c_str();
  EXPECT_EQ(os.rdbuf()->capacity_(), 512);
  std::string more(500, 'y');
  // 40 + 500 = 540 characters pass the first capacity of 512, so one doubling is enough.
  os << more.c_str();
  EXPECT_EQ(os.rdbuf()->capacity_(), 1024);
  EXPECT_EQ(text(os), chunk + more);
}

TEST(StringStream, StrWithAnotherAllocatorCopiesAndStillEmpties) {
  coretest::CountingAllocator other;
  mion::ostringstream os(heap());
  std::string longText(100, 'q');
  os << longText.c_str();
  {
    // The stream's buffer belongs to another allocator and cannot be handed over, so the text is
    // copied into memory from other. The inner block ends the string's life before the live count
    // is checked.
    mion::string s = os.str(other);
    EXPECT_EQ(std::string(s.c_str()), longText);
    EXPECT_EQ(&s.get_allocator(), &other);
  }
  EXPECT_EQ(other.live(), 0);
  EXPECT_EQ(text(os), "");
}

TEST(ArrayStream, FixedAndDynamicForms) {
  char area[8] = "abc";
  // A size of 0 takes the capacity from the text already in the array, here the three characters
  // of "abc"; a negative size stands for a capacity of 32767.
  mion::ostrstream zero(area, 0);
  EXPECT_EQ(zero.rdbuf()->capacity_(), 3);
  char big[4];
  mion::ostrstream neg(big, -1);
  EXPECT_EQ(neg.rdbuf()->capacity_(), 32767);

  coretest::CountingAllocator counting;
  mion::strstream dyn(counting);
  for (int i = 0; i < 16; ++i) dyn << 'a';
  EXPECT_EQ(counting.allocations, 0) << "16 characters fit inside the object";
  dyn << 'b';
  EXPECT_EQ(dyn.rdbuf()->capacity_(), 32);
  EXPECT_EQ(counting.allocations, 1);
  // These bring the total to 16 + 1 + 16 = 33 characters, one more than 32, which forces the next
  // doubling.
  for (int i = 0; i < 16; ++i) dyn << 'c';
  EXPECT_EQ(dyn.rdbuf()->capacity_(), 64);
  EXPECT_EQ(static_cast<long>(dyn.rdbuf()->pubseekoff(5, ios_base::beg, ios_base::in)), 5);
  // 500 lies far beyond the 33 characters written, so the seek is refused with -1.
  EXPECT_EQ(static_cast<long>(dyn.rdbuf()->pubseekoff(500, ios_base::beg, ios_base::in)), -1);
}

TEST(ArrayStream, FrozenBufferRefusesToGrow) {
  coretest::CountingAllocator counting;
  {
    mion::ostrstream os(counting);
    os.rdbuf()->freeze();
    // The first 16 characters fit inside the object. The 17th would need an allocation, which a
    // frozen buffer refuses, and the stream goes bad.
    for (int i = 0; i < 17; ++i) os << 'a';
    EXPECT_TRUE(os.bad());
    EXPECT_EQ(counting.allocations, 0);
  }
}

TEST(ArrayStream, MessageArgumentIsCutToItsArray) {
  mion::runtime_error e(__FILE__, __LINE__, 1, "value $V$");
  char area[16];
  mion::msgarg_stream arg("V", area, sizeof area);
  // Twenty characters meet an array of 16: the first 16 stay, the stream goes bad, and the message
  // still expands with what was kept.
  arg << "0123456789abcdefghij";
  EXPECT_TRUE(arg.bad());
  e << arg;
  EXPECT_EQ(coretest::expanded(e), "value 0123456789abcdef");
  e.mark_processed();
}

}  // namespace
