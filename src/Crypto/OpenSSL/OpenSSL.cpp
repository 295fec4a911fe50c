#include "Crypto/OpenSSL/OpenSSL.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <new>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

namespace Crypto {
namespace Provider {

namespace {

constexpr unsigned int OPENSSL_LOCK_COMPONENT = 6;
constexpr unsigned long OPENSSL_REASON_MALLOC_FAILURE = ERR_R_MALLOC_FAILURE;  // 3.0 reason, not the 1.1 number

alignas(Synchronization::Mutex) unsigned char s_initMutexSpace[sizeof(Synchronization::Mutex)];
Synchronization::Mutex* s_initMutex = nullptr;
bool s_initMutexMade = false;

void createInitMutex(void*) {
  mion::qesa_component const component(OPENSSL_LOCK_COMPONENT);
  s_initMutex = new (s_initMutexSpace) Synchronization::Mutex("Crypto/Shared/Provider/OpenSSL", component);
}

Synchronization::Mutex& initMutex() {
  Execution::runOnceUnchecked(&createInitMutex, nullptr, s_initMutexMade);
  return *s_initMutex;
}

char const* const LOAD_FAILED = "Cannot load libssl.so or libssl.so.*";
char const* const UNRESOLVED = "Unresolved symbol";

}  // namespace

OpenSSL* OpenSSL::s_pCryptoLib = nullptr;

char const* const OpenSSL::LIBSSL_NAMES[] = {"libssl.so.3", "libssl.so.1.1", "libssl.so", nullptr};

OpenSSL::OpenSSL(mion::allocator& allocator)
    : m_Functions(),
      m_Handle(nullptr),
      m_Loaded(false),
      m_SSLLibName(allocator),
      m_LoadError(nullptr),
      m_DlError(nullptr) {}

OpenSSL& OpenSSL::getInstance() {
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(initMutex());
  if (s_pCryptoLib == nullptr) {
    mion::allocator& allocator = Crypto::getAllocator();
    void* memory = allocator.allocate(sizeof(OpenSSL));
    s_pCryptoLib = new (memory) OpenSSL(allocator);  // lives for the process
    s_pCryptoLib->tryLoad();
  } else if (!s_pCryptoLib->m_Loaded) {
    s_pCryptoLib->tryLoad();
  }
  return *s_pCryptoLib;
}

bool OpenSSL::tryLoad() {
  if (m_Loaded) return false;
  for (char const* const* name = LIBSSL_NAMES; *name != nullptr; ++name) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Try to load OpenSSL from: " << *name);
    if (load(*name)) return true;
  }
  return false;
}

void OpenSSL::closeHandle() {
  if (m_Handle != nullptr) {
    ::dlclose(m_Handle);
    m_Handle = nullptr;
  }
  m_Functions = Functions();
}

void* OpenSSL::getProcAddress(char const* name, bool& found, bool traceAsError) {
  void* address = ::dlsym(m_Handle, name);
  if (address == nullptr) {
    m_LoadError = UNRESOLVED;
    found = false;
    if (traceAsError)
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Function " << name << " not found");
    else
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Function " << name << " not found");
    (void)::dlerror();
  }
  return address;
}

bool OpenSSL::load(char const* path) {
  if (m_Loaded) return true;
  closeHandle();
  m_LoadError = nullptr;
  m_DlError = nullptr;
  m_SSLLibName.assign(path);
  m_Handle = ::dlopen(path, RTLD_NOW);
  if (m_Handle == nullptr) {
    m_LoadError = LOAD_FAILED;
    m_DlError = ::dlerror();
    return false;
  }
  // Only the 1.1 generation and later is spoken to; its probe decides.
  bool probe = true;
  void* init = getProcAddress("OPENSSL_init_ssl", probe, false);
  if (!probe) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "PRE openssl 1.1.0 api detected");
    return false;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "openssl 1.1.0 api detected");
  bool allRequired = true;
  // Every name is looked up, so the trace lists each missing one.
#define QESA_OPENSSL_BIND(name, need)                                                                                 \
  {                                                                                                                   \
    bool found = true;                                                                                                \
    void* address = getProcAddress(#name, found, true);                                                               \
    m_Functions.name = reinterpret_cast<decltype(&::name)>(address);                                                  \
    if (!found && need == 1) allRequired = false;                                                                     \
    if (!found && need == 0) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "optional function " #name " not available"); \
  }
  constexpr int REQUIRED = 1;
  constexpr int OPTIONAL = 0;
  QESA_OPENSSL_FUNCTIONS(QESA_OPENSSL_BIND)
#undef QESA_OPENSSL_BIND
  (void)REQUIRED;
  (void)OPTIONAL;
  if (!allRequired) return false;
  m_LoadError = nullptr;
  reinterpret_cast<decltype(&::OPENSSL_init_ssl)>(init)(0, nullptr);
  m_Loaded = true;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "loading of openssl complete: " << getVersion());
  return true;
}

char const* OpenSSL::getVersion() const { return m_Loaded ? m_Functions.OpenSSL_version(OPENSSL_VERSION) : nullptr; }

