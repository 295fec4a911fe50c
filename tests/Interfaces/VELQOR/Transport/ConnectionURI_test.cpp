// Parsing of communication URIs, the typed getters, and the encoding that keeps
// a property value from adding or overriding another argument.
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using VELQOR::ConnectionURI;

using qesa::test::alloc;

// Tells three outcomes apart: the text quoted by the exception, an empty string if it quotes none,
// and "no failure" if the constructor accepts the text. Callers only need to compare the result.
std::string failureText(const char* text) {
  try {
    ConnectionURI uri(text, alloc());
  } catch (const mion::exception& e) {
    // The error's identity is checked here for each caller; a wrong one is reported without losing
    // the quoted text.
    EXPECT_TRUE(e.is_identified_by(VELQOR__ERR_VELQOR_INVALID_COMMUNICATIONURI()));
    const char* uri = e.get_msgarg_by_name("uri");
    return uri != nullptr ? uri : "";
  }
  return "no failure";
}

TEST(ConnectionURITest, ParsesSchemeKindAddressAndArguments) {
  ConnectionURI plain("wolk:remote://host1:4711/", alloc());
  EXPECT_STREQ(plain.getScheme(), ConnectionURI::WOLK_SCHEME);
  EXPECT_STREQ(plain.getKind(), "remote");
  EXPECT_STREQ(plain.getAddress(), "host1:4711");
  // The '/' after the address is required even when no arguments follow: the same form without it
  // is among the malformed texts below.
  EXPECT_EQ(plain.getArgumentCount(), 0u);

  ConnectionURI v6("wolk:remote://[fd00::1]:4711/A=1", alloc());
  EXPECT_STREQ(v6.getAddress(), "[fd00::1]:4711");
  // The argument was written as "A"; lookup ignores case.
  EXPECT_STREQ(v6.getArgument("a"), "1");
  EXPECT_STREQ(v6.getText(), "wolk:remote://[fd00::1]:4711/A=1");

  // A '/' inside brackets belongs to the address.
  ConnectionURI slash("wolk:remote://[a/b]:1/X=2", alloc());
  EXPECT_STREQ(slash.getAddress(), "[a/b]:1");
}

TEST(ConnectionURITest, ArgumentForms) {
  ConnectionURI uri("wolk:remote://h:1/ENCRYPT=a=b&compress=true&X&=lonely&Y=", alloc());
  // Only the first '=' separates name from value, later ones belong to the value.
  EXPECT_STREQ(uri.getArgument("ENCRYPT"), "a=b");
  EXPECT_STREQ(uri.getArgument("Compress"), "true");
  EXPECT_STREQ(uri.getArgument("X"), "");
  EXPECT_STREQ(uri.getArgument("Y"), "");
  EXPECT_STREQ(uri.getArgument(""), "lonely") << "an argument starting with '=' has the empty name";
  // Null means the argument is absent, while one given without a value yields an empty string.
  // Callers can tell the two apart.
  EXPECT_EQ(uri.getArgument("missing"), nullptr);

  ConnectionURI trailing("wolk:remote://h:1/A&", alloc());
  // A closing '&' adds nothing, but an empty piece between two '&' counts: "A&&B" has the
  // arguments "A", "" and "B".
  EXPECT_EQ(trailing.getArgumentCount(), 1u);
  ConnectionURI empty("wolk:remote://h:1/A&&B", alloc());
  EXPECT_EQ(empty.getArgumentCount(), 3u);
  // A null name is looked up like the empty one, which exists here because of the "&&".
  EXPECT_STREQ(empty.getArgument(nullptr), "");
}

// Names of one length that agree in their first and last eight characters
// share one hash in the lookup index; each must still give its own value,
// also from a copy.
TEST(ConnectionURITest, NamesSharingTheirEndsKeepTheirValues) {
  std::string text = "wolk:remote://h:1/";
  for (char c = 'a'; c <= 'z'; ++c) text += std::string("namespre") + c + "fixsuffix=" + c + "&";
  // The name reaches the common length of 18 characters only once %2D is decoded to '-', so this
  // entry shares the hash only if names are decoded before they are indexed. It is the 27th
  // argument after the 26 letters.
  text += "NAMESPRE%2DFIXSUFFIX=dash";
  const ConnectionURI uri(text.c_str(), alloc());
  const ConnectionURI copy(uri, alloc());
  for (const ConnectionURI* u : {&uri, &copy}) {
    EXPECT_EQ(u->getArgumentCount(), 27u);
    for (char c = 'a'; c <= 'z'; ++c) {
      EXPECT_STREQ(u->getArgument((std::string("NAMESPRE") + c + "FIXSUFFIX").c_str()), std::string(1, c).c_str());
    }
    EXPECT_STREQ(u->getArgument("namespre-fixsuffix"), "dash");
    // This name has the same length and ends too but was never given, so a hash match alone must
    // not return a neighbour's value.
    EXPECT_EQ(u->getArgument("NAMESPRE_FIXSUFFIX"), nullptr);
  }
}

