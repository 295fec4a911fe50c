/*
 * Holds the out-of-line parts of the crypto exceptions: the sorting of SSL library codes, the
 * constructors that put a value into a fixed text, and the stream support. On writing, store_type
 * puts down a type word and an end mark. On reading, the creator registered for that type id
 * checks the mark and builds an empty object. Registration happens while this file's static
 * objects are initialised.
 */
#include "Crypto/Shared/Common/Exception.hpp"

#include <cstdint>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/ostream.hpp"

namespace Crypto {

// Works by exclusion: the listed codes give false and whatever is left gives true, including 0 and
// codes not known here.
bool SSLException::isServerError() const {
  std::uint32_t const e = static_cast<std::uint32_t>(m_LibraryError);
  auto in = [e](std::uint32_t low, std::uint32_t high) { return e >= low && e <= high; };
  if (e == 0x20000100 || e == 0x20000101 || e == 0x20000200 || e == 0x20000201) return false;
  // One code inside the range is exempt: 0x2000030C gives false, but 0x2000030D falls through to
  // true.
  if (in(0x20000300, 0x20000313) && e != 0x2000030D) return false;
  if (in(0x20000420, 0x20000423)) return false;
  if (e == 0x20000504 || in(0x20000512, 0x2000051E)) return false;
  if (e == 0x20001000 || e == 0x20001010 || in(0x20001020, 0x20001022) || e == 0x20001030 ||
      in(0x20001040, 0x20001049) || e == 0x20001050 || e == 0x20001051 || e == 0x20001060 || e == 0x20001070 ||
      e == 0x20001071 || e == 0x20001080 || e == 0x20001090 || e == 0x20001100 || e == 0x20001101 ||
      in(0x20001111, 0x20001116))
    return false;
  return true;
}

// The value is attached as a named argument that matches the placeholder, so ID 42 reads
// "Certificate with ID 42 does not exist". The two names must stay equal.
CertificateDoesNotExistException::CertificateDoesNotExistException(unsigned long long certificateId, char const* file,
                                                                   int line) noexcept
    : CertificateAdministrationException("Certificate with ID $certID$ does not exist", CERTIFICATE_DOES_NOT_EXIST,
                                         file, line) {
  *this << mion::message_argument<unsigned long long>("certID", certificateId);
}

PSEStoreDoesNotExistException::PSEStoreDoesNotExistException(char const* storeName, char const* file, int line) noexcept
    : CertificateAdministrationException("No PSE store entry with name $pseStoreName$ found", PSE_STORE_DOES_NOT_EXIST,
                                         file, line) {
  *this << mion::msgarg_text("pseStoreName", storeName);
}

PSEStoreDoesNotExistException::PSEStoreDoesNotExistException(unsigned long long storeId, char const* file,
                                                             int line) noexcept
    : CertificateAdministrationException("No PSE store entry with ID $pseStoreID$ found", PSE_STORE_DOES_NOT_EXIST,
                                         file, line) {
  *this << mion::message_argument<unsigned long long>("pseStoreID", storeId);
}

// ---- serialised types ----

namespace {

using OStream = mion::basic_ostream<char, mion::char_traits<char>>;
using IStream = mion::basic_istream<char, mion::char_traits<char>>;
using Created = mion::auto_ptr<mion::exception, mion::default_deleter>;

// Nothing is created unless the end mark is right.
template <class T>
Created createEmpty(IStream& is, mion::allocator& alloc) {
  // Reading starts at the end mark, so the type word must already have been consumed from the
  // stream.
  std::uint32_t const word = mion::exception::read_int(is);
  if (word != mion::EXCEPTION_END_MARK) {
    mion::runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_MEM_ERROR());
    e << mion::message_argument<std::uint32_t>("CURRENT", word)
      << mion::message_argument<std::uint32_t>("EXPECT", mion::EXCEPTION_END_MARK);
    mion::tThrow(e);
  }
  Created result;
  // Memory comes from the given allocator and result becomes the owner. The default constructor is
  // used, so message, number and extra fields are not restored.
  new (mion::auto_ptr_mem_ref(result), alloc, sizeof(T)) T();
  return result;
}

}  // namespace

// The flag has a constant initial value, so it is ready before any registrator runs, whatever the
// order of static initialisation. It makes repeated registrator objects harmless. The id written
// in store_type and the id registered are the same type_id, which is what ties a stored word to
// its creator.
#define QESA_CRYPTO_SERIAL_MEMBERS(cls)                         \
  bool cls::registered = false;                                 \
  cls::type_registrator::type_registrator() noexcept {          \
    if (registered) return;                                     \
    registered = true;                                          \
    mion::register_exception_type(cls::type_id, &cls::creator); \
  }                                                             \
  void cls::store_type(OStream& os) const {                     \
    write_int(os, mion::EXCEPTION_TYPE_WORD + cls::type_id);    \
    write_int(os, mion::EXCEPTION_END_MARK);                    \
  }                                                             \
  Created cls::creator(IStream& is, mion::allocator& alloc) { return createEmpty<cls>(is, alloc); }

// A class listed here needs the serialisable macro in its header, and a line in the registration
// struct below to be registered at load time.
QESA_CRYPTO_SERIAL_MEMBERS(Exception)
QESA_CRYPTO_SERIAL_MEMBERS(RootKeyStoreException)
QESA_CRYPTO_SERIAL_MEMBERS(RootKeyStoreRecordNotFoundException)
QESA_CRYPTO_SERIAL_MEMBERS(RootKeyStoreInvalidFormatException)
QESA_CRYPTO_SERIAL_MEMBERS(RootKeyStoreInvalidMasterKeyException)

#undef QESA_CRYPTO_SERIAL_MEMBERS

namespace {

// Load-time registration; each class's registrator runs at most once.
struct RegisterCryptoExceptionTypes {
  RegisterCryptoExceptionTypes() noexcept {
    // Creates a temporary whose constructor does the registering; the object itself holds nothing.
    Exception::type_registrator();
    RootKeyStoreRecordNotFoundException::type_registrator();
    RootKeyStoreException::type_registrator();
    RootKeyStoreInvalidFormatException::type_registrator();
    RootKeyStoreInvalidMasterKeyException::type_registrator();
  }
} const s_registerCryptoExceptionTypes;

}  // namespace

}  // namespace Crypto
