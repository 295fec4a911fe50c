// Signatures with the key of a PSE and their verification against the
// certificates of a PSE.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/Pse.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

// Creates signatures over a byte range and checks them, reporting the outcome through a linked
// list of signer records. Signing takes the first record of the caller's list, opens the PSE it
// names and uses the key found there; verifying builds a one-record list itself and tries the
// certificates of the named PSE in turn. Both directions share the format check, the hash check
// and the digest setup, so they accept the same combinations. Records, lists and signature buffers
// come from malloc or calloc and pass to the caller, and a record belongs to its list once
// inserted.
static_assert(offsetof(ZyrSignerList, first) == 8, "signer list layout");
// Moving either field within its struct stops the build here instead of shifting the offset
// silently.
static_assert(offsetof(ZyrSignerInfo, result) == 60, "signer record layout");

using zyr::argText;

namespace {

constexpr int RC_ARGUMENT = 1;
constexpr int RC_NO_MEMORY = ZYR_RC_NO_MEMORY;
constexpr char kImplicit[] = "<implicit>";

// The copy includes the terminating zero and is null when memory runs out. It must come from
// malloc because freeSigner releases it with free.
char* copyText(std::string const& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

int noMemory(char const* what) { return zyr::fail(RC_NO_MEMORY, std::string("out of memory: ") + what); }

// X509_cmp_current_time is negative for a time in the past, positive for one in the future and 0
// for a time it cannot read. With the strict comparisons an unreadable date therefore counts as
// not valid.
bool validNow(X509* x) {
  return X509_cmp_current_time(X509_get0_notBefore(x)) < 0 && X509_cmp_current_time(X509_get0_notAfter(x)) > 0;
}

// The key algorithms a signature format takes.
bool formatFits(std::string const& format, EVP_PKEY* key) {
  // RSA keys go with the PKCS1 format alone, while the format named DSA takes both EC and DSA
  // keys.
  if (format == "PKCS1-V1.5") return EVP_PKEY_is_a(key, "RSA");
  return EVP_PKEY_is_a(key, "EC") || EVP_PKEY_is_a(key, "DSA");
}

bool knownFormat(std::string const& format) { return format == "PKCS1-V1.5" || format == "DSA"; }

// The library's hash names; anything else is refused rather than guessed.
bool knownHash(std::string const& hash) {
  return hash == "SHA1" || hash == "SHA256" || hash == "SHA384" || hash == "SHA512";
}

// The caller frees the returned context; null means that some step of the setup failed. The pctx
// belongs to md and goes away with it, so it has no free of its own.
EVP_MD_CTX* digestContext(EVP_PKEY* key, std::string const& hash, bool signing) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  bool ok = md != nullptr &&
            (signing ? EVP_DigestSignInit_ex(md, &pctx, hash.c_str(), zyr::libctx(), nullptr, key, nullptr)
                     : EVP_DigestVerifyInit_ex(md, &pctx, hash.c_str(), zyr::libctx(), nullptr, key, nullptr)) == 1;
  if (ok && EVP_PKEY_is_a(key, "RSA")) ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1;
  if (!ok) {
    EVP_MD_CTX_free(md);
    return nullptr;
  }
  return md;
}

bool verifyWith(EVP_PKEY* key, std::string const& hash, void const* data, unsigned int length, void const* signature,
                unsigned int signatureLength) {
  EVP_MD_CTX* md = digestContext(key, hash, false);
  // EVP_DigestVerify gives 0 for a wrong signature and may give a negative value for other errors,
  // so only a comparison with 1 counts as success.
  bool const ok = md != nullptr && EVP_DigestVerify(md, static_cast<unsigned char const*>(signature), signatureLength,
                                                    static_cast<unsigned char const*>(data), length) == 1;
  EVP_MD_CTX_free(md);
  // A mismatch is normal while several certificates are tried, so its errors must not stay queued
  // for a later call to report.
  ERR_clear_error();
  return ok;
}

void freeSigner(ZyrSignerInfo* s) {
  if (s == nullptr) return;
  std::free(s->name);
  std::free(s->pse);
  aux_free_Certificate(&s->certificate);
  std::free(s);
}

}  // namespace

