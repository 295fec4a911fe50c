/*
 * Tests the base Translator and the factory that picks a translator class. Metadata views are
 * built by small helpers or read from a real metadata part, and a translator is made from them
 * either directly or through Translator::create(). The item passed along supplies the settings and
 * the allocator and collects the errors, whose codes and exact texts the tests compare.
 * Translators from the factory must be released with the allocator of their item, which a small
 * owner does at the end of its scope. The later tests cover what the base does by itself: refusing
 * typed input, the LOB hooks, the size error and the NULL test.
 */
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace Communication::Protocol;

// A connection-bound object that keeps the errors it is given.
class FactoryRecordingItem : public TranslatorHost {
 public:
  // The text is a copy of the message, so an entry stays valid after the call that reported it.
  // The native number is kept as well, because the tests compare it.
  struct Entry {
    ErrorCode code;
    std::int32_t native;
    std::string text;
  };
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::internal_global_allocator(); }
  // Settings are handed out by value, so a test has to change them before it builds the translator
  // that should see the change.
  TranslatorSettings getTranslatorSettings() const noexcept override { return settings; }
  void addClientError(ErrorCode code, std::int32_t native, const char*, const char* message) noexcept override {
    errors.push_back({code, native, message});
  }
  // Open to the tests, which change single fields such as spatialTypes or cesu8Sql and leave the
  // others at their defaults.
  TranslatorSettings settings;
  std::vector<Entry> errors;
};

// Owns a translator made by the factory.
struct FactoryMade {
  FactoryRecordingItem& item;
  Translator* translator;
  ~FactoryMade() { Translator::release(translator, item.getTranslatorAllocator()); }
};

// Makes a parameter descriptor without a name. No metadata part stands behind the view, so the
// name offset has to be NoName.
ParameterMetaDataView parameterView(unsigned char code, short length, unsigned char mode = 1,
                                    unsigned char options = 0) {
  ParameterMetaDataView view;
  view.descriptor.options = options;
  view.descriptor.typeCode = code;
  view.descriptor.mode = mode;
  view.descriptor.nameOffset = NoName;
  view.descriptor.length = length;
  return view;
}

// The same for a result column, which has four names. All four offsets are set to NoName, and a
// translator built from the view reports empty names.
ResultSetMetaDataView columnView(unsigned char code, short length, unsigned short fraction = 0) {
  ResultSetMetaDataView view;
  view.descriptor.typeCode = code;
  view.descriptor.length = length;
  view.descriptor.fraction = fraction;
  view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
      view.descriptor.columnLabelOffset = NoName;
  return view;
}

// Calls one of the name getters, which share a signature, and returns the name as UTF-8. The names
// in these tests are far shorter than the 64 bytes of the buffer.
std::string nameOf(const Translator& t,
                   VELQOR_Retcode (Translator::*getter)(char*, VELQOR_StringEncodingType::Encoding, std::int64_t,
                                                        std::int64_t*, const CodePage*) const) {
  char buffer[64] = {};
  std::int64_t length = -1;
  EXPECT_EQ((t.*getter)(buffer, VELQOR_StringEncodingType::UTF8, sizeof buffer, &length, nullptr), VELQOR_OK);
  // A length of zero or less gives an empty string. Without the check, the starting value -1 would
  // turn into a huge size in the cast.
  return std::string(buffer, std::size_t(length > 0 ? length : 0));
}

