/*
 * Defines the exceptions of the crypto layer as one tree under Exception, so a handler can catch a
 * single failure, a family or the whole layer. Constructors pass message, number, file and line
 * down to mion::exception, and a few classes add a field of their own. Local macros stamp out the
 * short classes and differ mainly in whether the class or the raiser picks the number. Classes
 * with a type id can be written to a stream and recreated empty; the others inherit the writer of
 * their nearest base that has one. The macros are undefined at the end, so new uses belong above
 * that.
 */
#pragma once

#include <cstdint>

#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception.hpp"

// Members of a class that is serialised under its own type id: store_type writes
// the type word and the end mark, the creator reads the end mark back and gives
// an empty object of the class.
#define QESA_CRYPTO_SERIALISABLE(id)                                                      \
 public:                                                                                  \
  static constexpr unsigned short type_id = id;                                           \
  void store_type(mion::basic_ostream<char, mion::char_traits<char>>& os) const override; \
  static mion::auto_ptr<mion::exception, mion::default_deleter> creator(                  \
      mion::basic_istream<char, mion::char_traits<char>>& is, mion::allocator& alloc);    \
  struct type_registrator {                                                               \
    type_registrator() noexcept;                                                          \
  };                                                                                      \
  static bool registered

namespace Crypto {

// Root of the crypto layer's exceptions: a mion::exception with a fixed number
// per class and the raiser's own message text ($name$ placeholders allowed).
class Exception : public mion::exception {
 public:
  // Each value is written out, so inserting a name does not renumber the ones after it. As an
  // unscoped enum inside the root class, its names can be used bare in derived constructors, which
  // is what the class macros below rely on, and they convert to the int that the constructors
  // take.
  enum ErrorCode : int {
    SSL_CONFIGURATION = 300001,
    OPENSSL_NOT_AVAILABLE = 300002,
    OPENSSL_NOT_AVAILABLE_GENERIC = 300003,
    MSCRYPTO_API_NOT_AVAILABLE = 300004,
    ZYR_CRYPTO_LIB_NOT_AVAILABLE = 300005,
    X509_STORE_NAME_UNKNOWN = 300006,
    X509_CREATE_STORE = 300007,
    X509_IMPORT_STORE = 300008,
    SSL_CREATE_FILTER = 300009,
    SSL_CREATE_CONTEXT = 300010,
    SSL_CREATE_CONTEXT_GENERIC = 300011,
    SSL_CREATE_ENGINE = 300012,
    SSL_HANDSHAKE = 300013,
    SSL_HANDSHAKE_GENERIC = 300014,
    SSL_CERTIFICATE_VALIDATION = 300015,
    // The numbering jumps here from 300015 to 301101, and it has further gaps below, so the values
    // cannot be treated as a dense range or as table indexes.
    INITIALIZATION = 301101,
    ROOT_KEY_STORE_RECORD_NOT_FOUND = 301103,
    ROOT_KEY_STORE_INVALID_FORMAT = 301104,
    BACKUP_READER_WRITER = 301105,
    CREDENTIAL_NOT_FOUND = 301107,
    USER_NOT_FOUND = 301108,
    CREDENTIAL_NOT_STORED = 301109,
    CREDENTIAL_NOT_UPDATED = 301110,
    CREDENTIAL_ALREADY_EXISTS = 301111,
    CREDENTIAL_NOT_DELETED = 301112,
    CREDENTIAL_DECRYPTION = 301113,
    CERTIFICATE_DOES_NOT_EXIST = 301114,
    CERTIFICATE_ALREADY_EXISTS = 301115,
    CERTIFICATE_DEFINITION_INVALID = 301116,
    CERTIFICATE_STORE_ENTRY_INCOMPLETE = 301117,
    CERTIFICATE_ASSIGNED_TO_PSE = 301118,
    SET_OWN_CERTIFICATE = 301119,
    SET_OWN_CERTIFICATE_MISSING_CERTIFICATE = 301120,
    SET_OWN_CERTIFICATE_INCOMPLETE_CHAIN = 301121,
    SET_OWN_CERTIFICATE_INVALID_CHAIN = 301122,
    SET_OWN_CERTIFICATE_DANGLING_CERTIFICATES = 301123,
    PSE_STORE_ALREADY_EXISTS = 301124,
    PSE_STORE_DOES_NOT_EXIST = 301125,
    PSE_STORE_DOES_NOT_CONTAIN_SUCH_CERTIFICATE = 301127,
    PSE_STORE_PURPOSE_DOES_NOT_EXIST = 301128,
    PSE_STORE_ALREADY_IN_USE_BY_OTHER_PURPOSE = 301129,
    PSE_STORE_BLOCKED_BY_INI_FILE = 301130,
    PSE_STORE_NOT_ASSIGNED_TO_SUCH_PURPOSE = 301131,
    ENCRYPTING_PRIVATE_KEY_FAILED = 301132,
    DECRYPTING_PRIVATE_KEY_FAILED = 301133,
    ADD_CERTIFICATE = 301134,
    CERTIFICATE_ALREADY_EXPIRED = 301135,
    MISSING_PRIVATE_KEY = 301136,
    PSE_STORE_NOT_ASSIGNED_TO_ANY_PURPOSE = 301137,
    ROOT_KEY_STORE_INVALID_MASTER_KEY = 301138,
    ROOT_KEY_METADATA_STORAGE = 301139,
    ENCRYPTION_FAILED = 301141,
    DECRYPTION_FAILED = 301142,
    ENCRYPTION_KEY = 301143,
    FAILED_TO_CHECK_TABLE_EXISTENCE = 301144,
    FAILED_TO_CREATE_TABLE = 301145,
    FAILED_TO_DROP_TABLE = 301146,
    FAILED_TO_INSERT_INTO_TABLE = 301147,
    FAILED_TO_SELECT_FROM_TABLE = 301148,
    FAILED_TO_DELETE_FROM_TABLE = 301149,
    ENTRY_NOT_FOUND = 301151,
    ROOT_KEY_STORE_RECORD_EXISTS = 301152,
    ROOT_KEY_STORE_PROPAGATION = 301153,
    // This and the next name are the two ends of a range. The numbers 301171 to 301174 between
    // them have no names of their own, so code that meets one has to compare against both bounds.
    RSA_PADDING_FIRST = 301170,
    RSA_PADDING_LAST = 301175,
    PURPOSE_OBJECT_DOES_NOT_EXIST = 301179,
    OBJECT_ALREADY_IN_USE_BY_OTHER_PSE_STORE = 301180,
    INVALID_HOSTNAME = 301181,
    PSE_STORE_HAS_NO_OTHER_OBJECTS = 301182,
    PSE_STORE_HAS_NO_OTHER_HOSTS = 301183,
    // No class in this header is tied to this number; it reaches an exception only through a
    // constructor that lets the raiser pass the number.
    ONLY_VALID_FOR_VKST = 301184,
    SET_OWN_CERTIFICATE_EXPIRED_CHAIN = 301193,
    UNSET_OWN_CERTIFICATE = 301194,
    CLIENT_PKI_ENABLED = 301196,
    CLIENT_PKI_DISABLED = 301197,
    CLIENT_PKI_CREATING_ROOT_CA = 301198,
    CLIENT_PKI_WRITING_ROOT_CA = 301199,
    CLIENT_PKI_CREATING_CERTIFICATES = 301200,
    CLIENT_PKI_DROPPING_ROOT_CA = 301201,
    RSA_202 = 301202,
    RSA_203 = 301203
  };

