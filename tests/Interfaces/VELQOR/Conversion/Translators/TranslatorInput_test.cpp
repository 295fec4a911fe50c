// Parameter input of the translator base: the NULL type codes,
// row addressing of the dispatch and its refusals, CESU-8 text values and the
// trailing-blank check.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR::Conversion {
namespace {

using Communication::Protocol::ParametersPart;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::RawPart;
using Bytes = std::vector<unsigned char>;

// Stands in for the statement side: it supplies an allocator and settings, and stores errors
// instead of raising them, so a test can check the exact code and text.
class InputRecordingItem : public TranslatorHost {
 public:
  struct Entry {
    ErrorCode code;
    std::string text;
  };
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  TranslatorSettings getTranslatorSettings() const noexcept override {
    TranslatorSettings settings;
    settings.spatialTypes = 1;  // spatial parameters keep their own type code
    return settings;
  }
  bool expectsChoppedInput() const noexcept override { return chopExpected; }
  // The mode written here has to come back in the text of the trailing-blank error as SQLMODE:
  // INTERNAL.
  void getTrailingBlankHistory(TrailingBlankHistory& h) const noexcept override { std::strcpy(h.sqlMode, "INTERNAL"); }
  // The message is copied into a string, so the entry does not depend on the caller's buffer after
  // the call.
  void addClientError(ErrorCode code, std::int32_t, const char*, const char* message) noexcept override {
    errors.push_back({code, message});
  }
  bool chopExpected = false;
  std::vector<Entry> errors;
};

// A PARAMETERS part over its own buffer with `room` data bytes.
struct InputPartBuffer {
  // The storage is initialized before the part that points into it, as the declaration order of
  // the two members requires. The 0xEE fill makes bytes that were never written stand out, and the
  // size given to `Init` includes the 16 header bytes.
  explicit InputPartBuffer(unsigned room) : bytes(16 + room, 0xEE), part(reinterpret_cast<RawPart*>(bytes.data())) {
    part.Init(PartKindEnum::Parameters, 0, unsigned(bytes.size()));
  }
  // The current row's bytes so far.
  Bytes row() const { return Bytes(part.getWriteData(), part.getWriteData() + part.getRowOffset()); }
  Bytes committed() const { return Bytes(bytes.begin() + 16, bytes.begin() + 16 + part.getBufferLength()); }
  Bytes bytes;
  ParametersPart part;
};

// The descriptor carries no name, and the messages expected in these tests identify the parameter
// by its number.
ParameterMetaDataView inputParameter(unsigned char code, short length = 10) {
  ParameterMetaDataView view;
  view.descriptor.typeCode = code;
  view.descriptor.mode = 1;
  view.descriptor.nameOffset = Communication::Protocol::NoName;
  view.descriptor.length = length;
  return view;
}

TEST(ParameterInput, NullTypeCodes) {
  struct Case {
    unsigned char typeCode;
    VELQOR_HostType host;
    unsigned char expected;
  };
  // The high bit marks NULL and the low seven bits give a type, which need not be the parameter's
  // own. Parameter type 3 gives 0x81 when bound as INT4 but 0x87 as DOUBLE, and type 61 bound as
  // ASCII gives 0x90, which is 16 with the high bit set.
  const Case cases[] = {
      {3, VELQOR_HOSTTYPE_INT4, 0x81},        {3, VELQOR_HOSTTYPE_DOUBLE, 0x87},
      {7, VELQOR_HOSTTYPE_FLOAT, 0x86},       {13, VELQOR_HOSTTYPE_BINARY, 0x8C},
      {11, VELQOR_HOSTTYPE_ASCII, 0x8B},      {5, VELQOR_HOSTTYPE_DECIMAL, 0x85},
      {16, VELQOR_HOSTTYPE_DATE, 0x90},       {61, VELQOR_HOSTTYPE_ASCII, 0x90},
      {63, VELQOR_HOSTTYPE_ASCII, 0x8E},      {64, VELQOR_HOSTTYPE_UTF8, 0x8F},
      {74, VELQOR_HOSTTYPE_INT4, 0x8D},       {27, VELQOR_HOSTTYPE_BLOB, 0x9B},
      {25, VELQOR_HOSTTYPE_ASCII_CLOB, 0x99}, {26, VELQOR_HOSTTYPE_CESU8_CLOB, 0x9A},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number: type code 61 with host type h is shown as 61000 + h.
    SCOPED_TRACE(int(c.typeCode) * 1000 + int(c.host));
    InputRecordingItem item;
    Translator translator(1, 1, inputParameter(c.typeCode), item);
    std::int64_t indicator = Parameter::NullData;
    // The data address is null as well. The NULL indicator has to be looked at first, or these
    // bindings would be refused as null pointers.
    Parameter binding(c.host, nullptr, &indicator, 0, nullptr, false);
    InputPartBuffer buffer(16);
    ASSERT_EQ(translator.translateInput(buffer.part, binding, item, 0, 0, Parameter::NoScale, false), VELQOR_OK);
    EXPECT_EQ(buffer.row(), Bytes{c.expected});
    EXPECT_TRUE(item.errors.empty());
  }
  // A full part: nothing of the value stays.
  InputRecordingItem item;
  Translator translator(1, 1, inputParameter(3), item);
  std::int64_t indicator = Parameter::NullData;
  Parameter binding(VELQOR_HOSTTYPE_INT4, nullptr, &indicator, 0, nullptr, false);
  // With no room at all not even the single NULL byte fits. The caller gets a request for the next
  // packet and the row stays empty.
  InputPartBuffer full(0);
  EXPECT_EQ(translator.translateInput(full.part, binding, item, 0, 0, Parameter::NoScale, false), VELQOR_BUFFER_FULL);
  EXPECT_EQ(full.part.getRowOffset(), 0u);
}

// Records where the dispatch found each integer value.
class IntProbe : public Translator {
 public:
  using Translator::translateInput;
  using Translator::Translator;
  // Stores the value and writes nothing to the part, so any byte found in the row comes from the
  // dispatch itself.
  VELQOR_Retcode translateInput(Part&, TranslatorHost&, const int& value, WriteLOB*) override {
    seen.push_back(value);
    return VELQOR_OK;
  }
  std::vector<int> seen;
};

TEST(ParameterInput, RowAddressingColumnWiseRowWiseAndByAddress) {
  InputRecordingItem item;
  IntProbe probe(1, 1, inputParameter(3), item);
  InputPartBuffer buffer(64);

  int column[5] = {10, 11, 12, 13, 14};
  std::int64_t indicators[5] = {4, 4, 4, Parameter::NullData, 4};
  // A row size of 0 selects column-wise addressing: row 2 is read 2 * 4 bytes after the start of
  // the column, giving 12, and its indicator is the third entry of the indicator array.
  Parameter columnWise(VELQOR_HOSTTYPE_INT4, column, indicators, 4, nullptr, false);
  EXPECT_EQ(probe.translateInput(buffer.part, columnWise, item, 2, 0, Parameter::NoScale, false), VELQOR_OK);
  EXPECT_EQ(probe.translateInput(buffer.part, columnWise, item, 3, 0, Parameter::NoScale, false), VELQOR_OK);

  struct Row {
    std::int64_t indicator;
    int value;
    char filler[28];
  };
  // The indicator takes 8 bytes, the value 4 and the filler 28. A stride of 40 matches neither the
  // value nor the indicator size, so a mixed-up step would read a wrong value.
  static_assert(sizeof(Row) == 40);
  Row rows[4] = {};
  for (int r = 0; r < 4; ++r) rows[r] = {4, 100 + r, {}};
  // Both addresses point into row 0, and the row size given to the call moves them together: row 3
  // lies 120 bytes further on and holds 103.
  Parameter rowWise(VELQOR_HOSTTYPE_INT4, &rows[0].value, &rows[0].indicator, 4, nullptr, false);
  EXPECT_EQ(probe.translateInput(buffer.part, rowWise, item, 3, sizeof(Row), Parameter::NoScale, false), VELQOR_OK);

  int a = 7, b = 8;
  int* addresses[2] = {&a, &b};
  // The array holds pointers, so the step from row to row is the size of a pointer and not the 4
  // given as the value length. Row 1 leads to `b`, which is 8. Without an indicator the value
  // counts as present.
  Parameter byAddress(VELQOR_HOSTTYPE_INT4, addresses, nullptr, 4, nullptr, false);
  byAddress.setBoundByAddress(true, false);
  EXPECT_EQ(probe.translateInput(buffer.part, byAddress, item, 1, 0, Parameter::NoScale, false), VELQOR_OK);

  // Four of the calls succeed in turn but only three values arrive, because the NULL in row 3 of
  // the column is written by the dispatch and never reaches the typed overload.
  EXPECT_EQ(probe.seen, (std::vector<int>{12, 103, 8}));
  EXPECT_EQ(buffer.row(), Bytes{0x81});  // row 3 of the column was NULL
  EXPECT_TRUE(item.errors.empty());
}

TEST(ParameterInput, RefusalsOfTheDispatchAndTheBase) {
  struct Case {
    const char* name;
    VELQOR_HostType host;
    bool withData;
    std::int64_t indicator;
    ErrorCode expected;
    const char* text;
  };
  // The first five cases are stopped before any conversion. The last two have valid data and get
  // as far as the typed functions of the base class, which support no conversion. A null text
  // means that only the code is compared.
  const Case cases[] = {
      {"not bound", VELQOR_HOSTTYPE_NOT_SET, true, 4, ERR_PARAMETER_NOT_BOUND, "Parameter/Column (1) not bound."},
      {"typed value at null", VELQOR_HOSTTYPE_INT4, false, 4, ERR_PARAMETER_NULL_POINTER,
       "Parameter (1) contains null pointer"},
      {"text at null", VELQOR_HOSTTYPE_ASCII, false, 5, ERR_PARAMETER_NULL_POINTER,
       "Parameter (1) contains null pointer"},
      {"raw hex", VELQOR_HOSTTYPE_RAW_HEX, true, 4, ERR_INVALID_HOST_TYPE, "RAW HEX"},
      {"default", VELQOR_HOSTTYPE_INT4, true, Parameter::DefaultParameter, ERR_CONVERSION_NOT_SUPPORTED, nullptr},
      {"typed input in the base", VELQOR_HOSTTYPE_INT4, true, 4, ERR_CONVERSION_NOT_SUPPORTED, "INT4"},
      {"ascii in the base", VELQOR_HOSTTYPE_ASCII, true, 2, ERR_CONVERSION_NOT_SUPPORTED, "ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputRecordingItem item;
    Translator translator(1, 1, inputParameter(3), item);
    int value = 42;
    std::int64_t indicator = c.indicator;
    Parameter binding(c.host, c.withData ? &value : nullptr, &indicator, 4, nullptr, false);
    InputPartBuffer buffer(32);
    EXPECT_EQ(translator.translateInput(buffer.part, binding, item, 0, 0, Parameter::NoScale, false), VELQOR_NOT_OK);
    ASSERT_EQ(item.errors.size(), 1u);
    EXPECT_EQ(item.errors[0].code, c.expected);
    if (c.text != nullptr) {
      EXPECT_NE(item.errors[0].text.find(c.text), std::string::npos) << item.errors[0].text;
    }
    // A refused value leaves no bytes in the row, not even a type code.
    EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  }
  // An empty text at a null address is a value, not a null pointer.
  InputRecordingItem item;
  // The probe overrides only the integer overload, so text ends in the refusal of the base class.
  // Getting that error instead of the null pointer one shows that length 0 passed the address
  // check.
  IntProbe probe(1, 1, inputParameter(9), item);
  std::int64_t empty = 0;
  Parameter text(VELQOR_HOSTTYPE_ASCII, nullptr, &empty, 0, nullptr, false);
  InputPartBuffer buffer(32);
  EXPECT_EQ(probe.translateInput(buffer.part, text, item, 0, 0, Parameter::NoScale, false), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].code, ERR_CONVERSION_NOT_SUPPORTED);
}

TEST(CharacterData, TextBecomesOneCesu8StringValue) {
  struct Case {
    const char* name;
    VELQOR_HostType host;
    Bytes source;
    Bytes expected;
  };
  // Each expected value is the type code 29, the length in converted bytes, then the text. The
  // length follows the conversion: the single Latin-1 byte E9 becomes C3 A9 with length 2. Each
  // surrogate is encoded alone in three bytes, giving six, where UTF-8 would use four for the
  // pair.
  const Case cases[] = {
      {"ascii", VELQOR_HOSTTYPE_ASCII, {'a', 'b', 'c'}, {29, 3, 'a', 'b', 'c'}},
      {"latin-1 byte", VELQOR_HOSTTYPE_ASCII, {0xE9}, {29, 2, 0xC3, 0xA9}},
      {"empty is a blank", VELQOR_HOSTTYPE_ASCII, {}, {29, 1, ' '}},
      {"ucs-2 be", VELQOR_HOSTTYPE_UCS2_BE, {0x00, 0xE9, 0x20, 0xAC}, {29, 5, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
      {"ucs-2 le", VELQOR_HOSTTYPE_UCS2_LE, {0xAC, 0x20}, {29, 3, 0xE2, 0x82, 0xAC}},
      {"surrogates one by one",
       VELQOR_HOSTTYPE_UCS2_BE,
       {0xD8, 0x3D, 0xDE, 0x00},
       {29, 6, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputRecordingItem item;
    Translator translator(1, 1, inputParameter(3), item);  // an INT parameter: the server converts the text
    InputPartBuffer buffer(64);
    std::int64_t length = std::int64_t(c.source.size());
    std::int64_t position = 0;
    VELQOR_Retcode rc = VELQOR_NOT_OK;
    // The host type only selects which append function is called; the checks afterwards are the
    // same for all three.
    if (c.host == VELQOR_HOSTTYPE_ASCII) {
      rc = translator.appendAsciiInput(buffer.part, item, c.source.data(), &length, 64, false, false, position, nullptr,
                                       true);
    } else if (c.host == VELQOR_HOSTTYPE_UCS2_BE) {
      rc =
          translator.appendUCS2BEInput(buffer.part, item, c.source.data(), &length, 64, false, position, nullptr, true);
    } else {
      rc =
          translator.appendUCS2LEInput(buffer.part, item, c.source.data(), &length, 64, false, position, nullptr, true);
    }
    EXPECT_EQ(rc, VELQOR_OK);
    EXPECT_EQ(buffer.row(), c.expected);
    // Nothing is pending, so the value is closed and another one could follow in the row.
    EXPECT_EQ(buffer.part.getPendingValueLength(), 0u);
  }
}

// A value sent in pieces has the length form F7 with four length bytes, low byte first, although
// its 4 bytes would fit a one-byte length. The second call raises that length from 2 to 4 and
// appends its bytes without a new type code.
TEST(CharacterData, PiecesExtendTheOpenValue) {
  InputRecordingItem item;
  Translator translator(1, 1, inputParameter(9), item);
  InputPartBuffer buffer(64);
  const unsigned char ab[] = {'a', 'b'};
  const unsigned char cd[] = {'c', 'd'};
  ASSERT_EQ(translator.addCharacterData<1>(buffer.part, item, 29, ab, 2, true, false, true, false), VELQOR_OK);
  ASSERT_EQ(translator.addCharacterData<1>(buffer.part, item, 29, cd, 2, true, true, false, false), VELQOR_OK);
  EXPECT_EQ(buffer.row(), (Bytes{29, 0xF7, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}));
}

TEST(CharacterData, TrailingBlankTheConnectionExpectedGoneIsRefusedWithItsHistory) {
  InputRecordingItem item;
  // Makes the host claim that trailing blanks were already removed, which turns the blank at the
  // end of the value into an error.
  item.chopExpected = true;
  Translator translator(2, 2, inputParameter(11), item);
  InputPartBuffer buffer(64);
  const unsigned char value[] = {0x00, 'x', 0x00, 'y', 0x00, ' '};
  // The source is three two-byte characters, x, y and a blank. The 6 counts source bytes, while
  // the error text reports the 3 bytes they take after conversion.
  ASSERT_EQ(translator.addCharacterData<2>(buffer.part, item, 29, value, 6, true, false, false, true), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].code, ERR_TRAILING_BLANK_NOT_CHOPPED);
  // Refers to a string inside `item.errors`, so it has to be read before another error could make
  // the vector move its entries.
  const std::string& text = item.errors[0].text;
  EXPECT_NE(text.find("conn.chop: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("param index: 2"), std::string::npos);
  EXPECT_NE(text.find("CESU8 bytes: 3"), std::string::npos);
  EXPECT_NE(text.find("SQLMODE: INTERNAL"), std::string::npos);
  // The value is left open, as the check leaves it; the statement drops the row.
  EXPECT_NE(buffer.part.getPendingValueLength(), 0u);
  // Has to come before the next value, because the open one would otherwise still occupy the row.
  // The NULL translated afterwards shows that both translator and part remain usable.
  buffer.part.discardRow();
  std::int64_t null = Parameter::NullData;
  Parameter binding(VELQOR_HOSTTYPE_ASCII, nullptr, &null, 0, nullptr, false);
  EXPECT_EQ(translator.translateInput(buffer.part, binding, item, 0, 0, Parameter::NoScale, false), VELQOR_OK);

  // Without the expectation, or without a trailing blank, the value passes.
  InputRecordingItem relaxed;
  Translator plain(1, 1, inputParameter(11), relaxed);
  InputPartBuffer other(64);
  // The same six bytes with the same flags pass here; only the host's expectation differs.
  EXPECT_EQ(plain.addCharacterData<2>(other.part, relaxed, 29, value, 6, true, false, false, true), VELQOR_OK);
  EXPECT_TRUE(relaxed.errors.empty());
}

TEST(CharacterData, Ucs2DataLength) {
  // One letter, two blanks and a terminating zero, two bytes each. The length up to the zero is 6,
  // and cutting both blanks leaves 2.
  const unsigned char text[] = {0x00, 'a', 0x00, ' ', 0x00, ' ', 0x00, 0x00};
  struct Case {
    const std::int64_t* indicator;
    std::int64_t bufferLength;
    bool terminate;
    bool chop;
    std::int64_t expected;
  };
  const std::int64_t six = 6, zeroTerminated = -3, invalid = -7;
  // An indicator length is taken as it is, and the zero-terminated indicator searches for the
  // zero, as does a missing indicator with `terminate` set. Without `terminate` the buffer length
  // is returned, even an odd one such as 5. A buffer of 1 byte holds no whole character and gives
  // 1.
  const Case cases[] = {
      {&six, 8, false, false, 6},   {&six, 8, false, true, 2},     {&zeroTerminated, 8, false, false, 6},
      {nullptr, 8, true, false, 6}, {nullptr, 5, false, false, 5}, {nullptr, 1, true, false, 1},
  };
  for (const Case& c : cases) {
    std::int64_t result = -1;
    EXPECT_TRUE(ucs2_datalength(text, c.indicator, c.bufferLength, result, c.terminate, c.chop, false));
    EXPECT_EQ(result, c.expected);
  }
  // An indicator of -7 is neither a length nor a known marker. The function returns false and must
  // leave the result alone, which the starting value 99 makes visible.
  std::int64_t untouched = 99;
  EXPECT_FALSE(ucs2_datalength(text, &invalid, 8, untouched, false, false, false));
  EXPECT_EQ(untouched, 99);
}

}  // namespace
}  // namespace VELQOR::Conversion
