/*
 * Puts the common X509 interface over a certificate handle of the crypto library. Certificate owns
 * the handle, and a Principal or PublicKey made from it holds a counted reference to that
 * Certificate, which keeps the handle alive for them. Reads ask the library for an attribute or a
 * list, copy the answer and give the library's memory back, on exceptions too. A signature check
 * first gathers the signed data in a context and calls the library only at the end, for the digest
 * and then the signature.
 */
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace X509 {
namespace VarbenCrypto {

namespace {

// The out-of-memory code of the parse, entry list and ASN.1 calls. The validity check is tested
// for 13 instead, and the digest for both.
constexpr int RC_NO_MEMORY = 4;

[[noreturn]] void badAlloc() {
  mion::bad_alloc e(__FILE__, __LINE__);
  mion::tThrow(e);
}

[[noreturn]] void runtimeError(char const* text, char const* name, char const* value, int code) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  if (name != nullptr) e << mion::msgarg_text(name, value);
  e << mion::message_argument<int>("rc", code);
  mion::tThrow(e);
}

using Entry = ZyrCertEntry;
using EntryList = ZyrCertEntryList;

// Frees library octet strings on every path.
struct Octets {
  Provider::VarbenCryptoLib& lib;
  char* data = nullptr;
  unsigned int length = 0;
  // Runs on return and on exceptions alike. An Octets must not be copied, since both copies would
  // free the same data.
  ~Octets() {
    if (data != nullptr) lib.fn().KvwDELKvwOctetstring(reinterpret_cast<void**>(&data), &length);
  }
};

// Reads one attribute of the certificate; code 4 (and `alsoNoMemory`) is out of memory.
void parseAttribute(Provider::VarbenCryptoLib& lib, ZyrCertificate* handle, char const* name, Octets& octets,
                    char const* failure, int alsoNoMemory) {
  int const rc = lib.fn().KvwParseCertificate(handle, name, static_cast<unsigned int>(std::strlen(name)), &octets.data,
                                              &octets.length);
  // Callers with no second out-of-memory code pass 0. The test rc != 0 keeps that 0 from matching
  // a successful call and turning it into an exception.
  if (rc == RC_NO_MEMORY || (rc != 0 && rc == alsoNoMemory)) badAlloc();
  if (rc != 0) {
    mion::runtime_error e(__FILE__, __LINE__, failure);
    e << mion::msgarg_text("name", name) << mion::message_argument<int>("rc", rc);
    mion::tThrow(e);
  }
}

}  // namespace

Certificate::Certificate(ZyrCertificate* handle, Provider::VarbenCryptoLib& lib, mion::allocator& allocator)
    : X509::Certificate(allocator), m_Handle(handle), m_Lib(lib) {}

Certificate::~Certificate() {
  if (m_Handle != nullptr) m_Lib.fn().aux_free_Certificate(&m_Handle);
}

// Takes over the handle in every case. If the object cannot be made, the handle is freed here, so
// the caller must not free it after an exception.
CertificateHandle Certificate::create(ZyrCertificate* handle, Provider::VarbenCryptoLib& lib,
                                      mion::allocator& allocator) {
  try {
    return impl::makeCounted<X509::Certificate, Certificate>(allocator, handle, lib, allocator);
  } catch (...) {
    lib.fn().aux_free_Certificate(&handle);
    throw;
  }
}

// Without a handle, value keeps its old content; it is not cleared. The same holds for
// getHexAttribute.
void Certificate::getAttribute(mion::basic_string<char>& value, char const* name) const {
  if (m_Handle == nullptr) return;
  Octets octets{m_Lib};
  parseAttribute(m_Lib, m_Handle, name, octets, "Unable to retreive attribute '$name$': $rc$", 0);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Got attribute " << name << ", value=" << octets.data);
  value.assign(octets.data, octets.length);
}

// Copies the raw octets into the buffer; no conversion to or from hex text takes place.
void Certificate::getHexAttribute(Crypto::Buffer& value, char const* name) const {
  if (m_Handle == nullptr) return;
  Octets octets{m_Lib};
  parseAttribute(m_Lib, m_Handle, name, octets, "Unable to retreive attribute $name$: $rc$", 0);
  value.assign(octets.data, octets.length);
}

// Does not use parseAttribute, because a failed parse must raise
// CertificateDefinitionInvalidException here, not a runtime_error. Without a handle the time is 0.
std::int64_t Certificate::validityTime(char const* name, char const* failure) const {
  if (m_Handle == nullptr) return 0;
  Octets octets{m_Lib};
  int const rc = m_Lib.fn().KvwParseCertificate(m_Handle, name, static_cast<unsigned int>(std::strlen(name)),
                                                &octets.data, &octets.length);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    CertificateDefinitionInvalidException e(failure, __FILE__, __LINE__);
    e << mion::message_argument<int>("rc", rc);
    mion::tThrow(e);
  }
  mion::basic_string<char> text(octets.data, octets.length, get_allocator());
  return CryptoUtil::convertGeneralizedTime(text);
}