  // The stream creator needs this: it builds the object first and has no message or number to give
  // it.
  Exception() noexcept = default;
  // The caller pointer is handed on untouched. SSLException uses the same parameter to pass a
  // marker value instead of an address, so it must not be assumed to point at code.
  Exception(char const* message, int number, char const* file, int line, void const* caller = nullptr) noexcept
      : mion::exception(file, line, number, message, caller) {}
  // Explicit, so a foreign exception becomes a crypto one only where the code says so. The wrapper
  // classes further down are built on this.
  explicit Exception(mion::exception const& other) noexcept : mion::exception(other) {}
  // Here *this has the static type Exception. A derived class that does not override this method
  // runs this same body, so classes that must pass their own type to mion::do_throw repeat the
  // override.
  [[noreturn]] void do_throw() override { mion::do_throw(*this); }

  // Ids must differ between registered classes, because the id alone selects the creator; this
  // header uses 200 to 204. The macro opens a public section, so members placed after it are
  // public until another access specifier appears.
  QESA_CRYPTO_SERIALISABLE(200);
};

// A class with a fixed number and the (message, file, line) constructor on a
// base with (message, number, file, line).
#define QESA_CRYPTO_FIXED_EXCEPTION(cls, base, number)                                                   \
  class cls : public base {                                                                              \
   public:                                                                                               \
    cls() noexcept = default;                                                                            \
    cls(char const* message, char const* file, int line) noexcept : base(message, number, file, line) {} \
  }

// The class name and the name of its number differ: it carries 300005,
// ZYR_CRYPTO_LIB_NOT_AVAILABLE. The raiser supplies only the text and the position.
class CryptoLibInvalidException : public Exception {
 public:
  CryptoLibInvalidException() noexcept = default;
  CryptoLibInvalidException(char const* message, char const* file, int line) noexcept
      : Exception(message, ZYR_CRYPTO_LIB_NOT_AVAILABLE, file, line) {}
};

// Carries two codes: the number chosen by the raiser and the code of the SSL library. It has no
// type id of its own, so a stream records it as id 200 and it comes back as a plain Exception
// without the library code.
class SSLException : public Exception {
 public:
  // A library code of 0 is not among the codes that isServerError excludes, so an object built
  // this way reports true there.
  SSLException() noexcept : m_LibraryError(0) {}
  // suppressStackTrace: the raiser asks that no stack trace be taken for this failure.
  SSLException(char const* message, int number, char const* file, int line, std::int32_t libraryError,
               bool suppressStackTrace = false) noexcept
      : Exception(message, number, file, line,
                  suppressStackTrace ? mion::exception::CALLER_SUPPRESS_STACK_TRACE : nullptr),
        m_LibraryError(libraryError) {}
  // Repeated from the base so that mion::do_throw receives an SSLException and the library code
  // stays with the thrown object.
  [[noreturn]] void do_throw() override { mion::do_throw(*this); }
  // False for the library errors that describe a failure on this side.
  bool isServerError() const;
  // Returned signed, as it was given; isServerError converts it to unsigned before comparing it
  // with its hexadecimal ranges.
  std::int32_t getLibraryError() const { return m_LibraryError; }

