// The key-conversion interface "SEC_KEYCONVERT_1": PEM text holding an own
// certificate, its chain and the private key, checked and turned into a new
// memory PSE.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/Pse.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {

// Bounds the walk in buildChain. Two certificates that name each other as issuer would otherwise
// be followed round and round.
constexpr std::size_t kMaxChain = 16;

// State of one conversion: importPEM fills it and the other operations read it. The key and the
// entries of certificates are owned here, while chain borrows its pointers from certificates. That
// is why the destructor frees the entries of one list and leaves the other alone.
struct Converter : ZyrKeyConverter {
  EVP_PKEY* key = nullptr;
  std::vector<X509*> certificates;  // as given
  std::vector<X509*> chain;         // own certificate first, then its issuers
  // Set as the last step of a successful import, so a failed one leaves it false. Once true, a
  // second importPEM is refused, which keeps chain in step with the key and certificates.
  bool imported = false;
  ~Converter() {
    EVP_PKEY_free(key);
    for (X509* x : certificates) X509_free(x);
  }
};

Converter* self(ZyrKeyConverter* c) { return static_cast<Converter*>(c); }

int fail(int code, std::string const& text) { return zyr::fail(code, text); }

std::string nameText(X509_NAME const* name) {
  char* t = X509_NAME_oneline(name, nullptr, 0);
  std::string out = t != nullptr ? t : "";
  OPENSSL_free(t);
  return out;
}

