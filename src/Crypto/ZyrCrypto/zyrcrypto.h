/* The C interface of libzyrcrypto.so, the maker's crypto library as this
 * project builds it (over OpenSSL 3). The client never links it: the back-end
 * opens it at run time and binds the entry points by name. This header gives
 * both sides the same records and the layouts of the function list and of the
 * crypt factory. */
#ifndef ZYRCRYPTO_H
#define ZYRCRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (0 = success). Negative when read as int. */
#define ZYR_ERR_GENERAL ((int)0xa0100001)
#define ZYR_ERR_ARGUMENT ((int)0xa0100002)
#define ZYR_ERR_UNSUPPORTED ((int)0xa0100003)
#define ZYR_ERR_NO_MEMORY ((int)0xa010000d)
#define ZYR_ERR_NOT_STARTED ((int)0xa0100010)
#define ZYR_ERR_FIPS ((int)0xa0100022)
#define ZYR_ERR_DECODE ((int)0xa0100101)
#define ZYR_ERR_BUFFER ((int)0xa0100102)
#define ZYR_ERR_PADDING ((int)0xa0100103)
#define ZYR_ERR_SIGNATURE ((int)0xa0100202)
/* zyrsecu_decode_cert's out-of-memory answer. */
#define ZYR_DECODE_NO_MEMORY 4

/* Key encodings of exportToBlob. */
#define ZYR_KEY_PEM_PKCS1 4097 /* "RSA PUBLIC KEY" / "RSA PRIVATE KEY" */
#define ZYR_KEY_PEM 4098       /* "PUBLIC KEY" (SPKI) / "PRIVATE KEY" (PKCS#8) */
#define ZYR_KEY_DER 1          /* SPKI / PKCS#8 DER */

typedef struct ZyrVersion {
  char const* text; /* "VarbenCrypto <version>" */
  int major, minor, patch;
} ZyrVersion;

typedef struct ZYRCRYPTOLIB_BitString {
  unsigned int nbits;
  unsigned char* bits;
} ZYRCRYPTOLIB_BitString;

typedef struct ZYRCRYPTOLIB_OctetString {
  unsigned int noctets;
  unsigned char* octets;
} ZYRCRYPTOLIB_OctetString;

/* aes_encrypt / aes_decrypt: a 32-bit length followed by the data. */
typedef struct ZyrAesData {
  unsigned int length;
  unsigned char* data;
} ZyrAesData;

/* An opaque certificate of the library. */
typedef struct ZyrCertificate ZyrCertificate;
/* An open PSE (profile) and a list of certificates, both opaque. */
typedef struct ZyrProfile ZyrProfile;
typedef struct ZyrCertificateList ZyrCertificateList;
/* KvwOpenProfile(name, name length, PIN, PIN length, reserved, 0, &profile) */
typedef int (*ZyrOpenProfileFunction)(char const*, unsigned int, char const*, unsigned int, void*, unsigned int,
                                      ZyrProfile**);

/* Codes of the profile functions and PSE commands (see README.md). */
#define ZYR_RC_END_OF_LIST 3
#define ZYR_RC_NO_MEMORY 4
#define ZYR_RC_PSE_NOT_FOUND 23
#define ZYR_RC_PSE_UNUSABLE 24
#define ZYR_RC_BAD_PIN 25
#define ZYR_RC_NOT_FOUND 26
#define ZYR_RC_ALREADY_THERE 27
#define ZYR_RC_FILE_WRITE 35
#define ZYR_RC_FILE_EXISTS 0xa00
#define ZYR_RC_BUFFER_TOO_SMALL ((int)0xa0100501)
#define ZYR_RC_INVALID_CERTIFICATE ((int)0xa0100c01)
#define ZYR_RC_NO_PRIVATE_KEY ((int)0xa0100027)

/* A name (or the DNS names of a certificate) as a list of entries. Fixed
 * layout: count at byte 0, first entry at 16; entry: next at 0, identifier
 * length at 12, identifier (DER content) at 16, value text at 24, value length at 32. */
