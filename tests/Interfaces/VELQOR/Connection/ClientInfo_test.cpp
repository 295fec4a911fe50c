// Client info: case-sensitive keys, the forced site and test-all switches, and
// reading values back into caller buffers.
#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include "common/AsciiEncoding.hpp"
#include "common/GlobalAllocator.hpp"

namespace {

using qesa::test::alloc;
using qesa::test::kAscii;
using VELQOR::ClientInfo;

// 255 is the answer when no site is forced. Zero counts only as a single 0, with blanks before it
// or white space after it, while 00 and +0 give 255 like text that is no number. For other sites
// the leading digits are enough: 7x gives 7.
TEST(ClientInfoTest, ForcedSite) {
  struct Case {
    const char* value;
    int site;
  } const cases[] = {
      {"255", 255}, {"254", 254}, {"1", 1},   {" 0", 0}, {"0", 0},    {"0 ", 0}, {"0\tmore", 0},
      {"00", 255},  {"+0", 255},  {"a", 255}, {"", 255}, {"-3", 255}, {"7x", 7},
  };
  // Shared by all cases, so a refused value must also undo the one before: 00 follows a case that
  // gave 0 and has to bring back 255.
  ClientInfo info(alloc());
  for (const Case& c : cases) {
    info.setProperty("FORCE_ROUTE_TO_SITE", c.value, kAscii);
    EXPECT_EQ(info.getForceRoutedSite(), c.site) << '"' << c.value << '"';
    EXPECT_TRUE(info.containsProperty("FORCE_ROUTE_TO_SITE", true)) << "the value is stored too";
  }
  info.setProperty("FORCE_ROUTE_TO_SITE", nullptr, kAscii);
  EXPECT_EQ(info.getForceRoutedSite(), 255);
}

TEST(ClientInfoTest, TestAllIsASwitchNotAValue) {
  ClientInfo info(alloc());
  info.setProperty("TEST_ALL_VELQOR_PCONN", "Yes", kAscii);
  EXPECT_TRUE(info.isTestAllPhysicalConnections());
  // Unlike the forced site, this key only sets the switch and leaves no entry behind.
  EXPECT_EQ(info.size(), 0u);
  info.setProperty("TEST_ALL_VELQOR_PCONN", "no", kAscii);
  EXPECT_FALSE(info.isTestAllPhysicalConnections());
}

TEST(ClientInfoTest, KeysAreCaseSensitiveAndValuesReadBack) {
  ClientInfo info(alloc());
  info.setProperty("Application", "app", kAscii);
  info.setProperty("EMPTY", "", kAscii);
  // Large enough for app and its terminator, too small for the ten digits stored further down.
  char buffer[8] = {};
  std::int64_t length = 0;
  EXPECT_EQ(info.getProperty("APPLICATION", buffer, &length, sizeof(buffer), kAscii, true), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(info.getProperty("Application", buffer, &length, sizeof(buffer), kAscii, true), VELQOR_OK);
  EXPECT_STREQ(buffer, "app");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(info.getProperty("EMPTY", buffer, &length, sizeof(buffer), kAscii, true), VELQOR_OK);
  // An empty value is found, but its length is reported as -1, not 0.
  EXPECT_EQ(length, -1);
  info.setProperty("Long", "0123456789", kAscii);
  EXPECT_EQ(info.getProperty("Long", buffer, &length, sizeof(buffer), kAscii, true), VELQOR_DATA_TRUNC);

  EXPECT_STREQ(info.getCESU8Property("missing").c_str(), "Unknown");
  EXPECT_STREQ(info.getCESU8Property("EMPTY").c_str(), "Unknown");
  // Two UTF-16 units, so the length given below is 4 bytes.
  const char16_t wide[] = u"\u00e4b";
  info.setProperty("Wide", wide, 4, VELQOR_StringEncodingType::UCS2Swapped);
  // The expected text is split because the b would otherwise be read as one more hex digit of the
  // escape before it.
  EXPECT_STREQ(info.getCESU8Property("Wide").c_str(),
               "\xC3\xA4"
               "b");
}

TEST(ClientInfoTest, ClearKeepsTheSwitches) {
  ClientInfo info(alloc());
  info.setProperty("FORCE_ROUTE_TO_SITE", "3", kAscii);
  info.setProperty("TEST_ALL_VELQOR_PCONN", "1", kAscii);
  // Set just before clear() to show that clearing resets this flag along with the entries, while
  // the two switches survive.
  info.setAllocationFailed();
  info.clear();
  EXPECT_EQ(info.size(), 0u);
  EXPECT_FALSE(info.hasAllocationFailed());
  EXPECT_EQ(info.getForceRoutedSite(), 3);
  EXPECT_TRUE(info.isTestAllPhysicalConnections());
}

}  // namespace
