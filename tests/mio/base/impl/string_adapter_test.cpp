/*
 * Checks the adapter classes over mion::string and mion::wstring: which allocator a new object
 * takes, when a text block is shared and how much room is made. Allocators and c_str() pointers
 * are compared by address, which is how the tests tell sharing from copying. Text is read back
 * with its size, so embedded zeros count. Error cases run through raised, which hands back the
 * caught exception so that its index and end can be checked.
 */
#include "mio/base/impl/string_adapter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/string_test_support.hpp"

namespace {

using adapter = mion_adp::string;
using wadapter = mion_adp::wstring;
using stringtest::raised;

std::string adapterText(const adapter& s) { return std::string(s.c_str(), s.size()); }

class StringAdapterTest : public ::testing::Test {
 protected:
  // Made anew for each test and destroyed after the test's locals, so strings built on it can
  // still return their blocks.
  coretest::CountingAllocator alloc;
};

TEST_F(StringAdapterTest, WithoutAnAllocatorTheAdaptorAllocatorIsUsed) {
  const adapter empty;
  EXPECT_EQ(&empty.get_allocator(), &mion::allocator::adaptor_allocator());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.capacity(), 39u);

  const adapter fromText("text");
  const adapter counted("text", 2);
  const adapter filled(3, 'z');
  EXPECT_EQ(&fromText.get_allocator(), &mion::allocator::adaptor_allocator());
  EXPECT_EQ(adapterText(counted), "te");
  EXPECT_EQ(adapterText(filled), "zzz");

  const adapter onOwn("text", alloc);
  EXPECT_EQ(&onOwn.get_allocator(), &alloc);
}

TEST_F(StringAdapterTest, CopiesShareOnlyOnTheAdaptorAllocator) {
  // 45 characters exceed the 39 that fit in the object, so the text lies in a block that can be
  // shared. A shorter text would sit inside each object, and the pointers would differ even after
  // a correct copy.
  const std::string t(45, 'k');
  const adapter a(t.c_str());
  const adapter b(a);
  EXPECT_EQ(a.c_str(), b.c_str());

  const mion::string elsewhere(t.c_str(), alloc);
  const adapter c(elsewhere);  // the source is not on the adaptor allocator: copied
  EXPECT_NE(c.c_str(), elsewhere.c_str());
  EXPECT_EQ(&c.get_allocator(), &mion::allocator::adaptor_allocator());
  const adapter d(elsewhere, alloc);  // same allocator named: shared
  EXPECT_EQ(d.c_str(), elsewhere.c_str());
}

TEST_F(StringAdapterTest, ConcatenationMakesRoomForTheOperandsPlusFour) {
  // 36 + 1 + 4 = 41 exceeds the capacity of 39, and growth gives 39 + 19 + 1 = 59. Without the
  // spare four, the 37 characters would fit and the capacity would stay at 39.
  const std::string t36(36, 'x');
  const adapter one("y");
  const adapter joined(t36.c_str(), one);  // room for 41 first, which the growth rule makes 59
  EXPECT_EQ(joined.capacity(), 59u);
  EXPECT_EQ(adapterText(joined), t36 + "y");

  const adapter ab("ab");
  EXPECT_EQ(adapterText(adapter('<', ab)), "<ab");
  EXPECT_EQ(adapterText(adapter(ab, '>')), "ab>");
  EXPECT_EQ(adapterText(adapter(ab, ab)), "abab");
  EXPECT_EQ(adapterText(adapter(ab, static_cast<const char*>(nullptr))), "ab");
  EXPECT_EQ(adapter(ab, ab).capacity(), 39u);
}

TEST_F(StringAdapterTest, ConvertSeesTheSameObject) {
  mion::string s("basis text", alloc);
  adapter& view = adapter::convert(s);
  EXPECT_EQ(static_cast<void*>(&view), static_cast<void*>(&s));
  view += "!";
  EXPECT_EQ(stringtest::text(s), "basis text!");
  const mion::string& cs = s;
  EXPECT_EQ(adapter::convert(cs).size(), 11u);
}