typedef struct ZyrCertEntry ZyrCertEntry;
struct ZyrCertEntry {
  ZyrCertEntry* next;
  unsigned int reserved1;
  unsigned int oidLength;
  unsigned char* oid;
  char* value;
  unsigned int valueLength;
};
typedef struct ZyrCertEntryList {
  unsigned int count;
  unsigned int reserved1;
  void* reserved2;
  ZyrCertEntry* first;
} ZyrCertEntryList;

/* Signers of a signed message (KvwNEWSigRcpKvwInfo, KvwINSSigRcpKvwInfo,
 * KvwDELSigRcpKvwInfoList; KvwVerifyEx answers a list). Fixed layout: the
 * list's first record at byte 8, a record's result code at byte 60. */
typedef struct ZyrSignerInfo ZyrSignerInfo;
struct ZyrSignerInfo {
  ZyrSignerInfo* next;
  char* name; /* "<implicit>": the PSE's own key */
  unsigned int nameLength;
  char* pse;
  unsigned int pseLength;
  ZyrCertificate* certificate; /* the signer's certificate once verified */
  void* reserved1;
  unsigned int reserved2;
  int result; /* ZYR_SIGNER_* */
};
typedef struct ZyrSignerList {
  unsigned int count;
  ZyrSignerInfo* first;
} ZyrSignerList;
#define ZYR_SIGNER_OK 0
#define ZYR_SIGNER_UNKNOWN 22
#define ZYR_SIGNER_NO_CERTIFICATE 26
#define ZYR_SIGNER_NOT_OK 27
#define ZYR_SIGNER_UNDEFINED 28

/* KvwSignEx / KvwVerifyEx codes besides 0 and 4. */
#define ZYR_SIG_BAD_FORMAT 2
#define ZYR_SIG_NO_DATA 3
#define ZYR_SIG_SIGNER 5
#define ZYR_SIG_BAD_ALGORITHM 10
#define ZYR_SIG_FAILED 27

/* KvwSignEx(format, length, hash, length, reserved, 1, data, length, signers,
 * then 0, 0 and six nulls, &signature, &length): the signature alone,
 * "PKCS1-V1.5" (RSA) or "DSA" (ECDSA, DER), freed with KvwDELKvwOctetstring. */
typedef int (*ZyrSignExFunction)(char const*, unsigned int, char const*, unsigned int, void const*, int, void const*,
                                 unsigned int, ZyrSignerList*, void const*, unsigned int, void const*, void const*,
                                 void const*, void const*, void const*, void const*, unsigned char**, unsigned int*);
/* KvwVerifyEx(format, length, hash, length, 0, data, length, signature,
 * length, PSE, length, 0, 0, text, length, then three (null, 0) pairs,
 * &signers, &output, &length): the signers' verdicts against the PSE's
 * certificates. */
typedef int (*ZyrVerifyExFunction)(char const*, unsigned int, char const*, unsigned int, int, void const*, unsigned int,
                                   void const*, unsigned int, char const*, unsigned int, void const*, unsigned int,
                                   char const*, unsigned int, void const*, unsigned int, void const*, unsigned int,
                                   void const*, unsigned int, ZyrSignerList**, unsigned char**, unsigned int*);

/* KvwNEWSigRcpKvwInfo(name, length, null, 0, PSE, length, null, 0, result, &record) */
typedef int (*ZyrNewSignerFunction)(char const*, unsigned int, void const*, unsigned int, char const*, unsigned int,
                                    void const*, unsigned int, int, ZyrSignerInfo**);

/* A certificate verification (KvwCheckCertificate): opaque. */
typedef struct ZyrVerificationResult ZyrVerificationResult;
/* KvwCheckCertificate(PSE, certificate, null, untrusted, count, 0, null, &verdict, &result) */
typedef int (*ZyrCheckCertificateFunction)(ZyrProfile*, ZyrCertificate*, void const*, ZyrCertificate* const*,
                                           unsigned int, unsigned int, void const*, int*, ZyrVerificationResult**);
typedef int (*ZyrResultTextFunction)(ZyrVerificationResult const*, int, char**, unsigned int*);
/* KvwSignProfile(to sign, length, null, 0, signer, length, null, 0, "SERVER", 6, valid until, length,
 * hash, length, alternative names, length) */