std::int64_t Certificate::getValidFrom() const { return validityTime("VALIDFROM", "Could not parse valid from"); }
std::int64_t Certificate::getValidTo() const { return validityTime("VALIDTO", "Could not parse valid to"); }

// Only code 0 counts as valid. An unknown code is traced as an error and gives false, while 13
// throws; badAlloc does not return, so that case cannot run into the next one.
bool Certificate::isValidNow() const {
  if (m_Handle == nullptr) return false;
  int const rc = m_Lib.fn().KvwCheckCertificateValidity(m_Handle, 0);
  switch (rc) {
    case 0:
      return true;
    case 13:
      badAlloc();
    case 20:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate expired");
      return false;
    case 641:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Certificate not yet valid");
      return false;
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Certificate validation error: " << rc);
      return false;
  }
}

// The name pointer is borrowed from the certificate, but the entry list is newly created and needs
// an owner. That is the Principal once it exists; if making it fails, the catch block frees the
// list. Without a handle the result is an empty smart pointer.
mion::smartptr_handle<X509::Principal> Certificate::principal(bool subject) const {
  if (m_Handle == nullptr) return mion::smartptr_handle<X509::Principal>();
  void const* dname = subject ? m_Lib.fn().aux_get_subject_of_Certificate(m_Handle)
                              : m_Lib.fn().aux_get_issuer_of_Certificate(m_Handle);
  if (dname == nullptr)
    runtimeError(subject ? "Unable to retreive dname for certificate subject"
                         : "Unable to retreive dname for certificate issuer",
                 nullptr, nullptr, 0);
  void* list = nullptr;
  int const rc = m_Lib.fn().zyrsecu_create_CertEntryList(m_Handle, subject ? 1 : 0, 0, &list);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0)
    runtimeError(subject ? "Unable to retreive certEntryList for certificate subject: $rc$"
                         : "Unable to retreive certEntryList for certificate issuer: $rc$",
                 nullptr, nullptr, rc);
  // The new Principal shares ownership of this certificate, because its name pointer belongs to
  // the certificate's handle. The cast is needed since counting a reference changes the object,
  // although this method is const.
  Certificate* self = const_cast<Certificate*>(this);
  self->addReference();
  CertificateHandle me(self);
  try {
    return impl::makeCounted<X509::Principal, Principal>(get_allocator(), m_Lib, list, dname, me, get_allocator());
  } catch (...) {
    m_Lib.fn().zyrsecu_free_CertEntryList(&list);
    throw;
  }
}

mion::smartptr_handle<X509::Principal> Certificate::getSubject() const { return principal(true); }
mion::smartptr_handle<X509::Principal> Certificate::getIssuer() const { return principal(false); }

mion::smartptr_handle<X509::PublicKey> Certificate::getPublicKey() const {
  if (m_Handle == nullptr) return mion::smartptr_handle<X509::PublicKey>();
  Certificate* self = const_cast<Certificate*>(this);
  self->addReference();
  CertificateHandle me(self);
  return impl::makeCounted<X509::PublicKey, PublicKey>(get_allocator(), me, m_Handle, m_Lib, get_allocator());
}

