/*
 * Checks a string parameter translator by feeding it host values and comparing the return code,
 * the recorded errors and, for accepted values, the bytes left in a part buffer. A value goes in
 * whole through a translate call, or in pieces through append calls, where offset 0 opens a value
 * and must come before the -1 calls that extend it. The item passed to a call collects its errors,
 * so most tests build a fresh fixture per value and clear the errors where an item is shared.
 * Refusals are mostly checked twice, by error code and by a row offset still at 0. Encrypted
 * columns use a cipher whose output leaves the text readable, so their bytes can be compared in
 * the same way.
 */
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// Holds what one translate call needs. The translator is built for parameter 3, the number that
// the expected messages quote, and the default room of 1 << 17 = 131072 bytes is enough for the
// 65536-byte value sent further down.
struct StringFixture {
  explicit StringFixture(bool chop = false, bool space = false, unsigned char code = 11, short length = 100,
                         std::size_t room = 1 << 17)
      : buffer(room), translator(3, 3, parameter(code, length), false, chop, space, item, true) {}
  // Must stay declared before the translator: members are initialised in declaration order, and
  // the translator's constructor is handed this item.
  RecordingItem item;
  PartBuffer buffer;
  StringTranslator translator;
};

using StringInput = VELQOR_Retcode (StringTranslator::*)(Translator::Part&, TranslatorHost&, const unsigned char*,
                                                         std::int64_t*, std::int64_t, bool);

// Sends one whole value through whichever input method is named. The byte count travels in the
// indicator, so the buffer length can be 0 and no terminator is searched. An empty vector may
// yield a null address, which counts as the empty value when the indicator is 0.
VELQOR_Retcode send(StringFixture& f, StringInput op, const std::vector<unsigned char>& bytes) {
  std::int64_t indicator = std::int64_t(bytes.size());
  return (f.translator.*op)(f.buffer.part, f.item, bytes.data(), &indicator, 0, false);
}

// Turns little-endian units into big-endian ones by reversing the bytes of each unit: with width
// 4, 61 00 00 00 becomes 00 00 00 61. Bytes left over after the last whole unit stay as they are.
std::vector<unsigned char> swapUnits(std::vector<unsigned char> bytes, std::size_t width) {
  for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
    std::reverse(bytes.begin() + long(i), bytes.begin() + long(i + width));
  }
  return bytes;
}

// UTF-8, UTF-16LE, UTF-16BE, UTF-32LE and CESU-8 of the same texts, made by
// Python's codecs (CESU-8: each UTF-16 unit encoded with surrogatepass).
const struct {
  // The fields of a row are hex strings of one text. UCS-4 big-endian has no field because
  // swapUnits derives it from ucs4le.
  const char* utf8;
  const char* ucs2le;
  const char* ucs2be;
  const char* ucs4le;
  // Differs from utf8 only above U+FFFF, where the two surrogates are encoded separately: U+1F600
  // is d83d de00 in UTF-16, giving eda0bd and edb880, six bytes instead of four.
  const char* cesu8;
} Texts[] = {
    {"616263", "610062006300", "006100620063", "610000006200000063000000", "616263"},
    {"c3a9", "e900", "00e9", "e9000000", "c3a9"},
    {"4772c3bcc39f65", "47007200fc00df006500", "0047007200fc00df0065", "4700000072000000fc000000df00000065000000",
     "4772c3bcc39f65"},
    {"e282ac313030", "ac20310030003000", "20ac003100300030", "ac200000310000003000000030000000", "e282ac313030"},
    {"e697a5e69cace8aa9e", "e5652c679e8a", "65e5672c8a9e", "e56500002c6700009e8a0000", "e697a5e69cace8aa9e"},
    {"f09f9880", "3dd800de", "d83dde00", "00f60100", "eda0bdedb880"},
    {"61f09f988062", "61003dd800de6200", "0061d83dde000062", "6100000000f6010062000000", "61eda0bdedb88062"},
    {"f48fbfbf", "ffdbffdf", "dbffdfff", "ffff1000", "edafbfedbfbf"},
    {"dfbfe0a080efbfbf", "ff070008ffff", "07ff0800ffff", "ff07000000080000ffff0000", "dfbfe0a080efbfbf"},
    {"780079", "780000007900", "007800000079", "780000000000000079000000", "780079"},
};

// Builds the expected bytes of a plain value: 1d, a one-byte length, then the text, so "616263"
// gives "1d03616263". This holds up to 245 bytes; from 246 on the length takes another form, as
// LengthPrefixesOfLongValues shows.
std::string stringValue(const std::string& cesu8Hex) {
  const std::size_t n = cesu8Hex.size() / 2;
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "1d%02zx", n);
  return prefix + cesu8Hex;
}

// Each text is sent once per host encoding and must produce identical bytes, so the CESU-8 column
// of the table is the single expected result for six input methods.
TEST(StringTranslator, HostTextOfEveryEncodingTravelsAsCesu8) {
  for (const auto& t : Texts) {
    const struct {
      StringInput op;
      std::vector<unsigned char> bytes;
    } inputs[] = {
        {&StringTranslator::translateUTF8Input, fromHex(t.utf8)},
        {&StringTranslator::translateUCS2LEInput, fromHex(t.ucs2le)},
        {&StringTranslator::translateUCS2BEInput, fromHex(t.ucs2be)},
        {&StringTranslator::translateUCS4LEInput, fromHex(t.ucs4le)},
        {&StringTranslator::translateUCS4BEInput, swapUnits(fromHex(t.ucs4le), 4)},
        {&StringTranslator::translateCESU8Input, fromHex(t.cesu8)},
    };
    for (const auto& in : inputs) {
      // A new fixture per input keeps the buffer and the error list from carrying over, so the
      // whole buffer can be compared with one value.
      StringFixture f;
      EXPECT_EQ(send(f, in.op, in.bytes), VELQOR_OK) << t.utf8;
      EXPECT_EQ(f.buffer.hex(), stringValue(t.cesu8)) << t.utf8 << " from " << toHex(in.bytes);
      EXPECT_TRUE(f.item.errors.empty());
    }
  }
}

