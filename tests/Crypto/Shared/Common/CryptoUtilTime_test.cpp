// Certificate validity times in their six forms, and the texts refused.
#include <gtest/gtest.h>

#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/Exception.hpp"

namespace {

std::int64_t convert(char const* text) {
  return Crypto::CryptoUtil::convertGeneralizedTime(mion::basic_string<char>(text, Crypto::getAllocator()));
}

TEST(CertificateTimes, SixFormsToMicroseconds) {
  struct Case {
    char const* text;
    std::int64_t seconds;
  };
  Case const cases[] = {
      {"2012312359Z", 1609459140},          // YYMMDDhhmmZ
      {"201231235958Z", 1609459198},        // YYMMDDhhmmssZ
      {"2012312359+0230", 1609450140},      // YYMMDDhhmm+hhmm: local time ahead of UTC
      {"20201231235958Z", 1609459198},      // YYYYMMDDhhmmssZ
      {"201231235958-0100", 1609462798},    // YYMMDDhhmmss-hhmm
      {"20201231235958+0545", 1609438498},  // YYYYMMDDhhmmss+hhmm
      {"990102030405Z", 915246245},         // two-digit years from 70 are 19YY
      {"491231235959Z", 2524607999},        // below 50 are 20YY
  };
  for (Case const& c : cases) EXPECT_EQ(convert(c.text), c.seconds * 1000000) << c.text;
}

TEST(CertificateTimes, RefusedTexts) {
  struct Case {
    char const* text;
    char const* message;
  };
  Case const cases[] = {
      {"500101000000Z", "Invalid time value from certificate validity: 500101000000Z"},  // 50 to 69 refused
      {"19691231235959Z", "Invalid time value from certificate validity: 19691231235959Z"},
      {"2012312359590", "Invalid time value from certificate validity: 2012312359590"},  // 13 without Z
      {"202012312359590", "Invalid time value from certificate validity: 202012312359590"},
      {"2012312359X", "Invalid time value from certificate: 2012312359X"},
      {"201231235958X0100", "Invalid time value from certificate: 201231235958X0100"},
      {"20201331235959Z", "Invalid time value from certificate: 20201331235959Z"},  // month 13
      {"7001010000+0100", "Invalid time value from certificate (delta > base): 7001010000+0100"},
  };
  for (Case const& c : cases) {
    try {
      convert(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (mion::exception const& e) {
      EXPECT_EQ(e.error_no(), Crypto::Exception::CERTIFICATE_DEFINITION_INVALID) << c.text;
      EXPECT_EQ(CryptoTest::message(e), c.message);
      e.mark_processed();
    }
  }
}

}  // namespace

namespace {

mion::basic_string<char> text(char const* value) { return mion::basic_string<char>(value, Crypto::getAllocator()); }

// The field re-ordering helpers and the zone offset, with their refusals; a
// refused call leaves its output as it was.
TEST(CertificateTimes, TextHelpersAndOffsets) {
  using Crypto::CryptoUtil::calculateDelta;
  using Crypto::CryptoUtil::convertYYMMDDhhmm;
  using Crypto::CryptoUtil::convertYYYYMMDDhhmmss;
  struct Case {
    char const* form;  // "short", "long" or the base text of an offset
    char const* in;
    char const* result;  // null: refused with `message`
    char const* message;
    std::int64_t seconds = 0;
  };
  Case const cases[] = {
      {"short", "4912312359Z", "2049-12-31 23:59", nullptr},
      {"short", "7001010000Z", "1970-01-01 00:00", nullptr},
      {"short", "6912312359Z", nullptr, "Invalid time value from certificate validity: 6912312359Z"},
      {"short", "5001010000Z", nullptr, "Invalid time value from certificate validity: 5001010000Z"},
      {"long", "20500101000000Z", "2050-01-01 00:00:00", nullptr},
      {"long", "19691231235959Z", nullptr, "Invalid time value from certificate validity: 19691231235959Z"},
      // 01:00 at +01:00 is midnight UTC; a local time west of UTC moves forward.
      {"1970-01-01 01:00:00", "7001010100+0100", "", nullptr, 0},
      {"2020-01-01 12:00:00", "200101120000-0230", "", nullptr, 1577889000},
      {"1970-01-01 00:00:00", "7001010000+0100", nullptr,
       "Invalid time value from certificate (delta > base): 7001010000+0100"},
  };
  for (Case const& c : cases) {
    mion::basic_string<char> out = text("unchanged");
    try {
      std::string const form = c.form;
      if (form == "short") {
        convertYYMMDDhhmm(text(c.in), out);
      } else if (form == "long") {
        convertYYYYMMDDhhmmss(text(c.in), out);
      } else {
        mion::basic_string<char> base = text(c.form);
        int const sign = std::string(c.in).size() == 15 ? 10 : 12;
        EXPECT_EQ(calculateDelta(base, sign, text(c.in)), static_cast<std::uint64_t>(c.seconds) * 1000000) << c.in;
        continue;
      }
      ASSERT_NE(c.result, nullptr) << "accepted " << c.in;
      EXPECT_EQ(std::string(out.c_str()), c.result);
    } catch (mion::exception const& e) {
      EXPECT_EQ(c.result, nullptr) << "refused " << c.in;
      EXPECT_EQ(e.error_no(), Crypto::Exception::CERTIFICATE_DEFINITION_INVALID) << c.in;
      EXPECT_EQ(CryptoTest::message(e), c.message);
      EXPECT_EQ(std::string(out.c_str()), "unchanged");
      e.mark_processed();
    }
  }
}

}  // namespace
