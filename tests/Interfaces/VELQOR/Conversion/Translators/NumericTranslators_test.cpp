/*
 * Checks which bytes TINYINT and SMALLINT parameters send for host numbers, number texts, decimal
 * values and encrypted columns, and which error a refused value gives. Most tests run a table in
 * which one input has an expected result for either type. The outcome function turns a call into
 * one string, the bytes or the error code, so both kinds of result compare alike. Errors and the
 * data format version live in the item passed to the calls; outcome clears the errors first, so a
 * test can read the last call's message afterwards. The NumberGrammar tests call the text helpers
 * directly.
 */
#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// The item must stay declared before the translators: members are built in declaration order, and
// both constructors are handed the item. The 3 is the column number that the messages show.
struct Both {
  Both() : tiny(3, 3, parameter(1), item), small(3, 3, parameter(2), item) {}
  RecordingItem item;
  TinyIntTranslator tiny;
  SmallIntTranslator small;
};

// The bytes written, or "34 <detail>" / "39" / "71" ... for an error.
template <class Call>
std::string outcome(RecordingItem& item, Call call) {
  PartBuffer buffer;
  item.errors.clear();
  const VELQOR_Retcode rc = call(buffer.part);
  if (rc == VELQOR_OK) {
    return buffer.hex();
  }
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  if (item.errors.size() != 1) return "no single error";
  const auto& e = item.errors[0];
  // Keeps the quoted part of the message and drops the closing parenthesis: a text ending in
  // "(provided number of out range '300')" becomes "34 '300'". Other codes are returned without
  // detail.
  const std::size_t quote = e.text.find('\'');
  return std::to_string(int(e.code)) +
         (e.code == ERR_CONVERSION_FAILED_REASON ? " " + e.text.substr(quote, e.text.size() - quote - 1) : "");
}

TEST(NumericTranslators, HostNumbersAgainstTheRanges) {
  Both b;
  // TINYINT is unsigned, 0 to 255, and SMALLINT runs from -32768 to 32767 in little-endian order,
  // so 256 is 020001. A floating-point value is held against the range before its fraction is cut:
  // 255.5 is too large for TINYINT and -0.5 too small, though both would fit once cut, while
  // SMALLINT takes them as 255 and 0. -0.0 equals 0 and passes.
  const struct {
    std::function<VELQOR_Retcode(Translator&, Translator::Part&)> call;
    const char* tiny;
    const char* small;
  } cases[] = {
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, static_cast<signed char>(-1), nullptr); },
       "34 '-1'", "02ffff"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, static_cast<unsigned char>(255), nullptr); },
       "01ff", "02ff00"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 256, nullptr); }, "34 '256'", "020001"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, -32768, nullptr); }, "34 '-32768'", "020080"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 32768, nullptr); }, "34 '32768'", "34 '32768'"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, static_cast<unsigned short>(32768), nullptr); },
       "34 '32768'", "34 '32768'"},
      {[&](Translator& t, auto& p) {
         // With its 64 bits all set this value would be -1 if read as signed, and SMALLINT would
         // accept it.
         return t.translateInput(p, b.item, std::numeric_limits<unsigned long long>::max(), nullptr);
       },
       "34 '18446744073709551615'", "34 '18446744073709551615'"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 255.0, nullptr); }, "01ff", "02ff00"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 255.5, nullptr); }, "34 '255.5'", "02ff00"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 0.99, nullptr); }, "0100", "020000"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, -0.0, nullptr); }, "0100", "020000"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, -0.5, nullptr); }, "34 '-0.5'", "020000"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, -32768.0f, nullptr); }, "34 '-32768'",
       "020080"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, 32767.5, nullptr); }, "34 '32767.5'",
       "34 '32767.5'"},
      {[&](Translator& t, auto& p) { return t.translateInput(p, b.item, std::nan(""), nullptr); }, "34 'nan'",
       "34 'nan'"},
      {[&](Translator& t, auto& p) {
         return t.translateInput(p, b.item, -std::numeric_limits<double>::infinity(), nullptr);
       },
       "34 '-inf'", "34 '-inf'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(b.item, [&](auto& p) { return c.call(b.tiny, p); }), c.tiny);
    EXPECT_EQ(outcome(b.item, [&](auto& p) { return c.call(b.small, p); }), c.small);
  }
  PartBuffer buffer;
  b.item.errors.clear();
  EXPECT_EQ(b.tiny.translateInput(buffer.part, b.item, 300, nullptr), VELQOR_NOT_OK);
  // The whole message is compared once here, because outcome cuts away the column, the type names
  // and the reason.
  EXPECT_EQ(b.item.only().text,
            "Conversion of parameter/column (3) from data type INT4 to TINYINT failed (provided number of out range "
            "'300')");
}

