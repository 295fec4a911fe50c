/*
 * Converts object identifiers between dotted text, DER content bytes and readable names, and
 * builds lists and GSS mechanism sets from them. Text is parsed twice by the same arc reader: one
 * pass validates and counts the bytes, the second writes them into a buffer of that size. An Oid
 * owns its bytes through the allocator it was built with, and is empty after invalid text or a
 * failed allocation. Names come from a table encoded on first use and compared by bytes. A
 * mechanism set, in contrast, only borrows the bytes of the list it was made from.
 */
#include "Authentication/Shared/GSS/Oid.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Authentication {
namespace GSS {

namespace {

// Reads the arcs of a zero-terminated dotted text; calls visit(arc) for each.
template <class Visit>
void forEachArc(char const* text, Visit&& visit) {
  // A dot at the very end of the text ends the walk without a further arc, so "1.2." gives the
  // same arcs as "1.2".
  char const* p = text;
  for (;;) {
    char* end = nullptr;
    long const arc = std::strtol(p, &end, 10);
    visit(static_cast<unsigned long>(arc));
    p = end;
    if (*p != '.' || p[1] == '\0') return;
    ++p;
  }
}

// Each byte carries seven bits of the value, and zero still takes one byte. So 127 needs one byte,
// 128 needs two and 113554 needs three.
unsigned long base128Length(unsigned long value) {
  unsigned long n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

// Byte count of the encoding; 0 for an invalid text.
unsigned long encodedLength(char const* text) {
  unsigned long count = 0;
  unsigned long index = 0;
  bool valid = true;
  unsigned long first = 0;
  forEachArc(text, [&](unsigned long arc) {
    if (index == 0) {
      first = arc;
      // Only 0 and 1 are accepted as first arc, and the second may be at most 39, so the combined
      // first byte is at most 79.
      valid = arc <= 1;
    } else if (index == 1) {
      valid = valid && arc <= 39;
      // The first two arcs share one byte. The count stays 0 until the second arc is seen, so a
      // text with a single arc is reported as invalid.
      count = 1;
    } else {
      count += base128Length(arc);
    }
    ++index;
  });
  (void)first;
  return valid ? count : 0;
}

// Writes without a bounds check and without validating: out must have room for encodedLength(text)
// bytes, and the text should have passed that function first. For "1.2.840" it writes 0x2A (40 * 1
// + 2), 0x86 and 0x48.
void encode(char const* text, unsigned char* out) {
  unsigned long index = 0;
  unsigned long first = 0;
  forEachArc(text, [&](unsigned long arc) {
    if (index == 0) {
      first = arc;
    } else if (index == 1) {
      *out++ = static_cast<unsigned char>(40 * first + arc);
    } else {
      unsigned long const n = base128Length(arc);
      // The most significant group goes first, and every byte but the last has the top bit set.
      // For 840, n is 2: 840 >> 7 is 6, giving 0x86, and the low seven bits are 72, giving 0x48.
      for (unsigned long i = n; i-- > 0;)
        *out++ = static_cast<unsigned char>(((arc >> (7 * i)) & 0x7F) | (i != 0 ? 0x80 : 0));
    }
    ++index;
  });
}

// One row of the source table. The dotted text is what gets encoded and compared; the name is only
// for display.
struct KnownOid {
  char const* dotted;
  char const* name;
};

// Rows 10 and 30 sit under a private enterprise arc of our own choosing.
KnownOid const knownOids[] = {
    {"1.3.6.1.5.6.2", "GSS_C_NT_HOSTBASED_SERVICE_X (deprecated)"},
    {"1.3.6.1.5.6.3", "GSS_C_NT_ANONYMOUS"},
    {"1.3.6.1.5.6.4", "GSS_C_NT_EXPORTED_NAME"},
    {"1.2.840.113554.1.2.1.1", "GSS_C_NT_USER_NAME"},
    {"1.2.840.113554.1.2.1.2", "GSS_C_NT_MACHINE_UID_NAME"},
    {"1.2.840.113554.1.2.1.3", "GSS_C_NT_STRING_UID_NAME"},
    {"1.2.840.113554.1.2.1.4", "GSS_C_NT_HOSTBASED_SERVICE"},
    {"1.2.840.113554.1.2.2.1", "GSS_KRB5_NT_PRINCIPAL_NAME"},
    {"1.2.840.113554.1.2.2.2", "(GSS_KRB5_NT_PRINCIPAL_NAME pre RFC 1964)"},
    {"1.3.6.1.4.1.57264.1.1", "GSS_ZYR_NT_DOMAIN_USER"},
    {"1.3.36.3.1.38.1", "GSS_SECUDE_NT_X500_NAME"},
    {"1.3.6.1.4.1.250.2.1", "GSS_ENTRUST_NT_X500_NAME"},
    {"1.2.826.0.1.1467493.5.1", "Baltimore ECS Desktop X.500 DN"},
    {"1.2.840.113549.5.4.2", "SecurityDynamics Keon Agent Name"},
    {"1.2.392.200003.2.2.2.1", "NEC SecureWare X.500 DN"},
    {"1.3.6.1.4.1.2937.4810.2", "secunet T-Secure X.500 DN"},
    {"1.3.6.1.4.1.4710.2.2.3", "Safelayer KeyOne X.500 DN"},
    {"1.3.6.1.4.1.7651.2.2", "Unisecurity SecuTrust X.500 DN"},
    {"1.3.5.1.5.2", "Kerberos 5 (pre RFC 1964) "},
    {"1.2.840.113554.1.2.2", "Kerberos 5"},
    {"1.3.6.1.5.5.1.1", "SPKM-1"},
    {"1.3.6.1.5.5.1.2", "SPKM-2"},
    {"1.3.6.1.5.5.1.3", "SPKM-3"},
    {"1.2.12.2.1011.7.5", "DEC DASS"},
    {"1.3.12.1.46.1.3", "SESAME v3"},
    {"1.3.12.1.46.1.4", "SESAME v4"},
    {"1.3.12.1.46.1.5", "SESAME v5"},
    {"1.3.6.1.5.5.2", "SPNEGO"},
    {"1.3.36.3.1.37.1", "SECUDE"},
    {"1.3.6.1.4.1.57264.2.1", "ZYR NTLM"},
    {"1.3.12.1.46.1.50.1", "AccessMaster GSS-Light"},
    {"1.3.12.1.46.1.50.2", "AccessMaster DCE"},
    {"1.2.826.0.1.1467493.3.2", "Baltimore ECS Desktop IDUP"},
    {"1.2.840.113549.5.4.1", "SecurityDynamics Keon Agent"},
    {"1.2.840.113549.5.4.3", "RSA Keon Agent"},
    {"1.2.392.200003.2.2.2", "NEC SecureWare"},
    {"1.3.6.1.4.1.2937.4810.1", "secunet T-Secure"},
    {"1.3.6.1.4.1.4710.2.1.1", "Safelayer KeyOne Toolkit"},
    {"1.3.24.9.9", "GSSDCE_C_OID_DCENAME"},
    {"1.3.24.9.8", "GSSDCE_C_OID_DCE_KRBV5_DES"},
    {"1.2.456.113554.1.2.2", "GSSDCE_C_OID_KRBV5_DES_RFC"},
};
constexpr std::size_t KNOWN_OID_COUNT = sizeof(knownOids) / sizeof(knownOids[0]);

// The table's DER bytes, computed once from the dotted column.
struct OidNameEntry {
  // The current rows need at most 10 bytes. encode does not check this size, so a longer new row
  // requires a larger array.
  unsigned char bytes[24];
  unsigned long length;
  char const* name;
};

OidNameEntry const* oidNames() {
  // The initialiser of a function-local static runs once even if several threads arrive together;
  // later calls just return the finished table.
  static OidNameEntry const* const table = [] {
    // The extra entry stays all zero, and its length of 0 ends the search in toName. A row with
    // invalid dotted text would also get length 0 and hide all rows after it.
    static OidNameEntry entries[KNOWN_OID_COUNT + 1] = {};
    for (std::size_t i = 0; i < KNOWN_OID_COUNT; ++i) {
      entries[i].length = encodedLength(knownOids[i].dotted);
      encode(knownOids[i].dotted, entries[i].bytes);
      entries[i].name = knownOids[i].name;
    }
    return entries;
  }();
  return table;
}

}  // namespace

// The copy uses the same allocator as the source, so that allocator has to outlive both objects.
Oid::Oid(Oid const& other) : m_Allocator(other.m_Allocator), m_Desc{0, nullptr} {
  assignBytes(other.m_Desc.elements, other.m_Desc.length);
}

Oid::Oid(gss_OID_desc const* desc, mion::allocator& allocator) : m_Allocator(&allocator), m_Desc{0, nullptr} {
  if (desc != nullptr) assignBytes(desc->elements, desc->length);
}

Oid::Oid(gss_OID_desc const& desc, mion::allocator& allocator) : Oid(&desc, allocator) {}

Oid::Oid(char const* text, unsigned long length, mion::allocator& allocator)
    : m_Allocator(&allocator), m_Desc{0, nullptr} {
  initFromText(text, length);
}

Oid::Oid(char const* text, mion::allocator& allocator)
    : Oid(text, text != nullptr ? std::strlen(text) : 0, allocator) {}

// Keeps this object's own allocator and copies only the bytes. The self-assignment check is needed
// because release would free the bytes that are about to be copied. If the allocation fails, the
// Oid ends up empty, not with its old value.
Oid& Oid::operator=(Oid const& other) {
  if (this != &other) {
    release();
    assignBytes(other.m_Desc.elements, other.m_Desc.length);
  }
  return *this;
}

Oid::~Oid() { release(); }

// Resets pointer and length together, so the Oid can be filled again and a second call does
// nothing.
void Oid::release() {
  if (m_Desc.elements != nullptr) m_Allocator->deallocate(m_Desc.elements);
  m_Desc.elements = nullptr;
  m_Desc.length = 0;
}

// Overwrites m_Desc without freeing it, so callers must have released or never set the old bytes.
// Pointer and length are set only after the copy, which leaves the Oid empty on null or
// zero-length input or a failed allocation.
void Oid::assignBytes(void const* data, OM_uint32 length) {
  if (data == nullptr || length == 0) return;
  void* bytes = m_Allocator->allocateNoThrow(length);
  if (bytes == nullptr) return;
  std::memcpy(bytes, data, length);
  m_Desc.elements = bytes;
  m_Desc.length = length;
}

void Oid::initFromText(char const* text, unsigned long length) {
  release();
  if (text == nullptr || length == 0) return;
  // The text comes with a length and need not end in a zero byte, but the arc reader stops only at
  // a character that cannot continue the text. Hence the temporary terminated copy, freed at the
  // end on both outcomes.
  char* copy = static_cast<char*>(m_Allocator->allocateNoThrow(length + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  unsigned long const count = encodedLength(copy);
  // A count of 0 marks invalid text; encode is then skipped and the Oid stays empty.
  if (count != 0) {
    unsigned char* bytes = static_cast<unsigned char*>(m_Allocator->allocateNoThrow(count));
    if (bytes != nullptr) {
      encode(copy, bytes);
      m_Desc.elements = bytes;
      m_Desc.length = static_cast<OM_uint32>(count);
    }
  }
  m_Allocator->deallocate(copy);
}

void Oid::toString(mion::basic_string<char>& out) const {
  toName(out);
  if (out.empty()) toASN1(out);
}

void Oid::toName(mion::basic_string<char>& out) const {
  if (empty()) {
    out.clear();
    return;
  }
  // The lengths are compared first, so memcmp stays within both buffers and an OID that is merely
  // a prefix of another does not match.
  for (OidNameEntry const* e = oidNames(); e->length != 0; ++e) {
    if (e->length == m_Desc.length && std::memcmp(e->bytes, m_Desc.elements, e->length) == 0) {
      out.assign(e->name);
      return;
    }
  }
}

void Oid::toASN1(mion::basic_string<char>& out) const {
  out.clear();
  if (empty()) return;
  unsigned char const* b = bytes();
  unsigned const first = b[0];
  // The first arc can only be 0, 1 or 2, but 120 / 40 would print 3. For such a first byte the
  // result stays empty.
  if (first >= 120) return;
  mion::basic_ostringstream<char> text(*m_Allocator);
  text << (first / 40) << '.' << (first % 40);
  unsigned long long value = 0;
  for (OM_uint32 i = 1; i < m_Desc.length; ++i) {
    // Adds seven bits, then shifts if another byte of the same arc follows. For 0x86 0x48 the
    // value becomes 6, then 768, then 768 + 72 = 840, and the byte without the top bit ends the
    // arc.
    value += b[i] & 0x7Fu;
    if ((b[i] & 0x80u) != 0) {
      value <<= 7;
    } else {
      text << '.' << value;
      value = 0;
    }
  }
  out = text.str(*m_Allocator);
}

// An empty Oid equals nothing, not even another empty one, because both element pointers must be
// non-null.
bool Oid::equals(gss_OID_desc const* desc) const {
  return desc != nullptr && desc->length == m_Desc.length && desc->elements != nullptr && m_Desc.elements != nullptr &&
         std::memcmp(desc->elements, m_Desc.elements, m_Desc.length) == 0;
}

bool Oid::equals(char const* text) const { return equals(Oid(text, *m_Allocator)); }

// A null list is treated as containing nothing.
bool Oid::containedIn(OidList const& list) const {
  if (!list) return false;
  for (Oid const& o : *list)
    if (equals(o)) return true;
  return false;
}

OidList Oid::createSet(mion::allocator& allocator) {
  OidList list;
  new (mion::smartptr_mem_ref(list), allocator) mion::vector<Oid>(allocator);
  return list;
}

OidList Oid::createSet(Oid const& oid, mion::allocator& allocator) {
  OidList list = createSet(allocator);
  list->push_back(Oid(oid.getDesc(), allocator));
  return list;
}

// A null set gives an empty list, not a null one. The bytes of each element are copied, so the
// caller may release the library's set afterwards.
OidList Oid::createSet(gss_OID_set_desc const* set, mion::allocator& allocator) {
  OidList list = createSet(allocator);
  if (set == nullptr) return list;
  for (std::size_t i = 0; i < set->count; ++i) {
    Oid const element(&set->elements[i], allocator);
    if (TRACE_AUTHENTICATION.getActiveLevel() >= Diagnose::DebugFull) {
      mion::basic_string<char> text(allocator);
      element.toString(text);
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "createSet: mechanism=" << text);
    }
    list->push_back(element);
  }
  return list;
}

mion::smart_ptr<GssMechSet> Oid::createTmpMechSet(OidList const& list, mion::allocator& allocator) {
  mion::smart_ptr<GssMechSet> set;
  new (mion::smartptr_mem_ref(set), allocator) GssMechSet(list, allocator);
  return set;
}

// m_Set stays null for a null or empty list and also when an allocation fails; it is set last,
// once both blocks are complete.
GssMechSet::GssMechSet(OidList const& list, mion::allocator& allocator) : m_Allocator(allocator), m_Set(nullptr) {
  std::size_t const count = list ? list->size() : 0;
  if (count == 0) return;
  auto* set = static_cast<gss_OID_set_desc*>(allocator.allocateNoThrow(sizeof(gss_OID_set_desc)));
  if (set == nullptr) return;
  auto* elements = static_cast<gss_OID_desc*>(allocator.allocateNoThrow(count * sizeof(gss_OID_desc)));
  if (elements == nullptr) {
    allocator.deallocate(set);
    return;
  }
  // Copies only the descriptors, whose pointers still refer to the bytes inside the list's Oids.
  // The list must therefore outlive this set and must not be changed while the set is in use.
  for (std::size_t i = 0; i < count; ++i) elements[i] = *(*list)[i].getDesc();
  set->count = count;
  set->elements = elements;
  m_Set = set;
}

// Frees the array and the set header but not the OID bytes, which belong to the list.
GssMechSet::~GssMechSet() {
  if (m_Set == nullptr) return;
  m_Allocator.deallocate(m_Set->elements);
  m_Allocator.deallocate(m_Set);
}

}  // namespace GSS
}  // namespace Authentication
