/*
 * Checks the table that maps ids to creators: a free id answers null, repeating a registration
 * changes nothing, and a second creator for a taken id ends the process.
 */
#include "mio/base/impl/exception_types.hpp"

#include <gtest/gtest.h>

#include "mio/base/impl/exception.hpp"

namespace {

// Not called by the tests, which use just the function's address.
mion::auto_ptr<mion::exception> creatorA(mion::basic_istream<char, mion::char_traits<char>>&, mion::allocator&) {
  return {};
}
mion::auto_ptr<mion::exception> creatorB(mion::basic_istream<char, mion::char_traits<char>>&, mion::allocator&) {
  return {};
}

TEST(ExceptionTypes, RegisterLookupAndRepeat) {
  EXPECT_EQ(mion::exception_by_type(26), nullptr);  // a free id
  mion::register_exception_type(27, &creatorA);
  mion::register_exception_type(27, &creatorA);  // same creator: no change
  EXPECT_EQ(mion::exception_by_type(27), &creatorA);
}

TEST(ExceptionTypesDeathTest, AnotherCreatorForAnOccupiedIdStopsTheProcess) {
  mion::register_exception_type(28, &creatorA);
  // 28 is 0x1c. The fatal call runs in a child process, so this one goes on.
  EXPECT_DEATH(mion::register_exception_type(28, &creatorB), "Exception type is already registered: 0x1c");
}

}  // namespace