// Two-call protocol: a null buffer only reports the room needed, terminator included, while a copy
// reports the length without it. For "/CN=a" the query sets 6 and the copy sets 5. A buffer that
// is too small also gets the needed size in *length, along with the error.
int putText(std::string const& text, char* buffer, unsigned int* length) {
  if (length == nullptr) return ZYR_KC_ARGUMENT;
  if (buffer == nullptr || *length < text.size() + 1) {
    *length = static_cast<unsigned int>(text.size() + 1);
    return buffer == nullptr ? 0 : fail(ZYR_KC_BUFFER_TOO_SMALL, "buffer too small");
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<unsigned int>(text.size());
  return 0;
}

// Compares names and key identifiers, not the signature, so true means the certificate ends a
// chain and not that it verifies. The signatures are left to verifyChain.
bool selfIssued(X509* x) { return X509_check_issued(x, x) == X509_V_OK; }

// The own certificate (the one of the key) and its issuers among the given ones.
void buildChain(Converter& c) {
  c.chain.clear();
  X509* at = nullptr;
  // The first certificate whose public key fits the private key wins, wherever it stands in the
  // text. With no match the chain stays empty, which the operations after the import report as a
  // missing own certificate.
  for (X509* x : c.certificates)
    if (X509_check_private_key(x, c.key) == 1) {
      at = x;
      break;
    }
  // Each certificate that does not fit the key leaves an entry in OpenSSL's error queue. These are
  // expected here and would otherwise show up in a later, unrelated error report.
  ERR_clear_error();
  while (at != nullptr && c.chain.size() < kMaxChain) {
    c.chain.push_back(at);
    if (selfIssued(at)) break;
    X509* issuer = nullptr;
    // Searches all given certificates again for each step, so their order in the text does not
    // matter. If no issuer is found, the walk ends with a chain whose last entry is not
    // self-issued.
    for (X509* x : c.certificates)
      if (x != at && X509_check_issued(x, at) == X509_V_OK) {
        issuer = x;
        break;
      }
    at = issuer;
  }
}

int importPEM(ZyrKeyConverter* converter, char const* text, std::size_t length, int, int) {
  Converter& c = *self(converter);
  // The limit of 1 MiB also keeps the length within the int that BIO_new_mem_buf takes.
  if (text == nullptr || length == 0 || length > (1u << 20)) return fail(ZYR_KC_ARGUMENT, "no PEM text");
  if (c.imported) return fail(ZYR_KC_ARGUMENT, "PEM text already imported");
  // The BIO reads the caller's text in place without copying it, so the text has to stay unchanged
  // until BIO_vfree.
  BIO* bio = BIO_new_mem_buf(text, static_cast<int>(length));
  if (bio == nullptr) return fail(ZYR_KC_NO_MEMORY, "out of memory");
  int rc = 0;
  int blocks = 0;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long n = 0;
    if (PEM_read_bio(bio, &name, &header, &data, &n) != 1) break;
    ++blocks;
    std::string const kind = name;
    // The header lines of a PEM block are where the traditional key format announces encryption. A
    // block with such lines is refused, since there is no password to open it with.
    bool const plain = header == nullptr || *header == '\0';
    unsigned char const* p = data;
    if (kind == "CERTIFICATE" && plain) {
      X509* x = d2i_X509(nullptr, &p, n);
      if (x == nullptr)
        rc = fail(ZYR_KC_BAD_PEM, "a certificate of the PEM text does not decode");
      else
        c.certificates.push_back(x);
    } else if ((kind == "PRIVATE KEY" || kind == "RSA PRIVATE KEY" || kind == "EC PRIVATE KEY") && plain) {
      if (c.key != nullptr) rc = fail(ZYR_KC_BAD_PEM, "the PEM text holds more than one private key");
      // The call recognises PKCS#8 as well as the traditional RSA and EC encodings, so one call
      // serves all three labels. It is skipped when rc is already set, which keeps the first key
      // from being overwritten and leaked.
      if (rc == 0) c.key = d2i_AutoPrivateKey_ex(nullptr, &p, n, zyr::libctx(), nullptr);
      if (rc == 0 && c.key == nullptr) rc = fail(ZYR_KC_BAD_PEM, "the private key of the PEM text does not decode");
    } else {
      rc = fail(ZYR_KC_BAD_PEM,
                "the PEM text holds a block this store does not take: " + kind + (plain ? "" : " (encrypted)"));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    // The block may be an unencrypted private key, so its bytes are wiped before the memory is
    // given back.
    OPENSSL_clear_free(data, static_cast<std::size_t>(n));
    if (rc != 0) break;
  }
  BIO_vfree(bio);
  // PEM_read_bio ends a normal read with a "no start line" error in the queue, which is dropped
  // here. The block count then tells whether there was anything to read.
  ERR_clear_error();
  if (rc == 0 && blocks == 0) rc = fail(ZYR_KC_BAD_PEM, "no PEM block found");
  if (rc == 0 && c.key == nullptr) rc = fail(ZYR_KC_NO_KEY, "the PEM text holds no private key");
  if (rc != 0) return rc;
  // Runs after the loop because the key may stand before or after its certificate in the text. An
  // empty chain does not fail the import.
  buildChain(c);
  c.imported = true;
  return 0;
}

int checkChainComplete(ZyrKeyConverter* converter, char* buffer, unsigned int* length) {
  Converter& c = *self(converter);
  if (!c.imported) return fail(ZYR_KC_NOT_IMPORTED, "no PEM text imported");
  if (c.chain.empty()) return fail(ZYR_KC_NO_OWN_CERTIFICATE, "no certificate of the PEM text holds its key");
  // Returns 1 for a chain that reaches a self-issued certificate, leaving buffer and length
  // untouched. Otherwise it returns 0 and gives the name of the issuer that is still needed, so a
  // caller can ask for that certificate.
  if (selfIssued(c.chain.back())) return 1;
  int const rc = putText(nameText(X509_get_issuer_name(c.chain.back())), buffer, length);
  return rc < 0 ? rc : 0;
}

// The chain up to its own root, verified now: signatures, validity, CA flags.
int verifyChain(ZyrKeyConverter* converter, char* buffer, unsigned int* length) {
  Converter& c = *self(converter);
  if (!c.imported) return fail(ZYR_KC_NOT_IMPORTED, "no PEM text imported");
  if (c.chain.empty()) return fail(ZYR_KC_NO_OWN_CERTIFICATE, "no certificate of the PEM text holds its key");
  // The last certificate of the chain is the one trust anchor. A verdict of 1 therefore means the
  // chain is consistent up to its own root, not that this root is trusted elsewhere. A chain that
  // stops at an intermediate gets 0, since OpenSSL by default wants a self-signed anchor.
  X509_STORE* store = X509_STORE_new();
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new_ex(zyr::libctx(), nullptr);
  bool ok =
      store != nullptr && untrusted != nullptr && ctx != nullptr && X509_STORE_add_cert(store, c.chain.back()) == 1;
  // Passes on only the certificates between the own one and the last. A chain of three pushes
  // chain[1]; a chain of one or two pushes nothing.
  for (std::size_t i = 1; ok && i + 1 < c.chain.size(); ++i) ok = sk_X509_push(untrusted, c.chain[i]) > 0;
  ok = ok && X509_STORE_CTX_init(ctx, store, c.chain.front(), untrusted) == 1;
  // Stays -1 when the setup failed, which keeps that case apart from a chain that was checked and
  // rejected (0).
  int verdict = -1;
  std::string result;
  if (ok) {
    verdict = X509_verify_cert(ctx) == 1 ? 1 : 0;
    result = verdict == 1 ? "OK" : X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  }
  X509_STORE_CTX_free(ctx);
  // Frees the stack alone. Its certificates are borrowed from the converter, which frees them
  // itself.
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  ERR_clear_error();
  if (verdict < 0) return fail(ZYR_KC_NO_MEMORY, "out of memory");
  if (length == nullptr) return ZYR_KC_ARGUMENT;
  // A size query returns the size instead of the verdict: for "OK" it sets *length to 3 and
  // returns 3. The verdict comes from the call with a buffer, which verifies the chain again.
  if (buffer == nullptr) {
    *length = static_cast<unsigned int>(result.size() + 1);
    return static_cast<int>(*length);
  }
  int const rc = putText(result, buffer, length);
  return rc < 0 ? rc : verdict;
}

int getChainCertificate(ZyrKeyConverter* converter, unsigned int index, unsigned char* buffer, unsigned int* size) {
  Converter& c = *self(converter);
  if (size == nullptr) return fail(ZYR_KC_ARGUMENT, "no size");
  // Past the end a size query succeeds with size 0, so a caller can count up the index until it
  // sees 0. Asking for the bytes there is an error.
  if (index >= c.chain.size()) {
    if (buffer == nullptr) {
      *size = 0;
      return 0;
    }
    return ZYR_KC_NO_SUCH_CERTIFICATE;
  }
  int const n = i2d_X509(c.chain[index], nullptr);
  if (n <= 0) return fail(ZYR_KC_NO_MEMORY, "certificate does not encode");
  if (buffer == nullptr) {
    *size = static_cast<unsigned int>(n);
    return 0;
  }
  if (*size < static_cast<unsigned int>(n)) return fail(ZYR_KC_BUFFER_TOO_SMALL, "buffer too small");
  // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy.
  unsigned char* p = buffer;
  *size = static_cast<unsigned int>(i2d_X509(c.chain[index], &p));
  return 0;
}

int exportToMemoryPSE(ZyrKeyConverter* converter, char* name, unsigned int* length) {
  Converter& c = *self(converter);
  if (name == nullptr || length == nullptr) return fail(ZYR_KC_ARGUMENT, "no name buffer");
  if (!c.imported || c.chain.empty()) return fail(ZYR_KC_NO_OWN_CERTIFICATE, "nothing to export");
  char const* made = nullptr;
  if (zyr_create_memory_PSE(&made) != 0) return fail(ZYR_KC_PSE, "no memory PSE");
  // Copied because the pointer belongs to the memory PSE's entry and dies with it, while the name
  // is still needed to delete the PSE on failure.
  std::string const pseName = made;
  ZyrProfile pse;
  pse.path = pseName;
  // The profile gets its own copies of the key and certificates, so the converter can be released
  // independently. No PIN is set, so savePse stores the key unencrypted in the memory PSE.
  pse.key = EVP_PKEY_dup(c.key);
  int rc = pse.key == nullptr ? ZYR_KC_NO_MEMORY : 0;
  for (std::size_t i = 0; rc == 0 && i < c.chain.size(); ++i) {
    X509* x = X509_dup(c.chain[i]);
    ZyrCertificate* z = x == nullptr ? nullptr : zyr::wrapCertificate(x);
    if (z == nullptr)
      rc = ZYR_KC_NO_MEMORY;
    else if (i == 0)
      pse.own = z;
    else
      pse.certs.items.push_back(z);
  }
  if (rc == 0 && zyr::savePse(pse) != 0) rc = ZYR_KC_PSE;
  if (rc == 0) rc = putText(pseName, name, length);
  // Covers a name buffer that is too small as well: a PSE whose name the caller did not get could
  // not be used or deleted, so it is removed.
  if (rc != 0) {
    zyr_delete_memory_PSE(pseName.c_str());
    return fail(rc, "the memory PSE could not be made");
  }
  return 0;
}

// Deletes through the Converter type so that its destructor runs and frees the key and
// certificates.
void release(ZyrKeyConverter* converter) { delete self(converter); }

// Filled by position, so the order has to follow the members of ZyrKeyConverterOps.
ZyrKeyConverterOps const s_ops = {&importPEM,           &checkChainComplete, &verifyChain,
                                  &getChainCertificate, &exportToMemoryPSE,  &release};

int createConverter(ZyrKeyConverter** out) {
  if (out == nullptr) return ZYR_KC_ARGUMENT;
  Converter* c = new (std::nothrow) Converter;
  if (c == nullptr) return ZYR_KC_NO_MEMORY;
  c->ops = &s_ops;
  *out = c;
  return 0;
}

}  // namespace