TEST(StringTranslator, MalformedHostTextIsRefusedNeverReplaced) {
  // Forty units of U+4E2D: what follows them is checked in blocks.
  std::string cjk;
  // The units are little-endian, so 4E2D is spelt 2d4e. Forty of them take 80 bytes, which is
  // where the offsets 80, 84 and 160 in the table come from.
  for (int i = 0; i < 40; ++i) cjk += "2d4e";
  const struct {
    StringInput op;
    std::string bytes;
    const char* host;
    // Byte offset at which the malformed character begins, not where the decoder notices it. After
    // forty units (80 bytes) and a valid four-byte pair, the lone high surrogate is reported at
    // 84.
    int at;
  } cases[] = {
      {&StringTranslator::translateUTF8Input, "618062", "UTF8", 1},                    // stray continuation byte
      {&StringTranslator::translateUTF8Input, "61e4b8", "UTF8", 1},                    // cut sequence at the end
      {&StringTranslator::translateUTF8Input, "c080", "UTF8", 0},                      // overlong zero
      {&StringTranslator::translateUTF8Input, "eda080", "UTF8", 0},                    // a surrogate in UTF-8
      {&StringTranslator::translateUTF8Input, "f4908080", "UTF8", 0},                  // above U+10FFFF
      {&StringTranslator::translateUTF8Input, "f888808080", "UTF8", 0},                // five-byte form
      {&StringTranslator::translateUCS4LEInput, "6100000000001100", "UCS4 LE", 4},     // U+110000
      {&StringTranslator::translateUCS4LEInput, "00d80000", "UCS4 LE", 0},             // a surrogate value
      {&StringTranslator::translateUCS2BEInput, "dc00", "UCS2 (BE)", 0},               // lone low surrogate
      {&StringTranslator::translateUCS2LEInput, "3dd86100", "UCS2 (LE)", 0},           // high surrogate, no low one
      {&StringTranslator::translateUCS2LEInput, "610062", "UCS2 (LE)", 2},             // a cut unit
      {&StringTranslator::translateUCS2LEInput, cjk + "00de" + cjk, "UCS2 (LE)", 80},  // lone low among blocks
      {&StringTranslator::translateUCS2LEInput, cjk + "3dd800de3dd8" + cjk, "UCS2 (LE)", 84},  // pair, lone high
      {&StringTranslator::translateUCS2LEInput, cjk + cjk + "3dd8", "UCS2 (LE)", 160},  // high surrogate at the end
  };
  // The message says that the text is malformed and where, as for an SQL
  // text, in every host encoding.
  for (const auto& c : cases) {
    StringFixture f;
    EXPECT_EQ(send(f, c.op, fromHex(c.bytes)), VELQOR_NOT_OK) << c.bytes;
    const std::string failed =
        std::string("Conversion of parameter/column (3) from data type ") + c.host + " to NVARCHAR failed";
    EXPECT_EQ(f.item.only().code, ERR_CONVERSION_FAILED_REASON) << c.bytes;
    EXPECT_EQ(f.item.only().text, failed + " (malformed character at byte offset " + std::to_string(c.at) + ")")
        << c.bytes;
    // A refused value must leave no partial output: the row offset is still 0, even where valid
    // characters came before the malformed one.
    EXPECT_EQ(f.buffer.part.getRowOffset(), 0u) << c.bytes;
  }
}

// A value of more than one block, while the call's build is watched, is
// measured and written in blocks cut at whole characters: the same bytes, and
// the same refusal (with the whole text's offset), as in one piece, with wide
// characters and malformed ones at the block edges. An abort found between
// blocks stops it with nothing recorded: the statement reports the abort.
TEST(StringTranslator, WatchedLongTextGoesInBlocksAsInOnePiece) {
  // The texts are sized from the block size itself, so the interesting characters stay at the
  // block edges if that constant changes.
  const std::size_t edge = BuildWatch::BlockBytes;
  // Takes a std::string so that a unit may contain a NUL: std::string("a\0", 2) keeps both bytes,
  // whereas a bare literal would end at the first zero.
  auto repeat = [](const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  auto bytes = [](const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); };
  const std::string pairLE = "\x3d\xd8\x00\xde";  // U+1F600 in UTF-16LE
  const struct {
    const char* name;
    StringInput op;
    // In the first entry the four-byte character occupies offsets edge - 1 to edge + 2. With edge
    // - 5 letters after it, the three-byte character starts at 2 * edge - 2 and its last byte lies
    // at 2 * edge, so both straddle a multiple of the block size.
    std::string text;
  } cases[] = {
      {"UTF-8, four bytes across the edges", &StringTranslator::translateUTF8Input,
       std::string(edge - 1, 'a') + "\xF0\x9F\x98\x80" + std::string(edge - 5, 'b') + "\xE2\x82\xAC" + "cc"},
      {"UTF-8, three bytes across the edge", &StringTranslator::translateUTF8Input,
       std::string(edge - 2, 'a') + "\xE2\x82\xAC" + std::string(edge, 'b')},
      {"UTF-8, stray continuation at the edge", &StringTranslator::translateUTF8Input,
       std::string(edge, 'a') + "\x80" + std::string(edge, 'b')},
      {"UTF-8, cut before the edge", &StringTranslator::translateUTF8Input,
       std::string(edge - 1, 'a') + "\xE2\x82" + std::string(edge, 'b')},
      {"UCS-2, pair across the edges", &StringTranslator::translateUCS2LEInput,
       repeat(std::string("a\0", 2), edge / 2 - 1) + pairLE + repeat(std::string("b\0", 2), edge / 2 - 2) + pairLE},
      {"UCS-2, lone high before the edge", &StringTranslator::translateUCS2LEInput,
       repeat(std::string("a\0", 2), edge / 2 - 1) + std::string("\x3d\xd8", 2) +
           repeat(std::string("b\0", 2), edge / 2)},
      {"UCS-2, lone low after the edge", &StringTranslator::translateUCS2LEInput,
       repeat(std::string("a\0", 2), edge / 2) + std::string("\x00\xde", 2) + repeat(std::string("b\0", 2), edge / 2)},
  };
  // The watch below is opened with 2. While this holds 1 the watch must not report the call as
  // abandoned; once it holds 2 it must.
  std::atomic<std::uint8_t> call{1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> text = bytes(c.text);
    // The reference run happens before any watch exists in this test, so its return code, bytes
    // and message are those of the value handled in one piece. Room for three blocks holds these
    // texts, which are little longer than two.
    StringFixture whole(false, false, 11, 100, 3 * edge);
    const VELQOR_Retcode expected = send(whole, c.op, text);
    StringFixture blocked(false, false, 11, 100, 3 * edge);
    {
      // The inner braces end the watch before the results are compared and before the next case
      // makes its own unwatched run.
      const BuildWatch::Scope watch(call, 2);
      EXPECT_EQ(send(blocked, c.op, text), expected);
      EXPECT_FALSE(watch.abandoned());
    }
    // With the comparison inside EXPECT_TRUE, a mismatch reports just a false condition and not
    // two dumps of several blocks.
    EXPECT_TRUE(blocked.buffer.bytes() == whole.buffer.bytes());
    // An assertion that stops the test, because the message is read next from both items.
    // Comparing the texts also compares the offsets, which must count from the start of the value
    // and not from the start of a block.
    ASSERT_EQ(blocked.item.errors.size(), whole.item.errors.size());
    if (!whole.item.errors.empty()) {
      EXPECT_EQ(blocked.item.only().text, whole.item.only().text);
    }
  }
  StringFixture aborted(false, false, 11, 100, 3 * edge);
  // Set before the watch is opened, so the abort is already there when the translator first looks.
  // The text is the valid first case: it succeeds when not aborted, so the refusal can come only
  // from the abort.
  call = 2;
  const BuildWatch::Scope watch(call, 2);
  EXPECT_EQ(send(aborted, cases[0].op, bytes(cases[0].text)), VELQOR_NOT_OK);
  EXPECT_TRUE(watch.abandoned());
  // Callers cannot count on a recorded error behind VELQOR_NOT_OK: an abandoned call returns it
  // with an empty list.
  EXPECT_TRUE(aborted.item.errors.empty());
}

