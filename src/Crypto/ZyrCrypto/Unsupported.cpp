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

ZYR_STUB(BIO_free)
ZYR_STUB(BIO_free_all)
ZYR_STUB(BIO_new)
ZYR_STUB(BIO_pending_read)
ZYR_STUB(BIO_read)
ZYR_STUB(BIO_set_close_mode)
ZYR_STUB(BIO_write)
ZYR_STUB(KvwCertfromASN1)
ZYR_STUB(KvwEncode)
ZYR_STUB(KvwGetCertificateRequest)
ZYR_STUB(KvwPutCertificateResponse)
ZYR_STUB(KvwRemoveCertificate)
ZYR_STUB(SSL_API_cleanup)
ZYR_STUB(SSL_API_get_last_error)
ZYR_STUB(SSL_API_print_error)
ZYR_STUB(SSL_CIPHER_SUITE_get_name_info)
ZYR_STUB(SSL_CTX_add_server_name)
ZYR_STUB(SSL_CTX_free)
ZYR_STUB(SSL_CTX_get_default_cipher_suites)
ZYR_STUB(SSL_CTX_new)
ZYR_STUB(SSL_CTX_set_default_cipher_suites)
ZYR_STUB(SSL_CTX_set_default_pse_by_name)
ZYR_STUB(SSL_CTX_set_default_verify_mode)
ZYR_STUB(SSL_CTX_set_protocol_version_flags)
ZYR_STUB(SSL_CTX_set_session_cache_max_items)
ZYR_STUB(SSL_CTX_set_session_cache_mode)
ZYR_STUB(SSL_CTX_set_vhosts)
ZYR_STUB(SSL_accept)
ZYR_STUB(SSL_check_last_io)
ZYR_STUB(SSL_connect)
ZYR_STUB(SSL_ctrl)
ZYR_STUB(SSL_do_handshake)
ZYR_STUB(SSL_free)
ZYR_STUB(SSL_get_cipher_suite_used)
ZYR_STUB(SSL_get_nbio_state)
ZYR_STUB(SSL_get_peer_certificates)
ZYR_STUB(SSL_get_protocol_version_numbers)
ZYR_STUB(SSL_get_sni_match_info)
ZYR_STUB(SSL_get_state)
ZYR_STUB(SSL_new)
ZYR_STUB(SSL_pending)
ZYR_STUB(SSL_read)
ZYR_STUB(SSL_set_bio)
ZYR_STUB(SSL_set_fd)
ZYR_STUB(SSL_set_type)
ZYR_STUB(SSL_set_verify_mode)
ZYR_STUB(SSL_shutdown)
ZYR_STUB(SSL_write)
ZYR_STUB(TLS_VHOSTS_add_SSL_CTX)
ZYR_STUB(TLS_VHOSTS_free)
ZYR_STUB(TLS_VHOSTS_get_callback)
ZYR_STUB(TLS_VHOSTS_new)
ZYR_STUB(TLS_VHOSTS_set_default_SSL_CTX_for_mismatch)
ZYR_STUB(aux_get_Certificate_n_from_Certificates)
ZYR_STUB(d_Certificate)
ZYR_STUB(e_Certificate)
ZYR_STUB(zyr_secin)
