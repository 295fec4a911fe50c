/*
 * Exercises the step that picks a converter by type code, host type and data format version, along
 * with the errors it raises and the helper that measures what a read delivered. The first tests
 * pin down which pairs are accepted and check that a converter looked up once acts like the
 * dispatch made for every value. The next ones check error texts, codes and the hand-over to a
 * caller's error object. The last ones follow a reader with a small buffer: convert a piece, count
 * the characters delivered, move the position forward by that count and repeat until the value is
 * no longer truncated.
 */
#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"

#include <gtest/gtest.h>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

// One pair of wire type and host type, with the error the dispatch must raise for it or none.
struct DispatchCase {
  const char* what;
  int typeCode;
  // The data format version changes the outcome for some type codes: code 55 is handled as
  // NVARCHAR in version 3 and may go into BINARY, but version 4 refuses that host.
  int version;
  VELQOR_HostType host;
  ErrorCode expected;  // ERR_UNKNOWN_ERROR: converted without error
  const char* text;    // expected message, when an error
};

// Value bytes that every tested character or binary converter accepts.
const Bytes SmallValue = {2, '4', '2'};

TEST(DataConversion, DispatchAcceptsAndRefusesPairs) {
  const DispatchCase cases[] = {
      {"NVARCHAR into GUID", 11, 8, VELQOR_HOSTTYPE_GUID, ERR_INVALID_HOST_TYPE,
       "Invalid host type (GUID) for parameter (1)"},
      {"NVARCHAR into BLOB", 11, 8, VELQOR_HOSTTYPE_BLOB, ERR_INVALID_HOST_TYPE,
       "Invalid host type (BLOB) for parameter (1)"},
      {"ALPHANUM v3 as NVARCHAR", 55, 3, VELQOR_HOSTTYPE_BINARY, ERR_UNKNOWN_ERROR, nullptr},
      {"ALPHANUM v4 into UINT4", 55, 4, VELQOR_HOSTTYPE_UINT4, ERR_INVALID_HOST_TYPE,
       "Invalid host type (UINT4) for parameter (1)"},
      {"ALPHANUM v4 into BINARY", 55, 4, VELQOR_HOSTTYPE_BINARY, ERR_INVALID_HOST_TYPE,
       "Invalid host type (BINARY) for parameter (1)"},
      {"TARQSTRUCT into UTF8", 49, 8, VELQOR_HOSTTYPE_UTF8, ERR_INVALID_HOST_TYPE,
       "Invalid host type (UTF8) for parameter (1)"},
      {"TARQSTRUCT into ASCII", 49, 8, VELQOR_HOSTTYPE_ASCII, ERR_UNKNOWN_ERROR, nullptr},
      {"VARBINARY into UINT1", 13, 8, VELQOR_HOSTTYPE_UINT1, ERR_INVALID_HOST_TYPE,
       "Invalid host type (UINT1) for parameter (1)"},
      {"GEOMETRY into UCS4 LE", 74, 8, VELQOR_HOSTTYPE_UCS4_LE, ERR_UNKNOWN_ERROR, nullptr},
      {"TIMESTAMP into host 33", 16, 8, VELQOR_HOSTTYPE_ASCII_7BIT, ERR_INVALID_HOST_TYPE,
       "Invalid host type (UNKNOWN) for parameter (1)"},
      {"DATE v3 into TIME", 14, 3, VELQOR_HOSTTYPE_TIME, ERR_INVALID_HOST_TYPE,
       "Invalid host type (TIME) for parameter (1)"},
      {"TIME v3 into DATE", 15, 3, VELQOR_HOSTTYPE_DATE, ERR_INVALID_HOST_TYPE,
       "Invalid host type (DATE) for parameter (1)"},
      {"REAL into PACKED(15,3)", 6, 8, VELQOR_HOSTTYPE_QUV_PACKED_15_3, ERR_INVALID_HOST_TYPE,
       "Invalid host type (PACKED(15,3)) for parameter (1)"},
      {"TIME_TZ into ASCII", 17, 8, VELQOR_HOSTTYPE_ASCII, ERR_INVALID_HOST_TYPE,
       "Invalid host type (ASCII) for parameter (1)"},
      {"CLOB into ASCII", 25, 8, VELQOR_HOSTTYPE_ASCII, ERR_INVALID_HOST_TYPE,
       "Invalid host type (ASCII) for parameter (1)"},
      {"code 0x8B into ASCII", 0x8B, 8, VELQOR_HOSTTYPE_ASCII, ERR_INVALID_HOST_TYPE,
       "Invalid host type (ASCII) for parameter (1)"},
      {"BINARY into host 200", 12, 8, static_cast<VELQOR_HostType>(200), ERR_INVALID_HOST_TYPE,
       "Invalid host type (UNKNOWN) for parameter (1)"},
      {"INT into PACKED(15,3)", 3, 8, VELQOR_HOSTTYPE_QUV_PACKED_15_3, ERR_INVALID_HOST_TYPE,
       "Invalid host type (PACKED(15,3)) for parameter (1)"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionOptions options = optionsFor(c.typeCode, c.host);
    // Replaces the version 8 that optionsFor fills in.
    options.dataFormatVersion = c.version;
    Outcome out;
    // A buffer of 16 is just enough for the widest accepted case: two bytes become four
    // hexadecimal digits of 4 bytes each in UCS-4, with no NUL asked for. A smaller one would turn
    // the expected VELQOR_OK into a truncation.
    const Raised raised = raisedBy([&] { out = convert(c.typeCode, SmallValue, c.host, 16, options); });
    EXPECT_EQ(raised.code, c.expected);
    if (c.text != nullptr) {
      EXPECT_EQ(raised.text, c.text);
      EXPECT_EQ(raised.rc, VELQOR_NOT_OK);
      EXPECT_EQ(out.indicator, -99);
    } else {
      EXPECT_EQ(out.rc, VELQOR_OK);
    }
  }
}

// The converter chosen once for a column does what the dispatch does for
// every value: same code, indicator, buffer bytes or error. The wire bytes
// read as a length prefix 2 and "\u00e9" in UTF-8 (which sets the character
// hosts apart), as a present integer, decimal or fixed value, or as ticks.
TEST(DataConversion, ChosenConverterMatchesTheDispatch) {
  struct Case {
    int typeCode;
    int version;
    VELQOR_HostType host;
    // Also false for pairs the dispatch refuses, such as INT into PACKED(15,3) in the table above.
    bool chosen;  // false: the pair takes the general path
  };
  const Case cases[] = {
      {11, 8, VELQOR_HOSTTYPE_UTF8, true},
      {8, 8, VELQOR_HOSTTYPE_UCS2_LE, true},
      {55, 3, VELQOR_HOSTTYPE_BINARY, true},
      {55, 4, VELQOR_HOSTTYPE_ASCII, false},
      {3, 8, VELQOR_HOSTTYPE_INT4, true},
      {4, 8, VELQOR_HOSTTYPE_UTF8, true},
      {1, 8, VELQOR_HOSTTYPE_DOUBLE, true},
      {4, 8, VELQOR_HOSTTYPE_QUV_PACKED_15_3, false},
      {3, 8, VELQOR_HOSTTYPE_QUV_PACKED_15_3, false},
      {5, 8, VELQOR_HOSTTYPE_ASCII, true},
      {5, 8, VELQOR_HOSTTYPE_CESU8, true},
      {81, 8, VELQOR_HOSTTYPE_UTF8, true},
      {76, 8, VELQOR_HOSTTYPE_INT8, true},
      {61, 8, VELQOR_HOSTTYPE_TIMESTAMP, true},
      {61, 8, VELQOR_HOSTTYPE_ASCII_7BIT, true},
      {62, 8, VELQOR_HOSTTYPE_UCS2_BE, true},
      {61, 8, VELQOR_HOSTTYPE_GUID, false},
      {7, 8, VELQOR_HOSTTYPE_ASCII, false},
      {11, 8, VELQOR_HOSTTYPE_INT4, false},
      {14, 3, VELQOR_HOSTTYPE_DATE, false},
  };
  Bytes wire = {2, 0xC3, 0xA9};
  // The zeros behind the three leading bytes give types of fixed width enough bytes to read.
  wire.resize(24, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.typeCode << " v" << c.version << " host " << int(c.host));
    ConversionOptions options = optionsFor(c.typeCode, c.host, true);
    options.dataFormatVersion = c.version;
    // The lookup needs the complete options, because the version in them helps decide whether a
    // converter is found: code 55 gets one in version 3 for BINARY but none in version 4 for
    // ASCII.
    const DataConversion::Converter converter = DataConversion::findConverter(
        static_cast<Communication::Protocol::DataTypeCodeEnum>(c.typeCode), c.host, options);
    // Must be an ASSERT: if a converter were unexpectedly missing or present, the comparison below
    // would have no meaning, so the test ends here.
    ASSERT_EQ(converter != nullptr, c.chosen);
    if (converter == nullptr) {
      continue;
    }
    Outcome expected;
    const Raised expectedRaise = raisedBy([&] { expected = convert(c.typeCode, wire, c.host, 40, options); });
    Outcome actual;
    // Same size and same 0xEE fill as convert uses, so that bytes neither path writes compare
    // equal too.
    actual.buffer.assign(40, 0xEE);
    const Raised actualRaise = raisedBy([&] {
      DatabaseValue value;
      value.data = wire.data();
      HostValue host;
      host.data = actual.buffer.data();
      host.size = 40;
      host.lengthIndicator = &actual.indicator;
      // Calls the converter directly, without the dispatch, on the same wire bytes and options.
      actual.rc = converter(value, host, options);
    });
    EXPECT_EQ(actualRaise.code, expectedRaise.code);
    EXPECT_EQ(actual.rc, expected.rc);
    EXPECT_EQ(actual.indicator, expected.indicator);
    EXPECT_EQ(actual.buffer, expected.buffer);
    // Two equal errors would satisfy the comparisons above, so this makes sure that the pair
    // really was converted.
    EXPECT_EQ(expectedRaise.code, ERR_UNKNOWN_ERROR);
  }
}

