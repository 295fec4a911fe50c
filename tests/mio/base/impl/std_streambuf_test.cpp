/*
 * Checks how the standard stream buffers cut output into lines, prefix them and decide when to
 * write. A subclass catches what would go to the descriptor, an ostream feeds it, and a scope
 * object installs the prefix hook for the length of a test.
 */
#include <string>

#include <gtest/gtest.h>

#include "mio/base/impl/host_hooks.hpp"
#include "mio/base/impl/std_streambuf.hpp"

namespace {

// The standard buffers with the descriptor writes captured.
class CapturingBuf : public mion::std_streambuf {
 public:
  explicit CapturingBuf(StreamName n) : mion::std_streambuf(n) {}
  std::string out;
  std::vector<std::string> writes;
  using mion::std_streambuf::sync;

 protected:
  // Returning true reports the write as successful, so the buffer carries on as if the descriptor
  // had taken all n characters.
  bool write_(const char* p, long n) override {
    out.append(p, static_cast<std::size_t>(n));
    writes.emplace_back(p, static_cast<std::size_t>(n));
    return true;
  }
};

const char* prefixP(char* buffer, unsigned long) {
  buffer[0] = 'P';
  buffer[1] = '\0';
  return buffer;
}

// The hook outlives a single buffer, so the former one is kept and put back; otherwise one test's
// prefix would show up in the next.
class PrefixScope {
 public:
  explicit PrefixScope(mion_extern::standard_prefix_fn fn) : previous_(mion_extern::import::set_standard_prefix(fn)) {}
  ~PrefixScope() { mion_extern::import::set_standard_prefix(previous_); }

 private:
  mion_extern::standard_prefix_fn previous_;
};

TEST(StandardBuffers, LinesGetTheHostPrefixAndAZeroDropsThePendingLine) {
  PrefixScope scope(prefixP);
  CapturingBuf buf(mion::std_streambuf::output);
  mion::ostream os(&buf, 0);
  os << "ab\ncd";
  os.flush();
  EXPECT_EQ(buf.out, "P\tab\nP\tcd");
  buf.out.clear();
  // Ends the "cd" line, whose prefix was already written, so a bare newline comes out.
  os.put('\n');
  os << "ab";
  os.put('\0');
  os << "cd\n";
  os.flush();
  EXPECT_EQ(buf.out, "\nP\tcd\n") << "ab is dropped together with the zero";
}

TEST(StandardBuffers, WithoutPrefixLinesAreUnchanged) {
  PrefixScope scope(nullptr);
  CapturingBuf buf(mion::std_streambuf::output);
  mion::ostream os(&buf, 0);
  os << "x\ny\n";
  os.flush();
  EXPECT_EQ(buf.out, "x\ny\n");
}

TEST(StandardBuffers, ErrorBufferWritesEveryTwoCharacters) {
  PrefixScope scope(nullptr);
  CapturingBuf buf(mion::std_streambuf::error);
  mion::ostream os(&buf, 0);
  os << "abcde";
  // The pairs "ab" and "cd" went out by themselves; the odd "e" waits for the flush.
  EXPECT_EQ(buf.out, "abcd");
  os.flush();
  EXPECT_EQ(buf.out, "abcde");
}

}  // namespace
