/*
 * Pins down how an ErrorState keeps one code, message and SQLSTATE, and how callers copy them out
 * through buffers of their own. Each test builds a state on an allocator, fills it with set or
 * setOutOfMemory and reads it back, also while the heap refuses memory. The last test sends
 * warnings through a registered callback, a path that leaves the stored error alone.
 */
#include "Interfaces/kintar/impl/ErrorState.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/core_test_support.hpp"

namespace {

using qesa::test::alloc;

// Six bytes hold the five characters and the terminator. The count stays 6 even for a shorter
// state such as "01", so the check holds for every caller here.
std::string stateText(const kintar::ErrorState& state) {
  char buffer[6] = {};
  EXPECT_EQ(state.copySqlState(buffer, sizeof buffer), 6u);
  return buffer;
}

TEST(ErrorState, ClearStateReads) {
  kintar::ErrorState state(alloc());
  char buffer[8];
  // The fill makes sure that an empty string can only come from a terminator copyMessage wrote.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(state.messageLength(), 0u);
  EXPECT_EQ(stateText(state), "00000");

  state.set("boom", 7, "42000");
  state.clear();
  EXPECT_EQ(state.code(), 0);
  EXPECT_EQ(state.messageLength(), 0u);
  EXPECT_EQ(stateText(state), "00000");
}

TEST(ErrorState, MessageCopiesAreBounded) {
  kintar::ErrorState state(alloc());
  state.set("Invalid parameter index.", -1, nullptr);
  // Lengths include the terminator: 24 characters give 25. A state without a message gives 0, not
  // 1.
  EXPECT_EQ(state.messageLength(), 25u);
  EXPECT_EQ(stateText(state), "HY000");

  struct Case {
    std::size_t size;
    const char* text;
  };
  // Size 8 leaves room for seven characters and the terminator, 24 loses just the final period,
  // and 25 is the first size that fits the whole text.
  for (const Case c : {Case{8, "Invalid"}, Case{1, ""}, Case{24, "Invalid parameter index"},
                       Case{25, "Invalid parameter index."}, Case{100, "Invalid parameter index."}}) {
    std::vector<char> buffer(c.size + 1, 'x');
    EXPECT_EQ(state.copyMessage(buffer.data(), c.size), -1);
    EXPECT_STREQ(buffer.data(), c.text) << c.size;
  }
  // Size 0 and a null buffer write nothing but still give the code.
  char untouched = 'x';
  EXPECT_EQ(state.copyMessage(&untouched, 0), -1);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(state.copyMessage(nullptr, 10), -1);
  // Reading does not clear.
  EXPECT_EQ(state.messageLength(), 25u);
}

TEST(ErrorState, SqlStateCopies) {
  kintar::ErrorState state(alloc());
  state.set("x", 1, "42S02");
  char small[3];
  // Unlike copyMessage, a short copy is cut without a terminator, so the three bytes are compared
  // by length. The result is the number of bytes copied, at most 6.
  EXPECT_EQ(state.copySqlState(small, sizeof small), 3u);
  EXPECT_EQ(std::string(small, 3), "42S");
  char large[100];
  EXPECT_EQ(state.copySqlState(large, sizeof large), 6u);
  EXPECT_STREQ(large, "42S02");
  // A null buffer reports the full 6, while a real buffer of size 0 reports 0.
  EXPECT_EQ(state.copySqlState(nullptr, 100), 6u);
  EXPECT_EQ(state.copySqlState(large, 0), 0u);

  // Only five characters are kept; a shorter state stays short; empty messages are none.
  state.set("", 2, "0123456789");
  EXPECT_EQ(stateText(state), "01234");
  EXPECT_EQ(state.messageLength(), 0u);
  state.set(nullptr, 2, "01");
  EXPECT_STREQ((stateText(state)).c_str(), "01");
}

TEST(ErrorState, OutOfMemory) {
  kintar::ErrorState state(alloc());
  state.setOutOfMemory();
  char buffer[32];
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "Out of memory.");
  EXPECT_EQ(stateText(state), "HY000");
}

// Without memory for its copy a message still arrives, cut to the reserve; so
// does the out-of-memory state's own text.
TEST(ErrorState, MessageWithoutMemoryForItsCopyStillArrives) {
  coretest::CountingAllocator heap;
  kintar::ErrorState state(heap);
  const std::string lost = "Connection down due to 'x' and transaction rolled back";
  const std::string longText(1000, 'y');
  // The state is built before the heap starts refusing, so what fails is the copy of the message
  // inside set.
  heap.refuse = true;
  state.set(lost.c_str(), -10806, "08S01");
  char buffer[1024];
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), -10806);
  EXPECT_EQ(std::string(buffer), lost);
  EXPECT_EQ(stateText(state), "08S01");
  state.set(longText.c_str(), 7, nullptr);
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), 7);
  // The buffer is larger than the 1000 characters, so the cut comes from the reserve, whose last
  // byte goes to the terminator.
  EXPECT_EQ(std::string(buffer), longText.substr(0, kintar::ErrorState::RESERVED_MESSAGE - 1));
  EXPECT_EQ(state.messageLength(), kintar::ErrorState::RESERVED_MESSAGE);
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // 2 bytes each: the cut falls inside one
  state.set(accents.c_str(), 8, nullptr);
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), 8);
  // With an even RESERVED_MESSAGE of at most 400, the odd number of text bytes would end in half a
  // character; that byte is dropped too, hence minus 2.
  EXPECT_EQ(std::string(buffer), accents.substr(0, kintar::ErrorState::RESERVED_MESSAGE - 2));
  state.setOutOfMemory();
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "Out of memory.");
  heap.refuse = false;
  state.set("boom", 3, nullptr);  // back on the heap: the reserve is left behind
  EXPECT_EQ(state.copyMessage(buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "boom");
}

struct Received {
  kintar_stmt* statement = nullptr;
  std::string message;
  std::int32_t code = 0;
  std::string sqlState;
  int calls = 0;
};

// The user pointer must be the Received given at registration. The texts are copied into strings,
// so the checks can run after warn has returned.
void receive(kintar_stmt* statement, const char* message, std::int32_t code, const char* sqlstate, void* user) {
  auto* r = static_cast<Received*>(user);
  r->statement = statement;
  r->message = message;
  r->code = code;
  r->sqlState = sqlstate;
  ++r->calls;
}

TEST(ErrorState, WarningCallback) {
  kintar::ErrorState state(alloc());
  Received received;
  // Without a callback warnings go nowhere.
  state.warn(nullptr, "dropped", 1, "01000");

  state.set("earlier", 5, "42000");
  state.registerWarningCallback(&receive, &received);
  EXPECT_EQ(state.code(), 0);  // registering clears the state
  auto* statement = reinterpret_cast<kintar_stmt*>(&received);
  state.warn(statement, "careful", 4, "01000");
  EXPECT_EQ(received.calls, 1);
  EXPECT_EQ(received.statement, statement);
  EXPECT_EQ(received.message, "careful");
  EXPECT_EQ(received.code, 4);
  EXPECT_EQ(received.sqlState, "01000");
  EXPECT_EQ(state.code(), 0);  // a warning leaves the state alone

  // A null callback unregisters the earlier one, so the count stays at 1.
  state.registerWarningCallback(nullptr, nullptr);
  state.warn(nullptr, "dropped", 1, "01000");
  EXPECT_EQ(received.calls, 1);
}

}  // namespace