TEST(NumericTranslators, NumberTexts) {
  Both b;
  // Version 6 still lets TINYINT read TRUE, FALSE and UNKNOWN in either case, but without blanks
  // around them; SMALLINT refuses the words.
  b.item.settings.dataFormatVersion = 6;
  const std::string nines(20, '9');
  // Text is cut to an integer before the range check, unlike a double: -.5 is 0 even for TINYINT,
  // and -12.9 is reported as '-12'. The exponent counts first, so 2.5E2 is 250. A number that fits
  // 64 signed bits is reported as that integer, '-5' for "  -5"; a larger one, such as twenty
  // nines, is reported as the text with its blanks.
  const struct {
    std::string text;
    std::string tiny;
    std::string small;
  } cases[] = {
      {"42", "012a", "022a00"},
      {" 42\t", "012a", "022a00"},
      {"+7", "0107", "020700"},
      {"007", "0107", "020700"},
      {"255", "01ff", "02ff00"},
      {"256", "34 '256'", "020001"},
      {"-0", "0100", "020000"},
      {"-1", "34 '-1'", "02ffff"},
      {"  -5", "34 '-5'", "02fbff"},
      {"32767", "34 '32767'", "02ff7f"},
      {"32768", "34 '32768'", "34 '32768'"},
      {"-32768", "34 '-32768'", "020080"},
      {"-32769", "34 '-32769'", "34 '-32769'"},
      {"12.9", "010c", "020c00"},
      {"12,9", "010c", "020c00"},
      {"-12.9", "34 '-12'", "02f4ff"},
      {".5", "0100", "020000"},
      {"-.5", "0100", "020000"},
      {"1e3", "34 '1000'", "02e803"},  // the exponent counts
      {"2.5E2", "01fa", "02fa00"},
      {"25e-1", "0102", "020200"},
      {"1e999999999999", "34 '1e999999999999'", "34 '1e999999999999'"},
      {"0e999999999999", "0100", "020000"},
      {" " + nines + " ", "34 ' " + nines + " '", "34 ' " + nines + " '"},
      {"-9223372036854775808", "34 '-9223372036854775808'", "34 '-9223372036854775808'"},
      {"9223372036854775808", "34 '9223372036854775808'", "34 '9223372036854775808'"},
      {"true", "0101", "39"},
      {"False", "0100", "39"},
      {"UNKNOWN", "81", "39"},
      {"TRUE ", "39", "39"},
      {"1 2", "39", "39"},
      {"12a", "39", "39"},
      {"0x10", "39", "39"},
      {"", "39", "39"},
      {std::string("12\0", 3), "39", "39"},
  };
  for (const auto& c : cases) {
    for (Translator* t : {static_cast<Translator*>(&b.tiny), static_cast<Translator*>(&b.small)}) {
      // The length is given explicitly so that the NUL in "12\0" belongs to the text and makes it
      // invalid, and the empty text has length 0.
      std::int64_t indicator = std::int64_t(c.text.size());
      const std::string result = outcome(b.item, [&](auto& p) {
        return t->translateAsciiInput(p, b.item, reinterpret_cast<const unsigned char*>(c.text.data()), &indicator, 0,
                                      false, false);
      });
      EXPECT_EQ(result, t == &b.tiny ? c.tiny : c.small) << "'" << c.text << "'";
    }
  }
  // From data format version 7 on, the words are no numbers.
  b.item.settings.dataFormatVersion = 7;
  std::int64_t four = 4;
  EXPECT_EQ(outcome(b.item,
                    [&](auto& p) {
                      return b.tiny.translateAsciiInput(p, b.item, reinterpret_cast<const unsigned char*>("TRUE"),
                                                        &four, 0, false, false);
                    }),
            "39");
  EXPECT_EQ(b.item.only().text,
            "Conversion of parameter/column (3) from data type ASCII to TINYINT failed (invalid number: not a valid "
            "number string 'TRUE')");
}

