// Certificates: decoding (DER or PEM), attributes, names as entry lists,
// validity and signatures checked with the certificate's key.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {

// Result codes of the certificate functions.
constexpr int RC_NO_MEMORY = 4;
constexpr int RC_BAD_FORMAT = 2;
constexpr int RC_BAD_ALGORITHM = 10;
constexpr int RC_EXPIRED = 20;
constexpr int RC_SIGNATURE_FAILED = 27;
constexpr int RC_NOT_YET_VALID = 641;
constexpr int RC_ARGUMENT = 1;

using Entry = ZyrCertEntry;
using EntryList = ZyrCertEntryList;
// Pins the field offsets, so a change to the struct that moves them stops the build.
static_assert(offsetof(Entry, oidLength) == 12 && offsetof(Entry, oid) == 16 && offsetof(Entry, value) == 24 &&
                  offsetof(Entry, valueLength) == 32,
              "entry layout");
static_assert(offsetof(EntryList, first) == 16, "list layout");

// Returns a malloc copy with its terminator, or null when memory runs out. The size comes from the
// string, so embedded zero bytes are copied too.
char* copyText(std::string const& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Finds the first certificate block and decodes its Base64 body. False means a marker is missing
// or the body is malformed; zyrsecu_decode_cert then takes its input as plain DER.
bool pemToDer(char const* text, std::size_t length, std::vector<unsigned char>& der) {
  std::string const s(text, length);
  static char const begin[] = "-----BEGIN CERTIFICATE-----";
  static char const end[] = "-----END CERTIFICATE-----";
  std::size_t const b = s.find(begin);
  if (b == std::string::npos) return false;
  std::size_t const e = s.find(end, b);
  if (e == std::string::npos) return false;
  // sizeof counts the terminator, hence the minus one. The begin marker has 27 characters, so with
  // b = 0 and e = 100 the body starts at 27 and is 73 long.
  std::string const body = s.substr(b + sizeof begin - 1, e - b - (sizeof begin - 1));
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return false;
  // Base64 turns four characters into three bytes, so the text length is enough room; the size is
  // cut to the real count below.
  der.resize(body.size());
  int n1 = 0;
  int n2 = 0;
  EVP_DecodeInit(ctx);
  // The update returns 0 when it has met the end of the data and 1 when more may follow. Only a
  // negative value is an error.
  bool const ok = EVP_DecodeUpdate(ctx, der.data(), &n1, reinterpret_cast<unsigned char const*>(body.data()),
                                   static_cast<int>(body.size())) >= 0 &&
                  EVP_DecodeFinal(ctx, der.data() + n1, &n2) == 1;
  EVP_ENCODE_CTX_free(ctx);
  der.resize(ok ? static_cast<std::size_t>(n1 + n2) : 0);
  return ok;
}

// Brings both ASN.1 time forms to the one with a four-digit year: 250101000000Z becomes
// 20250101000000Z. A time that does not convert gives an empty string.
std::string asn1TimeText(ASN1_TIME const* t) {
  ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalizedtime(t, nullptr);
  if (g == nullptr) return std::string();
  std::string text(reinterpret_cast<char const*>(ASN1_STRING_get0_data(g)),
                   static_cast<std::size_t>(ASN1_STRING_length(g)));
  ASN1_GENERALIZEDTIME_free(g);
  return text;
}

// A separator of 0 means none. The bytes 0A FF with ':' give "0A:FF".
std::string hex(unsigned char const* data, std::size_t n, char separator) {
  static char const digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && separator != 0) out += separator;
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Attribute texts; false for an unknown name.
bool attribute(X509* x, std::string const& name, std::string& value) {
  if (name == "SERIALNO") {
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    // BN_bn2hex allocates its text, so it is copied into value before both objects are freed. If a
    // conversion fails, the value is empty and the result is still true.
    char* h = bn != nullptr ? BN_bn2hex(bn) : nullptr;
    value = h != nullptr ? h : "";
    OPENSSL_free(h);
    BN_free(bn);
  } else if (name == "VALIDFROM") {
    value = asn1TimeText(X509_get0_notBefore(x));
  } else if (name == "VALIDTO") {
    value = asn1TimeText(X509_get0_notAfter(x));
  } else if (name == "VALIDITY") {
    value = asn1TimeText(X509_get0_notBefore(x)) + " - " + asn1TimeText(X509_get0_notAfter(x));
  } else if (name == "ALGID") {
    value = OBJ_nid2ln(X509_get_signature_nid(x));
  } else if (name == "FINGERPRINT") {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-1 gives 20 bytes, so the text has 40 digits and 19 colons, 59 characters in all.
    if (X509_digest(x, EVP_sha1(), md, &n) != 1) return false;
    value = hex(md, n, ':');
  } else if (name == "KEYTYPE" || name == "KEYLENGTH") {
    // The key still belongs to the certificate and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(x);
    if (key == nullptr) return false;
    if (name == "KEYLENGTH")
      value = std::to_string(EVP_PKEY_get_bits(key));
    else
      value = EVP_PKEY_is_a(key, "RSA")   ? "RSA"
              : EVP_PKEY_is_a(key, "DSA") ? "DSA"
              : EVP_PKEY_is_a(key, "EC")  ? "EC"
                                          : "UNKNOWN";
  } else {
    return false;
  }
  return true;
}

}  // namespace

