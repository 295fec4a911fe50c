// The entry points of the TLS layer. Several carry OpenSSL's names, so they
// are defined by assembler label in this file, which never sees OpenSSL's
// declarations; each hands over to the layer's own functions (Tls.cpp).
#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/Tls.hpp"

using namespace zyr::tls;

// Exports the library's C-style interface as thin forwarders: each passes its arguments on in the
// same order and returns the inner result unchanged. No state is kept and nothing is checked here,
// so a null pointer or an odd value reaches the inner function as the caller gave it. The exported
// symbol carries no parameter types, so a changed parameter list still links against existing
// callers and goes wrong only at run time. Treat the labels, the parameter order and the types as
// a fixed binary interface.
ZYR_API int zyr_entry_SSL_CTX_new(ZyrSslCtx** a, int b, int c) __asm__("SSL_CTX_new");
ZYR_API int zyr_entry_SSL_CTX_new(ZyrSslCtx** a, int b, int c) { return ctxNew(a, b, c); }

// An assembler label is accepted on a declaration but not on a function definition, which is why
// the entries are written twice. The labelled declaration must come first; the definition then
// takes over its symbol name. The two parameter lists have to stay identical, otherwise C++ sees
// an overload and the definition is emitted without the label.
ZYR_API int zyr_entry_SSL_CTX_free(ZyrSslCtx* a) __asm__("SSL_CTX_free");
ZYR_API int zyr_entry_SSL_CTX_free(ZyrSslCtx* a) { return ctxFree(a); }

ZYR_API int zyr_entry_SSL_CTX_set_default_pse_by_name(ZyrSslCtx* a, char const* b, char const* c, unsigned int d,
                                                      void*) __asm__("SSL_CTX_set_default_pse_by_name");
// The last parameter is unnamed because its value is dropped: ctxSetPse takes only four arguments.
// It has to stay in the signature, since callers pass five. The PIN travels with an explicit
// length, so the two must be forwarded together.
ZYR_API int zyr_entry_SSL_CTX_set_default_pse_by_name(ZyrSslCtx* a, char const* b, char const* c, unsigned int d,
                                                      void*) {
  return ctxSetPse(a, b, c, d);
}

ZYR_API int zyr_entry_SSL_CTX_set_default_verify_mode(ZyrSslCtx* a, int b) __asm__("SSL_CTX_set_default_verify_mode");
ZYR_API int zyr_entry_SSL_CTX_set_default_verify_mode(ZyrSslCtx* a, int b) { return ctxSetVerifyMode(a, b); }

ZYR_API int zyr_entry_SSL_CTX_set_default_cipher_suites(ZyrSslCtx* a,
                                                        char const* b) __asm__("SSL_CTX_set_default_cipher_suites");
ZYR_API int zyr_entry_SSL_CTX_set_default_cipher_suites(ZyrSslCtx* a, char const* b) {
  return ctxSetCipherSuites(a, b);
}

ZYR_API int zyr_entry_SSL_CTX_get_default_cipher_suites(ZyrSslCtx* a, ZyrCipherSuite const** b,
                                                        int* c) __asm__("SSL_CTX_get_default_cipher_suites");
// Two results come back through the pointers, the suites and their count, while the return value
// stays that of ctxGetCipherSuites.
ZYR_API int zyr_entry_SSL_CTX_get_default_cipher_suites(ZyrSslCtx* a, ZyrCipherSuite const** b, int* c) {
  return ctxGetCipherSuites(a, b, c);
}

ZYR_API int zyr_entry_SSL_CTX_set_protocol_version_flags(ZyrSslCtx* a,
                                                         unsigned int b) __asm__("SSL_CTX_set_protocol_version_flags");
ZYR_API int zyr_entry_SSL_CTX_set_protocol_version_flags(ZyrSslCtx* a, unsigned int b) {
  return ctxSetVersionFlags(a, b);
}

ZYR_API int zyr_entry_SSL_CTX_add_server_name(ZyrSslCtx* a, int b, char const* c,
                                              size_t d) __asm__("SSL_CTX_add_server_name");
// The name comes with its own length, which is passed on as given and not measured here.
ZYR_API int zyr_entry_SSL_CTX_add_server_name(ZyrSslCtx* a, int b, char const* c, size_t d) {
  return ctxAddServerName(a, b, c, d);
}

