/*
 * Drives the wide string streams through growth, padding, extraction, seeking and character
 * conversion. Text is written with operator<< and fetched through wtext, which also empties the
 * stream, so a second fetch yields just what was written since. Read and write positions are
 * separate, and some tests rely on that.
 */
#include <string>

#include <gtest/gtest.h>

#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"
#include "stream_test_support.hpp"

namespace {

using mion::ios_base;
using streamtest::heap;
using streamtest::wtext;

TEST(WideStringStream, GrowsFrom512AndStrEmptiesTheBuffer) {
  mion::wostringstream os(heap());
  os << L'\u20ac';
  EXPECT_EQ(os.rdbuf()->capacity_(), 9) << "the string's own room first";
  // One character is in already, so these nine make 10, one more than the 9 that fit, and the
  // buffer moves to 512.
  for (int i = 0; i < 9; ++i) os << L'\u00e9';
  EXPECT_EQ(os.rdbuf()->capacity_(), 512);
  // 10 + 591 = 601 characters exceed 512, so the capacity doubles to 1024.
  for (int i = 0; i < 591; ++i) os << L'\u00e9';
  EXPECT_EQ(os.rdbuf()->capacity_(), 1024);
  std::wstring first = wtext(os);
  EXPECT_EQ(first.size(), 601u);
  EXPECT_EQ(first.front(), L'\u20ac');
  EXPECT_EQ(first.back(), L'\u00e9');
  EXPECT_EQ(wtext(os), L"") << "str() takes the text out";
  os << L'd';
  EXPECT_EQ(wtext(os), L"d");
}

TEST(WideStringStream, NarrowTextAndCharactersAreWidenedAndPadded) {
  mion::wostringstream os(heap());
  // The width holds for the next item alone: "ab" gets three fill characters, while the space and
  // 'c' come out unpadded.
  os.width(5);
  os.fill(L'*');
  os << "ab";
  os << ' ' << 'c' << static_cast<const char*>(nullptr);
  EXPECT_EQ(wtext(os), L"***ab c");
  EXPECT_TRUE(os.bad()) << "a null text sets badbit";
}

TEST(WideStringStream, LongNarrowTextIsWidenedWhole) {
  std::string narrow(300, 'q');
  // A distinct last character shows that the end of the text arrived, not just the right number of
  // characters.
  narrow.back() = 'z';
  mion::wostringstream os(heap());
  os << narrow.c_str();
  std::wstring got = wtext(os);
  EXPECT_EQ(got.size(), 300u);
  EXPECT_EQ(got.back(), L'z');
}

TEST(WideStringStream, ExtractorsSkipWideSpaceAndRead) {
  mion::wstringstream ss(heap());
  ss << L"  42\t-7 4294967296 3.5 word\u00e9 rest";
  int a = 0;
  long b = 0;
  int c = 11;
  double d = 0;
  ss >> a >> b;
  EXPECT_EQ(a, 42);
  EXPECT_EQ(b, -7);
  ss >> c;
  // The number 4294967296 is 2 to the power 32. c keeps its 11, yet the digits are consumed, so
  // after clear() the next extraction finds 3.5.
  EXPECT_EQ(c, 11) << "out of range for int";
  EXPECT_TRUE(ss.fail());
  ss.clear();
  ss >> d;
  EXPECT_DOUBLE_EQ(d, 3.5);
  mion::wstring w(heap());
  ss >> w;
  EXPECT_EQ(std::wstring(w.data(), w.size()), L"word\u00e9");
  // The word ended at the space before "rest", so the end of the text was not reached and eofbit
  // stays unset.
  EXPECT_TRUE(ss.good());
}

TEST(WideStringStream, GetlineAndSeek) {
  mion::wstringstream ss(heap());
  ss << L"\u0416one\nt\u00fcwo";
  mion::wstring line(heap());
  mion::getline(ss, line);
  EXPECT_EQ(std::wstring(line.data(), line.size()), L"\u0416one");
  // Nine characters were written, newline included. getline took four and the newline, which puts
  // the read position at 5.
  EXPECT_EQ(static_cast<long>(ss.rdbuf()->pubseekoff(0, ios_base::cur, ios_base::out)), 9);
  EXPECT_EQ(static_cast<long>(ss.rdbuf()->pubseekoff(0, ios_base::cur, ios_base::in)), 5);
  // Moving the write position back overwrites one character and does not cut off the text behind
  // it.
  ss.seekp(0, ios_base::beg);
  ss << L"X";
  EXPECT_EQ(wtext(ss), L"Xone\nt\u00fcwo");
}

TEST(WideStringStream, WideEndlAndNarrowing) {
  mion::wostringstream os(heap());
  os << 1 << mion::endl;
  EXPECT_EQ(wtext(os), L"1\n");
  // 0x100 has no narrow counterpart, so the given default comes back.
  EXPECT_EQ(os.narrow(static_cast<wchar_t>(0x100), '?'), '?');
  EXPECT_EQ(os.narrow(L'A', '?'), 'A');
}

}  // namespace