using zyr::fail;

// Accepts PEM or DER and hands out an object with one reference, to be given back through
// aux_free_Certificate. After the argument check, *certificate stays null on every failure.
ZYR_API int zyrsecu_decode_cert(void const* data, unsigned int length, ZyrCertificate** certificate) {
  if (certificate == nullptr || data == nullptr || length == 0) return RC_ARGUMENT;
  *certificate = nullptr;
  // Declared outside the branch because p may point into it until d2i_X509 has finished.
  std::vector<unsigned char> der;
  unsigned char const* p = static_cast<unsigned char const*>(data);
  long n = static_cast<long>(length);
  if (pemToDer(static_cast<char const*>(data), length, der)) {
    p = der.data();
    n = static_cast<long>(der.size());
  }
  // Created beforehand so that the certificate is tied to the library's own OpenSSL context;
  // d2i_X509 then fills this object instead of making one in the default context.
  X509* x = X509_new_ex(zyr::libctx(), nullptr);
  if (x == nullptr) return RC_NO_MEMORY;
  if (d2i_X509(&x, &p, n) == nullptr) {
    // d2i_X509 may already have freed the object and set x to null, which X509_free accepts.
    X509_free(x);
    zyr::failOpenSSL(ZYR_ERR_DECODE, "certificate does not decode");
    return RC_BAD_FORMAT;
  }
  ZyrCertificate* c = new (std::nothrow) ZyrCertificate{x, {1}};
  if (c == nullptr) {
    X509_free(x);
    return RC_NO_MEMORY;
  }
  *certificate = c;
  return 0;
}

// Gives back one reference and clears the caller's pointer. The certificate itself goes with the
// last reference, so other holders are not affected.
ZYR_API void aux_free_Certificate(ZyrCertificate** certificate) {
  if (certificate == nullptr || *certificate == nullptr) return;
  if (--(*certificate)->refs == 0) {
    X509_free((*certificate)->x509);
    delete *certificate;
  }
  *certificate = nullptr;
}

// Returns the same pointer, not a copy. Each call needs its own aux_free_Certificate.
ZYR_API ZyrCertificate* aux_incr_ref_Certificate(ZyrCertificate* certificate) {
  if (certificate != nullptr) ++certificate->refs;
  return certificate;
}

ZYR_API int KvwParseCertificate(ZyrCertificate* c, char const* name, unsigned int nameLength, char** value,
                                unsigned int* length) {
  if (c == nullptr || name == nullptr || value == nullptr || length == nullptr) return RC_ARGUMENT;
  std::string text;
  // False also covers a public key that cannot be read and a failed fingerprint, so these end in
  // the same result code as an unknown name.
  if (!attribute(c->x509, std::string(name, nameLength), text)) {
    fail(ZYR_ERR_UNSUPPORTED, "unknown certificate attribute " + std::string(name, nameLength));
    return RC_BAD_FORMAT;
  }
  *value = copyText(text);
  if (*value == nullptr) return RC_NO_MEMORY;
  *length = static_cast<unsigned int>(text.size());
  return 0;
}

