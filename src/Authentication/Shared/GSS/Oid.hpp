#pragma once

// Object identifiers of the GSS-API layer, held in their DER content form (the
// bytes of an ASN.1 OBJECT IDENTIFIER without tag and length), as the library
// takes mechanisms and name types. The Kerberos logon sends them as dotted
// text, so the parser and the dotted printer define the wire form.

#include "Authentication/Shared/GSS/GssApi.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Authentication {
namespace GSS {

class Oid;
class GssMechSet;
using OidList = mion::smart_ptr<mion::vector<Oid>>;

// Dotted text of the OIDs the layer names.
constexpr char const* OID_KERBEROS5 = "1.2.840.113554.1.2.2";
constexpr char const* OID_SPNEGO = "1.3.6.1.5.5.2";
constexpr char const* OID_NT_KRB5_PRINCIPAL_NAME = "1.2.840.113554.1.2.2.1";
constexpr char const* OID_NT_HOSTBASED_SERVICE = "1.2.840.113554.1.2.1.4";

class Oid {
 public:
  // Copies never throw: a copy whose bytes cannot be allocated is empty.
  Oid(Oid const& other);
  Oid(gss_OID_desc const* desc, mion::allocator& allocator);
  Oid(gss_OID_desc const& desc, mion::allocator& allocator);
  Oid(char const* text, unsigned long length, mion::allocator& allocator);
  Oid(char const* text, mion::allocator& allocator);
  Oid& operator=(Oid const& other);
  virtual ~Oid();

  // Dotted text to DER content bytes; an invalid text leaves the OID empty.
  void initFromText(char const* text, unsigned long length);

  // The display name, else the dotted text (out is expected empty).
  void toString(mion::basic_string<char>& out) const;
  // The display name of a known OID; out unchanged for an unknown one, emptied for an empty one.
  void toName(mion::basic_string<char>& out) const;
  // The dotted text; empty for an empty OID or an invalid first byte.
  void toASN1(mion::basic_string<char>& out) const;

  // Equal lengths, both element pointers set, equal bytes: two empty OIDs differ.
  bool equals(gss_OID_desc const* desc) const;
  bool equals(Oid const& other) const { return equals(&other.m_Desc); }
  bool equals(char const* text) const;
  bool containedIn(OidList const& list) const;

  bool empty() const { return m_Desc.length == 0; }
  OM_uint32 length() const { return m_Desc.length; }
  unsigned char const* bytes() const { return static_cast<unsigned char const*>(m_Desc.elements); }
  // The descriptor as the library takes it; the bytes stay this object's.
  gss_OID_desc* getDesc() const { return const_cast<gss_OID_desc*>(&m_Desc); }
  mion::allocator& getAllocator() const { return *m_Allocator; }

  // A new list with a copy of every element of the set, in order.
  static OidList createSet(gss_OID_set_desc const* set, mion::allocator& allocator);
  static OidList createSet(mion::allocator& allocator);
  // A list with a copy of one OID.
  static OidList createSet(Oid const& oid, mion::allocator& allocator);
  static mion::smart_ptr<GssMechSet> createTmpMechSet(OidList const& list, mion::allocator& allocator);

 private:
  void assignBytes(void const* data, OM_uint32 length);
  void release();

  mion::allocator* m_Allocator;
  gss_OID_desc m_Desc;
};

// The OID set of one library call over a list's OIDs (not copied: the list
// must outlive it). Null, the library's "default mechanisms", for an empty list.
class GssMechSet {
 public:
  GssMechSet(OidList const& list, mion::allocator& allocator);
  GssMechSet(GssMechSet const&) = delete;
  GssMechSet& operator=(GssMechSet const&) = delete;
  virtual ~GssMechSet();
  gss_OID_set_desc* get() const { return m_Set; }

 private:
  mion::allocator& m_Allocator;
  gss_OID_set_desc* m_Set;
};

// The trace form of flags: base 2, most significant digit first, after one "0".
template <class Stream>
void conv_bin(unsigned int value, Stream& out) {
  char digits[34];
  int n = 0;
  for (; value != 0; value >>= 1) digits[n++] = static_cast<char>('0' + (value & 1u));
  out << '0';
  while (n > 0) out << digits[--n];
}

}  // namespace GSS
}  // namespace Authentication
