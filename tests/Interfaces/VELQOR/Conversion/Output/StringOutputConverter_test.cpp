/*
 * Checks how NVARCHAR and ALPHANUM text is re-encoded into each character host type and into
 * BINARY. Expected bytes come from a table of vectors in each encoding, and cutPoints works out
 * independently where a short buffer may end the text. The larger tests run every vector through
 * buffer sizes, terminator settings or read positions and compare return code, indicator,
 * delivered length and bytes. Smaller tables cover edge cases, long values, malformed input and
 * zero filling. Untouched bytes are recognised by the 0xEE fill.
 */
#include "Interfaces/VELQOR/Conversion/Output/StringOutputConverter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

constexpr int NVarChar = 11;

// One text in each encoding, written as hex. The cesu8 form is also the input: it gets a length
// prefix and becomes the wire value.
struct TextVector {
  const char* name;
  const char* cesu8;
  const char* ascii;  // null: not representable in one byte per character
  const char* utf8;
  const char* ucs2be;
  const char* ucs2le;
  const char* ucs4be;
  const char* ucs4le;
  // Serves as the indicator for ASCII hosts only; the other hosts report encoded bytes.
  int characters;
};

// The rows are included as plain initializers, so their values must follow the field order of
// TextVector. Moving a field without changing the data would pair texts with the wrong encoding.
const TextVector Vectors[] = {
#include "data/text_vectors.inc"
};

struct HostCase {
  VELQOR_HostType host;
  int width;  // bytes of one NUL character
};

// The order matters: ReadOffsetSkipsCharactersInEveryEncoding picks its hosts by index, with 1 for
// UTF8 and 3 and 4 for the two UCS-2 hosts.
const HostCase CharacterHosts[] = {{VELQOR_HOSTTYPE_ASCII, 1},   {VELQOR_HOSTTYPE_UTF8, 1},
                                   {VELQOR_HOSTTYPE_CESU8, 1},   {VELQOR_HOSTTYPE_UCS2_BE, 2},
                                   {VELQOR_HOSTTYPE_UCS2_LE, 2}, {VELQOR_HOSTTYPE_UCS4_BE, 4},
                                   {VELQOR_HOSTTYPE_UCS4_LE, 4}};

// A null result means the host cannot represent the text, and callers must test for it before
// decoding the hex. The default branch answers for UCS4_LE, so a host type outside CharacterHosts
// would silently get those bytes.
const char* expectedHex(const TextVector& v, VELQOR_HostType host) {
  switch (host) {
    case VELQOR_HOSTTYPE_ASCII:
      return v.ascii;
    case VELQOR_HOSTTYPE_UTF8:
      return v.utf8;
    case VELQOR_HOSTTYPE_CESU8:
      return v.cesu8;
    case VELQOR_HOSTTYPE_UCS2_BE:
      return v.ucs2be;
    case VELQOR_HOSTTYPE_UCS2_LE:
      return v.ucs2le;
    case VELQOR_HOSTTYPE_UCS4_BE:
      return v.ucs4be;
    default:
      return v.ucs4le;
  }
}