 private:
  std::int32_t m_LibraryError = 0;
};

// Base for failures of the root key store. It adds the store's own error code to the number of the
// exception, and a handler for this type also catches the record, format, master key and
// propagation classes derived from it below.
class RootKeyStoreException : public Exception {
 public:
  RootKeyStoreException() noexcept : m_VkstErrorCode(0) {}
  // Unlike in Exception, caller has no default here, so each raiser and each derived constructor
  // has to decide what to pass.
  RootKeyStoreException(char const* message, int number, char const* file, int line, void const* caller,
                        std::int32_t storeErrorCode) noexcept
      : Exception(message, number, file, line, caller), m_VkstErrorCode(storeErrorCode) {}
  // Overridden so that the static type, and with it the store error code, is kept when throwing.
  [[noreturn]] void do_throw() override { mion::do_throw(*this); }
  std::int32_t getVkstErrorCode() const { return m_VkstErrorCode; }

  // Only the type travels through a stream, so an object read back has store error code 0 whatever
  // the original held.
  QESA_CRYPTO_SERIALISABLE(201);

 private:
  // Holds 0 in a default-built object and -1 in the classes that have no store code to report;
  // other values come from the raiser.
  std::int32_t m_VkstErrorCode = 0;
};

// For store failures that must be recognisable after a stream round trip. Each class gets its own
// id and its own do_throw. A new use also needs its members defined and its registrator called in
// the source file; without the first it does not link, and without the second its creator is not
// registered at load time.
#define QESA_CRYPTO_ROOT_KEY_STORE_EXCEPTION(cls, number, id)                                                      \
  class cls : public RootKeyStoreException {                                                                       \
   public:                                                                                                         \
    cls() noexcept = default;                                                                                      \
    cls(char const* message, char const* file, int line, void const* caller, std::int32_t storeErrorCode) noexcept \
        : RootKeyStoreException(message, number, file, line, caller, storeErrorCode) {}                            \
    [[noreturn]] void do_throw() override { mion::do_throw(*this); }                                               \
    QESA_CRYPTO_SERIALISABLE(id);                                                                                  \
  }

// Carries number 301103 and type id 202. The two are unrelated: the number is what the exception
// reports, while the id only picks the creator when a stream is read.
QESA_CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreRecordNotFoundException, ROOT_KEY_STORE_RECORD_NOT_FOUND, 202);
QESA_CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidFormatException, ROOT_KEY_STORE_INVALID_FORMAT, 203);
// Takes the last id in use here, so a further serialised class needs one that is free among all
// registered types, not just in this header.
QESA_CRYPTO_ROOT_KEY_STORE_EXCEPTION(RootKeyStoreInvalidMasterKeyException, ROOT_KEY_STORE_INVALID_MASTER_KEY, 204);

