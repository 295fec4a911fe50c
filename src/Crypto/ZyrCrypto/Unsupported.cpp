// Entry points this build of the library does not provide yet (PSE files,
// PKCS#12, the TLS layer, signed messages). Each answers "not supported" and
// records it as the thread's error, so that a caller learns the reason. The
// symbol names are set by assembler label: several are OpenSSL's names too,
// and this file must not see OpenSSL's declarations of them.
#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {
long unsupported(char const* name) {
  return zyr::fail(ZYR_ERR_UNSUPPORTED, std::string(name) + " is not supported by this build of the library");
}
}  // namespace

#define ZYR_STUB(name)                               \
  ZYR_API long zyr_stub_##name(void) __asm__(#name); \
  ZYR_API long zyr_stub_##name(void) { return unsupported(#name); }

ZYR_STUB(KvwCertfromASN1)
ZYR_STUB(KvwEncode)
ZYR_STUB(KvwGetCertificateRequest)
ZYR_STUB(KvwPutCertificateResponse)
ZYR_STUB(KvwRemoveCertificate)
ZYR_STUB(d_Certificate)
ZYR_STUB(e_Certificate)
ZYR_STUB(zyr_secin)
