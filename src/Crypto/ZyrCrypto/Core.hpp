// Inner pieces shared by the library's sources: start-up state, the error of
// the calling thread and the trace bridge.
#pragma once

#include <openssl/crypto.h>
#include <openssl/types.h>

#include <atomic>

#include <string>

// A certificate of the library: shared by counted references.
struct ZyrCertificate {
  X509* x509;
  std::atomic<int> refs;
};

#define ZYR_API extern "C" __attribute__((visibility("default")))

ZYR_API void aux_free_Certificate(ZyrCertificate** certificate);
ZYR_API ZyrCertificate* aux_incr_ref_Certificate(ZyrCertificate* certificate);

namespace zyr {

// The library's own OpenSSL context, so that its providers (FIPS or default)
// never change those of other OpenSSL users in the process.
OSSL_LIB_CTX* libctx();
bool started();

// Records the error of the calling thread and answers the code.
int fail(int code, std::string const& text);
int failOpenSSL(int code, char const* what);
void clearError();

void trace(int level, char const* area, std::string const& text);

// The SECUDIR directory given at start-up (empty when none).
std::string secudir();

}  // namespace zyr