// For store failures without a store error code: -1 is passed in its place. These classes have
// neither an id nor a do_throw of their own, so they use those of RootKeyStoreException and are
// written to a stream as id 201.
#define QESA_CRYPTO_ROOT_KEY_STORE_FIXED_CODE_EXCEPTION(cls, number)                            \
  class cls : public RootKeyStoreException {                                                    \
   public:                                                                                      \
    cls() noexcept = default;                                                                   \
    cls(char const* message, char const* file, int line, void const* caller = nullptr) noexcept \
        : RootKeyStoreException(message, number, file, line, caller, -1) {}                     \
  }

// Raising this gives number 301152 and a getVkstErrorCode of -1. After a stream round trip it is a
// RootKeyStoreException with code 0.
QESA_CRYPTO_ROOT_KEY_STORE_FIXED_CODE_EXCEPTION(RootKeyStoreRecordExistsException, ROOT_KEY_STORE_RECORD_EXISTS);
QESA_CRYPTO_ROOT_KEY_STORE_FIXED_CODE_EXCEPTION(RootKeyStorePropagationException, ROOT_KEY_STORE_PROPAGATION);

// Derives straight from Exception, so a handler for RootKeyStoreException does not catch it
// despite the similar name.
QESA_CRYPTO_FIXED_EXCEPTION(RootKeyMetadataStorageException, Exception, ROOT_KEY_METADATA_STORAGE);

// Written out by hand because it accepts a caller pointer, which the fixed-number macro does not
// offer.
class InitializationException : public Exception {
 public:
  InitializationException() noexcept = default;
  InitializationException(char const* message, char const* file, int line, void const* caller = nullptr) noexcept
      : Exception(message, INITIALIZATION, file, line, caller) {}
};

QESA_CRYPTO_FIXED_EXCEPTION(BackupReaderWriterException, Exception, BACKUP_READER_WRITER);

// Wrappers that keep another exception's number and chain.
class AppDataEncryptionException : public Exception {
 public:
  AppDataEncryptionException() noexcept = default;
  // There is no ErrorCode for this class: the number it reports is that of the wrapped exception,
  // so handlers should tell it apart by type and not by number.
  explicit AppDataEncryptionException(mion::exception const& other) noexcept : Exception(other) {}
};

// Being the narrower type, it has to be caught before AppDataEncryptionException, or the handler
// for the base takes it first.
class AppDataEncryptionKeyNotFoundException : public AppDataEncryptionException {
 public:
  AppDataEncryptionKeyNotFoundException() noexcept = default;
  explicit AppDataEncryptionKeyNotFoundException(mion::exception const& other) noexcept
      : AppDataEncryptionException(other) {}
};

// Family bases whose constructor takes (message, number, file, line).
#define QESA_CRYPTO_FAMILY_BASE(cls)                                          \
  class cls : public Exception {                                              \
   public:                                                                    \
    cls() noexcept = default;                                                 \
    cls(char const* message, int number, char const* file, int line) noexcept \
        : Exception(message, number, file, line) {}                           \
  }

// Base of the credential errors. Raised directly, it takes its number from the raiser; the classes
// below fix theirs. It must stand before them, since a base class has to be complete when it is
// derived from.
QESA_CRYPTO_FAMILY_BASE(CredentialStoreException);
// The pattern for the fixed classes: the raiser gives message, file and line, this constructor
// inserts 301107 as the second argument for CredentialStoreException, and that one hands all four
// on to Exception.
QESA_CRYPTO_FIXED_EXCEPTION(CredentialNotFoundException, CredentialStoreException, CREDENTIAL_NOT_FOUND);
QESA_CRYPTO_FIXED_EXCEPTION(UserNotFoundException, CredentialStoreException, USER_NOT_FOUND);
QESA_CRYPTO_FIXED_EXCEPTION(CredentialNotStoredException, CredentialStoreException, CREDENTIAL_NOT_STORED);
QESA_CRYPTO_FIXED_EXCEPTION(CredentialNotUpdatedException, CredentialStoreException, CREDENTIAL_NOT_UPDATED);
QESA_CRYPTO_FIXED_EXCEPTION(CredentialAlreadyExistsException, CredentialStoreException, CREDENTIAL_ALREADY_EXISTS);
QESA_CRYPTO_FIXED_EXCEPTION(CredentialNotDeletedException, CredentialStoreException, CREDENTIAL_NOT_DELETED);
// Belongs to the credential family; DecryptionFailedException further down is a separate type
// under SqlSecureStoreException, so catching one does not cover the other.
QESA_CRYPTO_FIXED_EXCEPTION(CredentialDecryptionException, CredentialStoreException, CREDENTIAL_DECRYPTION);