// Byte offsets at which the converter may cut the text in the host encoding:
// whole characters only, a surrogate pair's two units together.
std::vector<std::size_t> cutPoints(const Bytes& encoded, VELQOR_HostType host) {
  // Offset 0 is a valid cut even for an empty text. Callers rely on it: they step back one entry
  // from an upper_bound result, which needs at least one cut at or below any room.
  std::vector<std::size_t> cuts{0};
  if (host == VELQOR_HOSTTYPE_UTF8 || host == VELQOR_HOSTTYPE_CESU8) {
    // A position is a boundary at the end of the text or where the next byte is not a continuation
    // byte (10xxxxxx). For the CESU-8 pair ED A0 BD ED B8 80, position 3 starts a new sequence but
    // is dropped as the low half, which leaves the cuts 0 and 6.
    for (std::size_t i = 1; i <= encoded.size(); ++i) {
      const bool lead = i == encoded.size() || (encoded[i] & 0xC0) != 0x80;
      // A CESU-8 low surrogate sequence (ED B0..BF) belongs to the character before it.
      const bool lowHalf =
          host == VELQOR_HOSTTYPE_CESU8 && i + 1 < encoded.size() && encoded[i] == 0xED && encoded[i + 1] >= 0xB0;
      if (lead && !lowHalf) {
        cuts.push_back(i);
      }
    }
    return cuts;
  }
  // Depends on the order of the host type values: with UTF8 and CESU8 handled above and ASCII
  // tested first, anything up to UCS2_LE has two-byte units and the rest four.
  const std::size_t step = host == VELQOR_HOSTTYPE_ASCII ? 1 : host <= VELQOR_HOSTTYPE_UCS2_LE ? 2 : 4;
  for (std::size_t i = step; i <= encoded.size(); i += step) {
    if (step == 2) {
      // i is the end of a unit, so its high byte is two back in big endian and one back in little
      // endian. For D8 3D DE 00 in big endian, i = 2 finds D8 and is skipped, while i = 4 finds DE
      // and becomes a cut.
      const bool bigEndian = host == VELQOR_HOSTTYPE_UCS2_BE;
      const unsigned high = encoded[i - (bigEndian ? 2 : 1)];
      if (high >= 0xD8 && high <= 0xDB) {
        continue;  // behind a high surrogate
      }
    }
    cuts.push_back(i);
  }
  return cuts;
}

// The hosts whose converters tell how much of a cut value they wrote.
bool tellsDelivered(VELQOR_HostType host) {
  // For the remaining character hosts, CESU8 and both UCS-4 forms, the delivered length is
  // expected to stay at -1 even when the value is cut.
  return host == VELQOR_HOSTTYPE_ASCII || host == VELQOR_HOSTTYPE_UTF8 || host == VELQOR_HOSTTYPE_UCS2_BE ||
         host == VELQOR_HOSTTYPE_UCS2_LE;
}

// Length of the whole text without terminator, whatever the buffer could hold. The letter C3 A9
// counts 1 for ASCII, 2 for UTF8 and 2 for UCS-2.
std::int64_t fullIndicator(const TextVector& v, VELQOR_HostType host, const Bytes& encoded) {
  return host == VELQOR_HOSTTYPE_ASCII ? v.characters : std::int64_t(encoded.size());
}

TEST(StringOutputConverter, EveryHostEncodingMatchesPythonCodecs) {
  for (const TextVector& v : Vectors) {
    const Bytes wire = withPrefix(fromHex(v.cesu8));
    for (const HostCase& hc : CharacterHosts) {
      SCOPED_TRACE(std::string(v.name) + " into " + hosttype_tostr(hc.host));
      const char* hex = expectedHex(v, hc.host);
      if (hex == nullptr) {
        // Only ISO-8859-1 lacks characters: the refusal says so, and what reads the text.
        const Raised raised = raisedBy([&] { convert(NVarChar, wire, hc.host, 64, optionsFor(NVarChar, hc.host)); });
        EXPECT_EQ(raised.code, ERR_CONVERSION_FAILED_REASON);
        EXPECT_EQ(raised.text, std::string("Conversion of parameter/column (1) from data type NVARCHAR to ") +
                                   hosttype_tostr(hc.host) +
                                   " failed (text with characters outside ISO-8859-1: host type UTF8 reads it)");
        continue;
      }
      const Bytes expected = fromHex(hex);
      for (bool terminate : {false, true}) {
        // Eight spare bytes leave room for the widest terminator, four bytes, and for at least one
        // byte behind the text to inspect.
        const std::int64_t size = std::int64_t(expected.size()) + 8;
        const Outcome out = convert(NVarChar, wire, hc.host, size, optionsFor(NVarChar, hc.host, terminate));
        EXPECT_EQ(out.rc, VELQOR_OK);
        EXPECT_EQ(out.indicator, fullIndicator(v, hc.host, expected));
        Bytes head(out.buffer.begin(), out.buffer.begin() + std::ptrdiff_t(expected.size()));
        EXPECT_EQ(head, expected);
        // The first byte behind the text: zero if a terminator was asked for, otherwise still the
        // fill.
        const unsigned char after = out.buffer[expected.size()];
        EXPECT_EQ(after, terminate ? 0 : 0xEE);
      }
    }
  }
}

