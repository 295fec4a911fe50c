/*
 * Loads the crypto library at run time and offers it to the process as a table of function
 * pointers. getInstance creates one shared object under a mutex, and tryload looks for the file in
 * up to three places. Each attempt runs through load, which configures, starts, checks and binds
 * the library in a fixed order and sets m_Loaded last. What a load has gained stays in the object
 * until undo gives it back. The library in turn calls the static trace methods, which pass its
 * messages on to the trace topic.
 */
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/Mutex.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace Provider {

namespace {

constexpr unsigned int VARBEN_LOCK_COMPONENT = 27;

// Raw storage in which the mutex is built on first use. No constructor runs at program start and
// no destructor at exit, so early and late callers can still lock.
alignas(Synchronization::Mutex) unsigned char s_initMutexSpace[sizeof(Synchronization::Mutex)];
Synchronization::Mutex* s_initMutex = nullptr;
bool s_initMutexMade = false;

void create___init_Mutex(void*) {
  mion::qesa_component const component(VARBEN_LOCK_COMPONENT);
  s_initMutex = new (s_initMutexSpace) Synchronization::Mutex("Crypto/VarbenCrypto_init", component);
}

Synchronization::Mutex& initMutex() {
  Execution::runOnceUnchecked(&create___init_Mutex, nullptr, s_initMutexMade);
  return *s_initMutex;
}

// How an entry is bound (see load): in its own step, or with the rest.
enum class Step { FipsSwitch, Startup, FipsQuery, Config, FunctionList, Rest };

// The loop in load binds only Rest and Config; the other steps are bound by name at the point
// where each is needed. A name added to the function list without a case here becomes Rest and is
// therefore required: a library lacking it no longer loads.
Step stepOf(char const* name) {
  if (std::strcmp(name, "zyrcr_set_property_int") == 0) return Step::FipsSwitch;
  if (std::strcmp(name, "zyrcr_get_version") == 0 || std::strcmp(name, "zyrcr_init") == 0 ||
      std::strcmp(name, "zyrcr_done") == 0)
    return Step::Startup;
  if (std::strcmp(name, "zyrcr_set_property_string") == 0 || std::strcmp(name, "zyrcr_get_property_int") == 0 ||
      std::strcmp(name, "zyrcr_get_property_string") == 0)
    return Step::FipsQuery;
  if (std::strcmp(name, "zyrcr_config") == 0) return Step::Config;
  if (std::strcmp(name, "cryptolib_get_f_list") == 0) return Step::FunctionList;
  return Step::Rest;
}

// Views the struct as an array in which slot i belongs to FUNCTION_NAMES[i]. Both are generated
// from QESA_ZYR_FUNCTIONS and so share one order.
void** slots(VarbenCryptoLib::Functions& f) { return reinterpret_cast<void**>(&f); }
static_assert(sizeof(VarbenCryptoLib::Functions) == VarbenCryptoLib::FUNCTION_COUNT * sizeof(void*),
              "one pointer per entry point");

}  // namespace

char const* const VarbenCryptoLib::FUNCTION_NAMES[FUNCTION_COUNT] = {
#define QESA_ZYR_NAME(name, ...) #name,
    QESA_ZYR_FUNCTIONS(QESA_ZYR_NAME)
#undef QESA_ZYR_NAME
};

char const* const VarbenCryptoLib::LIBRARY_FILE_NAME = "libzyrcrypto.so";

VarbenCryptoLib* VarbenCryptoLib::s_pCryptoLib = nullptr;

char const* VarbenCryptoLib::hashName(int type) {
  static char const* const names[] = {"MD5", "SHA1", "SHA256", nullptr, "SHA384", "SHA512"};
  return type >= 0 && type <= 5 ? names[type] : nullptr;
}

// m_Functions() sets every pointer to null. undo and getLastErrorText rely on this when they test
// whether a function was bound.
VarbenCryptoLib::VarbenCryptoLib(mion::allocator& allocator)
    : m_Loaded(false),
      m_Functions(),
      m_FunctionList(nullptr),
      m_Handle(nullptr),
      m_Allocator(allocator),
      m_LibraryPath(allocator),
      m_FipsVersion(allocator),
      m_Secudir(allocator),
      m_ErrorText(allocator),
      m_Version(nullptr),
      m_OpenFailed(false) {}

// A loaded instance is returned without the lock. Otherwise the pointer is examined again under
// the mutex, since another thread may have created the instance meanwhile. It is stored before
// tryload runs, so after a failure the next call finds the same object and tries again.
VarbenCryptoLib* VarbenCryptoLib::getInstance() {
  VarbenCryptoLib* lib = s_pCryptoLib;
  if (lib != nullptr && lib->m_Loaded) return lib;
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(initMutex());
  if (s_pCryptoLib != nullptr) {
    if (!s_pCryptoLib->m_Loaded) s_pCryptoLib->tryload();
    return s_pCryptoLib;
  }
  mion::allocator& allocator = Crypto::getAllocator();
  void* memory = allocator.allocate(sizeof(VarbenCryptoLib));
  s_pCryptoLib = new (memory) VarbenCryptoLib(allocator);  // lives for the process
  s_pCryptoLib->tryload();
  return s_pCryptoLib;
}

VarbenCryptoLib* VarbenCryptoLib::initialize() {
  mion::allocator& allocator = Crypto::getAllocator();
  void* memory = allocator.allocate(sizeof(VarbenCryptoLib));
  s_pCryptoLib = new (memory) VarbenCryptoLib(allocator);
  s_pCryptoLib->tryload();
  return s_pCryptoLib;
}

void VarbenCryptoLib::setError(char const* text) {
  m_ErrorText.assign(text);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, text);
}