// Frees malloc memory such as the results of KvwParseCertificate, KvwCerttoASN1 and KvwDigest. The
// content is wiped only when the length is passed, and the length must still be the one handed
// out.
ZYR_API void KvwDELKvwOctetstring(void** data, unsigned int* length) {
  if (data != nullptr && *data != nullptr) {
    if (length != nullptr) OPENSSL_cleanse(*data, *length);
    std::free(*data);
    *data = nullptr;
  }
  if (length != nullptr) *length = 0;
}

// A time of 0 means now. X509_cmp_time counts an equal time as earlier, so a certificate is valid
// in the very second of its start and expired in the very second of its end.
ZYR_API int KvwCheckCertificateValidity(ZyrCertificate* c, long when) {
  if (c == nullptr) return RC_ARGUMENT;
  std::time_t const at = when != 0 ? static_cast<std::time_t>(when) : std::time(nullptr);
  if (X509_cmp_time(X509_get0_notBefore(c->x509), const_cast<std::time_t*>(&at)) > 0) return RC_NOT_YET_VALID;
  if (X509_cmp_time(X509_get0_notAfter(c->x509), const_cast<std::time_t*>(&at)) < 0) return RC_EXPIRED;
  return 0;
}

// The name belongs to the certificate: do not free it, and use it only while a reference is held.
// The same goes for the issuer below.
ZYR_API void* aux_get_subject_of_Certificate(ZyrCertificate* c) {
  return c != nullptr ? X509_get_subject_name(c->x509) : nullptr;
}

ZYR_API void* aux_get_issuer_of_Certificate(ZyrCertificate* c) {
  return c != nullptr ? X509_get_issuer_name(c->x509) : nullptr;
}

namespace {

// Also takes a list that append left half built: entries are zeroed when allocated, so a missing
// buffer is null and free ignores it.
void freeEntries(EntryList* list) {
  if (list == nullptr) return;
  for (Entry* e = list->first; e != nullptr;) {
    // The link must be read before the entry holding it is freed.
    Entry* next = e->next;
    std::free(e->oid);
    std::free(e->value);
    std::free(e);
    e = next;
  }
  std::free(list);
}

// tail refers to the pointer that the next entry goes into: first list->first, then the next field
// of the last entry. An entry is linked before its buffers are allocated, so after a failure
// freeEntries still reaches it.
bool append(EntryList* list, Entry**& tail, unsigned char const* oid, std::size_t oidLength, std::string const& value) {
  Entry* e = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
  if (e == nullptr) return false;
  *tail = e;
  tail = &e->next;
  ++list->count;
  // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
  // requested.
  e->oid = static_cast<unsigned char*>(std::malloc(oidLength > 0 ? oidLength : 1));
  e->value = copyText(value);
  if (e->oid == nullptr || e->value == nullptr) return false;
  if (oidLength > 0) std::memcpy(e->oid, oid, oidLength);
  e->oidLength = static_cast<unsigned int>(oidLength);
  e->valueLength = static_cast<unsigned int>(value.size());
  return true;
}

}  // namespace