// Every buffer size from 0 to beyond the text, with and without terminator:
// whole characters only, the full length in the indicator, TRUNC when cut,
// and the bytes written of a cut value told beside it.
TEST(StringOutputConverter, TruncatesAtWholeCharactersInEveryEncoding) {
  for (const TextVector& v : Vectors) {
    const Bytes wire = withPrefix(fromHex(v.cesu8));
    for (const HostCase& hc : CharacterHosts) {
      const char* hex = expectedHex(v, hc.host);
      if (hex == nullptr) {
        continue;
      }
      const Bytes expected = fromHex(hex);
      const std::vector<std::size_t> cuts = cutPoints(expected, hc.host);
      for (bool terminate : {false, true}) {
        // Sizes run past the text by two units, so the range includes an exact fit without a
        // terminator, an exact fit with one, and a buffer with space to spare.
        for (std::int64_t size = 0; size <= std::int64_t(expected.size()) + 2 * hc.width; ++size) {
          SCOPED_TRACE(std::string(v.name) + " into " + hosttype_tostr(hc.host) + " size " + std::to_string(size) +
                       (terminate ? " terminated" : ""));
          const ConversionOptions options = optionsFor(NVarChar, hc.host, terminate);
          // Not even the terminator fits. The hosts differ here: CESU8 and UCS-4 raise an error,
          // while ASCII, UTF8 and UCS-2 report truncation and write nothing.
          const bool tooSmall = terminate && size < hc.width;
          if (tooSmall && (hc.host == VELQOR_HOSTTYPE_CESU8 || hc.host >= VELQOR_HOSTTYPE_UCS4_BE)) {
            EXPECT_EQ(raisedBy([&] { convert(NVarChar, wire, hc.host, size, options); }).code, ERR_CONVERSION_FAILED);
            continue;
          }
          const Outcome out = convert(NVarChar, wire, hc.host, size, options);
          if (tooSmall) {
            EXPECT_EQ(out.rc, VELQOR_DATA_TRUNC);
            EXPECT_TRUE(std::all_of(out.buffer.begin(), out.buffer.end(), [](unsigned char b) { return b == 0xEE; }));
            // UTF8 leaves the indicator at -99 in this case instead of storing a length; ASCII and
            // UCS-2 still give the full length.
            EXPECT_EQ(out.indicator, hc.host == VELQOR_HOSTTYPE_UTF8 ? -99 : fullIndicator(v, hc.host, expected));
            continue;
          }
          // Cannot wrap below zero, because sizes smaller than the terminator were handled above.
          const std::size_t room = std::size_t(size - (terminate ? hc.width : 0));
          // The largest cut that fits: upper_bound finds the first cut beyond the room, and the
          // entry before it is the answer. For 61 E2 82 AC in UTF8 the cuts are 0, 1 and 4; with
          // room for 3 bytes only 1 is delivered, the return code is VELQOR_DATA_TRUNC and the
          // indicator is still 4.
          const std::size_t delivered = *std::prev(std::upper_bound(cuts.begin(), cuts.end(), room));
          EXPECT_EQ(out.rc, delivered < expected.size() ? VELQOR_DATA_TRUNC : VELQOR_OK);
          EXPECT_EQ(out.indicator, fullIndicator(v, hc.host, expected));
          EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + std::ptrdiff_t(delivered), out.buffer.begin()));
          const bool cut = delivered < expected.size();
          // The delivered length is told only for a cut value, and then without the terminator; in
          // all other cases it is -1.
          EXPECT_EQ(out.delivered, cut && tellsDelivered(hc.host) ? std::int64_t(delivered) : -1);
          if (!terminate) {
            // Nothing behind the characters written.
            EXPECT_TRUE(std::all_of(out.buffer.begin() + std::ptrdiff_t(delivered), out.buffer.end(),
                                    [](unsigned char b) { return b == 0xEE; }));
          }
          // The terminator follows the last whole character directly, not the end of the buffer,
          // and must be as wide as one unit of the host.
          if (terminate) {
            for (int i = 0; i < hc.width; ++i) {
              EXPECT_EQ(out.buffer[delivered + std::size_t(i)], 0);
            }
          }
        }
      }
    }
  }
}

