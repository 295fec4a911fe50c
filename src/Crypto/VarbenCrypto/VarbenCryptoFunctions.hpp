#pragma once

// The entry points of the maker's crypto library, in binding order, with the
// types the back-end calls them with (those not called yet keep a plain type).

#include "Crypto/ZyrCrypto/zyrcrypto.h"

// X(name, type...): the type may hold commas.
#define QESA_ZYR_FUNCTIONS(X)                                                                                  \
  X(zyrcr_get_version, int (*)(ZyrVersion const**))                                                            \
  X(zyrcr_init, int (*)())                                                                                     \
  X(zyrcr_done, int (*)())                                                                                     \
  X(zyrcr_config, int (*)())                                                                                   \
  X(zyrcr_set_secudir, int (*)(char const*))                                                                   \
  X(zyrcr_set_property_int, int (*)(char const*, int))                                                         \
  X(zyrcr_get_property_int, int (*)(char const*, int*))                                                        \
  X(zyrcr_set_property_string, int (*)(char const*, char const*))                                              \
  X(zyrcr_get_property_string, int (*)(char const*, char*, int))                                               \
  X(Zyrcryptolib_RegisterTraceCallback, int (*)(ZyrTraceLevelFunction, ZyrTraceFunction))                      \
  X(Zyrcryptolib_UnregisterTraceCallback, int (*)())                                                           \
  X(Zyrcryptolib_SetTraceLevel, int (*)(int))                                                                  \
  X(zyrcr_get_pse, int (*)(int, char const* const*, long, long))                                               \
  X(zyrcr_import_p12, int (*)(int, char const* const*, void const*, unsigned int))                             \
  X(zyrcr_export_p12, int (*)(int, char const* const*, long, long, long))                                      \
  X(zyrcr_export_p8, int (*)(int, char const* const*, void*, unsigned int, unsigned int*))                     \
  X(zyrcr_gen_verify_pse, int (*)(int, char const* const*))                                                    \
  X(aux_free_error, void (*)())                                                                                \
  X(th_last_error, int (*)())                                                                                  \
  X(aux_sprint_error, char* (*)(void*, void*, int))                                                            \
  X(aux_free_String, void (*)(char**))                                                                         \
  X(aux_free_Certificate, void (*)(ZyrCertificate**))                                                          \
  X(aux_get_Certificate_n_from_Certificates, ZyrCertificate* (*)(ZyrCertificates*, int))                       \
  X(aux_incr_ref_Certificate, ZyrCertificate* (*)(ZyrCertificate*))                                            \
  X(sec_random, int (*)(void*, unsigned int))                                                                  \
  X(aes_crypt_init2, int (*)(void*, unsigned int*, ZYRCRYPTOLIB_BitString const*, int, int, int, int, void**)) \
  X(aes_encrypt, int (*)(void*, ZyrAesData const*, ZyrAesData const*, ZyrAesData*))                            \
  X(aes_decrypt, int (*)(void*, ZyrAesData const*, ZyrAesData const*, ZyrAesData*))                            \
  X(SSL_CTX_free, int (*)(ZyrSslCtx*))                                                                         \
  X(SSL_CTX_new, int (*)(ZyrSslCtx**, int, int))                                                               \
  X(SSL_CTX_set_default_pse_by_name, int (*)(ZyrSslCtx*, char const*, char const*, unsigned int, void*))       \
  X(SSL_CTX_set_default_verify_mode, int (*)(ZyrSslCtx*, int))                                                 \
  X(SSL_CTX_set_default_cipher_suites, int (*)(ZyrSslCtx*, char const*))                                       \
  X(SSL_CTX_get_default_cipher_suites, int (*)(ZyrSslCtx*, ZyrCipherSuite const**, int*))                      \
  X(SSL_CTX_set_protocol_version_flags, int (*)(ZyrSslCtx*, unsigned int))                                     \
  X(SSL_CTX_add_server_name, int (*)(ZyrSslCtx*, int, char const*, size_t))                                    \
  X(SSL_CTX_set_vhosts, int (*)(ZyrSslCtx*, ZyrVhostsCallback, void*))                                         \
  X(SSL_CTX_set_session_cache_mode, int (*)(ZyrSslCtx*, int))                                                  \
  X(SSL_CTX_set_session_cache_max_items, int (*)(ZyrSslCtx*, int))                                             \
  X(TLS_VHOSTS_new, int (*)(ZyrVhosts**))                                                                      \
  X(TLS_VHOSTS_free, int (*)(ZyrVhosts*))                                                                      \
  X(TLS_VHOSTS_add_SSL_CTX, int (*)(ZyrVhosts*, ZyrSslCtx*))                                                   \
  X(TLS_VHOSTS_get_callback, int (*)(ZyrVhosts*, ZyrVhostsCallback*, void**))                                  \
  X(TLS_VHOSTS_set_default_SSL_CTX_for_mismatch, int (*)(ZyrVhosts*, ZyrSslCtx*))                              \
  X(SSL_API_startup, int (*)())                                                                                \
  X(SSL_API_cleanup, int (*)())                                                                                \
  X(SSL_API_get_last_error, int (*)(int*))                                                                     \
  X(SSL_API_print_error, int (*)(ZyrBio*, int))                                                                \
  X(SSL_new, int (*)(ZyrSsl**, ZyrSslCtx*))                                                                    \
  X(SSL_free, int (*)(ZyrSsl*))                                                                                \
  X(SSL_set_type, int (*)(ZyrSsl*, int))                                                                       \
  X(SSL_set_bio, int (*)(ZyrSsl*, ZyrBio*, ZyrBio*))                                                           \
  X(SSL_set_fd, int (*)(ZyrSsl*, int))                                                                         \
  X(SSL_set_verify_mode, int (*)(ZyrSsl*, int))                                                                \
  X(SSL_check_last_io, int (*)(ZyrSsl*, int, int*))                                                            \
  X(SSL_get_state, int (*)(ZyrSsl*, int*))                                                                     \
  X(SSL_get_nbio_state, int (*)(ZyrSsl*, int*))                                                                \
  X(SSL_accept, int (*)(ZyrSsl*))                                                                              \
  X(SSL_connect, int (*)(ZyrSsl*))                                                                             \
  X(SSL_shutdown, int (*)(ZyrSsl*, int*))                                                                      \
  X(SSL_read, int (*)(ZyrSsl*, void*, int))                                                                    \
  X(SSL_write, int (*)(ZyrSsl*, void const*, int))                                                             \
  X(SSL_pending, int (*)(ZyrSsl*))                                                                             \
  X(SSL_do_handshake, int (*)(ZyrSsl*))                                                                        \
  X(SSL_get_peer_certificates, int (*)(ZyrSsl*, ZyrCertificates**))                                            \
  X(SSL_get_cipher_suite_used, int (*)(ZyrSsl*, ZyrCipherSuite const**))                                       \
  X(SSL_CIPHER_SUITE_get_name_info, int (*)(ZyrCipherSuite const*, char const**))                              \
  X(SSL_ctrl, int (*)(ZyrSsl*, int, unsigned long long*, void*))                                               \
  X(SSL_get_sni_match_info, int (*)(ZyrSsl*, int*, ZyrSniInfo const**))                                        \
  X(SSL_get_protocol_version_numbers, int (*)(ZyrSsl*, int*, int*))                                            \
  X(BIO_new, int (*)(ZyrBio**, int))                                                                           \
  X(BIO_free, int (*)(ZyrBio*))                                                                                \
  X(BIO_free_all, int (*)(ZyrBio*))                                                                            \
  X(BIO_set_close_mode, int (*)(ZyrBio*, int))                                                                 \
  X(BIO_read, int (*)(ZyrBio*, void*, int))                                                                    \
  X(BIO_write, int (*)(ZyrBio*, void const*, int))                                                             \
  X(BIO_pending_read, int (*)(ZyrBio*, size_t*))                                                               \
  X(zyrsecu_create_CertEntryList, int (*)(ZyrCertificate*, int, int, void**))                                  \
  X(zyrsecu_free_CertEntryList, void (*)(void**))                                                              \
  X(zyrsecu_decode_cert, int (*)(void const*, unsigned int, ZyrCertificate**))                                 \
  X(zyrsecu_sprint_CertEntryList, int (*)(void const*, int, char**, unsigned int*))                            \
  X(e_Certificate, int (*)())                                                                                  \
  X(d_Certificate, int (*)())                                                                                  \
  X(KvwCloseProfile, int (*)(ZyrProfile**))                                                                    \
  X(KvwOpenProfile, ZyrOpenProfileFunction)                                                                    \
  X(KvwGetOwnCertificate, int (*)(ZyrProfile*, ZyrCertificate**))                                              \
  X(KvwFreeCertificate, int (*)(ZyrCertificate**))                                                             \
  X(KvwParseCertificate, int (*)(ZyrCertificate*, char const*, unsigned int, char**, unsigned int*))           \
  X(KvwDELKvwOctetstring, void (*)(void**, unsigned int*))                                                     \
  X(KvwCheckSignature, int (*)(char const*, unsigned int, char const*, unsigned int, unsigned char const*,     \
                               unsigned int, unsigned char const*, unsigned int, ZyrCertificate*))             \
  X(KvwCheckCertificate, ZyrCheckCertificateFunction)                                                          \
  X(KvwDelCertificateVerificationResult, int (*)(ZyrVerificationResult**))                                     \
  X(KvwCertificateVerificationResultGetResultText, ZyrResultTextFunction)                                      \
  X(KvwGetCertificate, int (*)(ZyrProfile*, ZyrNameRecord const*, ZyrCertificate**))                           \
  X(KvwDigest, int (*)(char const*, unsigned int, void*, void const*, unsigned int, char const*, unsigned int, \
                       unsigned char**, unsigned int*))                                                        \
  X(KvwPutCertificate, int (*)(ZyrProfile*, ZyrCertificate*))                                                  \
  X(KvwGetCertificateChain, int (*)(ZyrProfile*, ZyrCertificate*, ZyrCertificateList**))                       \
  X(KvwGetCertificateList, int (*)(ZyrProfile*, ZyrCertificateList**))                                         \
  X(KvwEnumCertificateList, int (*)(ZyrCertificateList*, ZyrCertificate**))                                    \
  X(KvwFreeCertificateList, int (*)(ZyrCertificateList**))                                                     \
  X(KvwPutCertificateResponse, int (*)())                                                                      \
  X(KvwGetCertificateRequest, int (*)())                                                                       \
  X(KvwRemoveCertificate, int (*)())                                                                           \
  X(KvwCheckCertificateValidity, int (*)(ZyrCertificate*, long))                                               \
  X(KvwNEWSigRcpKvwInfo, ZyrNewSignerFunction)                                                                 \
  X(KvwINSSigRcpKvwInfo, int (*)(ZyrSignerInfo*, ZyrSignerList**))                                             \
  X(KvwEncode, int (*)())                                                                                      \
  X(KvwSignEx, ZyrSignExFunction)                                                                              \
  X(KvwVerifyEx, ZyrVerifyExFunction)                                                                          \
  X(KvwDELSigRcpKvwInfoList, int (*)(ZyrSignerList**))                                                         \
  X(KvwCerttoASN1, int (*)(ZyrCertificate*, unsigned char**, unsigned int*))                                   \
  X(KvwCertfromASN1, int (*)())                                                                                \
  X(KvwSignProfile, ZyrSignProfileFunction)                                                                    \
  X(KvwConvertCodePage, ZyrConvertCodePageFunction)                                                            \
  X(aux_Name2DName, void* (*)(char const*))                                                                    \
  X(aux_free_DName, void (*)(void**))                                                                          \
  X(aux_DName2Name, char* (*)(void const*))                                                                    \
  X(aux_cmp_DName, int (*)(void const*, void const*))                                                          \
  X(aux_get_issuer_of_Certificate, void* (*)(ZyrCertificate*))                                                 \
  X(aux_get_subject_of_Certificate, void* (*)(ZyrCertificate*))                                                \
  X(zyr_delete_memory_PSE, int (*)(char const*))                                                               \
  X(zyr_create_memory_PSE, int (*)(char const**))                                                              \
  X(zyr_create_named_memory_PSE, int (*)(char const*))                                                         \
  X(zyr_load_memory_PSE, int (*)(char const*, void const*, unsigned long long))                                \
  X(zyr_save_memory_PSE, int (*)(char const*, void*, size_t*))                                                 \
  X(zyr_secin, int (*)())                                                                                      \
  X(cryptolib_get_f_list, int (*)(int, char const*, ZyrFunctionList**, char const**, char const*, int))
