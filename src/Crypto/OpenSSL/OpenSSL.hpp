#pragma once

// The process-wide binding to OpenSSL. OpenSSL is never linked: the binding
// opens libssl with the dynamic loader on first use and looks every entry
// point up by name; the OpenSSL headers only give the entry points their types.
// Everything else in the back-end reaches OpenSSL through `fn()` of the one
// instance and checks `isLoaded()` first.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>

#include "Crypto/OpenSSL/OpenSSLFunctions.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Crypto {
class Buffer;

namespace Provider {

class OpenSSL {
 public:
  struct Functions {
#define QESA_OPENSSL_MEMBER(name, need) decltype(&::name) name;
    QESA_OPENSSL_FUNCTIONS(QESA_OPENSSL_MEMBER)
#undef QESA_OPENSSL_MEMBER
  };

  // Owns one BIO handed out by createReadBIO / createWriteBIO.
  class BIOWrapper {
   public:
    BIOWrapper(BIO* bio, OpenSSL const& binding) : m_Bio(bio), m_Binding(binding) {}
    BIOWrapper(BIOWrapper const&) = delete;
    BIOWrapper& operator=(BIOWrapper const&) = delete;
    ~BIOWrapper();
    BIO* get() const { return m_Bio; }
    std::size_t pending() const;
    // Moves everything pending into the target (replacing its content).
    void readPending(Crypto::Buffer& out) const;
    void readPending(mion::basic_string<char>& out) const;

   private:
    BIO* m_Bio;
    OpenSSL const& m_Binding;
  };

  // The binding, loaded or not; an unloaded binding searches the library again.
  static OpenSSL& getInstance();
  // The published binding (null before the first getInstance); for quick checks.
  static OpenSSL* s_pCryptoLib;

  bool isLoaded() const { return m_Loaded; }
  Functions const& fn() const { return m_Functions; }
  char const* getVersion() const;
  char const* getLoadError() const { return m_LoadError; }
  char const* getDlError() const { return m_DlError; }
  char const* getSSLLibName() const { return m_SSLLibName.c_str(); }

  // Drains OpenSSL's error queue into the text; answers the first code (0: empty).
  unsigned long getErrorDescription(mion::basic_string<char>& text) const;
  // "Error occurred in $method$: $text$", or bad_alloc for OpenSSL's allocation failure.
  [[noreturn]] void throwLibError(char const* method, char const* file, int line) const;
  unsigned long traceLibError(char const* method, char const* file, int line) const;
  void throwForBadAlloc(unsigned long code, char const* file, int line) const;
  // The not-available error of the current load state (300002 or 300003).
  [[noreturn]] void throwInitError() const;

  BIO* createWriteBIO() const;
  BIO* createReadBIO(void const* data, std::size_t length) const;
  BIO* createReadBIO(Crypto::Buffer const& buffer) const;
  BIO* createReadBIO(mion::basic_string<char> const& text) const;

  // Pass-phrase callback for PEM readers: never asks (OpenSSL's default
  // would prompt on the terminal for an encrypted key).
  static int noPassphrase(char* buffer, int size, int rwflag, void* userData);

  ASN1_TIME const* getX509NotBefore(::X509 const* x509) const;
  ASN1_TIME const* getX509NotAfter(::X509 const* x509) const;

  // The library files tried in order; the loader's search path finds them.
  static char const* const LIBSSL_NAMES[];

  bool tryLoad();
  bool load(char const* path);

 private:
  explicit OpenSSL(mion::allocator& allocator);
  void* getProcAddress(char const* name, bool& found, bool traceAsError);
  void closeHandle();

  Functions m_Functions;
  void* m_Handle;
  bool m_Loaded;
  mion::basic_string<char> m_SSLLibName;
  char const* m_LoadError;
  char const* m_DlError;
};

}  // namespace Provider
}  // namespace Crypto