// A read from position k delivers what the conversion of the text behind the
// (k-1)-th sequence delivers from the start.
TEST(StringOutputConverter, ReadOffsetSkipsCharactersInEveryEncoding) {
  for (const TextVector& v : Vectors) {
    const Bytes cesu = fromHex(v.cesu8);
    const Bytes wire = withPrefix(cesu);
    // For C3 A9 62 this holds 0, 2 and 3. Each half of a CESU-8 surrogate pair is a sequence of
    // its own, so a pair takes up two read positions.
    std::vector<std::size_t> starts;  // byte offset of each sequence, then the end
    for (std::size_t i = 0; i < cesu.size(); ++i) {
      if ((cesu[i] & 0xC0) != 0x80) {
        starts.push_back(i);
      }
    }
    starts.push_back(cesu.size());
    for (const HostCase& hc : {CharacterHosts[1], CharacterHosts[3], CharacterHosts[4]}) {
      // Positions count from 1, so position k begins at starts[k - 1]; with the offsets 0, 2 and
      // 3, k = 2 reads the tail from byte 2. Position 1 is the start of the text and needs no
      // comparison, and the final entry is only the end.
      for (std::size_t k = 2; k < starts.size(); ++k) {
        SCOPED_TRACE(std::string(v.name) + " into " + hosttype_tostr(hc.host) + " from " + std::to_string(k));
        const Bytes tail(cesu.begin() + std::ptrdiff_t(starts[k - 1]), cesu.end());
        // The tail begins with ED B0..BF, the low half of a pair. UCS-2 hosts are still compared
        // in this case, since they accept a single half as one unit.
        const bool splitsPair = !tail.empty() && tail[0] == 0xED && tail.size() > 1 && tail[1] >= 0xB0;
        if (splitsPair && hc.host == VELQOR_HOSTTYPE_UTF8) {
          continue;  // a lone low surrogate is malformed for UTF-8; tested apart
        }
        const Outcome piece =
            convert(NVarChar, wire, hc.host, 64, optionsFor(NVarChar, hc.host, false, std::int64_t(k)));
        const Outcome whole = convert(NVarChar, withPrefix(tail), hc.host, 64, optionsFor(NVarChar, hc.host));
        EXPECT_EQ(piece.rc, whole.rc);
        EXPECT_EQ(piece.indicator, whole.indicator);
        EXPECT_EQ(piece.buffer, whole.buffer);
      }
      // A position beyond the byte length of the text finds no data. The limit is in bytes
      // although positions count characters: behind a single two-byte character, position 2 still
      // succeeds with length 0 and only position 3 finds nothing. An empty text succeeds even
      // here.
      const Outcome behind =
          convert(NVarChar, wire, hc.host, 64, optionsFor(NVarChar, hc.host, false, std::int64_t(cesu.size()) + 1));
      EXPECT_EQ(behind.rc, cesu.empty() ? VELQOR_OK : VELQOR_NO_DATA_FOUND);
    }
  }
}

struct EdgeCase {
  const char* what;
  Bytes wire;
  VELQOR_HostType host;
  std::int64_t size;
  bool terminate;
  bool chop;
  // First character to read, counted from 1; 0 reads from the start as well.
  std::int64_t readOffset;
  VELQOR_Retcode rc;
  std::int64_t indicator;
  Bytes delivered;  // the leading bytes of the buffer
};

