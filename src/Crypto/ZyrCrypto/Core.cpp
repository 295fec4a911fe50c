// Start-up, properties, errors, trace and the function list.
#include "Crypto/ZyrCrypto/Core.hpp"

#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace zyr {

namespace {

// Starts and stops the library and keeps what its callers share: one process-wide State and one
// error record per thread. zyrcr_init creates the OpenSSL context and loads its providers,
// zyrcr_done undoes that on the last counted call, and libctx and started show the result to the
// other sources. Failures run through fail, which stores code and text for the calling thread and
// passes them to the trace callback. Properties meant for start-up have to be set before the first
// zyrcr_init. The function list at the end gives callers the crypt factory and the key-conversion
// interface by name.
struct State {
  std::mutex mutex;
  OSSL_LIB_CTX* ctx = nullptr;
  OSSL_PROVIDER* main = nullptr;
  OSSL_PROVIDER* base = nullptr;
  int initCount = 0;
  int fipsWanted = 0;
  int fipsActive = 0;
  std::string fipsVersion;
  std::string secudir;
  // The trace settings are atomics and not guarded by the mutex, because fail traces while
  // zyrcr_init still holds it and std::mutex can't be locked twice by one thread.
  std::atomic<ZyrTraceLevelFunction> levelFunction{nullptr};
  std::atomic<ZyrTraceFunction> traceFunction{nullptr};
  std::atomic<int> ownLevel{0};
};

State& state() {
  static State* s = new State;  // outlives every caller; never destroyed
  return *s;
}

// Kept per thread, so a failure in one thread doesn't overwrite what another is about to read
// through th_last_error.
struct ThreadError {
  int code = 0;
  std::string text;
};
thread_local ThreadError t_error;

// Uses malloc because aux_free_String gives the text back with free; the extra byte is the
// terminating zero.
char* copyText(std::string const& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

ZyrVersion const s_version = {"VarbenCrypto 8.5.50 (over OpenSSL 3)", 8, 5, 50};

// Providers go before the context they were loaded into. Clearing the pointers makes started
// answer false and lets a half-finished start be undone with the same call.
void unloadProviders(State& s) {
  if (s.main != nullptr) OSSL_PROVIDER_unload(s.main);
  if (s.base != nullptr) OSSL_PROVIDER_unload(s.base);
  s.main = s.base = nullptr;
  if (s.ctx != nullptr) OSSL_LIB_CTX_free(s.ctx);
  s.ctx = nullptr;
}

}  // namespace

OSSL_LIB_CTX* libctx() { return state().ctx; }
bool started() { return state().ctx != nullptr; }

int fail(int code, std::string const& text) {
  t_error.code = code;
  t_error.text = text;
  trace(2, "error", text);
  return code;
}

// Takes the oldest queued OpenSSL error for the text, then empties the queue so that leftovers
// don't show up in a later failure. Only ZYR_ERR_GENERAL is turned into ZYR_ERR_NO_MEMORY; a more
// specific code from the caller stays.
int failOpenSSL(int code, char const* what) {
  unsigned long const e = ERR_get_error();
  char buffer[256] = "";
  if (e != 0) ERR_error_string_n(e, buffer, sizeof buffer);
  ERR_clear_error();
  if (code == ZYR_ERR_GENERAL && ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) code = ZYR_ERR_NO_MEMORY;
  return fail(code, std::string(what) + (buffer[0] != 0 ? std::string(": ") + buffer : std::string()));
}

void clearError() {
  t_error.code = 0;
  t_error.text.clear();
}

void trace(int level, char const* area, std::string const& text) {
  State& s = state();
  // Each pointer is loaded once, so the one tested against null is also the one called.
  ZyrTraceFunction const fn = s.traceFunction;
  ZyrTraceLevelFunction const levelFn = s.levelFunction;
  if (fn == nullptr) return;
  int const own = s.ownLevel.load();
  // A level set by Zyrcryptolib_SetTraceLevel wins over the callback's; with neither, the level is
  // 1. The errors traced by fail have level 2, so they need an active level of 2 or more.
  int const active = own > 0 ? own : (levelFn != nullptr ? levelFn() : 1);
  if (level <= active) fn(level, "zyrcrypto", area, text.c_str());
}

}  // namespace zyr

using namespace zyr;