// Needs an open m_Handle. If the name is missing, dlerror is called just to clear the pending
// error, and the caller gets null. Optional functions are looked up without a trace line.
void* VarbenCryptoLib::bind(char const* name, bool traceMissing) {
  void* address = ::dlsym(m_Handle, name);
  if (address == nullptr) {
    (void)::dlerror();
    if (traceMissing) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Function " << name << " not found");
  }
  return address;
}

// Tries the plain file name, then the directory of the module containing this code, then a path
// built from environment variables. Each attempt stores its path in m_LibraryPath for load. The
// second is made only if dlopen itself failed, not when a library opened but did not start.
bool VarbenCryptoLib::tryload() {
  if (m_Loaded) return true;
  char const* fileName = LIBRARY_FILE_NAME;
  DefaultConfiguration::InstanceHandle const configuration = DefaultConfiguration::getConfigurationHndl();
  if (configuration && configuration->aklSansecChinaAdapterEnabled()) fileName = "";
  m_LibraryPath.assign(fileName);
  if (load(nullptr)) return true;  // an outdated library's exception leaves here
  // The library is installed beside the module that holds this loader
  // (libkintar.so), which finds it there whatever the search path says.
  if (m_Handle == nullptr && m_OpenFailed && *fileName != '\0') {
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&VarbenCryptoLib::getInstance), &info) != 0 && info.dli_fname != nullptr) {
      char const* slash = std::strrchr(info.dli_fname, '/');
      if (slash != nullptr) {
        // The +1 keeps the slash. For /opt/app/libkintar.so the last slash is at index 8, so 9
        // characters are copied, giving /opt/app/ before the file name.
        m_LibraryPath.assign(info.dli_fname, static_cast<std::size_t>(slash - info.dli_fname + 1)).append(fileName);
        if (load(nullptr)) return true;
      }
    }
    m_LibraryPath.assign(fileName);
  }
  // A mion::exception from this last attempt is traced and becomes false, whereas one from the
  // earlier attempts reaches the caller.
  try {
    char const* installation = std::getenv("QESA_INSTALLATION_PATH");
    char const* sid = std::getenv("SID");
    char const* instance = std::getenv("INSTANCE_NUMBER");
    if (installation == nullptr || sid == nullptr || instance == nullptr) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "not all environments variables are set for installer bypass");
      return false;
    }
    m_LibraryPath.assign(installation);
    m_LibraryPath.append("/").append(sid).append("/QDX").append(instance).append("/exe/").append(fileName);
    return load(nullptr);
  } catch (mion::exception const& e) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Cannot load AKL via installer bypass: " << e);
    e.mark_processed();
    return false;
  }
}

// Works after a partial load too, so each step tests its pointer. The function list, the trace
// callback and zyrcr_done are handled by code inside the library and must come before dlclose.
// Resetting the table drops pointers into the closed library and turns a second call into a no-op.
void VarbenCryptoLib::undo() {
  if (m_FunctionList != nullptr) m_FunctionList->release(m_FunctionList);
  m_FunctionList = nullptr;
  if (m_Functions.Zyrcryptolib_UnregisterTraceCallback != nullptr) m_Functions.Zyrcryptolib_UnregisterTraceCallback();
  if (m_Functions.zyrcr_done != nullptr) m_Functions.zyrcr_done();
  if (m_Handle != nullptr) ::dlclose(m_Handle);
  m_Handle = nullptr;
  m_Functions = Functions();
  m_Loaded = false;
}