TEST(StringOutputConverter, EdgeCases) {
  const Bytes abc = withPrefix(bytesOf("abc"));
  const Bytes hello = withPrefix(bytesOf("hello"));
  const Bytes twoByte = withPrefix(fromHex("c3a9"));
  // A character outside ISO-8859-1 behind the cut is only counted: 31 31 E2 82 AC into 2 bytes
  // truncates with indicator 3 instead of raising. With a read offset the indicator covers the
  // text from there, so hello from 3 reports 3. Chopped blanks are not part of the length. A wire
  // value of FF is NULL. BINARY receives the CESU-8 bytes as they are, cut at any byte and without
  // a terminator, yet its read offset still counts characters.
  const EdgeCase cases[] = {
      {"abc into 3 bytes with NUL", abc, VELQOR_HOSTTYPE_ASCII, 3, true, false, 0, VELQOR_DATA_TRUNC, 3, {'a', 'b', 0}},
      {"abc into 4 bytes with NUL", abc, VELQOR_HOSTTYPE_ASCII, 4, true, false, 0, VELQOR_OK, 3, {'a', 'b', 'c', 0}},
      {"abc into no buffer", abc, VELQOR_HOSTTYPE_ASCII, 0, true, false, 0, VELQOR_DATA_TRUNC, 3, {}},
      {"euro only counted",
       withPrefix(fromHex("3131e282ac")),
       VELQOR_HOSTTYPE_ASCII,
       2,
       false,
       false,
       0,
       VELQOR_DATA_TRUNC,
       3,
       {'1', '1'}},
      {"chop blanks", withPrefix(bytesOf("ab  ")), VELQOR_HOSTTYPE_ASCII, 8, false, true, 0, VELQOR_OK, 2, {'a', 'b'}},
      {"chop counts characters",
       withPrefix(fromHex("61c3a92020")),
       VELQOR_HOSTTYPE_ASCII,
       1,
       false,
       true,
       0,
       VELQOR_DATA_TRUNC,
       2,
       {'a'}},
      {"hello from 3", hello, VELQOR_HOSTTYPE_ASCII, 2, false, false, 3, VELQOR_DATA_TRUNC, 3, {'l', 'l'}},
      {"hello from 6", hello, VELQOR_HOSTTYPE_ASCII, 2, false, false, 6, VELQOR_NO_DATA_FOUND, -99, {0xEE, 0xEE}},
      {"hello from 0", hello, VELQOR_HOSTTYPE_ASCII, 2, false, false, 0, VELQOR_DATA_TRUNC, 5, {'h', 'e'}},
      {"hello from 1", hello, VELQOR_HOSTTYPE_ASCII, 2, false, false, 1, VELQOR_DATA_TRUNC, 5, {'h', 'e'}},
      {"behind one 2-byte character", twoByte, VELQOR_HOSTTYPE_ASCII, 2, false, false, 2, VELQOR_OK, 0, {}},
      {"past one 2-byte character", twoByte, VELQOR_HOSTTYPE_ASCII, 2, false, false, 3, VELQOR_NO_DATA_FOUND, -99, {}},
      {"NULL", {0xFF}, VELQOR_HOSTTYPE_UCS2_LE, 4, true, false, 0, VELQOR_OK, -1, {0xEE, 0xEE, 0xEE, 0xEE}},
      {"CESU-8 into BINARY", withPrefix(fromHex("eda0bdedb880")), VELQOR_HOSTTYPE_BINARY, 4, true, false, 0,
       VELQOR_DATA_TRUNC, 6, fromHex("eda0bded")},
      {"BINARY from the second character",
       withPrefix(fromHex("c3a962")),
       VELQOR_HOSTTYPE_BINARY,
       4,
       false,
       false,
       2,
       VELQOR_OK,
       1,
       {'b', 0xEE}},
      {"UCS-2 terminator needs two bytes",
       abc,
       VELQOR_HOSTTYPE_UCS2_BE,
       1,
       true,
       false,
       0,
       VELQOR_DATA_TRUNC,
       6,
       {0xEE}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions options = optionsFor(NVarChar, c.host, c.terminate, c.readOffset);
    options.chopBlanks = c.chop;
    const Outcome out = convert(NVarChar, c.wire, c.host, c.size, options);
    EXPECT_EQ(out.rc, c.rc);
    EXPECT_EQ(out.indicator, c.indicator);
    // Stops the case here if the buffer is shorter than the expected bytes, because the comparison
    // below would read past its end.
    ASSERT_GE(out.buffer.size(), c.delivered.size());
    EXPECT_TRUE(std::equal(c.delivered.begin(), c.delivered.end(), out.buffer.begin()));
  }
}

// A leading run of ASCII goes over eight bytes at a time and is copied in
// moves of 4, 8 and 16 bytes: runs shorter than, as long as and longer than
// a word (and than the 32 bytes of the longest move), before a two-byte
// character, into every buffer size, deliver whole characters up to the
// buffer's room.
TEST(StringOutputConverter, LeadingAsciiRunsOfEveryLengthAroundAWord) {
  for (std::size_t run : {std::size_t(3), std::size_t(7), std::size_t(8), std::size_t(9), std::size_t(16),
                          std::size_t(17), std::size_t(33)}) {
    Bytes text;
    for (std::size_t i = 0; i < run; ++i) {
      text.push_back(static_cast<unsigned char>('a' + i % 26));
    }
    // The lambda appends to a copy, so text stays pure ASCII and each host can add its own form of
    // the last two characters.
    const Bytes wire = withPrefix([&] {
      Bytes cesu8 = text;
      cesu8.insert(cesu8.end(), {0xC3, 0xA9, 'z'});
      return cesu8;
    }());
    for (VELQOR_HostType host : {VELQOR_HOSTTYPE_ASCII, VELQOR_HOSTTYPE_UTF8}) {
      Bytes expected = text;
      if (host == VELQOR_HOSTTYPE_ASCII) {
        // The two-byte character is the single byte E9 in ISO-8859-1. The full length is therefore
        // run + 2 for ASCII and run + 3 for UTF8.
        expected.insert(expected.end(), {0xE9, 'z'});
      } else {
        expected.insert(expected.end(), {0xC3, 0xA9, 'z'});
      }
      const std::vector<std::size_t> cuts = cutPoints(expected, host);
      for (bool terminate : {false, true}) {
        // Starts at 1 so that the one-byte terminator fits at every size, and ends where the whole
        // text and its terminator fit.
        for (std::int64_t size = 1; size <= std::int64_t(expected.size()) + 1; ++size) {
          SCOPED_TRACE(std::to_string(run) + " into " + hosttype_tostr(host) + " size " + std::to_string(size) +
                       (terminate ? " terminated" : ""));
          const Outcome out = convert(NVarChar, wire, host, size, optionsFor(NVarChar, host, terminate));
          const std::size_t room = std::size_t(size - (terminate ? 1 : 0));
          // With a run of 3 the UTF8 cuts are 0, 1, 2, 3, 5 and 6. A terminated buffer of 5 has
          // room for 4, which would split the two-byte character, so 3 bytes are delivered and the
          // NUL sits at index 3.
          const std::size_t delivered = *std::prev(std::upper_bound(cuts.begin(), cuts.end(), room));
          EXPECT_EQ(out.rc, delivered < expected.size() ? VELQOR_DATA_TRUNC : VELQOR_OK);
          EXPECT_EQ(out.indicator, host == VELQOR_HOSTTYPE_ASCII ? std::int64_t(run + 2) : std::int64_t(run + 3));
          EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + std::ptrdiff_t(delivered), out.buffer.begin()));
          const bool cut = delivered < expected.size();
          EXPECT_EQ(out.delivered, cut && tellsDelivered(host) ? std::int64_t(delivered) : -1);
          if (!terminate) {
            // Nothing behind the characters written.
            EXPECT_TRUE(std::all_of(out.buffer.begin() + std::ptrdiff_t(delivered), out.buffer.end(),
                                    [](unsigned char b) { return b == 0xEE; }));
          }
          if (terminate) {
            EXPECT_EQ(out.buffer[delivered], 0);
          }
        }
      }
    }
  }
}

