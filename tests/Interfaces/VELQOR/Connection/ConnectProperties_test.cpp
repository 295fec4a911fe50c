// Keys, aliases, booleans and the masked trace of the connect properties.
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/AsciiEncoding.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using VELQOR::ConnectProperties;
using VELQOR::EncodedString;
using Mode = Communication::Protocol::DistributionMode;

using qesa::test::alloc;
using qesa::test::kAscii;

// The alias proxyHostname is first upper-cased and then replaced by PROXY_HOST, so the value is
// stored under the real key and can be read by either name.
TEST(ConnectPropertiesTest, AliasesAreHonouredBySetAndGetOnly) {
  ConnectProperties p(alloc());
  p.put("proxyHostname", "h");
  EXPECT_STREQ(p.getProperty("PROXY_HOST"), "h");
  EXPECT_STREQ(p.get("PROXYHOSTNAME", nullptr), "h");
  EXPECT_STREQ(p.get("proxyhostname", nullptr), "h");
  // containsProperty and erase ignore case but do not follow aliases: proxy_host is found,
  // proxyHostname is not, and erasing by the alias leaves the entry in place.
  EXPECT_FALSE(p.containsProperty("proxyHostname"));
  EXPECT_TRUE(p.containsProperty("proxy_host"));
  p.erase("proxyHostname");
  EXPECT_TRUE(p.containsProperty("PROXY_HOST"));

  // Verbatim keys skip normalisation and aliases.
  p.setProperty("proxyHostname", "v", kAscii, true, false);
  // A verbatim key is matched exactly as written, so the upper-case spelling below finds nothing.
  EXPECT_STREQ(p.getProperty("proxyHostname", nullptr, true), "v");
  EXPECT_EQ(p.getProperty("PROXYHOSTNAME", nullptr, true), nullptr);
  // The ordinary lookup still goes through the alias to PROXY_HOST, so the verbatim entry of the
  // same spelling does not hide it.
  EXPECT_STREQ(p.get("proxyHostname", nullptr), "h");
}

// Keys are compared upper-cased, eight characters a step and then one by
// one: a lower-case letter anywhere, the first and last letters included,
// must still find the property.
TEST(ConnectPropertiesTest, AnyLowerCaseLetterFindsTheUpperCaseKey) {
  // 18 characters make two steps of eight and two single ones. The characters @, [, ` and { are
  // the direct neighbours of A, Z, a and z in ASCII, so a case conversion whose range is off by
  // one would change them and miss the key.
  const std::string stored = "AZ_AZ`{@[AZAZ_AZ@Z";
  ConnectProperties p(alloc());
  p.put(stored.c_str(), "v");
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Only A and Z are lowered, one per pass, because the ends of the letter range are where a
    // wrong bound shows.
    if (stored[i] != 'A' && stored[i] != 'Z') continue;
    std::string key = stored;
    key[i] = char(key[i] - 'A' + 'a');
    EXPECT_STREQ(p.get(key.c_str(), nullptr), "v") << key;
  }
  EXPECT_STREQ(p.get(stored.c_str(), nullptr), "v");
  // One more byte, outside ASCII, makes this a different key; it must not match on the common
  // beginning.
  EXPECT_EQ(p.get("AZ_AZ`{@[AZAZ_AZ@Z\xC3", nullptr), nullptr);
}

