/*
 * Tests the classic locale's facets with fixed expected values: character classes and case,
 * collation, wide conversion, and number punctuation. Each facet is fetched from the classic
 * locale by reference, so nothing has to be released. A common rule runs through the cases: bytes
 * count as unsigned, and wide codes without a matching byte have no class, no case change and no
 * converted form.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/numpunct.hpp"

namespace {

using mion::ctype_base;

const mion::ctype<char>& narrow() { return mion::use_facet<mion::ctype<char>>(mion::locale::classic()); }
const mion::ctype<wchar_t>& wide() { return mion::use_facet<mion::ctype<wchar_t>>(mion::locale::classic()); }

TEST(CtypeChar, ScanAndClassify) {
  const char* text = "ab cd";
  EXPECT_EQ(narrow().scan_is(ctype_base::space, text, text + 5), text + 2);
  const char* abcd = "abcd";
  // Without a match the scan returns the end of the range.
  EXPECT_EQ(narrow().scan_is(ctype_base::space, abcd, abcd + 4), abcd + 4);
  const char* lead = "  x";
  EXPECT_EQ(narrow().scan_not(ctype_base::space, lead, lead + 3), lead + 2);
  EXPECT_TRUE(narrow().is(ctype_base::space, '\t'));
  EXPECT_TRUE(narrow().is(ctype_base::xdigit, 'F'));
  EXPECT_FALSE(narrow().is(ctype_base::xdigit, 'g'));
  // The mask 0x1FF sets nine class bits at once, so a false answer rules out each of them in a
  // single call.
  EXPECT_FALSE(narrow().is(0x1FF, static_cast<char>(0xE9))) << "bytes above 127 have no class";
  EXPECT_EQ(narrow().toupper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
  EXPECT_EQ(narrow().toupper('a'), 'A');
  EXPECT_EQ(narrow().toupper('1'), '1');
  char range[] = "MiXeD";
  narrow().tolower(range, range + 5);
  EXPECT_STREQ(range, "mixed");
}

TEST(CtypeWide, ClassicTableForCodesBelow256Only) {
  EXPECT_TRUE(wide().is(ctype_base::upper, L'A'));
  EXPECT_TRUE(wide().is(ctype_base::xdigit, L'A'));
  // 0x100 is the first code past the table and -1 lies below it; neither may be used as an index.
  EXPECT_FALSE(wide().is(0x1FF, static_cast<wchar_t>(0x100)));
  EXPECT_FALSE(wide().is(0x1FF, static_cast<wchar_t>(-1)));
  EXPECT_EQ(wide().toupper(static_cast<wchar_t>(0x100)), static_cast<wchar_t>(0x100));
  // 0x141 does not fit in a byte, so the caller's default comes back instead of its low byte 0x41.
  EXPECT_EQ(wide().narrow(static_cast<wchar_t>(0x141), '?'), '?');
  EXPECT_EQ(wide().narrow(L'A', '?'), 'A');
  // Sign extension would turn this byte into a negative wide character; it has to become 0xE9.
  EXPECT_EQ(wide().widen(static_cast<char>(0xE9)), static_cast<wchar_t>(0xE9));
}

TEST(Collate, ComparesUnsignedBytesAndHashesByFive) {
  const auto& c = mion::use_facet<mion::collate<char>>(mion::locale::classic());
  // As an unsigned byte 0xE9 is 233 and sorts after z, 122; as a signed one it would be negative
  // and sort before it.
  const char high[] = {'a', static_cast<char>(0xE9)};
  EXPECT_EQ(c.compare(high, high + 2, "az", "az" + 2), 1);
  const char* ab = "ab";
  const char* abc = "abc";
  EXPECT_EQ(c.compare(ab, ab + 2, abc, abc + 3), -1);
  EXPECT_EQ(c.compare(ab, ab, abc, abc), 0);
  // Each step multiplies by five and adds the next byte: 97, then 97 * 5 + 98 = 583, then 583 * 5
  // + 99 = 3014. An empty range keeps the start value 0.
  EXPECT_EQ(c.hash(abc, abc + 3), 3014);
  EXPECT_EQ(c.hash(abc, abc), 0);
  mion::string out(mion::impl::getMallocAllocator());
  c.transform(out, abc, abc + 3);
  EXPECT_STREQ(out.c_str(), "abc");
}

TEST(Codecvt, WideOutStopsAtCodesWithoutAByte) {
  const auto& cv = mion::use_facet<mion::codecvt<wchar_t, char, __mbstate_t>>(mion::locale::classic());
  __mbstate_t st{};
  // Codes up to 255 become their byte; a higher one has none and stops the run.
  wchar_t in[] = {L'A', static_cast<wchar_t>(0xE9), static_cast<wchar_t>(0x141), L'B'};
  const wchar_t* inNext = nullptr;
  char out[4] = {};
  char* outNext = nullptr;
  // Only the first two characters are passed, and both have a byte, so the run ends normally with
  // two bytes written.
  EXPECT_EQ(cv.out(st, in, in + 2, inNext, out, out + 4, outNext), mion::codecvt_base::ok);
  EXPECT_EQ(out[1], static_cast<char>(0xE9));
  EXPECT_EQ(outNext, out + 2);
  // The third character is 0x141, so the run fails there, after storing two bytes, and never
  // reaches B.
  EXPECT_EQ(cv.out(st, in, in + 4, inNext, out, out + 4, outNext), mion::codecvt_base::error);
  EXPECT_EQ(inNext, in + 2) << "stops on the character without a byte";
  EXPECT_EQ(outNext, out + 2);
  EXPECT_EQ(out[2], 0) << "nothing written for it";
  EXPECT_FALSE(cv.always_noconv());
  const auto& narrowCv = mion::use_facet<mion::codecvt<char, char, __mbstate_t>>(mion::locale::classic());
  EXPECT_TRUE(narrowCv.always_noconv());
  EXPECT_EQ(narrowCv.encoding(), 1);
}

TEST(Numpunct, ClassicValuesReplaceTheCallersString) {
  const auto& np = mion::use_facet<mion::numpunct<char>>(mion::locale::classic());
  EXPECT_EQ(np.decimal_point(), '.');
  EXPECT_EQ(np.thousands_sep(), ',');
  // Old text in the string shows that each call replaces it. The classic grouping is empty, which
  // must clear the string, and the later calls reuse it in the same way.
  mion::string s("previous", mion::impl::getMallocAllocator());
  np.grouping(s);
  EXPECT_TRUE(s.empty());
  np.truename(s);
  EXPECT_STREQ(s.c_str(), "true");
  np.falsename(s);
  EXPECT_STREQ(s.c_str(), "false");
  const auto& wnp = mion::use_facet<mion::numpunct<wchar_t>>(mion::locale::classic());
  mion::wstring w(mion::impl::getMallocAllocator());
  wnp.truename(w);
  EXPECT_EQ(std::wstring(w.c_str()), L"true");
}

}  // namespace