// Seven-bit UTF-8 is measured a word at a time and copied; any other byte
// takes the character-wise road. A non-ASCII character at every place of
// texts around the word size, a trailing blank, a NUL-terminated length and
// malformed text read as the UCS-2 road (always character-wise) reads them.
TEST(StringTranslator, SevenBitAndGeneralUtf8AgreeAtEveryPosition) {
  const struct {
    const char* utf8;
    const char* ucs2le;
  } inserts[] = {{"", ""}, {"c3a9", "e900"}, {"e282ac", "ac20"}, {"f09f9880", "3dd800de"}};
  // Lengths 0 to 17 run from the empty text to one character beyond two eight-byte words, so the
  // insert falls before, inside and after a word.
  for (std::size_t n = 0; n <= 17; ++n) {
    for (const auto& insert : inserts) {
      for (std::size_t at = 0; at <= n; ++at) {
        std::vector<unsigned char> utf8;
        std::vector<unsigned char> ucs2;
        // Runs to n inclusive so that the insert can also follow the last character; the break
        // then prevents an extra letter. With n = 3, at = 1 and é, the text is a, é, b, blank: 61
        // c3 a9 62 20 in UTF-8.
        for (std::size_t i = 0; i <= n; ++i) {
          if (i == at) {
            for (unsigned char b : fromHex(insert.utf8)) utf8.push_back(b);
            for (unsigned char b : fromHex(insert.ucs2le)) ucs2.push_back(b);
          }
          if (i == n) break;
          // The last ordinary character is a blank, which must survive because the fixture does
          // not chop. For n = 1 it is the sole one.
          const unsigned char c = i + 1 == n ? ' ' : static_cast<unsigned char>('a' + i);
          utf8.push_back(c);
          ucs2.push_back(c);
          ucs2.push_back(0);
        }
        StringFixture general;
        // The UCS-2 result is the reference for both comparisons below, so the test stops if it
        // cannot be produced.
        ASSERT_EQ(send(general, &StringTranslator::translateUCS2LEInput, ucs2), VELQOR_OK);
        StringFixture measured;
        EXPECT_EQ(send(measured, &StringTranslator::translateUTF8Input, utf8), VELQOR_OK);
        EXPECT_EQ(measured.buffer.hex(), general.buffer.hex()) << toHex(utf8);
        // The same text NUL-terminated in a longer buffer.
        std::vector<unsigned char> terminated = utf8;
        // Adds nine zero bytes, so the first NUL lies right behind the text and the buffer length
        // given is larger than the value.
        terminated.resize(utf8.size() + 9, 0);
        // An indicator of -3 asks for the length to be found by searching for the NUL. The
        // generated texts contain none, so the search must stop at utf8.size().
        std::int64_t search = -3;
        StringFixture searched;
        EXPECT_EQ(searched.translator.translateUTF8Input(searched.buffer.part, searched.item, terminated.data(),
                                                         &search, std::int64_t(terminated.size()), false),
                  VELQOR_OK);
        EXPECT_EQ(searched.buffer.hex(), general.buffer.hex()) << toHex(utf8);
      }
    }
  }
  // A malformed byte behind seven-bit words is refused as at the start.
  for (const char* bad : {"6162636465666768ff", "61626364656667c3", "ff", "616263646566676869ed"}) {
    // The bad byte follows eight letters (just past one word), is the last byte of a word as a cut
    // c3, stands alone, or follows nine letters as a cut ed. A seven-bit check that skipped a word
    // or the tail would let one of them through.
    StringFixture f;
    EXPECT_EQ(send(f, &StringTranslator::translateUTF8Input, fromHex(bad)), VELQOR_NOT_OK) << bad;
    EXPECT_EQ(f.item.only().code, ERR_CONVERSION_FAILED_REASON) << bad;
    EXPECT_EQ(f.buffer.part.getRowOffset(), 0u) << bad;
  }
}

TEST(StringTranslator, LengthPrefixesOfLongValues) {
  // Both sides of the two limits where the length changes its form. The largest value, 65536 bytes
  // and its header, still fits the fixture's 131072.
  for (std::size_t n : {245u, 246u, 65535u, 65536u}) {
    StringFixture f;
    const std::vector<unsigned char> text(n, 'x');
    ASSERT_EQ(send(f, &StringTranslator::translateCESU8Input, text), VELQOR_OK);
    const std::string hex = f.buffer.hex();
    // Up to 245 the length is one byte (f5). From 246 a marker f6 precedes two little-endian
    // bytes, so 246 is f6 f600. From 65536 a marker f7 precedes four, giving f7 00000100.
    const char* header = n == 245 ? "1df5" : n == 246 ? "1df6f600" : n == 65535 ? "1df6ffff" : "1df700000100";
    EXPECT_EQ(hex.substr(0, std::strlen(header)), header) << n;
    // Two hex digits make one byte, so the header takes half its string length: 12 digits for
    // 65536 give an offset of 6 + 65536 = 65542.
    EXPECT_EQ(f.buffer.part.getRowOffset(), std::strlen(header) / 2 + n);
  }
}