// Common base of the certificate, PSE store and own-certificate errors below. Catching it covers
// them all, but not the ClientPKI classes, which have a base of their own.
QESA_CRYPTO_FAMILY_BASE(CertificateAdministrationException);

// Can be raised with a text or with a certificate ID. The ID only goes into the message arguments;
// there is no getter for it, unlike in CertificateAlreadyExistsException.
class CertificateDoesNotExistException : public CertificateAdministrationException {
 public:
  CertificateDoesNotExistException() noexcept = default;
  // The type of the first argument chooses between this and the ID constructor. A literal 0
  // converts equally well to a pointer and to an integer and does not compile, so write 0ULL for
  // an ID.
  CertificateDoesNotExistException(char const* message, char const* file, int line) noexcept
      : CertificateAdministrationException(message, CERTIFICATE_DOES_NOT_EXIST, file, line) {}
  // "Certificate with ID <id> does not exist"
  CertificateDoesNotExistException(unsigned long long certificateId, char const* file, int line) noexcept;
};

// Keeps the ID as a field so that a handler can go on with the existing certificate without
// parsing the text.
class CertificateAlreadyExistsException : public CertificateAdministrationException {
 public:
  CertificateAlreadyExistsException() noexcept = default;
  // The ID is stored but not added to the message, so a raiser who wants it in the text has to put
  // it there.
  CertificateAlreadyExistsException(char const* message, unsigned long long certificateId, char const* file,
                                    int line) noexcept
      : CertificateAdministrationException(message, CERTIFICATE_ALREADY_EXISTS, file, line),
        m_CertificateId(certificateId) {}
  // Gives 0 for a default-built object, which cannot be told apart from an ID of 0 that was passed
  // in.
  unsigned long long getCertificateId() const { return m_CertificateId; }

 private:
  unsigned long long m_CertificateId = 0;
};

QESA_CRYPTO_FIXED_EXCEPTION(CertificateDefinitionInvalidException, CertificateAdministrationException,
                            CERTIFICATE_DEFINITION_INVALID);
QESA_CRYPTO_FIXED_EXCEPTION(CertificateStoreEntryIncompleteException, CertificateAdministrationException,
                            CERTIFICATE_STORE_ENTRY_INCOMPLETE);
QESA_CRYPTO_FIXED_EXCEPTION(CertificateAssignedToPSEException, CertificateAdministrationException,
                            CERTIFICATE_ASSIGNED_TO_PSE);
// The set-own-certificate classes all derive from the administration base.
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateException, CertificateAdministrationException, SET_OWN_CERTIFICATE);
// A sibling of SetOwnCertificateException and not a child, so a handler for that class misses this
// one and the other specific causes below. Catch each by name, or the administration base.
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateMissingCertificateException, CertificateAdministrationException,
                            SET_OWN_CERTIFICATE_MISSING_CERTIFICATE);
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateIncompleteChainException, CertificateAdministrationException,
                            SET_OWN_CERTIFICATE_INCOMPLETE_CHAIN);
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateInvalidChainException, CertificateAdministrationException,
                            SET_OWN_CERTIFICATE_INVALID_CHAIN);
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateDanglingCertificatesException, CertificateAdministrationException,
                            SET_OWN_CERTIFICATE_DANGLING_CERTIFICATES);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreAlreadyExistsException, CertificateAdministrationException,
                            PSE_STORE_ALREADY_EXISTS);

