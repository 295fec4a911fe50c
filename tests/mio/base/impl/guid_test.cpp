/*
 * Covers the textual, name-based and serialised forms of a 128-bit identifier kept as a high and a
 * low 64-bit half. The first three groups of the text fill the high half and the last two the low
 * half. Parsing errors go through one helper that returns the reported symbol, while expected
 * values for the name-based form are computed step by step next to the call.
 */
#include "mio/base/impl/guid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/sstream.hpp"
#include "mio/impl/checksum/crc32.hpp"
#include "stream_test_support.hpp"

namespace {

using streamtest::heap;

std::string text(const mion::guid& g) {
  // The longest form expected below has 40 characters, so 48 bytes leave room for the terminator.
  // The result is copied into a string before the buffer goes out of scope.
  char buf[48];
  return g.c_str(buf);
}

// Returns the symbol the parser complained about. '?' stands for an error without that argument
// and '!' for no error at all; both stay distinct from '\0', which is the valid answer for text
// that ends too early.
char badSymbolOf(const char* t) {
  try {
    mion::guid g(t);
    ADD_FAILURE() << t;
  } catch (const mion::invalid_guid_symbol& e) {
    char buf[128];
    e.begin().expand(buf, sizeof buf);
    e.mark_processed();
    EXPECT_EQ(e.error_no(), 1000032);
    EXPECT_EQ(std::string(buf, std::strlen("Unexpected GUID symbol: ")), "Unexpected GUID symbol: ");
    const char* symb = e.get_msgarg_by_name("SYMB");
    return symb == nullptr ? '?' : symb[0];
  }
  return '!';
}

TEST(Guid, ParsesCanonicalTextInEitherCase) {
  EXPECT_EQ(mion::guid("00000000-0000-0000-0000-000000000000"), mion::guid(0, 0));
  const mion::guid lower("0123abcd-ef01-2345-6789-abcdef012345");
  EXPECT_EQ(lower.high(), 0x0123abcdef012345ULL);
  EXPECT_EQ(lower.low(), 0x6789abcdef012345ULL);
  EXPECT_EQ(mion::guid("0123ABCD-EF01-2345-6789-ABCDEF012345"), lower);
  // Parsing stops after the 36 characters of the identifier, so trailing text is ignored.
  EXPECT_EQ(mion::guid("0123ABCD-EF01-2345-6789-ABCDEF012345 and more"), lower);
}

TEST(Guid, FirstBadCharacterIsReported) {
  struct Case {
    const char* text;
    char symbol;
  } cases[] = {{"00000000_0000-0000-0000-000000000000", '_'}, {"g0000000-0000-0000-0000-000000000000", 'g'},
               {"g0000000-0000-0000-0000_000000000000", '_'},  // separators are checked first
               {"00000000-0000-0000-0000-00000000000z", 'z'}, {"00000000-0000", '\0'},
               {"00000000-0000-0000-0000-0000", '\0'},        {"", '\0'}};
  // Text that ends early reports its terminator, whether a separator is missing, as in
  // "00000000-0000", or only digits are, as in the case with four groups and a short fifth.
  for (const Case& c : cases) EXPECT_EQ(badSymbolOf(c.text), c.symbol) << c.text;
}

TEST(Guid, PrintsCreationTimeOrPlainForm) {
  // T = 2024-01-31 12:00:00.123 UTC in ms; sequence 1.
  const std::uint64_t t = 1706702400123ULL;
  // The time is split: its low 36 bits sit above a 28-bit sequence in the high half, and the rest,
  // here 24, goes to the bottom of the low half. In the printed text, 07B is 123 milliseconds and
  // 0000001 the sequence.
  const mion::guid timed((t & ((1ULL << 36) - 1)) << 28 | 1, 0xCAFEBABE12340000ULL | (t >> 36));
  EXPECT_EQ(text(timed), "CAFEBABE-1234-20240131-120000-07B0000001");

  const char* plain = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";
  EXPECT_EQ(text(mion::guid(plain)), plain);
  EXPECT_EQ(text(mion::guid("0123abcd-ef01-ffff-6789-abcdef012345")), "0123ABCD-EF01-FFFF-6789-ABCDEF012345");

  mion::ostringstream os(heap());
  // Width and fill have no effect on the inserter, and the width is not reset to zero as standard
  // inserters do.
  os.width(50);
  os.fill('*');
  os << mion::guid(plain);
  EXPECT_EQ(os.width(), 50);
  auto s = os.str();
  EXPECT_EQ(std::string(s.data(), s.size()), plain);
}

TEST(Guid, NameBasedIdentifierOverAlignedAndUnalignedData) {
  // The alignment is part of the test: it makes data a word boundary and data + 5 an address three
  // bytes short of the next one.
  alignas(8) unsigned char data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i * 13 + 1);