TEST(StringTranslator, AsciiLengthsBlanksAndSpaceOption) {
  const struct {
    // The options act in this order: blanks are chopped first, then a value left empty becomes one
    // blank if space is set. Three blanks therefore give 1d0120 with both options and 1d00 with
    // chop alone.
    bool chop, space;
    const char* text;
    // A count from 0 upwards is the length in bytes. -3 searches for a NUL within bufferLength,
    // which is why "ab\0cdefghi" is sent as two bytes.
    std::int64_t indicator;
    std::int64_t bufferLength;
    bool terminate;
    // For the single byte e9 this is c3a9: bytes above 7f are taken as the character with that
    // number, so the value can grow when sent.
    const char* sent;
  } cases[] = {
      {true, false, "abc ", 4, 0, false, "1d03616263"}, {false, false, "abc ", 4, 0, false, "1d0461626320"},
      {true, true, "   ", 3, 0, false, "1d0120"},       {true, false, "   ", 3, 0, false, "1d00"},
      {false, true, "", 0, 0, false, "1d0120"},         {false, false, "ab\0cdefghi", -3, 10, false, "1d026162"},
      {false, false, "\xe9", 1, 0, false, "1d02c3a9"},
  };
  for (const auto& c : cases) {
    StringFixture f(c.chop, c.space);
    std::int64_t indicator = c.indicator;
    EXPECT_EQ(f.translator.translateAsciiInput(f.buffer.part, f.item, reinterpret_cast<const unsigned char*>(c.text),
                                               &indicator, c.bufferLength, c.terminate, false),
              VELQOR_OK)
        << c.sent;
    EXPECT_EQ(f.buffer.hex(), c.sent);
  }
  // No indicator: the terminate flag searches the buffer, else the buffer is the value.
  const unsigned char buffer[10] = {'a', 'b', 0, 'c'};
  // With a null indicator the length comes from the buffer: the search stops at the zero after
  // "ab", and the letter behind it is not sent.
  StringFixture searched;
  EXPECT_EQ(
      searched.translator.translateAsciiInput(searched.buffer.part, searched.item, buffer, nullptr, 10, true, false),
      VELQOR_OK);
  EXPECT_EQ(searched.buffer.hex(), "1d026162");
  // Without the terminate flag the ten bytes of the buffer are the value, embedded and trailing
  // zeros included, hence the length 0a.
  StringFixture whole;
  EXPECT_EQ(whole.translator.translateAsciiInput(whole.buffer.part, whole.item, buffer, nullptr, 10, false, false),
            VELQOR_OK);
  EXPECT_EQ(whole.buffer.hex(), "1d0a61620063000000000000");
}

TEST(StringTranslator, RefusedIndicatorsAddressesAndBytes) {
  const unsigned char e9[] = {0xE9};
  // One below -3, the lowest indicator these tests use with success. The lambdas take these locals
  // by reference, since the methods want an address to read.
  std::int64_t badIndicator = -4;
  std::int64_t one = 1;
  std::int64_t zero = 0;
  const struct {
    std::function<VELQOR_Retcode(StringFixture&)> call;
    ErrorCode code;
  } cases[] = {
      {[&](StringFixture& f) {
         return f.translator.translateAsciiInput(f.buffer.part, f.item, e9, &badIndicator, 1, false, false);
       },
       ERR_INVALID_LENGTH_INDICATOR},
      {[&](StringFixture& f) {
         return f.translator.translateUCS2LEInput(f.buffer.part, f.item, e9, &badIndicator, 1, false);
       },
       ERR_INVALID_LENGTH_INDICATOR},
      {[&](StringFixture& f) {
         // The last argument limits the text to seven bits. With it set e9 is refused; with it
         // false the same byte is converted to c3a9.
         return f.translator.translateAsciiInput(f.buffer.part, f.item, e9, &one, 1, false, true);
       },
       ERR_NON_ASCII_CHARACTER},
      {[&](StringFixture& f) {
         return f.translator.translateUTF8Input(f.buffer.part, f.item, nullptr, &one, 1, false);
       },
       ERR_CONVERSION_FAILED_NULL_BUFFER},
      {[&](StringFixture& f) {
         // A null address is refused here although the buffer length is 0, because neither an
         // indicator nor that length states an empty value: the terminate flag asks for a search.
         // Compare the last check of this test, where an indicator of 0 makes null acceptable.
         return f.translator.translateUTF8Input(f.buffer.part, f.item, nullptr, nullptr, 0, true);
       },
       ERR_CONVERSION_FAILED_NULL_BUFFER},
      {[&](StringFixture& f) {
         // With no indicator the negative buffer length itself is the fault, and it has another
         // code than a bad indicator. The return is VELQOR_NOT_OK with an error, unlike the
         // VELQOR_BUFFER_FULL of a part that is merely out of room.
         return f.translator.translateAsciiInput(f.buffer.part, f.item, e9, nullptr, -5, false, false);
       },
       ERR_REQUEST_PACKET_FULL},
  };
  for (const auto& c : cases) {
    StringFixture f;
    EXPECT_EQ(c.call(f), VELQOR_NOT_OK);
    EXPECT_EQ(f.item.only().code, c.code);
    EXPECT_EQ(f.buffer.part.getRowOffset(), 0u);
  }
  StringFixture empty;  // a null address with length 0 is the empty value
  EXPECT_EQ(empty.translator.translateUTF8Input(empty.buffer.part, empty.item, nullptr, &zero, 0, false), VELQOR_OK);
  EXPECT_EQ(empty.buffer.hex(), "1d00");
}

TEST(StringTranslator, NoRoomIsBufferFullWithoutError) {
  StringFixture f;
  // The value needs 1d, a length byte and three letters, five bytes in all, one more than this
  // part offers.
  PartBuffer small(4);
  const std::vector<unsigned char> text = {'a', 'b', 'c'};
  std::int64_t indicator = 3;
  EXPECT_EQ(f.translator.translateUTF8Input(small.part, f.item, text.data(), &indicator, 0, false), VELQOR_BUFFER_FULL);
  EXPECT_TRUE(f.item.errors.empty());
  // The caller may have to retry in another part, so the failed attempt must leave neither bytes
  // nor a pending length behind.
  EXPECT_EQ(small.part.getRowOffset(), 0u);
  EXPECT_EQ(small.part.getPendingValueLength(), 0u);
}

// --- pieces ---

struct Piece {
  // Measured with strlen, so a piece cannot contain a NUL.
  const char* text;
  // 0 opens a new value, -1 continues the one opened before.
  std::int64_t offset;
};

// Sends the pieces one after another into the same part and returns the whole part in hex. The
// final true selects the long prefix, 1d f7 and a four-byte length, even for short text; it has a
// fixed width, so the length can grow as pieces arrive.
std::string sendPieces(StringFixture& f, const std::vector<Piece>& pieces) {
  for (const auto& p : pieces) {
    std::int64_t indicator = std::int64_t(std::strlen(p.text));
    std::int64_t offset = p.offset;
    EXPECT_EQ(f.translator.appendAsciiInput(f.buffer.part, f.item, reinterpret_cast<const unsigned char*>(p.text),
                                            &indicator, 0, false, false, offset, nullptr, true),
              VELQOR_OK)
        << p.text;
  }
  return f.buffer.hex();
}

