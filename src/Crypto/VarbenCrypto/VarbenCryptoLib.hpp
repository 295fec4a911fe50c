#pragma once

// The process-wide loader of the maker's crypto library (libzyrcrypto.so). It
// opens the library by name, switches its FIPS kernel as configured, starts it,
// checks its version, binds every entry point into the table and routes the
// library's trace into TRACE_AKL. Everything of this back-end reaches the
// library through `fn()` of the one instance and checks `m_Loaded` first.

#include <type_traits>

#include "BasisClient/Diagnose/TraceTopic.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoFunctions.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace mion {
class allocator;
}

namespace Crypto {
namespace Provider {

class VarbenCryptoLib {
 public:
  struct Functions {
#define QESA_ZYR_MEMBER(name, ...) std::type_identity_t<__VA_ARGS__> name;
    QESA_ZYR_FUNCTIONS(QESA_ZYR_MEMBER)
#undef QESA_ZYR_MEMBER
  };
  static constexpr int FUNCTION_COUNT = 127;
  static char const* const FUNCTION_NAMES[FUNCTION_COUNT];

  // The file name the dynamic loader is given; its search path finds the file.
  static char const* const LIBRARY_FILE_NAME;
  static constexpr int FIPS_INIT_FAILED = static_cast<int>(0xa0100022);
  // The library's name of a hash type: 0 MD5, 1 SHA1, 2 SHA256, 4 SHA384, 5 SHA512; null otherwise.
  static char const* hashName(int type);

  // The loader, loaded or not; never null. A loader that is not loaded tries again.
  static VarbenCryptoLib* getInstance();
  // A new loader without the lock; for tests that need a fresh one.
  static VarbenCryptoLib* initialize();
  static VarbenCryptoLib* s_pCryptoLib;

  bool tryload();
  bool load(char const* secudir);
  bool uninitialize();
  // Throws ErrorZYRCryptoLibNotAvailable (300005) with the error text.
  [[noreturn]] static void throwInitError();

  char const* getErrorText() const { return orNull(m_ErrorText); }
  char const* getLibraryName() const { return orNull(m_LibraryPath); }
  char const* getFipsVersion() const { return orNull(m_FipsVersion); }
  char const* getSecudirName() const { return orNull(m_Secudir); }
  char const* getVersion() const { return m_Loaded && m_Version != nullptr ? m_Version->text : nullptr; }
  bool isSecudir(char const* path);
  // The library's last error as text ("Unknown error" when there is none).
  void getLastErrorText(mion::basic_string<char>& out) const;

  bool setupTraceCallback();
  bool unregisterTraceCallback() { return true; }
  void checkIfOtherLibInPath() {}
  static int getTraceLevel();
  static int trace(int level, char const* text1, char const* text2, char const* text3);
  static int convertTraceLevel(Diagnose::TraceLevel level);
  int setAKLTraceLevel(Diagnose::TraceLevel level);

  Functions const& fn() const { return m_Functions; }
  ZyrFunctionList* getFunctionList() const { return m_FunctionList; }

  // Read directly by callers; set only as the last step of a successful load.
  bool m_Loaded;

 private:
  explicit VarbenCryptoLib(mion::allocator& allocator);
  static char const* orNull(mion::basic_string<char> const& text) { return text.empty() ? nullptr : text.c_str(); }
  void* bind(char const* name, bool traceMissing);
  void setError(char const* text);
  void undo();
  void bindFips(bool& setBound);
  bool startupFailed();

  Functions m_Functions;
  ZyrFunctionList* m_FunctionList;
  void* m_Handle;
  mion::allocator& m_Allocator;
  mion::basic_string<char> m_LibraryPath;
  mion::basic_string<char> m_FipsVersion;
  mion::basic_string<char> m_Secudir;
  mion::basic_string<char> m_ErrorText;
  ZyrVersion const* m_Version;
  bool m_OpenFailed;
};

}  // namespace Provider
}  // namespace Crypto