// The callback and its argument are forwarded as a pair. TLS_VHOSTS_get_callback below delivers
// values of exactly these types, so its outputs fit here without a cast.
ZYR_API int zyr_entry_SSL_CTX_set_vhosts(ZyrSslCtx* a, ZyrVhostsCallback b, void* c) __asm__("SSL_CTX_set_vhosts");
ZYR_API int zyr_entry_SSL_CTX_set_vhosts(ZyrSslCtx* a, ZyrVhostsCallback b, void* c) { return ctxSetVhosts(a, b, c); }

ZYR_API int zyr_entry_SSL_CTX_set_session_cache_mode(ZyrSslCtx* a, int b) __asm__("SSL_CTX_set_session_cache_mode");
ZYR_API int zyr_entry_SSL_CTX_set_session_cache_mode(ZyrSslCtx* a, int b) { return ctxSetSessionCacheMode(a, b); }

ZYR_API int zyr_entry_SSL_CTX_set_session_cache_max_items(ZyrSslCtx* a,
                                                          int b) __asm__("SSL_CTX_set_session_cache_max_items");
ZYR_API int zyr_entry_SSL_CTX_set_session_cache_max_items(ZyrSslCtx* a, int b) {
  return ctxSetSessionCacheMaxItems(a, b);
}

ZYR_API int zyr_entry_TLS_VHOSTS_new(ZyrVhosts** a) __asm__("TLS_VHOSTS_new");
ZYR_API int zyr_entry_TLS_VHOSTS_new(ZyrVhosts** a) { return vhostsNew(a); }

ZYR_API int zyr_entry_TLS_VHOSTS_free(ZyrVhosts* a) __asm__("TLS_VHOSTS_free");
ZYR_API int zyr_entry_TLS_VHOSTS_free(ZyrVhosts* a) { return vhostsFree(a); }

ZYR_API int zyr_entry_TLS_VHOSTS_add_SSL_CTX(ZyrVhosts* a, ZyrSslCtx* b) __asm__("TLS_VHOSTS_add_SSL_CTX");
ZYR_API int zyr_entry_TLS_VHOSTS_add_SSL_CTX(ZyrVhosts* a, ZyrSslCtx* b) { return vhostsAdd(a, b); }

ZYR_API int zyr_entry_TLS_VHOSTS_get_callback(ZyrVhosts* a, ZyrVhostsCallback* b,
                                              void** c) __asm__("TLS_VHOSTS_get_callback");
// The order of the outputs, callback first and argument second, matches the order in which
// SSL_CTX_set_vhosts takes them.
ZYR_API int zyr_entry_TLS_VHOSTS_get_callback(ZyrVhosts* a, ZyrVhostsCallback* b, void** c) {
  return vhostsGetCallback(a, b, c);
}

ZYR_API int zyr_entry_TLS_VHOSTS_set_default_SSL_CTX_for_mismatch(ZyrVhosts* a, ZyrSslCtx* b) __asm__(
    "TLS_VHOSTS_set_default_SSL_CTX_for_mismatch");
// Takes the same parameter types as TLS_VHOSTS_add_SSL_CTX, so the compiler would not notice if
// the two forwarding targets were exchanged.
ZYR_API int zyr_entry_TLS_VHOSTS_set_default_SSL_CTX_for_mismatch(ZyrVhosts* a, ZyrSslCtx* b) {
  return vhostsSetDefault(a, b);
}

ZYR_API int zyr_entry_SSL_API_cleanup(void) __asm__("SSL_API_cleanup");
ZYR_API int zyr_entry_SSL_API_cleanup(void) { return apiCleanup(); }

ZYR_API int zyr_entry_SSL_API_get_last_error(int* a) __asm__("SSL_API_get_last_error");
ZYR_API int zyr_entry_SSL_API_get_last_error(int* a) { return apiLastError(a); }

ZYR_API int zyr_entry_SSL_API_print_error(ZyrBio* a, int b) __asm__("SSL_API_print_error");
ZYR_API int zyr_entry_SSL_API_print_error(ZyrBio* a, int b) { return apiPrintError(a, b); }

// OpenSSL's function of this name takes only the context and returns the connection; this one
// writes it through the first argument and returns an int. A caller built against OpenSSL's header
// would therefore pass the wrong arguments to this symbol.
ZYR_API int zyr_entry_SSL_new(ZyrSsl** a, ZyrSslCtx* b) __asm__("SSL_new");
ZYR_API int zyr_entry_SSL_new(ZyrSsl** a, ZyrSslCtx* b) { return sslNew(a, b); }

ZYR_API int zyr_entry_SSL_free(ZyrSsl* a) __asm__("SSL_free");
ZYR_API int zyr_entry_SSL_free(ZyrSsl* a) { return sslFree(a); }

