/*
 * Checks the by-name conversion facets against the classic ones. The wide form built for "C" must
 * give the same results, stop positions and bytes as the classic facet, one byte per character.
 * The narrow form converts nothing and looks only at whether the name is null, while the wide form
 * needs an object from the locale catalog and fails when there is none for the name. A failed
 * constructor must leave the catalog empty.
 */
#include "mio/base/impl/locale/codecvt_byname.hpp"

#include <gtest/gtest.h>

#include "byname_test_support.hpp"

namespace {

using wide_byname = mion::codecvt_byname<wchar_t, char, __mbstate_t>;
using narrow_byname = mion::codecvt_byname<char, char, __mbstate_t>;
using mion::codecvt_base;

const mion::codecvt<wchar_t, char, __mbstate_t>& classicWide() {
  return mion::use_facet<mion::codecvt<wchar_t, char, __mbstate_t>>(mion::locale::classic());
}

TEST(CodecvtByname, WideForCConvertsOneByteACharacterLikeTheClassicFacet) {
  const wide_byname byName("C");
  const auto& classic = classicWide();
  __mbstate_t st{};

  const wchar_t wide[] = {L'A', static_cast<wchar_t>(0x141), static_cast<wchar_t>(0xE9)};
  // With room for 3 or 2 bytes the run gets past A and meets 0x141 while space is left; with 0
  // there is no space even for A.
  for (int room : {3, 2, 0}) {
    char mine[3] = {};
    char theirs[3] = {};
    const wchar_t* fromNext = nullptr;
    char* toNext = nullptr;
    const wchar_t* classicFromNext = nullptr;
    char* classicToNext = nullptr;
    EXPECT_EQ(byName.out(st, wide, wide + 3, fromNext, mine, mine + room, toNext),
              classic.out(st, wide, wide + 3, classicFromNext, theirs, theirs + room, classicToNext));
    EXPECT_EQ(fromNext - wide, classicFromNext - wide) << "room " << room;
    // The two facets write to separate arrays, so offsets are compared and not pointers.
    EXPECT_EQ(toNext - mine, classicToNext - theirs) << "room " << room;
    EXPECT_EQ(std::string(mine, 3), std::string(theirs, 3)) << "room " << room;
  }

  {
    // 0x141 has no byte: the run stops on it instead of storing 0x41.
    char out[2] = {};
    const wchar_t* fromNext = nullptr;
    char* toNext = nullptr;
    EXPECT_EQ(byName.out(st, wide, wide + 3, fromNext, out, out + 2, toNext), codecvt_base::error);
    EXPECT_EQ(fromNext, wide + 1);
    EXPECT_EQ(toNext, out + 1);
    // The array began as zeros, so a low byte of 0x141 written by mistake would show here.
    EXPECT_EQ(out[1], 0);
  }

  const char bytes[] = {'x', static_cast<char>(0xE9)};
  wchar_t back[2] = {};
  const char* bytesNext = nullptr;
  wchar_t* backNext = nullptr;
  EXPECT_EQ(byName.in(st, bytes, bytes + 2, bytesNext, back, back + 2, backNext), codecvt_base::ok);
  EXPECT_EQ(back[0], L'x');
  EXPECT_EQ(back[1], static_cast<wchar_t>(0xE9)) << "bytes are unsigned";
  EXPECT_EQ(bytesNext, bytes + 2);
  EXPECT_EQ(backNext, back + 2);

  char shift[4];
  char* shiftNext = nullptr;
  // One byte per character needs no shift state, so there is nothing to write and the output
  // pointer stays at the start.
  EXPECT_EQ(byName.unshift(st, shift, shift + 4, shiftNext), codecvt_base::noconv);
  EXPECT_EQ(shiftNext, shift);

  EXPECT_EQ(byName.encoding(), 1);
  EXPECT_EQ(byName.max_length(), 1);
  EXPECT_FALSE(byName.always_noconv()) << "the by-name form always converts";
  const char* five = "abcde";
  // The answer is the smaller of the limit and the bytes at hand: 3 of 5 here, and 5 when 9 are
  // allowed.
  EXPECT_EQ(byName.length(st, five, five + 5, 3), 3);
  EXPECT_EQ(byName.length(st, five, five + 5, 9), 5);
}

TEST(CodecvtByname, NarrowFormChecksOnlyTheNameWideFormAcquires) {
  bynametest::expectRejected(nullptr, [](const char* n) { narrow_byname f(n); });
  // An unknown name is accepted here, because the narrow form asks the catalog for nothing.
  const narrow_byname any("no such locale");
  EXPECT_TRUE(any.always_noconv());
  for (const char* name : bynametest::kRejectedNames)
    bynametest::expectRejected(name, [](const char* n) { wide_byname f(n); });
  bynametest::expectCatalogEmpty();
}

}  // namespace
