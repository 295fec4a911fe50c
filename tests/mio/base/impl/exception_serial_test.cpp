/*
 * Checks how exceptions are written to a stream as big-endian words and rebuilt from it: a type
 * word, for regex errors a code, and an end mark. A table of cases stores an object of each listed
 * class, finds the creator by the low half of the type word and lets it read on from the same
 * stream. Other tests pin the exact bytes, the errors raised for a wrong end mark and the rule
 * that a registration may be repeated. The streams use the global heap, so a counting allocator
 * handed to a creator sees the recreated object and nothing of the stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

mion::allocator& globalHeap() { return mion::allocator::global_allocator(); }

// Copies by pointer and length because the stored words hold zero bytes. In FA CE 00 0A a
// conversion from a C string would stop after two bytes.
std::string bytesOf(mion::stringstream& ss) {
  auto s = ss.str();
  return std::string(s.data(), s.size());
}

struct SerialCase {
  const char* name;
  unsigned short id;
  std::function<void(mion::stringstream&)> store;  // stores a raised-shaped object of the class
  // A reference is enough here, as type_info objects live until the program ends.
  const std::type_info& type;
};

template <class T>
SerialCase caseOf(const char* name, unsigned short id) {
  return {name, id,
          [](mion::stringstream& os) {
            T e;
            static_cast<const mion::exception&>(e).store_type(os);  // through the base's virtual slot
          },
          typeid(T)};
}

// Stores each class, picks the creator from the type word as a reader would, and recreates it.
TEST(ExceptionSerial, EveryClassRoundTripsByItsTypeWord) {
  // The ids are spelled out instead of being asked from the classes, so a class that changes its
  // number fails here. Ids 25 to 29 have no case.
  const SerialCase cases[] = {
      caseOf<mion::bad_alloc>("bad_alloc", 1),
      caseOf<mion::bad_cast>("bad_cast", 2),
      caseOf<mion::bad_typeid>("bad_typeid", 3),
      caseOf<mion::bad_exception>("bad_exception", 4),
      caseOf<mion::logic_error>("logic_error", 5),
      caseOf<mion::domain_error>("domain_error", 6),
      caseOf<mion::invalid_argument>("invalid_argument", 7),
      caseOf<mion::length_error>("length_error", 8),
      caseOf<mion::out_of_range>("out_of_range", 9),
      caseOf<mion::runtime_error>("runtime_error", 10),
      caseOf<mion::overflow_error>("overflow_error", 11),
      caseOf<mion::range_error>("range_error", 12),
      caseOf<mion::underflow_error>("underflow_error", 13),
      caseOf<mion::null_pointer>("null_pointer", 14),
      caseOf<mion::ios_base::failure>("ios_base::failure", 15),
      caseOf<mion::invalid_iterator_error>("invalid_iterator_error", 16),
      caseOf<mion::rvalue_error>("rvalue_error", 17),
      caseOf<mion::incomparable_iterators>("incomparable_iterators", 18),
      caseOf<mion::invalid_unicode_symbol>("invalid_unicode_symbol", 19),
      caseOf<mion::regex_error>("regex_error", 20),
      caseOf<mion::wrong_enum_type>("wrong_enum_type", 21),
      caseOf<mion::time_overflow_error>("time_overflow_error", 22),
      caseOf<mion::time_conversion_error>("time_conversion_error", 23),
      caseOf<mion::bad_weak_ptr>("bad_weak_ptr", 24),
      caseOf<mion::bad_numa_alloc>("bad_numa_alloc", 30),
      caseOf<mion::system_error>("system_error", 31),
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands outside the inner block because it must outlive the recreated object, which goes back
    // to it when that block ends.
    coretest::CountingAllocator counting;
    {
      mion::stringstream ss(globalHeap());
      c.store(ss);
      // Takes the four bytes of the type word off the stream, since a creator expects to start
      // right behind them. For id 20 the word is 0xFACE0014: the upper half marks an exception,
      // the lower half is the id.
      const std::uint32_t word = mion::exception::read_int(ss);
      EXPECT_EQ(word, mion::EXCEPTION_TYPE_WORD + c.id);
      ASSERT_EQ(word >> 16, 0xFACEu);
      mion::exception_creator creator = mion::exception_by_type(static_cast<unsigned short>(word & 0xFFFF));
      // Must stop the test on null, as the next step calls through this pointer.
      ASSERT_NE(creator, nullptr);
      auto created = creator(ss, counting);
      ASSERT_NE(created.get(), nullptr);
      EXPECT_EQ(typeid(*created.get()), c.type);
      EXPECT_FALSE(created->has_chain());  // only the class travels
      EXPECT_EQ(counting.live(), 1);
      char rest;
      EXPECT_FALSE(ss.read(&rest, 1));  // the creator took exactly the end mark
    }
    EXPECT_EQ(counting.live(), 0);  // the owner returned the object to its allocator
  }
}

TEST(ExceptionSerial, WordsAreBigEndianWithTheRegexCodeAsPayload) {
  mion::stringstream plain(globalHeap());
  // Id 10 gives 0xFACE000A, and the end mark 0xFACADE01 follows at once because this class has no
  // payload.
  mion::runtime_error().store_type(plain);
  EXPECT_EQ(bytesOf(plain), std::string("\xFA\xCE\x00\x0A\xFA\xCA\xDE\x01", 8));

  mion::stringstream base(globalHeap());
  // The base class can be stored as well and uses id 0.
  mion::exception().store_type(base);
  EXPECT_EQ(bytesOf(base), std::string("\xFA\xCE\x00\x00\xFA\xCA\xDE\x01", 8));

  mion::stringstream regex(globalHeap());
  mion::regex_error(__FILE__, __LINE__, mion::regex_constants::error_backref, nullptr).store_type(regex);
  // Id 20 is 0x14. The code of error_backref is a word of its own, 3, between type word and end
  // mark, which makes 12 bytes instead of 8.
  EXPECT_EQ(bytesOf(regex), std::string("\xFA\xCE\x00\x14\x00\x00\x00\x03\xFA\xCA\xDE\x01", 12));

  mion::stringstream back(globalHeap());
  mion::regex_error(__FILE__, __LINE__, mion::regex_constants::error_range, nullptr).store_type(back);
  // This read is also a needed step: without it the creator would take the type word for the regex
  // code.
  ASSERT_EQ(mion::exception::read_int(back), 0xFACE0014u);
  auto created = mion::regex_error::creator(back, globalHeap());
  auto* re = dynamic_cast<mion::regex_error*>(created.get());
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(re->code(), mion::regex_constants::error_range);
}

TEST(ExceptionSerial, BadEndMarkRaisesMemErrorAndAllocatesNothing) {
  coretest::CountingAllocator counting;
  mion::stringstream ss(globalHeap());
  // Two words, a zero where the end mark belongs and then a correct end mark. The second one is
  // there to show how far the creator has read.
  ss.write("\x00\x00\x00\x00\xFA\xCA\xDE\x01", 8);
  try {
    mion::logic_error::creator(ss, counting);
    FAIL() << "no exception";
  } catch (const mion::runtime_error& e) {
    e.mark_processed();
    EXPECT_TRUE(e.is_identified_by(mio__ERR_MIO_MEM_ERROR()));
    EXPECT_STREQ(e.get_msgarg_by_name("CURRENT"), "0");
    // This is 0xFACADE01 in decimal; the arguments hold the words as unsigned decimal text.
    EXPECT_STREQ(e.get_msgarg_by_name("EXPECT"), "4207599105");
  }
  EXPECT_EQ(counting.allocations, 0);
  EXPECT_EQ(mion::exception::read_int(ss), 0xFACADE01u);  // nothing read past the bad word
}

TEST(ExceptionSerial, BaseCreatorMakesAnEmptyExceptionOrReportsTheBadPattern) {
  mion::stringstream good(globalHeap());
  mion::exception::write_int(good, mion::EXCEPTION_END_MARK);
  auto created = mion::exception::default_creator(good, globalHeap());
  ASSERT_NE(created.get(), nullptr);
  EXPECT_EQ(typeid(*created.get()), typeid(mion::exception));
  EXPECT_FALSE(created->has_chain());

  mion::stringstream bad(globalHeap());
  // In decimal this word is 305419896, the number the message below must show.
  mion::exception::write_int(bad, 0x12345678u);
  try {
    mion::exception::default_creator(bad, globalHeap());
    FAIL() << "no exception";
  } catch (const mion::runtime_error& e) {
    e.mark_processed();
    EXPECT_TRUE(e.is_identified_by(mio__ERR_MIO_RUNTIME()));
    auto it = e.begin();
    // The first error is the general runtime error. The details are in the second one of the
    // chain, so the iterator moves on once.
    ++it;
    ASSERT_NE(it, e.end());
    EXPECT_EQ(it.error_no(), 1000013);
    char text[160];
    it.expand(text, sizeof text);
    EXPECT_STREQ(text, "Exception deserialization. Bad data pattern: 305419896, expected: 4207599105");
  }
  EXPECT_EQ(mion::exception_by_type(0), nullptr);  // the base has no creator in the table
}

TEST(ExceptionSerial, StreamFailureCarriesItsDefinition) {
  mion::ios_base::failure e(__FILE__, __LINE__);
  EXPECT_TRUE(e.is_identified_by(mio__ERR_MIO_STREAM_FAILURE()));
  char text[64];
  e.begin().expand(text, sizeof text);
  EXPECT_STREQ(text, "IO stream failed");
  e.mark_processed();
}

TEST(ExceptionSerial, RegistratorsAreIdempotent) {
  // Registers a class that is in the table already. This passes because the creator is the same
  // one; a different creator for a taken id would stop the process.
  mion::bad_alloc::type_registrator again;
  mion::regex_error::type_registrator more;
  (void)again;
  (void)more;
  EXPECT_TRUE(mion::bad_alloc::registered);
  EXPECT_EQ(mion::exception_by_type(1), &mion::bad_alloc::creator);
  EXPECT_EQ(mion::exception_by_type(20), &mion::regex_error::creator);
  // Counts on id 26 staying free. Test creators linked into the same program must therefore use
  // other ids.
  EXPECT_EQ(mion::exception_by_type(26), nullptr);
}

}  // namespace