// The length in the metadata isn't taken over as it stands. For parameters, -1 with type code 11
// becomes 5000 and 4 with type code 6 becomes 7.
TEST(Translator, ParameterMetadataIsNormalised) {
  FactoryRecordingItem item;
  Translator negative(1, 1, parameterView(11, -1), item);
  EXPECT_EQ(negative.length, 5000);
  // The options 0x22 have the bits 0x20 and 0x02 set, and the translator reports both nullable and
  // identity.
  Translator real(2, 2, parameterView(6, 4, 1, 0x22), item);
  EXPECT_EQ(real.length, 7);
  EXPECT_TRUE(real.isNullable());
  EXPECT_TRUE(real.isIdentity());
  // The third argument is the mode here, not the options. 0x0C has the bits 0x08 and 0x04 set, and
  // only 4 is left in getMode(). The output index is the second constructor argument, 1, and not
  // the parameter number 3.
  Translator out(3, 1, parameterView(3, 10, 0x0C), item);
  EXPECT_EQ(out.getMode(), 4);
  EXPECT_EQ(out.getOutputIndex(), 1u);

  FactoryMade doubleColumn{item, Translator::create(4, columnView(7, 8), item)};
  EXPECT_EQ(doubleColumn.translator->length, 15);
  // check() is false even for the metadata this translator was made from: that has length 8, while
  // the translator now holds 15.
  EXPECT_FALSE(doubleColumn.translator->check(columnView(7, 8)));
  FactoryMade intColumn{item, Translator::create(5, columnView(3, 10, 2), item)};
  // The int column keeps its metadata, so check() accepts the same view again and refuses one that
  // differs only in the fraction, 3 instead of 2.
  EXPECT_TRUE(intColumn.translator->check(columnView(3, 10, 2)));
  EXPECT_FALSE(intColumn.translator->check(columnView(3, 10, 3)));
  EXPECT_EQ(intColumn.translator->getMode(), 4);
  // A column has just one index, 5 here, which serves as the output index too.
  EXPECT_EQ(intColumn.translator->getOutputIndex(), 5u);
}

// With the setting at 0, a parameter of type code 74 is turned into type code 13. With 1 or 2 it
// keeps its own code.
TEST(Translator, SpatialTypesOffSendsVarbinary) {
  for (int spatial : {0, 1, 2}) {
    FactoryRecordingItem item;
    item.settings.spatialTypes = spatial;
    Translator geometry(1, 1, parameterView(74, 100), item);
    EXPECT_EQ(geometry.typeCode, spatial == 0 ? 13 : 74);
    EXPECT_FALSE(geometry.integral);
  }
}

TEST(Translator, LobColumnsAreUnboundedAndNotIntegral) {
  FactoryRecordingItem item;
  Translator clob(1, columnView(25, 10), item);
  // The length 10 from the metadata is dropped for the largest 32-bit signed value, 2147483647.
  EXPECT_EQ(clob.length, 0x7FFFFFFF);
  EXPECT_TRUE(clob.isLOB());
  // The field and the method differ for a LOB: integral stays true while isIntegralType() is
  // false, so one can't stand in for the other.
  EXPECT_TRUE(clob.integral);
  EXPECT_FALSE(clob.isIntegralType());
  Translator nullLocator(2, columnView(159, 0), item);
  EXPECT_TRUE(nullLocator.isLOB());
}

// A metadata part holding one column with names, written by the protocol
// layer's own writer.
class ColumnPart {
 public:
  // The order matters: the part is initialised, then given its argument count, then filled by the
  // writer. m_part is set last, when the bytes are complete.
  ColumnPart(const std::string& table, const std::string& columnName) : m_bytes(16 + 256, 0) {
    Part(raw()).Init(PartKindEnum::ResultSetMetadata, 0, unsigned(m_bytes.size()));
    Part(raw()).setArgumentCount(1);
    ResultSetMetaDataPart writer(raw());
    // Two of the four names are passed as null with length 0, and these are the schema name and
    // the label that the name test expects to be empty.
    EXPECT_EQ(
        writer.addOutputColumnMetaData(0, DataTypeCodeEnum::NVarChar, 0, 20, bytes(table), int(table.size()), nullptr,
                                       0, bytes(columnName), int(columnName.size()), nullptr, 0, 0, 0, nullptr),
        PI_OK);
    m_part = ResultSetMetaDataPart(raw());
  }
  // The view points to m_part, so this object has to live as long as the view or a translator that
  // still reads names through it.
  ResultSetMetaDataView view() {
    ResultSetMetaDataView v;
    EXPECT_TRUE(m_part.getDescriptor(0, v.descriptor));
    v.part = &m_part;
    return v;
  }

