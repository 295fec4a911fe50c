/*
 * Writes and reads real files through wide streams and checks the bytes on disk, the characters
 * read back and the stream state. Two conversions are used: the classic one with one byte per
 * character, and a UTF-8 one defined here that a locale carries into the stream. The file buffer
 * calls the conversion and must deal with its partial and error results, which matters at buffer
 * boundaries and at the end of a file. The fixture gives each test its own directory and reads
 * files back with the standard library, independently of the streams under test.
 */
#include "mio/base/impl/wfstream.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/ios.hpp"
#include "stream_test_support.hpp"

namespace {

using mion::ios_base;
using Cvt = mion::codecvt<wchar_t, char, __mbstate_t>;

using streamtest::heap;

// UTF-8 of the code points up to U+10FFFF; malformed input and surrogates are errors.
// Stateless, so a sequence cut at the end of the input is simply left unconsumed.
class Utf8Cvt : public Cvt {
 protected:
  result do_out(__mbstate_t&, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext, char* to,
                char* toEnd, char*& toNext) const override {
    result r = ok;
    for (; from < fromEnd; ++from) {
      // A negative wchar_t becomes a huge unsigned value here, so the range test below rejects it
      // as well.
      const unsigned long c = static_cast<unsigned long>(*from);
      const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        r = error;
        break;
      }
      // Room is tested for the whole sequence before its first byte is written. On partial, from
      // still points at the character, and the caller can repeat it with an emptied buffer.
      if (toEnd - to < n) {
        r = partial;
        break;
      }
      if (n == 1) {
        *to++ = static_cast<char>(c);
        continue;
      }
      // Lead-byte marks indexed by sequence length. For U+20AC, n is 3: the lead is E0 | 2 = E2,
      // then the loop writes 80 | 02 = 82 and 80 | 2C = AC.
      static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
      *to++ = static_cast<char>(lead[n] | (c >> (6 * (n - 1))));
      for (int i = n - 2; i >= 0; --i) *to++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    fromNext = from;
    toNext = to;
    return r;
  }
  result do_in(__mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to, wchar_t* toEnd,
               wchar_t*& toNext) const override {
    result r = ok;
    // A full target ends the loop with ok; the caller sees from fromNext that input is left.
    while (from < fromEnd && to < toEnd) {
      const unsigned char b = static_cast<unsigned char>(*from);
      // The leading bits give the length; 0 marks a continuation byte or a byte from F8 up,
      // neither of which can start a sequence here.
      const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      if (n == 0) {
        r = error;
        break;
      }
      // Nothing of a cut sequence is consumed, so the buffer has to keep these bytes and offer
      // them again in front of the next ones.
      if (fromEnd - from < n) {
        r = partial;
        break;
      }
      // Keeps the payload of the lead byte: 7F >> 3 is 0F, so E2 gives 2. Each continuation byte
      // then adds six bits, which yields 20AC for E2 82 AC.
      unsigned long c = n == 1 ? b : b & (0x7F >> n);
      bool bad = false;
      for (int i = 1; i < n; ++i) {
        const unsigned char t = static_cast<unsigned char>(from[i]);
        bad = bad || (t & 0xC0) != 0x80;
        c = (c << 6) | (t & 0x3F);
      }
      if (bad) {
        r = error;
        break;
      }
      *to++ = static_cast<wchar_t>(c);
      from += n;
    }
    fromNext = from;
    toNext = to;
    return r;
  }
  // Zero stands for a variable number of bytes per character, so a character offset cannot be
  // turned into a byte offset by multiplication.
  int do_encoding() const noexcept override { return 0; }
  bool do_always_noconv() const noexcept override { return false; }
  int do_max_length() const noexcept override { return 4; }
  // Finds how many bytes up to max characters take by converting pieces of at most 64 characters
  // into a scratch buffer and discarding them.
  int do_length(__mbstate_t& st, const char* from, const char* end, unsigned long max) const override {
    wchar_t scratch[64];
    const char* p = from;
    while (max > 0 && p < end) {
      const unsigned long chunk = max < 64 ? max : 64;
      const char* next = p;
      wchar_t* toNext = scratch;
      do_in(st, p, end, next, scratch, scratch + chunk, toNext);
      // No progress means an error or a cut sequence; without this exit the loop would repeat the
      // same call forever.
      if (next == p) break;
      max -= static_cast<unsigned long>(toNext - scratch);
      p = next;
    }
    return static_cast<int>(p - from);
  }
};

// The classic locale with the UTF-8 conversion in place of the wide codecvt.
const mion::locale& utf8Locale() {
  // Static and declared before the locale that refers to it, so it is destroyed after that locale.
  static Utf8Cvt cvt;
  static const mion::locale loc = [] {
    mion::locale l(mion::locale::classic(), mion::locale::classic(), mion::locale::ctype);
    // Uses the index of the standard wide codecvt, so a stream that looks up that facet gets the
    // UTF-8 one.
    mion::locale::id slot{Cvt::id.m_index};
    l.insertFaset_(&cvt, slot);
    return l;
  }();
  return loc;
}

class WideFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qesa_wfstream_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
  std::string path(const char* name) const { return m_dir + "/" + name; }
  static std::string bytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void put(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Reads the whole file through a wide stream; state of the stream and result of close in ok.
  static std::wstring readAll(const std::string& p, const mion::locale* loc, bool* ok) {
    mion::wfstream in(heap());
    // The locale is set before opening, so the first byte read already goes through the wanted
    // conversion.
    if (loc != nullptr) in.imbue(*loc);
    in.open(p.c_str(), ios_base::in);
    std::wstring got;
    // End of file and a failed conversion both end this loop with eof. Only the result of close
    // tells them apart.
    for (auto c = in.rdbuf()->sbumpc(); c != mion::char_traits<wchar_t>::eof(); c = in.rdbuf()->sbumpc())
      got.push_back(static_cast<wchar_t>(c));
    *ok = in.rdbuf()->close() != nullptr;
    return got;
  }
  std::string m_dir;
};

// The classic conversion is one byte per character: Latin-1 comes back whole.
TEST_F(WideFileStreamTest, ClassicRoundTripOfLatin1) {
  const std::string p = path("latin1");
  const std::wstring text = L"caf\u00e9 na\u00efve \u00ff\u0001 42";
  {
    mion::wfstream out(heap());
    out.open(p.c_str(), ios_base::out);
    out << text.c_str() << L' ' << 3.5;
    out.close();
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(bytes(p), "caf\xe9 na\xefve \xff\x01 42 3.5");
  mion::wfstream in(heap());
  in.open(p.c_str(), ios_base::in);
  mion::wstring word(heap());
  in >> word;
  // The blank ends the first word. The next line skips to the third word, which leaves the two
  // numbers.
  EXPECT_EQ(std::wstring(word.data(), word.size()), L"caf\u00e9");
  in >> word >> word;
  int n = 0;
  double d = 0;
  in >> n >> d;
  EXPECT_EQ(n, 42);
  EXPECT_DOUBLE_EQ(d, 3.5);
  // The last number ends at the end of the file, so reading it also sets the end-of-file state.
  EXPECT_TRUE(in.eof());
}

// A character the conversion cannot write is a failure, not a quiet low byte.
TEST_F(WideFileStreamTest, ClassicConversionFailureIsReported) {
  const std::string p = path("euro");
  mion::wfstream out(heap());
  out.open(p.c_str(), ios_base::out);
  out << L"price \u20ac5";
  out.flush();
  EXPECT_TRUE(out.bad());
  EXPECT_TRUE(out.rdbuf()->error_mode());
  // Clears the state from the flush, so the failure checked below can only come from close.
  out.clear();
  out.close();
  EXPECT_TRUE(out.fail()) << "close reports the failed conversion";
  EXPECT_EQ(bytes(p).find('\xac'), std::string::npos) << "no low byte of the euro sign";
}

// Several MiB through a multi-byte conversion: sequences cut at every buffer
// boundary are joined, nothing is lost or doubled.
TEST_F(WideFileStreamTest, Utf8RoundTripOfSeveralMiB) {
  const std::string p = path("big");
  std::wstring pattern = L"a\u00e9\u20ac\U0001F600z\n";  // 1, 2, 3, 4 and 1 byte, then a newline
  // Six characters make 12 bytes, so the 1572864 characters reached by the loop take exactly 3
  // MiB. The two-byte character added afterwards lifts the file above that size.
  std::wstring text;
  while (text.size() < 3 * 1024 * 1024 / 2) text += pattern;
  text += L"\u0416";
  {
    mion::wfstream out(heap());
    out.imbue(utf8Locale());
    out.open(p.c_str(), ios_base::out | ios_base::trunc);
    out.write(text.data(), static_cast<long>(text.size()));
    out.close();
    EXPECT_TRUE(out.good());
  }
  const std::string raw = bytes(p);
  EXPECT_GT(raw.size(), 3u * 1024 * 1024);
  EXPECT_EQ(raw.substr(0, 12), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\n");
  bool ok = false;
  const std::wstring back = readAll(p, &utf8Locale(), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(back.size(), text.size());
  // A plain truth test avoids printing more than a million characters when it fails.
  EXPECT_TRUE(back == text);
}

TEST_F(WideFileStreamTest, Utf8InputErrorsEndReadingAndFailClose) {
  struct Case {
    const char* name;
    std::string bytes;
    // The characters ahead of the bad place: they must still be delivered although the same block
    // contains the error.
    std::wstring readable;
  };
  const Case cases[] = {{"invalidByte",
                         std::string("ab\xff"
                                     "cd"),
                         L"ab"},
                        {"cutAtTheEnd", std::string("ab\xe2\x82"), L"ab"},
                        {"badContinuation", std::string("x\xc3(y"), L"x"}};
  for (const Case& c : cases) {
    const std::string p = path(c.name);
    put(p, c.bytes);
    // Starts as true, so the expected false has to come from the failed close.
    bool ok = true;
    EXPECT_EQ(readAll(p, &utf8Locale(), &ok), c.readable) << c.name;
    EXPECT_FALSE(ok) << c.name;
  }
}

TEST_F(WideFileStreamTest, PositionsCountBytesOfTheConversion) {
  const std::string p = path("pos");
  put(p, "\xc3\xa9tude\n\xe2\x82\xac");
  mion::wfstream in(heap());
  in.imbue(utf8Locale());
  in.open(p.c_str(), ios_base::in);
  mion::wstring line(heap());
  mion::getline(in, line);
  EXPECT_EQ(std::wstring(line.data(), line.size()), L"\u00e9tude");
  // Two bytes for the first letter, four for "tude" and one for the newline make 7, although only
  // six characters were read.
  EXPECT_EQ(static_cast<long>(in.rdbuf()->pubseekoff(0, ios_base::cur, ios_base::in)), 7);
  EXPECT_EQ(static_cast<long>(in.rdbuf()->pubseekoff(1, ios_base::cur, ios_base::in)), -1)
      << "no character offsets in a variable-width encoding";
  // An absolute byte position needs no character width, so it works where the relative move was
  // refused. Byte 7 is the lead byte of the euro sign.
  in.rdbuf()->pubseekpos(7, ios_base::in);
  EXPECT_EQ(in.rdbuf()->sgetc(), static_cast<mion::char_traits<wchar_t>::int_type>(0x20AC));
}

TEST_F(WideFileStreamTest, ClassicSeekInCharactersAndAppend) {
  const std::string p = path("seek");
  put(p, "0123456789");
  mion::wfstream f(heap());
  f.open(p.c_str(), ios_base::in | ios_base::out | ios_base::app);
  f << L"ab";
  f.flush();
  // After the append the file has 12 bytes, and three back from the end is 9. One byte per
  // character makes such character offsets possible.
  EXPECT_EQ(static_cast<long>(f.rdbuf()->pubseekoff(-3, ios_base::end, ios_base::in)), 9);
  EXPECT_EQ(f.rdbuf()->sbumpc(), static_cast<mion::char_traits<wchar_t>::int_type>(L'9'));
  EXPECT_EQ(f.rdbuf()->sgetc(), static_cast<mion::char_traits<wchar_t>::int_type>(L'a'));
  // Only sbumpc moved on, from 9 to 10; sgetc looked at the "a" without consuming it.
  EXPECT_EQ(static_cast<long>(f.rdbuf()->pubseekoff(0, ios_base::cur, ios_base::in)), 10);
  f.close();
  EXPECT_EQ(bytes(p), "0123456789ab");
}

}  // namespace
