// The value types of the GSS layer: OIDs between dotted text and DER bytes,
// their display names and comparisons, principal names, the Base16 form of
// exported credentials, the flag printer and the texts of the GSS error.
#include "Authentication/Shared/GSS/Oid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/GssTestUtil.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace Authentication::GSS;
using CryptoTest::hex;

namespace {

using GssTest::alloc;

std::string bytesOf(Oid const& oid) { return oid.empty() ? "" : hex(oid.bytes(), oid.length()); }

using GssTest::str;

// Exposes the stored text of a name.
struct NameView : Name {
  NameView(void const* text, unsigned long length) : Name(text, length) {}
  explicit NameView(Name const& other) : Name(other) {}
  gss_buffer_desc const& buffer() const { return m_NameBuffer; }
};

}  // namespace

TEST(GssOid, DottedTextAndDerBytes) {
  struct Case {
    char const* text;
    char const* der;     // hex; empty: the OID stays empty
    char const* dotted;  // toASN1 of the result
  } const cases[] = {
      {"1.2.840.113554.1.2.2", "2a864886f712010202", "1.2.840.113554.1.2.2"},
      {"1.3.6.1.5.5.2", "2b0601050502", "1.3.6.1.5.5.2"},
      {"1.2.16384", "2a818000", "1.2.16384"},
      {"1.2.127", "2a7f", "1.2.127"},
      {"1.2.128", "2a8100", "1.2.128"},
      {"1.2.0", "2a00", "1.2.0"},
      {"0.39.1", "2701", "0.39.1"},
      // Refused texts: first arc above 1, second above 39, a single arc.
      {"2.5.4.3", "", ""},
      {"1.40", "", ""},
      {"1", "", ""},
      {"", "", ""},
      // A trailing dot ends the text; an arc without digits reads as 0 and ends it.
      {"1.2.", "2a", "1.2"},
      {"1.2.x", "2a00", "1.2.0"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Oid const oid(c.text, alloc());
    EXPECT_EQ(bytesOf(oid), c.der);
    mion::basic_string<char> text(alloc());
    oid.toASN1(text);
    EXPECT_EQ(str(text), c.dotted);
  }
  // A first byte of 80 to 119 prints as arc 2; 120 and above print nothing.
  unsigned char arc2[] = {0x55, 0x04, 0x03};
  unsigned char bad[] = {0x78, 0x01};
  gss_OID_desc d2{3, arc2}, dBad{2, bad};
  mion::basic_string<char> text(alloc());
  Oid(&d2, alloc()).toASN1(text);
  EXPECT_EQ(str(text), "2.5.4.3");
  Oid(&dBad, alloc()).toASN1(text);
  EXPECT_EQ(str(text), "");
}

TEST(GssOid, NamesAndComparisons) {
  Oid const kerberos(OID_KERBEROS5, alloc());
  Oid const spnego(OID_SPNEGO, alloc());
  Oid const unknown("1.2.3.4", alloc());
  Oid const empty("", alloc());
  mion::basic_string<char> out(alloc());
  kerberos.toName(out);
  EXPECT_EQ(str(out), "Kerberos 5");
  out.clear();
  spnego.toString(out);
  EXPECT_EQ(str(out), "SPNEGO");
  out.clear();
  Oid("1.3.5.1.5.2", alloc()).toString(out);
  EXPECT_EQ(str(out), "Kerberos 5 (pre RFC 1964) ");
  out.assign("kept");
  unknown.toName(out);
  EXPECT_EQ(str(out), "kept");
  out.clear();
  unknown.toString(out);
  EXPECT_EQ(str(out), "1.2.3.4");
  out.assign("gone");
  empty.toName(out);
  EXPECT_EQ(str(out), "");

  EXPECT_TRUE(spnego.equals("1.3.6.1.5.5.2"));
  EXPECT_FALSE(spnego.equals(kerberos));
  EXPECT_FALSE(empty.equals(Oid("", alloc()))) << "two empty OIDs differ";
  EXPECT_TRUE(Oid(kerberos).equals(kerberos));

  OidList const list = Oid::createSet(alloc());
  EXPECT_FALSE(kerberos.containedIn(list));
  EXPECT_FALSE(kerberos.containedIn(OidList()));
  list->push_back(spnego);
  list->push_back(kerberos);
  EXPECT_TRUE(kerberos.containedIn(list));

  // The library's set view over the list, and none for an empty list.
  mion::smart_ptr<GssMechSet> const set = Oid::createTmpMechSet(list, alloc());
  ASSERT_NE(set->get(), nullptr);
  ASSERT_EQ(set->get()->count, 2u);
  EXPECT_EQ(set->get()->elements[1].elements, (*list)[1].getDesc()->elements);
  EXPECT_EQ(Oid::createTmpMechSet(Oid::createSet(alloc()), alloc())->get(), nullptr);

  // And back: a list from a set copies every element.
  OidList const copy = Oid::createSet(set->get(), alloc());
  ASSERT_EQ(copy->size(), 2u);
  EXPECT_TRUE((*copy)[0].equals(spnego));
  EXPECT_NE((*copy)[0].getDesc()->elements, (*list)[0].getDesc()->elements);
}

TEST(GssOid, TraceForms) {
  mion::basic_string<char> out(alloc());
  EXPECT_EQ(str(ProviderGSSAPI::printOIDDesc(nullptr, out, alloc())), "NULL");
  gss_OID_desc empty{0, nullptr};
  EXPECT_EQ(str(ProviderGSSAPI::printOIDDesc(&empty, out, alloc())), "lgth:0 ");
  Oid const two("1.2.5", alloc());
  EXPECT_EQ(str(ProviderGSSAPI::printOIDDesc(two.getDesc(), out, alloc())), "lgth:2 0101010 0101 ");
  gss_OID_set_desc set{1, two.getDesc()};
  EXPECT_EQ(str(ProviderGSSAPI::printOIDSetDesc(&set, out, alloc())), "set lgth:1 (lgth:2 0101010 0101 )");
  for (auto const& [value, text] :
       std::vector<std::pair<unsigned, std::string>>{{0, "0"}, {1, "01"}, {5, "0101"}, {12, "01100"}}) {
    mion::basic_ostringstream<char> s(alloc());
    conv_bin(value, s);
    EXPECT_EQ(str(s.str(alloc())), text) << value;
  }
}

TEST(GssName, TextTypeAndCopies) {
  NameView const name("alice", 5);
  ASSERT_EQ(name.buffer().length, 5u);
  EXPECT_EQ(static_cast<char const*>(name.buffer().value)[5], '\0') << "kept zero-terminated";
  NameView copy(name);
  EXPECT_EQ(copy.buffer().length, 5u);
  EXPECT_EQ(std::string(static_cast<char const*>(copy.buffer().value), 5), "alice");
  EXPECT_EQ(copy.getHandle(), nullptr);
  mion::basic_string<char> text(alloc());
  copy.toString(text);
  EXPECT_EQ(str(text), "alice");
  mion::smart_ptr<Oid> type;
  new (mion::smartptr_mem_ref(type), alloc()) Oid(OID_SPNEGO, alloc());
  copy.getNameType(type);
  EXPECT_FALSE(type) << "no type: the output is released and stays null";

  // An empty text is refused before the library is asked.
  Error error(alloc());
  Oid const mechanism(OID_KERBEROS5, alloc());
  NameGSSAPI const bad("", Oid(OID_NT_HOSTBASED_SERVICE, alloc()), mechanism, error);
  EXPECT_EQ(error.getMajorStatus(), GSS_S_BAD_NAME);
  EXPECT_EQ(error.getMinor(), 0);
  ASSERT_NE(error.getMechanism(), nullptr);
  EXPECT_TRUE(error.getMechanism()->equals(mechanism));
  EXPECT_EQ(bad.getHandle(), nullptr);
}

TEST(GssCredential, Base16) {
  mion::basic_string<char> out(alloc());
  unsigned char const bytes[] = {0x00, 0xAB, 0x10};
  CredentialGSSAPI::encodeBase16(out, bytes, sizeof bytes);
  EXPECT_EQ(str(out), "00AB10");
  // Decoding appends: the byte already in the output stays in front.
  struct Case {
    char const* text;
    bool ok;
    char const* after;  // hex of the whole output
  } const cases[] = {
      {"00AB10", true, "0000ab10"}, {"00ab10", true, "0000ab10"}, {"0AB", false, "00"},
      {"0G", false, "00"},          {"AB0G", false, "00ab"},      {"", true, "00"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    mion::basic_string<char> in(c.text, alloc());
    mion::basic_string<char> decoded("\x00", 1, alloc());
    EXPECT_EQ(CredentialGSSAPI::decodeBase16(in, decoded), c.ok);
    EXPECT_EQ(hex(reinterpret_cast<unsigned char const*>(decoded.data()), decoded.size()), c.after);
  }
}

TEST(GssError, Texts) {
  Error error(alloc());
  mion::basic_string<char> out("unchanged", alloc());
  error.assign(nullptr, 0u, 0u);
  error.toString(out);
  EXPECT_EQ(str(out), "unchanged") << "no error, no text";
  EXPECT_FALSE(error.hasError());

  // Without a mechanism the built-in table explains the routine error.
  Error before(alloc());
  before.assign(nullptr, GSS_S_FAILURE, 0u);
  mion::basic_string<char> major(alloc());
  before.getMajorString(major);
  EXPECT_EQ(str(major), "") << "texts exist only after toString";
  error.assign(nullptr, GSS_S_FAILURE, 0u);
  error.toString(out);
  EXPECT_EQ(str(out), "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \" []\"");
  Error fresh(alloc());
  fresh.assign(nullptr, GSS_S_UNAVAILABLE, 0u);
  fresh.toString(out);
  EXPECT_EQ(str(out), "Kerberos error. Major: \" [1048576]\", minor: \" []\"") << "routine error 16 has no text";
  EXPECT_EQ(MajorErrorText(16), nullptr);
  EXPECT_STREQ(MajorErrorText(7), "No credentials were supplied");

  // A message of this layer is its own explanation, also with minor 0.
  error.assign(nullptr, "No GSS Provider.");
  EXPECT_EQ(error.getMajorStatus(), GSS_S_FAILURE);
  error.toString(out);
  EXPECT_EQ(str(out), "Kerberos error. Major: \"Miscellaneous failure [851968]\", minor: \"No GSS Provider. []\"");
  error.assign(nullptr, static_cast<char const*>(nullptr));
  EXPECT_FALSE(error.hasError());
  error.assign(nullptr, 5u, 7u);
  error.clear();
  EXPECT_FALSE(error.hasError());
  EXPECT_EQ(error.getOrigin(), Error::ORIGIN_NONE);
}
