/*
 * Holds the CRC-32C code to a bit-at-a-time reference on three levels: the set of routines behind
 * each path, the text and strided helpers that are handed such a set, and the public functions
 * that pick a path themselves. The parameterised fixture chooses one set in SetUp, and its tests
 * then run once per path. Registers go in and come out raw, except in crc32C_iSCSI, which yields
 * the standard inverted checksum.
 */
#include "mio/base/impl/exception_classes.hpp"
#include "mio/impl/checksum/crc32.hpp"
#include "mio/impl/checksum/crc32c_routines.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crc_reference.hpp"

namespace {

using mion::impl::Crc32cRoutines;
using qesa_test::crcBitwise;
using qesa_test::kPolyCrc32c;

std::uint32_t refReg(std::uint32_t reg, const void* p, std::size_t n) { return crcBitwise(kPolyCrc32c, reg, p, n); }

TEST(Crc32c, StandardCheckValue) {
  EXPECT_EQ(mion::crc32C_iSCSI(0, "123456789", 9), 0xE3069283u);
  // A finished result serves as the start value of the next call, so a checksum can be built piece
  // by piece; with length 0 the start value comes back as it was.
  const std::uint32_t first = mion::crc32C_iSCSI(0, "1234", 4);
  EXPECT_EQ(mion::crc32C_iSCSI(first, "56789", 5), 0xE3069283u);
  EXPECT_EQ(mion::crc32C_iSCSI(0xDEADBEEFu, "x", 0), 0xDEADBEEFu);
}

TEST(Crc32c, PathChoiceFollowsProcessor) {
  __builtin_cpu_init();
  const bool has = __builtin_cpu_supports("sse4.2");
  EXPECT_EQ(mion::crc32_supported(), has);
  // The hardware accessor returns null where the instruction is missing, so callers must test it
  // before use. The active set is compared by address, which relies on each accessor handing out
  // the same object every time.
  EXPECT_EQ(mion::impl::crc32cHardware() != nullptr, has);
  EXPECT_EQ(&mion::impl::crc32cActive(), has ? mion::impl::crc32cHardware() : &mion::impl::crc32cSoftware());
}

// Every test below runs on the table path and, where the processor has it,
// on the instruction path, against the same bit-at-a-time reference.
class Crc32cPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      // A skip in SetUp leaves the function at once and keeps the test body from running, so r is
      // not dereferenced while it is still null.
      if (mion::impl::crc32cHardware() == nullptr) GTEST_SKIP() << "processor has no crc32 instruction";
      r = mion::impl::crc32cHardware();
    } else {
      r = &mion::impl::crc32cSoftware();
    }
  }
  const Crc32cRoutines* r = nullptr;
};

TEST_P(Crc32cPath, BytesMatchReferenceForAllShortLengthsAndStarts) {
  const auto data = qesa_test::testBytes(64 + 8 + 4200);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {127, 511, 512, 1000, 4099});  // through the four-lane loop
  // Eight successive starts cover each offset within an 8-byte word, whatever the alignment of the
  // buffer itself. The furthest read ends at 7 + 4099 = 4106, inside the 4272 bytes.
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t len : lengths)
      for (std::uint32_t reg : {0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(r->bytes(reg, data.data() + start, len), refReg(reg, data.data() + start, len))
            << "start " << start << " length " << len << " reg " << reg;
      }
}