ZYR_API int zyr_entry_SSL_set_type(ZyrSsl* a, int b) __asm__("SSL_set_type");
ZYR_API int zyr_entry_SSL_set_type(ZyrSsl* a, int b) { return sslSetType(a, b); }

ZYR_API int zyr_entry_SSL_set_bio(ZyrSsl* a, ZyrBio* b, ZyrBio* c) __asm__("SSL_set_bio");
// The read BIO comes first and the write BIO second. Both have the same type, so a swap here would
// compile and send each direction to the wrong BIO.
ZYR_API int zyr_entry_SSL_set_bio(ZyrSsl* a, ZyrBio* b, ZyrBio* c) { return sslSetBio(a, b, c); }

ZYR_API int zyr_entry_SSL_set_fd(ZyrSsl* a, int b) __asm__("SSL_set_fd");
ZYR_API int zyr_entry_SSL_set_fd(ZyrSsl* a, int b) { return sslSetFd(a, b); }

ZYR_API int zyr_entry_SSL_set_verify_mode(ZyrSsl* a, int b) __asm__("SSL_set_verify_mode");
ZYR_API int zyr_entry_SSL_set_verify_mode(ZyrSsl* a, int b) { return sslSetVerifyMode(a, b); }

ZYR_API int zyr_entry_SSL_check_last_io(ZyrSsl* a, int b, int* c) __asm__("SSL_check_last_io");
// The middle argument is the return code of an earlier I/O call on the same connection, so callers
// have to keep that code until they ask here.
ZYR_API int zyr_entry_SSL_check_last_io(ZyrSsl* a, int b, int* c) { return sslCheckLastIo(a, b, c); }

ZYR_API int zyr_entry_SSL_get_state(ZyrSsl* a, int* b) __asm__("SSL_get_state");
ZYR_API int zyr_entry_SSL_get_state(ZyrSsl* a, int* b) { return sslGetState(a, b); }

ZYR_API int zyr_entry_SSL_get_nbio_state(ZyrSsl* a, int* b) __asm__("SSL_get_nbio_state");
ZYR_API int zyr_entry_SSL_get_nbio_state(ZyrSsl* a, int* b) { return sslGetNbioState(a, b); }

ZYR_API int zyr_entry_SSL_accept(ZyrSsl* a) __asm__("SSL_accept");
ZYR_API int zyr_entry_SSL_accept(ZyrSsl* a) { return sslAccept(a); }

ZYR_API int zyr_entry_SSL_connect(ZyrSsl* a) __asm__("SSL_connect");
ZYR_API int zyr_entry_SSL_connect(ZyrSsl* a) { return sslConnect(a); }

ZYR_API int zyr_entry_SSL_do_handshake(ZyrSsl* a) __asm__("SSL_do_handshake");
ZYR_API int zyr_entry_SSL_do_handshake(ZyrSsl* a) { return sslDoHandshake(a); }

// Has a second parameter, for the state, that OpenSSL's one-argument SSL_shutdown lacks.
ZYR_API int zyr_entry_SSL_shutdown(ZyrSsl* a, int* b) __asm__("SSL_shutdown");
ZYR_API int zyr_entry_SSL_shutdown(ZyrSsl* a, int* b) { return sslShutdown(a, b); }

ZYR_API int zyr_entry_SSL_read(ZyrSsl* a, void* b, int c) __asm__("SSL_read");
// The length is an int, so one call covers at most 2147483647 bytes; a 3 GiB buffer (3221225472
// bytes) needs at least two calls. The same bound holds for SSL_write and the BIO transfers.
ZYR_API int zyr_entry_SSL_read(ZyrSsl* a, void* b, int c) { return sslRead(a, b, c); }

ZYR_API int zyr_entry_SSL_write(ZyrSsl* a, void const* b, int c) __asm__("SSL_write");
ZYR_API int zyr_entry_SSL_write(ZyrSsl* a, void const* b, int c) { return sslWrite(a, b, c); }

ZYR_API int zyr_entry_SSL_pending(ZyrSsl* a) __asm__("SSL_pending");
// The amount comes back as the return value, whereas BIO_pending_read reports through a size_t
// pointer.
ZYR_API int zyr_entry_SSL_pending(ZyrSsl* a) { return sslPending(a); }

ZYR_API int zyr_entry_SSL_get_peer_certificates(ZyrSsl* a, ZyrCertificates** b) __asm__("SSL_get_peer_certificates");
ZYR_API int zyr_entry_SSL_get_peer_certificates(ZyrSsl* a, ZyrCertificates** b) { return sslGetPeerCertificates(a, b); }

