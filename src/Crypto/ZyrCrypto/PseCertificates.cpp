// Certificates against a PSE: verification up to a trusted root of the PSE,
// lookup by subject name (names given as text), and a PSE's own certificate
// signed with another PSE's key.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/Pse.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

// Made by KvwCheckCertificate with new, read by KvwCertificateVerificationResultGetResultText and
// deleted by KvwDelCertificateVerificationResult.
struct ZyrVerificationResult {
  // An X509_V_* code; X509_V_OK is 0, so the default reads as a success.
  int error = 0;
  // 0 is the checked certificate itself, and each step towards the root adds one.
  int depth = 0;
  // Stays empty when OpenSSL names no certificate for the outcome.
  std::string subject;
};

using zyr::argText;

namespace {

constexpr int RC_ARGUMENT = 1;
constexpr int RC_BAD_FORMAT = 2;
constexpr int RC_NO_MEMORY = ZYR_RC_NO_MEMORY;
constexpr int RC_NOT_FOUND = ZYR_RC_NOT_FOUND;

// The copy comes from malloc and includes the closing NUL: "ok" takes 3 bytes. Null when there is
// no memory, which the caller must check.
char* copyText(std::string const& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

std::string nameText(X509_NAME const* name) {
  // With a null buffer OpenSSL allocates the text itself, in the form "/C=DE/CN=host", so it has
  // to go back through OPENSSL_free. A null answer becomes empty text.
  char* t = X509_NAME_oneline(name, nullptr, 0);
  std::string out = t != nullptr ? t : "";
  OPENSSL_free(t);
  return out;
}

// Names made by aux_Name2DName; only these are freed by aux_free_DName (the
// names of certificates belong to their certificate).
struct ParsedNames {
  // Held for each access to items, as names may be made and freed on different threads.
  std::mutex mutex;
  // Bare addresses: a pointer can be looked up here without being dereferenced, whatever it points
  // to.
  std::set<void const*> items;
};
// The set is not destroyed at exit, so a late aux_free_DName during static destruction still finds
// it.
ParsedNames& parsedNames() {
  static ParsedNames* names = new ParsedNames;  // lives as long as the process
  return *names;
}

std::string latin1ToUtf8(std::string const& in) {
  std::string out;
  // The unsigned type matters: as a signed char, 0xe4 would be negative and pass for ASCII below.
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A Latin-1 byte is its own code point, so two UTF-8 bytes are enough. For 0xe4, c >> 6 is 3
      // and gives 0xc3; the low six bits 0x24 give 0xa4.
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// False when the text is not UTF-8 or holds a character beyond Latin-1.
bool utf8ToLatin1(std::string const& in, std::string& out) {
  // Appends to out while reading, so after a false return out may hold the converted beginning and
  // must be discarded.
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char const c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < in.size() &&
               (static_cast<unsigned char>(in[i + 1]) & 0xc0) == 0x80) {
      // Reverses latin1ToUtf8: 0xc3 0xa4 gives 3 << 6 = 0xc0, joined with 0x24 to 0xe4. The ++i
      // consumes the continuation byte, whose presence the condition has checked.
      out += static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(in[++i]) & 0x3f));
    } else {
      // Reached by lead bytes other than 0xc2 and 0xc3, by a stray continuation byte and by a
      // sequence cut off at the end.
      return false;
    }
  }
  return true;
}

// The spelling must match exactly, case included: "utf-8" is not recognised.
bool isUtf8Name(std::string const& s) { return s == "UTF-8" || s == "UTF8"; }
bool isLatin1Name(std::string const& s) { return s == "Latin-1" || s == "ISO-8859-1" || s == "ISO8859-1"; }

