/*
 * Checks how connect-string text and single key/value calls turn into connect attributes, a
 * property set and an error message, with no server involved. The fixture keeps one error state,
 * one attribute set and one property set for a whole test, so consecutive parses show what a new
 * parse resets and what it leaves. Credentials, server node and character set are read back from
 * the attributes, other keys from the properties, and a few switches show up in both. The last
 * test holds the key classification against the reference document and the library's own key list.
 */
#include "Interfaces/kintar/impl/ConnectString.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"
#include "common/GlobalAllocator.hpp"
#include "common/MarkdownTable.hpp"

namespace {

using qesa::test::alloc;

// Holds copies of the strings, so a result stays valid when the next parse changes the attributes
// it came from.
struct Parsed {
  bool ok;
  std::string user, password, serverNode, error;
};

class ConnectStringTest : public ::testing::Test {
 protected:
  Parsed parse(const char* text) {
    const bool ok = kintar::parseConnectString(text, attributes, properties, alloc(), state);
    char message[256];
    (void)state.copyMessage(message, sizeof message);
    return {ok, attributes.user.c_str(), attributes.password.c_str(), attributes.serverNode.c_str(), message};
  }
  // The marker tells an absent key from one stored with an empty value, and keeps a null pointer
  // out of the std::string constructor.
  std::string property(const char* key) const {
    const char* value = properties.getProperty(key, nullptr);
    return value != nullptr ? value : "<none>";
  }

  kintar::ErrorState state{alloc()};
  kintar::ConnectAttributes attributes;
  VELQOR::VELQOR_ConnectProperties properties;
};

TEST_F(ConnectStringTest, Values) {
  struct Case {
    const char* text;
    const char* user;
    const char* password;
    const char* serverNode;
  };
  // Braces and quotes protect a ';' and are dropped when they enclose the value; blanks inside
  // double quotes are trimmed as well. Inside a value that began plainly they stay as text, yet
  // the brace still protects: PWD=ab{c;d} gives ab{c;d}, and the quote in it's opens nothing. The
  // empty text comes after filled ones and must yield empty strings, so a parse may not keep the
  // user or password of the one before.
  const Case cases[] = {
      {"SERVERNODE=db1:30015;UID=ALICE;PWD=Secret1", "ALICE", "Secret1", "db1:30015"},
      {"  uid  =  alice  ;PWD=x", "alice", "x", ""},
      {"UID=alice;PWD={a;b}", "alice", "a;b", ""},
      {"UID=alice;PWD={a;b}  ;SERVERNODE=h", "alice", "a;b", "h"},
      {"PWD='a;b'", "", "a;b", ""},
      {"PWD=\"  a;b \" ;UID=u", "u", "a;b", ""},
      {"PWD={ab}", "", "ab", ""},
      {"PWD=ab{c;d};UID=u", "u", "ab{c;d}", ""},
      {"UID=a;UID=b", "ab", "", ""},
      {"UID=a;;  ;PWD=p;", "a", "p", ""},
      {"UID=a;PWD=", "a", "", ""},
      {"", "", "", ""},
      {"PWD=it's", "", "it's", ""},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_TRUE(p.ok) << c.text << ": " << p.error;
    EXPECT_EQ(p.user, c.user) << c.text;
    EXPECT_EQ(p.password, c.password) << c.text;
    EXPECT_EQ(p.serverNode, c.serverNode) << c.text;
  }
}

// A syntax error fails the parse and names where it is (1-based); nothing
// after it is taken.
TEST_F(ConnectStringTest, SyntaxErrorsNameThePosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Positions count blanks too: in UID='a' x the quotes stand at 5 and 7 and the stray x at 9. A
  // missing closing quote or brace is reported where the opening one stands, a missing '=' where
  // its keyword starts.
  const Case cases[] = {
      {"UID='a' x;PWD=p", "Invalid connect string: unexpected character after the value at position 9."},
      {"UID='abc;PWD=p", "Invalid connect string: missing closing quote at position 5."},
      {"PWD={abc;UID=u", "Invalid connect string: missing '}' at position 5."},
      {"PWD={a;b}x;UID=u", "Invalid connect string: unexpected character after the value at position 10."},
      {"UID=u;garbage", "Invalid connect string: missing '=' at position 7."},
      {"UID=u;stray;ENCRYPT=TRUE", "Invalid connect string: missing '=' at position 7."},
      {"UID=u; =v", "Invalid connect string: missing keyword at position 8."},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
    EXPECT_EQ(state.code(), -1);
  }
  // The property set lives through the whole loop, so one look here covers the case in which
  // ENCRYPT=TRUE follows the stray word.
  EXPECT_EQ(property("ENCRYPT"), "<none>");
}

// Repeated keys concatenate up to 511 characters; beyond is an error, never a
// write past the buffer.
TEST_F(ConnectStringTest, OverLongValuesAndKeys) {
  const std::string half(300, 'u');
  // 300 + 211 characters fill the limit exactly.
  std::string text = "UID=" + half + ";UID=" + std::string(211, 'v');
  Parsed p = parse(text.c_str());
  EXPECT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.user.size(), 511u);

