/*
 * Checks string concatenation through expressions: operator+ collects the operands, and the text
 * is built when a string is constructed from the expression or assigned from it. Construction
 * reserves exactly the final size, while assignment follows the growth rule of the target. Each
 * expression is used up in the statement that makes it, so temporary operands are still alive when
 * their text is read.
 */
#include "mio/base/impl/string_add.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/string_test_support.hpp"

namespace {

using mion::string;
using mion::wstring;
using stringtest::raised;

class StringAddTest : public ::testing::Test {
 protected:
  coretest::CountingAllocator alloc;
};

TEST_F(StringAddTest, AnExpressionIsBuiltWithOneAllocationOfExactlyItsSize) {
  const string a("first part of the text, ", alloc);
  const string b("second part, ", alloc);
  const string c("and the third", alloc);
  const long before = alloc.allocations;
  // 24 + 13 + 13 = 50 characters do not fit in the object, so one block of exactly that capacity
  // is taken.
  string s(a + b + c, alloc);
  EXPECT_EQ(alloc.allocations, before + 1);
  EXPECT_EQ(stringtest::text(s), "first part of the text, second part, and the third");
  EXPECT_EQ(s.capacity(), s.size());

  string small(string("ab", alloc) + 'c' + "de", alloc);
  EXPECT_EQ(stringtest::text(small), "abcde");
  EXPECT_EQ(small.capacity(), 39u);
  EXPECT_EQ(alloc.allocations, before + 1);
}

TEST_F(StringAddTest, OperandsOfEveryKindAreAppendedLeftToRight) {
  const string a("A", alloc), b("B", alloc), c("C", alloc);
  const char* none = nullptr;
  // The six characters are < A B - C >; the null pointer adds nothing and the nested expression
  // expands in place.
  EXPECT_EQ(('<' + a + none + (b + "-" + c) + '>').size(), 6u);
  string s('<' + a + none + (b + "-" + c) + '>', alloc);
  EXPECT_EQ(stringtest::text(s), "<AB-C>");
  string t(("x" + a) + ("y" + b), alloc);
  EXPECT_EQ(stringtest::text(t), "xAyB");
  string u(a + b + (c + '!') + (a + a), alloc);
  EXPECT_EQ(stringtest::text(u), "ABC!AA");
}

TEST_F(StringAddTest, AssigningAnExpressionMayUseTheTargetItself) {
  string s("old", alloc);
  s = s + 'x';
  EXPECT_EQ(stringtest::text(s), "oldx");
  // The target is read twice, so overwriting it before the last operand is copied would spoil the
  // result.
  s = "<" + s + ">" + s;
  EXPECT_EQ(stringtest::text(s), "<oldx>oldx");

  // Assignment makes room through the growth rule, from the object: 40..58 characters get 59.
  string t(alloc);
  t = string(std::string(30, 'a').c_str(), alloc) + std::string(15, 'b').c_str();
  EXPECT_EQ(t.size(), 45u);
  EXPECT_EQ(t.capacity(), 59u);

  string ro(mion::read_only, "fixed");
  raised<mion::rvalue_error>([&] { ro = s + "more"; });
  EXPECT_STREQ(ro.c_str(), "fixed");
}

TEST_F(StringAddTest, WideExpressions) {
  const wstring a(L"\u00e4\u00f6", alloc);
  // Six characters stay within the built-in nine; the twelve of s + s need a block of exactly
  // twelve.
  wstring s(a + L'-' + L"\u20ac" + a, alloc);
  EXPECT_EQ(stringtest::text(s), L"\u00e4\u00f6-\u20ac\u00e4\u00f6");
  EXPECT_EQ(s.capacity(), 9u);
  wstring t(s + s, alloc);
  EXPECT_EQ(t.size(), 12u);
  EXPECT_EQ(t.capacity(), 12u);
}

TEST_F(StringAddTest, StreamTemporariesHaveTheirOwnAllocator) {
  mion::allocator& temporaries = mion::impl::StringAddAllocator::get_allocator();
  EXPECT_EQ(&temporaries, &mion::impl::StringAddAllocator::get_allocator());
  // With the mark this makes 51 characters, too long for the object, so the block has to come from
  // the allocator named for the result.
  const string a(std::string(50, 'q').c_str(), alloc);
  string temporary(a + "!", temporaries);
  EXPECT_EQ(&temporary.get_allocator(), &temporaries);
  EXPECT_EQ(stringtest::text(temporary), std::string(50, 'q') + "!");
}

}  // namespace
