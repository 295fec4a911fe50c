// The library's list of connect-property keys: the values the checked kinds
// take, and the property reference in docs/ held against the list.

#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "common/MarkdownTable.hpp"

namespace {

using VELQOR::ConnectPropertyKey;
using VELQOR::ConnectPropertyKind;
using VELQOR::findConnectPropertyKey;

constexpr const char* kFingerprint = "d86652a6a81c0763418e172c75019225a7f7037825b85160ca4f9933b1c215d3";
// Upper-case digits and blanks around an entry are allowed, so the first entry is written that way
// and must come back trimmed and in lower case.
constexpr const char* kTwoFingerprints =
    " D86652A6A81C0763418E172C75019225A7F7037825B85160CA4F9933B1C215D3 ,"
    "0000000000000000000000000000000000000000000000000000000000000001";

TEST(ConnectPropertyKeys, CheckedKindsTakeOnlyTheirValues) {
  // The number cases sit on both sides of a limit: 4294967295 is the largest 32-bit value, 65535
  // the largest port, and 9223372036854775807 the largest signed 64-bit value. Signs, leading
  // blanks and units such as 10s are refused. A switch takes Off but not on, and a trailing blank
  // is enough to refuse true.
  struct Case {
    const char* key;
    const char* value;
    bool valid;
  } const cases[] = {
      {"ENCRYPT", "TRUE", true},
      {"encrypt", "yes", true},
      {"ENCRYPT", "Off", true},
      {"ENCRYPT", "0", true},
      {"ENCRYPT", "on", false},
      {"ENCRYPT", "ENABLED", false},
      {"ENCRYPT", "2", false},
      {"SSLVALIDATECERTIFICATE", "maybe", false},
      {"AUTHENTICATIONLDAPWITHOUTVERIFIEDTLS", "true ", false},
      {"COMMUNICATIONTIMEOUT", "30000", true},
      {"COMMUNICATIONTIMEOUT", "4294967295", true},
      {"COMMUNICATIONTIMEOUT", "4294967296", false},
      {"COMMUNICATIONTIMEOUT", "abc", false},
      {"COMMUNICATIONTIMEOUT", "10s", false},
      {"COMMUNICATIONTIMEOUT", "0x10", false},
      {"CONNECTTIMEOUT", "-5", false},
      {"CONNECTTIMEOUT", "+5", false},
      {"CONNECTTIMEOUT", " 5", false},
      {"CONNECTTIMEOUT", "0x10", true},  // its reader takes C forms
      {"CONNECTTIMEOUT", "99999999999999999999999", false},
      {"PROXY_PORT", "0", false},
      {"PROXY_PORT", "65535", true},
      {"PROXY_PORT", "65536", false},
      {"SPLITBATCHTHRESHOLD", "9223372036854775807", true},
      {"SPLITBATCHTHRESHOLD", "9223372036854775808", false},
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", kFingerprint, true},
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", kTwoFingerprints, true},
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", kFingerprint + 1, false},  // 63 digits
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", "SHA256:d86652a6a81c0763", false},
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", "d86652a6a81c0763418e172c75019225a7f7037825b85160ca4f9933b1c215d3,",
       false},
      {"CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", "d8:66:52:a6:a8:1c:07:63:41:8e:17:2c:75:01:92:25", false},
      // Other kinds take any text, as their readers do.
      {"PREFETCH", "on", true},
      {"ISOLATIONLEVEL", "TRANSACTION_SERIALIZABLE", true},
      {"SESSIONVARIABLE:myVar", "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const ConnectPropertyKey* key = findConnectPropertyKey(c.key);
    // Stops here because the next line dereferences the entry.
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(VELQOR::isValidConnectPropertyValue(*key, c.value), c.valid);
  }
  // Fingerprints are read in lower case; a list with one bad entry yields none.
  std::vector<std::string> read{"left over"};
  // The vector starts with an unrelated entry to show that reading replaces the contents and does
  // not append.
  ASSERT_TRUE(VELQOR::readFingerprints(kTwoFingerprints, &read));
  EXPECT_EQ(read, (std::vector<std::string>{kFingerprint,
                                            "0000000000000000000000000000000000000000000000000000000000000001"}));
  EXPECT_FALSE(VELQOR::readFingerprints((std::string(kFingerprint) + ",xyz").c_str(), &read));
  // The first entry of that list was good and the vector still held two from before, yet a failed
  // read must leave nothing a caller could take for a usable list.
  EXPECT_TRUE(read.empty());
  // An unknown key gives null, so callers must check before using the entry.
  EXPECT_EQ(findConnectPropertyKey("MYSERVEROPTION"), nullptr);
  // One entry serves all session variables. It is found by its prefix in any case, and its key is
  // that prefix with the colon, not the name asked for.
  EXPECT_STREQ(findConnectPropertyKey("sessionvariable:APPLICATION")->key, "SESSIONVARIABLE:");
}

// What the reference says of a key's values, as the list's kind: "bool",
// "bool, checked", "number A to B, checked", anything else is text.
std::string documentedKind(const ConnectPropertyKey& key) {
  switch (key.kind) {
    case ConnectPropertyKind::Flag:
      return "bool";
    case ConnectPropertyKind::Switch:
      return "bool, checked";
    case ConnectPropertyKind::Number: {
      // The longest text fits: 7 characters, two numbers of at most 20 digits, 4 and 9 for the
      // words between and after, and the terminator make 61.
      char text[80];
      std::snprintf(text, sizeof text, "number %" PRIu64 " to %" PRIu64 ", checked", key.minimum, key.maximum);
      return text;
    }
    case ConnectPropertyKind::Hashes:
      return "SHA-256 fingerprints, checked";
    // Kinds without a fixed wording give an empty string, which the test takes as a sign to check
    // only that the reference claims neither bool nor number.
    default:
      return "";
  }
}

// Compares in both directions: each documented row must have an entry in the library's list, and
// each entry must be documented exactly once. A key added to one side only therefore fails here.
TEST(ConnectPropertyKeys, ReferenceListsEveryKey) {
  const std::string reference = test_support::readSourceFile("docs/connect-properties.md");
  // Without this stop, a reference that could not be read would show up as a long run of missing
  // keys.
  ASSERT_FALSE(reference.empty());
  std::map<std::string, int> documented;  // key -> times listed
  for (const auto& row : test_support::markdownTable(reference, "Set by the application")) {
    ASSERT_EQ(row.size(), 5u);
    std::string key = test_support::unquoted(row[0]);
    // The reference writes a placeholder after the colon, while the list holds the bare prefix.
    if (key == "SESSIONVARIABLE:name") key = "SESSIONVARIABLE:";
    SCOPED_TRACE(key);
    ++documented[key];
    const ConnectPropertyKey* entry = findConnectPropertyKey(key.c_str());
    ASSERT_NE(entry, nullptr) << "documented, but not in the library's list";
    // The lookup ignores case, so finding an entry does not prove the spelling; this compares it
    // exactly.
    EXPECT_STREQ(entry->key, key.c_str()) << "spelled otherwise in the code";
    EXPECT_NE(entry->kind, ConnectPropertyKind::Internal);
    const std::string kind = documentedKind(*entry);
    if (kind.empty()) {
      // rfind with position 0 tests for a beginning: a key the list treats as text must not be
      // described as a bool or number.
      EXPECT_TRUE(row[1].rfind("bool", 0) != 0 && row[1].rfind("number", 0) != 0) << row[1];
    } else {
      EXPECT_EQ(row[1], kind);
    }
  }
  for (const auto& row : test_support::markdownTable(reference, "Set by the library")) {
    const std::string key = test_support::unquoted(row[0]);
    SCOPED_TRACE(key);
    // Counts in the same map as the first table, so a key that stands in both tables reaches 2 and
    // fails below.
    ++documented[key];
    const ConnectPropertyKey* entry = findConnectPropertyKey(key.c_str());
    ASSERT_NE(entry, nullptr) << "documented, but not in the library's list";
    EXPECT_EQ(entry->kind, ConnectPropertyKind::Internal);
  }
  for (std::size_t i = 0; i < VELQOR::connectPropertyKeyCount; ++i) {
    const char* key = VELQOR::connectPropertyKeys[i].key;
    // Indexing the map adds a missing key with count 0, so undocumented keys fail here just like
    // those listed twice.
    EXPECT_EQ(documented[key], 1) << key << " must be listed once";
  }
  for (const VELQOR::ConnectPropertyAlias& alias : VELQOR::connectPropertyAlias) {
    // Each alias must appear in the reference in this exact form, the alias in backquotes followed
    // by its key in backquotes and parentheses. It is searched for in the whole text, not in the
    // tables.
    const std::string named = std::string("`") + alias.alias + "` (`" + alias.key + "`)";
    EXPECT_NE(reference.find(named), std::string::npos) << named;
  }
}

}  // namespace