TEST(NumericTranslators, WideNumberTexts) {
  Both b;
  const unsigned char ucs2le[] = {'4', 0, '2', 0, ' ', 0, ' ', 0};
  std::int64_t eight = 8;
  EXPECT_EQ(outcome(b.item, [&](auto& p) { return b.small.translateUCS2LEInput(p, b.item, ucs2le, &eight, 0, false); }),
            "022a00");
  // The indicator counts bytes, so eight covers four UCS2 units above but two UCS4 units here. The
  // second is 0xE9, no ASCII character, and must not be dropped or narrowed.
  const unsigned char ucs4be[] = {0, 0, 0, '4', 0, 0, 0, 0xE9};
  EXPECT_EQ(outcome(b.item, [&](auto& p) { return b.tiny.translateUCS4BEInput(p, b.item, ucs4be, &eight, 0, false); }),
            "39");
  const unsigned char terminated[8] = {'1', '2'};
  // -3 asks for a search for the terminating zero, here within the 8 bytes of the buffer; it ends
  // after "12". The value -4 below is neither a length nor a known indicator and gives error 71.
  std::int64_t search = -3;
  EXPECT_EQ(
      outcome(b.item, [&](auto& p) { return b.tiny.translateUTF8Input(p, b.item, terminated, &search, 8, false); }),
      "010c");
  std::int64_t bad = -4;
  EXPECT_EQ(outcome(b.item, [&](auto& p) { return b.tiny.translateUTF8Input(p, b.item, terminated, &bad, 8, false); }),
            "71");
  EXPECT_EQ(outcome(b.item, [&](auto& p) { return b.tiny.translateUTF8Input(p, b.item, nullptr, &eight, 8, false); }),
            "40");
}

TEST(NumericTranslators, DecimalHostValues) {
  Both b;
  // Packed decimal holds two digits per byte and the sign in the last half byte: C is plus, D is
  // minus. In digitSign a 6 stands there, a digit, so the value is refused with error 12.
  const unsigned char d12345[] = {0x12, 0x34, 0x5C};
  const unsigned char dNeg[] = {0x12, 0x34, 0x5D};
  const unsigned char digitSign[] = {0x12, 0x34, 0x56};
  const unsigned char p8[] = {0, 0, 0, 0, 0, 0x12, 0x34, 0x5C};
  // With three fraction digits, 256000 means 256.000: too large for TINYINT, 020001 for SMALLINT.
  // In the same way 12345 in p8 is 12.345 and is cut to 12.
  const unsigned char p256[] = {0, 0, 0, 0, 0x02, 0x56, 0x00, 0x0C};
  // The word holds 0x40000000, the digits shifted by 8 and the fraction digits: here 5 and 2, so
  // 12345 means 123.45 and is sent as 123, or 7b. In dec25 the fraction exceeds the digits, which
  // is error 29; the plain 3 lacks the high bit, error 28, and no indicator at all is error 27.
  std::int64_t dec52 = 0x40000502;
  std::int64_t dec25 = 0x40000205;
  std::int64_t three = 3;
  const struct {
    std::function<VELQOR_Retcode(Translator&, Translator::Part&)> call;
    const char* tiny;
    const char* small;
  } cases[] = {
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, d12345, &dec52, 3, nullptr); }, "017b",
       "027b00"},
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, dNeg, &dec52, 3, nullptr); },
       "34 '-0.12345E3'", "0285ff"},
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, d12345, &dec25, 3, nullptr); }, "29",
       "29"},
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, d12345, &three, 3, nullptr); }, "28",
       "28"},
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, d12345, nullptr, 3, nullptr); }, "27",
       "27"},
      {[&](Translator& t, auto& p) { return t.translateDecimalInput(p, b.item, digitSign, &dec52, 3, nullptr); }, "12",
       "12"},
      {[&](Translator& t, auto& p) { return t.translateQuvPacked_8_3_Input(p, b.item, p8, nullptr, 0, nullptr); },
       "010c", "020c00"},
      {[&](Translator& t, auto& p) { return t.translateQuvPacked_8_3_Input(p, b.item, p256, nullptr, 0, nullptr); },
       "34 '0.256000E3'", "020001"},
      {[&](Translator& t, auto& p) {
         SQL_NUMERIC_STRUCT n{};
         n.scale = 2;
         n.sign = 1;
         // The magnitude is little-endian: 0x3039 is 12345, which scale 2 makes 123.45. A sign of
         // 1 means plus, 0 minus.
         n.val[0] = 0x39;
         n.val[1] = 0x30;
         return t.translateInput(p, b.item, n, 32767, nullptr);
       },
       "017b", "027b00"},
      {[&](Translator& t, auto& p) {
         SQL_NUMERIC_STRUCT n{};
         n.sign = 0;
         n.val[0] = 5;
         return t.translateInput(p, b.item, n, 32767, nullptr);
       },
       "34 '-0.5E1'", "02fbff"},
      {[&](Translator& t, auto& p) {
         SQL_NUMERIC_STRUCT n{};
         // Sets the highest byte, a magnitude of 2^120. Reading just the low bytes would give 0,
         // so the upper ones must be looked at too.
         n.val[15] = 1;
         return t.translateInput(p, b.item, n, 32767, nullptr);
       },
       "33", "33"},
      {[&](Translator& t, auto& p) {
         // The value is little-endian, so the 0x7C that marks NaN in IEEE 754 decimal formats
         // comes last.
         const unsigned char nan[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C};
         return t.translateIntelDecFloatInput(p, b.item, nan, nullptr, 16, nullptr);
       },
       "12", "12"},  // NaN is no value, never 0
      {[&](Translator& t, auto& p) {
         const unsigned char value[16] = {};
         // A decimal floating-point value takes 8 or 16 bytes; a length of 12 fits neither.
         std::int64_t twelve = 12;
         return t.translateIBMDecFloatInput(p, b.item, value, &twelve, 16, nullptr);
       },
       "43", "43"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(b.item, [&](auto& p) { return c.call(b.tiny, p); }), c.tiny);
    EXPECT_EQ(outcome(b.item, [&](auto& p) { return c.call(b.small, p); }), c.small);
  }
}