// kind 0 issuer, 1 subject, 2 the DNS names of the subject alternative name.
ZYR_API int zyrsecu_create_CertEntryList(ZyrCertificate* c, int kind, int, EntryList** out) {
  if (c == nullptr || out == nullptr || kind < 0 || kind > 2) return RC_ARGUMENT;
  // Zeroed memory is already a valid empty list. A certificate without matching names therefore
  // gives success with a count of 0.
  EntryList* list = static_cast<EntryList*>(std::calloc(1, sizeof(EntryList)));
  if (list == nullptr) return RC_NO_MEMORY;
  Entry** tail = &list->first;
  if (kind == 2) {
    // Null when the extension is absent. The stack count is then -1, the loop does not run, and
    // freeing null does nothing.
    GENERAL_NAMES* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(c->x509, NID_subject_alt_name, nullptr, nullptr));
    // Identifier stored with each DNS entry. Like those of name entries, it has no DER tag or
    // length, which zyrsecu_sprint_CertEntryList adds itself.
    static unsigned char const sanOid[] = {0x55, 0x1d, 0x11};
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
      GENERAL_NAME const* g = sk_GENERAL_NAME_value(names, i);
      if (g->type != GEN_DNS) continue;
      std::string const dns(reinterpret_cast<char const*>(ASN1_STRING_get0_data(g->d.dNSName)),
                            static_cast<std::size_t>(ASN1_STRING_length(g->d.dNSName)));
      if (!append(list, tail, sanOid, sizeof sanOid, dns)) {
        GENERAL_NAMES_free(names);
        freeEntries(list);
        return RC_NO_MEMORY;
      }
    }
    GENERAL_NAMES_free(names);
  } else {
    X509_NAME const* name = kind == 1 ? X509_get_subject_name(c->x509) : X509_get_issuer_name(c->x509);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
      X509_NAME_ENTRY const* entry = X509_NAME_get_entry(name, i);
      ASN1_OBJECT const* obj = X509_NAME_ENTRY_get_object(entry);
      unsigned char* utf8 = nullptr;
      // OpenSSL allocates the UTF-8 text, whatever string type the certificate uses. A negative
      // result leaves the value empty but keeps the entry, so the order and count still match the
      // name.
      int const n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
      std::string const value = n >= 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n)) : "";
      OPENSSL_free(utf8);
      // append copies the identifier and the value, so the list may outlive the certificate.
      if (!append(list, tail, OBJ_get0_data(obj), OBJ_length(obj), value)) {
        freeEntries(list);
        return RC_NO_MEMORY;
      }
    }
  }
  *out = list;
  return 0;
}

ZYR_API void zyrsecu_free_CertEntryList(EntryList** list) {
  if (list == nullptr) return;
  freeEntries(*list);
  *list = nullptr;
}

ZYR_API char* aux_DName2Name(void const* dname) {
  if (dname == nullptr) return nullptr;
  // With a null buffer OpenSSL allocates the text itself. It is copied into malloc memory so that
  // the caller can free it like the other results.
  char* text = X509_NAME_oneline(static_cast<X509_NAME const*>(dname), nullptr, 0);
  if (text == nullptr) return nullptr;
  char* out = copyText(text);
  OPENSSL_free(text);
  return out;
}

// "CN=host, O=maker, C=DE": the entries in reverse order, RFC 4514 style.
ZYR_API int zyrsecu_sprint_CertEntryList(EntryList const* list, int, char** text, unsigned int* length) {
  if (list == nullptr || text == nullptr) return RC_ARGUMENT;
  std::vector<std::string> parts;
  for (Entry const* e = list->first; e != nullptr; e = e->next) {
    ASN1_OBJECT* obj = nullptr;
    unsigned char const* p = e->oid;
    // A bare identifier: prefix the DER tag and length for d2i.
    std::vector<unsigned char> der = {0x06, static_cast<unsigned char>(e->oidLength)};
    der.insert(der.end(), p, p + e->oidLength);
    // d2i_ASN1_OBJECT moves the pointer it is given, hence the separate q. An identifier 55 04 03
    // is passed as 06 03 55 04 03 and yields the short name CN.
    unsigned char const* q = der.data();
    obj = d2i_ASN1_OBJECT(nullptr, &q, static_cast<long>(der.size()));
    int const nid = obj != nullptr ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    // An identifier unknown to OpenSSL is printed as "OID=value".
    char const* sn = nid != NID_undef ? OBJ_nid2sn(nid) : "OID";
    parts.push_back(std::string(sn) + "=" + (e->value != nullptr ? e->value : ""));
  }
  std::string out;
  // i is tested before it is lowered, so the unsigned index cannot wrap and an empty list gives an
  // empty text. For C, O, CN it takes 2, 1, 0 and adds a comma after the first two.
  for (std::size_t i = parts.size(); i-- > 0;) {
    out += parts[i];
    if (i > 0) out += ", ";
  }
  *text = copyText(out);
  if (*text == nullptr) return RC_NO_MEMORY;
  if (length != nullptr) *length = static_cast<unsigned int>(out.size());
  return 0;
}

// Tells only equal (0) from different (1), so it cannot be used for sorting. Two nulls are equal;
// one null differs from any name.
ZYR_API int aux_cmp_DName(void const* a, void const* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  return X509_NAME_cmp(static_cast<X509_NAME const*>(a), static_cast<X509_NAME const*>(b)) == 0 ? 0 : 1;
}