ZYR_API int KvwNEWSigRcpKvwInfo(char const* name, unsigned int nameLength, void const*, unsigned int, char const* pse,
                                unsigned int pseLength, void const*, unsigned int, int result, ZyrSignerInfo** info) {
  if (info == nullptr) return RC_ARGUMENT;
  *info = static_cast<ZyrSignerInfo*>(std::calloc(1, sizeof(ZyrSignerInfo)));
  if (*info == nullptr) return noMemory("signer");
  ZyrSignerInfo& s = **info;
  s.name = copyText(argText(name, nameLength));
  s.nameLength = nameLength;
  s.pse = copyText(argText(pse, pseLength));
  s.pseLength = pseLength;
  s.result = result;
  // calloc zeroed the record, so a copy that failed is a null pointer, which free ignores.
  if (s.name == nullptr || s.pse == nullptr) {
    freeSigner(*info);
    *info = nullptr;
    return noMemory("signer");
  }
  return 0;
}

// Appends the record (which the list then owns); makes the list when null.
ZYR_API int KvwINSSigRcpKvwInfo(ZyrSignerInfo* info, ZyrSignerList** list) {
  if (info == nullptr || list == nullptr) return RC_ARGUMENT;
  if (*list == nullptr) {
    *list = static_cast<ZyrSignerList*>(std::calloc(1, sizeof(ZyrSignerList)));
    if (*list == nullptr) return noMemory("signer list");
  }
  // Walking the address of the link instead of the record lets an empty list and a filled one take
  // the same path. The link sits inside the record, so a record can be in one list only, and only
  // once.
  ZyrSignerInfo** tail = &(*list)->first;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = info;
  ++(*list)->count;
  return 0;
}

ZYR_API int KvwDELSigRcpKvwInfoList(ZyrSignerList** list) {
  if (list == nullptr) return RC_ARGUMENT;
  if (*list == nullptr) return 0;
  for (ZyrSignerInfo* s = (*list)->first; s != nullptr;) {
    // The link must be read before freeSigner releases the record that holds it.
    ZyrSignerInfo* const next = s->next;
    freeSigner(s);
    s = next;
  }
  std::free(*list);
  *list = nullptr;
  return 0;
}

// Signs with the own key of the first signer's PSE. The own certificate must
// belong to that key and be valid now, as for the OpenSSL back-end.
ZYR_API int KvwSignEx(char const* format, unsigned int formatLength, char const* hash, unsigned int hashLength,
                      void const*, int, void const* data, unsigned int length, ZyrSignerList* signers, void const*,
                      unsigned int, void const*, void const*, void const*, void const*, void const*, void const*,
                      unsigned char** output, unsigned int* outputLength) {
  if (output == nullptr || outputLength == nullptr) return RC_ARGUMENT;
  *output = nullptr;
  *outputLength = 0;
  std::string const fmt = argText(format, formatLength);
  std::string const md = argText(hash, hashLength);
  if (!knownFormat(fmt)) return zyr::fail(ZYR_SIG_BAD_FORMAT, "unknown signature format " + fmt);
  if (!knownHash(md)) return zyr::fail(ZYR_SIG_BAD_ALGORITHM, "unknown hash " + md);
  if (data == nullptr || length == 0) return zyr::fail(ZYR_SIG_NO_DATA, "no data to sign");
  ZyrSignerInfo* signer = signers != nullptr ? signers->first : nullptr;
  if (signer == nullptr) return zyr::fail(ZYR_SIG_SIGNER, "no signer");
  zyr::OpenPse pse;
  int rc = pse.open(signer->pse != nullptr ? signer->pse : "");
  // Lack of memory keeps its own code; other failures to open are reported as a signer error.
  if (rc == RC_NO_MEMORY) return rc;
  if (rc != 0) return zyr::fail(ZYR_SIG_SIGNER, std::string("signer PSE does not open: ") + signer->pse);
  ZyrProfile& p = *pse.pse;
  if (p.key == nullptr || p.own == nullptr || X509_check_private_key(p.own->x509, p.key) != 1) {
    // A failed key comparison leaves entries in OpenSSL's queue, which would otherwise show up in
    // a later error text.
    ERR_clear_error();
    return zyr::fail(ZYR_SIG_SIGNER, "signer PSE holds no own key with its certificate");
  }
  if (!validNow(p.own->x509)) return zyr::fail(ZYR_SIG_SIGNER, "signer certificate is not valid now");
  if (!formatFits(fmt, p.key)) return zyr::fail(ZYR_SIG_SIGNER, "signer key does not fit the format " + fmt);
  EVP_MD_CTX* ctx = digestContext(p.key, md, true);
  // The first EVP_DigestSign asks for the size, the second signs. For EC and DSA keys the first
  // answer is an upper bound: with a P-256 key n may start at 72 and end at 70 or 71, so the
  // length handed out is the one after the second call.
  std::size_t n = 0;
  unsigned char* out = nullptr;
  bool ok =
      ctx != nullptr && EVP_DigestSign(ctx, nullptr, &n, static_cast<unsigned char const*>(data), length) == 1 && n > 0;
  if (ok) {
    out = static_cast<unsigned char*>(std::malloc(n));
    ok = out != nullptr && EVP_DigestSign(ctx, out, &n, static_cast<unsigned char const*>(data), length) == 1;
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) {
    std::free(out);
    return zyr::failOpenSSL(ZYR_SIG_FAILED, "signature creation");
  }
  *output = out;
  *outputLength = static_cast<unsigned int>(n);
  // The record is touched on success alone; on a failure its result stays as the caller left it.
  signer->result = ZYR_SIGNER_OK;
  return 0;
}