TEST(StringTranslator, PiecesGrowOneValue) {
  StringFixture plain;
  // The second piece adds its bytes behind the first and raises the length from 3 to 6; no second
  // header appears.
  EXPECT_EQ(sendPieces(plain, {{"abc", 0}, {"def", -1}}), "1df706000000616263646566");
  StringFixture separate;
  EXPECT_EQ(sendPieces(separate, {{"abc", 0}, {"def", 0}}),
            "1df703000000616263"
            "1df703000000646566");
  // Trailing blanks of the whole value go, blanks inside it stay.
  StringFixture chop(true);
  // The blank ending the first piece counts once "cd" follows: 3 + 2 = 5 bytes. Chopping piece by
  // piece would lose it.
  EXPECT_EQ(sendPieces(chop, {{"ab ", 0}, {"cd", -1}}),
            "1df705000000616220"
            "6364");
  StringFixture chopEnd(true);
  // Blanks spread over several pieces at the end are still trailing blanks of the value, so the
  // length stays 2.
  EXPECT_EQ(sendPieces(chopEnd, {{"ab", 0}, {"  ", -1}, {" ", -1}}), "1df7020000006162");
  StringFixture chopLater(true);
  // The two blanks of the middle piece come back when x arrives, while the blank after x is
  // dropped: 2 + 2 + 1 = 5 bytes.
  EXPECT_EQ(sendPieces(chopLater, {{"ab", 0}, {"  ", -1}, {"x ", -1}}),
            "1df70500000061622020"
            "78");
  StringFixture space(false, true);
  // An empty opening piece becomes the single blank of the space option, and that blank stays when
  // text follows, giving the length 3.
  EXPECT_EQ(sendPieces(space, {{"", 0}, {"xy", -1}}), "1df703000000207879");
}

// The halves of U+1F600 arrive in separate calls, so the translator must remember the high half
// between them. Joined, they give the usual six CESU-8 bytes.
TEST(StringTranslator, SurrogatePairSplitBetweenUcs2Pieces) {
  StringFixture f;
  const unsigned char high[] = {0x3D, 0xD8};
  const unsigned char low[] = {0x00, 0xDE};
  std::int64_t two = 2;
  std::int64_t start = 0;
  std::int64_t next = -1;
  // A high surrogate at the end of a piece is accepted, although the same bytes ending a whole
  // value are malformed: its partner may still come.
  ASSERT_EQ(f.translator.appendUCS2LEInput(f.buffer.part, f.item, high, &two, 0, false, start, nullptr, true),
            VELQOR_OK);
  ASSERT_EQ(f.translator.appendUCS2LEInput(f.buffer.part, f.item, low, &two, 0, false, next, nullptr, true), VELQOR_OK);
  EXPECT_EQ(f.buffer.hex(), "1df706000000eda0bdedb880");
  // A high half followed by no low one, or a low half after no high one, is refused.
  StringFixture unpaired;
  const unsigned char letter[] = {'a', 0};
  ASSERT_EQ(unpaired.translator.appendUCS2LEInput(unpaired.buffer.part, unpaired.item, high, &two, 0, false, start,
                                                  nullptr, true),
            VELQOR_OK);
  // The letter reveals that the waiting high half has no partner. The code is the plain
  // ERR_CONVERSION_FAILED, not the one with a reason and byte offset that whole values get.
  EXPECT_EQ(unpaired.translator.appendUCS2LEInput(unpaired.buffer.part, unpaired.item, letter, &two, 0, false, next,
                                                  nullptr, true),
            VELQOR_NOT_OK);
  EXPECT_EQ(unpaired.item.only().code, ERR_CONVERSION_FAILED);
  StringFixture lowFirst;
  EXPECT_EQ(lowFirst.translator.appendUCS2LEInput(lowFirst.buffer.part, lowFirst.item, low, &two, 0, false, start,
                                                  nullptr, true),
            VELQOR_NOT_OK);
}