// The old names are removed first, so without a handle the list ends up empty. An entry with a
// null value still adds an empty string. If an exception interrupts the copying, names may hold
// part of the list.
void Certificate::getDNSNames(StringList& names) const {
  names.clear();
  if (m_Handle == nullptr) return;
  void* raw = nullptr;
  int const rc = m_Lib.fn().zyrsecu_create_CertEntryList(m_Handle, 2, 0, &raw);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) runtimeError("Unable to retreive dnsnames: $rc$", nullptr, nullptr, rc);
  EntryList* list = static_cast<EntryList*>(raw);
  try {
    if (names.capacity() < list->count) names.reserve(list->count);
    for (Entry const* e = list->first; e != nullptr; e = e->next)
      names.push_back(mion::basic_string<char>(e->value != nullptr ? e->value : "", names.get_allocator()));
  } catch (...) {
    m_Lib.fn().zyrsecu_free_CertEntryList(&raw);
    throw;
  }
  m_Lib.fn().zyrsecu_free_CertEntryList(&raw);
}

void Certificate::getASN1Encoded(Crypto::Buffer& der) const {
  der._clear(false);
  if (m_Handle == nullptr) return;
  unsigned char* data = nullptr;
  unsigned int length = 0;
  int const rc = m_Lib.fn().KvwCerttoASN1(m_Handle, &data, &length);
  if (rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) runtimeError("Unable to get ASN1 encoded: $rc$", nullptr, nullptr, rc);
  // Takes over the octets before assign, which may throw, so the destructor frees them either way.
  Octets octets{m_Lib, reinterpret_cast<char*>(data), length};
  der.assign(data, length);
}

void Certificate::getB64Encoded(mion::basic_string<char>& text) const {
  Crypto::DynamicBuffer der(get_allocator(), 0);
  getASN1Encoded(der);
  Primitive::Base64::encodeInternal(der.get(), der.size_used(), text, false);
}

// Breaks the text into lines of 64 characters. A text of 100 characters gives lines of 64 and 36;
// one of 128 gives two full lines and no empty one.
void Certificate::getPEMEncoded(mion::basic_string<char>& text) const {
  mion::basic_string<char> b64(get_allocator());
  getB64Encoded(b64);
  text.clear();
  text.append("-----BEGIN CERTIFICATE-----\n");
  for (std::size_t at = 0; at < b64.size(); at += 64) {
    text.append(b64.c_str() + at, b64.size() - at < 64 ? b64.size() - at : 64);
    text.append("\n");
  }
  text.append("-----END CERTIFICATE-----\n");
}

// The caller must free the handle from now on, and this object behaves as one without a
// certificate. Principals and public keys made earlier still use pointers tied to the handle, so
// it has to outlive them.
void* Certificate::yieldOwnerShip() {
  ZyrCertificate* handle = m_Handle;
  m_Handle = nullptr;
  return handle;
}

// Principal.

Principal::Principal(Provider::VarbenCryptoLib& lib, void* entries, void const* dname, CertificateHandle certificate,
                     mion::allocator& allocator)
    : X509::Principal(allocator), m_Lib(lib), m_Entries(entries), m_DName(dname), m_Certificate(certificate) {}

Principal::~Principal() {
  if (m_Entries != nullptr) m_Lib.fn().zyrsecu_free_CertEntryList(&m_Entries);
}

// If the library cannot produce the text, name is left as it was. The library's string is freed on
// both the normal and the exception path.
void Principal::getName(mion::basic_string<char>& name) const {
  char* text = nullptr;
  unsigned int length = 0;
  if (m_Lib.fn().zyrsecu_sprint_CertEntryList(m_Entries, 0, &text, &length) != 0) return;
  try {
    name.assign(text);
  } catch (...) {
    m_Lib.fn().aux_free_String(&text);
    throw;
  }
  m_Lib.fn().aux_free_String(&text);
}