// Checks the signature with each certificate of the PSE (own one last); the
// signer record tells which verified and whether it is valid now.
ZYR_API int KvwVerifyEx(char const* format, unsigned int formatLength, char const* hash, unsigned int hashLength, int,
                        void const* data, unsigned int length, void const* signature, unsigned int signatureLength,
                        char const* pseName, unsigned int pseLength, void const*, unsigned int, char const*,
                        unsigned int, void const*, unsigned int, void const*, unsigned int, void const*, unsigned int,
                        ZyrSignerList** signers, unsigned char** output, unsigned int* outputLength) {
  // A return of 0 says that the check ran, not that the signature holds. The caller must read the
  // result field of the record in the list.
  if (signers == nullptr) return RC_ARGUMENT;
  *signers = nullptr;
  if (output != nullptr) *output = nullptr;
  if (outputLength != nullptr) *outputLength = 0;
  std::string const fmt = argText(format, formatLength);
  std::string const md = argText(hash, hashLength);
  if (!knownFormat(fmt)) return zyr::fail(ZYR_SIG_BAD_FORMAT, "unknown signature format " + fmt);
  if (!knownHash(md)) return zyr::fail(ZYR_SIG_BAD_ALGORITHM, "unknown hash " + md);
  if (data == nullptr || length == 0 || signature == nullptr || signatureLength == 0)
    return zyr::fail(ZYR_SIG_NO_DATA, "no data or no signature");
  std::string const name = argText(pseName, pseLength);
  zyr::OpenPse pse;
  int rc = pse.open(name);
  if (rc != 0) return rc;
  ZyrSignerInfo* info = nullptr;
  rc = KvwNEWSigRcpKvwInfo(kImplicit, sizeof kImplicit - 1, nullptr, 0, name.data(),
                           static_cast<unsigned int>(name.size()), nullptr, 0, ZYR_SIGNER_UNDEFINED, &info);
  if (rc == 0) rc = KvwINSSigRcpKvwInfo(info, signers);
  if (rc != 0) {
    // A record whose insertion failed is in no list, so it has to be freed here; after a
    // successful insertion the list owns it.
    freeSigner(info);
    return rc;
  }
  std::vector<ZyrCertificate*> candidates(pse.pse->certs.items);
  if (pse.pse->own != nullptr) candidates.push_back(pse.pse->own);
  if (candidates.empty()) {
    info->result = ZYR_SIGNER_NO_CERTIFICATE;
    return 0;
  }
  info->result = ZYR_SIGNER_UNKNOWN;
  // A certificate that verifies but is not valid now sets NOT_OK and the search goes on, since
  // another certificate may hold the same key. If the first verifies but has expired, the second
  // does not verify and the third verifies and is valid, the result goes NOT_OK, NOT_OK, OK.
  for (ZyrCertificate* c : candidates) {
    EVP_PKEY* key = X509_get0_pubkey(c->x509);
    if (key == nullptr || !formatFits(fmt, key) || !verifyWith(key, md, data, length, signature, signatureLength))
      continue;
    // The record needs a reference of its own because it outlives pse, which goes out of scope on
    // return. That reference is kept only with the result OK.
    info->certificate = aux_incr_ref_Certificate(c);
    info->result = validNow(c->x509) ? ZYR_SIGNER_OK : ZYR_SIGNER_NOT_OK;
    if (info->result == ZYR_SIGNER_OK) break;
    aux_free_Certificate(&info->certificate);
  }
  ERR_clear_error();
  return 0;
}