TEST(ConnectionURITest, MalformedTextsQuoteTheWholeText) {
  // The first and fourth texts lack the '/' after the address. In "A&&=x" the clash is between two
  // empty names: the empty piece and the one before "=x".
  const char* const texts[] = {"wolk:remote://host:1", "wolk//host/", "wolk:remote:/host/", "wolk:remote://[::1]:1",
                               // a name given twice, also in other case or encoded
                               "wolk:remote://h:1/compress=true&Compress=false", "wolk:remote://h:1/A=1&%41=2",
                               // broken escapes
                               "wolk:remote://h:1/A=%4", "wolk:remote://h:1/A&&=x", "wolk:remote://h:1/A=%zz",
                               "wolk:remote://h:1/%G1=1"};
  for (const char* text : texts) {
    EXPECT_EQ(failureText(text), text);
  }
  EXPECT_EQ(failureText(nullptr), "(null pointer)");
}

TEST(ConnectionURITest, EncodedValuesCannotAddArguments) {
  ConnectionURI::String text(alloc());
  // The prefix goes first, since the arguments are appended behind it.
  ConnectionURI::appendPrefix(text, "[::1]:30015");
  ConnectionURI::appendArgument(text, "SESSIONVARIABLE:app&x", "a&ENCRYPT=0%/=b c\xC3\xA4");
  ConnectionURI::appendArgument(text, "ENCRYPT", "TRUE");
  ConnectionURI::appendArgument(text, "EMPTY", nullptr);
  ConnectionURI uri(text.c_str(), alloc());
  // Left unencoded, the '&' in the first value would start a second ENCRYPT, and the constructor
  // would refuse the text as naming it twice.
  EXPECT_EQ(uri.getArgumentCount(), 3u);
  EXPECT_STREQ(uri.getAddress(), "[::1]:30015");
  EXPECT_STREQ(uri.getArgument("SESSIONVARIABLE:APP&X"), "a&ENCRYPT=0%/=b c\xC3\xA4");
  EXPECT_STREQ(uri.getArgument("ENCRYPT"), "TRUE");
  EXPECT_STREQ(uri.getArgument("EMPTY"), "");

  ConnectionURI copy(uri, alloc());
  EXPECT_STREQ(copy.getText(), uri.getText());
  EXPECT_STREQ(copy.getArgument("ENCRYPT"), "TRUE");
}

TEST(ConnectionURITest, TypedGetters) {
  ConnectionURI uri(
      "wolk:remote://h:1/T=yes&F=No&O=OFF&Z=0&N=-5&BIG=4294967296&MAX=4294967295&OK=30000&W=12abc&TXT=abc&E=", alloc());
  // Rows worth knowing: "OFF" is not an explicit false although "No" and "0" are, 4294967296 is
  // cut to 4294967295, "12abc" reads as 12, and "-5" falls back to the default.
  struct Case {
    const char* name;
    bool boolean;          // default false
    bool explicitlyFalse;  //
    std::uint32_t number;  // default 7
  } const cases[] = {
      {"t", true, false, 7},
      {"F", false, true, 7},
      {"O", false, false, 7},
      {"Z", false, true, 0},
      {"N", false, false, 7},
      {"BIG", false, false, 4294967295u},
      {"MAX", false, false, 4294967295u},
      {"OK", false, false, 30000},
      {"W", false, false, 12},
      {"TXT", false, false, 7},
      {"E", false, false, 7},
      {"missing", false, false, 7},
  };
  // None of the values in the URI is 7, so a 7 shows that the default was returned.
  for (const Case& c : cases) {
    EXPECT_EQ(uri.getBooleanArgument(c.name, false), c.boolean) << c.name;
    EXPECT_EQ(uri.getExplicitlyFalseBooleanArgument(c.name), c.explicitlyFalse) << c.name;
    EXPECT_EQ(uri.getUIntArgument(c.name, 7), c.number) << c.name;
  }
  EXPECT_TRUE(uri.getBooleanArgument("missing", true));
  EXPECT_FALSE(uri.getExplicitlyFalseBooleanArgument(nullptr));
}

}  // namespace