typedef int (*ZyrSignProfileFunction)(char const*, unsigned int, void const*, unsigned int, char const*, unsigned int,
                                      void const*, unsigned int, char const*, unsigned int, char const*, unsigned int,
                                      char const*, unsigned int, char const*, unsigned int);
/* KvwConvertCodePage(from, length, text, length, to, length, buffer, &length) */
typedef int (*ZyrConvertCodePageFunction)(char const*, unsigned int, char const*, unsigned int, char const*,
                                          unsigned int, char*, unsigned int*);
/* A name given as text: three (pointer, length) pairs, the first the text. */
typedef struct ZyrNameRecord {
  char const* text;
  unsigned int length;
  void const* reserved1;
  unsigned int reserved1Length;
  void const* reserved2;
  unsigned int reserved2Length;
} ZyrNameRecord;

typedef int (*ZyrTraceLevelFunction)(void);
typedef int (*ZyrTraceFunction)(int level, char const* text1, char const* text2, char const* text3);

/* Crypt factory objects: algorithm parameters, keys and contexts. Each starts
 * with its operation table; an operation the object does not have answers
 * ZYR_ERR_UNSUPPORTED. */
typedef struct AKLObject AKLObject;
typedef struct AKLObjectOps {
  int (*addRef)(AKLObject*);
  int (*release)(AKLObject*);
  /* hash context */
  int (*hashMore)(AKLObject*, void const* data, size_t length);
  int (*hashGetValue)(AKLObject*, void* out, size_t* length);
  int (*hashReset)(AKLObject*);
  /* KDF context */
  int (*deriveKey)(AKLObject*, void const* secret, size_t length);
  int (*getDerivedBytes)(AKLObject*, void* out, size_t* length);
  /* symmetric cipher context */
  int (*cipherSetKey)(AKLObject*, AKLObject* secretKey);
  int (*cipherSetIV)(AKLObject*, void const* iv, size_t length);
  int (*cipherMore)(AKLObject*, void const* in, size_t length, void* out, size_t* outLength);
  int (*cipherEnd)(AKLObject*, void* out, size_t* outLength);
  int (*cipherAll)(AKLObject*, void const* in, size_t length, void* out, size_t* outLength);
  /* secret key */
  int (*getKeyBits)(AKLObject*, void* out, size_t* length);
  int (*setKeyBits)(AKLObject*, void const* bits, size_t length);
  /* public and private key */
  int (*getKeySize)(AKLObject*, size_t* bits);
  int (*exportToBlob)(AKLObject*, int encoding, void* out, size_t* length);
  /* encryption, decryption, signature, verification contexts */
  int (*init)(AKLObject*, AKLObject* key);
  int (*encrypt)(AKLObject*, void const* in, size_t length, void* out, size_t* outLength);
  int (*decrypt)(AKLObject*, void const* in, size_t length, void* out, size_t* outLength);
  int (*sign)(AKLObject*, int flags, void const* data, size_t length, void* out, size_t* outLength);
  /* 0 valid, ZYR_ERR_SIGNATURE no match */
  int (*verify)(AKLObject*, int flags, void const* data, size_t length, void const* signature, size_t signatureLength);
} AKLObjectOps;
struct AKLObject {
  AKLObjectOps const* ops;
};

