/*
 * Checks how diagnostic messages turn into text: a template with $name$ placeholders is stored in
 * a node, arguments are attached to it, and expand writes both into a bounded buffer. The
 * expansion tests work on a bare node through a helper, the rendering test on values attached to
 * an exception, and the list tests on a chain of messages in which new arguments go to the most
 * recent one. A counting allocator shows that the list frees what it took, also after refused
 * allocations.
 */
#include "mio/base/impl/message_node.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/float_text.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace {

// With replace set, the value overwrites that of an argument already attached under the same name.
struct Arg {
  const char* name;
  const char* value;
  bool replace;
};

// Expands a template with the given arguments into a buffer of `size` bytes.
std::string expand(const char* text, std::vector<Arg> args, unsigned long size = 256) {
  mion::allocator& a = mion::allocator::global_allocator();
  std::size_t len = std::strlen(text);
  auto* node = static_cast<mion::message_node*>(a.allocate(mion::message_node::size_for(len)));
  node->init(text, len);
  for (const Arg& arg : args) EXPECT_TRUE(node->new_param(a, arg.name, arg.value, arg.replace));
  std::vector<char> buf(size);
  unsigned long n = node->expand(buf.data(), size);
  std::string first(buf.data());
  EXPECT_TRUE(n == first.size() || n == size);  // a full buffer counts its last, overwritten byte
  // A second expansion of the reordered list gives the same text.
  node->expand(buf.data(), size);
  EXPECT_EQ(std::string(buf.data()), first);
  // The parameters are separate allocations, so they go back while the node that links them still
  // exists.
  node->destroy_params(a);
  a.deallocate(node);
  return first;
}

// An argument fills one placeholder: the second $A$ stays as written. Arguments without a
// placeholder are appended as "; $A$=1", or as ". " and the bare value when the name is empty. An
// empty or unclosed $ ends the template text, so the " y" after $$ is not written. A backslash
// makes the next $ or backslash literal.
TEST(MessageExpansion, Placeholders) {
  struct Case {
    const char* text;
    std::vector<Arg> args;
    const char* expected;
  } cases[] = {
      {"a\\$b", {}, "a$b"},
      {"a\\\\b", {}, "a\\b"},
      {"x $$ y", {{"A", "1", false}}, "x ; $A$=1"},
      {"x $open", {{"A", "1", false}}, "x ; $A$=1"},
      {"$A$ $A$", {{"A", "1", false}}, "1 $A$"},
      {"$B$-$A$", {{"A", "1", false}, {"B", "2", false}}, "2-1"},
      {"$B$", {{"A", "1", false}, {"B", "2", false}}, "2; $A$=1"},
      {"<$A$>", {{"A", "1", false}, {"A", "2", true}}, "<2>"},
      {"$missing$!", {}, "$missing$!"},
      {"Allocation failed $REASON$",
       {{"REASON", "", false}, {"", "trying to allocate ", false}, {"items: ", "12", false}},
       "Allocation failed . trying to allocate ; $items: $=12"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.text, c.args), c.expected) << c.text;
}

// With 5 bytes, "ab" and "cd" leave room for the terminator, whereas "cde" fills the buffer and
// loses its e. In the last case "ab; $" uses 5 of 6 bytes, and NAME as a whole does not fit the
// remaining one.
TEST(MessageExpansion, SmallBufferCutsWholePiecesAndStaysTerminated) {
  EXPECT_EQ(expand("abcdef", {}, 5), "");  // piece of 6 does not fit in 5
  EXPECT_EQ(expand("ab$A$", {{"A", "cd", false}}, 5), "abcd");
  EXPECT_EQ(expand("ab$A$", {{"A", "cde", false}}, 5), "abcd");  // full: the terminator replaces the last
  EXPECT_EQ(expand("ab", {{"NAME", "v", false}}, 6), "ab; $");
}