// There is no constructor with a free text here. A string as first argument is taken as the store
// name and placed in the fixed sentence, so passing a whole message would nest it inside that
// sentence.
class PSEStoreDoesNotExistException : public CertificateAdministrationException {
 public:
  PSEStoreDoesNotExistException() noexcept = default;
  // "No PSE store entry with name <name> found"
  PSEStoreDoesNotExistException(char const* storeName, char const* file, int line) noexcept;
  // "No PSE store entry with ID <id> found"
  PSEStoreDoesNotExistException(unsigned long long storeId, char const* file, int line) noexcept;
};

// Number 301127; the value 301126 before it is not in use in the enum.
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreDoesNotContainSuchCertificateException, CertificateAdministrationException,
                            PSE_STORE_DOES_NOT_CONTAIN_SUCH_CERTIFICATE);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStorePurposeDoesNotExistsException, CertificateAdministrationException,
                            PSE_STORE_PURPOSE_DOES_NOT_EXIST);
// Concerns a store that already serves another purpose; ObjectAlreadyInUseByOtherPSEStoreException
// below is the opposite direction, with an object held by another store.
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreAlreadyInUseByOtherPurposeException, CertificateAdministrationException,
                            PSE_STORE_ALREADY_IN_USE_BY_OTHER_PURPOSE);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreBlockedByIniFileException, CertificateAdministrationException,
                            PSE_STORE_BLOCKED_BY_INI_FILE);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreNotAssignedToSuchPurposeException, CertificateAdministrationException,
                            PSE_STORE_NOT_ASSIGNED_TO_SUCH_PURPOSE);
QESA_CRYPTO_FIXED_EXCEPTION(EncryptingPrivateKeyFailedException, CertificateAdministrationException,
                            ENCRYPTING_PRIVATE_KEY_FAILED);
QESA_CRYPTO_FIXED_EXCEPTION(DecryptingPrivateKeyFailedException, CertificateAdministrationException,
                            DECRYPTING_PRIVATE_KEY_FAILED);
QESA_CRYPTO_FIXED_EXCEPTION(AddCertificateException, CertificateAdministrationException, ADD_CERTIFICATE);
QESA_CRYPTO_FIXED_EXCEPTION(CertificateAlreadyExpiredException, CertificateAdministrationException,
                            CERTIFICATE_ALREADY_EXPIRED);
QESA_CRYPTO_FIXED_EXCEPTION(MissingPrivateKeyException, CertificateAdministrationException, MISSING_PRIVATE_KEY);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreNotAssignedToAnyPurposeException, CertificateAdministrationException,
                            PSE_STORE_NOT_ASSIGNED_TO_ANY_PURPOSE);
QESA_CRYPTO_FIXED_EXCEPTION(PurposeObjectDoesNotExistException, CertificateAdministrationException,
                            PURPOSE_OBJECT_DOES_NOT_EXIST);
QESA_CRYPTO_FIXED_EXCEPTION(ObjectAlreadyInUseByOtherPSEStoreException, CertificateAdministrationException,
                            OBJECT_ALREADY_IN_USE_BY_OTHER_PSE_STORE);
QESA_CRYPTO_FIXED_EXCEPTION(InvalidHostnameException, CertificateAdministrationException, INVALID_HOSTNAME);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreHasNoOtherObjectsException, CertificateAdministrationException,
                            PSE_STORE_HAS_NO_OTHER_OBJECTS);
QESA_CRYPTO_FIXED_EXCEPTION(PSEStoreHasNoOtherHostsException, CertificateAdministrationException,
                            PSE_STORE_HAS_NO_OTHER_HOSTS);
// Stands apart from the other own-certificate classes because its number, 301193, is outside their
// run of 301119 to 301123. Code that tests that range of numbers does not include it.
QESA_CRYPTO_FIXED_EXCEPTION(SetOwnCertificateExpiredChainException, CertificateAdministrationException,
                            SET_OWN_CERTIFICATE_EXPIRED_CHAIN);
QESA_CRYPTO_FIXED_EXCEPTION(UnsetOwnCertificateException, CertificateAdministrationException, UNSET_OWN_CERTIFICATE);

// Base of the client PKI errors, whose fixed numbers run from 301196 to 301201. It derives from
// Exception directly, so certificate administration handlers do not see these.
QESA_CRYPTO_FAMILY_BASE(ClientPKIException);
// Enabled and disabled are separate types, so a handler can tell the two states apart without
// looking at the number.
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKIEnabledException, ClientPKIException, CLIENT_PKI_ENABLED);
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKIDisabledException, ClientPKIException, CLIENT_PKI_DISABLED);
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKICreatingRootCAException, ClientPKIException, CLIENT_PKI_CREATING_ROOT_CA);
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKIWritingRootCAException, ClientPKIException, CLIENT_PKI_WRITING_ROOT_CA);
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKICreatingCertificatesException, ClientPKIException,
                            CLIENT_PKI_CREATING_CERTIFICATES);
