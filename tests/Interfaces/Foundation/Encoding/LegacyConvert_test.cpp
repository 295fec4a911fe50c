/*
 * Checks string conversion between seven encodings by comparing result code, output bytes and
 * consumed source bytes together. The tests that convert text from tables go through one helper,
 * which maps encoding numbers to descriptors, calls sp78convertString on a guarded buffer and
 * returns the three values for comparison. A generated table supplies the broad coverage and is
 * reused with shrinking targets, while a hand-written table pins down malformed, cut and
 * unsupported input. The remaining tests call the entry point directly with bad arguments and
 * check the layout of the converter matrix.
 */
#include "Interfaces/Foundation/Encoding/LegacyConvert.hpp"

#include <gtest/gtest.h>

#include "common/HexTestSupport.hpp"

#include <string>
#include <vector>

namespace {

using namespace support::legacy;

struct Converted {
  int result;
  std::string out;
  std::size_t consumed;
};

// Encodings are given by number and resolved with get_legacy_encoding. On a failed conversion the
// returned text is whatever was written before the stop, so callers can check partial output too.
Converted convert(int src, const std::string& in, int dst, std::size_t size, bool terminate = false) {
  std::string buffer(size + 8, '\x5A');  // guard bytes behind the target
  // The preset 99 exceeds the 16-byte targets and the inputs of the example table, so a count the
  // converter leaves unset there fails the range checks below.
  std::size_t written = 99;
  std::size_t consumed = 99;
  const int r = sp78convertString(get_legacy_encoding(dst), buffer.data(), size, &written, terminate,
                                  get_legacy_encoding(src), in.data(), in.size(), &consumed);
  EXPECT_EQ(buffer.substr(size), std::string(8, '\x5A')) << "wrote past the target";
  EXPECT_LE(written, size);
  EXPECT_LE(consumed, in.size());
  return {r, buffer.substr(0, written), consumed};
}

using test_support::hex;

struct TruthRow {
  int src;
  std::string in;
  int dst;
  int result;
  std::string out;
};

const std::vector<TruthRow>& truth() {
  static const std::vector<TruthRow> rows = {
#include "conversion_truth.inc"
  };
  return rows;
}

// Every pair of encodings against bytes computed by Python's codecs.
TEST(LegacyConvert, MatchesIndependentCodecs) {
  // An empty or truncated include would let the loop pass without testing anything, so the size is
  // checked first.
  ASSERT_GT(truth().size(), 400u);
  for (const TruthRow& row : truth()) {
    SCOPED_TRACE(std::to_string(row.src) + " -> " + std::to_string(row.dst) + ": " + hex(row.in));
    const Converted c = convert(row.src, row.in, row.dst, 256);
    EXPECT_EQ(c.result, row.result);
    EXPECT_EQ(hex(c.out), hex(row.out));
    // Rows that expect an error compare only the code and the output here; their consumed count is
    // not part of the table.
    if (row.result == 0) {
      EXPECT_EQ(c.consumed, row.in.size());
    }
  }
}

// Into every smaller target: a prefix of the full output, stopped before the
// first character that does not fit, and consumed covers exactly the
// characters written.
TEST(LegacyConvert, ShortTargetsStopOnWholeCharacters) {
  for (const TruthRow& row : truth()) {
    // Failing rows have no full output to cut, and an empty output has no smaller target to try.
    if (row.result != 0 || row.out.empty()) continue;
    SCOPED_TRACE(std::to_string(row.src) + " -> " + std::to_string(row.dst) + ": " + hex(row.in));
    for (std::size_t size = 1; size < row.out.size(); ++size) {
      const Converted c = convert(row.src, row.in, row.dst, size);
      ASSERT_EQ(c.result, sp78_TargetExhausted) << size;
      ASSERT_EQ(c.out, row.out.substr(0, c.out.size())) << size;
      // The longest character written is a CESU-8 surrogate pair of 6 bytes, so a correct stop
      // leaves at most 5 bytes free. With size 5 and such a pair first, nothing is written and 0 +
      // 6 > 5 still holds.
      ASSERT_GT(c.out.size() + 6, size) << "stopped early at " << size;
      // Converting just the consumed part again must succeed and give the same bytes. This proves
      // that consumed ends on a character boundary and matches the output, neither running ahead
      // of it nor lagging behind.
      const Converted again = convert(row.src, row.in.substr(0, c.consumed), row.dst, 256);
      ASSERT_EQ(again.result, 0);
      ASSERT_EQ(again.out, c.out) << size;
    }
  }
}

// One conversion with its expected outcome. For failures, out and consumed describe the part
// finished before the stop, and out includes the terminator when one was written.
struct Case {
  const char* name;
  int src;
  std::string in;
  int dst;
  std::size_t size;
  bool terminate;
  int result;
  std::string out;
  std::size_t consumed;
};

TEST(LegacyConvert, ExamplesAndMalformedInput) {
  using S = std::string;
  // Texts with embedded zeros carry an explicit length, since std::string would otherwise stop at
  // the first one. In "4-byte into one free unit", the letter a fills 2 of the 4 target bytes; the
  // next character needs a 4-byte surrogate pair and only 2 are left, so the result is 3 with 2
  // bytes written and 1 consumed.
  const Case cases[] = {
      {"latin-1 to utf-8", 1, S("\x41\x62\xE9"), 4, 16, false, 0, S("\x41\x62\xC3\xA9"), 3},
      {"utf-8 to latin-1", 4, S("\x41\x62\xC3\xA9"), 1, 16, false, 0, S("\x41\x62\xE9"), 4},
      {"euro to latin-1", 4, S("\xE2\x82\xAC"), 1, 16, false, 0, S("?"), 3},
      {"utf-8 to cesu-8", 4, S("\xF0\x9F\x98\x80"), 5, 16, false, 0, S("\xED\xA0\xBD\xED\xB8\x80"), 4},
      {"cesu-8 to utf-8", 5, S("\xED\xA0\xBD\xED\xB8\x80"), 4, 16, false, 0, S("\xF0\x9F\x98\x80"), 6},
      {"utf-8 to ucs-2", 4, S("\xF0\x9F\x98\x80"), 2, 16, false, 0, S("\xD8\x3D\xDE\x00", 4), 4},
      {"ucs-2 to latin-1", 2, S("\x00\x41\x00\xE9\x4E\x2D", 6), 1, 16, false, 0, S("\x41\xE9\x3F"), 6},
      {"ucs-2 pair to one ?", 2, S("\xD8\x3D\xDE\x00", 4), 1, 16, false, 0, S("?"), 4},
      {"cut lead byte", 4, S("ab\xE2"), 2, 16, false, 1, S("\x00\x61\x00\x62", 4), 2},
      {"cut lead byte, terminated", 4, S("ab\xE2"), 1, 16, true, 1, S("ab\0", 3), 2},
      {"4-byte into one free unit", 4, S("a\xF0\x9F\x98\x80"), 3, 4, false, 3, S("a\0", 2), 1},
      {"pair into one free unit", 5, S("a\xED\xA0\xBD\xED\xB8\x80"), 3, 4, false, 3, S("a\0", 2), 1},
      {"ucs-2 le to ucs-4 be", 3, S("a\0", 2), 8, 16, false, 6, S(), 0},
      {"ucs-4 to latin-1", 8, S("\0\0\0a", 4), 1, 16, false, 5, S(), 0},
      {"ucs-4 to itself", 9, S("a\0\0\0", 4), 9, 16, false, 5, S(), 0},
      {"ucs-2 surrogate to ucs-4", 3, S("a\0\x00\xDC", 4), 9, 16, false, 5, S("a\0\0\0", 4), 2},
      {"ucs-4 above ffff to ucs-2", 8, S("\0\0\0a\0\x01\0\0", 8), 2, 16, false, 5, S("\0a", 2), 4},
      {"terminator already there", 1, S("ab\0", 3), 1, 16, true, 0, S("ab\0", 3), 3},
      {"terminator does not fit", 1, S("ab"), 1, 2, true, 4, S("ab"), 2},
      {"ucs-2 terminator", 1, S("a"), 3, 4, true, 0, S("a\0\0\0", 4), 1},
      // A pair that does not fit whole stays in the source, copied or swapped.
      {"ucs-2 copy keeps a pair whole", 2, S("\0a\xD8\x3D\xDE\x00", 6), 2, 4, false, 3, S("\0a", 2), 2},
      {"ucs-2 swap keeps a pair whole", 3, S("a\0\x3D\xD8\x00\xDE", 6), 2, 4, false, 3, S("\0a", 2), 2},
      // Malformed input is refused where it stands, never passed on.
      {"overlong 2-byte", 4, S("a\xC0\x80"), 3, 16, false, 2, S("a\0", 2), 1},
      {"overlong 3-byte", 4, S("\xE0\x80\xAF"), 5, 16, false, 2, S(), 0},
      {"surrogate in utf-8", 4, S("\xED\xA0\x80"), 5, 16, false, 2, S(), 0},
      {"above 10ffff", 4, S("\xF4\x90\x80\x80"), 9, 16, false, 2, S(), 0},
      {"5-byte form", 4, S("\xF8\x88\x80\x80\x80"), 5, 16, false, 2, S(), 0},
      {"stray continuation", 4, S("A\x80"), 1, 16, false, 2, S("A"), 1},
      {"bad continuation", 4, S("\xC3\x41"), 1, 16, false, 2, S(), 0},
      {"utf-8 copy checked", 4, S("ok\xFF"), 4, 16, false, 2, S("ok"), 2},
      {"cesu-8 copy checked", 5, S("\xED\xB0\x80"), 5, 16, false, 2, S(), 0},
      {"cesu-8 lone low", 5, S("x\xED\xB8\x80"), 4, 16, false, 2, S("x"), 1},
      {"cesu-8 high then letter", 5,
       S("\xED\xA0\xBD"
         "a"),
       4, 16, false, 2, S(), 0},
      {"cesu-8 high at end", 5, S("a\xED\xA0\xBD"), 4, 16, true, 1, S("a"), 1},
      {"cesu-8 pair cut", 5, S("\xED\xA0\xBD\xED\xB8"), 4, 16, false, 1, S(), 0},
      {"cesu-8 4-byte form", 5, S("\xF0\x9F\x98\x80"), 4, 16, false, 2, S(), 0},
      {"cesu-8 overlong", 5, S("\xC1\x81"), 1, 16, false, 2, S(), 0},
      {"ucs-2 lone low", 2, S("\x00\x61\xDC\x00", 4), 4, 16, false, 2, S("a"), 2},
      {"ucs-2 high then letter", 3, S("\x3D\xD8\x61\x00", 4), 5, 16, false, 2, S(), 0},
      {"ucs-2 high at end", 3, S("a\0\x3D\xD8", 4), 4, 16, false, 1, S("a"), 2},
      {"ucs-2 odd byte", 3, S("a\0b", 3), 4, 16, false, 1, S("a"), 2},
      {"ucs-4 above 10ffff", 9, S("a\0\0\0\0\0\x11\0", 8), 4, 16, false, 2, S("a"), 4},
      {"ucs-4 surrogate", 8, S("\0\0\xD8\0", 4), 5, 16, false, 2, S(), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Converted c = convert(k.src, k.in, k.dst, k.size, k.terminate);
    EXPECT_EQ(c.result, k.result);
    // Compared as hex so that a failure shows zeros and control bytes legibly.
    EXPECT_EQ(hex(c.out), hex(k.out));
    EXPECT_EQ(c.consumed, k.consumed);
  }
}

TEST(LegacyConvert, EntryChecksItsArguments) {
  char out[8];
  // Both counters start at 5 so that the zeros expected after the first call must come from the
  // function.
  std::size_t written = 5;
  std::size_t consumed = 5;
  EXPECT_EQ(sp78convertString(sp77encodingUTF8, out, 0, &written, false, sp77encodingAscii, "a", 1, &consumed),
            sp78_TargetExhausted);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(consumed, 0u);
  // The consumed pointer is mandatory, even for a caller with no interest in the count.
  EXPECT_EQ(sp78convertString(sp77encodingUTF8, out, 8, &written, false, sp77encodingAscii, "a", 1, nullptr),
            sp78_NullArgument);
  // A null source is refused here because its length is 1; the last call of this test passes null
  // with length 0 and succeeds.
  EXPECT_EQ(sp78convertString(sp77encodingUTF8, out, 8, &written, false, sp77encodingAscii, nullptr, 1, &consumed),
            sp78_NullArgument);
  EXPECT_EQ(sp78convertString(nullptr, out, 8, &written, false, sp77encodingAscii, "a", 1, &consumed),
            sp78_NullArgument);
  // The forged descriptor is a copy, so the shared UTF-8 one stays intact. Clearing its class
  // pointer is enough to have it rejected, with a separate code for the source and the target
  // position.
  tsp77encoding forged = *sp77encodingUTF8;
  forged.encodingClass = nullptr;
  EXPECT_EQ(sp78convertString(sp77encodingUTF8, out, 8, &written, false, &forged, "a", 1, &consumed),
            sp78_BadSourceEncoding);
  EXPECT_EQ(sp78convertString(&forged, out, 8, &written, false, sp77encodingUTF8, "a", 1, &consumed),
            sp78_BadTargetEncoding);
  // An empty source still gets its terminator.
  EXPECT_EQ(sp78convertString(sp77encodingUCS2, out, 8, &written, true, sp77encodingAscii, nullptr, 0, &consumed),
            sp78_Ok);
  // The terminator takes the width of the target encoding, so UCS-2 writes two zero bytes.
  EXPECT_EQ(written, 2u);
}

TEST(LegacyConvert, MatrixIndexFollowsTheLegacyType) {
  // These positions are the row and column numbers of sp78Converter and differ from the numbers
  // get_legacy_encoding takes: CESU-8 is 5 there but 6 here. Reordering one side without the other
  // would pick the wrong converter.
  const tsp77encoding* order[7] = {sp77encodingAscii, sp77encodingUCS2, sp77encodingUCS2Swapped,
                                   sp77encodingUTF8,  sp77encodingUCS4, sp77encodingUCS4Swapped,
                                   sp77encodingCESU8};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(sp78getConvertFuncIndex(order[i]), i);
  // The result -1 must be tested before it is used as an index.
  EXPECT_EQ(sp78getConvertFuncIndex(nullptr), -1);
  // The first index is the source and the second the target; checking both directions catches a
  // transposed matrix.
  EXPECT_EQ(sp78Converter[3][6], &sp78_CallFromUTF8toCESU8);
  EXPECT_EQ(sp78Converter[6][3], &sp78_CallFromCESU8toUTF8);
}

}  // namespace