 private:
  static const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
  RawPart* raw() { return reinterpret_cast<RawPart*>(m_bytes.data()); }
  // Declared before m_part, which is a view over these bytes. A copied object would still have its
  // part pointing into the bytes of the first one.
  std::vector<unsigned char> m_bytes;
  ResultSetMetaDataPart m_part;
};

TEST(Translator, ColumnNamesFollowCesu8Sql) {
  // CESU-8 writes the surrogates D83D and DE00 as three bytes each, six in all, where UTF-8 needs
  // four bytes for the same character.
  const std::string cesuPair = "\xed\xa0\xbd\xed\xb8\x80";  // U+1F600 as CESU-8
  const std::string utf8Pair = "\xf0\x9f\x98\x80";
  ColumnPart part("T1", "c" + cesuPair);
  FactoryRecordingItem item;
  Translator translator(1, part.view(), item);
  // The name is stored as CESU-8 and asked for as UTF-8, so the six bytes of the pair must come
  // back as four.
  EXPECT_EQ(nameOf(translator, &Translator::getColumnName), "c" + utf8Pair);
  EXPECT_EQ(nameOf(translator, &Translator::getTableName), "T1");
  EXPECT_EQ(nameOf(translator, &Translator::getSchemaName), "");
  EXPECT_EQ(nameOf(translator, &Translator::getColumnLabelName), "");
  char buffer[8];
  std::int64_t length = 0;
  EXPECT_EQ(translator.getTableLiteralName(buffer, VELQOR_StringEncodingType::UTF8, 8, &length, nullptr),
            VELQOR_NOT_OK);

  // With CESU8SQL off the same bytes are read as UTF-8, where a surrogate is malformed.
  ColumnPart utf8Part("T1", "c" + utf8Pair);
  // Changed before the second translator is built. Its part holds the four-byte form, which has to
  // come back unchanged.
  item.settings.cesu8Sql = false;
  Translator utf8Names(1, utf8Part.view(), item);
  EXPECT_EQ(nameOf(utf8Names, &Translator::getColumnName), "c" + utf8Pair);

  // Without a metadata part the getter still succeeds and gives an empty name, since nameOf() also
  // expects VELQOR_OK.
  Translator unnamed(2, columnView(3, 4), item);
  EXPECT_EQ(nameOf(unnamed, &Translator::getColumnName), "");
}

TEST(Translator, EncryptedColumnWithoutKeyIsNotCreated) {
  FactoryRecordingItem item;
  unsigned char info[17] = {0x02};  // bit 0 clear: not encrypted, whatever follows
  ResultSetMetaDataView plain = columnView(3, 4);
  // The view keeps a pointer to the array and no copy, so the array has to live on and later
  // writes to it show through the view.
  plain.encryptionInfo = info;
  FactoryMade made{item, Translator::create(1, plain, item)};
  EXPECT_NE(made.translator, nullptr);

  // Setting bit 0 turns the same view into an encrypted column, because it still points to this
  // array.
  info[0] = 0x01;
  // Zero stands for no exception, so the comparison below also fails if create() returns normally.
  int number = 0;
  try {
    // The exception leaves the initialiser before the owner is complete, so its destructor doesn't
    // run and nothing is released.
    FactoryMade encrypted{item, Translator::create(1, plain, item)};
  } catch (const mion::exception& e) {
    number = e.error_no();
  }
  EXPECT_EQ(number, 200603);
}