QESA_CRYPTO_FIXED_EXCEPTION(ClientPKIDroppingRootCAException, ClientPKIException, CLIENT_PKI_DROPPING_ROOT_CA);

// Base of the errors of the SQL secure store, both for its cryptography and for its table access.
// A raiser with a number that has no class can use it directly.
QESA_CRYPTO_FAMILY_BASE(SqlSecureStoreException);
// Despite the general name this is an SQL secure store error, so encryption failures raised
// through other classes are not caught by it.
QESA_CRYPTO_FIXED_EXCEPTION(EncryptionFailedException, SqlSecureStoreException, ENCRYPTION_FAILED);
QESA_CRYPTO_FIXED_EXCEPTION(DecryptionFailedException, SqlSecureStoreException, DECRYPTION_FAILED);
QESA_CRYPTO_FIXED_EXCEPTION(EncryptionKeyException, SqlSecureStoreException, ENCRYPTION_KEY);
// From here to the delete class there is one type per table operation, numbered 301144 to 301149,
// so a handler can tell which step failed by type alone.
QESA_CRYPTO_FIXED_EXCEPTION(FailedToCheckTableExistenceException, SqlSecureStoreException,
                            FAILED_TO_CHECK_TABLE_EXISTENCE);
QESA_CRYPTO_FIXED_EXCEPTION(FailedToCreateTableException, SqlSecureStoreException, FAILED_TO_CREATE_TABLE);
QESA_CRYPTO_FIXED_EXCEPTION(FailedToDropTableException, SqlSecureStoreException, FAILED_TO_DROP_TABLE);
QESA_CRYPTO_FIXED_EXCEPTION(FailedToInsertIntoTableException, SqlSecureStoreException, FAILED_TO_INSERT_INTO_TABLE);
QESA_CRYPTO_FIXED_EXCEPTION(FailedToSelectFromTableException, SqlSecureStoreException, FAILED_TO_SELECT_FROM_TABLE);
QESA_CRYPTO_FIXED_EXCEPTION(FailedToDeleteFromTableException, SqlSecureStoreException, FAILED_TO_DELETE_FROM_TABLE);
// Number 301151, not 301150: the run of table errors ends at 301149 and one value is left out.
QESA_CRYPTO_FIXED_EXCEPTION(EntryNotFoundException, SqlSecureStoreException, ENTRY_NOT_FOUND);

// Classes whose constructor takes (message, file, line, number).
#define QESA_CRYPTO_NUMBER_LAST_EXCEPTION(cls)                                \
  class cls : public Exception {                                              \
   public:                                                                    \
    cls() noexcept = default;                                                 \
    cls(char const* message, char const* file, int line, int number) noexcept \
        : Exception(message, number, file, line) {}                           \
  }

// In this group the number comes last, next to the line. Both are int, so exchanging them still
// compiles and would report the line as the error number. In the family bases the same mix-up is
// refused, because the file name stands between the two.
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RootKeyManagerKeyException);
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RootKeyManagerKeyStoreException);
// The two RootKeysBackup classes below do not derive from this one, so a handler for it catches
// neither a wrong pass phrase nor a wrong checksum.
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RootKeysBackupException);
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RootKeysBackupInvalidPassPhraseException);
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RootKeysBackupInvalidChecksumException);
// Fixes no number, so the raiser has to pass one; no class in this header is bound to any of the
// RSA numbers in ErrorCode.
QESA_CRYPTO_NUMBER_LAST_EXCEPTION(RsaEncryptionException);

#undef QESA_CRYPTO_FIXED_EXCEPTION
#undef QESA_CRYPTO_ROOT_KEY_STORE_EXCEPTION
#undef QESA_CRYPTO_ROOT_KEY_STORE_FIXED_CODE_EXCEPTION
#undef QESA_CRYPTO_FAMILY_BASE
#undef QESA_CRYPTO_NUMBER_LAST_EXCEPTION
#undef QESA_CRYPTO_SERIALISABLE

}  // namespace Crypto