TEST(StringTranslator, PiecesThatCannotJoinTheValue) {
  const unsigned char e9[] = {0xE9};
  std::int64_t one = 1;
  std::int64_t start = 0;
  StringFixture ascii7;
  EXPECT_EQ(ascii7.translator.appendAsciiInput(ascii7.buffer.part, ascii7.item, e9, &one, 0, false, true, start,
                                               nullptr, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(ascii7.item.only().code, ERR_NON_ASCII_CHARACTER);
  EXPECT_EQ(ascii7.buffer.part.getRowOffset(), 0u);

  // A continuing piece that does not fit, and one for a value without the long prefix.
  RecordingItem item;
  StringTranslator t(3, 3, parameter(11), false, false, false, item, true);
  // The first piece takes 2 + 4 + 3 = 9 bytes and leaves 2 of the 11, one too few for the three
  // letters of the next.
  PartBuffer small(11);
  const unsigned char text[] = "abcdef";
  std::int64_t three = 3;
  std::int64_t next = -1;
  ASSERT_EQ(t.appendAsciiInput(small.part, item, text, &three, 0, false, false, start, nullptr, true), VELQOR_OK);
  // A continuing piece without room is an error, not VELQOR_BUFFER_FULL as for a whole value that
  // does not fit.
  EXPECT_EQ(t.appendAsciiInput(small.part, item, text, &three, 0, false, false, next, nullptr, true), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Conversion of parameter/column (3) to BINARY failed");
  PartBuffer shortForm;
  item.errors.clear();
  // The final false writes the one-byte length form. Such a value cannot be continued: the next
  // call is refused and the bytes stay 1d03616263.
  ASSERT_EQ(t.appendAsciiInput(shortForm.part, item, text, &three, 0, false, false, start, nullptr, false), VELQOR_OK);
  EXPECT_EQ(t.appendAsciiInput(shortForm.part, item, text, &three, 0, false, false, next, nullptr, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(shortForm.hex(), "1d03616263");
}

// --- encrypted columns ---

TEST(StringTranslator, EncryptedValuesAreCheckedInCharactersAndNeverShown) {
  // In the expected bytes the randomized cipher puts ee 01 before the text and the deterministic
  // one ee alone, so the length after 5a is the text plus 2 or plus 1.
  VisibleCipher randomized(ColumnCipher::Randomized);
  VisibleCipher deterministic(ColumnCipher::Deterministic);
  RecordingItem item;
  // Length 5 with the space option set. Five letters pass and six are refused before anything is
  // written.
  Encrypted<StringTranslator> column(&randomized, 2, 2, parameter(11, 5), false, false, true, item, true);
  // Length 1 shows that characters are counted, not bytes or surrogates: U+1F600 takes six bytes
  // and two surrogates in CESU-8 and still fits, while "ab" does not.
  Encrypted<StringTranslator> detColumn(&deterministic, 2, 2, parameter(11, 1), false, false, false, item, true);
  const struct {
    StringTranslator* t;
    StringInput op;
    const char* bytes;
    const char* sent;  // empty: refused
  } cases[] = {
      {&column, &StringTranslator::translateCESU8Input, "6162636465", "5a07ee016162636465"},
      {&column, &StringTranslator::translateCESU8Input, "616263646566", ""},
      {&column, &StringTranslator::translateUTF8Input, "f09f9880", "5a08ee01eda0bdedb880"},
      {&column, &StringTranslator::translateUCS2LEInput, "", "5a03ee0120"},                   // SPACEOPTION: the blank
      {&detColumn, &StringTranslator::translateUTF8Input, "f09f9880", "5a07eeeda0bdedb880"},  // one character
      {&detColumn, &StringTranslator::translateUTF8Input, "6162", ""},
  };
  for (const auto& c : cases) {
    PartBuffer buffer;
    item.errors.clear();
    const std::vector<unsigned char> bytes = fromHex(c.bytes);
    std::int64_t indicator = std::int64_t(bytes.size());
    // Gives the empty value a real address, since data() of an empty vector may be null.
    const unsigned char none = 0;
    const VELQOR_Retcode rc =
        (c.t->*c.op)(buffer.part, item, bytes.empty() ? &none : bytes.data(), &indicator, 0, false);
    if (*c.sent != 0) {
      EXPECT_EQ(rc, VELQOR_OK) << c.bytes;
      EXPECT_EQ(buffer.hex(), c.sent);
    } else {
      EXPECT_EQ(rc, VELQOR_NOT_OK) << c.bytes;
      EXPECT_EQ(item.only().code, ERR_VALUE_TOO_LARGE_TEXT);
      // The message gives the size but not the text; for "abcdef" it ends in "*** (encrypted, 6
      // bytes)". Adding the value to this message would reveal an encrypted column's content.
      const std::string expected =
          "inserted value too large for column 2: *** (encrypted, " + std::to_string(bytes.size()) + " bytes)";
      EXPECT_EQ(item.only().text, expected);
      EXPECT_EQ(buffer.part.getRowOffset(), 0u);
    }
  }
  // ASCII bytes 0x80-0xFF are characters on this road too.
  PartBuffer buffer;
  const unsigned char e9[] = {0xE9};
  std::int64_t one = 1;
  // One byte of input becomes two of output, c3a9, and still passes the length of 1 because it is
  // one character.
  EXPECT_EQ(detColumn.translateAsciiInput(buffer.part, item, e9, &one, 0, false, false), VELQOR_OK);
  EXPECT_EQ(buffer.hex(), "5a03eec3a9");
}

// The text would fit the column's 50 characters; it is the append call itself that an encrypted
// column refuses, even for an opening piece.
TEST(StringTranslator, EncryptedColumnsRefusePieces) {
  VisibleCipher cipher(ColumnCipher::Randomized);
  RecordingItem item;
  Encrypted<StringTranslator> column(&cipher, 4, 4, parameter(11, 50), false, false, false, item, true);
  PartBuffer buffer;
  const unsigned char text[] = "abc";
  std::int64_t indicator = 3;
  std::int64_t offset = 0;
  EXPECT_EQ(column.appendUTF8Input(buffer.part, item, text, &indicator, 0, false, offset, nullptr, true),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_ENCRYPTION_FAILED_REASON);
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
}

// --- numbers, dates, decimals and binary data ---

TEST(StringTranslator, IntegersAsTextFloatingPointRawOnAPlainColumn) {
  const struct {
    std::function<VELQOR_Retcode(StringFixture&)> call;
    const char* sent;
  } cases[] = {
      {[](StringFixture& f) { return f.translator.translateInput(f.buffer.part, f.item, -1, nullptr); }, "1d022d31"},
      {[](StringFixture& f) {
         // The cast selects the unsigned char overload, which must treat 255 as a number and send
         // three digits, not as a character code.
         return f.translator.translateInput(f.buffer.part, f.item, static_cast<unsigned char>(255), nullptr);
       },
       "1d03323535"},
      {[](StringFixture& f) {
         // The extreme values are each 20 characters long, hence the length 14 in hex. The minimum
         // has no positive counterpart in long long, so negating it before formatting would
         // overflow.
         return f.translator.translateInput(f.buffer.part, f.item, std::numeric_limits<long long>::min(), nullptr);
       },
       "1d142d39323233333732303336383534373735383038"},
      {[](StringFixture& f) {
         return f.translator.translateInput(f.buffer.part, f.item, std::numeric_limits<unsigned long long>::max(),
                                            nullptr);
       },
       "1d143138343436373434303733373039353531363135"},
      {[](StringFixture& f) { return f.translator.translateInput(f.buffer.part, f.item, 0.1f, nullptr); },
       "06cdcccc3d"},
      {[](StringFixture& f) { return f.translator.translateInput(f.buffer.part, f.item, -2.5, nullptr); },
       "0700000000000004c0"},
  };
  for (const auto& c : cases) {
    // Floating-point values go to a plain column as their own bytes under a leading 06 or 07, with
    // no length: 0.1f is 3dcccccd, stored low byte first as cdcccc3d.
    StringFixture f;
    EXPECT_EQ(c.call(f), VELQOR_OK);
    EXPECT_EQ(f.buffer.hex(), c.sent);
  }
}

TEST(StringTranslator, FloatingPointOfAnEncryptedColumnIsItsShortestText) {
  VisibleCipher cipher(ColumnCipher::Deterministic);
  const struct {
    double value;
    // Chooses the float overload. The text must then be the shortest that identifies the float:
    // 0.1f widened to double first would print as 0.10000000149011612.
    bool single;
    const char* text;
  } cases[] = {
      {0.1, true, "0.1"},
      {-0.0, false, "0"},
      {1e18, false, "1e+18"},
      {1e17, false, "100000000000000000"},
      {1e-17, false, "0.00000000000000001"},
      {1e-18, false, "1e-18"},
      {1.5e-20, false, "1.5e-20"},
      {-2.5, false, "-2.5"},
      {123.456, false, "123.456"},
  };
  for (const auto& c : cases) {
    RecordingItem item;
    PartBuffer buffer;
    Encrypted<StringTranslator> column(&cipher, 1, 1, parameter(11, 100), false, false, false, item, true);
    const VELQOR_Retcode rc = c.single ? column.translateInput(buffer.part, item, float(c.value), nullptr)
                                       : column.translateInput(buffer.part, item, c.value, nullptr);
    EXPECT_EQ(rc, VELQOR_OK) << c.text;
    const std::vector<unsigned char> bytes = buffer.bytes();
    // Guards the begin() + 3 below, which steps over 5a, the length byte and the ee of the
    // deterministic cipher.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.end()), c.text);
  }
  for (double special : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // A plain column, where finite values go as raw bytes; NaN and infinity are refused there too.
    StringFixture f;
    EXPECT_EQ(f.translator.translateInput(f.buffer.part, f.item, special, nullptr), VELQOR_NOT_OK);
    EXPECT_EQ(f.item.only().code, ERR_INVALID_NUMERIC_VALUE);
  }
}

TEST(StringTranslator, DatesAndTimesAsTheirTexts) {
  const struct {
    std::function<VELQOR_Retcode(StringFixture&)> call;
    const char* text;
  } cases[] = {
      {[](StringFixture& f) {
         // Years are padded to four digits. The sign of a negative year stands in front of the
         // padding, as in -0001, and a five-digit year is written in full.
         return f.translator.translateInput(f.buffer.part, f.item, tagDATE_STRUCT{5, 1, 2}, nullptr);
       },
       "0005-01-02"},
      {[](StringFixture& f) {
         return f.translator.translateInput(f.buffer.part, f.item, tagDATE_STRUCT{-1, 1, 2}, nullptr);
       },
       "-0001-01-02"},
      {[](StringFixture& f) {
         return f.translator.translateInput(f.buffer.part, f.item, tagDATE_STRUCT{12345, 1, 2}, nullptr);
       },
       "12345-01-02"},
      {[](StringFixture& f) {
         // The 60 passes through unchanged: the seconds are formatted, not limited to 59.
         return f.translator.translateInput(f.buffer.part, f.item, tagSQL_TIME_STRUCT{23, 59, 60}, nullptr);
       },
       "23:59:60"},
      {[](StringFixture& f) {
         // The last field counts nanoseconds, so 1 must be padded to nine digits after the point.
         return f.translator.translateInput(f.buffer.part, f.item, tagSQL_TIMESTAMP_STRUCT{2024, 3, 7, 9, 5, 0, 1},
                                            nullptr);
       },
       "2024-03-07 09:05:00.000000001"},
  };
  for (const auto& c : cases) {
    StringFixture f;
    EXPECT_EQ(c.call(f), VELQOR_OK);
    // The two bytes skipped are 1d and the one-byte length, which is enough because these texts
    // are far shorter than 246 bytes.
    const std::vector<unsigned char> bytes = f.buffer.bytes();
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.end()), c.text);
  }
}

TEST(StringTranslator, DecimalsAsFixedPointText) {
  // Packed decimal: two digits per byte, with the sign in the last half byte, C for plus and D for
  // minus. 12 34 5C is +12345.
  const unsigned char d12345[] = {0x12, 0x34, 0x5C};
  const unsigned char dNeg[] = {0x12, 0x34, 0x5D};
  const unsigned char dZero[] = {0x00, 0x00, 0x0C};
  const unsigned char d10000[] = {0x10, 0x00, 0x0C};
  // The two low bytes carry precision and scale, here 05 and 02, so the digits 12345 read as
  // 123.45.
  std::int64_t dec52 = 0x40000502;
  // Precision 3 with scale 5 puts more digits behind the point than there are digits, which is
  // refused as an invalid definition.
  std::int64_t dec35 = 0x40000305;
  // An ordinary byte count, right for the three bytes of data but without precision and scale, so
  // it is not accepted as a decimal indicator.
  std::int64_t plainLength = 3;
  const struct {
    std::function<VELQOR_Retcode(StringFixture&)> call;
    const char* text;  // empty: the error below
    // Read only when text is empty; rows that succeed carry ErrorCode(0) as a filler.
    ErrorCode code;
  } cases[] = {
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, d12345, &dec52, 3, nullptr);
       },
       "123.45", ErrorCode(0)},
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, dNeg, &dec52, 3, nullptr);
       },
       "-123.45", ErrorCode(0)},
      {[&](StringFixture& f) {
         // Zero is written as "0" without decimals, unlike the next case, where 100.00 keeps both
         // of its zeros.
         return f.translator.translateDecimalInput(f.buffer.part, f.item, dZero, &dec52, 3, nullptr);
       },
       "0", ErrorCode(0)},
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, d10000, &dec52, 3, nullptr);
       },
       "100.00", ErrorCode(0)},
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, d12345, &dec35, 3, nullptr);
       },
       "", ERR_DECIMAL_DEFINITION_INVALID},
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, d12345, &plainLength, 3, nullptr);
       },
       "", ERR_DECIMAL_INDICATOR_INVALID},
      {[&](StringFixture& f) {
         return f.translator.translateDecimalInput(f.buffer.part, f.item, d12345, nullptr, 3, nullptr);
       },
       "", ERR_DECIMAL_INDICATOR_NULL},
      {[&](StringFixture& f) {
         SQL_NUMERIC_STRUCT n{};
         n.scale = 2;
         n.sign = 1;
         // The value is little-endian: 0x39 and 0x30 make 0x3039 = 12345, which scale 2 turns into
         // 123.45.
         n.val[0] = 0x39;
         n.val[1] = 0x30;
         return f.translator.translateInput(f.buffer.part, f.item, n, 32767, nullptr);
       },
       "123.45", ErrorCode(0)},
      {[&](StringFixture& f) {
         SQL_NUMERIC_STRUCT n{};
         n.scale = 2;
         n.sign = 1;
         // 150 with scale 2 is 1.50 but goes out as 1.5: this route drops trailing zeros, while
         // packed decimals keep them.
         n.val[0] = 150;
         return f.translator.translateInput(f.buffer.part, f.item, n, 32767, nullptr);
       },
       "1.5", ErrorCode(0)},
      {[&](StringFixture& f) {
         SQL_NUMERIC_STRUCT n{};
         // The highest byte set to 1 means 2 to the power 120, a number of 37 digits, and the
         // conversion is refused.
         n.val[15] = 1;
         return f.translator.translateInput(f.buffer.part, f.item, n, 32767, nullptr);
       },
       "", ERR_CONVERSION_FAILED},
      {[&](StringFixture& f) {
         const unsigned char nan[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C};
         std::int64_t sixteen = 16;
         return f.translator.translateIntelDecFloatInput(f.buffer.part, f.item, nan, &sixteen, 16, nullptr);
       },
       "", ERR_INVALID_NUMERIC_VALUE},
      {[&](StringFixture& f) {
         const unsigned char value[16] = {};
         // The buffer length of 16 would do; it is the 12 in the indicator that is rejected,
         // before the content matters.
         std::int64_t twelve = 12;
         return f.translator.translateIBMDecFloatInput(f.buffer.part, f.item, value, &twelve, 16, nullptr);
       },
       "", ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED},
  };
  for (const auto& c : cases) {
    StringFixture f;
    const VELQOR_Retcode rc = c.call(f);
    if (*c.text != 0) {
      EXPECT_EQ(rc, VELQOR_OK) << c.text;
      const std::vector<unsigned char> bytes = f.buffer.bytes();
      EXPECT_EQ(std::string(bytes.begin() + 2, bytes.end()), c.text);
    } else {
      EXPECT_EQ(rc, VELQOR_NOT_OK);
      EXPECT_EQ(f.item.only().code, c.code);
      EXPECT_EQ(f.buffer.part.getRowOffset(), 0u);
    }
  }
}