// The class depends on the type code, the mode and the version together. Code 45 gives TARQStream
// for mode 1 but Plain for modes 3 and 4, and code 77 gives Plain for mode 1 but Unsupported for
// modes 0, 2 and 4.
TEST(TranslatorFactory, ClassPerTypeCodeAndMode) {
  const struct {
    int code;
    int mode;
    int version;
    TranslatorClass expected;
  } cases[] = {
      {1, 1, 4, TranslatorClass::TinyInt},       {4, 2, 4, TranslatorClass::BigInt},
      {5, 1, 4, TranslatorClass::Decimal},       {7, 4, 4, TranslatorClass::Double},
      {8, 1, 4, TranslatorClass::String},        {52, 4, 4, TranslatorClass::String},
      {55, 1, 4, TranslatorClass::String},       {55, 4, 4, TranslatorClass::Alphanum},
      {55, 2, 3, TranslatorClass::String},       {74, 1, 4, TranslatorClass::Binary},
      {33, 4, 4, TranslatorClass::Binary},       {14, 1, 4, TranslatorClass::Date},
      {16, 2, 4, TranslatorClass::Timestamp},    {27, 1, 4, TranslatorClass::LOB},
      {53, 4, 4, TranslatorClass::LOB},          {28, 1, 4, TranslatorClass::Boolean},
      {45, 1, 4, TranslatorClass::TARQStream},   {45, 4, 4, TranslatorClass::Plain},
      {48, 2, 4, TranslatorClass::TARQStream},   {49, 1, 4, TranslatorClass::TARQStruct},
      {63, 1, 4, TranslatorClass::Daydate},      {64, 4, 4, TranslatorClass::Secondtime},
      {76, 1, 4, TranslatorClass::Fixed16},      {81, 4, 4, TranslatorClass::Fixed8},
      {82, 1, 4, TranslatorClass::Fixed12},      {77, 1, 4, TranslatorClass::Plain},
      {77, 2, 4, TranslatorClass::Unsupported},  {77, 4, 4, TranslatorClass::Unsupported},
      {0, 1, 4, TranslatorClass::Unsupported},   {17, 1, 4, TranslatorClass::Unsupported},
      {34, 1, 4, TranslatorClass::Unsupported},  {83, 1, 4, TranslatorClass::Unsupported},
      {159, 1, 4, TranslatorClass::Unsupported}, {77, 0, 4, TranslatorClass::Unsupported},
      {45, 3, 4, TranslatorClass::Plain},
  };
  for (const auto& c : cases) {
    // The table holds the codes as int and casts them only for the call, so a failure message
    // prints numbers; an unsigned char would be printed as a character.
    EXPECT_EQ(
        Translator::parameterClass(static_cast<unsigned char>(c.code), static_cast<unsigned char>(c.mode), c.version),
        c.expected)
        << "code " << c.code << " mode " << c.mode;
  }
}

// An unsupported parameter gives a null translator and one recorded error, not an exception. A
// supported one must leave the error list empty.
TEST(TranslatorFactory, UnsupportedParametersGetNoTranslator) {
  const struct {
    int code;
    int mode;
    bool created;
  } cases[] = {{17, 1, false}, {17, 4, false}, {77, 1, true}, {77, 2, false},
               {45, 4, true},  {11, 0, true},  {0, 1, false}};
  for (const auto& c : cases) {
    FactoryRecordingItem item;
    // The two indexes differ on purpose: 3 is the parameter number that appears in the error text,
    // and 2 is the output index the translator has to report.
    FactoryMade made{
        item,
        Translator::create(
            3, 2, parameterView(static_cast<unsigned char>(c.code), 10, static_cast<unsigned char>(c.mode)), item)};
    EXPECT_EQ(made.translator != nullptr, c.created) << c.code;
    if (c.created) {
      EXPECT_TRUE(item.errors.empty());
      EXPECT_EQ(made.translator->getOutputIndex(), 2u);
    } else {
      // Ends the test if the count is wrong, because the lines after it read the first entry.
      ASSERT_EQ(item.errors.size(), 1u);
      EXPECT_EQ(item.errors[0].code, ERR_UNSUPPORTED_DATABASE_TYPE);
      EXPECT_EQ(item.errors[0].native, -10333);
      EXPECT_EQ(item.errors[0].text, "Unsupported database type in parameter/column (3).");
    }
  }
  FactoryRecordingItem item;
  // Type code 17 is refused for a parameter in the table above, but a result column of that type
  // does get a translator.
  FactoryMade timeTzColumn{item, Translator::create(1, columnView(17, 8), item)};
  EXPECT_NE(timeTzColumn.translator, nullptr);
}