TEST_P(Crc32cPath, TextFormPadsWithFFToWholeWords) {
  // Three characters are filled up to one word with 0xFF, so "abc" and "abc\xFF" share a checksum.
  // An empty text gets no padding and keeps the register.
  EXPECT_EQ(mion::impl::crc32cText(*r, 0, "abc", 3), 0xD18E16DAu);
  EXPECT_EQ(mion::impl::crc32cText(*r, 0, "abc\xFF", 4), 0xD18E16DAu);
  EXPECT_EQ(mion::impl::crc32cText(*r, 0x1234u, "", 0), 0x1234u);

  const auto data = qesa_test::testBytes(72);
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t len = 0; len <= 64; ++len) {
      std::vector<unsigned char> padded(data.begin() + start, data.begin() + start + len);
      // Rounds up to a multiple of four: length 5 becomes (5 + 3) / 4 * 4 = 8 and gains three 0xFF
      // bytes, while 0 and 4 stay as they are.
      padded.resize((len + 3) / 4 * 4, 0xFF);
      EXPECT_EQ(mion::impl::crc32cText(*r, 7, reinterpret_cast<const char*>(data.data() + start), len),
                refReg(7, padded.data(), padded.size()))
          << "start " << start << " length " << len;
    }
}

TEST_P(Crc32cPath, WordFormsFeedTheWordsAsStoredInMemory) {
  const auto data = qesa_test::testBytes(8 * 17);
  std::vector<std::uint64_t> w64(17);
  std::vector<std::uint32_t> w32(34);
  // Copying the same 136 bytes into 17 wide and 34 narrow words keeps their order in memory, so
  // the reference can run over the original bytes.
  std::memcpy(w64.data(), data.data(), data.size());
  std::memcpy(w32.data(), data.data(), data.size());

  for (std::size_t n = 0; n <= 17; ++n)
    EXPECT_EQ(r->words64(5, w64.data(), w64.data() + n), refReg(5, data.data(), 8 * n)) << n;
  for (std::size_t n = 0; n <= 34; ++n)
    EXPECT_EQ(r->words32(5, w32.data(), w32.data() + n), refReg(5, data.data(), 4 * n)) << n;

  for (std::uint32_t word : {0u, 1u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu}) {
    // Lowest byte first, so 0x12345678 becomes 78 56 34 12. Being a whole word, it needs no
    // padding, and the text form must agree with the word form.
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    EXPECT_EQ(r->word(0xA5A5A5A5u, word), refReg(0xA5A5A5A5u, bytes, 4)) << word;
    EXPECT_EQ(r->word(0xA5A5A5A5u, word),
              mion::impl::crc32cText(*r, 0xA5A5A5A5u, reinterpret_cast<const char*>(bytes), 4));
  }
}

// Feeds exactly the listed words of a buffer, for the strided cases.
std::uint32_t feedIndices(std::uint32_t reg, const std::uint64_t* words, std::initializer_list<std::size_t> idx) {
  for (std::size_t i : idx) reg = refReg(reg, words + i, 8);
  return reg;
}

// The four numbers count 64-bit words, not bytes; fed lists the word indices expected to enter the
// register, in that order.
struct StridedCase {
  std::size_t count, take, skip, offset;
  std::initializer_list<std::size_t> fed;
};

