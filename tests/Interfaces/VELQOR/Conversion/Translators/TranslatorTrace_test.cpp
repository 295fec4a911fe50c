/*
 * Checks the text that translators write to a trace file while they are built and while they
 * convert input values. Each test points a Tracer at a file in a scratch directory, raises the
 * process-wide tracing flag and hands the tracer to the translators through the item they are
 * given. The trace has to be flushed before the file is read back and searched for frame names and
 * values. The tracing flag is shared with other tests, so its former value is kept and put back at
 * the end. The last two tests run a table of conversions through one tracer and look at the text
 * each case adds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StringTranslator.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// An item that also hands out a tracer. The pointer isn't owned, and the tests set it before they
// build a translator, because constructors open frames as well.
class TracedItem : public RecordingItem {
 public:
  Tracer* getTranslatorTracer() const noexcept override { return tracer; }
  Tracer* tracer = nullptr;
};

// Two translators with a cipher and two without write to the same trace. The plain string must
// show up in it, while the encrypted string and number must be replaced by a mask.
TEST(TranslatorTrace, MethodFramesAndValueLinesWithEncryptedValuesMasked) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("translators.prt").c_str());
  tracer.setTraceOptions("d:F");
  // exchange() returns the former value while it raises the flag, so the test can restore exactly
  // what it found.
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  {
    // Declared ahead of the translators that get its address, so it is destroyed after them.
    VisibleCipher cipher(ColumnCipher::Deterministic);
    StringTranslator plain(1, 1, parameter(11), false, false, false, item, true);
    Encrypted<StringTranslator> secret(&cipher, 2, 2, parameter(11), false, false, false, item, true);
    Encrypted<SmallIntTranslator> secretNumber(&cipher, 3, 3, parameter(2), item);
    Translator base(4, 4, parameter(11), item);
    PartBuffer buffer;
    const unsigned char visible[] = "visible";
    const unsigned char hidden[] = "hidden";
    // The lengths leave out the terminating zero: "visible" has seven letters, though its array
    // holds eight bytes.
    std::int64_t seven = 7, six = 6;
    EXPECT_EQ(plain.translateUTF8Input(buffer.part, item, visible, &seven, 0, false), VELQOR_OK);
    EXPECT_EQ(secret.translateUTF8Input(buffer.part, item, hidden, &six, 0, false), VELQOR_OK);
    EXPECT_EQ(secretNumber.translateInput(buffer.part, item, 31337, nullptr), VELQOR_OK);
    // A null data pointer with no length is accepted as a NULL value, which the trace reports as
    // "data=NULL".
    EXPECT_EQ(plain.translateUTF8Input(buffer.part, item, nullptr, nullptr, 0, false), VELQOR_OK);
    // The base class refuses a typed value, hence VELQOR_NOT_OK, but its frame is opened all the
    // same and is searched for below.
    EXPECT_EQ(base.translateInput(buffer.part, item, static_cast<signed char>(1), nullptr), VELQOR_NOT_OK);
  }
  // The translators are gone by now, so the flush covers all they wrote. Reading the file before
  // it could miss text that is still buffered.
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("translators.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  for (const char* expected :
       {">StringTranslator::translateUTF8Input", ">GenericTranslator::addCharacterData", "visible",
        "data=*** (encrypted)", ">GenericNumericTranslator::translateInput(const int&)", "value=*** (encrypted)",
        "data=NULL", ">Translator::translateInput(char)", ">StringTranslator::addDataToParametersPart()"}) {
    // Each search starts at the beginning of the text, so this loop shows that the entries are
    // present but says nothing of their order.
    EXPECT_NE(traced.find(expected), std::string::npos) << expected << "\n" << traced;
  }
  // VisibleCipher leaves the plaintext readable behind its first byte, so this search would also
  // find the cipher text if that were traced.
  EXPECT_EQ(traced.find("hidden"), std::string::npos) << traced;
  // The number is long enough not to turn up by chance, as a single digit might in a line number
  // or a length.
  EXPECT_EQ(traced.find("31337"), std::string::npos) << traced;
}

// The date and time translators of a result column name their constructor
// frames after the column's metadata, the base's frame first.
TEST(TranslatorTrace, DateAndTimeColumnTranslatorsNameTheirFrames) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("datetime.prt").c_str());
  tracer.setTraceOptions("d:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  // The view has no metadata part behind it, so the four name offsets are set to NoName and there
  // is no name to look up.
  auto column = [](unsigned char code) {
    ResultSetMetaDataView view;
    view.descriptor.typeCode = code;
    view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
        view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
    return view;
  };
  {
    // The order of these declarations is the order in which the expected frames are listed below.
    // The last translator is built from parameter metadata, so that both kinds of constructor are
    // covered.
    DateTranslator date(1, column(14), item);
    TimeTranslator time(2, column(15), item);
    TimestampTranslator timestamp(3, column(16), item);
    DateTranslator parameterDate(4, 4, parameter(14), item);
  }
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("datetime.prt"));
  // Flag and options are reset before the checks, because a failing ASSERT in the loop leaves the
  // test at once.
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  const char* const expected[] = {
      ">AbstractDateTimeTranslator::AbstractDateTimeTranslator(ResultSetMetaData)",
      ">DateTranslator::DateTranslator(ResultSetMetaData)",
      ">TimeTranslator::TimeTranslator(ResultSetMetaData)",
      ">TimestampTranslator::TimestampTranslator(ResultSetMetaData)",
      ">DateTranslator::DateTranslator(ParameterMetaData)",
  };
  // The search position moves forward with each frame found, so the frames must appear in the
  // listed order. The next search starts on the match itself, which does no harm as the listed
  // names differ.
  std::size_t at = 0;
  for (const char* frame : expected) {
    at = traced.find(frame, at);
    // Stops at the first frame that isn't found: with npos as the start, the searches after it
    // would fail too and hide which frame was missing.
    ASSERT_NE(at, std::string::npos) << frame << "\n" << traced;
  }
}

// The counterpart of the masking test: the same encrypted string is sent, but with the trace
// options "d:C:F" in place of "d:F", and now its plaintext has to be in the trace.
TEST(TranslatorTrace, TheEncryptionTraceCategoryShowsEncryptedValues) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("cse.prt").c_str());
  tracer.setTraceOptions("d:C:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  TracedItem item;
  item.tracer = &tracer;
  {
    // The cipher is still set on the translator here, so the readable value comes from the trace
    // options and not from a column without encryption.
    VisibleCipher cipher(ColumnCipher::Deterministic);
    Encrypted<StringTranslator> secret(&cipher, 2, 2, parameter(11), false, false, false, item, true);
    PartBuffer buffer;
    const unsigned char hidden[] = "hidden";
    std::int64_t six = 6;
    EXPECT_EQ(secret.translateUTF8Input(buffer.part, item, hidden, &six, 0, false), VELQOR_OK);
  }
  tracer.flushTrace();
  const std::string traced = trace_test::readFile(dir.file("cse.prt"));
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
  EXPECT_NE(traced.find("hidden"), std::string::npos) << traced;
}

// Every conversion of a host value into a translator's natural value opens
// its own frame, named by the class and the host group converted (whether
// or not the value converts).
TEST(TranslatorTrace, ConversionsIntoTheNaturalValueOpenTheirFrames) {
  // The arrays are static so that the lambdas below can use them without a capture.
  static const unsigned char packedZero[8] = {0, 0, 0, 0, 0, 0, 0, 0x0C};
  static const unsigned char decfloatZero[16] = {};
  // The character 5 as one little-endian UCS-2 unit. The binary call further down sends the same
  // two bytes as raw data.
  static const unsigned char wideFive[] = {'5', 0};
  const Call integer = value(5);
  const Call floating = value(1.5);
  const Call text = ascii("5");
  const Call wide = [](Translator& t, RecordingItem& item, Translator::Part& p) {
    // The length counts bytes and not characters, so one UCS-2 unit has length 2.
    std::int64_t length = 2;
    return t.translateUCS2LEInput(p, item, wideFive, &length, 0, false);
  };
  const Call numeric = [](Translator& t, RecordingItem& item, Translator::Part& p) {
    // Precision 5, scale 0, sign 1 for a positive number and the little-endian magnitude 5, which
    // together make the value 5.
    SQL_NUMERIC_STRUCT n{5, 0, 1, {5}};
    return t.translateInput(p, item, n, 0, nullptr);
  };
  const Call packed = [](Translator& t, RecordingItem& item, Translator::Part& p) {
    std::int64_t word = 0x40000F03;
    return t.translateDecimalInput(p, item, packedZero, &word, 8, nullptr);
  };
  const Call decfloat = [](Translator& t, RecordingItem& item, Translator::Part& p) {
    std::int64_t length = 16;
    return t.translateIntelDecFloatInput(p, item, decfloatZero, &length, 16, nullptr);
  };
  const Call bytes = [](Translator& t, RecordingItem& item, Translator::Part& p) {
    std::int64_t length = 2;
    return t.translateBinaryInput(p, item, wideFive, &length, 2);
  };
  // 2024 is a leap year, so 29 February is a valid date.
  const Call date = value(tagDATE_STRUCT{2024, 2, 29});
  const Call time = value(tagSQL_TIME_STRUCT{13, 5, 9});
  const Call stamp = value(tagSQL_TIMESTAMP_STRUCT{2024, 2, 29, 13, 5, 9, 500});
  // The call is held by pointer to one of the locals above, so the table can't outlive them. One
  // call serves many rows.
  struct Case {
    unsigned char code;
    const Call* call;
    const char* frame;
  };
  // The frame names a group of host types, not the exact one. The int 5 and the double 1.5 both
  // open the NUMBER frame of a numeric translator, the double sent to code 82 opens an INTEGER
  // frame, and UCS-2 text sent to code 13 opens the ASCII_STRING frame.
  const Case cases[] = {
      {3, &integer, "GenericNumericTranslator::convertDataToNaturalType(NUMBER)"},
      {7, &floating, "GenericNumericTranslator::convertDataToNaturalType(NUMBER)"},
      {3, &text, "GenericNumericTranslator::convertDataToNaturalType(ASCII)"},
      {4, &wide, "GenericNumericTranslator::convertDataToNaturalType(UNICODE)"},
      {3, &numeric, "GenericNumericTranslator::convertDataToNaturalType(ODBCNUMERIC)"},
      {6, &packed, "GenericNumericTranslator::convertDataToNaturalType(DECIMAL)"},
      {2, &decfloat, "GenericNumericTranslator::convertDataToNaturalType(DECFLOAT)"},
      {11, &integer, "StringTranslator::convertDataToNaturalType(INTEGER)"},
      {11, &floating, "StringTranslator::convertDataToNaturalType(FLOAT)"},
      {11, &numeric, "StringTranslator::convertDataToNaturalType(ODBCNUMERIC)"},
      {11, &packed, "StringTranslator::convertDataToNaturalType(DECIMAL)"},
      {11, &decfloat, "StringTranslator::convertDataToNaturalType(DECFLOAT)"},
      {13, &text, "BinaryTranslator::convertDataToNaturalType(ASCII_STRING)"},
      {13, &wide, "BinaryTranslator::convertDataToNaturalType(ASCII_STRING)"},
      {28, &integer, "BooleanTranslator::convertDataToNaturalType(NUMBER)"},
      {28, &numeric, "BooleanTranslator::convertDataToNaturalType(ODBCNUMERIC)"},
      {28, &text, "BooleanTranslator::convertDataToNaturalType(ASCII_STRING)"},
      {28, &wide, "BooleanTranslator::convertDataToNaturalType(UNICODE_STRING)"},
      {28, &packed, "BooleanTranslator::convertDataToNaturalType(DECIMAL)"},
      {28, &decfloat, "BooleanTranslator::convertDataToNaturalType(DECFLOAT)"},
      {28, &bytes, "BooleanTranslator::convertDataToNaturalType(BINARY)"},
      {5, &integer, "DecimalTranslator::convertDataToNaturalType(INTEGER)"},
      {5, &floating, "DecimalTranslator::convertDataToNaturalType(FLOAT)"},
      {5, &numeric, "DecimalTranslator::convertDataToNaturalType(ODBCNUMERIC)"},
      {5, &packed, "DecimalTranslator::convertDataToNaturalType(DECIMAL)"},
      {5, &decfloat, "DecimalTranslator::convertDataToNaturalType(DECFLOAT)"},
      {5, &text, "DecimalTranslator::convertDataToNaturalType(ASCII)"},
      {5, &wide, "DecimalTranslator::convertDataToNaturalType(UNICODE)"},
      {76, &text, "fixed_typeTranslator::convertDataToNaturalType(ASCII)"},
      {81, &integer, "fixed_typeTranslator::convertDataToNaturalType(INTEGER)"},
      {82, &floating, "fixed_typeTranslator::convertDataToNaturalType(INTEGER)"},
      {76, &numeric, "fixed_typeTranslator::convertDataToNaturalType(ODBCNUMERIC)"},
      {76, &packed, "fixed_typeTranslator::convertDataToNaturalType(DECIMAL)"},
      {76, &decfloat, "fixed_typeTranslator::convertDataToNaturalType(DECFLOAT)"},
      {14, &date, "DateTimeTranslator::convertDataToNaturalType(ODBCDATE)"},
      {15, &time, "DateTimeTranslator::convertDataToNaturalType(ODBCTIME)"},
      {16, &stamp, "DateTimeTranslator::convertDataToNaturalType(ODBCTIMESTAMP)"},
      {16, &text, "DateTimeTranslator::convertDataToNaturalType(ASCII_STRING)"},
      {14, &wide, "DateTimeTranslator::convertDataToNaturalType(UNICODE_STRING)"},
      {15, &packed, "DateTimeTranslator::convertDataToNaturalType(DECIMAL)"},
      {64, &integer, "IntegerDateTimeTranslator::convertDataToNaturalType(INTEGER)"},
      {63, &date, "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCDATE)"},
      {64, &time, "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCTIME)"},
      {61, &stamp, "IntegerDateTimeTranslator::convertDataToNaturalType(ODBCTIMESTAMP)"},
      {62, &text, "IntegerDateTimeTranslator::convertDataToNaturalType(ASCII_STRING)"},
      {63, &wide, "IntegerDateTimeTranslator::convertDataToNaturalType(UNICODE_STRING)"},
      {64, &packed, "IntegerDateTimeTranslator::convertDataToNaturalType(DECIMAL)"},
  };
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("natural.prt").c_str());
  tracer.setTraceOptions("d:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  // Length of the trace text that earlier cases have left. The cases share one file that keeps
  // growing, so without this offset a frame from an earlier case could satisfy a later one.
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // A new item for each case keeps the recorded errors of one conversion apart from the next.
    TracedItem item;
    item.tracer = &tracer;
    item.settings.dataFormatVersion = 8;
    // The factory picks the class from the type code. It can return null for a code it doesn't
    // support, so the pointer is checked before it is used.
    Translator* translator = Translator::create(1, 1, parameter(c.code), item);
    ASSERT_NE(translator, nullptr);
    PartBuffer buffer;
    (void)(*c.call)(*translator, item, buffer.part);
    // The translator goes back to the allocator of the same item it was created with.
    Translator::release(translator, item.getTranslatorAllocator());
    // Flushed in each round, since the file is read again right after and must already hold this
    // case's text.
    tracer.flushTrace();
    const std::string traced = trace_test::readFile(dir.file("natural.prt"));
    // Cuts off what was read before: if the first case left 900 characters, the second one is
    // searched from position 900 on.
    const std::string added = traced.substr(written);
    written = traced.size();
    EXPECT_NE(added.find(std::string(">") + c.frame), std::string::npos) << added;
  }
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
}

// Each bound value goes through the entry operation of its host type: the
// trace of one conversion through the dispatch shows the frames of that
// entry and of the step that writes the value, for the string, binary and
// boolean translators and every host type they take.
TEST(TranslatorTrace, EntryOperationsOfEachHostTypeOpenTheirFrames) {
  // A host value as bytes: a number of host type T, or text in an encoding.
  struct Bound {
    VELQOR_HostType host;
    std::vector<unsigned char> bytes;
  };
  // Copies the bytes of the number as they lie in memory, so the C++ type of the argument has to
  // match the host type in size. That is why the table casts its small integers: a bare 5 would
  // give four bytes where INT1 needs one.
  auto number = [](VELQOR_HostType host, auto v) {
    std::vector<unsigned char> bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return Bound{host, bytes};
  };
  // Widens each ASCII character to one unit of the encoding and fills the rest with zeros. "0A"
  // becomes 30 41 in a one-byte encoding, 30 00 41 00 in UCS2_LE and 00 30 00 41 in UCS2_BE.
  auto text = [](VELQOR_HostType host, const std::string& ascii) {
    int width = 1;
    bool bigEndian = false;
    switch (host) {
      // The big-endian case only sets its flag and then falls through to share the width with the
      // little-endian one.
      case VELQOR_HOSTTYPE_UCS2_BE:
        bigEndian = true;
        [[fallthrough]];
      case VELQOR_HOSTTYPE_UCS2_LE:
        width = 2;
        break;
      case VELQOR_HOSTTYPE_UCS4_BE:
        bigEndian = true;
        [[fallthrough]];
      case VELQOR_HOSTTYPE_UCS4_LE:
        width = 4;
        break;
      // ASCII, UTF-8 and CESU-8 stay at width 1, as an ASCII character is the same single byte in
      // each of them.
      default:
        break;
    }
    std::vector<unsigned char> bytes;
    for (const char c : ascii) {
      std::vector<unsigned char> unit(width, 0);
      // The character goes into the least significant byte: the last one for big-endian, which is
      // index 3 at width 4, and index 0 otherwise.
      unit[bigEndian ? width - 1 : 0] = static_cast<unsigned char>(c);
      bytes.insert(bytes.end(), unit.begin(), unit.end());
    }
    return Bound{host, bytes};
  };
  // Precision 1, scale 0, positive sign and magnitude 1, so the value is 1, which a boolean can
  // take.
  SQL_NUMERIC_STRUCT numeric{1, 0, 1, {1}};
  struct Case {
    unsigned char code;
    Bound bound;
    // The frames have to appear in this order. The list can't be empty, since its first entry also
    // names the case in failure messages.
    std::vector<const char*> frames;
  };
  // Unlike in the test before, each conversion here has to succeed, so the values are ones the
  // target accepts: "0A" for binary, and 1 or "TRUE" for boolean. Some rows name only the entry
  // frame, others also the frame of the step that writes the value.
  const std::vector<Case> cases = {
      {11,
       number(VELQOR_HOSTTYPE_INT1, static_cast<signed char>(5)),
       {"StringTranslator::translateInput(const signed char&)", "StringTranslator::addInputData"}},
      {11,
       number(VELQOR_HOSTTYPE_INT2, short(5)),
       {"StringTranslator::translateInput(const short&)", "StringTranslator::addInputData"}},
      {11, number(VELQOR_HOSTTYPE_INT4, 5), {"StringTranslator::translateInput(const int&)"}},
      {11, number(VELQOR_HOSTTYPE_INT8, 5LL), {"StringTranslator::translateInput(const int64_t&)"}},
      {11,
       number(VELQOR_HOSTTYPE_UINT1, static_cast<unsigned char>(5)),
       {"StringTranslator::translateInput(const unsigned char&)"}},
      {11,
       number(VELQOR_HOSTTYPE_UINT2, static_cast<unsigned short>(5)),
       {"StringTranslator::translateInput(const unsigned short&)"}},
      {11, number(VELQOR_HOSTTYPE_UINT4, 5u), {"StringTranslator::translateInput(const unsigned int&)"}},
      {11, number(VELQOR_HOSTTYPE_UINT8, 5ULL), {"StringTranslator::translateInput(const uint64_t&)"}},
      {11,
       number(VELQOR_HOSTTYPE_DOUBLE, 1.5),
       {"StringTranslator::translateInput(const double&)", "StringTranslator::addInputData(FLOAT)"}},
      {11,
       number(VELQOR_HOSTTYPE_FLOAT, 1.5f),
       {"StringTranslator::translateInput(const float&)", "StringTranslator::addInputData(FLOAT)"}},
      {13,
       text(VELQOR_HOSTTYPE_ASCII, "0A"),
       {"BinaryTranslator::translateAsciiInput", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_CESU8, "0A"),
       {"BinaryTranslator::translateCESU8Input", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_UTF8, "0A"),
       {"BinaryTranslator::translateUTF8Input", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_UCS2_LE, "0A"),
       {"BinaryTranslator::translateUCS2LEInput", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_UCS2_BE, "0A"),
       {"BinaryTranslator::translateUCS2BEInput", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_UCS4_LE, "0A"),
       {"BinaryTranslator::translateUCS4LEInput", "BinaryTranslator::addInputData(STRING)"}},
      {13,
       text(VELQOR_HOSTTYPE_UCS4_BE, "0A"),
       {"BinaryTranslator::translateUCS4BEInput", "BinaryTranslator::addInputData(STRING)"}},
      {28,
       number(VELQOR_HOSTTYPE_INT1, static_cast<signed char>(1)),
       {"BooleanTranslator::translateInput(const signed char&)", "BooleanTranslator::addInputData"}},
      {28,
       number(VELQOR_HOSTTYPE_UINT1, static_cast<unsigned char>(1)),
       {"BooleanTranslator::translateInput(const unsigned char&)"}},
      {28, number(VELQOR_HOSTTYPE_INT2, short(1)), {"BooleanTranslator::translateInput(const short&)"}},
      {28,
       number(VELQOR_HOSTTYPE_UINT2, static_cast<unsigned short>(1)),
       {"BooleanTranslator::translateInput(const unsigned short&)"}},
      {28, number(VELQOR_HOSTTYPE_INT4, 1), {"BooleanTranslator::translateInput(const int&)"}},
      {28, number(VELQOR_HOSTTYPE_UINT4, 1u), {"BooleanTranslator::translateInput(const unsigned int&)"}},
      {28, number(VELQOR_HOSTTYPE_INT8, 1LL), {"BooleanTranslator::translateInput(const int64_t&)"}},
      {28, number(VELQOR_HOSTTYPE_UINT8, 1ULL), {"BooleanTranslator::translateInput(const uint64_t&)"}},
      {28, number(VELQOR_HOSTTYPE_FLOAT, 1.0f), {"BooleanTranslator::translateInput(const float&)"}},
      {28,
       number(VELQOR_HOSTTYPE_DOUBLE, 1.0),
       {"BooleanTranslator::translateInput(const double&)", "BooleanTranslator::addInputData"}},
      {28,
       number(VELQOR_HOSTTYPE_NUMERIC, numeric),
       {"BooleanTranslator::translateInput(SQL_NUMERIC_STRUCT)", "BooleanTranslator::addInputData"}},
      {28,
       text(VELQOR_HOSTTYPE_ASCII, "TRUE"),
       {"BooleanTranslator::translateAsciiInput", "BooleanTranslator::addInputData"}},
      {28,
       text(VELQOR_HOSTTYPE_UTF8, "TRUE"),
       {"BooleanTranslator::translateUTF8Input", "BooleanTranslator::addInputData"}},
      {28, text(VELQOR_HOSTTYPE_CESU8, "TRUE"), {"BooleanTranslator::translateCESU8Input"}},
      {28, text(VELQOR_HOSTTYPE_UCS2_BE, "TRUE"), {"BooleanTranslator::translateUCS2BEInput"}},
      {28, text(VELQOR_HOSTTYPE_UCS2_LE, "TRUE"), {"BooleanTranslator::translateUCS2LEInput"}},
      {28, text(VELQOR_HOSTTYPE_UCS4_BE, "TRUE"), {"BooleanTranslator::translateUCS4BEInput"}},
      {28,
       text(VELQOR_HOSTTYPE_UCS4_LE, "TRUE"),
       {"BooleanTranslator::translateUCS4LEInput", "BooleanTranslator::addInputData"}},
  };
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("entries.prt").c_str());
  tracer.setTraceOptions("d:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  // Marks where the text of the current case begins, as the cases again share one growing file.
  std::size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames.front());
    TracedItem item;
    item.tracer = &tracer;
    Translator* translator = Translator::create(1, 1, parameter(c.code), item);
    ASSERT_NE(translator, nullptr);
    // The case is const, so the binding is given a copy of its bytes. The copy has to stay alive
    // until translateInput() has returned.
    std::vector<unsigned char> bytes = c.bound.bytes;
    std::int64_t length = std::int64_t(bytes.size());
    // The byte count is passed twice, once by address as the length indicator and once as the size
    // of the buffer.
    Parameter binding(c.bound.host, bytes.data(), &length, length, nullptr, false);
    PartBuffer buffer;
    // This overload takes the binding and chooses the typed entry operation from its host type.
    // The frames checked below show which one was reached.
    EXPECT_EQ(translator->translateInput(buffer.part, binding, item, 0, 0, Parameter::NoScale, false), VELQOR_OK);
    // The streamed text is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(item.errors.empty()) << item.errors.front().text;
    Translator::release(translator, item.getTranslatorAllocator());
    tracer.flushTrace();
    const std::string traced = trace_test::readFile(dir.file("entries.prt"));
    const std::string added = traced.substr(written);
    written = traced.size();
    // The position starts again at zero for each case, because it counts within the text that this
    // case added.
    std::size_t at = 0;
    for (const char* frame : c.frames) {
      at = added.find(std::string(">") + frame, at);
      EXPECT_NE(at, std::string::npos) << frame << "\n" << added;
      // A missing frame ends only the search for this case. The other cases still run, and so does
      // the reset of the tracing flag after the loop.
      if (at == std::string::npos) break;
    }
  }
  g_isAnyTracingEnabled = anyTracing;
  tracer.setTraceOptions(nullptr);
}

}  // namespace
}  // namespace VELQOR::Conversion