// The base class converts nothing itself. Each typed entry operation has to return VELQOR_NOT_OK
// and record one error that names its own host type.
TEST(Translator, TypedInputIsRefusedWithTheOperationsHostType) {
  FactoryRecordingItem item;
  Translator binary(2, 2, parameterView(13, 10), item);
  std::vector<unsigned char> raw(16 + 64, 0);
  ParametersPart part(reinterpret_cast<RawPart*>(raw.data()));
  // A copy of the untouched bytes, compared at the end.
  const std::vector<unsigned char> before = raw;
  unsigned char bytes[8] = {};
  std::int64_t indicator = 8;
  alignas(16) unsigned char lobRecord[16] = {};  // stands for the 16-byte LOB object record, never read
  LOBData* lob = reinterpret_cast<LOBData*>(lobRecord);
  // The C++ type of the literal selects the overload, so 1, 1u, 1LL and 1.0f reach four different
  // operations. The lambdas capture by reference and have to run while the locals above are alive.
  const struct {
    const char* host;
    std::function<VELQOR_Retcode()> call;
  } cases[] = {
      {"INT1", [&] { return binary.translateInput(part, item, static_cast<signed char>(1), nullptr); }},
      {"INT2", [&] { return binary.translateInput(part, item, short(1), nullptr); }},
      {"INT4", [&] { return binary.translateInput(part, item, 1, nullptr); }},
      {"INT8", [&] { return binary.translateInput(part, item, 1LL, nullptr); }},
      {"UINT1", [&] { return binary.translateInput(part, item, static_cast<unsigned char>(1), nullptr); }},
      {"UINT2", [&] { return binary.translateInput(part, item, static_cast<unsigned short>(1), nullptr); }},
      {"UINT4", [&] { return binary.translateInput(part, item, 1u, nullptr); }},
      {"UINT8", [&] { return binary.translateInput(part, item, 1ULL, nullptr); }},
      {"DOUBLE", [&] { return binary.translateInput(part, item, 1.0, nullptr); }},
      {"FLOAT", [&] { return binary.translateInput(part, item, 1.0f, nullptr); }},
      {"DATE", [&] { return binary.translateInput(part, item, tagDATE_STRUCT{}, nullptr); }},
      {"TIME", [&] { return binary.translateInput(part, item, tagSQL_TIME_STRUCT{}, nullptr); }},
      {"TIMESTAMP", [&] { return binary.translateInput(part, item, tagSQL_TIMESTAMP_STRUCT{}, nullptr); }},
      {"NUMERIC", [&] { return binary.translateInput(part, item, SQL_NUMERIC_STRUCT{}, 2, nullptr); }},
      {"GUID", [&] { return binary.translateInput(part, item, GUID{}, nullptr); }},
      {"DECIMAL", [&] { return binary.translateDecimalInput(part, item, bytes, &indicator, 8, nullptr); }},
      {"DECFLOAT(IBM)", [&] { return binary.translateIBMDecFloatInput(part, item, bytes, &indicator, 8, nullptr); }},
      {"DECFLOAT(INTEL)",
       [&] { return binary.translateIntelDecFloatInput(part, item, bytes, &indicator, 8, nullptr); }},
      {"PACKED(8,3)", [&] { return binary.translateQuvPacked_8_3_Input(part, item, bytes, &indicator, 8, nullptr); }},
      {"PACKED(15,3)", [&] { return binary.translateQuvPacked_15_3_Input(part, item, bytes, &indicator, 8, nullptr); }},
      {"QUVTIMESTAMP", [&] { return binary.translateQuvTimestampInput(part, item, bytes, &indicator, 8, nullptr); }},
      {"BLOB", [&] { return binary.translateBinaryLOBInput(part, item, *lob, &indicator, 16); }},
      {"ASCII CLOB", [&] { return binary.translateAsciiLOBInput(part, item, *lob, &indicator, 16); }},
      {"UCS2 CLOB (BE)", [&] { return binary.translateUCS2BELOBInput(part, item, *lob, &indicator, 16); }},
      {"UCS2 CLOB (LE)", [&] { return binary.translateUCS2LELOBInput(part, item, *lob, &indicator, 16); }},
      {"UTF8 CLOB", [&] { return binary.translateUTF8LOBInput(part, item, *lob, &indicator, 16); }},
      {"UNKNOWN", [&] { return binary.translateCESU8LOBInput(part, item, *lob, &indicator, 16); }},
      {"UNKNOWN", [&] { return binary.translateUTF16BELOBInput(part, item, *lob, &indicator, 16); }},
      {"UNKNOWN", [&] { return binary.translateUTF16LELOBInput(part, item, *lob, &indicator, 16); }},
      {"TARQ STREAM", [&] { return binary.translateTARQStreamInput(part, item, bytes, &indicator, 8); }},
  };
  for (const auto& c : cases) {
    // The item is shared by all cases, so the list is emptied first and the count of one below
    // belongs to this call alone.
    item.errors.clear();
    EXPECT_EQ(c.call(), VELQOR_NOT_OK) << c.host;
    ASSERT_EQ(item.errors.size(), 1u) << c.host;
    EXPECT_EQ(item.errors[0].code, ERR_CONVERSION_NOT_SUPPORTED);
    EXPECT_EQ(item.errors[0].native, -10404);
    // The number in the text is the parameter index 2, and the target name VARBINARY belongs to
    // type code 13.
    EXPECT_EQ(item.errors[0].text, std::string("Conversion not supported for parameter/column (2), source type ") +
                                       c.host + " and target type VARBINARY");
  }
  EXPECT_EQ(raw, before);  // nothing reached the parameters part
}

