// BOOLEAN parameters: the wire byte (0 FALSE, 1 UNKNOWN, 2 TRUE) behind the
// type code 0x1c for every kind of host value.
#include "Interfaces/VELQOR/Conversion/Translators/BooleanTranslator.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// Keeps one translator for many calls. A call through run() gets a fresh part and an empty error
// list, so results don't depend on earlier calls, and the errors of the last call stay readable
// until the next one.
struct Fixture {
  RecordingItem item;
  // Must stay below item: members are built in the order of declaration, and this one takes item
  // in its constructor.
  BooleanTranslator translator{2, 2, parameter(28), item};

  // The row's bytes, or the code of the one error recorded.
  std::string run(const std::function<VELQOR_Retcode(Translator::Part&)>& call) {
    PartBuffer buffer;
    item.errors.clear();
    const VELQOR_Retcode rc = call(buffer.part);
    if (rc == VELQOR_OK) {
      EXPECT_TRUE(item.errors.empty());
      return buffer.hex();
    }
    // A refused value must leave the row untouched; a type code without its byte would shift what
    // follows.
    EXPECT_EQ(buffer.part.getRowOffset(), 0u);
    return item.errors.size() == 1 ? std::to_string(int(item.errors[0].code)) : "no single error";
  }
  template <class V>
  std::string number(V v) {
    // The type of v picks the translateInput overload, so callers cast to reach a particular host
    // type.
    return run([&](auto& p) { return translator.translateInput(p, item, v, nullptr); });
  }
  std::string ascii(const std::string& text) {
    // The length goes through the indicator, so zero bytes inside the text reach the translator
    // instead of ending the text here.
    std::int64_t length = std::int64_t(text.size());
    return run([&](auto& p) {
      return translator.translateAsciiInput(p, item, reinterpret_cast<const unsigned char*>(text.data()), &length, 0,
                                            false, false);
    });
  }
};

// Any number other than zero is TRUE, without rounding or truncation first: 1e-300 and the
// smallest float count as TRUE. Negative zero equals zero and is FALSE, while NaN, which is not
// equal to zero, is TRUE.
TEST(BooleanTranslator, Numbers) {
  Fixture f;
  EXPECT_EQ(f.number(static_cast<signed char>(-1)), "1c02");
  EXPECT_EQ(f.number(std::numeric_limits<unsigned long long>::max()), "1c02");
  EXPECT_EQ(f.number(5), "1c02");
  EXPECT_EQ(f.number(static_cast<short>(0)), "1c00");
  EXPECT_EQ(f.number(-0.0), "1c00");
  EXPECT_EQ(f.number(std::nan("")), "1c02");
  EXPECT_EQ(f.number(std::numeric_limits<double>::infinity()), "1c02");
  EXPECT_EQ(f.number(1e-300), "1c02");
  EXPECT_EQ(f.number(1e-45f), "1c02");
}