// Lookups go through a hashed index of the stored keys. Keys that agree in
// length and in their first and last eight characters share a hash, so they
// fill one probe run; removing keys from the middle of such runs and growing
// the index must keep every other key findable, in any case of letters.
TEST(ConnectPropertiesTest, ManyKeysStayFindableThroughRemovalsGrowthAndCopies) {
  ConnectProperties p(alloc());
  // The expected contents, kept under upper-case keys and changed in step with the property set.
  std::map<std::string, std::string> model;
  // Even numbers give keys of 20 characters that differ only in the two middle letters: 28 gives C
  // and B, as 28 % 26 is 2 and 28 / 26 is 1. The second letter keeps numbers 26 apart from
  // colliding. Odd numbers give short keys that mostly differ in their last characters.
  auto keyOf = [](int i) {
    // Same hash for the "SHAREDPREFIX...SUFFIX" keys of one length.
    return i % 2 == 0
               ? "SHAREDPRE" + std::string(1, char('A' + i % 26)) + std::string(1, char('A' + i / 26)) + "FIXSUFFIX"
               : "KEY_" + std::to_string(i);
  };
  auto lowered = [](std::string key) {
    for (char& c : key) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return key;
  };
  // Looks up all 70 keys, not just those in the model, so a removed key that is still found fails
  // as well. Lookups use lower case while the model holds upper case.
  auto expectSame = [&](const ConnectProperties& set, const char* when) {
    for (int i = 0; i < 70; ++i) {
      const std::string key = keyOf(i);
      const auto found = model.find(key);
      const char* expected = found == model.end() ? nullptr : found->second.c_str();
      const char* got = set.get(lowered(key).c_str(), nullptr);
      EXPECT_EQ(got == nullptr, expected == nullptr) << when << " " << key;
      if (got != nullptr && expected != nullptr) {
        EXPECT_STREQ(got, expected) << when << " " << key;
      }
    }
    EXPECT_EQ(set.size(), model.size()) << when;
  };
  for (int i = 0; i < 70; ++i) {
    const std::string value = "v" + std::to_string(i);
    // Every third key is stored in lower case, so storing has to normalise as well as looking up.
    p.put(i % 3 == 0 ? lowered(keyOf(i)).c_str() : keyOf(i).c_str(), value.c_str());
    model[keyOf(i)] = value;
  }
  expectSame(p, "filled");
  for (int step = 0; step < 70; ++step) {
    // 37 and 70 share no factor, so each number comes up exactly once: 0, 37, 4, 41 and so on.
    const int i = (step * 37) % 70;  // a scrambled order
    // Keeps 23 of the 70 keys in place between the removed ones; these are the ones a careless
    // removal would make unreachable.
    if (i % 3 == 1) continue;
    // Uses both ways to remove a key, erase and putting an empty value, and both must leave the
    // index intact.
    if (i % 2 == 0) {
      p.erase(lowered(keyOf(i)).c_str());
    } else {
      p.put(keyOf(i).c_str(), "");
    }
    model.erase(keyOf(i));
  }
  expectSame(p, "after removals");
  // Key 0 was among those removed, so this stores it again in an index that has already seen
  // removals.
  p.put(keyOf(0).c_str(), "again");
  model[keyOf(0)] = "again";
  // The copy gets its own check because it needs a working index of its own, not just the entries.
  const ConnectProperties copy(p, alloc());
  expectSame(copy, "copy");
  p.clear();
  model.clear();
  expectSame(p, "cleared");
  // Storing after clear() shows that the emptied set can still be filled and searched.
  p.put(keyOf(2).c_str(), "after clear");
  EXPECT_STREQ(p.get(keyOf(2).c_str(), nullptr), "after clear");
}

TEST(ConnectPropertiesTest, BooleanReadingOfAProperty) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {{"1", true},   {"TRUE", true}, {"True", true}, {"yes", true}, {"YES", true},   {"true1", false},
                        {"ye", false}, {"on", false},  {"2", false},   {"0", false},  {"false", false}};
  for (const Case& c : cases) {
    ConnectProperties p(alloc());
    p.put("FLAG", c.value);
    // The default passed is the opposite of the expected result, so a value that was ignored in
    // favour of the default would fail. The whole text must match: both ye and true1 read as
    // false.
    EXPECT_EQ(p.get_bool("FLAG", !c.expected), c.expected) << c.value;
  }
  ConnectProperties none(alloc());
  EXPECT_TRUE(none.get_bool("FLAG", true));
  EXPECT_FALSE(none.get_bool("FLAG", false));
}

// Only the prefix up to the colon ignores case. The name after it is kept as written, so a and A
// are two separate variables.
TEST(ConnectPropertiesTest, SessionVariableNamesKeepTheirCase) {
  ConnectProperties p(alloc());
  p.put("sessionvariable:myVar", "1");
  p.put("SESSIONVARIABLE:a", "lower");
  p.put("SESSIONVARIABLE:A", "upper");
  EXPECT_STREQ(p.get("SessionVariable:myVar", nullptr), "1");
  EXPECT_EQ(p.get("SESSIONVARIABLE:MYVAR", nullptr), nullptr);
  EXPECT_STREQ(p.get("SESSIONVARIABLE:a", nullptr), "lower");
  EXPECT_STREQ(p.get("SESSIONVARIABLE:A", nullptr), "upper");
  std::size_t length = 0;
  p.findSessionVariable("sessionVariable:x", length);
  // The 16 characters are the prefix with its colon. A key without that prefix, like user below,
  // gives its full length.
  EXPECT_EQ(length, 16u);
  p.findSessionVariable("user", length);
  EXPECT_EQ(length, 4u);
}

TEST(ConnectPropertiesTest, EmptyAndNullValues) {
  ConnectProperties p(alloc());
  p.put("AUTOCOMMIT", "1");
  p.put("AUTOCOMMIT", "");
  EXPECT_FALSE(p.containsProperty("AUTOCOMMIT")) << "put of an empty value removes the key";

  // In contrast to put, setProperty keeps the key with an empty value. Readers then treat it as
  // not set and return their default, although containsProperty says it is there.
  p.setProperty("AUTOCOMMIT", "", kAscii, false, false);
  EXPECT_TRUE(p.containsProperty("AUTOCOMMIT"));
  EXPECT_STREQ(p.get("AUTOCOMMIT", "dflt"), "dflt");
  EXPECT_TRUE(p.getBooleanProperty("AUTOCOMMIT", true));

  p.put("SCHEMA", "S1");
  // An EncodedString made without any text behaves the same way: it replaces S1, the key stays,
  // and get returns the default.
  p.setProperty("SCHEMA", EncodedString(alloc(), false), false);
  EXPECT_TRUE(p.containsProperty("SCHEMA"));
  EXPECT_STREQ(p.get("SCHEMA", "dflt"), "dflt");

  p.put(nullptr, "x");
  p.put("", "x");
  // The std::string makes this a comparison of text; two plain char pointers would be compared by
  // address.
  EXPECT_EQ(p.get(nullptr, "d"), std::string("d"));
  EXPECT_FALSE(p.containsProperty(""));
  p.erase(nullptr);
}