TEST(Translator, LobHooksAndHelpersOfTheBase) {
  FactoryRecordingItem item;
  Translator clob(4, columnView(25, 0), item);
  ResultDataIterator row;
  // The base can't read a LOB: it returns null and records the error on the item it was passed.
  EXPECT_EQ(clob.createReadLOB(row, item, 0, 0, 0), nullptr);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].text,
            "Conversion not supported for parameter/column (4), source type CLOB and target type LOB TYPE");

  std::vector<unsigned char> raw(16 + 16, 0);
  ParametersPart part(reinterpret_cast<RawPart*>(raw.data()));
  // A second item, so the test can tell which of the two hosts passed to createWriteLOB() gets the
  // errors.
  FactoryRecordingItem errors;
  // Starts as true so that the check for false proves the hook wrote to it.
  bool partFull = true;
  EXPECT_EQ(clob.createWriteLOB(part, VELQOR_HOSTTYPE_UTF8_CLOB, item, errors, 0, 0, partFull, false), nullptr);
  EXPECT_FALSE(partFull);
  EXPECT_EQ(clob.createWriteLOB(VELQOR_HOSTTYPE_BLOB, item, errors, 0, 0, false), nullptr);
  // Both overloads, with and without a part, add one error. The text compared next is the second
  // one, from the BLOB call.
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.errors[1].text,
            "Conversion not supported for parameter/column (4), source type BLOB and target type CLOB");

  EXPECT_EQ(clob.getAlignedStreamRowSize(), 0u);
  EXPECT_FALSE(clob.getChopBlanksOnInput());
  item.errors.clear();
  const Translator::String text("value of 12 bytes", item.getTranslatorAllocator());
  EXPECT_EQ(clob.setParameterSizeTooLargeError(text, item), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].native, -10349);
  EXPECT_EQ(item.errors[0].text, "inserted value too large for column 4: value of 12 bytes");
}

// The stream form goes through the string form, so a subclass overriding only that one sees both.
TEST(Translator, StreamFormOfTheSizeErrorReachesAnOverriddenStringForm) {
  // Overriding one form of a member function hides the others of that name, so the using
  // declaration brings the stream form back into reach for the call below.
  struct Recording : Translator {
    using Translator::setParameterSizeTooLargeError;
    using Translator::Translator;
    std::string seen;
    VELQOR_Retcode setParameterSizeTooLargeError(const String& text, TranslatorHost& item) override {
      // Keeps the text before the base class turns it into an error, so the test sees what the
      // override was given.
      seen = text.c_str();
      return Translator::setParameterSizeTooLargeError(text, item);
    }
  };
  FactoryRecordingItem item;
  Recording binary(2, columnView(13, 0), item);
  mion::basic_stringstream<char, mion::char_traits<char>> text(item.getTranslatorAllocator());
  // Written in two pieces, so the string form has to receive the whole content of the stream,
  // 01ABFF, and not just one piece.
  text << "01AB"
       << "FF";
  EXPECT_EQ(binary.setParameterSizeTooLargeError(text, item), VELQOR_NOT_OK);
  EXPECT_EQ(binary.seen, "01ABFF");
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].text, "inserted value too large for column 2: 01ABFF");
}