  // Aligned, whole words only: CRC chain over the four words of the result.
  mion::guid g;
  g.guid_(data, 16);
  std::uint32_t w[4] = {0, 0, 0, 0};
  // Starts from all ones, since w[2] is still zero. With only four words each slot is written
  // once, so c is zero in each round; longer input would feed earlier results back in.
  std::uint32_t b = ~w[2], c = w[0];
  unsigned i = 0;
  for (int off = 0; off < 16; off += 4) {
    std::uint32_t word;
    std::memcpy(&word, data + off, 4);
    b = mion::crc32(b ^ c, word);
    w[i] = b;
    i = (i + 1) % 4;
    c = w[i];
  }
  EXPECT_EQ(g.low(), w[0] | (static_cast<std::uint64_t>(w[1]) << 32));
  EXPECT_EQ(g.high(), w[2] | (static_cast<std::uint64_t>(w[3]) << 32));

  // Short unaligned input: leading bytes go to the low half backwards, the tail to the high half.
  mion::guid h;
  h.guid_(data + 5, 3);  // k = 3: all three bytes land at positions 3, 2, 1
  // The bytes are 0x42, 0x4F and 0x5C, which gives 0x424F5C00.
  EXPECT_EQ(h.low(), (static_cast<std::uint64_t>(data[5]) << 24) | (static_cast<std::uint64_t>(data[6]) << 16) |
                         (static_cast<std::uint64_t>(data[7]) << 8));
  EXPECT_EQ(h.high(), 0u);
  mion::guid tail;
  tail.guid_(data, 5);  // aligned, no whole word: five bytes into the high half
  EXPECT_EQ(tail.low(), 0u);
  std::uint64_t expectedHigh = 0;
  // Copying into a zeroed integer follows the host's byte order; on a little-endian machine the
  // result is 0x35281B0E01.
  std::memcpy(&expectedHigh, data, 5);
  EXPECT_EQ(tail.high(), expectedHigh);

  mion::guid again;
  again.guid_(data + 3, 29);
  mion::guid same;
  same.guid_(data + 3, 29);
  EXPECT_EQ(again, same);
  mion::guid other;
  // One byte less from the same address must change the result, so the length matters as well as
  // the start.
  other.guid_(data + 3, 28);
  EXPECT_NE(again, other);
}

TEST(Guid, SymbolErrorSerialisesWithItsTypeAndMark) {
  EXPECT_EQ(mion::exception_by_type(25), &mion::invalid_guid_symbol::creator);
  mion::stringstream ss(heap());
  mion::invalid_guid_symbol().store_type(ss);
  char words[9] = {};
  ss.read(words, 8);
  ASSERT_EQ(ss.gcount(), 8);
  // The type number 25 appears as 0x0019 in the second half of the first word, and the mark
  // follows. The data contains a zero byte, so a string comparison would stop too early.
  EXPECT_EQ(std::memcmp(words, "\xFA\xCE\x00\x19\xFA\xCA\xDE\x01", 8), 0);

  mion::stringstream mark(heap());
  // Only the mark is passed on, because the creator expects the type word to have been consumed
  // already.
  mark.write(words + 4, 4);
  auto created = mion::invalid_guid_symbol::creator(mark, heap());
  EXPECT_NE(dynamic_cast<mion::invalid_guid_symbol*>(created.get()), nullptr);

  mion::stringstream bad(heap());
  bad.write("\x12\x34\x56\x78", 4);
  try {
    mion::invalid_guid_symbol::creator(bad, heap());
    FAIL();
  } catch (const mion::runtime_error& e) {
    e.mark_processed();
    EXPECT_TRUE(e.is_identified_by(mio__ERR_MIO_MEM_ERROR()));
    // The four bytes are read in big-endian order: 0x12345678 is 305419896.
    EXPECT_STREQ(e.get_msgarg_by_name("CURRENT"), "305419896");
  }
}

}  // namespace