TEST(NumericTranslators, EncryptedAndNullValues) {
  VisibleCipher randomized(ColumnCipher::Randomized);
  VisibleCipher deterministic(ColumnCipher::Deterministic);
  RecordingItem item;
  Encrypted<TinyIntTranslator> tinyR(&randomized, 1, 1, parameter(1), item);
  Encrypted<TinyIntTranslator> tinyD(&deterministic, 1, 1, parameter(1), item);
  Encrypted<SmallIntTranslator> smallR(&randomized, 1, 1, parameter(2), item);
  // After 5a comes the length of what follows: ee, the marker 01 for randomized encryption and the
  // value, 3 bytes here and 2 without the marker. SMALLINT 258 is 0x0102, so 0201 ends its image.
  EXPECT_EQ(outcome(item, [&](auto& p) { return tinyR.translateInput(p, item, 5, nullptr); }), "5a03ee0105");
  EXPECT_EQ(outcome(item, [&](auto& p) { return tinyD.translateInput(p, item, 5, nullptr); }), "5a02ee05");
  EXPECT_EQ(outcome(item, [&](auto& p) { return smallR.translateInput(p, item, 258, nullptr); }), "5a04ee010201");
  // Out of range on an encrypted column names the value's length only.
  EXPECT_EQ(outcome(item, [&](auto& p) { return tinyR.translateInput(p, item, 300, nullptr); }),
            "34 '*** (encrypted, 3 characters)'");
  std::int64_t three = 3;
  EXPECT_EQ(outcome(item,
                    [&](auto& p) {
                      return tinyR.translateAsciiInput(p, item, reinterpret_cast<const unsigned char*>("x1y"), &three,
                                                       0, false, false);
                    }),
            "39");
  EXPECT_EQ(item.only().text.find("x1y"), std::string::npos);
  // UNKNOWN is the NULL TINYINT: plain 0x81, encrypted the NULL marker.
  item.settings.dataFormatVersion = 1;
  std::int64_t seven = 7;
  RecordingItem plainItem;
  TinyIntTranslator plain(1, 1, parameter(1), plainItem);
  EXPECT_EQ(outcome(plainItem,
                    [&](auto& p) {
                      return plain.translateAsciiInput(p, plainItem, reinterpret_cast<const unsigned char*>("unknown"),
                                                       &seven, 0, false, false);
                    }),
            "81");
  // Marker 00 takes the place of 01 and no value bytes follow, so the length is 2.
  EXPECT_EQ(outcome(item,
                    [&](auto& p) {
                      return tinyR.translateAsciiInput(p, item, reinterpret_cast<const unsigned char*>("UNKNOWN"),
                                                       &seven, 0, false, false);
                    }),
            "5a02ee00");
  // A buffer without room for one byte must be reported as full, for text and for numbers, before
  // anything is written.
  PartBuffer full(0);
  EXPECT_EQ(plain.addDataToParametersPartString(full.part, 0, true, VELQOR_HOSTTYPE_ASCII, plainItem),
            VELQOR_BUFFER_FULL);
  EXPECT_EQ(plain.translateInput(full.part, plainItem, 1, nullptr), VELQOR_BUFFER_FULL);
}