void Principal::getName_Latin1(mion::basic_string<char>& name) const {
  if (m_DName == nullptr) return;
  char* text = m_Lib.fn().aux_DName2Name(m_DName);
  if (text == nullptr) return;
  try {
    name.assign(text);
  } catch (...) {
    m_Lib.fn().aux_free_String(&text);
    throw;
  }
  m_Lib.fn().aux_free_String(&text);
}

// The foundation's host-name check compares common names in lower case; an
// empty text stands for none.
mion::smart_ptr<mion::basic_string<char>> Principal::getCommonName(mion::allocator& allocator) const {
  mion::smart_ptr<mion::basic_string<char>> result;
  new (mion::smartptr_mem_ref(result), allocator) mion::basic_string<char>(allocator);
  static unsigned char const commonName[] = {0x55, 0x04, 0x03};
  for (Entry const* e = m_Entries != nullptr ? static_cast<EntryList*>(m_Entries)->first : nullptr; e != nullptr;
       e = e->next) {
    std::size_t const n = e->oidLength < 3 ? e->oidLength : 3;
    if (e->oid == nullptr || std::memcmp(e->oid, commonName, n) != 0) continue;
    for (std::uint32_t i = 0; i < e->valueLength; ++i) {
      char c = e->value[i];
      // Lowers only the ASCII letters A to Z, independent of the locale; other bytes stay.
      // "Host-A1" becomes "host-a1".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      result->append(1, c);
    }
    // Only the first matching entry counts, even if the name holds several.
    break;
  }
  return result;
}

// The type test must come first, because the cast is valid only for a principal of this back-end.
bool Principal::operator==(X509::Principal const& other) const {
  if (other.getType() != Provider::VARBENCRYPTO) return false;
  return m_Lib.fn().aux_cmp_DName(m_DName, static_cast<Principal const&>(other).m_DName) == 0;
}

// Public key.

namespace {

struct VerifyContext {
  unsigned char* data;
  std::uint64_t length;
  int hash;
};

char const* verifyHashName(int type) {
  // Type 3 verifies with SHA-1 here.
  char const* name = Provider::VarbenCryptoLib::hashName(type == 3 ? 1 : type);
  if (name == nullptr) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unknown Hash Type!");
  return name;
}

}  // namespace

// The handle is borrowed and not freed here. m_Certificate holds the reference that keeps its
// owner alive.
PublicKey::PublicKey(CertificateHandle certificate, ZyrCertificate* handle, Provider::VarbenCryptoLib& lib,
                     mion::allocator& allocator)
    : X509::PublicKey(allocator), m_Certificate(certificate), m_Handle(handle), m_Lib(lib) {}

void PublicKey::getAttribute(mion::basic_string<char>& value, char const* name) const {
  if (m_Handle == nullptr) return;
  Octets octets{m_Lib};
  parseAttribute(m_Lib, m_Handle, name, octets, "Unable to retreive attribute '$name$': $rc$", 3);
  value.assign(octets.data, octets.length);
}

// Throws for any type other than RSA and DSA. Without a handle the text stays empty, so that
// throws as well.
int PublicKey::getCryptoType() const {
  mion::basic_string<char> type(get_allocator());
  getAttribute(type, "KEYTYPE");
  if (type == "RSA") return Provider::SIGN_RSA;
  if (type == "DSA") return Provider::SIGN_DSA;
  mion::runtime_error e(__FILE__, __LINE__, "Crypto type not known ($keyType$)");
  e << mion::msgarg_text("keyType", type.c_str());
  mion::tThrow(e);
}

// Expects a non-null, zero-terminated text and stops at the first character that is not a digit: "
// +2048 bits" gives 2048. A minus sign or a text without digits gives 0.
std::uint64_t PublicKey::parseKeyLength(char const* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  if (*text == '+') ++text;
  if (*text == '-' || *text == '\0') return 0;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    std::uint64_t const next = value * 10 + static_cast<std::uint64_t>(*text - '0');
    // Detects overflow by dividing back. With value 1844674407370955161 the digit 5 gives exactly
    // UINT64_MAX and passes, while the digit 6 wraps to 0, and 0 / 10 differs from value. The
    // first comparison spares the division for smaller values.
    if (value > (UINT64_MAX - 9) / 10 && next / 10 != value) return UINT64_MAX;
    value = next;
  }
  return value;
}