TEST(ConnectPropertiesTest, TypedReads) {
  ConnectProperties p(alloc());
  // On is read as neither true nor explicitly false, so the two readers are not opposites. Numbers
  // take the leading digits, and text without any gives 0, not the default 9, which is for missing
  // keys. -1 wraps round to 4294967295.
  struct Case {
    const char* value;
    bool boolean;          // default false
    bool explicitlyFalse;  //
    std::uint32_t number;  // default 9
  } const cases[] = {
      {"yes", true, false, 0},
      {"YeS", true, false, 0},
      {"1", true, false, 1},
      {"TRUE", true, false, 0},
      {"On", false, false, 0},
      {"off", false, true, 0},
      {"No", false, true, 0},
      {"0", false, true, 0},
      {"false", false, true, 0},
      {"2", false, false, 2},
      {"maybe", false, false, 0},
      {"12ab", false, false, 12},
      {"-1", false, false, 4294967295u},
  };
  for (const Case& c : cases) {
    p.put("V", c.value);
    EXPECT_EQ(p.getBooleanProperty("V", false), c.boolean) << c.value;
    EXPECT_EQ(p.isPropertySetExplicitlyFalse("V"), c.explicitlyFalse) << c.value;
    EXPECT_EQ(p.getUInt4Property("V", 9), c.number) << c.value;
  }
  EXPECT_TRUE(p.getBooleanProperty("missing", true));
  EXPECT_FALSE(p.isPropertySetExplicitlyFalse("missing"));
  EXPECT_EQ(p.getUInt4Property("missing", 9), 9u);
}

// The entries are put in another order than the trace prints them. The password is stored through
// an alias and appears under its real key, and only PROXY_HOST shows its value.
TEST(ConnectPropertiesTest, TraceMasksSensitiveValuesInKeyOrder) {
  ConnectProperties p(alloc());
  p.put("SSLKEYSTORE", "secret-store");
  p.put("PROXY_HOST", "h");
  p.put("KEY", "mykey");
  p.put("cseKeyStorePassword", "pw");
  mion::basic_stringstream<char> out(alloc());
  out << p;
  EXPECT_STREQ(out.str().c_str(),
               "  CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD: ***\n  KEY: ***\n  PROXY_HOST: h\n  SSLKEYSTORE: ***\n");

  // Copies are deep and survive the original.
  auto* copy = new ConnectProperties(p);
  // Clearing the original first means the copy can only answer from storage of its own.
  p.clear();
  EXPECT_EQ(p.size(), 0u);
  EXPECT_STREQ(copy->get("PROXY_HOST", nullptr), "h");
  delete copy;
}

TEST(ConnectPropertiesTest, ValuesKeepTheirEncoding) {
  ConnectProperties p(alloc());
  const char16_t wide[] = u"ab";
  p.setProperty("APPLICATION", wide, 4, VELQOR_StringEncodingType::UCS2Swapped, false, true);
  const EncodedString* value = p.getEncodedProperty("application");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->getEncoding(), VELQOR_StringEncodingType::UCS2Swapped);
  // The length counts bytes, two for each of the two characters; the value was not converted when
  // stored.
  EXPECT_EQ(value->length(), 4u);
}

TEST(ConnectPropertiesTest, DistributionModeTexts) {
  EXPECT_EQ(ConnectProperties::StringToDistributionMode("Statement_Only"), Mode::Statement);
  EXPECT_EQ(ConnectProperties::StringToDistributionMode("statement"), Mode::Statement);
  EXPECT_EQ(ConnectProperties::StringToDistributionMode("CONNECTION"), Mode::Connection);
  EXPECT_EQ(ConnectProperties::StringToDistributionMode("All"), Mode::All);
  // Unknown text and null both mean Off instead of an error.
  EXPECT_EQ(ConnectProperties::StringToDistributionMode("x"), Mode::Off);
  EXPECT_EQ(ConnectProperties::StringToDistributionMode(nullptr), Mode::Off);
  EXPECT_STREQ(ConnectProperties::DistributionModeToString(Mode::Off), "OFF");
  EXPECT_STREQ(ConnectProperties::DistributionModeToString(Mode::All), "ALL");
  // 7 is outside the named modes and falls back to the text for Off.
  EXPECT_STREQ(ConnectProperties::DistributionModeToString(static_cast<Mode>(7)), "OFF");
}

}  // namespace