TEST(DataConversion, InvalidHostTypeCarriesItsTableRow) {
  ConversionOptions options = optionsFor(11, VELQOR_HOSTTYPE_GUID);
  // Differs from the column 1 of optionsFor, which shows that the number in the message is taken
  // from the options.
  options.columnIndex = 2;
  const Raised raised = raisedBy([&] { convert(11, SmallValue, VELQOR_HOSTTYPE_GUID, 16, options); });
  EXPECT_EQ(raised.code, ERR_INVALID_HOST_TYPE);
  // The native code is a number separate from the ErrorCode value, and both travel with the
  // exception.
  EXPECT_EQ(raised.native, -10301);
  EXPECT_EQ(raised.text, "Invalid host type (GUID) for parameter (2)");
}

TEST(DataConversion, ExceptionFormsFormatTheirArguments) {
  ConversionOptions options = optionsFor(11, VELQOR_HOSTTYPE_UINT1);
  // The last argument selects the return code: true gives VELQOR_OVERFLOW, false gives the general
  // VELQOR_NOT_OK, as the second exception below shows.
  OutputConversionException overflow(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_VALUE, options, "300", true);
  EXPECT_EQ(overflow.getReturnCode(), VELQOR_OVERFLOW);
  EXPECT_STREQ(overflow.getErrorText(),
               "Numeric overflow for parameter/column (1) source type NVARCHAR, target type UINT1, value '300'");
  EXPECT_EQ(overflow.getNativeErrorCode(), -10811);

  // Longer than the 64 characters an exception keeps of the value. Of the 80 digits the first 64
  // appear, both in getValueText and between the quotes of the message.
  const std::string longText(80, '9');
  OutputConversionException cut(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_VALUE, options, longText.c_str(), false);
  EXPECT_EQ(cut.getReturnCode(), VELQOR_NOT_OK);
  EXPECT_EQ(std::string(cut.getValueText()), longText.substr(0, 64));
  EXPECT_NE(std::string(cut.getErrorText()).find("'" + longText.substr(0, 64) + "'"), std::string::npos);

  // A null value text is allowed. It is reported as absent by hasValueText, and the message prints
  // the word unknown in its place.
  OutputConversionException unknown(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_VALUE, options, nullptr, true);
  EXPECT_FALSE(unknown.hasValueText());
  EXPECT_NE(std::string(unknown.getErrorText()).find("value 'unknown'"), std::string::npos);

  options = optionsFor(5, VELQOR_HOSTTYPE_DECFLOAT_INTEL);
  options.columnIndex = 3;
  // An integer as last argument selects the form that puts a length into the message, here 12.
  OutputConversionException length(__FILE__, __LINE__, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, options, 12);
  EXPECT_STREQ(length.getErrorText(), "Unsupported length 12 of decimal float parameter/column (3)");

  // This form carries no value and no length. The message takes just the column from the options;
  // the word DATE belongs to the error's own text, since the type code set above is 5.
  OutputConversionException columnOnly(__FILE__, __LINE__, ERR_ILLEGAL_DATE_VALUE, options, true);
  EXPECT_STREQ(columnOnly.getErrorText(), "Illegal DATE value for parameter/column (3)");

  // 0x83 is type code 3, INT, with the high bit set, and the message names it INT_NULL.
  options = optionsFor(0x83, VELQOR_HOSTTYPE_INT4);
  OutputConversionException nullType(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  EXPECT_STREQ(nullType.getErrorText(), "Conversion of parameter/column (1) from data type INT_NULL to INT4 failed");

  // Thrown and caught by its own type, the carried error intact.
  const Raised raised = raisedBy([&] { mion::tThrow(overflow); });
  EXPECT_EQ(raised.code, ERR_NUMERIC_OVERFLOW_VALUE);
  EXPECT_EQ(raised.rc, VELQOR_OVERFLOW);
  EXPECT_EQ(overflow.error_no(), 200400);
}

// What a result set does with a caught conversion error: its own error
// object becomes a copy of the carried one, and the carried code is returned.
TEST(DataConversion, CallerTakesOverTheCarriedError) {
  // Declared outside the try block, so it outlives the exception, whose carried error ends with
  // the handler. That is why assign has to make a copy.
  Error resultSetError(mion::allocator::internal_global_allocator());
  // Starts as success, so the check for VELQOR_NOT_OK fails if no exception arrives.
  VELQOR_Retcode rc = VELQOR_OK;
  try {
    ConversionOptions options = optionsFor(11, VELQOR_HOSTTYPE_GUID);
    options.columnIndex = 2;
    convert(11, SmallValue, VELQOR_HOSTTYPE_GUID, 16, options);
  } catch (const OutputConversionException& e) {
    resultSetError.assign(e.getError());
    rc = e.getReturnCode();
  }
  EXPECT_EQ(rc, VELQOR_NOT_OK);
  EXPECT_EQ(resultSetError.getErrorCount(), 1u);
  EXPECT_EQ(resultSetError.getErrorCode(), -10301);
  EXPECT_STREQ(resultSetError.getErrorText(), "Invalid host type (GUID) for parameter (2)");
}

// A filled host buffer with its indicator, and the number of read positions it should count as.
struct LengthCase {
  const char* what;
  VELQOR_HostType host;
  Bytes buffer;
  // For a truncated value this is the full length and can exceed the buffer, so it cannot serve as
  // the length delivered.
  std::int64_t indicator;
  bool terminate;
  // When set, the count is worked out from the buffer instead of the indicator. Ten bytes of UCS-2
  // are five characters, or four when one is given up for the NUL. When not set, an indicator of 6
  // means three characters.
  bool truncated;
  // Counted in read positions, not bytes: 61 c3 a9 is 2, and a supplementary character is 2
  // whether it takes four bytes or six. NULL and hosts that are not text or binary count 0.
  std::int64_t expected;
};

TEST(DataConversion, HostValueDataLengthCountsDeliveredCharacters) {
  const LengthCase cases[] = {
      {"UTF-8 a and e acute", VELQOR_HOSTTYPE_UTF8, fromHex("61c3a9"), 3, false, false, 2},
      // A supplementary character is two read positions, as the reader counts them.
      {"CESU-8 surrogate pair", VELQOR_HOSTTYPE_CESU8, fromHex("eda0bdedb880"), 6, false, false, 2},
      {"UTF-8 supplementary", VELQOR_HOSTTYPE_UTF8, fromHex("f09f9880"), 4, false, false, 2},
      {"UTF-8 cut, NUL before stale bytes", VELQOR_HOSTTYPE_UTF8, fromHex("6162006364"), 9, true, true, 2},
      {"CESU-8 pair in UTF-8 counts twice", VELQOR_HOSTTYPE_UTF8, fromHex("eda0bdedb880"), 6, false, false, 2},
      {"UCS-2 cut with NUL", VELQOR_HOSTTYPE_UCS2_LE, Bytes(10, 0x41), 40, true, true, 4},
      {"UCS-2 cut without NUL", VELQOR_HOSTTYPE_UCS2_BE, Bytes(10, 0x41), 40, false, true, 5},
      {"UCS-2 whole", VELQOR_HOSTTYPE_UCS2_BE, Bytes(10, 0x41), 6, false, false, 3},
      {"UCS-4 cut with NUL", VELQOR_HOSTTYPE_UCS4_LE, Bytes(12, 0x41), 40, true, true, 2},
      {"UCS-4 tiny cut with NUL", VELQOR_HOSTTYPE_UCS4_LE, Bytes(3, 0x41), 40, true, true, 0},
      {"ASCII cut with NUL", VELQOR_HOSTTYPE_ASCII, Bytes(5, 0x41), 9, true, true, 4},
      {"BINARY whole", VELQOR_HOSTTYPE_BINARY, Bytes(5, 0x41), 3, false, false, 3},
      {"NULL", VELQOR_HOSTTYPE_ASCII, Bytes(5, 0x41), -1, false, false, 0},
      {"other host", VELQOR_HOSTTYPE_INT4, Bytes(4, 0), 4, false, false, 0},
      {"indicator beyond the buffer", VELQOR_HOSTTYPE_UTF8, bytesOf("ab"), 1000, false, false, 2},
      {"cut sequence ends the walk", VELQOR_HOSTTYPE_UTF8, fromHex("61e282"), 3, false, false, 2},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the case's bytes and indicator, because HostValue needs pointers to data that is
    // not const.
    Bytes buffer = c.buffer;
    std::int64_t indicator = c.indicator;
    HostValue host{buffer.data(), std::int64_t(buffer.size()), &indicator};
    ConversionOptions options;
    options.nullTerminate = c.terminate;
    // The scan stays inside the buffer even when the indicator is larger: 1000 over the two bytes
    // of ab gives 2. In the UTF-8 row with a NUL it stops there, so the stale bytes 63 64 are not
    // counted.
    EXPECT_EQ(DataConversion::getHostValueDataLength(c.host, host, options, c.truncated), c.expected);
  }
}

// What a result set does with a position indicator: read pieces into a small
// buffer, advance by the characters delivered, and glue the pieces together.
TEST(DataConversion, PiecewiseReadsRebuildTheValue) {
  // Seven read positions in all, because the pair takes two. In UCS-2 that makes 14 bytes.
  const Bytes text = fromHex("78e697a5c3a9eda0bdedb8807961");  // x, CJK, e acute, a pair, y, a
  struct Case {
    VELQOR_HostType host;
    std::int64_t size;
    bool terminate;
    // Bytes per character in the host encoding, used to turn a character count back into bytes.
    int width;
  } cases[] = {{VELQOR_HOSTTYPE_UCS2_LE, 4, false, 2},
               {VELQOR_HOSTTYPE_UCS2_BE, 6, true, 2},
               {VELQOR_HOSTTYPE_ASCII, 2, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(hosttype_tostr(c.host));
    // The one-byte host gets a source without the CJK character and the pair, since those have no
    // one-byte form.
    const Bytes source = c.host == VELQOR_HOSTTYPE_ASCII ? fromHex("61c3a962636465") : text;
    // The reference result: the same value read at once into a buffer that is large enough.
    const Outcome whole = convert(11, withPrefix(source), c.host, 64, optionsFor(11, c.host));
    Bytes glued;
    // Read positions count from 1, so this is the beginning of the value.
    std::int64_t position = 1;
    VELQOR_Retcode rc = VELQOR_DATA_TRUNC;
    // The loop goes on as long as pieces are cut. The limit of 32 steps ends the test if a piece
    // delivers nothing and the position stops moving.
    for (int step = 0; step < 32 && rc == VELQOR_DATA_TRUNC; ++step) {
      const ConversionOptions options = optionsFor(11, c.host, c.terminate, position);
      Outcome piece = convert(11, withPrefix(source), c.host, c.size, options);
      rc = piece.rc;
      // Passes on the converter's own statement of what it wrote, as the indicator of a cut piece
      // tells the full length instead.
      HostValue h{piece.buffer.data(), c.size, &piece.indicator, piece.delivered};
      const std::int64_t chars = DataConversion::getHostValueDataLength(c.host, h, options, rc == VELQOR_DATA_TRUNC);
      // Copies the characters without the NUL. With 4 bytes of UCS-2 and no NUL a piece has two
      // characters, so the reads start at 1, 3, 5 and 7, and the pair is split between the second
      // and third piece.
      glued.insert(glued.end(), piece.buffer.begin(), piece.buffer.begin() + chars * c.width);
      position += chars;
    }
    // Still VELQOR_DATA_TRUNC here would mean that the steps ran out before the value ended.
    EXPECT_EQ(rc, VELQOR_OK);
    EXPECT_EQ(glued, Bytes(whole.buffer.begin(),
                           whole.buffer.begin() + whole.indicator * (c.host == VELQOR_HOSTTYPE_ASCII ? 1 : 1)));
  }
}

// Bytes of the first `positions` read positions of UTF-8 or CESU-8 text.
std::size_t bytesOfPositions(const Bytes& text, std::int64_t positions) {
  std::size_t at = 0;
  while (positions > 0 && at < text.size()) {
    const unsigned char lead = text[at];
    // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
    // three, otherwise four.
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    positions -= size == 4 ? 2 : 1;  // a CESU-8 pair is two 3-byte halves
    at += size;
  }
  return at;
}

// The same into UTF-8 and CESU-8, whose pieces end on whole characters and
// leave stale bytes behind them: the value tells how far a piece reached.
TEST(DataConversion, PiecewiseUtf8ReadsRebuildTheValue) {
  const Bytes text = fromHex("78e697a5c3a9eda0bdedb8807961");  // x, CJK, e acute, a pair, y, a
  for (VELQOR_HostType host : {VELQOR_HOSTTYPE_UTF8, VELQOR_HOSTTYPE_CESU8}) {
    // Seven bytes is the smallest size that holds a whole CESU-8 pair of six bytes plus a NUL.
    // With less, a terminated read could not get past the pair, as pieces end on whole characters.
    for (std::int64_t size : {7, 8, 9}) {
      for (bool terminate : {false, true}) {
        SCOPED_TRACE(testing::Message() << hosttype_tostr(host) << " size " << size << " terminate " << terminate);
        const Bytes wire = withPrefix(text);
        const Outcome whole = convert(11, wire, host, 64, optionsFor(11, host));
        Bytes glued;
        std::int64_t position = 1;
        VELQOR_Retcode rc = VELQOR_DATA_TRUNC;
        for (int step = 0; step < 32 && rc == VELQOR_DATA_TRUNC; ++step) {
          const ConversionOptions options = optionsFor(11, host, terminate, position);
          Outcome piece = convert(11, wire, host, size, options);
          rc = piece.rc;
          HostValue h{piece.buffer.data(), size, &piece.indicator};
          // No delivered count is put into h here. The wire value is handed over instead, so that
          // the count can be found from the source and the read position.
          const DatabaseValue value{wire.data(), std::uint32_t(wire.size())};
          const std::int64_t positions =
              DataConversion::getHostValueDataLength(host, h, options, rc == VELQOR_DATA_TRUNC, &value);
          // Positions are turned into bytes before copying, which leaves the stale tail of the
          // piece behind. For CESU-8 with size 7 and no NUL, the first piece is x, CJK and e
          // acute: 4 positions but 6 bytes, and the seventh byte is not taken.
          glued.insert(glued.end(), piece.buffer.begin(),
                       piece.buffer.begin() + std::ptrdiff_t(bytesOfPositions(piece.buffer, positions)));
          // Advances by positions, not bytes; after the 4 positions of that first piece the next
          // read starts at 5, on the pair.
          position += positions;
        }
        EXPECT_EQ(rc, VELQOR_OK);
        // The indicator of the whole read is its length in bytes, so it marks where the reference
        // text ends in the 64-byte buffer.
        EXPECT_EQ(glued, Bytes(whole.buffer.begin(), whole.buffer.begin() + whole.indicator));
      }
    }
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