unsigned long OpenSSL::getErrorDescription(mion::basic_string<char>& text) const {
  text.clear();
  char const* file = nullptr;
  int line = 0;
  char const* data = nullptr;
  int flags = 0;
  unsigned long const first = m_Functions.ERR_get_error_all(&file, &line, nullptr, &data, &flags);
  for (unsigned long code = first; code != 0;
       code = m_Functions.ERR_get_error_all(&file, &line, nullptr, &data, &flags)) {
    char number[32];
    text.assign("error code: ");
    std::snprintf(number, sizeof(number), "%lu", code);
    text.append(number);
    text.append(", file:");
    text.append(file != nullptr ? file : "");
    text.append(", line:");
    std::snprintf(number, sizeof(number), "%d", line);
    text.append(number);
    text.append(" - ");
    if (data != nullptr && (flags & ERR_TXT_STRING) != 0) {
      text.append(data);
    } else {
      char reason[256];
      m_Functions.ERR_error_string_n(code, reason, sizeof(reason));
      text.append(reason);
    }
    text.append("\n");
  }
  return first;
}

void OpenSSL::throwForBadAlloc(unsigned long code, char const* file, int line) const {
  if (code != 0 && ERR_GET_REASON(code) == OPENSSL_REASON_MALLOC_FAILURE) {
    mion::bad_alloc e(file, line);
    mion::tThrow(e);
  }
}

void OpenSSL::throwLibError(char const* method, char const* file, int line) const {
  mion::basic_string<char> text(Crypto::getAllocator());
  unsigned long const code = getErrorDescription(text);
  throwForBadAlloc(code, file, line);
  mion::runtime_error e(file, line, "Error occurred in $method$: $text$");
  e << mion::msgarg_text("method", method) << mion::msgarg_text("text", text.c_str())
    << mion::message_argument<unsigned long long>("code", code);
  mion::tThrow(e);
}

unsigned long OpenSSL::traceLibError(char const* method, char const* file, int line) const {
  mion::basic_string<char> text(Crypto::getAllocator());
  unsigned long const code = getErrorDescription(text);
  if (TRACE_CRYPTO.isActive(Diagnose::Error)) {
    Diagnose::TraceStream record(TRACE_CRYPTO, Diagnose::Error, file, line);
    record << "Error occurred in " << method << ": " << text.c_str();
  }
  return code;
}

void OpenSSL::throwInitError() const {
  if (m_LoadError != nullptr) {
    mion::basic_string<char> text(Crypto::getAllocator());
    text.assign(m_LoadError);
    if (m_DlError != nullptr) {
      text.append(" [");
      text.append(m_DlError);
      text.append("]");
    }
    mion::exception e(__FILE__, __LINE__, Crypto__ErrorOpenSSLNotAvailable());
    e << mion::msgarg_text("ErrorText", text.c_str());
    mion::tThrow(e);
  }
  mion::exception e(__FILE__, __LINE__, Crypto__ErrorOpenSSLNotAvailableGeneric());
  mion::tThrow(e);
}

BIO* OpenSSL::createWriteBIO() const {
  BIO* bio = m_Functions.BIO_new(m_Functions.BIO_s_mem());
  if (bio == nullptr) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  return bio;
}

BIO* OpenSSL::createReadBIO(void const* data, std::size_t length) const {
  if (data == nullptr) {
    mion::null_pointer e(__FILE__, __LINE__, "data is NULL");
    mion::tThrow(e);
  }
  if (length > static_cast<std::size_t>(INT_MAX)) {
    mion::runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_CONVERSION_ERR());
    e << mion::msgarg_text("TYPE", "int") << mion::message_argument<unsigned long long>("VALUE", length)
      << mion::msgarg_text("SRC_TP", "size_t");
    mion::tThrow(e);
  }
  BIO* bio = m_Functions.BIO_new_mem_buf(data, static_cast<int>(length));
  if (bio == nullptr) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  return bio;
}

BIO* OpenSSL::createReadBIO(Crypto::Buffer const& buffer) const {
  return createReadBIO(buffer.get(), buffer.size_used());
}

BIO* OpenSSL::createReadBIO(mion::basic_string<char> const& text) const {
  return createReadBIO(text.c_str(), text.size());
}

int OpenSSL::noPassphrase(char*, int, int, void*) { return -1; }

ASN1_TIME const* OpenSSL::getX509NotBefore(::X509 const* x509) const {
  return x509 != nullptr ? m_Functions.X509_get0_notBefore(x509) : nullptr;
}

ASN1_TIME const* OpenSSL::getX509NotAfter(::X509 const* x509) const {
  return x509 != nullptr ? m_Functions.X509_get0_notAfter(x509) : nullptr;
}

OpenSSL::BIOWrapper::~BIOWrapper() {
  if (m_Bio != nullptr) m_Binding.fn().BIO_free(m_Bio);
}

std::size_t OpenSSL::BIOWrapper::pending() const {
  return m_Bio != nullptr ? m_Binding.fn().BIO_ctrl_pending(m_Bio) : 0;
}

void OpenSSL::BIOWrapper::readPending(Crypto::Buffer& out) const {
  out._clear(false);
  std::size_t const n = pending();
  if (n == 0) return;
  out._resize(n, false, false);
  std::size_t done = 0;
  while (done < n) {
    int const chunk = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
    int const got = m_Binding.fn().BIO_read(m_Bio, out.get_nc() + done, chunk);
    if (got < 1) m_Binding.throwLibError("BIO_read", __FILE__, __LINE__);
    done += static_cast<std::size_t>(got);
    out.size_used(done);
  }
}

void OpenSSL::BIOWrapper::readPending(mion::basic_string<char>& out) const {
  out.clear();
  std::size_t const n = pending();
  if (n == 0) return;
  std::size_t done = 0;
  char chunk[64];
  while (done < n) {
    int const got = m_Binding.fn().BIO_read(m_Bio, chunk, sizeof(chunk));
    if (got < 1) m_Binding.throwLibError("BIO_read", __FILE__, __LINE__);
    out.append(chunk, static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace Provider
}  // namespace Crypto