ZYR_API int zyr_entry_SSL_get_cipher_suite_used(ZyrSsl* a,
                                                ZyrCipherSuite const** b) __asm__("SSL_get_cipher_suite_used");
ZYR_API int zyr_entry_SSL_get_cipher_suite_used(ZyrSsl* a, ZyrCipherSuite const** b) { return sslGetCipherSuite(a, b); }

ZYR_API int zyr_entry_SSL_CIPHER_SUITE_get_name_info(ZyrCipherSuite const* a,
                                                     char const** b) __asm__("SSL_CIPHER_SUITE_get_name_info");
ZYR_API int zyr_entry_SSL_CIPHER_SUITE_get_name_info(ZyrCipherSuite const* a, char const** b) {
  return cipherSuiteName(a, b);
}

// The third parameter is a pointer to a 64-bit length, where OpenSSL's SSL_ctrl takes a long by
// value. A plain number passed there would be treated as an address.
ZYR_API int zyr_entry_SSL_ctrl(ZyrSsl* a, int b, unsigned long long* c, void* d) __asm__("SSL_ctrl");
ZYR_API int zyr_entry_SSL_ctrl(ZyrSsl* a, int b, unsigned long long* c, void* d) { return sslCtrl(a, b, c, d); }

ZYR_API int zyr_entry_SSL_get_sni_match_info(ZyrSsl* a, int* b, ZyrSniInfo const** c) __asm__("SSL_get_sni_match_info");
ZYR_API int zyr_entry_SSL_get_sni_match_info(ZyrSsl* a, int* b, ZyrSniInfo const** c) {
  return sslGetSniMatch(a, b, c);
}

ZYR_API int zyr_entry_SSL_get_protocol_version_numbers(ZyrSsl* a, int* b,
                                                       int* c) __asm__("SSL_get_protocol_version_numbers");
// Both outputs are int pointers, so only their order tells them apart: the version used first, the
// client's version second.
ZYR_API int zyr_entry_SSL_get_protocol_version_numbers(ZyrSsl* a, int* b, int* c) { return sslGetVersions(a, b, c); }

ZYR_API ZyrCertificate* zyr_entry_aux_get_Certificate_n_from_Certificates(ZyrCertificates* a, int b) __asm__(
    "aux_get_Certificate_n_from_Certificates");
// Returns the certificate pointer directly. The index is signed and goes on unchecked, so
// certificateN also receives negative values.
ZYR_API ZyrCertificate* zyr_entry_aux_get_Certificate_n_from_Certificates(ZyrCertificates* a, int b) {
  return certificateN(a, b);
}

ZYR_API int zyr_entry_BIO_new(ZyrBio** a, int b) __asm__("BIO_new");
ZYR_API int zyr_entry_BIO_new(ZyrBio** a, int b) { return bioNew(a, b); }

ZYR_API int zyr_entry_BIO_free(ZyrBio* a) __asm__("BIO_free");
ZYR_API int zyr_entry_BIO_free(ZyrBio* a) { return bioFree(a); }

ZYR_API int zyr_entry_BIO_free_all(ZyrBio* a) __asm__("BIO_free_all");
// Kept apart from BIO_free, which has the same signature: in OpenSSL's naming, the plain form
// releases one BIO and this one a whole chain.
ZYR_API int zyr_entry_BIO_free_all(ZyrBio* a) { return bioFreeAll(a); }

ZYR_API int zyr_entry_BIO_set_close_mode(ZyrBio* a, int b) __asm__("BIO_set_close_mode");
ZYR_API int zyr_entry_BIO_set_close_mode(ZyrBio* a, int b) { return bioSetCloseMode(a, b); }

ZYR_API int zyr_entry_BIO_read(ZyrBio* a, void* b, int c) __asm__("BIO_read");
ZYR_API int zyr_entry_BIO_read(ZyrBio* a, void* b, int c) { return bioRead(a, b, c); }

ZYR_API int zyr_entry_BIO_write(ZyrBio* a, void const* b, int c) __asm__("BIO_write");
ZYR_API int zyr_entry_BIO_write(ZyrBio* a, void const* b, int c) { return bioWrite(a, b, c); }

ZYR_API int zyr_entry_BIO_pending_read(ZyrBio* a, size_t* b) __asm__("BIO_pending_read");
// The size_t output must keep its full width; narrowing it to int would make the callee write past
// the caller's variable on 64-bit platforms.
ZYR_API int zyr_entry_BIO_pending_read(ZyrBio* a, size_t* b) { return bioPendingRead(a, b); }
