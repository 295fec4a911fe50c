/*
 * Exercises the narrow and wide string classes through their public calls, using counting
 * allocators to show where text lives and when blocks are shared, copied or freed. Tables of cases
 * run one edit or one failure at a time, and longer tests compare whole runs of edits with
 * std::string, which serves as the reference. Sharing is observed through equal c_str() pointers
 * and reference counts, so many checks depend on the text being longer than the 39 narrow or 9
 * wide characters that fit in the object. Strings are scoped to die before their allocator is
 * asked for its live blocks.
 */
#include "mio/base/impl/basic_string.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mio/base/impl/string_test_support.hpp"

namespace {

using mion::string;
using mion::wstring;
using stringtest::raised;
using stringtest::refCount;
using stringtest::text;

constexpr std::size_t npos = string::npos;

// Builds n characters by cycling through 26 consecutive codes, so neighbouring characters differ
// and a shifted or lost one shows in a comparison. From 'a' the 27th character is 'a' again. With
// a later start the codes run past the capitals: from 'Z' the last of the 26 is 's'.
std::string letters(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

// Googletest builds a new fixture for each test, so both allocators start with fresh counters.
// Strings local to a test body are destroyed before these members, which lets them return their
// blocks. The second allocator serves the tests where two strings must not share a block.
class StringTest : public ::testing::Test {
 protected:
  coretest::CountingAllocator alloc;
  coretest::CountingAllocator other;
};

// ---- where the text lives -------------------------------------------------------------------

TEST_F(StringTest, ShortTextStaysInTheObjectAndLongTextGetsTheRightCapacity) {
  struct Case {
    const char* what;
    std::function<string(mion::allocator&, const std::string&)> make;
    std::size_t length;
    std::size_t capacity;
    long allocations;
    // The fill constructor takes only the length of the source and writes 'x', so the expected
    // text cannot be the source itself.
    bool filledWithX = false;
  };
  // Zero-terminated text is sized by the growth rule, while the counted, range and fill forms take
  // exactly the length they are given. This is why 40 characters end in a capacity of 59 here but
  // of 40 in the next form.
  const auto fromText = [](mion::allocator& a, const std::string& s) { return string(s.c_str(), a); };
  const auto fromCount = [](mion::allocator& a, const std::string& s) { return string(s.data(), s.size(), a); };
  const auto fromRange = [](mion::allocator& a, const std::string& s) {
    return string(s.data(), s.data() + s.size(), a);
  };
  const auto filled = [](mion::allocator& a, const std::string& s) { return string(s.size(), 'x', a); };
  // std::string iterators select the general iterator constructor rather than the pointer range.
  // It follows the growth rule too: 40 characters give 59, and 70 give 70 because the need is
  // larger than the grown size.
  const auto iterated = [](mion::allocator& a, const std::string& s) { return string(s.begin(), s.end(), a); };
  // The boundary lies between 39 and 40 characters: up to 39 no block is requested, from 40 on
  // exactly one. The first growth step from the object is 39 + 39/2 + 1 = 59, so lengths 40 to 59
  // of terminated text get 59 and 100 gets 100.
  const Case cases[] = {
      {"text 39", fromText, 39, 39, 0},
      {"text 40 grows to 59", fromText, 40, 59, 1},
      {"text 58", fromText, 58, 59, 1},
      {"text 59 exact", fromText, 59, 59, 1},
      {"text 100 exact", fromText, 100, 100, 1},
      {"counted 39", fromCount, 39, 39, 0},
      {"counted 40 exact", fromCount, 40, 40, 1},
      {"range 40 exact", fromRange, 40, 40, 1},
      {"filled 39", filled, 39, 39, 0, true},
      {"filled 40 exact", filled, 40, 40, 1, true},
      {"iterated 40 grows to 59", iterated, 40, 59, 1},
      {"iterated 70 exact", iterated, 70, 70, 1},
      {"empty", fromText, 0, 39, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A local allocator keeps the counts of one row apart from the next. The string lives in the
    // inner block, so its memory has been returned when live() is read after it.
    coretest::CountingAllocator a;
    {
      const std::string source = letters(c.length);
      string s = c.make(a, source);
      EXPECT_EQ(s.size(), c.length);
      EXPECT_EQ(s.capacity(), c.capacity);
      EXPECT_EQ(a.allocations, c.allocations);
      EXPECT_EQ(s.c_str()[s.size()], '\0');
      EXPECT_EQ(text(s), c.filledWithX ? std::string(c.length, 'x') : source);
    }
    EXPECT_EQ(a.live(), 0);
  }
}

// A null pointer counts as text of length zero in construction, append, assignment, comparison and
// search. Searching for it therefore finds position 0, as an empty needle does.
TEST_F(StringTest, NullTextIsTheEmptyText) {
  string s(static_cast<const char*>(nullptr), alloc);
  EXPECT_TRUE(s.empty());
  s.append(static_cast<const char*>(nullptr));
  s += static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(s.find(static_cast<const char*>(nullptr)), 0u);
  s = "abc";
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_TRUE(s.empty());
}

// The new capacity is the larger of the needed length and capacity + capacity/2 + 1. For 80 + 42
// the grown size is 80 + 40 + 1 = 121, one short of the need, so the result is 122. For 10 + 50
// the base is still the object's 39, not the length 10, and the need of 60 exceeds 59.
TEST_F(StringTest, GrowthIsHalfAgainPlusOneOrExactlyTheNeed) {
  struct Case {
    std::size_t start;
    std::size_t added;
    std::size_t capacity;
  };
  // From the object (39): 59 up to 58 characters; a block of 80 grows to 121 up to 120.
  const Case cases[] = {{39, 1, 59},   {39, 19, 59},  {39, 20, 59}, {10, 50, 60},
                        {80, 40, 121}, {80, 41, 121}, {80, 42, 122}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << "+" << c.added);
    const std::string start = letters(c.start);
    // The counted constructor allocates exactly the length, so a start of 80 has no spare room and
    // the first added character already forces growth.
    string s(start.data(), start.size(), alloc);
    s.append(c.added, '!');
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(text(s), start + std::string(c.added, '!'));
  }
}

// ---- sharing and copy-on-write --------------------------------------------------------------

TEST_F(StringTest, CopyOnTheSameAllocatorSharesLongTextAndChangeGivesOwnBlock) {
  const std::string t = letters(40);
  {
    string a(t.c_str(), alloc);
    string b(a, alloc);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(refCount(a), 2);
    EXPECT_EQ(alloc.allocations, 1);

    // The write cannot go into the shared block, so b takes a second one and gives up its share of
    // the first. That leaves a as the sole holder, which is why both counts are 1 and nothing has
    // been freed yet.
    b += "!";
    EXPECT_EQ(text(a), t);
    EXPECT_EQ(text(b), t + "!");
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_EQ(refCount(a), 1);
    EXPECT_EQ(refCount(b), 1);
    EXPECT_EQ(alloc.deallocations, 0);
  }
  EXPECT_EQ(alloc.allocations, 2);
  EXPECT_EQ(alloc.live(), 0);
}

// Sharing needs both a block and the same allocator. A different allocator forces a second block
// even for 40 characters, and 39 characters live inside each object, so there is no block to
// share.
TEST_F(StringTest, CopyAcrossAllocatorsOrOfShortTextAlwaysCopies) {
  const std::string t40 = letters(40);
  const std::string t39 = letters(39);
  string a(t40.c_str(), alloc);
  string s(t39.c_str(), alloc);
  {
    string elsewhere(a, other);
    EXPECT_NE(elsewhere.c_str(), a.c_str());
    EXPECT_EQ(&elsewhere.get_allocator(), &other);
    EXPECT_EQ(other.allocations, 1);
    EXPECT_EQ(refCount(a), 1);
    EXPECT_EQ(text(elsewhere), t40);

    string shortCopy(s, alloc);
    EXPECT_NE(shortCopy.c_str(), s.c_str());
    EXPECT_EQ(shortCopy.capacity(), 39u);
    EXPECT_EQ(text(shortCopy), t39);
    // Only the block of a is counted: s and its copy both hold their 39 characters in the object,
    // and the copy made elsewhere was charged to the other allocator.
    EXPECT_EQ(alloc.allocations, 1);

    string assigned(other);
    assigned = a;  // assignment never moves a string to another allocator
    EXPECT_EQ(&assigned.get_allocator(), &other);
    EXPECT_NE(assigned.c_str(), a.c_str());
  }
  EXPECT_EQ(other.live(), 0);
}

// Runs each edit on the second of two strings that share one block and checks that the first keeps
// its text and becomes the only holder. An edit that wrote in place would show up in the first
// string.
TEST_F(StringTest, EveryChangeOfASharingStringLeavesTheOtherSharerAlone) {
  const std::string t = letters(50);
  struct Case {
    const char* what;
    std::function<void(string&)> change;
    std::string expected;
  };
  // The non-const index and begin() must take an own copy before handing out access, since the
  // string cannot see whether the caller then writes. The rows that assign from their own text
  // must still read the old characters while the shared block is being given up.
  const Case cases[] = {
      {"append", [](string& s) { s.append("xyz"); }, t + "xyz"},
      {"push_back", [](string& s) { s.push_back('!'); }, t + "!"},
      {"insert", [](string& s) { s.insert(3, "XY"); }, t.substr(0, 3) + "XY" + t.substr(3)},
      {"erase middle", [](string& s) { s.erase(5, 10); }, t.substr(0, 5) + t.substr(15)},
      {"erase tail to short", [](string& s) { s.erase(20); }, t.substr(0, 20)},
      {"replace", [](string& s) { s.replace(1, 2, "Q"); }, t.substr(0, 1) + "Q" + t.substr(3)},
      {"replace fill", [](string& s) { s.replace(0, 50, 3, 'z'); }, "zzz"},
      {"mutable index", [](string& s) { s[0] = 'Z'; }, "Z" + t.substr(1)},
      {"mutable iterator", [](string& s) { *s.begin() = 'Z'; }, "Z" + t.substr(1)},
      {"resize down", [](string& s) { s.resize(45); }, t.substr(0, 45)},
      {"resize up", [](string& s) { s.resize(52, '-'); }, t + "--"},
      {"raw_resize", [](string& s) { s.raw_resize(45, false); }, t.substr(0, 45)},
      {"raw_resize shrink", [](string& s) { s.raw_resize(12, true); }, t.substr(0, 12)},
      {"assign text", [](string& s) { s.assign("short"); }, "short"},
      {"assign char", [](string& s) { s = 'c'; }, "c"},
      {"assign own substring", [](string& s) { s.assign(s.c_str() + 10, 5); }, t.substr(10, 5)},
      {"self substring", [](string& s) { s.assign(s, 30, npos); }, t.substr(30)},
      {"clear", [](string& s) { s.clear(); }, ""},
      {"self append", [](string& s) { s.append(s); }, t + t},
      {"erase iterator", [](string& s) { s.erase(s.cbegin() + 2); }, t.substr(0, 2) + t.substr(3)},
      {"insert iterator", [](string& s) { s.insert(s.cbegin() + 1, '#'); }, t.substr(0, 1) + "#" + t.substr(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coretest::CountingAllocator a;
    {
      string first(t.c_str(), a);
      string second(first, a);
      // Without real sharing the row would pass trivially, so the test stops here if the two
      // strings do not hold one block. The 50 characters of t are long enough for that.
      ASSERT_EQ(refCount(first), 2);
      c.change(second);
      EXPECT_EQ(text(first), t);
      EXPECT_EQ(text(second), c.expected);
      EXPECT_EQ(refCount(first), 1);
      EXPECT_EQ(second.c_str()[second.size()], '\0');
      EXPECT_NE(first.c_str(), second.c_str());
    }
    EXPECT_EQ(a.live(), 0);
  }
}

// A change must obtain its new block before it gives up the shared one. If the order were
// reversed, a refused request would leave b without its text or the count of a too low. Both
// growing and merely writing one character need a block here, because b shares.
TEST_F(StringTest, AFailedAllocationLeavesASharedStringUnchanged) {
  const std::string t = letters(60);
  string a(t.c_str(), alloc);
  string b(a, alloc);
  alloc.refuse = true;
  raised<mion::bad_alloc>([&] { b.append("x"); });
  raised<mion::bad_alloc>([&] { b[0] = 'x'; });
  alloc.refuse = false;
  EXPECT_EQ(text(b), t);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(refCount(a), 2);
}

// Shrinking keeps an own block, so 50 characters cut to 10 still report a capacity of 59.
// Assigning another string whose text is short drops the block and returns to the object, while
// assigning short zero-terminated text writes into the block that is there.
TEST_F(StringTest, OwnBlockIsKeptWhenShrinkingAndLeftForShortAssignment) {
  const std::string t = letters(50);
  string s(t.c_str(), alloc);
  s.erase(10);
  EXPECT_EQ(s.capacity(), 59u);
  EXPECT_EQ(text(s), t.substr(0, 10));
  EXPECT_EQ(alloc.deallocations, 0);

  string tenChars("0123456789", alloc);
  s = tenChars;
  EXPECT_EQ(s.capacity(), 39u);
  EXPECT_EQ(text(s), "0123456789");
  EXPECT_EQ(alloc.deallocations, 1);

  // A shorter zero-terminated text reuses a large own block.
  string big(t.c_str(), alloc);
  big.assign("tiny");
  EXPECT_EQ(big.capacity(), 59u);
  EXPECT_EQ(text(big), "tiny");
}

TEST_F(StringTest, RawResizeMovesShortTextBackIntoTheObjectOnlyWhenAskedTo) {
  const std::string t = letters(50);
  string s(t.c_str(), alloc);
  s.raw_resize(20, false);
  EXPECT_EQ(s.capacity(), 59u);
  // The flag asks for the block to be given up when the text fits in the object: 20 characters do,
  // so the capacity falls from 59 to 39 and nothing stays allocated. The same length without the
  // flag left the block in place.
  s.raw_resize(20, true);
  EXPECT_EQ(s.capacity(), 39u);
  EXPECT_EQ(text(s), t.substr(0, 20));
  EXPECT_EQ(alloc.live(), 0);
  s.raw_resize(45, true);  // growing: the caller fills the new characters
  EXPECT_EQ(s.size(), 45u);
  EXPECT_EQ(s.c_str()[45], '\0');
  // Only the first 20 characters are compared, because raw_resize sets the length and the
  // terminator but does not give the 25 new characters a value.
  EXPECT_EQ(text(s).substr(0, 20), t.substr(0, 20));
}

// Makes eight threads copy and destroy strings that share one block, so the count is raised and
// lowered concurrently. A lost decrement would leave live blocks or a count above 1, and a surplus
// one would free the block while origin still uses it.
TEST_F(StringTest, SharedBlockIsFreedOnceWhenSharersDieOnSeveralThreads) {
  const std::string t = letters(64);
  for (int round = 0; round < 20; ++round) {
    coretest::CountingAllocator a;
    {
      string origin(t.c_str(), a);
      std::vector<std::thread> threads;
      for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&origin, &a, &t] {
          for (int k = 0; k < 200; ++k) {
            string copy(origin, a);
            // This happens for k = 0, 50, 100 and 150, so each thread mixes plain sharing with
            // four copies that leave the shared block. Those copies hold 65 characters, hence the
            // comparison of only the first 64 below.
            if (k % 50 == 0) copy += 'x';  // some copies take their own block
            ASSERT_EQ(text(copy).substr(0, 64), t);
          }
        });
      }
      // The threads use origin and the allocator by reference, so they must finish before either
      // dies. Only after the join is a count of 1 certain, since running threads may still hold
      // copies.
      for (std::thread& th : threads) th.join();
      EXPECT_EQ(refCount(origin), 1);
    }
    EXPECT_EQ(a.live(), 0);
  }
}

// ---- self references ------------------------------------------------------------------------

TEST_F(StringTest, SelfReferencingChangesActOnACopyTakenBeforeTheChange) {
  // Every (position, removed, source offset, source count) over a short and a long text, own
  // and shared, against the standard string as reference.
  for (std::size_t length : {12u, 45u}) {
    const std::string t = letters(length);
    for (bool shared : {false, true}) {
      // Both lengths are multiples of 3, so the steps also reach pos == length, where the edit
      // adds text at the end and there is nothing to remove.
      for (std::size_t pos = 0; pos <= length; pos += 3) {
        for (std::size_t n1 : {0u, 1u, 4u, 30u}) {
          for (std::size_t off = 0; off < length; off += 2) {
            for (std::size_t n2 : {1u, 3u, 7u, 20u}) {
              coretest::CountingAllocator a;
              string s(t.c_str(), a);
              string keeper(s, a);
              // Clearing keeper makes it give up its share, which leaves s as the sole owner and
              // so tests edits made in place.
              if (!shared) keeper.clear();
              std::string expected = t;
              // The pointer form must be given a count that stays inside the text: offset 10 with
              // 7 requested in a text of 12 becomes 2. The string form further down gets the
              // unclamped n2 and has to arrive at the same count itself.
              const std::size_t count = std::min(n2, length - off);
              expected.replace(pos, n1, t.substr(off, count));
              s.replace(pos, n1, s.c_str() + off, count);
              ASSERT_EQ(text(s), expected) << "len " << length << " pos " << pos << " n1 " << n1 << " off " << off
                                           << " n2 " << count << " shared " << shared;
              string viaSelf(t.c_str(), a);
              viaSelf.replace(pos, n1, viaSelf, off, n2);
              ASSERT_EQ(text(viaSelf), expected);
              // Replacing zero characters is an insertion, so the expected text computed above
              // holds for insert as well.
              if (n1 == 0) {
                string inserted(t.c_str(), a);
                inserted.insert(pos, inserted, off, n2);
                ASSERT_EQ(text(inserted), expected);
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(StringTest, SelfAppendAndSelfAssignment) {
  string s("abcdef", alloc);
  s.append(s);
  EXPECT_EQ(text(s), "abcdefabcdef");
  s += s;
  EXPECT_EQ(text(s), "abcdefabcdefabcdefabcdef");
  s.append(s.c_str() + 2, 3);
  EXPECT_EQ(text(s), "abcdefabcdefabcdefabcdefcde");

  string t("0123456789", alloc);
  // The source, offsets 2 to 5, spans the insertion point at 4. Moving the tail aside first would
  // overwrite "45" before it was copied, so the old characters have to be preserved until the
  // insertion is done.
  t.insert(4, t.c_str() + 2, 4);
  EXPECT_EQ(text(t),
            "0123"
            "2345"
            "456789");

  string u("0123456789", alloc);
  u.assign(u.c_str() + 3, 4);
  EXPECT_EQ(text(u), "3456");
  u.assign(u.c_str() + 1, 100);  // the count stops at the end of the own text
  EXPECT_EQ(text(u), "456");

  string v("hello", alloc);
  const string& same = v;
  v = same;
  EXPECT_EQ(text(v), "hello");
}

// ---- differential check against the standard string -----------------------------------------

TEST_F(StringTest, RandomEditsMatchTheStandardString) {
  std::mt19937 rng(20261214);
  // Both ends are included: pick(n) can return n itself, so a position equal to the length does
  // occur and edits at the end are covered.
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % (n + 1)); };
  string s(alloc);
  std::string ref;
  std::vector<string> keepers;  // copies that must never change
  std::vector<std::string> kept;
  for (int step = 0; step < 4000; ++step) {
    const std::string piece = letters(pick(60), static_cast<char>('A' + rng() % 26));
    const std::size_t pos = pick(ref.size());
    const std::size_t n = pick(20);
    switch (rng() % 12) {
      case 0:
        s.append(piece.c_str());
        ref.append(piece);
        break;
      case 1:
        s.insert(pos, piece.c_str(), piece.size());
        ref.insert(pos, piece);
        break;
      case 2:
        s.erase(pos, n);
        ref.erase(pos, n);
        break;
      case 3:
        s.replace(pos, n, piece.c_str());
        ref.replace(pos, n, piece);
        break;
      case 4:
        s.assign(piece.c_str(), piece.size());
        ref.assign(piece);
        break;
      case 5:
        s.resize(pick(90), '~');
        // The new length is read back from s because a second pick would draw a different number
        // and push the two strings apart.
        ref.resize(s.size(), '~');
        break;
      case 6:
        s.push_back('*');
        ref.push_back('*');
        break;
      case 7: {
        const std::size_t count = pick(10);
        s.replace(pos, n, count, '#');
        ref.replace(pos, n, count, '#');
        break;
      }
      case 8:
        // When the text is long the copy shares its block with s, so the edits of later steps must
        // separate from it. The final loop checks that each kept copy still has the text recorded
        // at this moment.
        keepers.emplace_back(s, alloc);
        kept.push_back(ref);
        break;
      case 9: {
        // The offset must name an existing character, so the largest is size - 1. For an empty
        // text the subtraction would wrap, hence the 0 and the skipped edit below.
        const std::size_t off = pick(ref.size() ? ref.size() - 1 : 0);
        if (!ref.empty()) {
          s.insert(pos, s, off, n);
          ref.insert(pos, ref.substr(off, n));
        }
        break;
      }
      case 10:
        s.erase(pos, 0);
        ref.erase(pos, 0);
        break;
      case 11:
        // Cutting a text of more than 200 characters down to its last 10 keeps the run from
        // growing without bound and brings short lengths back into play.
        if (ref.size() > 200) {
          s.erase(0, ref.size() - 10);
          ref.erase(0, ref.size() - 10);
        }
        break;
    }
    ASSERT_EQ(text(s), ref) << "step " << step;
    ASSERT_EQ(s.c_str()[s.size()], '\0');
    ASSERT_TRUE(s.capacity() == 39u || s.capacity() >= 40u);
    ASSERT_GE(s.capacity(), s.size());
    const std::string needle = ref.substr(pick(ref.size()), pick(4));
    // pos was drawn before the edit and may now lie beyond the end. std::string answers npos in
    // that case, and the string has to agree. A needle drawn at the end of ref is empty, which
    // tests that rule too.
    ASSERT_EQ(s.find(needle.c_str(), pos, needle.size()), ref.find(needle, pos)) << "step " << step;
  }
  for (std::size_t i = 0; i < keepers.size(); ++i) ASSERT_EQ(text(keepers[i]), kept[i]);
}

// ---- read-only strings ----------------------------------------------------------------------

TEST_F(StringTest, ReadOnlyStringRefersToTheLiteralAndAllocatesNothing) {
  static const char literal[] = "a literal that is comfortably longer than forty characters";
  const string ro(mion::read_only, literal);
  EXPECT_EQ(ro.c_str(), literal);
  EXPECT_EQ(ro.capacity(), npos);
  EXPECT_EQ(ro.size(), sizeof(literal) - 1);
  EXPECT_EQ(&ro.get_allocator(), &mion::allocator::null_allocator());
  EXPECT_EQ(ro[2], 'l');
  EXPECT_EQ(ro.find("comfortably"), std::string(literal).find("comfortably"));

  string copy(ro, alloc);  // a copy with an allocator is an ordinary string
  EXPECT_NE(copy.c_str(), literal);
  EXPECT_NE(copy.capacity(), npos);
  copy += "!";
  EXPECT_EQ(text(copy), std::string(literal) + "!");

  string kept(string(mion::read_only, literal));  // a returned value stays read-only
  EXPECT_EQ(kept.c_str(), literal);
  EXPECT_EQ(kept.capacity(), npos);
}

// The read-only test comes before anything else an edit does. It applies even when nothing would
// change, as with an append of zero characters, and when a position is invalid, as with an insert
// at 99 in a text of 9. Mutable access raises as well, before any write.
TEST_F(StringTest, EveryChangeOfAReadOnlyStringRaisesRvalueErrorFirst) {
  static const char literal[] = "read only";
  struct Case {
    const char* what;
    std::function<void(string&)> change;
  };
  const Case cases[] = {
      {"append nothing", [](string& s) { s.append("", 0); }},
      {"append", [](string& s) { s += "x"; }},
      {"push_back", [](string& s) { s.push_back('x'); }},
      {"insert beyond the end", [](string& s) { s.insert(99, "x"); }},  // rvalue before the position test
      {"erase", [](string& s) { s.erase(0, 1); }},
      {"replace", [](string& s) { s.replace(0, 1, "x"); }},
      {"assign", [](string& s) { s.assign("x"); }},
      {"assign char", [](string& s) { s = 'x'; }},
      {"clear", [](string& s) { s.clear(); }},
      {"resize", [](string& s) { s.resize(2); }},
      {"raw_resize", [](string& s) { s.raw_resize(2, true); }},
      {"mutable index", [](string& s) { s[0] = 'x'; }},
      {"mutable iterator", [](string& s) { (void)s.begin(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    string ro(mion::read_only, literal);
    const mion::rvalue_error e = raised<mion::rvalue_error>([&] { c.change(ro); });
    EXPECT_EQ(e.error_no(), 1000011);
    EXPECT_EQ(coretest::expanded(e), "RValue change: read only");
    EXPECT_EQ(ro.c_str(), literal);
  }
}

TEST_F(StringTest, RvalueErrorQuotesAtMost127Characters) {
  static const std::string longText = letters(200);
  string ro(mion::read_only, longText.c_str());
  const mion::rvalue_error e = raised<mion::rvalue_error>([&] { ro.append("", 0); });
  EXPECT_EQ(std::string(e.get_msgarg_by_name("STR")), longText.substr(0, 127));

  // The message argument is narrow, so wide characters are converted one by one: U+00E9 fits in a
  // byte and stays \xe9, while U+20AC does not and becomes '?'.
  static const wchar_t wide[] = L"caf\u00e9 \u20ac!";
  wstring wro(mion::read_only, wide);
  const mion::rvalue_error we = raised<mion::rvalue_error>([&] { wro += L'x'; });
  EXPECT_EQ(std::string(we.get_msgarg_by_name("STR")), "caf\xe9 ?!");
}

// ---- errors ---------------------------------------------------------------------------------

TEST_F(StringTest, PositionsBeyondTheLengthRaiseOutOfRange) {
  string ten("0123456789", alloc);
  string other3("abc", alloc);
  static const char ab[] = "ab";
  struct Case {
    const char* what;
    std::function<void()> call;
    long idx;
    long end;
  };
  // The two numbers are the rejected position and the length of the string it applied to. A
  // subposition is measured against the source, so 4 in "abc" reports an end of 3, while positions
  // in the edited string report 10. The rows share that string, so a change by one would spoil
  // those after it.
  const Case cases[] = {
      {"erase", [&] { ten.erase(11, 0); }, 11, 10},
      {"insert", [&] { ten.insert(11, "x"); }, 11, 10},
      {"insert subposition", [&] { ten.insert(0, other3, 4, 1); }, 4, 3},
      {"replace", [&] { ten.replace(12, 1, "x"); }, 12, 10},
      {"replace fill", [&] { ten.replace(12, 1, 2, 'x'); }, 12, 10},
      {"replace subposition", [&] { ten.replace(0, 1, other3, 5, 1); }, 5, 3},
      {"assign substring", [&] { ten.assign(other3, 4, 1); }, 4, 3},
      {"append substring", [&] { ten.append(other3, 4, 1); }, 4, 3},
      {"compare", [&] { (void)ten.compare(11, 1, other3); }, 11, 10},
      {"compare subposition", [&] { (void)ten.compare(0, 1, other3, 4, 1); }, 4, 3},
      {"substring construction", [&] { string s(other3, 4, 1, alloc); }, 4, 3},
      {"erase iterator", [&] { ten.erase(ten.cend() + 1); }, 11, 10},
      {"insert iterator", [&] { ten.insert(ten.cend() + 2, 'x'); }, 12, 10},
      {"replace range length", [&] { ten.replace(ten.cbegin(), ten.cbegin() + 11, ab, ab + 2); }, 11, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mion::out_of_range e = raised<mion::out_of_range>(c.call);
    stringtest::expectOutOfRange(e, c.idx, c.end);
    EXPECT_EQ(text(ten), "0123456789");
  }
  const mion::out_of_range e = raised<mion::out_of_range>([&] { ten.erase(11, 0); });
  EXPECT_EQ(coretest::expanded(e), "Index 11 out of range [0, 10)");
  ten.erase(10, 0);  // a position equal to the length is accepted
  ten.insert(10, "!");
  EXPECT_EQ(text(ten), "0123456789!");
}

TEST_F(StringTest, CountsOf2To63AndWrappingLengthsRaiseUnderOrOverflow) {
  const std::size_t huge = std::size_t(1) << 63;
  const char* some = "some text";
  string s("abc", alloc);
  const auto underflow = [](std::function<void()> f) {
    const mion::underflow_error e = raised<mion::underflow_error>(f);
    EXPECT_EQ(e.error_no(), 1000017);
    EXPECT_STREQ(e.what(), "mio::string integer underflow");
  };
  underflow([&] { string t(some, huge, alloc); });
  underflow([&] { string t(huge, 'x', alloc); });
  underflow([&] { s.resize(huge); });
  underflow([&] { s.raw_resize(huge, false); });
  // As a signed number this count is -2, which added to the length 3 would still give 1. It has to
  // be refused for its own size, not for the resulting length.
  underflow([&] { s.append(some, npos - 1); });
  underflow([&] { s.insert(0, huge, 'x'); });
  EXPECT_EQ(text(s), "abc");
  EXPECT_EQ(alloc.allocations, 0);

  // The length rule itself, with the block overhead of 9 (narrow) and 3 (wide) characters.
  struct Case {
    std::size_t length;
    std::size_t added;
    int outcome;  // 0 accepted, 1 underflow, 2 overflow
  };
  // An added amount of 2^63 or more acts as a negative number: 10 with -10 leaves 0 and passes,
  // -11 would leave -1 and is an underflow. At the top, npos - 19 + 10 + 9 for the overhead is
  // exactly npos and passes, and one more wraps round.
  const Case narrow[] = {{10, std::size_t(-10), 0}, {10, std::size_t(-11), 1}, {0, std::size_t(-1), 1},
                         {npos - 19, 10, 0},        {npos - 19, 11, 2},        {5, 0, 0}};
  for (const Case& c : narrow) {
    SCOPED_TRACE(::testing::Message() << c.length << " + " << static_cast<long>(c.added));
    const auto call = [&] { stringtest::Peek<char>::lengthRule(c.length, c.added); };
    if (c.outcome == 0) {
      EXPECT_NO_THROW(call());
    } else if (c.outcome == 1) {
      raised<mion::underflow_error>(call);
    } else {
      const mion::overflow_error e = raised<mion::overflow_error>(call);
      EXPECT_STREQ(e.what(), "mio::string integer overflow");
    }
  }
  EXPECT_NO_THROW(stringtest::Peek<wchar_t>::lengthRule(npos - 13, 10));
  raised<mion::overflow_error>([] { stringtest::Peek<wchar_t>::lengthRule(npos - 13, 11); });
}

TEST_F(StringTest, AppendingASubstringToTheEndOfTheSourceWorksOnAnEmptyString) {
  // npos as the count means "to the end"; the length rule applies to what is really added.
  string src("abcdef", alloc);
  string s(alloc);
  // The count is first cut to the 6 characters the source has. Taken literally, npos would act as
  // -1 on an empty string, which the length rule rejects as an underflow.
  s.append(src, 0, npos);
  EXPECT_EQ(text(s), "abcdef");
  s.append(src, 4, npos);
  EXPECT_EQ(text(s), "abcdefef");
}

TEST_F(StringTest, WideBlockSizeThatCannotBeRepresentedRaisesBadAlloc) {
  const wchar_t* some = L"x";
  // This count is below 2^63, so it passes the length rule. With a four-byte wchar_t it already
  // needs 2^64 bytes, so the size calculation must fail before a block is obtained. The reported
  // item count includes the 3 characters of block overhead.
  const std::size_t count = std::size_t(1) << 62;
  const mion::bad_alloc e = raised<mion::bad_alloc>([&] { wstring w(some, count, alloc); });
  EXPECT_STREQ(e.get_msgarg_by_name("items: "), std::to_string(count + 3).c_str());
  EXPECT_EQ(alloc.allocations, 0);
}

// ---- comparison and search ------------------------------------------------------------------

TEST_F(StringTest, CompareFollowsMemcmpThenTheLength) {
  string ab("ab", alloc), abc("abc", alloc), abd("abd", alloc), empty(alloc);
  EXPECT_EQ(ab.compare(abc), -1);
  EXPECT_EQ(abc.compare(ab), 1);
  EXPECT_EQ(abc.compare(abc), 0);
  EXPECT_EQ(abc.compare(abd), std::memcmp("abc", "abd", 3));  // passed on unchanged
  EXPECT_EQ(empty.compare(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(ab.compare(static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(abc.compare(1, 2, "bc"), 0);
  // The count npos is cut to the end, so "bc" is compared with "b" and the longer one wins.
  EXPECT_EQ(abc.compare(1, npos, "b"), 1);
  EXPECT_EQ(abc.compare(0, 2, ab), 0);
  EXPECT_EQ(abc.compare(0, 2, abd, 0, 2), 0);
  EXPECT_EQ(abc.compare(3, 5, empty), 0);
  EXPECT_EQ(abc.compare(0, 3, "abcz", 3), 0);
  EXPECT_TRUE(ab == "ab");
  EXPECT_TRUE(ab < abc);
}

TEST_F(StringTest, FindFollowsItsPositionRules) {
  string s("hello world, hello", alloc);
  const std::size_t len = s.size();
  struct Case {
    const char* needle;
    std::size_t pos;
    std::size_t expected;
  };
  // An empty needle is found at the start position up to and including the length, and not beyond
  // it. The "hello!" row matches up to the last character of the text and must not go on past the
  // end.
  const Case cases[] = {
      {"", len, len},
      {"", len + 1, npos},
      {"", 3, 3},
      {"hello", 0, 0},
      {"hello", 1, 13},
      {"o", 5, 7},
      {"lo", 0, 3},
      {"d,", 0, 10},
      {"hello!", 13, npos},
      {"x", 0, npos},
      {"h", len, npos},
      {"llo", 14, 15},
      {"hello world, hello", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.needle << "\" at " << c.pos);
    EXPECT_EQ(s.find(c.needle, c.pos), c.expected);
    EXPECT_EQ(s.find(string(c.needle, alloc), c.pos), c.expected);
  }
  EXPECT_EQ(s.find('w'), 6u);
  EXPECT_EQ(s.find('h', 1), 13u);
  EXPECT_EQ(s.find('h', len), npos);
  EXPECT_EQ(s.find("hello", 0, 3), 0u);
}

// ---- assignment forms, exchange, iterators ---------------------------------------------------

TEST_F(StringTest, AssigningACharacterOrNothingGoesBackIntoTheObject) {
  const std::string t = letters(50);
  string s(t.c_str(), alloc);
  // Assigning a character gives up even an own block, unlike assigning empty or null text to a
  // sole owner, which keeps it as the end of this test shows.
  s = 'q';
  EXPECT_EQ(text(s), "q");
  EXPECT_EQ(s.capacity(), 39u);
  EXPECT_EQ(alloc.live(), 0);

  string a(t.c_str(), alloc);
  string b(a, alloc);
  b.assign("", 0);  // clearing a shared block releases it
  EXPECT_EQ(b.capacity(), 39u);
  EXPECT_EQ(refCount(a), 1);
  a.assign(static_cast<const char*>(nullptr));  // an own block is kept
  EXPECT_EQ(a.capacity(), 59u);
  EXPECT_TRUE(a.empty());
}

TEST_F(StringTest, SwapKeepsEachStringOnItsAllocator) {
  const std::string t = letters(45);
  string a(t.c_str(), alloc);
  string b("short", other);
  // The allocators differ, so the representations cannot simply change places: each block has to
  // go back to the allocator it came from. The texts change sides while the allocators stay.
  a.swap(b);
  EXPECT_EQ(text(a), "short");
  EXPECT_EQ(text(b), t);
  EXPECT_EQ(&a.get_allocator(), &alloc);
  EXPECT_EQ(&b.get_allocator(), &other);

  string d("dd", other);
  const char* before = b.c_str();
  const long allocations = other.allocations;
  d.swap(b);  // same allocator: representations exchanged, nothing copied
  EXPECT_EQ(d.c_str(), before);
  EXPECT_EQ(text(b), "dd");
  EXPECT_EQ(other.allocations, allocations);

  string ro(mion::read_only, "fixed");
  raised<mion::rvalue_error>([&] { b.swap(ro); });
  string onGlobal("x", mion::allocator::global_allocator());
  onGlobal.swap(ro);  // same allocator as the read-only string: exchanged without checks
  EXPECT_STREQ(onGlobal.c_str(), "fixed");
  EXPECT_EQ(onGlobal.capacity(), npos);
  EXPECT_EQ(text(ro), "x");
}

TEST_F(StringTest, IteratorFormsWorkOnTheOwnBuffer) {
  string s("abcdef", alloc);
  string::iterator it = s.erase(s.cbegin() + 1, s.cbegin() + 3);
  EXPECT_EQ(*it, 'd');
  EXPECT_EQ(text(s), "adef");
  it = s.erase(s.cend());
  EXPECT_EQ(text(s), "adef");
  // The returned iterator refers to the first inserted character, at offset 1, in the buffer as it
  // is after the edit. Iterators are taken afresh for each call because an edit may move the text
  // to another buffer.
  it = s.insert(s.cbegin() + 1, 2, 'Z');
  EXPECT_EQ(text(s), "aZZdef");
  EXPECT_EQ(it, s.c_str() + 1);
  s.replace(s.cbegin(), s.cbegin() + 3, "xy");
  EXPECT_EQ(text(s), "xydef");
  const char tail[] = "123";
  s.replace(s.cbegin() + 2, s.cend(), tail, tail + 3);
  EXPECT_EQ(text(s), "xy123");
  s.replace(s.cbegin(), s.cbegin() + 2, tail, tail);  // empty replacement erases
  EXPECT_EQ(text(s), "123");
  // The source is the string's own "23", which replaces the leading '1' and gives "23" + "23". Its
  // characters have to be read before the tail moves.
  s.replace(s.cbegin(), s.cbegin() + 1, s.c_str() + 1, s.c_str() + 3);  // own characters
  EXPECT_EQ(text(s), "2323");
  s.append(tail, tail + 2);
  EXPECT_EQ(text(s), "232312");
  const std::vector<char> v{'v', 'w'};
  s.append(v.begin(), v.end());
  EXPECT_EQ(text(s), "232312vw");
}

// ---- the wide form --------------------------------------------------------------------------

TEST_F(StringTest, WideFormHoldsNineCharactersInTheObject) {
  {
    wstring nine(L"123456789", alloc);
    EXPECT_EQ(nine.capacity(), 9u);
    EXPECT_EQ(alloc.allocations, 0);
    wstring ten(L"1234567890", alloc);
    EXPECT_EQ(ten.capacity(), 14u);
    wstring counted(L"1234567890", 10, alloc);
    EXPECT_EQ(counted.capacity(), 10u);
    wstring shared(ten, alloc);
    EXPECT_EQ(shared.c_str(), ten.c_str());
    EXPECT_EQ(refCount(ten), 2);
    shared.replace(0, 1, L"\u20ac\u20ac");
    EXPECT_EQ(text(shared), L"\u20ac\u20ac234567890");
    EXPECT_EQ(text(ten), L"1234567890");
    EXPECT_EQ(shared.find(L"345"), 3u);
    EXPECT_LT(ten.compare(shared), 0);
    wstring nineCopy(nine, alloc);
    EXPECT_NE(nineCopy.c_str(), nine.c_str());
    nine.append(nine);
    EXPECT_EQ(text(nine), L"123456789123456789");
    EXPECT_EQ(nine.capacity(), 18u);  // 9 + 9/2 + 1 = 14 is too small for 18
  }
  EXPECT_EQ(alloc.live(), 0);
}

}  // namespace