// Returns false so that load can end with it in one statement. It does not call undo: the handle
// and bound functions stay, and the next load continues with them.
bool VarbenCryptoLib::startupFailed() {
  mion::basic_string<char> text(m_Allocator);
  text.assign("Cannot initialize VarbenCryptoLib ").append(m_LibraryPath).append(": SSL startup failed");
  setError(text.c_str());
  return false;
}

// Expects m_LibraryPath to be set. Most failures record a text and return false, but an outdated
// library throws. The FIPS switch must precede zyrcr_init, and the remaining functions must be
// bound before the SSL start-up uses them.
bool VarbenCryptoLib::load(char const* secudir) {
  if (m_Loaded) return true;
  char const* dir = secudir != nullptr ? secudir : std::getenv("SECUDIR");
  if (dir == nullptr) {
    setError("SECUDIR unknown or default SECUDIR not found in environment");
    return false;
  }
  try {
    m_Secudir.assign(dir);
  } catch (mion::exception const& e) {
    mion::basic_string<char> text(m_Allocator);
    text.assign("Out of memory: ").append(e.what());
    e.mark_processed();
    setError(text.c_str());
    return false;
  }
  m_OpenFailed = false;
  if (m_Handle == nullptr) {
    // RTLD_NOW resolves undefined functions at once, so a missing dependency shows up here and not
    // during a later call.
    m_Handle = ::dlopen(m_LibraryPath.c_str(), RTLD_NOW);
    if (m_Handle == nullptr) {
      m_OpenFailed = true;
      char const* why = ::dlerror();
      mion::basic_string<char> text(m_Allocator);
      text.assign("Cannot load VarbenCryptoLib");
      if (why != nullptr) text.append(": ").append(why);
      setError(text.c_str());
      return false;
    }
  }
  Functions& f = m_Functions;
  // FIPS switch, before start-up.
  f.zyrcr_set_property_int =
      reinterpret_cast<decltype(f.zyrcr_set_property_int)>(bind("zyrcr_set_property_int", false));
  // This function is optional, and loading goes on without it. An exception while reading the
  // configuration counts as off, and a refused switch is only traced.
  if (f.zyrcr_set_property_int != nullptr) {
    int state = 0;
    try {
      DefaultConfiguration::InstanceHandle const configuration = DefaultConfiguration::getConfigurationHndl();
      state = configuration && configuration->aklFipsEnabled() ? 1 : 0;
    } catch (mion::exception const& e) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during fips initialization, using default (off): " << e);
      e.mark_processed();
      state = 0;
    }
    int const rc = f.zyrcr_set_property_int("FIPS_140_2_CRYPTO_KERNEL_ACTIVE", state);
    if (rc != 0) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during call to zyrcr_set_property_int: " << rc);
  }
  // Start-up.
  f.zyrcr_get_version = reinterpret_cast<decltype(f.zyrcr_get_version)>(bind("zyrcr_get_version", true));
  f.zyrcr_init = reinterpret_cast<decltype(f.zyrcr_init)>(bind("zyrcr_init", true));
  f.zyrcr_done = reinterpret_cast<decltype(f.zyrcr_done)>(bind("zyrcr_done", true));
  m_Version = nullptr;
  int initResult = 0;
  bool started = false;
  if (f.zyrcr_get_version != nullptr && f.zyrcr_init != nullptr && f.zyrcr_done != nullptr) {
    initResult = f.zyrcr_init();
    if (initResult == 0) started = f.zyrcr_get_version(&m_Version) == 0;
  }
  // Covers a missing function, a failed start and a missing version alike. If a function is
  // missing, initResult is still 0 and the general text is used.
  if (!started || m_Version == nullptr) {
    setError(initResult == FIPS_INIT_FAILED
                 ? "FIPS 140-2 mode can not be enabled. Error during VarbenCryptoLib initialization"
                 : "Error during VarbenCryptoLib initialization");
    m_Version = nullptr;
    undo();
    return false;
  }
  // Version check.
  char const* versionText = m_Version->text != nullptr ? m_Version->text : "";
  // Compares just the first 12 characters, the length of VarbenCrypto, so any text may follow that
  // word.
  if (std::strncmp(versionText, "VarbenCrypto", 12) != 0) {
    mion::basic_string<char> text(m_Allocator);
    text.assign("Outdated zyrcryptolib version found. Your version ")
        .append(versionText)
        .append(
            " of zyrcrypto lib is out-of-maintenance and no longer supported. Please install a current version of "
            "zyrcrypto lib/VarbenCryptoLib");
    m_ErrorText.assign(text);
    CryptoLibInvalidException e(text.c_str(), __FILE__, __LINE__);
    mion::tThrow(e);
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Loaded VarbenCrypto version (" << versionText << ")");
  // FIPS query.
  f.zyrcr_set_property_string =
      reinterpret_cast<decltype(f.zyrcr_set_property_string)>(bind("zyrcr_set_property_string", false));
  f.zyrcr_get_property_int =
      reinterpret_cast<decltype(f.zyrcr_get_property_int)>(bind("zyrcr_get_property_int", false));
  f.zyrcr_get_property_string =
      reinterpret_cast<decltype(f.zyrcr_get_property_string)>(bind("zyrcr_get_property_string", false));
  int active = 0;
  // The status is queried only if all three functions are present. A failed query counts as
  // disabled and does not stop the load, so an error text can remain although the library is
  // loaded.
  if (f.zyrcr_set_property_string != nullptr && f.zyrcr_get_property_int != nullptr &&
      f.zyrcr_set_property_int != nullptr) {
    if (f.zyrcr_get_property_int("FIPS_140_2_CRYPTO_KERNEL_ACTIVE", &active) != 0) {
      setError("Error during query of FIPS 140-2 status in VarbenCryptoLib");
      active = 0;
    }
  }
  if (active == 1) {
    // The buffer is zeroed and the library is told 63 of its 64 bytes, which leaves room for the
    // closing zero.
    char buffer[64] = {};
    if (f.zyrcr_get_property_string != nullptr &&
        f.zyrcr_get_property_string("FIPS_140_2_CRYPTO_KERNEL_VERSION", buffer, 63) == 0) {
      m_FipsVersion.assign(buffer);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                   "Enabled FIPS 140-2 crypto kernel in VarbenCryptoLib version (" << buffer << ")");
    } else {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during query of FIPS 140-2 version in VarbenCryptoLib");
    }
  } else {
    m_FipsVersion.clear();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Disabled FIPS 140-2 crypto kernel in VarbenCryptoLib");
  }
  // The rest: every missing required name gets its own trace line.
  bool missing = false;
  void** table = slots(f);
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    Step const step = stepOf(FUNCTION_NAMES[i]);
    // Skips the names that load binds one by one. Among those left, zyrcr_config may be missing
    // without a trace line or a failure. Once the check after the loop has passed, the Rest
    // pointers are non-null, so later calls use them untested.
    if (step != Step::Rest && step != Step::Config) continue;
    table[i] = bind(FUNCTION_NAMES[i], step == Step::Rest);
    if (table[i] == nullptr && step == Step::Rest) missing = true;
  }
  f.cryptolib_get_f_list = reinterpret_cast<decltype(f.cryptolib_get_f_list)>(bind("cryptolib_get_f_list", true));
  if (f.cryptolib_get_f_list == nullptr || missing) return startupFailed();
  if (m_FunctionList == nullptr) {
    char const* errorText = nullptr;
    int const rc = f.cryptolib_get_f_list(2, "en_US", &m_FunctionList, &errorText, "ZYR QESA DB", 0);
    // Only a negative code is a failure, and even then loading goes on. The pointer is reset, so
    // undo has nothing to release and users of getFunctionList must expect null.
    if (rc < 0) {
      m_FunctionList = nullptr;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                   "Failed to initialize VarbenCryptoLib function list (rc="
                       << rc << ", err=" << (errorText != nullptr ? errorText : "") << ")");
    }
  }
  if (f.zyrcr_config != nullptr && f.zyrcr_set_secudir(m_Secudir.c_str()) != 0) {
    mion::basic_string<char> text(m_Allocator);
    getLastErrorText(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, text.c_str());
    return startupFailed();
  }
  if (f.SSL_API_startup() != 1) return startupFailed();
  if (!setupTraceCallback()) return false;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "VarbenCryptoLib initialized successfully");
  // From here on getInstance returns this object without the lock, so all binding must be
  // finished.
  m_Loaded = true;
  return true;
}