TEST_F(StringAdapterTest, AssignmentToAReadOnlyTargetRaisesEvenForItself) {
  mion::string ro(mion::read_only, "read only");
  adapter& view = adapter::convert(ro);
  const adapter& same = view;
  // A shortcut for self-assignment ahead of the read-only test would let this line pass silently.
  raised<mion::rvalue_error>([&] { view = same; });
  raised<mion::rvalue_error>([&] { view = adapter("x"); });
  EXPECT_STREQ(ro.c_str(), "read only");

  adapter plain("abc");
  const adapter& samePlain = plain;
  plain = samePlain;
  EXPECT_EQ(adapterText(plain), "abc");
}

TEST_F(StringAdapterTest, PositionErrorsCarryTheirIndexAndEnd) {
  adapter empty;
  stringtest::expectOutOfRange(raised<mion::out_of_range>([&] { empty.pop_back(); }), -1, 0);
  // A null operand counts as length 0, so subposition 1 lies past its end.
  stringtest::expectOutOfRange(
      raised<mion::out_of_range>([&] { (void)empty.compare(0, adapter::npos, nullptr, 1, 1); }), 1, 0);
  const adapter abc("abc");
  // The operand's subposition is tested before the position.
  stringtest::expectOutOfRange(raised<mion::out_of_range>([&] { (void)abc.compare(9, 1, "xy", 3, 1); }), 3, 2);
  stringtest::expectOutOfRange(raised<mion::out_of_range>([&] { (void)abc.compare(9, 1, "xy", 1, 1); }), 9, 3);
  EXPECT_EQ(abc.compare(1, 1, "xby", 1, 1), 0);
  // The count 10 is cut to the three characters left after position 1.
  EXPECT_EQ(abc.compare(0, 3, "zabc", 1, 10), 0);
  stringtest::expectOutOfRange(raised<mion::out_of_range>([&] { (void)abc.substr(4); }), 4, 3);
}

TEST_F(StringAdapterTest, ForwardedOperations) {
  adapter s("ab");
  s.insert(s.end());  // a zero character
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2], '\0');
  s.pop_back();
  s.append("cd").append(2, 'e');
  s += 'f';
  s.insert(0, adapter("[")).insert(s.size(), "]");
  EXPECT_EQ(adapterText(s), "[abcdeef]");
  // Exchanges "ab" at positions 1 and 2; the next call turns the one bracket into two parentheses.
  s.replace(s.begin() + 1, s.begin() + 3, adapter("AB"));
  s.replace(0, 1, 2, '(');
  EXPECT_EQ(adapterText(s), "((ABcdeef]");
  s.erase(s.begin(), s.begin() + 2);
  s.erase(s.begin());
  EXPECT_EQ(adapterText(s), "Bcdeef]");
  EXPECT_EQ(s.find("ee"), 3u);
  EXPECT_EQ(s.find('x'), adapter::npos);

  const adapter sub = s.substr(1, 3);
  EXPECT_EQ(adapterText(sub), "cde");
  EXPECT_EQ(&sub.get_allocator(), &mion::allocator::adaptor_allocator());
  mion::string into(alloc);
  // This form writes from position 4 to the end into the caller's string, which keeps its
  // allocator, while the returned substring above is on the adaptor allocator.
  s.substr(into, 4);
  EXPECT_EQ(stringtest::text(into), "ef]");
  EXPECT_EQ(&into.get_allocator(), &alloc);

  adapter other("other");
  s.swap(other);
  EXPECT_EQ(adapterText(s), "other");
  mion::string basis("basis", alloc);
  s.swap(basis);  // different allocators: each keeps its own
  EXPECT_EQ(adapterText(s), "basis");
  EXPECT_EQ(&basis.get_allocator(), &alloc);
  EXPECT_EQ(stringtest::text(basis), "other");
}

TEST_F(StringAdapterTest, WideAdapter) {
  wadapter w(L"\u20ac1");
  w += L'2';
  EXPECT_EQ(std::wstring(w.c_str(), w.size()), L"\u20ac12");
  EXPECT_EQ(w.compare(L"\u20ac12"), 0);
  // The nine characters alone would fit; the spare four force growth to 9 + 4 + 1 = 14.
  const wadapter joined(std::wstring(6, L'w').c_str(), w);  // 6 + 3 + 4 > 9: room through growth
  EXPECT_EQ(joined.size(), 9u);
  EXPECT_EQ(joined.capacity(), 14u);
}

}  // namespace