TEST(StringOutputConverter, LongValuesUseTheWidePrefixes) {
  // The top values of a single prefix byte are not lengths: FF is NULL and 248 is refused
  // elsewhere in these tests. 70000 is beyond 65535 and cannot be given in 16 bits either. The
  // buffer has exactly the size of the text, so one comparison covers all of it.
  for (std::size_t n : {std::size_t(246), std::size_t(70000)}) {
    const Bytes text(n, 'q');
    const Outcome out = convert(NVarChar, withPrefix(text), VELQOR_HOSTTYPE_ASCII, std::int64_t(n),
                                optionsFor(NVarChar, VELQOR_HOSTTYPE_ASCII));
    EXPECT_EQ(out.rc, VELQOR_OK);
    EXPECT_EQ(out.indicator, std::int64_t(n));
    EXPECT_EQ(out.buffer, text);
  }
}

TEST(StringOutputConverter, MalformedTextRaisesConversionFailed) {
  struct Malformed {
    const char* what;
    Bytes wire;
    // Not every fault is one for every host. Unpaired surrogates are listed only for UTF8 and
    // CESU8, since a UCS-2 host takes them unit by unit.
    std::vector<VELQOR_HostType> hosts;
  };
  const std::vector<VELQOR_HostType> all = {VELQOR_HOSTTYPE_ASCII,   VELQOR_HOSTTYPE_UTF8,    VELQOR_HOSTTYPE_CESU8,
                                            VELQOR_HOSTTYPE_UCS2_BE, VELQOR_HOSTTYPE_UCS2_LE, VELQOR_HOSTTYPE_UCS4_BE,
                                            VELQOR_HOSTTYPE_UCS4_LE};
  const Malformed cases[] = {
      {"continuation byte first", withPrefix(fromHex("80")), all},
      {"sequence passes the end", withPrefix(fromHex("61e282")), all},
      {"invalid length prefix", {248, 'a'}, all},
      {"lone low surrogate", withPrefix(fromHex("edb880")), {VELQOR_HOSTTYPE_UTF8, VELQOR_HOSTTYPE_CESU8}},
      {"high surrogate before ASCII", withPrefix(fromHex("eda0bd41")), {VELQOR_HOSTTYPE_UTF8, VELQOR_HOSTTYPE_CESU8}},
      {"four-byte sequence", withPrefix(fromHex("f09f9880")), {VELQOR_HOSTTYPE_UCS2_BE, VELQOR_HOSTTYPE_CESU8}},
  };
  for (const Malformed& c : cases) {
    for (VELQOR_HostType host : c.hosts) {
      SCOPED_TRACE(std::string(c.what) + " into " + hosttype_tostr(host));
      // 32 bytes are more than any of these texts needs, so truncation cannot end the conversion
      // before the malformed part is reached.
      const Raised raised = raisedBy([&] { convert(NVarChar, c.wire, host, 32, optionsFor(NVarChar, host)); });
      EXPECT_EQ(raised.code, ERR_CONVERSION_FAILED);
      // The exact text shows that no reason is appended in brackets, unlike the refusal of
      // characters outside ISO-8859-1, which also has another error code.
      EXPECT_EQ(raised.text, std::string("Conversion of parameter/column (1) from data type NVARCHAR to ") +
                                 hosttype_tostr(host) + " failed");
      EXPECT_EQ(raised.rc, VELQOR_NOT_OK);
    }
  }
}