// "CN=host, O=Org, C=DE" (most significant last, RFC 4514) or "/C=DE/O=Org/CN=host"
// (most significant first); backslash escapes a character or gives two hex digits.
X509_NAME* parseDName(std::string const& utf8) {
  bool const slashed = !utf8.empty() && utf8[0] == '/';
  char const separator = slashed ? '/' : ',';
  // Starts with one empty part, so empty text, like a trailing separator, leaves a blank part that
  // is refused further down.
  std::vector<std::string> parts(1);
  for (std::size_t i = slashed ? 1 : 0; i < utf8.size(); ++i) {
    char const c = utf8[i];
    // A backslash as the last character has nothing to escape and is kept as it stands.
    if (c == '\\' && i + 1 < utf8.size()) {
      auto hexValue = [](char h) {
        // Setting bit 0x20 folds upper case to lower, so 'C' and 'c' both give 12; other
        // characters give -1.
        return h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
      };
      if (i + 2 < utf8.size() && hexValue(utf8[i + 1]) >= 0 && hexValue(utf8[i + 2]) >= 0) {
        // "\2C" gives 2 * 16 + 12 = 44, a comma that does not split the name. The pairs are bytes
        // of UTF-8, so a character beyond ASCII needs one pair for each of its bytes, as in
        // "\C3\A4".
        parts.back() += static_cast<char>(hexValue(utf8[i + 1]) * 16 + hexValue(utf8[i + 2]));
        i += 2;
      } else {
        // The escaped character is added without being compared with the separator, so "O=A\, B"
        // stays one part.
        parts.back() += utf8[++i];
      }
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  X509_NAME* name = X509_NAME_new();
  if (name == nullptr) return nullptr;
  for (std::string part : parts) {
    // Drops the spaces after a separator, as in "CN=host, O=Org". Spaces at the end of a value are
    // kept.
    std::size_t const b = part.find_first_not_of(' ');
    if (b == std::string::npos) {
      X509_NAME_free(name);
      return nullptr;
    }
    part.erase(0, b);
    // The first '=' splits type from value; later ones belong to the value. A part without '='
    // leaves the type empty and fails the whole name.
    std::size_t const eq = part.find('=');
    std::string type = eq == std::string::npos ? "" : part.substr(0, eq);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    std::string const value = eq == std::string::npos ? "" : part.substr(eq + 1);
    // Position -1 appends and 0 inserts at the front. "CN=host, O=Org, C=DE" is thus built
    // backwards into C, O, CN, the same order as "/C=DE/O=Org/CN=host", so both forms compare
    // equal. The explicit length keeps a NUL byte from cutting the value short.
    if (type.empty() || X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8,
                                                   reinterpret_cast<unsigned char const*>(value.data()),
                                                   static_cast<int>(value.size()), slashed ? -1 : 0, 0) != 1) {
      X509_NAME_free(name);
      // A name that does not parse is an ordinary outcome, so it leaves nothing in the thread's
      // OpenSSL error queue.
      ERR_clear_error();
      return nullptr;
    }
  }
  return name;
}

// parseDName hands its values to OpenSSL as UTF-8, so the text is converted before it is split.
X509_NAME* parseLatin1Name(char const* text, std::size_t length) {
  return parseDName(latin1ToUtf8(std::string(text, length)));
}

// Builds the extension from OpenSSL's configuration syntax; ctx supplies the issuer and subject
// certificates that the key identifiers are derived from.
bool addExtension(X509* x, X509V3_CTX* ctx, int nid, char const* value) {
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  bool const ok = e != nullptr && X509_add_ext(x, e, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed on success as well; null is accepted.
  X509_EXTENSION_free(e);
  return ok;
}

// "GN-dNSName:a,GN-dNSName:b" as "DNS:a,DNS:b"; false for any other form.
bool subjectAltNames(std::string const& in, std::string& out) {
  static std::string const prefix = "GN-dNSName:";
  std::size_t at = 0;
  while (at < in.size()) {
    // Without a further comma, find gives npos and min turns it into the end of the text.
    std::size_t const end = std::min(in.find(',', at), in.size());
    std::string const entry = in.substr(at, end - at);
    // Steps over the comma. After the last entry this is one past the size, which ends the loop.
    at = end + 1;
    // An entry with nothing after the prefix is refused, and so is an empty entry between two
    // commas. Empty input skips the loop and succeeds with empty out.
    if (entry.compare(0, prefix.size(), prefix) != 0 || entry.size() == prefix.size()) return false;
    std::string const dns = entry.substr(prefix.size());
    // The name becomes part of a text that OpenSSL parses again, so white space, backslashes and
    // quotes are refused.
    if (dns.find_first_of(" \t\r\n\\\"") != std::string::npos) return false;
    if (!out.empty()) out += ",";
    out += "DNS:" + dns;
  }
  return true;
}

}  // namespace

// Frees only names made by aux_Name2DName.
ZYR_API void aux_free_DName(void** dname) {
  if (dname == nullptr || *dname == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(parsedNames().mutex);
    // Looking up and removing are one step under the lock, so of two threads freeing the same name
    // just one goes on to X509_NAME_free. For an unregistered name the caller's pointer stays as
    // it is.
    if (parsedNames().items.erase(*dname) == 0) return;
  }
  X509_NAME_free(static_cast<X509_NAME*>(*dname));
  *dname = nullptr;
}

// A name given as Latin-1 text; null when it does not parse.
ZYR_API void* aux_Name2DName(char const* text) {
  if (text == nullptr) return nullptr;
  X509_NAME* name = parseLatin1Name(text, std::strlen(text));
  if (name == nullptr) return nullptr;
  // The insertion can throw for lack of memory. The name is then freed here, because
  // aux_free_DName would ignore an unregistered one.
  try {
    std::lock_guard<std::mutex> lock(parsedNames().mutex);
    parsedNames().items.insert(name);
  } catch (...) {
    X509_NAME_free(name);
    return nullptr;
  }
  return name;
}

// UTF-8 to Latin-1 and back. `*length` gives the room and receives the bytes
// written; a NUL follows when there is room for it.
ZYR_API int KvwConvertCodePage(char const* from, unsigned int fromLength, char const* in, unsigned int inLength,
                               char const* to, unsigned int toLength, char* out, unsigned int* length) {
  if (in == nullptr || out == nullptr || length == nullptr) return RC_ARGUMENT;
  std::string const source = argText(from, fromLength);
  std::string const target = argText(to, toLength);
  std::string const input(in, inLength);
  std::string result;
  if (isUtf8Name(source) && isLatin1Name(target)) {
    if (!utf8ToLatin1(input, result)) return zyr::fail(RC_BAD_FORMAT, "text has no Latin-1 form");
  } else if (isLatin1Name(source) && isUtf8Name(target)) {
    result = latin1ToUtf8(input);
  } else if (source == target) {
    // Equal names mean a plain copy, without checking that the encoding is known or that the text
    // is valid in it.
    result = input;
  } else {
    return zyr::fail(RC_BAD_FORMAT, "no conversion from " + source + " to " + target);
  }
  // On this failure neither out nor *length is changed, so the caller does not learn the size
  // needed.
  if (result.size() > *length) return zyr::fail(ZYR_RC_BUFFER_TOO_SMALL, "buffer too small for the converted text");
  std::memcpy(out, result.data(), result.size());
  // Five bytes converted into a room of 5 get no NUL; with a room of 6, out[5] receives it. The
  // NUL is not counted in *length.
  if (result.size() < *length) out[result.size()] = '\0';
  *length = static_cast<unsigned int>(result.size());
  return 0;
}

// The certificate of the PSE (own one first) whose subject is the name.
ZYR_API int KvwGetCertificate(ZyrProfile* pse, ZyrNameRecord const* name, ZyrCertificate** certificate) {
  if (pse == nullptr || name == nullptr || name->text == nullptr || certificate == nullptr) return RC_ARGUMENT;
  *certificate = nullptr;
  // The text ends at the first NUL or at the recorded length, whichever comes first, so NUL
  // padding does not become part of the name.
  std::size_t length = name->length;
  if (void const* nul = std::memchr(name->text, '\0', length)) length = static_cast<char const*>(nul) - name->text;
  X509_NAME* wanted = parseLatin1Name(name->text, length);
  if (wanted == nullptr) return zyr::fail(RC_BAD_FORMAT, "name does not parse");
  // Borrowed pointers in search order; no references are taken for the list itself.
  std::vector<ZyrCertificate*> candidates;
  if (pse->own != nullptr) candidates.push_back(pse->own);
  candidates.insert(candidates.end(), pse->certs.items.begin(), pse->certs.items.end());
  for (ZyrCertificate* c : candidates) {
    // Compares OpenSSL's canonical forms, so differences in letter case or repeated spaces do not
    // matter, but the order of the parts does. The first match wins and is returned with a
    // reference of its own, which the caller has to release.
    if (X509_NAME_cmp(X509_get_subject_name(c->x509), wanted) == 0) {
      *certificate = aux_incr_ref_Certificate(c);
      break;
    }
  }
  X509_NAME_free(wanted);
  if (*certificate == nullptr) return zyr::fail(RC_NOT_FOUND, "no certificate of that subject in the PSE");
  return 0;
}

// Verifies the certificate now, with the untrusted certificates given, up to
// a self-signed certificate among the PSE's further certificates (the own one
// is never a trust anchor). Answers 0 with the verdict (1 valid, 0 not).
ZYR_API int KvwCheckCertificate(ZyrProfile* pse, ZyrCertificate* certificate, void const*,
                                ZyrCertificate* const* untrusted, unsigned int count, unsigned int, void const*,
                                int* verdict, ZyrVerificationResult** result) {
  // Both outputs are reset before the arguments are checked, so a failing call leaves verdict 0
  // and no stale result pointer.
  if (verdict != nullptr) *verdict = 0;
  if (result != nullptr) *result = nullptr;
  if (pse == nullptr || certificate == nullptr || verdict == nullptr || (count > 0 && untrusted == nullptr))
    return zyr::fail(RC_ARGUMENT, "KvwCheckCertificate: PSE, certificate and verdict are needed");
  X509_STORE* store = X509_STORE_new();
  // Holds borrowed certificates: sk_X509_free below releases the stack but not its elements.
  STACK_OF(X509)* chain = sk_X509_new_null();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new_ex(zyr::libctx(), nullptr);
  bool ok = store != nullptr && chain != nullptr && ctx != nullptr;
  for (ZyrCertificate* c : pse->certs.items)
    if (ok) ok = X509_STORE_add_cert(store, c->x509) == 1;
  // Null entries are skipped. These certificates merely help to build the path and give no trust.
  for (unsigned int i = 0; ok && i < count; ++i)
    if (untrusted[i] != nullptr) ok = sk_X509_push(chain, untrusted[i]->x509) > 0;
  ok = ok && X509_STORE_CTX_init(ctx, store, certificate->x509, chain) == 1;
  // Stays 0 when the certificate is found invalid: rc reports whether the check could run, the
  // verdict how it ended.
  int rc = 0;
  if (!ok) {
    rc = zyr::failOpenSSL(RC_NO_MEMORY, "certificate verification");
  } else {
    *verdict = X509_verify_cert(ctx) == 1 ? 1 : 0;
    if (result != nullptr) {
      *result = new (std::nothrow) ZyrVerificationResult;
      // Without memory for the details the verdict still stands; the caller then gets 0 and a null
      // result.
      if (*result != nullptr) {
        (*result)->error = X509_STORE_CTX_get_error(ctx);
        (*result)->depth = X509_STORE_CTX_get_error_depth(ctx);
        // Belongs to the context, so its subject is copied as text before the context is freed.
        X509* at = X509_STORE_CTX_get_current_cert(ctx);
        if (at != nullptr) (*result)->subject = nameText(X509_get_subject_name(at));
      }
    }
  }
  // The context refers to the store and the chain, so it goes first. The three calls accept null,
  // which covers a failed allocation above.
  X509_STORE_CTX_free(ctx);
  sk_X509_free(chain);
  X509_STORE_free(store);
  // A failed verification can leave entries in the error queue that a later, unrelated call would
  // otherwise pick up.
  ERR_clear_error();
  return rc;
}

// Detail 0: the verdict's reason; above 0 also where in the chain it arose.
ZYR_API int KvwCertificateVerificationResultGetResultText(ZyrVerificationResult const* result, int detail, char** out,
                                                          unsigned int* length) {
  if (result == nullptr || out == nullptr) return RC_ARGUMENT;
  std::string t = result->error == X509_V_OK ? "ok" : X509_verify_cert_error_string(result->error);
  // An expired certificate gives "certificate has expired (depth 0, subject /CN=host)"; a success
  // stays "ok" at any detail.
  if (detail > 0 && result->error != X509_V_OK)
    t += " (depth " + std::to_string(result->depth) + ", subject " + result->subject + ")";
  *out = copyText(t);
  if (*out == nullptr) return RC_NO_MEMORY;
  // Set on success, without counting the NUL: 2 for "ok".
  if (length != nullptr) *length = static_cast<unsigned int>(t.size());
  return 0;
}

// Deleting null does nothing and the pointer is cleared, so a second call through the same
// variable is harmless.
ZYR_API int KvwDelCertificateVerificationResult(ZyrVerificationResult** result) {
  if (result == nullptr) return RC_ARGUMENT;
  delete *result;
  *result = nullptr;
  return 0;
}

// The own certificate of the PSE `toSign` replaced by one for the same
// subject and key, issued by the own certificate of `signer` and signed with
// its key: valid from now until `validUntil` (GeneralizedTime), for TLS
// servers ("SERVER"), with the DNS names given ("GN-dNSName:a,GN-dNSName:b").
ZYR_API int KvwSignProfile(char const* toSign, unsigned int toSignLength, void const*, unsigned int, char const* signer,
                           unsigned int signerLength, void const*, unsigned int, char const* type,
                           unsigned int typeLength, char const* validUntil, unsigned int validUntilLength,
                           char const* hash, unsigned int hashLength, char const* san, unsigned int sanLength) {
  if (argText(type, typeLength) != "SERVER")
    return zyr::fail(RC_BAD_FORMAT, "KvwSignProfile: only SERVER certificates");
  std::string altNames;
  if (!subjectAltNames(argText(san, sanLength), altNames))
    return zyr::fail(RC_BAD_FORMAT, "KvwSignProfile: alternative names do not parse");
  // Fetched by name from the library's own context; the caller owns the reference, which MdGuard
  // gives back on each return below.
  EVP_MD* md = EVP_MD_fetch(zyr::libctx(), argText(hash, hashLength).c_str(), nullptr);
  if (md == nullptr) return zyr::failOpenSSL(RC_BAD_FORMAT, "KvwSignProfile: unknown hash");
  struct MdGuard {
    EVP_MD* md;
    ~MdGuard() { EVP_MD_free(md); }
  } mdGuard{md};
  ASN1_TIME* until = ASN1_TIME_new();
  struct TimeGuard {
    ASN1_TIME* t;
    ~TimeGuard() { ASN1_TIME_free(t); }
  } timeGuard{until};
  std::string const untilText = argText(validUntil, validUntilLength);
  // The comparison gives 1 for a later time, -1 for a past or present one and 0 on error, so <= 0
  // refuses all but a future time. The setter also picks the form certificates require:
  // "20300101000000Z" is stored as UTCTime, being before 2050.
  if (until == nullptr || ASN1_TIME_set_string_X509(until, untilText.c_str()) != 1 || X509_cmp_current_time(until) <= 0)
    return zyr::fail(RC_BAD_FORMAT, "KvwSignProfile: end of validity " + untilText + " is not a future time");
  // Both PSEs are closed by their destructors, on the early returns too. They are opened after the
  // cheaper argument checks.
  zyr::OpenPse from;
  zyr::OpenPse to;
  int rc = from.open(argText(signer, signerLength));
  if (rc == 0) rc = to.open(argText(toSign, toSignLength));
  if (rc != 0) return rc;
  ZyrProfile& s = *from.pse;
  ZyrProfile& t = *to.pse;
  if (s.key == nullptr || s.own == nullptr) return zyr::fail(ZYR_RC_NO_PRIVATE_KEY, "signer PSE holds no own key");
  if (t.key == nullptr || t.own == nullptr) return zyr::fail(ZYR_RC_NO_PRIVATE_KEY, "PSE to sign holds no own key");
  X509* x = zyr::newCertificate();
  // Subject and public key come from the PSE to sign, the issuer name from the signer. The chain
  // stops at the first failure, so a null x is not used.
  bool ok = x != nullptr && X509_set_subject_name(x, X509_get_subject_name(t.own->x509)) == 1 &&
            X509_set_issuer_name(x, X509_get_subject_name(s.own->x509)) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), 0) != nullptr && X509_set1_notAfter(x, until) == 1 &&
            X509_set_pubkey(x, t.key) == 1;
  X509V3_CTX v3;
  if (ok) {
    // Issuer first, then subject. The public key must already be set in x, because "hash" computes
    // the subject key identifier from it. "keyid:always" copies the signer certificate's key
    // identifier and fails if it has none.
    X509V3_set_ctx(&v3, s.own->x509, x, nullptr, nullptr, 0);
    ok = addExtension(x, &v3, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(x, &v3, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         addExtension(x, &v3, NID_ext_key_usage, "serverAuth") &&
         addExtension(x, &v3, NID_subject_key_identifier, "hash") &&
         addExtension(x, &v3, NID_authority_key_identifier, "keyid:always") &&
         (altNames.empty() || addExtension(x, &v3, NID_subject_alt_name, altNames.c_str()));
  }
  // Signing comes last because the signature covers the extensions and all other fields. The
  // result is the signature's size, 0 on failure.
  ok = ok && X509_sign(x, s.key, md) > 0;
  if (!ok) {
    X509_free(x);
    return zyr::failOpenSSL(RC_NO_MEMORY, "KvwSignProfile: making the certificate");
  }
  // x now belongs to wrapCertificate, which frees it on failure, so there is no X509_free from
  // here on.
  ZyrCertificate* made = zyr::wrapCertificate(x);
  if (made == nullptr) return zyr::fail(RC_NO_MEMORY, "out of memory: certificate");
  // The old certificate is released once its replacement exists; any failure before this point
  // leaves the PSE as it was.
  aux_free_Certificate(&t.own);
  t.own = made;
  // The key and the further certificates are written back unchanged, and a failure to save becomes
  // the result of the call.
  return zyr::savePse(t);
}