// A const object at namespace scope is local to its file by default; the extern "C" on the
// declaration makes it visible to other code.
extern "C" ZyrKeyConvertApi const zyr_keyconvert_api = {&createConverter};

// Both answers point to string literals, so the caller must not free them. An unknown code still
// returns 0, with a general text and another module name.
extern "C" int zyr_keyconvert_error_text(int code, char const** text, char const** module) {
  if (text == nullptr || module == nullptr) return ZYR_KC_ARGUMENT;
  *module = "KEYCONVERT";
  switch (code) {
    case ZYR_KC_NO_MEMORY:
      *text = "out of memory";
      break;
    case ZYR_KC_NO_SUCH_CERTIFICATE:
      *text = "no certificate at that index";
      break;
    case ZYR_KC_ARGUMENT:
      *text = "invalid argument";
      break;
    case ZYR_KC_BAD_PEM:
      *text = "the PEM text does not decode or holds a block that is not taken";
      break;
    case ZYR_KC_NO_KEY:
      *text = "the PEM text holds no private key";
      break;
    case ZYR_KC_NO_OWN_CERTIFICATE:
      *text = "no certificate of the PEM text holds its private key";
      break;
    case ZYR_KC_NOT_IMPORTED:
      *text = "no PEM text imported";
      break;
    case ZYR_KC_BUFFER_TOO_SMALL:
      *text = "buffer too small";
      break;
    case ZYR_KC_PSE:
      *text = "the memory PSE could not be made";
      break;
    default:
      *text = "unknown error";
      *module = "ZYRCRYPTO";
      break;
  }
  return 0;
}