TEST(StringOutputConverter, AlphanumNumericValuesAreZeroFilled) {
  constexpr int Alphanum = 55;
  // The first byte of an ALPHANUM value describes it. 0x86 is 0x80 for a numeric value plus the
  // width 6, so "42" is delivered as "000042"; 0x03 has no such bit and "A1" stays as it is, two
  // characters long.
  const Bytes numeric = withPrefix({0x86, '4', '2'});
  const Bytes plain = withPrefix({0x03, 'A', '1'});
  struct Case {
    Bytes wire;
    VELQOR_HostType host;
    std::int64_t indicator;
    Bytes delivered;
  } cases[] = {
      {numeric, VELQOR_HOSTTYPE_ASCII, 6, bytesOf("000042")},
      {numeric, VELQOR_HOSTTYPE_UTF8, 6, bytesOf("000042")},
      {numeric, VELQOR_HOSTTYPE_UCS2_BE, 12, fromHex("003000300030003000340032")},
      {plain, VELQOR_HOSTTYPE_UCS4_LE, 8, fromHex("4100000031000000")},
  };
  for (const Case& c : cases) {
    const Outcome out = convert(Alphanum, c.wire, c.host, 32, optionsFor(Alphanum, c.host));
    EXPECT_EQ(out.rc, VELQOR_OK);
    // The length includes the filled zeros and counts host bytes: six characters are 6 in ASCII
    // and UTF8 but 12 in UCS-2.
    EXPECT_EQ(out.indicator, c.indicator);
    EXPECT_TRUE(std::equal(c.delivered.begin(), c.delivered.end(), out.buffer.begin()));
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