// A translator whose NULL test raises, as a decrypting one may.
class RaisingTranslator : public Translator {
 public:
  using Translator::isNull;
  using Translator::Translator;
  bool isNull(const unsigned char*, TranslatorHost&) override {
    // One exception carries three messages, so the test can check that each becomes an error of
    // its own, in the same order.
    mion::exception e(__FILE__, __LINE__, 1001, "first");
    e.append_message(__FILE__, __LINE__, 1002, "second, with a message that is longer than sixty bytes in all");
    e.append_message(__FILE__, __LINE__, 1003, "third");
    mion::tThrow(e);
  }
};

TEST(Translator, NullTestOfTheCurrentRow) {
  FactoryRecordingItem item;
  ResultDataIterator row;
  // The second value announces three bytes, but only a and b follow, so reading column 2 runs past
  // the end of the data.
  const unsigned char data[] = {0x01, 0x07, 0x03, 'a', 'b'};
  const ResultDataIterator::TypeCode codes[] = {ResultDataIterator::TypeCode(1), ResultDataIterator::TypeCode(11),
                                                ResultDataIterator::TypeCode(27)};
  row.setTypeCodes(codes, codes + 3);
  row.setData(data, sizeof data);
  row.setDataFormatVersion(8);

  Translator first(1, columnView(1, 1), item);
  // The value 5 is a marker. For a value that isn't NULL the call succeeds and leaves the
  // indicator as it was.
  std::int64_t indicator = 5;
  EXPECT_EQ(first.isNull(row, &indicator, item), VELQOR_OK);
  EXPECT_EQ(indicator, 5);
  // The indicator may be left out when the value isn't NULL.
  EXPECT_EQ(first.isNull(row, nullptr, item), VELQOR_OK);

  Translator second(2, columnView(11, 5), item);
  EXPECT_EQ(second.isNull(row, &indicator, item), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].text, "Internal error: protocol error reading result set data");

  item.errors.clear();
  // The row has three type codes, so column 4 lies past its end and gets an error different from
  // that for damaged data.
  Translator beyond(4, columnView(1, 1), item);
  EXPECT_EQ(beyond.isNull(row, &indicator, item), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 1u);
  EXPECT_EQ(item.errors[0].text, "Internal error: No data available at column (4)");

  item.errors.clear();
  RaisingTranslator raising(1, columnView(1, 1), item);
  // The exception doesn't leave this call: it is turned into recorded errors and VELQOR_NOT_OK.
  EXPECT_EQ(raising.isNull(row, &indicator, item), VELQOR_NOT_OK);
  ASSERT_EQ(item.errors.size(), 3u);
  EXPECT_EQ(item.errors[0].code, ERR_CONVERSION_FAILED_REASON);
  EXPECT_EQ(item.errors[0].text,
            "Conversion of parameter/column (1) from data type TINYINT to *** NOT SET *** failed (first)");
  // The message inside the brackets may take up at most 59 characters. The second one has 61, so
  // it has to be cut to pass, while the short first and third messages appear whole.
  EXPECT_LE(item.errors[1].text.size(), std::string("Conversion of parameter/column (1) from data type TINYINT to "
                                                    "*** NOT SET *** failed ()")
                                                .size() +
                                            59);
  EXPECT_NE(item.errors[2].text.find("(third)"), std::string::npos);
  // None of the failed calls has touched the indicator, which still holds the marker.
  EXPECT_EQ(indicator, 5);
}

}  // namespace
}  // namespace VELQOR::Conversion