ZYR_API int zyrcr_set_property_int(char const* name, int value) {
  if (name == nullptr) return fail(ZYR_ERR_ARGUMENT, "property name missing");
  if (std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_ACTIVE") != 0)
    return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown property ") + name);
  std::lock_guard<std::mutex> lock(state().mutex);
  // Only the wish is stored. zyrcr_init reads it when the count is zero, and
  // zyrcr_get_property_int answers the active state instead, so a set before start-up doesn't show
  // there at once.
  state().fipsWanted = value != 0 ? 1 : 0;
  return 0;
}

ZYR_API int zyrcr_get_property_int(char const* name, int* value) {
  if (name == nullptr || value == nullptr) return fail(ZYR_ERR_ARGUMENT, "property name or target missing");
  if (std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_ACTIVE") != 0)
    return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown property ") + name);
  std::lock_guard<std::mutex> lock(state().mutex);
  *value = state().fipsActive;
  return 0;
}

ZYR_API int zyrcr_set_property_string(char const* name, char const*) {
  return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown property ") + (name != nullptr ? name : "(null)"));
}

ZYR_API int zyrcr_get_property_string(char const* name, char* buffer, int size) {
  if (name == nullptr || buffer == nullptr || size <= 0) return fail(ZYR_ERR_ARGUMENT, "property arguments missing");
  if (std::strcmp(name, "FIPS_140_2_CRYPTO_KERNEL_VERSION") != 0)
    return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown property ") + name);
  std::lock_guard<std::mutex> lock(state().mutex);
  if (!state().fipsActive) return fail(ZYR_ERR_FIPS, "FIPS 140-2 crypto kernel not active");
  std::string const& v = state().fipsVersion;
  // Cuts the version to leave room for the zero: "unknown" with size 4 gives n = 3 and the text
  // "unk".
  std::size_t const n = v.size() < static_cast<std::size_t>(size) ? v.size() : static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, v.data(), n);
  buffer[n] = 0;
  return 0;
}

// Starts the library: its OpenSSL context with the FIPS provider when asked
// for (and installed), else the default provider. Counted: every successful
// call needs one zyrcr_done.
ZYR_API int zyrcr_init(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Later calls only raise the count; a changed FIPS wish has no effect on the running context.
  if (s.initCount > 0) {
    ++s.initCount;
    return 0;
  }
  s.ctx = OSSL_LIB_CTX_new();
  if (s.ctx == nullptr) return failOpenSSL(ZYR_ERR_NO_MEMORY, "OSSL_LIB_CTX_new");
  if (s.fipsWanted) {
    s.main = OSSL_PROVIDER_load(s.ctx, "fips");
    // The FIPS provider has no encoders or decoders for keys; the base provider adds them, and key
    // import and export depend on that.
    if (s.main != nullptr) s.base = OSSL_PROVIDER_load(s.ctx, "base");
    if (s.main == nullptr || s.base == nullptr) {
      unloadProviders(s);
      // fail leaves the OpenSSL queue alone, so the load errors are dropped here.
      ERR_clear_error();
      return fail(ZYR_ERR_FIPS, "FIPS 140-2 crypto kernel not available");
    }
    char const* version = nullptr;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_ptr("version", const_cast<char**>(&version), 0),
                           OSSL_PARAM_construct_end()};
    // The parameter only yields a pointer into the provider's memory; the assignment copies the
    // text while the provider is loaded.
    s.fipsVersion = OSSL_PROVIDER_get_params(s.main, params) == 1 && version != nullptr ? version : "unknown";
    s.fipsActive = 1;
  } else {
    s.main = OSSL_PROVIDER_load(s.ctx, "default");
    if (s.main == nullptr) {
      unloadProviders(s);
      return failOpenSSL(ZYR_ERR_GENERAL, "loading the default provider");
    }
    s.fipsActive = 0;
    s.fipsVersion.clear();
  }
  s.initCount = 1;
  return 0;
}

ZYR_API int zyrcr_done(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A call without a matching zyrcr_init is accepted and keeps the count from going below zero.
  if (s.initCount == 0) return 0;
  if (--s.initCount == 0) unloadProviders(s);
  return 0;
}

ZYR_API int zyrcr_get_version(ZyrVersion const** record) {
  if (record == nullptr) return fail(ZYR_ERR_ARGUMENT, "version target missing");
  *record = &s_version;
  return 0;
}

ZYR_API int zyrcr_config(void) { return 0; }

