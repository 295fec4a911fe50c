/*
 * Checks string, memory and output functions on 16-bit units, and some byte counterparts, through
 * their return values and the buffers they leave behind. Two helpers carry ASCII text into
 * zero-terminated unit vectors and back, so expectations can be read as plain strings. Several
 * destinations are filled with 0x7777 first, which shows how far a call wrote. Within a test,
 * later checks often build on the buffer an earlier call left, so the order of the lines matters.
 * Output goes to temporary files or captured stdout and is compared as bytes.
 */
#include "i18n/zyru16/u16_str.hpp"

#include <gtest/gtest.h>

#include "common/HexTestSupport.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_support::hex;
using Units = std::vector<ZYR_UTF16>;

// The vector owns the units, and in a call such as u16("ab").data() it is a temporary that dies
// with the full expression. No pointer into it may be kept beyond that.
Units u16(const std::string& ascii) {
  Units out(ascii.begin(), ascii.end());
  out.push_back(0);
  return out;
}

std::string text(const ZYR_UTF16* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

TEST(U16Bounded, CopiesStayWithinTheDestination) {
  Units d(8, 0x7777);
  EXPECT_EQ(0, strcpy_sU16(d.data(), 3, u16("ab").data()));
  EXPECT_EQ("ab", text(d.data()));
  // With its terminator "abc" needs four units. The overflow gives ERANGE and empties the
  // destination instead of truncating.
  EXPECT_EQ(ERANGE, strcpy_sU16(d.data(), 3, u16("abc").data()));
  EXPECT_EQ(0, d[0]);
  EXPECT_EQ(0x7777, d[3]);  // nothing written beyond the capacity
  EXPECT_EQ(0, strcpy_sU16(d.data(), 0, u16("abc").data()));

  d.assign(8, 0x7777);
  // Truncates where strcpy_sU16 fails: capacity 4 leaves room for three units and the terminator,
  // and the result is still 0.
  EXPECT_EQ(0, strncpy_sU16(d.data(), 4, u16("abcdef").data(), 10));
  EXPECT_EQ("abc", text(d.data()));
  EXPECT_EQ(0x7777, d[4]);
  EXPECT_EQ(0, strncpy_sU16(d.data(), 4, u16("abcdef").data(), 1));
  EXPECT_EQ("a", text(d.data()));

  Units cat = u16("xy");
  cat.resize(6, 0x7777);
  EXPECT_EQ(0, strncat_sU16(cat.data(), 6, u16("abcde").data(), 2));
  EXPECT_EQ("xyab", text(cat.data()));
  cat = u16("xy");
  cat.resize(6, 0x7777);
  // Two units present, four to append and the terminator make 7, over the capacity of 6, so the
  // old text is dropped too. The strcat_sU16 call below needs 2 + 3 + 1 = 6 and just fits.
  EXPECT_EQ(ERANGE, strncat_sU16(cat.data(), 6, u16("abcde").data(), 4));
  EXPECT_EQ(0, cat[0]);
  cat = u16("xy");
  cat.resize(6, 0x7777);
  EXPECT_EQ(0, strcat_sU16(cat.data(), 6, u16("abc").data()));
  EXPECT_EQ("xyabc", text(cat.data()));
  EXPECT_EQ(ERANGE, strcat_sU16(cat.data(), 6, u16("d").data()));
  EXPECT_EQ(0, cat[0]);

  Units full(3, 'z');  // no terminator within the capacity: untouched
  EXPECT_EQ(ERANGE, strcat_sU16(full.data(), 3, u16("a").data()));
  EXPECT_EQ(ERANGE, strncat_sU16(full.data(), 3, u16("a").data(), 1));
  EXPECT_EQ(Units(3, 'z'), full);

  char bytes[4] = {'q', 'q', 'q', 'q'};
  // A memory copy that does not fit zeroes the whole destination, not just its first element.
  EXPECT_EQ(ERANGE, memcpy_sRFB(bytes, 4, "abcde", 5));
  EXPECT_EQ("00000000", hex(bytes, 4));
  EXPECT_EQ(0, memmove_sRFB(bytes, 4, "abcd", 4));
  EXPECT_EQ(ERANGE, strcpy_sRFB(bytes, 4, "abcd"));
  EXPECT_EQ(0, bytes[0]);
  EXPECT_EQ(0, strcpy_sRFB(bytes, 4, "abc"));
  // The buffer is already full with "abc" and its terminator, yet appending zero bytes succeeds.
  EXPECT_EQ(0, strncat_sRFB(bytes, 4, "zz", 0));
  EXPECT_STREQ("abc", bytes);
  Units m(2, 9);
  EXPECT_EQ(ERANGE, memcpy_sU16(m.data(), 2, u16("abc").data(), 3));
  EXPECT_EQ(Units(2, 0), m);
}

TEST(U16Strings, StandardTwins) {
  // The high surrogate 0xD83D stands here without a low one: these functions work on single units
  // and need no valid pairs.
  Units const s = {'a', 0xD83D, 'b', 0xD83D, 0};
  EXPECT_EQ(4U, strlenU16(s.data()));
  EXPECT_EQ(2U, strnlenU16(s.data(), 2));
  EXPECT_EQ(3U, strnlenRFB("abc", 9));
  EXPECT_EQ(s.data() + 1, strchrU16(s.data(), 0x1D83D));  // low 16 bits
  EXPECT_EQ(s.data() + 3, strrchrU16(s.data(), 0xD83D));
  EXPECT_EQ(s.data() + 4, strchrU16(s.data(), 0));
  EXPECT_EQ(s.data(), strstrU16(s.data(), u16("").data()));
  Units const needle = {0xD83D, 'b', 0};
  EXPECT_EQ(s.data() + 1, strstrU16(s.data(), needle.data()));
  EXPECT_EQ(nullptr, strstrU16(s.data(), u16("ba").data()));
  EXPECT_GT(strcmpU16(s.data(), u16("a").data()), 0);
  // 55357 - 99 = 55258. Read as a signed 16-bit value the first unit would be negative and the
  // order would flip.
  EXPECT_EQ(0xD83D - 'c', strcmpU16(s.data(), u16("ac").data()));  // unsigned units
  EXPECT_EQ(0, strncmpU16(s.data(), u16("ax").data(), 1));
  EXPECT_EQ(2U, strspnU16(u16("aab").data(), u16("a").data()));
  EXPECT_EQ(2U, strcspnU16(u16("aab").data(), u16("b").data()));
  EXPECT_EQ(nullptr, strpbrkU16(u16("aab").data(), u16("xy").data()));

  Units d(8, 0x7777);
  // Pads with zeros up to the count: two units copied, three zeros, and the sixth unit keeps its
  // marker.
  strncpyU16(d.data(), u16("ab").data(), 5);
  EXPECT_EQ((Units{'a', 'b', 0, 0, 0, 0x7777}), Units(d.begin(), d.begin() + 6));
  strncatU16(d.data(), u16("cdef").data(), 2);
  EXPECT_EQ("abcd", text(d.data()));
  ZYR_UTF16* dup = strdupU16(d.data());
  ASSERT_NE(nullptr, dup);
  EXPECT_EQ("abcd", text(dup));
  std::free(dup);

  memsetU16(d.data(), 0x12345, 3);
  EXPECT_EQ(0x2345, d[2]);
  // Conversion stops at the zero byte although the count is 5, and 0xE4 widens to 0x00E4 without
  // sign extension.
  EXPECT_EQ(2U, ascii7bitToU16(d.data(), "\xE4z\0q", 5));
  EXPECT_EQ((Units{0x00E4, 'z', 0}), Units(d.begin(), d.begin() + 3));
}

TEST(U16Strings, Tokens) {
  ZYR_UTF16* saved = nullptr;
  errno = 0;
  EXPECT_EQ(nullptr, strtok_rU16(nullptr, u16(",").data(), &saved));
  EXPECT_EQ(EINVAL, errno);

  Units s = u16(",,ab,,c");
  Units const comma = u16(",");
  // Leading and repeated separators give no empty tokens. Tokens are terminated inside s, so s
  // must be writable and outlive them.
  ZYR_UTF16* t = strtok_rU16(s.data(), comma.data(), &saved);
  EXPECT_EQ("ab", text(t));
  t = strtok_rU16(nullptr, comma.data(), &saved);
  EXPECT_EQ("c", text(t));
  EXPECT_EQ(nullptr, saved);  // the last token leaves no position

  char bytes[] = "a b ";
  char* pos = nullptr;
  EXPECT_STREQ("a", strtok_rRFB(bytes, " ", &pos));
  EXPECT_STREQ("b", strtok_rRFB(nullptr, " ", &pos));
  // Only the end of the text follows the last separator, so there is no empty token and the
  // position is cleared.
  EXPECT_EQ(nullptr, strtok_rRFB(nullptr, " ", &pos));
  EXPECT_EQ(nullptr, pos);
}

// A stream must be flushed or repositioned between writing and reading. Reading restarts at the
// first byte, so the result is the whole file, not just the latest output.
std::string readBack(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST(U16Output, WritesUtf8) {
  FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0x20AC, fputcU16(0x20AC, f));
  EXPECT_EQ("e282ac", hex(readBack(f)));

  FILE* g = std::tmpfile();
  ASSERT_NE(nullptr, g);
  Units const euros(1000, 0x20AC);
  std::size_t bytes = 0;
  EXPECT_EQ(1000U, fwrite_unlockedU16(euros.data(), 1, 1000, g, &bytes, 0));
  EXPECT_EQ(3000U, bytes);
  EXPECT_EQ(3000U, readBack(g).size());
  EXPECT_EQ(0U, fwriteU16(euros.data(), 2, 0, g));

  FILE* h = std::tmpfile();
  ASSERT_NE(nullptr, h);
  Units const mixed = {'a', 0x00E4, 0xD83D, 0};
  // 1 + 2 + 3 bytes: the lone surrogate is written as a three-byte sequence of its own.
  EXPECT_EQ(6, fputsU16(mixed.data(), h));
  EXPECT_EQ("61c3a4eda0bd", hex(readBack(h)));
  std::fclose(f);
  std::fclose(g);
  std::fclose(h);

  testing::internal::CaptureStdout();
  int const n = putsU16(u16("").data());
  EXPECT_EQ("\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, n);
}

TEST(U16Strings, ByteCountingWritersAndUnbuiltEntries) {
  FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  Units const text = {'a', 0x20AC, 0};
  for (auto* writer : {fwriteU16_impl, u16_fwriteU16, u16_fwriteU}) {
    std::size_t bytes = 99;
    // The return value counts items, the last argument UTF-8 bytes: one item of two units gives 1
    // + 3 = 4 bytes.
    EXPECT_EQ(1U, writer(text.data(), 2, 1, f, &bytes));
    EXPECT_EQ(4U, bytes);
  }
  EXPECT_EQ("61e282ac61e282ac61e282ac", hex(readBack(f)));
  std::fclose(f);

  char source[4] = "abc", target[4] = {};
  EXPECT_EQ(target, memcpyU(target, source, 4));
  EXPECT_STREQ("abc", target);
  void* block = callocU(2, 8);
  ASSERT_NE(nullptr, block);
  block = reallocU(block, 32);
  std::free(block);

  ZYR_UTF16 buffer[4] = {'x', 0};
  // These entries do no work and return 0: strlenU would otherwise give 1, and memsetU would have
  // replaced the 'x' checked below.
  for (long result : {strlenU(buffer),
                      strcatU(buffer, buffer),
                      strchrU(buffer, 'x'),
                      strcmpU(buffer, buffer),
                      strcpyU(buffer, buffer),
                      strcspnU(buffer, buffer),
                      strdupU(buffer),
                      strncatU(buffer, buffer, 1),
                      strncmpU(buffer, buffer, 1),
                      strncpyU(buffer, buffer, 1),
                      strpbrkU(buffer, buffer),
                      strrchrU(buffer, 'x'),
                      strspnU(buffer, buffer),
                      strstrU(buffer, buffer),
                      strtokU(buffer, buffer),
                      strtok_rU(buffer, buffer, nullptr),
                      memcmpU(buffer, buffer, 1),
                      memchrU(buffer, 'x', 1),
                      memsetU(buffer, 'y', 1),
                      fputcU('x', stdout),
                      fputsU(buffer, stdout),
                      putsU(buffer)})
    EXPECT_EQ(0, result);
  EXPECT_EQ('x', buffer[0]);
}

}  // namespace
