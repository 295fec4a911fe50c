/*
 * Checks the exception classes: which bases catch them, which error number and text they carry,
 * and which hooks they call. Message texts are templates whose $NAME$ parts are filled from
 * arguments when a message is expanded, while what() gives the raw template. Several tests install
 * recording handlers for their duration, so that hook calls land in vectors that can be compared.
 */
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "core_test_support.hpp"

namespace {

using coretest::expanded;
using coretest::RecordingHandlers;

// Runs f, which must raise; answers the dynamic type's name and the caught chain.
template <class Catch>
bool raisesAs(const std::function<void()>& f) {
  // The order of the handlers matters: the wanted type is tried first, and whatever else arrives
  // ends in the general one. The answer is also false when f returns without raising.
  try {
    f();
  } catch (const Catch& e) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

TEST(ExceptionClasses, CaughtByTheirBases) {
  RecordingHandlers hooks;
  EXPECT_TRUE(raisesAs<mion::logic_error>([] { mion::tThrow(mion::out_of_range(__FILE__, __LINE__, 5, 0, 3)); }));
  EXPECT_TRUE(raisesAs<mion::logic_error>([] { mion::tThrow(mion::length_error(__FILE__, __LINE__, "too long")); }));
  EXPECT_TRUE(raisesAs<mion::logic_error>([] { mion::tThrow(mion::invalid_argument(__FILE__, __LINE__)); }));
  EXPECT_TRUE(raisesAs<mion::runtime_error>([] { mion::throwNullPointer(__FILE__, __LINE__); }));
  EXPECT_TRUE(
      raisesAs<mion::overflow_error>([] { mion::tThrow(mion::time_overflow_error(__FILE__, __LINE__, "m", 1)); }));
  EXPECT_TRUE(raisesAs<mion::runtime_error>([] { mion::throwOverflow(__FILE__, __LINE__); }));
  EXPECT_TRUE(raisesAs<mion::exception>([] { mion::tThrow(mion::bad_weak_ptr(__FILE__, __LINE__)); }));
  // These two go through the standard bases, so code that knows only the standard library's types
  // can catch the exceptions too.
  EXPECT_TRUE(raisesAs<std::bad_alloc>([] { mion::tThrow(mion::bad_alloc(__FILE__, __LINE__, true)); }));
  EXPECT_TRUE(raisesAs<std::exception>([] { mion::tThrow(mion::bad_cast(__FILE__, __LINE__)); }));
  // A sibling does not catch.
  EXPECT_FALSE(raisesAs<mion::runtime_error>([] { mion::tThrow(mion::logic_error(__FILE__, __LINE__, "x")); }));
  // The interrupt is a plain mion::exception, not a regex_error.
  EXPECT_FALSE(raisesAs<mion::regex_error>([] { mion::regex_error::doThrowUserInterrupt(__FILE__, __LINE__); }));
  EXPECT_TRUE(raisesAs<mion::exception>([] { mion::regex_error::doThrowUserInterrupt(__FILE__, __LINE__); }));
}

TEST(ExceptionClasses, DefinitionsAndArguments) {
  RecordingHandlers hooks;
  struct Case {
    // Held by value as the base class, so the derived part is cut off. Number, text and arguments
    // must therefore live in the base for the checks below to pass.
    mion::exception e;
    int number;
    const char* text;
  } cases[] = {
      {mion::invalid_argument(__FILE__, __LINE__), 1000010, "Invalid argument"},
      {mion::invalid_argument(__FILE__, __LINE__, "given text"), 1000010, "given text"},
      {mion::runtime_error(__FILE__, __LINE__, 77, "own $X$"), 77, "own $X$"},
      {mion::out_of_range(__FILE__, __LINE__, 5, 0, 3), 1000003, "Index 5 out of range [0, 3)"},
      {mion::out_of_range(__FILE__, __LINE__, 0L, -1L, 0L), 1000003, "Index 0 out of range [-1, 0)"},
      {mion::wrong_enum_type(__FILE__, __LINE__, -4, "kind"), 1000019, "Unexpected enum type -4: kind"},
      {mion::time_conversion_error(__FILE__, __LINE__, "msg", 99), 1000026, "Time conversion \"msg\": 99"},
      {mion::time_conversion_error(__FILE__, __LINE__, 1, 2, 3, 4, 5, 2021), 1000026, "Time conversion 1:2:3 4.5.2021"},
      {mion::regex_error(__FILE__, __LINE__, mion::regex_constants::error_backref, nullptr), 1000037,
       "Regular expression error no.ERR_MIO_REGEXP+3:regex_error(error_backref): The expression contained an "
       "invalid back reference."},
      {mion::regex_error(__FILE__, __LINE__, static_cast<mion::regex_constants::error_type>(15), nullptr), 1000037,
       "Regular expression error no.ERR_MIO_REGEXP+15:regex_error"},
      {mion::rvalue_error(__FILE__, __LINE__, "s"), 1000011, "RValue change: s"},
      {mion::incomparable_iterators(__FILE__, __LINE__, "vector"), 1000020,
       "Iterators point to different vector containers"},
      {mion::bad_alloc(__FILE__, __LINE__, "reason", true), 1000002, "Allocation failed reason"},
      {mion::null_pointer(__FILE__, __LINE__), 1000021, "Null pointer dereference"},
  };
  // Expansion puts the arguments into the template: 5, 0 and 3 give "Index 5 out of range [0, 3)".
  // The $X$ of error 77 has no argument and stays as written. Regex code 15 has no description, so
  // its text ends after the name.
  for (Case& c : cases) {
    EXPECT_EQ(c.e.error_no(), c.number) << c.text;
    EXPECT_EQ(expanded(c.e), c.text);
  }
  EXPECT_EQ(mion::regex_error().code(), mion::regex_constants::error_syntax);
}

TEST(ExceptionClasses, ThrowHelpersRaiseForTheCallersPosition) {
  try {
    // The helper takes file and line as parameters, so the exception names its caller and not the
    // place inside the helper.
    mion::throwBadData("src/caller.cpp", 12, 7);
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), 1000033);
    EXPECT_EQ(e.line(), 12);
    EXPECT_STREQ(e.file().get(), "src/caller.cpp");
    EXPECT_EQ(expanded(e), "Data error, unexpected value: 7");
  }
  try {
    mion::impl::throwOutOfRange(__FILE__, __LINE__, "custom");
  } catch (const mion::out_of_range& e) {
    EXPECT_EQ(e.error_no(), 1000003);
    // The custom text replaces the template, while the number remains that of the out-of-range
    // definition.
    EXPECT_STREQ(e.what(), "custom");
  }
}