ZYR_API int zyrcr_set_secudir(char const* directory) {
  if (directory == nullptr) return fail(ZYR_ERR_ARGUMENT, "SECUDIR missing");
  struct stat info;
  if (::stat(directory, &info) != 0 || !S_ISDIR(info.st_mode))
    return fail(ZYR_ERR_ARGUMENT, std::string("SECUDIR ") + directory + " is no directory");
  std::lock_guard<std::mutex> lock(state().mutex);
  state().secudir = directory;
  return 0;
}

namespace zyr {
std::string secudir() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().secudir;
}
}  // namespace zyr

ZYR_API int Zyrcryptolib_RegisterTraceCallback(ZyrTraceLevelFunction level, ZyrTraceFunction fn) {
  if (fn == nullptr) return fail(ZYR_ERR_ARGUMENT, "trace function missing");
  // The level function is stored first, so a thread that sees the new trace function finds its
  // level function too. Unregistering clears them in the reverse order.
  state().levelFunction = level;
  state().traceFunction = fn;
  return 0;
}

ZYR_API int Zyrcryptolib_UnregisterTraceCallback(void) {
  state().traceFunction = nullptr;
  state().levelFunction = nullptr;
  return 0;
}

ZYR_API int Zyrcryptolib_SetTraceLevel(int level) {
  if (level < 0 || level > 5) return fail(ZYR_ERR_ARGUMENT, "trace level out of range");
  // Level 0 hands the choice back to the registered level function.
  state().ownLevel = level;
  return 0;
}

ZYR_API int th_last_error(void) { return t_error.code; }

// Answers null when the thread has no error; otherwise a fresh copy that the caller returns
// through aux_free_String.
ZYR_API char* aux_sprint_error(void*, void*, int) {
  if (t_error.code == 0) return nullptr;
  return copyText(t_error.text.empty() ? std::string("error") : t_error.text);
}

ZYR_API void aux_free_String(char** text) {
  if (text == nullptr || *text == nullptr) return;
  std::free(*text);
  *text = nullptr;
}

ZYR_API void aux_free_error(void) { clearError(); }

ZYR_API int sec_random(void* out, unsigned int length) {
  // A null context would make OpenSSL use its process-wide default one, hence the check first.
  if (!started()) return fail(ZYR_ERR_NOT_STARTED, "library not started");
  if (out == nullptr && length != 0) return fail(ZYR_ERR_ARGUMENT, "random target missing");
  if (length != 0 && RAND_bytes_ex(libctx(), static_cast<unsigned char*>(out), length, 0) != 1)
    return failOpenSSL(ZYR_ERR_GENERAL, "RAND_bytes_ex");
  return 0;
}

ZYR_API int SSL_API_startup(void) { return started() ? 1 : 0; }

// The factory of the crypt interface lives in Factory.cpp.
extern "C" int zyr_create_crypt_factory(AKLCryptFactory** factory, void*, void*);
// The key-conversion interface lives in KeyConvert.cpp.
extern "C" ZyrKeyConvertApi const zyr_keyconvert_api;
extern "C" int zyr_keyconvert_error_text(int code, char const** text, char const** module);

namespace {

ZyrAklApi const s_aklApi = {&zyr_create_crypt_factory};

void releaseList(ZyrFunctionList* list) { delete list; }

int getInterface(int, char const* name, void const** api) {
  if (name == nullptr || api == nullptr) return fail(ZYR_ERR_ARGUMENT, "interface arguments missing");
  if (std::strcmp(name, "SEC_KEYCONVERT_1") == 0) {
    *api = &zyr_keyconvert_api;
    return 0;
  }
  if (std::strcmp(name, "ZYRAKL_1") != 0) return fail(ZYR_ERR_UNSUPPORTED, std::string("no interface ") + name);
  *api = &s_aklApi;
  return 0;
}

// The interfaces are static: nothing to give back.
int releaseInterface(void const*) { return 0; }

}  // namespace

ZYR_API int cryptolib_get_f_list(int version, char const*, ZyrFunctionList** list, char const** errorText, char const*,
                                 int) {
  if (errorText != nullptr) *errorText = nullptr;
  if (list == nullptr) return -1;
  // Failures here are told by -1 and a static text the caller must not free, not by the thread's
  // error record.
  if (version != 2) {
    if (errorText != nullptr) *errorText = "unsupported function list version";
    return -1;
  }
  ZyrFunctionList* made =
      new (std::nothrow) ZyrFunctionList{&releaseList, &getInterface, &releaseInterface, &zyr_keyconvert_error_text};
  if (made == nullptr) {
    if (errorText != nullptr) *errorText = "out of memory";
    return -1;
  }
  *list = made;
  return 0;
}
