/*
 * Exercises the output streams from construction to failure: state bits and exception mask,
 * formatting state and extra words, padded text, errors raised inside a number facet, and streams
 * over fixed arrays. Many tests check both halves of one rule: a failure sets a state bit, and it
 * raises if the mask holds that bit. A buffer with a small capacity and a count of syncs makes
 * refused characters and flushes visible. The recording hooks show which exceptions were dumped
 * inside the stream.
 */
#include <string>

#include <gtest/gtest.h>

#include "core_test_support.hpp"
#include "mio/base/impl/buffer_stream.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"
#include "stream_test_support.hpp"

namespace {

using mion::ios_base;
using streamtest::heap;
using streamtest::LimitedBuf;
using streamtest::text;

// ---------------- state and exception mask ----------------

TEST(StreamState, NullBufferWithoutMaskIsBadAndStaysBad) {
  mion::ostream os(nullptr, 0);
  EXPECT_FALSE(os.good());
  EXPECT_TRUE(os.bad());
  os.clear();
  EXPECT_TRUE(os.bad()) << "no buffer always means badbit";
}

TEST(StreamState, NullBufferWithAnyMaskRaisesFromTheConstructor) {
  // A missing buffer raises here for each mask bit, even when badbit itself is not in the mask.
  for (mion::impl::IosIostate mask : {ios_base::failbit, ios_base::eofbit, ios_base::badbit}) {
    try {
      mion::ostream os(nullptr, mask);
      FAIL() << "constructed with mask " << mask;
    } catch (const ios_base::failure& e) {
      EXPECT_STREQ(e.what(), "mio::basic_ios<Char,Traits>::init invalid buffer");
      EXPECT_EQ(e.error_no(), 1000087);
      e.dump();
    }
  }
}

TEST(StreamState, SettingAMaskThatMeetsTheStateRaisesAtOnce) {
  LimitedBuf buf(8);
  mion::ostream os(&buf, 0);
  os.setstate(ios_base::badbit);
  try {
    os.exceptions(ios_base::badbit);
    FAIL();
  } catch (const ios_base::failure& e) {
    EXPECT_STREQ(e.what(), "basic_ios::clear");
    e.dump();
  }
}

// Until fill is asked for or set it stays undecided; setting it returns the blank that would have
// been used.
TEST(StreamState, FillIsDecidedOnFirstUse) {
  LimitedBuf buf(8);
  mion::ostream os(&buf, 0);
  EXPECT_FALSE(os.fill_set_());
  EXPECT_EQ(os.fill('*'), ' ');
  EXPECT_TRUE(os.fill_set_());
  EXPECT_EQ(os.fill(), '*');
}

TEST(StreamState, XallocCountsUpFromFive) {
  int first = ios_base::xalloc();
  // Other tests may have taken numbers before, so 5 is a lower bound.
  EXPECT_GE(first, 5);
  EXPECT_EQ(ios_base::xalloc(), first + 1);
}

// Index 9 needs 10 words, more than the 8 a stream holds in itself, so they move to the heap.
// Copying from a stream without extra words goes back to the built-in ones, and copying a stream
// onto itself changes nothing.
TEST(StreamState, WordsGrowOnTheHeapAndCopyfmtFollows) {
  LimitedBuf a(8);
  LimitedBuf b(8);
  mion::ostream big(&a, 0);
  mion::ostream small(&b, 0);
  big.iword(9) = 42;
  EXPECT_EQ(big.word_count_(), 10);
  EXPECT_TRUE(big.words_on_heap_());
  small.copyfmt(big);
  EXPECT_EQ(small.word_count_(), 10);
  EXPECT_EQ(small.iword(9), 42);
  mion::ostream plain(&b, 0);
  small.copyfmt(plain);
  EXPECT_FALSE(small.words_on_heap_());
  small.copyfmt(small);
  EXPECT_EQ(small.word_count_(), 8);
}

// INT_MAX can't be served because the needed count, index plus one, does not fit in an int. The 7
// lands in a spare word that reads as zero again after the next failure.
TEST(StreamState, InvalidWordIndexSetsBadbitOrRaisesByMask) {
  LimitedBuf buf(8);
  mion::ostream os(&buf, 0);
  os.iword(INT_MAX) = 7;
  EXPECT_TRUE(os.bad());
  EXPECT_EQ(os.iword(INT_MAX), 0) << "the failure word is handed out zeroed";
  LimitedBuf buf2(8);
  mion::ostream strict(&buf2, ios_base::badbit);
  try {
    strict.pword(INT_MAX);
    FAIL();
  } catch (const ios_base::failure& e) {
    EXPECT_STREQ(e.what(), "mio::ios_base::grow_words_ is not valid");
    e.dump();
  }
}

TEST(StreamState, StreamGuardPutsFormattingBack) {
  LimitedBuf buf(8);
  mion::ostream os(&buf, 0);
  os.width(4);
  os.flags(ios_base::hex);
  {
    // The guard's destructor restores width, flags and fill at the end of the block.
    mion::ostream::stream_guard g(os, 0);
    os.width(9);
    os.flags(ios_base::oct);
    os.fill('#');
  }
  EXPECT_EQ(os.width(), 4);
  EXPECT_EQ(os.flags(), ios_base::hex);
  EXPECT_EQ(os.fill(), ' ');
}

// ---------------- padded text ----------------

struct PadCase {
  const char* name;
  mion::impl::IosFmtflags adjust;
  const char* expected;
};

class PaddedText : public ::testing::TestWithParam<PadCase> {};

TEST_P(PaddedText, PadsToTheWidthAndResetsIt) {
  mion::ostringstream os(heap());
  os.flags(GetParam().adjust);
  os.width(5);
  os.fill('*');
  os << "ab";
  EXPECT_EQ(os.width(), 0);
  EXPECT_EQ(text(os), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Adjust, PaddedText,
                         ::testing::Values(PadCase{"left", ios_base::left, "ab***"},
                                           PadCase{"right", ios_base::right, "***ab"},
                                           PadCase{"internal", ios_base::internal, "***ab"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The width of 5 survives the string and ostreamPut and is used up by the inserted 'y', which gets
// four blanks in front.
TEST(Inserters, StringIgnoresWidthAndPutIgnoresIt) {
  mion::ostringstream os(heap());
  os.width(5);
  os << mion::string("ab", heap());
  EXPECT_EQ(os.width(), 5);
  mion::impl::ostreamPut(os, 'x');
  EXPECT_EQ(os.width(), 5);
  os << 'y';
  EXPECT_EQ(os.width(), 0);
  EXPECT_EQ(text(os), "abx    y");
}

TEST(Inserters, NullTextSetsBadbitOrRaisesByMask) {
  mion::ostringstream os(heap());
  os << static_cast<const char*>(nullptr);
  EXPECT_TRUE(os.bad());
  EXPECT_EQ(text(os), "");

  mion::ostringstream strict(heap());
  strict.exceptions(ios_base::badbit);
  EXPECT_THROW(strict << static_cast<const char*>(nullptr), ios_base::failure);
}

// eofbit alone blocks the inserters, which add failbit; flush reaches the buffer in spite of the
// state.
TEST(Inserters, FailedStreamWritesNothingAddsFailbitButStillFlushes) {
  LimitedBuf buf(16);
  mion::ostream os(&buf, 0);
  os.setstate(ios_base::eofbit);
  os << 42 << "x";
  EXPECT_EQ(buf.written(), "");
  EXPECT_TRUE(os.rdstate() & ios_base::failbit);
  os.flush();
  EXPECT_EQ(buf.syncs, 1);
}

// The width 2 is below the text length, so nothing is padded; three characters fit and the fourth
// is refused. The inserter resets the width and syncs despite badbit, whereas put skips the sync
// after a refused character.
TEST(Inserters, UnitbufSyncsAfterAShortTextButNotAfterARefusedCharacter) {
  LimitedBuf buf(3);
  mion::ostream os(&buf, 0);
  os.flags(os.flags() | ios_base::unitbuf);
  os.width(2);
  os << "abcdef";
  EXPECT_TRUE(os.bad());
  EXPECT_EQ(os.width(), 0);
  EXPECT_EQ(buf.syncs, 1);
  EXPECT_EQ(buf.written(), "abc");

  LimitedBuf full(0);
  mion::ostream os2(&full, 0);
  os2.flags(os2.flags() | ios_base::unitbuf);
  os2.put('x');
  EXPECT_TRUE(os2.bad());
  EXPECT_EQ(full.syncs, 0);
}

TEST(Inserters, TellpOnAFailedStreamDoesNotAskTheBuffer) {
  mion::ostringstream os(heap());
  os << "1234567";
  EXPECT_EQ(static_cast<long>(os.tellp()), 7);
  os.setstate(ios_base::failbit);
  EXPECT_EQ(static_cast<long>(os.tellp()), -1);
}

TEST(Inserters, CopyFromAnEmptyBufferSetsFailbit) {
  mion::stringbuf empty(heap(), ios_base::in | ios_base::out);
  mion::ostringstream os(heap());
  os << &empty;
  EXPECT_TRUE(os.rdstate() & ios_base::failbit);

  mion::stringstream source(heap());
  source << "copy me";
  mion::ostringstream target(heap());
  target << source.rdbuf();
  EXPECT_EQ(text(target), "copy me");
}

TEST(Inserters, WideStringBecomesUtf8AndAHighSurrogateIsShownInHex) {
  mion::ostringstream os(heap());
  mion::wstring w(L"A\u00e9\u20ac", heap());
  // A high surrogate without its partner has no UTF-8 form, so its two bytes appear as hex, the
  // high one first.
  w.push_back(static_cast<wchar_t>(0xD800));
  os << w;
  EXPECT_EQ(text(os), "A\xc3\xa9\xe2\x82\xac@D8 00@");
}

// ---------------- the exception rule ----------------

// A number facet that runs out of memory while formatting.
class FailingNumPut : public mion::num_put_char {
 public:
  FailingNumPut() : mion::num_put_char(heap()) {}
  iter_type do_put(iter_type it, ios_base&, char, long) const override {
    mion::tThrow(mion::bad_alloc(__FILE__, __LINE__));
    return it;
  }
};

TEST(ExceptionRule, FacetFailureSetsBadbitAndIsDumpedOnce) {
  coretest::RecordingHandlers hooks;
  static FailingNumPut failing;
  static mion::locale withFailing(mion::locale::classic(), mion::locale::classic(), mion::locale::none);
  withFailing.insertFaset_(&failing, mion::num_put_char::id);
  mion::ostringstream os(heap());
  os.imbue(withFailing);
  os << 5L;
  EXPECT_TRUE(os.bad());
  ASSERT_EQ(hooks.caught.size(), 1u);
  EXPECT_TRUE(hooks.forgotten.empty()) << "a dumped exception is processed";

  // The state must be cleared first, since setting a mask that meets badbit raises at once. With
  // the mask set the facet's own bad_alloc comes out, not ios_base::failure.
  os.clear();
  os.exceptions(ios_base::badbit);
  EXPECT_THROW(os << 5L, mion::bad_alloc);
}

TEST(ExceptionRule, MissingNumberFacetDumpsANullPointerEveryTime) {
  coretest::RecordingHandlers hooks;
  // No facet is installed in this implementation, so the lookup for numbers fails.
  static mion::impl::Locale bareImpl(28UL, "bare", heap());
  mion::locale bare(&bareImpl);
  mion::ostringstream os(heap());
  os.imbue(bare);
  os << 1L;
  // Without this the second insertion would stop at the bad state and not look up the facet.
  os.clear();
  os << 2L;
  EXPECT_TRUE(os.bad());
  ASSERT_EQ(hooks.caught.size(), 2u);
  EXPECT_EQ(hooks.caught[0], 1000021);
  // The fill is still undecided here, so asking for it needs a character facet that this locale
  // lacks.
  EXPECT_THROW(os.fill(), mion::null_pointer) << "accessors raise directly";
}

// ---------------- array streams ----------------

TEST(BufferStream, TruncatesSilentlyAndStaysTerminated) {
  mion::buffer_stream<128> bs;
  std::string twoHundred(200, 'z');
  bs << twoHundred.c_str();
  // 128 bytes hold 127 characters and the terminator.
  EXPECT_EQ(std::string(bs.c_str()), std::string(127, 'z'));
  EXPECT_TRUE(bs.stream().bad());
}

TEST(BufferStream, OverCallersArrayRaisesOnlyWithMask) {
  char area[4];
  // The caller's 4 bytes are used, so three characters fit and the fourth, "d", raises.
  mion::buffer_stream<1> bs(area, sizeof area);
  bs.stream().exceptions(ios_base::badbit);
  bs << "abc";
  EXPECT_STREQ(bs.c_str(), "abc");
  try {
    bs << "d";
    FAIL();
  } catch (const ios_base::failure& e) {
    EXPECT_STREQ(e.what(), "buffer_stream::overflow");
    e.dump();
  }
}

}  // namespace