typedef struct AKLCryptFactory AKLCryptFactory;
struct AKLCryptFactory {
  int (*addRef)(AKLCryptFactory*);
  int (*release)(AKLCryptFactory*);
  int (*random)(AKLCryptFactory*, void* out, size_t length);
  int (*createAlgParamHashByIdentifier)(AKLCryptFactory*, char const* name, AKLObject** param);
  int (*createHashCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  int (*createAlgParamKDF1)(AKLCryptFactory*, char const* hash, void const* salt, size_t saltLength, AKLObject** param);
  int (*createAlgParamKDF2)(AKLCryptFactory*, size_t keyLength, char const* hash, void const* salt, size_t saltLength,
                            AKLObject** param);
  int (*createAlgParamPBKDF2)(AKLCryptFactory*, size_t keyLength, char const* mac, size_t rounds, void const* salt,
                              size_t saltLength, AKLObject** param);
  int (*createKDFCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  /* "ARIA256;CBC;PEM" (PKCS#7 padding) or "ARIA256;CBC;RAW"; also "AES256;CBC;..." */
  int (*createAlgParamCipherByName)(AKLCryptFactory*, char const* name, AKLObject** param);
  int (*createCipherCtxEncryption)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  int (*createCipherCtxDecryption)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  int (*createSecretKeyByBlob)(AKLCryptFactory*, AKLObject* param, void const* key, size_t length, AKLObject** key_);
  int (*createAlgParamKeyPairRSA)(AKLCryptFactory*, size_t bits, AKLObject** param);
  int (*createKeyPair)(AKLCryptFactory*, AKLObject* param, AKLObject** privateKey, AKLObject** publicKey);
  int (*importPublicKey)(AKLCryptFactory*, void const* data, size_t length, AKLObject** key);
  int (*importPrivateKey)(AKLCryptFactory*, void const* data, size_t length, AKLObject** key);
  /* ("RSA", "PKCS_EME_OAEP") */
  int (*createAlgParamEncryptionByParams)(AKLCryptFactory*, char const* algorithm, char const* padding,
                                          AKLObject** param);
  int (*createEncryptionCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  int (*createDecryptionCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  /* ("RSA" or "ECDSA", hash name, "PKCS_BT_01" or "PSS") */
  int (*createAlgParamSignatureByParams)(AKLCryptFactory*, char const* algorithm, char const* hash, char const* padding,
                                         AKLObject** param);
  int (*createSignatureCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
  int (*createVerificationCtx)(AKLCryptFactory*, AKLObject* param, AKLObject** ctx);
};

/* The crypt-factory interface "ZYRAKL_1". */
typedef struct ZyrAklApi {
  int (*createCryptFactory)(AKLCryptFactory** factory, void* reserved1, void* reserved2);
} ZyrAklApi;

/* Filled by cryptolib_get_f_list; `release` frees it. */
typedef struct ZyrFunctionList ZyrFunctionList;
struct ZyrFunctionList {
  void (*release)(ZyrFunctionList*);
  int (*getInterface)(int flags, char const* name, void const** api);
  int (*releaseInterface)(void const* api);
  /* The text and module of a code of an interface (static texts). */
  int (*getErrorText)(int code, char const** text, char const** module);
};

/* The key-conversion interface "SEC_KEYCONVERT_1": PEM text (own certificate,
 * its chain up to a self-signed root, unencrypted private key) into a new
 * memory PSE. Codes: 0 success (the chain check and the verification answer
 * 1 for yes, 0 for no, naming the reason in the buffer), negative errors. */
#define ZYR_KC_NO_MEMORY ((int)0xa270000d)
#define ZYR_KC_NO_SUCH_CERTIFICATE ((int)0xa2700202)
#define ZYR_KC_ARGUMENT ((int)0xa2700001)
#define ZYR_KC_BAD_PEM ((int)0xa2700002)
#define ZYR_KC_NO_KEY ((int)0xa2700003)
#define ZYR_KC_NO_OWN_CERTIFICATE ((int)0xa2700004)
#define ZYR_KC_NOT_IMPORTED ((int)0xa2700005)
#define ZYR_KC_BUFFER_TOO_SMALL ((int)0xa2700006)
#define ZYR_KC_PSE ((int)0xa2700007)
typedef struct ZyrKeyConverter ZyrKeyConverter;
typedef struct ZyrKeyConverterOps {
  /* (text, length, 0, 0) */
  int (*importPEM)(ZyrKeyConverter*, char const* text, size_t length, int, int);
  /* 1 complete; 0 incomplete, the buffer names the missing issuer; *length in/out */
  int (*checkChainComplete)(ZyrKeyConverter*, char* buffer, unsigned int* length);
  /* null buffer: the size of the result text (positive); else 1 verified, 0 not */
  int (*verifyChain)(ZyrKeyConverter*, char* buffer, unsigned int* length);
  /* certificate `index` of the chain (0 the own one) as DER; null buffer: its size */
  int (*getChainCertificate)(ZyrKeyConverter*, unsigned int index, unsigned char* buffer, unsigned int* size);
  /* a new memory PSE with key, own certificate and chain; its name into the buffer */
  int (*exportToMemoryPSE)(ZyrKeyConverter*, char* name, unsigned int* length);
  void (*release)(ZyrKeyConverter*);
} ZyrKeyConverterOps;
struct ZyrKeyConverter {
  ZyrKeyConverterOps const* ops;
};
typedef struct ZyrKeyConvertApi {
  int (*createConverter)(ZyrKeyConverter** converter);
} ZyrKeyConvertApi;
/* The TLS layer (over OpenSSL's libssl). Entry points answer 1 for success
 * unless said otherwise; the reason of a failure is the TLS error
 * (SSL_API_get_last_error, SSL_API_print_error). */
typedef struct ZyrSslCtx ZyrSslCtx;
typedef struct ZyrSsl ZyrSsl;
typedef struct ZyrVhosts ZyrVhosts;
typedef struct ZyrBio ZyrBio;
typedef struct ZyrCipherSuite ZyrCipherSuite;
/* Certificates the peer sent: the peer's own first (aux_get_Certificate_n_from_Certificates, from 1). */
typedef struct ZyrCertificates ZyrCertificates;
typedef struct ZyrSniInfo {
  char const* name;
  size_t length;
} ZyrSniInfo;
typedef int (*ZyrVhostsCallback)(ZyrSsl* ssl, void* argument);

#define ZYR_BIO_MEMORY 1030     /* memory BIO */
#define ZYR_BIO_MEMORY_SSL 1035 /* memory BIO under an SSL object */
#define ZYR_SSL_CLIENT 2        /* SSL_set_type */
#define ZYR_SSL_SERVER 3
#define ZYR_VERIFY_NONE 0 /* verify modes */
#define ZYR_VERIFY_ASK 1  /* server: ask for a client certificate, verify one that comes */
#define ZYR_VERIFY_REQUIRE 3
#define ZYR_SSL_CTRL_SET_SNI 256 /* SSL_ctrl(ssl, 256, &length, name) */
/* SSL_check_last_io */
#define ZYR_IO_NONE 0
#define ZYR_IO_CONNECTION_LOST 1
#define ZYR_IO_CLOSE_NOTIFY 2
#define ZYR_IO_OTHER 3
#define ZYR_IO_WANT_READ 4
#define ZYR_IO_WANT_WRITE 5
#define ZYR_IO_PROTOCOL_ERROR 6
#define ZYR_IO_SYSTEM_ERROR 7
/* Version flags of SSL_CTX_set_protocol_version_flags; nothing below TLS 1.2 is offered. */
#define ZYR_TLS_VERSION_MAX 0x2
#define ZYR_TLS_BLIND_CA 0x10
#define ZYR_TLS_VERSION_SSL30 0x40
#define ZYR_TLS_VERSION_TLS10 0x80
#define ZYR_TLS_VERSION_TLS11 0x100
#define ZYR_TLS_VERSION_TLS12 0x200
/* SSL_get_sni_match_info kinds */
#define ZYR_SNI_OFF 0
#define ZYR_SNI_NO_NAME 1
#define ZYR_SNI_MATCH 2
#define ZYR_SNI_NO_MATCH 3
#define ZYR_SNI_DEFAULT 4
/* TLS error codes */
#define ZYR_TLS_ERR_NO_MEMORY 13
#define ZYR_TLS_ERR_ARGUMENT 0x20000501
#define ZYR_TLS_ERR_PSE 0x20000502
#define ZYR_TLS_ERR_SETTING 0x20000503
#define ZYR_TLS_ERR_HANDSHAKE 0x20000504
#define ZYR_TLS_ERR_IO 0x20000505
#define ZYR_TLS_ERR_VERIFY 0x2000051c              /* the peer's certificate did not verify */
#define ZYR_TLS_ERR_NO_PEER_CERTIFICATE 0x2000051d /* a required peer certificate is missing */

#ifdef __cplusplus
}
#endif

#endif