int PublicKey::getSize() const {
  mion::basic_string<char> text(get_allocator());
  getAttribute(text, "KEYLENGTH");
  std::uint64_t const bits = parseKeyLength(text.c_str());
  return bits > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(bits);
}

// Starts the sequence verifyInit, verifyUpdate as often as needed, verifyFinal, verifyFree.
// verifyFinal does not release the context, so verifyFree is needed after it too.
void PublicKey::verifyInit(void*& context, Provider::HashType hash) {
  void* memory = get_allocator().allocate(sizeof(VerifyContext));
  context = new (memory) VerifyContext{nullptr, 0, static_cast<int>(hash)};
}

// Builds a new block of the exact size on each call. With 10 bytes held and 5 added, it allocates
// 15, copies the 10 and puts the 5 at offset 10. The old block is released only after the copy,
// and many small updates copy the earlier data again each time.
void PublicKey::verifyUpdate(void*& context, void const* data, std::size_t length) {
  if (length == 0 || data == nullptr || context == nullptr) return;
  VerifyContext* c = static_cast<VerifyContext*>(context);
  try {
    void* grown = get_allocator().allocate(c->length + length);
    if (c->length > 0) std::memcpy(grown, c->data, c->length);
    std::memcpy(static_cast<unsigned char*>(grown) + c->length, data, length);
    if (c->data != nullptr) get_allocator().deallocate(c->data);
    c->data = static_cast<unsigned char*>(grown);
    c->length += length;
  } catch (...) {
    // Frees the context and sets the caller's pointer to null, so a later verifyFinal returns
    // false and verifyFree does nothing.
    verifyFree(context);
    throw;
  }
}

// Hashes the gathered data and then checks the signature against that digest, using the same hash
// name for both calls. Running out of memory during the digest throws; other digest errors give
// false. In the signature check only code 0 gives true, and the remaining codes differ just in
// what is traced.
bool PublicKey::verifyFinal(void* context, unsigned char const* signature, unsigned int length) {
  if (context == nullptr || signature == nullptr || length == 0) return false;
  VerifyContext* c = static_cast<VerifyContext*>(context);
  char const* hash = verifyHashName(c->hash);
  unsigned int const hashLength = hash != nullptr ? static_cast<unsigned int>(std::strlen(hash)) : 0;
  Octets digest{m_Lib};
  int rc = m_Lib.fn().KvwDigest("RAWHASH", 7, nullptr, c->data, static_cast<unsigned int>(c->length), hash, hashLength,
                                reinterpret_cast<unsigned char**>(&digest.data), &digest.length);
  if (rc == 13 || rc == RC_NO_MEMORY) badAlloc();
  if (rc != 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during hash calculation (" << rc << ")");
    return false;
  }
  rc = m_Lib.fn().KvwCheckSignature("RAWSIG", 6, hash, hashLength, reinterpret_cast<unsigned char*>(digest.data),
                                    digest.length, signature, length, m_Handle);
  switch (rc) {
    case 0:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Signature verification successful!");
      return true;
    case 2:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "invalid or unknown format!");
      return false;
    case 10:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Invalid or unknown signature algorithm!");
      return false;
    case 27:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Signature verification failed!");
      return false;
    default:
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Verification failed (" << rc << ")");
      return false;
  }
}

// Uses the same allocator as verifyInit and verifyUpdate. Setting the pointer to null turns a
// repeated call into a no-op.
void PublicKey::verifyFree(void*& context) {
  if (context == nullptr) return;
  VerifyContext* c = static_cast<VerifyContext*>(context);
  if (c->data != nullptr) get_allocator().deallocate(c->data);
  get_allocator().deallocate(c);
  context = nullptr;
}

}  // namespace VarbenCrypto
}  // namespace X509
}  // namespace Crypto