// The object stays, unloaded, and the next getInstance loads the library again. No call through
// fn() may still be running, because the library is closed.
bool VarbenCryptoLib::uninitialize() {
  undo();
  return true;
}

void VarbenCryptoLib::throwInitError() {
  mion::exception e(__FILE__, __LINE__, Crypto__ErrorZYRCryptoLibNotAvailable());
  char const* text = "Not initialized";
  if (s_pCryptoLib != nullptr)
    text = s_pCryptoLib->m_ErrorText.empty() ? "Unknown error" : s_pCryptoLib->m_ErrorText.c_str();
  e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

bool VarbenCryptoLib::isSecudir(char const* path) {
  DIR* dir = path != nullptr ? ::opendir(path) : nullptr;
  if (dir != nullptr) {
    ::closedir(dir);
    return true;
  }
  m_ErrorText.assign("SECUDIR ").append(path != nullptr ? path : "").append(" not found");
  return false;
}

// Sets out in every case, even before the library is bound. Code 42 with the text "bad key" gives
// "bad key (ErrCode: 42)".
void VarbenCryptoLib::getLastErrorText(mion::basic_string<char>& out) const {
  out.assign("Unknown error");
  if (m_Functions.th_last_error == nullptr) return;
  int const code = m_Functions.th_last_error();
  if (code == 0) return;
  char* text = m_Functions.aux_sprint_error(nullptr, nullptr, 3);
  try {
    char number[24];
    std::snprintf(number, sizeof number, "%d", code);
    out.assign(text != nullptr ? text : "").append(" (ErrCode: ").append(number).append(")");
  } catch (...) {
    m_Functions.aux_free_String(&text);
    throw;
  }
  m_Functions.aux_free_String(&text);
  m_Functions.aux_free_error();
}

// The library calls these two functions from its own code until they are unregistered, which undo
// does before closing it.
bool VarbenCryptoLib::setupTraceCallback() {
  if (m_Functions.Zyrcryptolib_RegisterTraceCallback(&VarbenCryptoLib::getTraceLevel, &VarbenCryptoLib::trace) != 0) {
    setError("Cannot register VarbenCryptoLib TraceCallback");
    return false;
  }
  return true;
}

// Several levels collapse into one, and 4 is never returned. Interface, for example, becomes 5,
// and a library message of level 5 comes back through trace as Debug.
int VarbenCryptoLib::convertTraceLevel(Diagnose::TraceLevel level) {
  switch (level) {
    case Diagnose::Default:
    case Diagnose::None:
    case Diagnose::Undefined:
    case Diagnose::Fatal:
    case Diagnose::Error:
      return 1;
    case Diagnose::Warning:
      return 2;
    case Diagnose::Info:
      return 3;
    case Diagnose::Interface:
    case Diagnose::Debug:
    case Diagnose::InterfaceFull:
    case Diagnose::DebugFull:
      return 5;
  }
  CRYPTO_TRACE(TRACE_AKL, Diagnose::Error, "wrong trace level: " << static_cast<int>(level));
  return 1;
}

// The library calls this, and no exception may pass through its frames, so the catch ends in an
// assertion.
int VarbenCryptoLib::getTraceLevel() {
  try {
    return convertTraceLevel(TRACE_AKL.getActiveLevel());
  } catch (...) {
    Diagnose::AssertError::triggerAssert("no exceptions allowed in this scope", __FILE__, __LINE__);
  }
}

// A call with 2, "ssl", "init" and "slow" writes "[ssl|init] slow" as a Warning. The level is
// returned unchanged, also when it lies outside 1 to 5 and nothing is written.
int VarbenCryptoLib::trace(int level, char const* text1, char const* text2, char const* text3) {
  try {
    Diagnose::TraceLevel to = Diagnose::Debug;
    switch (level) {
      case 1:
        to = Diagnose::Error;
        break;
      case 2:
        to = Diagnose::Warning;
        break;
      case 3:
        to = Diagnose::Info;
        break;
      case 4:
      case 5:
        to = Diagnose::Debug;
        break;
      default:
        return level;
    }
    CRYPTO_TRACE(TRACE_AKL, to,
                 "[" << (text1 != nullptr ? text1 : "") << "|" << (text2 != nullptr ? text2 : "") << "] "
                     << (text3 != nullptr ? text3 : ""));
    return level;
  } catch (...) {
    Diagnose::AssertError::triggerAssert("no exceptions allowed in this scope", __FILE__, __LINE__);
  }
}

int VarbenCryptoLib::setAKLTraceLevel(Diagnose::TraceLevel level) {
  return m_Functions.Zyrcryptolib_SetTraceLevel(convertTraceLevel(level));
}

}  // namespace Provider
}  // namespace Crypto
