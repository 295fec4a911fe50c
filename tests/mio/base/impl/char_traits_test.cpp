/*
 * Checks the conversions between characters and the wider integer type that a stream uses to tell
 * characters from its end marker, for char and wchar_t.
 */
#include <gtest/gtest.h>

#include "mio/base/impl/char_traits.hpp"

namespace {

using N = mion::char_traits<char>;
using W = mion::char_traits<wchar_t>;

// No character may read as the end of file, or a stream buffer stops early.
TEST(CharTraits, NoCharacterEqualsEof) {
  // The range covers all 256 values of an 8-bit char. Where char is signed, 0xFF is -1, so a plain
  // widening would give -1 and not 255.
  for (int c = -128; c < 128; ++c) {
    EXPECT_FALSE(N::eq_int_type(N::to_int_type(static_cast<char>(c)), N::eof())) << c;
    EXPECT_EQ(N::to_char_type(N::to_int_type(static_cast<char>(c))), static_cast<char>(c));
  }
  EXPECT_EQ(N::to_int_type(static_cast<char>(0xFF)), 255);
  for (wchar_t c :
       {L'\0', L'A', static_cast<wchar_t>(0xFF), static_cast<wchar_t>(0x20AC), static_cast<wchar_t>(0x10FFFF)}) {
    EXPECT_FALSE(W::eq_int_type(W::to_int_type(c), W::eof()));
    EXPECT_EQ(W::to_char_type(W::to_int_type(c)), c);
  }
}

TEST(CharTraits, NotEofMapsEofAwayAndKeepsTheRest) {
  EXPECT_EQ(N::not_eof(N::eof()), 0);
  EXPECT_EQ(N::not_eof('x'), 'x');
  EXPECT_FALSE(W::eq_int_type(W::not_eof(W::eof()), W::eof()));
  EXPECT_EQ(W::not_eof(W::to_int_type(L'x')), W::to_int_type(L'x'));
}

}  // namespace