ZYR_API int KvwCerttoASN1(ZyrCertificate* c, unsigned char** data, unsigned int* length) {
  if (c == nullptr || data == nullptr || length == nullptr) return RC_ARGUMENT;
  // The first call only measures. The second writes and moves p past the end, so out keeps the
  // start of the buffer.
  int const n = i2d_X509(c->x509, nullptr);
  if (n <= 0) return RC_BAD_FORMAT;
  unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(n)));
  if (out == nullptr) return RC_NO_MEMORY;
  unsigned char* p = out;
  i2d_X509(c->x509, &p);
  *data = out;
  *length = static_cast<unsigned int>(n);
  return 0;
}

// "RAWHASH": the digest of the data with the named hash.
ZYR_API int KvwDigest(char const* method, unsigned int methodLength, void*, void const* data, unsigned int length,
                      char const* hash, unsigned int hashLength, unsigned char** digest, unsigned int* digestLength) {
  if (digest == nullptr || digestLength == nullptr) return RC_ARGUMENT;
  *digest = nullptr;
  *digestLength = 0;
  // The outputs are already null and zero here, so any later failure leaves the caller nothing to
  // free.
  if (method == nullptr || std::string(method, methodLength) != "RAWHASH") return RC_BAD_FORMAT;
  if (hash == nullptr || hashLength == 0) return RC_BAD_ALGORITHM;
  // Names come with a length and need no terminator, while the fetch expects one, hence the
  // temporary string.
  EVP_MD* md = EVP_MD_fetch(zyr::libctx(), std::string(hash, hashLength).c_str(), nullptr);
  if (md == nullptr) return RC_BAD_ALGORITHM;
  // Room for the largest digest. n receives the real length, for example 32 with SHA-256.
  unsigned char* out = static_cast<unsigned char*>(std::malloc(EVP_MAX_MD_SIZE));
  unsigned int n = 0;
  bool const ok = out != nullptr && EVP_Digest(data, length, out, &n, md, nullptr) == 1;
  EVP_MD_free(md);
  if (!ok) {
    std::free(out);
    return out == nullptr ? RC_NO_MEMORY : RC_BAD_FORMAT;
  }
  *digest = out;
  *digestLength = n;
  return 0;
}

// "RAWSIG": a signature over a digest made with the named hash, checked with the certificate's key.
ZYR_API int KvwCheckSignature(char const* method, unsigned int methodLength, char const* hash, unsigned int hashLength,
                              unsigned char const* digest, unsigned int digestLength, unsigned char const* signature,
                              unsigned int signatureLength, ZyrCertificate* c) {
  if (c == nullptr || digest == nullptr || signature == nullptr) return RC_ARGUMENT;
  if (method == nullptr || std::string(method, methodLength) != "RAWSIG") return RC_BAD_FORMAT;
  if (hash == nullptr || hashLength == 0) return RC_BAD_ALGORITHM;
  EVP_MD* md = EVP_MD_fetch(zyr::libctx(), std::string(hash, hashLength).c_str(), nullptr);
  if (md == nullptr) return RC_BAD_ALGORITHM;
  EVP_PKEY* key = X509_get0_pubkey(c->x509);
  EVP_PKEY_CTX* pctx = key != nullptr ? EVP_PKEY_CTX_new_from_pkey(zyr::libctx(), key, nullptr) : nullptr;
  // Stays in force when the key is missing or the setup refuses it or the hash; only a
  // verification that was actually run replaces it.
  int rc = RC_BAD_ALGORITHM;
  if (pctx != nullptr && EVP_PKEY_verify_init(pctx) == 1 && EVP_PKEY_CTX_set_signature_md(pctx, md) == 1) {
    // Padding applies to RSA keys alone; DSA and EC signatures have none to choose.
    if (EVP_PKEY_is_a(key, "RSA")) EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    // The digest is used as given and not hashed again. Only 1 means a match; 0 and negative
    // errors both count as a failed signature.
    rc = EVP_PKEY_verify(pctx, signature, signatureLength, digest, digestLength) == 1 ? 0 : RC_SIGNATURE_FAILED;
  }
  EVP_PKEY_CTX_free(pctx);
  EVP_MD_free(md);
  // A failed check leaves entries in OpenSSL's error queue, which would otherwise turn up in a
  // later, unrelated error report.
  ERR_clear_error();
  return rc;
}
