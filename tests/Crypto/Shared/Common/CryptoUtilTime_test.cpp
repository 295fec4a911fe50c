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