TEST(NumberGrammar, ValidDecimalNumberStrings) {
  // One sign directly before the number, one point or comma, digits on at least one side of it,
  // and blanks or tabs around the whole are accepted. An exponent needs digits of its own.
  for (const char* valid :
       {"42", "+42", "-42", "4.2", "4,2", "42.", ".5", "-.5", "1e3", "1E+3", "2.5e-1", "5.e2", "\t42  ", "5. "}) {
    EXPECT_TRUE(isValidDecimalNumberString(valid, std::strlen(valid))) << valid;
  }
  // The last entry is a superscript two in UTF-8: bytes above 0x7F must not pass as digits.
  for (const char* invalid : {"", "   ", "+", "-", ".", "e5", ".e5", "1e", "1e+", "5e ", "1.2.3", "1,2.3", "1 2", "- 5",
                              "+-5", "0x1A", "TRUE", "\xc2\xb2"}) {
    EXPECT_FALSE(isValidDecimalNumberString(invalid, std::strlen(invalid))) << invalid;
  }
  // Length 2 takes in the NUL, which is an ordinary invalid character here and does not end the
  // text.
  EXPECT_FALSE(isValidDecimalNumberString("1\0", 2));
}

TEST(NumberGrammar, Ucs4Lengths) {
  const unsigned char units[16] = {'A', 0, 0, 0, 'B', 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0};
  std::int64_t length = -1;
  // The search goes by whole units: the zero unit starts at byte 8, so "AB" is found and 'C'
  // behind it is left out.
  std::int64_t indicator = -3;
  ASSERT_TRUE(ucs4_datalength(units, &indicator, 16, length, false, false, true));
  EXPECT_EQ(length, 8);
  indicator = -1;
  // The 99 shows that a NULL value returns false and leaves the length as it was.
  length = 99;
  EXPECT_FALSE(ucs4_datalength(units, &indicator, 16, length, false, false, true));
  EXPECT_EQ(length, 99);
  // Without an indicator the full 16 bytes count, including the zero unit.
  ASSERT_TRUE(ucs4_datalength(units, nullptr, 16, length, false, false, true));
  EXPECT_EQ(length, 16);
  const unsigned char padded[12] = {5, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0, 0};
  EXPECT_EQ(ucs4_padlength(padded, 12, 0x20, true), 4);
  EXPECT_EQ(ucs4_padlength(padded + 4, 8, 0x20, true), 0);
  // Seven bytes hold one whole unit; the three bytes left over are not counted. The call above
  // shows that a text of blanks alone shrinks to 0.
  EXPECT_EQ(ucs4_padlength(padded, 7, 0x20, true), 4);
  // High byte first, so the last flag is false. With the flag before it set, the two blanks are
  // dropped and 2 of 6 bytes remain.
  const unsigned char ucs2[6] = {0, 'a', 0, ' ', 0, ' '};
  ASSERT_TRUE(ucs2_datalength(ucs2, nullptr, 6, length, false, true, false));
  EXPECT_EQ(length, 2);
}

}  // namespace
}  // namespace VELQOR::Conversion