TEST(BooleanTranslator, DecimalsByTheirIntegerPart) {
  Fixture f;
  // Builds magnitude / 10^scale, with sign 1 for plus and 0 for minus. The magnitude fills the low
  // eight bytes, lowest first; top adds to bytes 9 and 15, which count in units of 2^72 and 2^120.
  auto numeric = [&](unsigned long long magnitude, signed char scale, unsigned char sign, std::uint8_t top = 0) {
    return f.run([&](auto& p) {
      SQL_NUMERIC_STRUCT n{};
      n.scale = scale;
      n.sign = sign;
      for (int i = 0; i < 8; ++i) n.val[i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
      n.val[9] = static_cast<std::uint8_t>(top);
      n.val[15] = top;
      return f.translator.translateInput(p, f.item, n, 32767, nullptr);
    });
  };
  EXPECT_EQ(numeric(5, 1, 1), "1c00");   // 0.5
  EXPECT_EQ(numeric(15, 1, 1), "1c02");  // 1.5
  // The fraction is cut off toward zero: -0.9 becomes 0 and thus FALSE, where rounding down would
  // give -1 and TRUE.
  EXPECT_EQ(numeric(9, 1, 0), "1c00");   // -0.9
  EXPECT_EQ(numeric(0, 0, 1, 0), "1c00");
  EXPECT_EQ(numeric(1, 0, 1, 1), "33");  // 2^120 and more does not fit a decimal
  // 10^20: beyond 64 bits, TRUE.
  EXPECT_EQ(f.run([&](auto& p) {
    SQL_NUMERIC_STRUCT n{};
    n.sign = 1;
    // The helper above takes 64 bits at most, so the nine bytes of 10^20 = 0x056bc75e2d63100000
    // are written out, lowest first.
    const unsigned char tenTo20[] = {0x00, 0x00, 0x10, 0x63, 0x2d, 0x5e, 0xc7, 0x6b, 0x05};
    for (int i = 0; i < 9; ++i) n.val[i] = tenTo20[i];
    return f.translator.translateInput(p, f.item, n, 32767, nullptr);
  }),
            "1c02");
  const unsigned char halfPacked[] = {0x00, 0x5C};  // 0.5 as DECIMAL(2,1)
  // The length word carries precision 2 in its second byte and scale 1 in its lowest.
  std::int64_t word21 = 0x40000201;
  EXPECT_EQ(
      f.run([&](auto& p) { return f.translator.translateDecimalInput(p, f.item, halfPacked, &word21, 2, nullptr); }),
      "1c00");
  // The last nibble is the sign, and 5 is a digit there, not a sign.
  const unsigned char badSign[] = {0x00, 0x55};
  EXPECT_EQ(f.run([&](auto& p) { return f.translator.translateDecimalInput(p, f.item, badSign, &word21, 2, nullptr); }),
            "12");
  // Decimal floating-point NaN has no truth value; a length of 12 is named in the message.
  unsigned char nan128[16] = {};
  // The highest byte of a little-endian decimal128 holds the sign and the start of the combination
  // field; 0x7C marks a NaN.
  nan128[15] = 0x7C;
  std::int64_t sixteen = 16;
  EXPECT_EQ(f.run([&](auto& p) {
    return f.translator.translateIntelDecFloatInput(p, f.item, nan128, &sixteen, 16, nullptr);
  }),
            "33");
  std::int64_t twelve = 12;
  EXPECT_EQ(
      f.run([&](auto& p) { return f.translator.translateIntelDecFloatInput(p, f.item, nan128, &twelve, 16, nullptr); }),
      "43");
  // Still readable here because run() clears the list at its start, not at its end.
  EXPECT_NE(f.item.errors[0].text.find("12"), std::string::npos) << f.item.errors[0].text;
}

// A word may be cut short to any beginning of TRUE, FALSE or UNKNOWN and is read without regard to
// case; empty text is UNKNOWN. A zero byte ends the word, but blanks in ASCII text are not
// trimmed, so "TRUE " is refused.
TEST(BooleanTranslator, Words) {
  Fixture f;
  const struct {
    // A std::string with an explicit size keeps the zero byte and what follows it; a plain pointer
    // would end at TRUE.
    std::string text;
    const char* expected;
  } cases[] = {
      {"", "1c01"},
      {"TRUE", "1c02"},
      {"tr", "1c02"},
      {"t", "1c02"},
      {"F", "1c00"},
      {"fals", "1c00"},
      {"u", "1c01"},
      {"UNKNO", "1c01"},
      {"1", "1c02"},
      {"0", "1c00"},
      {std::string("TRUE\0xyz", 8), "1c02"},
      {std::string("\0", 1), "1c01"},
      {"TRUEX", "37"},
      {"TRUE ", "37"},
      {" TRUE", "37"},
      {"YES", "37"},
      {"10", "37"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.ascii(c.text), c.expected) << c.text;
  }
  // Run once more because the loop ended on another word, whose message is now the one recorded.
  f.ascii("YES");
  EXPECT_NE(f.item.errors[0].text.find("'YES'"), std::string::npos);
  // UCS-2 loses its trailing blanks before the word is read.
  const unsigned char trueBlanks[] = {'T', 0, 'R', 0, 'U', 0, 'E', 0, ' ', 0, ' ', 0};
  std::int64_t twelve = 12;
  EXPECT_EQ(f.run([&](auto& p) { return f.translator.translateUCS2LEInput(p, f.item, trueBlanks, &twelve, 0, false); }),
            "1c02");
  // Binary bytes are read as text: "0" is FALSE, the byte 0x01 no word.
  const unsigned char zero[] = {'0'};
  const unsigned char one[] = {0x01};
  std::int64_t len1 = 1;
  EXPECT_EQ(f.run([&](auto& p) { return f.translator.translateBinaryInput(p, f.item, zero, &len1, 1); }), "1c00");
  EXPECT_EQ(f.run([&](auto& p) { return f.translator.translateBinaryInput(p, f.item, one, &len1, 1); }), "37");
  std::int64_t bad = -5;
  EXPECT_EQ(f.run([&](auto& p) { return f.translator.translateAsciiInput(p, f.item, zero, &bad, 1, false, false); }),
            "71");
  // A search for the terminator needs an address, so the null pointer is refused here even though
  // the buffer length is 0.
  std::int64_t terminated = -3;
  EXPECT_EQ(f.run([&](auto& p) {
    return f.translator.translateAsciiInput(p, f.item, nullptr, &terminated, 0, false, false);
  }),
            "40");
}

TEST(BooleanTranslator, EncryptedColumn) {
  RecordingItem item;
  VisibleCipher deterministic(ColumnCipher::Deterministic);
  Encrypted<BooleanTranslator> t(&deterministic, 1, 1, parameter(28), item);
  auto run = [&](const std::string& text) {
    PartBuffer buffer;
    // Needed because a refused word leaves its error in the shared item, and at(0) below would
    // report that one.
    item.errors.clear();
    std::int64_t length = std::int64_t(text.size());
    const VELQOR_Retcode rc = t.translateAsciiInput(
        buffer.part, item, reinterpret_cast<const unsigned char*>(text.data()), &length, 0, false, false);
    return rc == VELQOR_OK ? buffer.hex() : std::to_string(int(item.errors.at(0).code)) + " " + item.errors[0].text;
  };
  // TRUE and FALSE are the one-byte plaintext; UNKNOWN under deterministic
  // encryption is the bare NULL of VARBINARY, under random encryption the
  // encrypted NULL image 01.
  EXPECT_EQ(run("TRUE"), "5a02ee02");
  EXPECT_EQ(run("0"), "5a02ee00");
  EXPECT_EQ(run("UNKNOWN"), "8d");
  VisibleCipher random(ColumnCipher::Randomized);
  // Same column and item as above with another cipher, so the different bytes for UNKNOWN come
  // from the kind of encryption alone.
  Encrypted<BooleanTranslator> r(&random, 1, 1, parameter(28), item);
  PartBuffer buffer;
  std::int64_t length = 7;
  ASSERT_EQ(r.translateAsciiInput(buffer.part, item, reinterpret_cast<const unsigned char*>("UNKNOWN"), &length, 0,
                                  false, false),
            VELQOR_OK);
  EXPECT_EQ(buffer.hex(), "5a02ee01");
  // The refused word is not shown.
  const std::string refused = run("secret");
  EXPECT_EQ(refused.find("secret"), std::string::npos) << refused;
  EXPECT_NE(refused.find("*** (encrypted)"), std::string::npos) << refused;
}

// The value takes two bytes, type code and truth value. With room for one, the call reports a full
// buffer without an error and writes neither, so the row holds no half value.
TEST(BooleanTranslator, RoomAndFactory) {
  RecordingItem item;
  // The factory picks the class from the type code. What it returns goes back through release()
  // with the allocator of the same item.
  Translator* t = Translator::create(1, 1, parameter(28), item);
  ASSERT_NE(t, nullptr);
  PartBuffer one(1);
  EXPECT_EQ(t->translateInput(one.part, item, 1, nullptr), VELQOR_BUFFER_FULL);
  EXPECT_TRUE(item.errors.empty());
  EXPECT_EQ(one.part.getRowOffset(), 0u);
  PartBuffer two(2);
  EXPECT_EQ(t->translateInput(two.part, item, 1, nullptr), VELQOR_OK);
  EXPECT_EQ(two.hex(), "1c02");
  Translator::release(t, item.getTranslatorAllocator());
}

}  // namespace
}  // namespace VELQOR::Conversion