TEST(ExceptionClasses, BadAllocReportsToTheOutOfMemoryHookUnlessQuiet) {
  RecordingHandlers hooks;
  // The final true suppresses the report, which the empty vector confirms.
  mion::bad_alloc quiet(__FILE__, __LINE__, true);
  EXPECT_TRUE(hooks.outOfMemory.empty());
  mion::bad_alloc loud(__FILE__, __LINE__);
  std::bad_alloc cause;
  mion::bad_alloc fromStd(__FILE__, __LINE__, cause);
  // One entry comes from the plain constructor and one from the constructor that takes a standard
  // exception; the quiet one added none.
  EXPECT_EQ(hooks.outOfMemory, (std::vector<int>{1000002, 1000002}));
  EXPECT_STREQ(fromStd.get_msgarg_by_name("REASON"), cause.what());
  // Built from an existing exception, this one compares equal to it and reports nothing, so the
  // count stays at 2.
  mion::bad_alloc shared(loud, cause);
  EXPECT_TRUE(shared == loud);
  EXPECT_EQ(hooks.outOfMemory.size(), 2u);
}

TEST(ExceptionClasses, BadAllocGivesTheSameTextThroughEitherBase) {
  try {
    mion::tThrow(mion::bad_alloc(__FILE__, __LINE__, true));
  } catch (const std::bad_alloc& e) {
    // The cast goes sideways from one base to the other through the complete object, which works
    // only because the thrown type has both bases.
    const mion::exception* m = dynamic_cast<const mion::exception*>(&e);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(e.what(), m->what());
    // The raw template is expected even though expansion would replace $REASON$.
    EXPECT_STREQ(e.what(), "Allocation failed $REASON$");
    m->dump();
  }
}

TEST(ExceptionClasses, BadAllocChainComesFromTheOutOfMemoryAllocatorNotTheFailingOne) {
  coretest::CountingAllocator failing;
  // Each request is now refused, so the allocation below has to raise.
  failing.refuse = true;
  try {
    failing.allocate(10);
  } catch (const mion::bad_alloc& e) {
    EXPECT_TRUE(e.has_chain());
    // The chain needs memory of its own, which the refusing allocator could not supply. Comparing
    // addresses shows that it came from the separate out-of-memory allocator.
    EXPECT_EQ(e.chain()->alloc, &mion_extern::import::get_out_of_memory_allocator());
  }
}

}  // namespace

#include "mio/base/impl/basic_string.hpp"

namespace {

TEST(ExceptionClasses, SystemErrorKeepsItsCodeAndUsesTheTextAsTemplate) {
  mion::allocator& a = mion::allocator::global_allocator();
  mion::basic_string<char, mion::char_traits<char>> what("open failed $path$", a);
  // The two constructors take the code either ready-made or as a number with its category.
  mion::system_error byCode(__FILE__, __LINE__, mion::error_code(13, mion::system_category()), what);
  mion::system_error byValue(__FILE__, __LINE__, 2, mion::generic_category(), what);
  // The error number is the value of the code, here 13, and not the number of a registered
  // definition.
  EXPECT_EQ(byCode.error_no(), 13);
  EXPECT_STREQ(byCode.what(), "open failed $path$");
  EXPECT_EQ(&byCode.code().category(), &mion::system_category());
  EXPECT_EQ(byValue.code().value(), 2);
  // The code's own message is still the category name; the given text belongs to the exception
  // only.
  EXPECT_STREQ(byValue.code().message(), "generic");
  EXPECT_TRUE(raisesAs<mion::runtime_error>([&] { mion::tThrow(byValue); }));
}

}  // namespace