TEST(StringTranslator, BinaryHostDataIsTheTextsBytes) {
  StringFixture f;
  const unsigned char bytes[] = {0x41, 0x42, 0x00, 0x43};
  std::int64_t four = 4;
  // The bytes go out unchanged, the zero in the middle included, because the indicator alone sets
  // the length.
  EXPECT_EQ(f.translator.translateBinaryInput(f.buffer.part, f.item, bytes, &four, 4), VELQOR_OK);
  EXPECT_EQ(f.buffer.hex(), "1d0441420043");
  // Binary data may contain zeros, so a search for a terminator makes no sense here and -3 is
  // refused as an indicator.
  std::int64_t terminated = -3;
  EXPECT_EQ(f.translator.translateBinaryInput(f.buffer.part, f.item, bytes, &terminated, 4), VELQOR_NOT_OK);
  EXPECT_EQ(f.item.only().code, ERR_INVALID_LENGTH_INDICATOR);

  VisibleCipher cipher(ColumnCipher::Deterministic);
  RecordingItem item;
  Encrypted<StringTranslator> column(&cipher, 1, 1, parameter(11, 100), false, false, false, item, true);
  // For an encrypted column the bytes must form valid text: a lone continuation byte, a lead byte
  // without its continuation, and a high surrogate without a low one are refused.
  for (const char* invalid : {"80", "c328", "eda080"}) {
    PartBuffer buffer;
    const std::vector<unsigned char> b = fromHex(invalid);
    std::int64_t n = std::int64_t(b.size());
    item.errors.clear();
    EXPECT_EQ(column.translateBinaryInput(buffer.part, item, b.data(), &n, n), VELQOR_NOT_OK) << invalid;
    EXPECT_EQ(item.only().code, ERR_CONVERSION_FAILED_TO_TYPE);
  }
  PartBuffer buffer;
  EXPECT_EQ(column.translateBinaryInput(buffer.part, item, bytes, &four, 4), VELQOR_OK);
}