TEST_P(Crc32cPath, StridedFeedsTakeWordsPerPeriod) {
  // Seven words with take 1 and skip 1 hold 7 / 2 = 3 whole periods, so the stop is 3 * 2 - 1 = 5
  // and words 0, 2 and 4 are fed. The offset moves the start but not the stop: over six words,
  // offset 1 feeds 1 and 3, and word 5 is already at the stop.
  const StridedCase cases[] = {
      {6, 1, 1, 0, {0, 2, 4}},
      {7, 1, 1, 0, {0, 2, 4}},  // the unfinished period is left out
      {6, 2, 1, 0, {0, 1, 3, 4}},
      {6, 1, 1, 1, {1, 3}},  // the stop lies one skip before the last period's end
      {6, 3, 0, 0, {0, 1, 2, 3, 4, 5}},
      {6, 3, 0, 2, {2, 3, 4, 5}},  // the second group would pass the end: cut there
      {6, 6, 0, 3, {3, 4, 5}},
      {4, 3, 2, 0, {}},  // shorter than one period
      {6, 1, 6, 0, {}},  // skip covers everything
      {6, 0, 0, 0, {}},  // empty period feeds nothing
      {6, 0, 2, 0, {}},
      {6, 1, 1, 100, {}},  // offset past the end
      {0, 1, 1, 0, {}},
  };
  for (const auto& c : cases) {
    // Exactly sized heap block so the sanitizer sees any read past the end.
    std::unique_ptr<std::uint64_t[]> words(new std::uint64_t[c.count == 0 ? 1 : c.count]);
    // The eight spare bytes keep the source non-empty when count is 0, so memcpy still gets a
    // valid pointer.
    const auto bytes = qesa_test::testBytes(8 * c.count + 8);
    std::memcpy(words.get(), bytes.data(), 8 * c.count);
    EXPECT_EQ(mion::impl::crc32cStrided(*r, 9, words.get(), words.get() + c.count, c.take, c.skip, c.offset),
              feedIndices(9, words.get(), c.fed))
        << "count " << c.count << " take " << c.take << " skip " << c.skip << " offset " << c.offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32cPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Instruction" : "Tables"; });

TEST(Crc32c, PublicFormsUseTheChosenPath) {
  const auto data = qesa_test::testBytes(200);
  const char* text = reinterpret_cast<const char*>(data.data());
  // 37 bytes from a shifted start are padded to 40, and the active path must match the tables
  // whichever it is.
  EXPECT_EQ(mion::crc32(3u, text + 1, 37), mion::impl::crc32cText(mion::impl::crc32cSoftware(), 3u, text + 1, 37));
  EXPECT_EQ(mion::crc32(0u, "abc", 3), 0xD18E16DAu);
  EXPECT_EQ(mion::crc32(0u, "", 0), 0u);
  EXPECT_EQ(mion::crc32(0x77u, 0x12345678u), refReg(0x77u, "\x78\x56\x34\x12", 4));

  const wchar_t wide[] = L"wide \u00e9\U0001F600";
  const std::size_t n = std::wcslen(wide);
  // The length passed is in characters, but the checksum covers n * sizeof(wchar_t) bytes.
  EXPECT_EQ(mion::crc32(1u, wide, n), refReg(1u, wide, n * sizeof(wchar_t)));

  std::vector<std::uint64_t> w(9);
  std::memcpy(w.data(), data.data(), 72);
  EXPECT_EQ(mion::crc32_u64(2u, w.data(), w.data() + 9), refReg(2u, data.data(), 72));
  std::vector<std::uint32_t> h(9);
  std::memcpy(h.data(), data.data(), 36);
  EXPECT_EQ(mion::crc32_u32(2u, h.data(), h.data() + 9), refReg(2u, data.data(), 36));
  EXPECT_EQ(mion::crc32_u64(2u, w.data(), w.data() + 6, 1, 1, 0), feedIndices(2u, w.data(), {0, 2, 4}));
}

TEST(Crc32c, StridedRejectsUnalignedStart) {
  alignas(8) unsigned char raw[64] = {};
  // raw is aligned to 8, so each offset is exactly the remainder the message must name; 4 shows
  // that alignment for 32-bit words is not enough.
  for (unsigned misalignment : {1u, 4u, 7u}) {
    const auto* first = reinterpret_cast<const std::uint64_t*>(raw + misalignment);
    try {
      mion::crc32_u64(0, first, first + 4, 1, 1, 0);
      ADD_FAILURE() << "no exception for misalignment " << misalignment;
    } catch (const mion::runtime_error& e) {
      EXPECT_EQ(e.error_no(), 1000036);
      EXPECT_TRUE(e.is_identified_by(mio__ERR_MIO_BUF_UNALIGNED()));
      char text[64];
      e.begin().expand(text, sizeof text);
      EXPECT_STREQ(text, ("Invalid alignment " + std::to_string(misalignment) + " (8 expected)").c_str());
      e.dump();
    }
  }
}

}  // namespace
