// An open PSE as the library's sources share it.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"

namespace zyr {

// Certificates held by counted references, released with the holder.
struct Certs {
  std::vector<ZyrCertificate*> items;
  Certs() = default;
  Certs(Certs const&) = delete;
  Certs& operator=(Certs const&) = delete;
  ~Certs() {
    for (ZyrCertificate*& c : items) aux_free_Certificate(&c);
  }
};

}  // namespace zyr

// An open PSE: a file, or a memory PSE that has no file.
struct ZyrProfile {
  std::string path;
  std::string pin;
  EVP_PKEY* key = nullptr;
  ZyrCertificate* own = nullptr;
  zyr::Certs certs;  // chain and trusted certificates
  ZyrProfile() = default;
  ZyrProfile(ZyrProfile const&) = delete;
  ZyrProfile& operator=(ZyrProfile const&) = delete;
  ~ZyrProfile() {
    EVP_PKEY_free(key);
    aux_free_Certificate(&own);
  }
};

struct ZyrCertificateList {
  zyr::Certs certs;
  std::size_t next = 0;
};

ZYR_API int zyr_create_memory_PSE(char const** name);
ZYR_API int zyr_delete_memory_PSE(char const* name);

namespace zyr {

// Takes the certificate over; frees it when no memory is left.
ZyrCertificate* wrapCertificate(X509* x);
// A new version 3 certificate with a random positive serial number; null on failure.
X509* newCertificate();
// Writes the open PSE back to its file or memory PSE.
int savePse(ZyrProfile const& pse);

// A PSE opened by name without PIN, closed with the holder.
struct OpenPse {
  ZyrProfile* pse = nullptr;
  OpenPse() = default;
  OpenPse(OpenPse const&) = delete;
  OpenPse& operator=(OpenPse const&) = delete;
  ~OpenPse();
  int open(std::string const& name);
};

// A (pointer, length) argument as text; empty for a null pointer.
inline std::string argText(char const* p, unsigned int n) { return p == nullptr ? std::string() : std::string(p, n); }

}  // namespace zyr