  text += ";UID=w";
  p = parse(text.c_str());
  EXPECT_FALSE(p.ok);
  // The position is that of the third UID keyword: the text is now 526 characters long, its last
  // five are UID=w, so the U is character 522. It also proves that a parse starts with an empty
  // user; with the 511 characters of the parse before, the first UID would already fail.
  EXPECT_EQ(p.error, "Invalid connect string: the value of UID at position " + std::to_string(text.size() - 4) +
                         " makes it longer than 511 characters.");

  // A single value can break the limit without any repetition; the position is again that of the
  // keyword.
  p = parse(("SERVERNODE=" + std::string(600, 'h')).c_str());
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.error.find("the value of SERVERNODE at position 1"), std::string::npos) << p.error;

  p = parse((std::string(512, 'K') + "=1").c_str());
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "Invalid connect string: keyword too long at position 1.");
  // One character less is accepted, although the keyword is unknown: unknown keys are no error.
  p = parse((std::string(511, 'K') + "=1").c_str());
  EXPECT_TRUE(p.ok) << p.error;
}

TEST_F(ConnectStringTest, SwitchesAndProperties) {
  Parsed p = parse("CHARSET=ucs2;DataTruncationError=yes;PacketSize=1000;currentschema=S1;ALLOWFETCHWARNINGS=0");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(attributes.charset, kintar::CharsetUcs2);
  EXPECT_TRUE(attributes.truncationIsError);
  // This switch and the next decide whether completeConnectProperties adds a default for their
  // key. ALLOWFETCHWARNINGS was given, so its own value must stand; the LOB key was not, so its
  // flag is still on.
  EXPECT_FALSE(attributes.addAllowFetchWarnings);
  EXPECT_TRUE(attributes.addLobLocator0FullValue);
  EXPECT_EQ(property("PACKETSIZE"), "1000");
  EXPECT_EQ(property("CURRENTSCHEMA"), "S1");
  EXPECT_EQ(property("ALLOWFETCHWARNINGS"), "0");
  // CHARSET was given but lives in the attributes only, unlike ALLOWFETCHWARNINGS, which is kept
  // in both places.
  EXPECT_EQ(property("CHARSET"), "<none>");
  EXPECT_EQ(property("UID"), "<none>");

  // The switches belong to the connection: a later parse without them keeps them.
  p = parse("DATATRUNCATIONERROR=no;CHARSET=Ascii");
  EXPECT_TRUE(p.ok);
  // The value no does not undo the yes of the first parse, while CHARSET is replaced.
  EXPECT_TRUE(attributes.truncationIsError);
  EXPECT_EQ(attributes.charset, kintar::CharsetAscii);

  // An invalid CHARSET fails the parse but the attributes after it are still read.
  p = parse("CHARSET=latin1;UID=u");
  // Unlike a syntax error, a refused value does not stop the reading.
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "Invalid CHARSET setting: 'latin1'.  The valid setting is 'ASCII', 'UTF-8', or 'UCS2'.");
  EXPECT_EQ(p.user, "u");
}

TEST_F(ConnectStringTest, KeyClassification) {
  struct Case {
    const char* key;
    kintar::KINTARConnAttr kind;
  };
  // The names match in any case but only as a whole: UIDX is not UID. ALLOWFETCHWARNINGS counts as
  // a plain property even though it also sets an attribute.
  for (const Case c :
       {Case{"uid", kintar::ConnAttrUid}, Case{"Pwd", kintar::ConnAttrPwd},
        Case{"servernode", kintar::ConnAttrServerNode}, Case{"SQLMODE", kintar::ConnAttrSqlMode},
        Case{"packetsize", kintar::ConnAttrPacketSize},
        Case{"CompleteArrayExecution", kintar::ConnAttrCompleteArrayExecution}, Case{"LOCALE", kintar::ConnAttrLocale},
        Case{"chopblanks", kintar::ConnAttrChopBlanks}, Case{"CHARSET", kintar::ConnAttrCharset},
        Case{"DATATRUNCATIONERROR", kintar::ConnAttrDataTruncationError},
        Case{"ALLOWFETCHWARNINGS", kintar::ConnAttrProperty}, Case{"UIDX", kintar::ConnAttrProperty}}) {
    EXPECT_EQ(kintar::stringToKey(c.key), c.kind) << c.key;
  }
}