// The third argument asks for hexadecimal: -1 becomes the 32-bit 0xffffffff, false becomes 0 and
// the text AB becomes its byte values 41 42.
TEST(MessageArguments, Renderings) {
  mion::exception e(__FILE__, __LINE__, 1, "t");
  e << mion::message_argument<int>("i", -1, true) << mion::message_argument<long long>("l", -5)
    << mion::message_argument<unsigned>("u", 255u, true) << mion::message_argument<bool>("b", true)
    << mion::message_argument<bool>("bn", false, true) << mion::message_argument<char>("c", 'z')
    << mion::message_argument<char>("ch", '\n', true) << mion::msgarg_ptr("p", reinterpret_cast<void*>(0x1234))
    << mion::msgarg_text("t", "AB", true) << mion::msgarg_text("empty", "", true) << mion::msgarg_text("null", nullptr)
    << mion::message_argument<double>("d", 1.5) << mion::message_argument<float>("f", 0.25f);
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"i", "0xffffffff"}, {"l", "-5"},  {"u", "0xff"}, {"b", "true"},
               {"bn", "0"},         {"c", "z"},   {"ch", "0xa"}, {"p", "0x0000000000001234"},
               {"t", "41 42"},      {"empty", ""}};
  // Floating point goes through the locale-free display conversion with 12 digits.
  char d[66], f[66];
  EXPECT_STREQ(e.get_msgarg_by_name("d"), mion::dtoa(1.5, 12, d, sizeof d));
  EXPECT_STREQ(e.get_msgarg_by_name("f"), mion::dtoa(0.25, 12, f, sizeof f));
  for (const Case& c : cases) EXPECT_STREQ(e.get_msgarg_by_name(c.name), c.value) << c.name;
  // A null text is not attached at all.
  char buf[256];
  e.begin().expand(buf, sizeof buf);
  // An attached argument without a placeholder would show up by its name in the text.
  EXPECT_EQ(std::string(buf).find("null"), std::string::npos);
}

// The texts of a list, the most recent first, each expanded with its arguments.
std::vector<std::string> texts(const mion::message_list& list) {
  std::vector<std::string> out;
  for (const auto* m = list.most_recent(); m != nullptr; m = m->next) {
    char buf[256];
    m->node.expand(buf, sizeof buf);
    out.emplace_back(buf);
  }
  return out;
}

// Null or empty texts and null names are ignored, while a null value counts as an empty one. The
// placeholder shows 3 because the second B replaced the 2, and C, having no placeholder, is
// appended.
TEST(MessageList, MessagesInFrontArgumentsOnTheMostRecent) {
  coretest::CountingAllocator a;
  {
    mion::message_list list(a);
    list.new_message(nullptr);
    list.new_message("");
    EXPECT_EQ(nullptr, list.most_recent());
    list.new_message("first $A$");
    list.new_param("A", "1", false);
    list.new_message("second $B$");
    list.new_param("B", "2", false);
    list.new_param("B", "3", true);
    list.new_param(nullptr, "ignored", false);
    list.new_param("C", nullptr, false);
    EXPECT_EQ((std::vector<std::string>{"second 3; $C$=", "first 1"}), texts(list));
    // Proves that the allocator was used, so that the zero below means something.
    EXPECT_GT(a.live(), 0);
  }
  EXPECT_EQ(0, a.live());  // every message with its arguments freed
}

TEST(MessageList, ParameterWithoutMessageAndOutOfMemoryRaise) {
  coretest::RecordingHandlers hooks;
  coretest::CountingAllocator a;
  {
    mion::message_list list(a);
    try {
      list.new_param("A", "1", false);
      ADD_FAILURE() << "no exception";
    } catch (const mion::null_pointer& e) {
      EXPECT_EQ(mio__ERR_MIO_NULL_POINTER().value(), e.error_no());
      EXPECT_EQ("Message is does not exist. Cannot create parameter", coretest::expanded(e));
    }
    list.new_message("kept");
    // From here allocations fail; both calls must raise without changing the list.
    a.refuse = true;
    EXPECT_THROW(list.new_message("lost"), mion::bad_alloc);
    EXPECT_THROW(list.new_param("A", "1", false), mion::bad_alloc);
    a.refuse = false;
    EXPECT_EQ(2u, hooks.outOfMemory.size());  // each reported to the out-of-memory hook
    EXPECT_EQ(std::vector<std::string>{"kept"}, texts(list));
  }
  EXPECT_EQ(0, a.live());
}

}  // namespace