// A value that still ends in a blank where the connection expects blanks
// removed is refused with the diagnostic 207: a plain column's value quoted
// and dumped (cut at 200 bytes), an encrypted column's value never shown.
TEST(StringTranslator, TrailingBlankWhereNoneIsExpected) {
  // 299 letters and a blank make 300 bytes, long enough for the message to be cut.
  const std::string longValue = std::string(299, 'x') + ' ';
  std::string longDump;
  // Models the dump: a line break before every sixteenth byte, starting with the first. 200 bytes
  // make twelve full lines and one of eight.
  for (int i = 0; i < 200; ++i) longDump += i % 16 == 0 ? "\n78" : "78";
  const struct {
    const char* what;
    std::string value;
    bool encrypted;
    std::string str;
    // The two parts are cut differently: the quoted text of the long value shows 199 letters, the
    // dump 200 bytes. Both end in an ellipsis.
    std::string hex;
  } cases[] = {
      {"plain", "ab ", false, "str: \"ab \"\n", "hex:\n616220"},
      {"long", longValue, false, "str: \"" + std::string(199, 'x') + "\"...\n", "hex:" + longDump + "..."},
      {"encrypted", "ab ", true, "str: *** (encrypted)\n", "hex:*** (encrypted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingItem item;
    item.settings.chopBlanksInput = true;  // the connection's flag changed after the translator was made
    VisibleCipher cipher(ColumnCipher::Deterministic);
    // A null cipher makes the same class act as a plain column, so one construction serves all
    // three cases. The column length 400 leaves room for the 300-byte value.
    Encrypted<StringTranslator> t(c.encrypted ? &cipher : nullptr, 5, 5, parameter(11, 400), false, false, false, item,
                                  true);
    // An encrypted column's text is encrypted, never checked: the check is called as a plain value's writer calls it.
    EXPECT_TRUE(t.checkTrailingBlanksChopped(item, reinterpret_cast<const unsigned char*>(c.value.data()),
                                             c.value.size(), true));
    EXPECT_EQ(item.only().code, ERR_TRAILING_BLANK_NOT_CHOPPED);
    const std::string& text = item.only().text;
    // The byte count is that of the full value, 300 for the long one, even though the quote and
    // dump below it are cut.
    EXPECT_NE(text.find("param index: 5\nCESU8 bytes: " + std::to_string(c.value.size()) + "\n" + c.str + c.hex),
              std::string::npos)
        << text;
    EXPECT_EQ(text.size() - text.rfind("hex:"), c.hex.size()) << text;  // the dump ends the message
    if (c.encrypted) {
      // Searches the whole message, not just the str and hex parts, for the encrypted value.
      EXPECT_EQ(text.find("ab "), std::string::npos) << text;
    }
  }
  // Through a plain value's writer the check fires as well and nothing is written.
  RecordingItem item;
  item.settings.chopBlanksInput = true;
  // The constructor's chop argument is false, so the translator leaves the blank in place, while
  // the item's settings expect blanks to be gone. This disagreement is what the check reports.
  StringTranslator t(5, 5, parameter(11), false, false, false, item, true);
  PartBuffer buffer;
  const unsigned char text[] = {'a', 'b', ' '};
  std::int64_t three = 3;
  EXPECT_EQ(t.translateUTF8Input(buffer.part, item, text, &three, 0, false), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_TRAILING_BLANK_NOT_CHOPPED);
  EXPECT_NE(item.only().text.find("str: \"ab \"\nhex:\n616220"), std::string::npos) << item.only().text;
}

// Asks the factory for a translator and identifies the class by trying casts. Code 55 shows that
// the code alone does not decide: mode 1 gives a string translator, mode 2 an alphanumeric one.
TEST(StringTranslator, FactoryBuildsTheTypedClasses) {
  RecordingItem item;
  item.settings.dataFormatVersion = 4;
  const struct {
    unsigned char code;
    unsigned char mode;
    const char* kind;
  } cases[] = {{1, 1, "tinyint"}, {2, 4, "smallint"},  {11, 1, "string"}, {29, 1, "string"},
               {55, 1, "string"}, {55, 2, "alphanum"}, {13, 1, "binary"}, {75, 1, "binary"}};
  for (const auto& c : cases) {
    ParameterMetaDataView view = parameter(c.code);
    view.descriptor.mode = c.mode;
    Translator* t = Translator::create(1, 1, view, item);
    ASSERT_NE(t, nullptr);
    // The first cast that succeeds names the kind. A cast to a base class succeeds for derived
    // objects too, so a derived class has to be tried before its base.
    const std::string kind = dynamic_cast<AlphanumTranslator*>(t)   ? "alphanum"
                             : dynamic_cast<StringTranslator*>(t)   ? "string"
                             : dynamic_cast<BinaryTranslator*>(t)   ? "binary"
                             : dynamic_cast<TinyIntTranslator*>(t)  ? "tinyint"
                             : dynamic_cast<SmallIntTranslator*>(t) ? "smallint"
                                                                    : "base";
    EXPECT_EQ(kind, c.kind) << int(c.code);
    // The translator goes back through the allocator of the item it was created with. The kind is
    // checked with EXPECT, so a wrong class is still released.
    Translator::release(t, item.getTranslatorAllocator());
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