TEST_F(ConnectStringTest, CompletingTheProperties) {
  // The defaults go in before the parse, so that values from the text can replace them.
  kintar::addDefaultConnectProperties(properties);
  ASSERT_TRUE(parse("SERVERNODE=@mykey;LOBLocator0FullValue=0").ok);
  kintar::completeConnectProperties(attributes, properties);
  EXPECT_EQ(property("CHOPBLANKS"), "0");
  EXPECT_EQ(property("ISOLATIONLEVEL"), "1");
  EXPECT_EQ(property("SPATIALTYPES"), "0");
  // The name after '@' becomes the KEY, while the server node itself keeps its '@'.
  EXPECT_EQ(property("KEY"), "mykey");
  EXPECT_EQ(property("ALLOWFETCHWARNINGS"), "1");
  EXPECT_EQ(property("LOBLOCATOR0FULLVALUE"), "0");
  EXPECT_EQ(attributes.serverNode.c_str(), std::string("@mykey"));

  // A KEY given by the application wins.
  VELQOR::VELQOR_ConnectProperties given;
  given.setProperty("KEY", "other");
  // The server node is still @mykey here, so KEY would become mykey if the given value did not
  // take precedence.
  kintar::completeConnectProperties(attributes, given);
  EXPECT_STREQ(given.getProperty("KEY", nullptr), "other");
}

// Setting one attribute replaces its value, whereas a repeated key inside a connect string appends
// to it.
TEST_F(ConnectStringTest, SingleProperties) {
  EXPECT_TRUE(kintar::setConnectAttribute("PWD", "first", attributes, properties, state));
  EXPECT_TRUE(kintar::setConnectAttribute("pwd", "second", attributes, properties, state));
  EXPECT_STREQ(attributes.password.c_str(), "second");  // replaced, not appended
  EXPECT_TRUE(kintar::setConnectAttribute("UID", "u", attributes, properties, state));
  EXPECT_TRUE(kintar::setConnectAttribute("ServerNode", "h:1", attributes, properties, state));
  EXPECT_STREQ(attributes.serverNode.c_str(), "h:1");
  EXPECT_FALSE(kintar::setConnectAttribute("CHARSET", "EBCDIC", attributes, properties, state));
  EXPECT_EQ(attributes.charset, kintar::CharsetUtf8);
  // An unknown word is accepted here and leaves the switch off, whereas an unknown CHARSET is
  // refused.
  EXPECT_TRUE(kintar::setConnectAttribute("DATATRUNCATIONERROR", "maybe", attributes, properties, state));
  EXPECT_FALSE(attributes.truncationIsError);
  EXPECT_TRUE(kintar::setConnectAttribute("DATATRUNCATIONERROR", "True", attributes, properties, state));
  EXPECT_TRUE(attributes.truncationIsError);
  EXPECT_TRUE(kintar::setConnectAttribute("LOBLocator0FullValue", "0", attributes, properties, state));
  EXPECT_FALSE(attributes.addLobLocator0FullValue);
  // The password set above must not leak into the property set.
  EXPECT_EQ(property("PWD"), "<none>");
  EXPECT_EQ(property("LOBLOCATOR0FULLVALUE"), "0");
}

// The property reference: the keys it says the call interface reads itself are
// kept from the property set, and every key of the library's list is passed on.
TEST_F(ConnectStringTest, ReferenceListsTheCallInterfaceKeys) {
  const std::string reference = test_support::readSourceFile("docs/connect-properties.md");
  const auto rows = test_support::markdownTable(reference, "Read by the call interface");
  // Without this check an empty or renamed table would let the loop below pass with nothing
  // compared.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const std::string key = test_support::unquoted(row[0]);
    SCOPED_TRACE(key);
    EXPECT_NE(kintar::stringToKey(key.c_str()), kintar::ConnAttrProperty);
    EXPECT_EQ(VELQOR::findConnectPropertyKey(key.c_str()), nullptr);
    // One value has to serve every row, and UTF-8 is one that CHARSET accepts; an arbitrary word
    // would fail the parse.
    ASSERT_TRUE(parse((key + "=UTF-8").c_str()).ok);
    EXPECT_EQ(property(key.c_str()), "<none>");
  }
  for (std::size_t i = 0; i < VELQOR::connectPropertyKeyCount; ++i) {
    const char* key = VELQOR::connectPropertyKeys[i].key;
    if (std::strchr(key, ':') != nullptr) continue;
    SCOPED_TRACE(key);
    ASSERT_TRUE(parse((std::string(key) + "=1").c_str()).ok);
    EXPECT_EQ(property(key), "1");
  }
}

}  // namespace
