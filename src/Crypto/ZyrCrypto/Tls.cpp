// The TLS layer over OpenSSL's libssl. libssl is opened at run time and its
// functions are bound under their versioned names: this library exports
// entry points with OpenSSL's names (SSL_new, BIO_read, ...), so a plain call
// by those names would land in our own entry points. For the same reason
// libcrypto's BIO functions are called under other names (BIO_new_ex,
// BIO_vfree, BIO_read_ex, BIO_write_ex).
#include "Crypto/ZyrCrypto/Tls.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"

// Entry points of this library used here.
extern "C" {
int KvwOpenProfile(char const*, unsigned int, char const*, unsigned int, void*, unsigned int, ZyrProfile**);
int KvwCloseProfile(ZyrProfile**);
int KvwGetOwnCertificate(ZyrProfile*, ZyrCertificate**);
int KvwGetCertificateList(ZyrProfile*, ZyrCertificateList**);
int KvwGetCertificateChain(ZyrProfile*, ZyrCertificate*, ZyrCertificateList**);
int KvwEnumCertificateList(ZyrCertificateList*, ZyrCertificate**);
int KvwFreeCertificateList(ZyrCertificateList**);
int zyrcr_export_p8(int, char const* const*, void*, unsigned int, unsigned int*);
int th_last_error(void);
char* aux_sprint_error(void*, void*, int);
void aux_free_String(char**);
}

namespace {

// libssl's functions, bound once.
#define ZYR_LIBSSL(X)               \
  X(TLS_method)                     \
  X(SSL_CTX_new_ex)                 \
  X(SSL_CTX_free)                   \
  X(SSL_CTX_ctrl)                   \
  X(SSL_CTX_callback_ctrl)          \
  X(SSL_CTX_set_options)            \
  X(SSL_CTX_set_verify)             \
  X(SSL_CTX_use_certificate)        \
  X(SSL_CTX_use_PrivateKey)         \
  X(SSL_CTX_check_private_key)      \
  X(SSL_CTX_get_cert_store)         \
  X(SSL_CTX_set_cipher_list)        \
  X(SSL_CTX_get_ciphers)            \
  X(SSL_CTX_add_client_CA)          \
  X(SSL_CTX_set_session_id_context) \
  X(SSL_CTX_sess_set_new_cb)        \
  X(SSL_new)                        \
  X(SSL_free)                       \
  X(SSL_set_bio)                    \
  X(SSL_set_fd)                     \
  X(SSL_set_connect_state)          \
  X(SSL_set_accept_state)           \
  X(SSL_set_verify)                 \
  X(SSL_set_SSL_CTX)                \
  X(SSL_set_ex_data)                \
  X(SSL_get_ex_data)                \
  X(SSL_connect)                    \
  X(SSL_accept)                     \
  X(SSL_do_handshake)               \
  X(SSL_read)                       \
  X(SSL_write)                      \
  X(SSL_pending)                    \
  X(SSL_shutdown)                   \
  X(SSL_get_error)                  \
  X(SSL_ctrl)                       \
  X(SSL_get_servername)             \
  X(SSL_get_verify_result)          \
  X(SSL_get0_peer_certificate)      \
  X(SSL_get_peer_cert_chain)        \
  X(SSL_get_current_cipher)         \
  X(SSL_CIPHER_standard_name)       \
  X(SSL_version)                    \
  X(SSL_client_version)             \
  X(SSL_is_init_finished)           \
  X(SSL_get_state)                  \
  X(SSL_set_session)                \
  X(SSL_session_reused)             \
  X(SSL_SESSION_free)               \
  X(SSL_SESSION_up_ref)

// One typed pointer per function of the list above, so a call through it is checked against the
// OpenSSL headers. Adding a name to the list is enough to declare and bind it.
struct LibSsl {
#define ZYR_LIBSSL_MEMBER(name) decltype(&::name) name = nullptr;
  ZYR_LIBSSL(ZYR_LIBSSL_MEMBER)
#undef ZYR_LIBSSL_MEMBER
  bool loaded = false;
  std::string error;
};

// The static initializer runs once even when threads race for it, and its outcome is final: a
// failed load is not tried again. The result is not null even then, but its function pointers may
// be, so a path that can run before a context exists has to go through lib().
LibSsl const* loadLibSsl() {
  static LibSsl* const s = [] {
    auto* l = new LibSsl;  // lives as long as the process, as libssl does
    // RTLD_LOCAL keeps libssl's symbols out of the global scope, where they would share names with
    // our own exports. RTLD_NOW makes an unresolved symbol fail here and not in the middle of a
    // handshake.
    void* handle = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      char const* e = ::dlerror();
      l->error = std::string("libssl.so.3 cannot be loaded: ") + (e != nullptr ? e : "");
      return l;
    }
    bool ok = true;
// Only the first name that cannot be bound is put into the error text; ok then stays false and the
// remaining names are still looked up.
#define ZYR_LIBSSL_BIND(name)                                                              \
  l->name = reinterpret_cast<decltype(&::name)>(::dlvsym(handle, #name, "OPENSSL_3.0.0")); \
  if (l->name == nullptr && ok) {                                                          \
    ok = false;                                                                            \
    l->error = "libssl.so.3 lacks " #name;                                                 \
  }
    ZYR_LIBSSL(ZYR_LIBSSL_BIND)
#undef ZYR_LIBSSL_BIND
    l->loaded = ok;
    return l;
  }();
  return s;
}

// The TLS error of the calling thread, apart from the library's general one.
struct TlsError {
  int code = 0;
  std::string text;
};
// A successful call does not reset this, so the code and text are those of the thread's latest
// failure and mean something only after a call that failed.
thread_local TlsError t_tls;

// Always returns 0, the failure value of most functions here, so callers can return it directly.
// Functions where 0 has another meaning write tlsFail(...) - 1 to get -1.
int tlsFail(int code, std::string const& text) {
  t_tls.code = code;
  t_tls.text = text;
  zyr::fail(code, text);
  return 0;
}

// OpenSSL's queued errors as one text; clears the queue.
std::string openSslErrors() {
  std::string text;
  unsigned long e = 0;
  while ((e = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

int tlsFailOpenSsl(int code, std::string const& what) {
  std::string const detail = openSslErrors();
  return tlsFail(code, detail.empty() ? what : what + ": " + detail);
}

// The gate for calls that may come first, such as ctxNew. Functions that receive a context or an
// SSL object use loadLibSsl() directly, because such an object can only exist after this check has
// passed.
LibSsl const* lib() {
  LibSsl const* l = loadLibSsl();
  if (!l->loaded) {
    tlsFail(ZYR_TLS_ERR_SETTING, l->error);
    return nullptr;
  }
  return l;
}

// Changes ASCII letters alone and ignores the locale, so a comparison gives the same answer in
// whatever locale the process runs.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A configured server name matches the name the client sent, ignoring case;
// "*.domain" matches one label in front of the domain.
bool serverNameMatches(std::string const& pattern, std::string const& name) {
  std::string const p = lower(pattern);
  std::string const n = lower(name);
  if (p == n) return true;
  if (p.size() > 2 && p[0] == '*' && p[1] == '.') {
    std::size_t const dot = n.find('.');
    return dot != std::string::npos && dot > 0 && n.compare(dot, std::string::npos, p, 1, std::string::npos) == 0;
  }
  return false;
}

bool isIpLiteral(std::string const& name) {
  // Sixteen bytes hold an IPv6 address, the larger of the two results; the bytes themselves are
  // not used.
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

int verifyFlags(int mode) {
  switch (mode) {
    case ZYR_VERIFY_NONE:
      return SSL_VERIFY_NONE;
    case ZYR_VERIFY_ASK:
      return SSL_VERIFY_PEER;
    case ZYR_VERIFY_REQUIRE:
      return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    default:
      // SSL_VERIFY_NONE is 0, so an unknown mode needs a negative value. The setters test for it
      // before they change anything.
      return -1;
  }
}

// The maker's cipher-suite terms in OpenSSL's cipher-list language: "HIGH",
// "PFS" (forward secrecy only), "EC_HIGH" (ECDHE with strong ciphers),
// "!eAES_CBC" (no CBC suites); "EC_OPT" has no counterpart; any other term
// is taken as OpenSSL's. TLS 1.3 suites are OpenSSL's defaults.
std::string openSslCipherList(std::string const& suites) {
  // Selections and exclusions are collected apart and joined with the exclusions last, so they
  // apply to everything selected, wherever they stood in the input. "PFS:HIGH:EC_OPT:!eAES_CBC"
  // becomes "HIGH:!kRSA:!PSK:!SRP:!SHA1:!SHA256:!SHA384:!aNULL:!eNULL".
  std::string positive;
  std::string negative;
  auto add = [](std::string& list, char const* term) {
    if (!list.empty()) list += ':';
    list += term;
  };
  std::size_t start = 0;
  // With <= an empty input still makes one pass, with an empty term. Since start becomes end + 1,
  // the last term pushes it beyond the size and ends the loop.
  while (start <= suites.size()) {
    std::size_t end = suites.find(':', start);
    if (end == std::string::npos) end = suites.size();
    std::string term = suites.substr(start, end - start);
    start = end + 1;
    while (!term.empty() && term[0] == '+') term.erase(0, 1);
    if (term.empty() || term == "EC_OPT") continue;
    if (term == "HIGH") {
      add(positive, "HIGH");
    } else if (term == "PFS") {
      add(negative, "!kRSA:!PSK:!SRP");
    } else if (term == "EC_HIGH") {
      add(positive, "ECDHE+HIGH");
    } else if (term == "!eAES_CBC") {
      // In a cipher list these names stand for the MAC of a suite. The CBC suites use such a MAC
      // while GCM and the other AEAD suites do not, so AES-GCM with SHA256 or SHA384 stays
      // available.
      add(negative, "!SHA1:!SHA256:!SHA384");
    } else if (term[0] == '!' || term[0] == '-') {
      add(negative, term.c_str());
    } else {
      add(positive, term.c_str());
    }
  }
  // A list of exclusions alone would select nothing to exclude from. An empty input thus ends as
  // "HIGH:!aNULL:!eNULL".
  if (positive.empty()) positive = "HIGH";
  add(negative, "!aNULL:!eNULL");
  return positive + ":" + negative;
}

}  // namespace

// SSL objects, virtual-host lists and the server-name callback hold plain pointers to this struct.
// It must therefore outlive them, even though libssl counts references to the SSL_CTX inside.
struct ZyrSslCtx {
  SSL_CTX* ctx = nullptr;
  int verifyMode = ZYR_VERIFY_REQUIRE;
  // When set, ctxSetPse does not add the PSE's certificates to the CA names that a server sends
  // with its certificate request.
  bool blindCa = false;
  std::vector<std::string> serverNames;
  ZyrVhostsCallback vhostsCallback = nullptr;
  void* vhostsArgument = nullptr;
  int cacheMode = 0;
  // 0 means no limit.
  std::size_t cacheMaxItems = 0;
  // Client sessions by server name, for resumption.
  std::mutex sessionsMutex;
  // Each entry owns one reference to its session. The key is the server name set through sslCtrl,
  // and sessionsMutex guards the map because connections of several threads may share the context.
  std::map<std::string, SSL_SESSION*> sessions;
};

// Owns one reference per item and drops them on destruction, so deleting a partly filled list is
// enough to clean up after a failure.
struct ZyrCertificates {
  std::vector<ZyrCertificate*> items;
  ~ZyrCertificates() {
    for (ZyrCertificate*& c : items) aux_free_Certificate(&c);
  }
};

// Wraps one libssl connection with what libssl does not keep for us. libssl's object points back
// to this one through its ex data, which is how callbacks that receive just an SSL* find it.
struct ZyrSsl {
  SSL* ssl = nullptr;
  ZyrSslCtx* ctx = nullptr;
  ZyrSslCtx* served = nullptr;  // the virtual host's context after SNI
  int type = 0;
  int lastError = SSL_ERROR_NONE;
  // Tells a system error with details in OpenSSL's queue from a plain loss of the connection,
  // after the queue itself has been emptied.
  bool errorQueued = false;
  std::string sniName;  // sent (client) or received (server)
  int sniKind = ZYR_SNI_OFF;
  // Points into sniName and is refreshed by each successful sslGetSniMatch.
  ZyrSniInfo sniInfo{nullptr, 0};
  bool sessionOffered = false;
  ZyrCertificates* peer = nullptr;
};

// Refers to the contexts without owning them. Their order matters, as the first one with a
// matching name is chosen.
struct ZyrVhosts {
  std::vector<ZyrSslCtx*> contexts;
  ZyrSslCtx* fallback = nullptr;
};

namespace {

// Slot 0 is filled by sslNew before it hands the object out.
ZyrSsl* owner(SSL* ssl) {
  LibSsl const* l = loadLibSsl();
  return static_cast<ZyrSsl*>(l->SSL_get_ex_data(ssl, 0));
}

std::string sessionKey(ZyrSsl const& z) { return z.sniName; }

// Keeps the newest session of a server name; the oldest go when the cache is full.
int newSession(SSL* ssl, SSL_SESSION* session) {
  ZyrSsl* z = owner(ssl);
  // Sessions are kept only for objects whose type was set to client with sslSetType; calling
  // sslConnect alone does not set it. Returning 0 leaves the session's reference with libssl,
  // which releases it.
  if (z == nullptr || z->type != ZYR_SSL_CLIENT) return 0;
  ZyrSslCtx* c = z->ctx;
  LibSsl const* l = loadLibSsl();
  std::lock_guard<std::mutex> lock(c->sessionsMutex);
  auto const key = sessionKey(*z);
  auto it = c->sessions.find(key);
  // The entry of the same name goes first, so a replacement does not push out another server. With
  // a limit of 2 and sessions for a and b, a new one for b brings the size down to 1 and a stays.
  if (it != c->sessions.end()) {
    l->SSL_SESSION_free(it->second);
    c->sessions.erase(it);
  }
  if (c->cacheMaxItems > 0 && c->sessions.size() >= c->cacheMaxItems) {
    l->SSL_SESSION_free(c->sessions.begin()->second);
    c->sessions.erase(c->sessions.begin());
  }
  c->sessions[key] = session;
  return 1;  // the cache keeps the reference
}

// The virtual host for the name the client sent.
int selectVhost(ZyrSsl* z, void* argument) {
  // Runs inside the handshake through serverNameCallback, with the list that vhostsGetCallback
  // gave out as its argument. Returning 0 ends the handshake with an alert.
  auto* v = static_cast<ZyrVhosts*>(argument);
  LibSsl const* l = loadLibSsl();
  char const* name = l->SSL_get_servername(z->ssl, TLSEXT_NAMETYPE_host_name);
  ZyrSslCtx* chosen = nullptr;
  if (name == nullptr || *name == '\0') {
    z->sniKind = ZYR_SNI_NO_NAME;
  } else {
    z->sniName = name;
    for (ZyrSslCtx* c : v->contexts) {
      for (std::string const& n : c->serverNames)
        if (serverNameMatches(n, z->sniName)) chosen = c;
      if (chosen != nullptr) break;
    }
    // Without a match and without a default the connection carries on with the context it was
    // created from; the kind tells the application so.
    z->sniKind = chosen != nullptr ? ZYR_SNI_MATCH : (v->fallback != nullptr ? ZYR_SNI_DEFAULT : ZYR_SNI_NO_MATCH);
  }
  if (chosen == nullptr) chosen = v->fallback;
  if (chosen != nullptr && chosen != z->ctx) {
    if (l->SSL_set_SSL_CTX(z->ssl, chosen->ctx) == nullptr) return 0;
    // SSL_set_SSL_CTX exchanges the certificate but leaves the verify mode of the connection as it
    // was, so the chosen host's mode has to be set by hand. This also replaces a mode set earlier
    // with sslSetVerifyMode.
    l->SSL_set_verify(z->ssl, verifyFlags(chosen->verifyMode), nullptr);
  }
  z->served = chosen != nullptr ? chosen : z->ctx;
  return 1;
}

// libssl passes the context registered by ctxSetVhosts. The application's callback gets our
// wrapper and its own argument, and any answer but 1 turns into a fatal alert.
int serverNameCallback(SSL* ssl, int* alert, void* argument) {
  auto* c = static_cast<ZyrSslCtx*>(argument);
  ZyrSsl* z = owner(ssl);
  if (z == nullptr || c->vhostsCallback == nullptr) return SSL_TLSEXT_ERR_OK;
  if (c->vhostsCallback(z, c->vhostsArgument) != 1) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  return SSL_TLSEXT_ERR_OK;
}

BIO* bioOf(ZyrBio* bio) { return reinterpret_cast<BIO*>(bio); }

// After a TLS step that did not complete: keeps OpenSSL's verdict for
// SSL_check_last_io and records the reason as the thread's TLS error.
void noteResult(ZyrSsl* z, int rc, char const* step) {
  LibSsl const* l = loadLibSsl();
  // SSL_get_error looks at the thread's error queue as well as at rc, so it has to run before
  // openSslErrors empties the queue.
  z->lastError = l->SSL_get_error(z->ssl, rc);
  // Wanting more input or output, or a clean close by the peer, is no failure: the verdict is kept
  // and the thread's error stays untouched.
  if (z->lastError != SSL_ERROR_SSL && z->lastError != SSL_ERROR_SYSCALL) return;
  // The first entry is peeked because the tests below need its library and reason codes, while the
  // next steps drain the queue into text.
  unsigned long const first = ERR_peek_error();
  z->errorQueued = first != 0;
  long const verify = l->SSL_get_verify_result(z->ssl);
  std::string detail = openSslErrors();
  if (verify != X509_V_OK) {
    tlsFail(ZYR_TLS_ERR_VERIFY,
            std::string("peer certificate verification failed: ") + X509_verify_cert_error_string(verify));
  } else if (ERR_GET_LIB(first) == ERR_LIB_SSL && ERR_GET_REASON(first) == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) {
    tlsFail(ZYR_TLS_ERR_NO_PEER_CERTIFICATE, "the peer sent no certificate, but one is required");
  } else if (ERR_GET_REASON(first) == ERR_R_MALLOC_FAILURE) {
    tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
  } else if (z->lastError == SSL_ERROR_SYSCALL && !z->errorQueued) {
    tlsFail(ZYR_TLS_ERR_IO, std::string(step) + ": the connection was closed by the peer");
  } else {
    bool const handshake = std::strcmp(step, "SSL_connect") == 0 || std::strcmp(step, "SSL_accept") == 0;
    tlsFail(handshake ? ZYR_TLS_ERR_HANDSHAKE : ZYR_TLS_ERR_IO,
            std::string(step) + " failed" + (detail.empty() ? std::string() : ": " + detail));
  }
}

// Returns 1 when the handshake is complete, otherwise libssl's value of 0 or less, and -1 for a
// null object. On a non-blocking transport the caller asks sslCheckLastIo what is wanted and calls
// again.
int handshakeStep(ZyrSsl* z, bool client) {
  if (z == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL object") - 1;
  LibSsl const* l = loadLibSsl();
  // Errors left over from other work on this thread would make SSL_get_error report a failure that
  // is not this connection's.
  ERR_clear_error();
  if (client && z->ctx->cacheMode != 0 && (z->ctx->cacheMode & 1) != 0 && !z->sessionOffered) {
    // A handshake may take several calls, and the session must be set before the first of them
    // sends anything, hence one offer per object.
    z->sessionOffered = true;
    // The lock ends with this block, before SSL_connect. That call can run newSession, which takes
    // the same mutex, and a std::mutex locked twice by one thread would deadlock.
    std::lock_guard<std::mutex> lock(z->ctx->sessionsMutex);
    auto const it = z->ctx->sessions.find(sessionKey(*z));
    if (it != z->ctx->sessions.end()) l->SSL_set_session(z->ssl, it->second);
  }
  int const rc = client ? l->SSL_connect(z->ssl) : l->SSL_accept(z->ssl);
  if (rc == 1) {
    z->lastError = SSL_ERROR_NONE;
    return 1;
  }
  noteResult(z, rc, client ? "SSL_connect" : "SSL_accept");
  return rc;
}

// Takes no lock itself: ctxSetSessionCacheMode holds the mutex around it, and ctxFree calls it
// when no other thread may use the context any more.
void freeSessions(ZyrSslCtx* c) {
  LibSsl const* l = loadLibSsl();
  for (auto& s : c->sessions) l->SSL_SESSION_free(s.second);
  c->sessions.clear();
}

}  // namespace

namespace zyr {
namespace tls {

int ctxNew(ZyrSslCtx** ctx, int version, int type) {
  if (ctx == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_CTX_new: no target");
  *ctx = nullptr;
  if (!started()) return tlsFail(ZYR_ERR_NOT_STARTED, "the library is not started");
  (void)version;
  (void)type;
  LibSsl const* l = lib();
  if (l == nullptr) return 0;
  auto* c = new (std::nothrow) ZyrSslCtx;
  if (c == nullptr) return tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
  // Clears the queue so that a failure text built below holds errors of this call alone.
  ERR_clear_error();
  // TLS_method serves both roles; whether a connection is client or server is settled later, by
  // sslSetType or by the handshake call used.
  c->ctx = l->SSL_CTX_new_ex(libctx(), nullptr, l->TLS_method());
  if (c->ctx == nullptr) {
    delete c;
    return tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, "SSL_CTX_new");
  }
  // Never below TLS 1.2, no compression, no renegotiation of old servers.
  l->SSL_CTX_ctrl(c->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  l->SSL_CTX_set_options(c->ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  l->SSL_CTX_set_verify(c->ctx, verifyFlags(c->verifyMode), nullptr);
  // Sessions are not cached until ctxSetSessionCacheMode turns it on.
  l->SSL_CTX_ctrl(c->ctx, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_OFF, nullptr);
  // A server that asks for client certificates needs a session id context, or OpenSSL refuses to
  // resume its sessions. The terminating zero is left out, which gives 9 bytes.
  static unsigned char const sessionContext[] = "zyrcrypto";
  l->SSL_CTX_set_session_id_context(c->ctx, sessionContext, sizeof sessionContext - 1);
  *ctx = c;
  return 1;
}

int ctxFree(ZyrSslCtx* ctx) {
  if (ctx == nullptr) return 1;
  LibSsl const* l = loadLibSsl();
  freeSessions(ctx);
  if (ctx->ctx != nullptr) l->SSL_CTX_free(ctx->ctx);
  delete ctx;
  return 1;
}

// Loads the own certificate with key and chain, if there are any, and then the certificates to
// trust. The PSE is open only during this call. blindCa is read here, so ctxSetVersionFlags must
// come first to have an effect on the CA names. After a failure partway, the context keeps what
// was already set.
int ctxSetPse(ZyrSslCtx* ctx, char const* name, char const* pin, unsigned int pinLength) {
  if (ctx == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL_CTX");
  if (name == nullptr || *name == '\0') return tlsFail(ZYR_TLS_ERR_PSE, "no PSE name given");
  LibSsl const* l = lib();
  if (l == nullptr) return 0;
  std::string const pseName = name;
  std::string const pinText = pin != nullptr ? std::string(pin, pinLength) : std::string();
  ZyrProfile* pse = nullptr;
  int rc = KvwOpenProfile(pseName.c_str(), static_cast<unsigned int>(pseName.size()), pinText.c_str(),
                          static_cast<unsigned int>(pinText.size()), nullptr, 0, &pse);
  if (rc != 0) {
    char const* why = rc == ZYR_RC_PSE_NOT_FOUND  ? "not found"
                      : rc == ZYR_RC_PSE_UNUSABLE ? "not a usable PSE"
                      : rc == ZYR_RC_BAD_PIN      ? "wrong PIN"
                                                  : "cannot be opened";
    return tlsFail(ZYR_TLS_ERR_PSE, "PSE " + pseName + ": " + why + " (" + std::to_string(rc) + ")");
  }
  ERR_clear_error();
  bool ok = true;
  std::string failure;
  ZyrCertificate* own = nullptr;
  // A PSE without an own certificate is no error; it then just supplies the trusted certificates.
  if (KvwGetOwnCertificate(pse, &own) == 0 && own != nullptr) {
    // The key through the PEM export: the PSE's own form stays in one place.
    std::vector<char> pem(1u << 16);
    unsigned int written = 0;
    char const* argv[] = {"-p", pseName.c_str(), "-x", pinText.c_str(), "-z", ""};
    rc = zyrcr_export_p8(6, argv, pem.data(), static_cast<unsigned int>(pem.size()), &written);
    if (rc == 0) {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(written));
      EVP_PKEY* key =
          bio != nullptr ? PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, nullptr, libctx(), nullptr) : nullptr;
      // The BIO reads straight from the pem buffer without copying it, so it is released before
      // that buffer is wiped.
      BIO_vfree(bio);
      // libssl takes its own references to the certificate and the key, so both are released here
      // afterwards. The last call confirms that the two belong together.
      ok = key != nullptr && l->SSL_CTX_use_certificate(ctx->ctx, own->x509) == 1 &&
           l->SSL_CTX_use_PrivateKey(ctx->ctx, key) == 1 && l->SSL_CTX_check_private_key(ctx->ctx) == 1;
      EVP_PKEY_free(key);
      if (!ok) failure = "the own key or certificate of PSE " + pseName + " cannot be used";
      ZyrCertificateList* chain = nullptr;
      if (ok && KvwGetCertificateChain(pse, own, &chain) == 0) {
        ZyrCertificate* c = nullptr;
        // Testing ok first matters: after a failure no further certificate is fetched that nobody
        // would release.
        for (int i = 0; ok && KvwEnumCertificateList(chain, &c) == 0; ++i) {
          // Entry 0 is passed over, as the own certificate was already set above. The argument 1
          // makes libssl take its own reference, which is why c can be freed right after.
          if (i > 0) ok = l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_CHAIN_CERT, 1, c->x509) == 1;
          aux_free_Certificate(&c);
        }
        KvwFreeCertificateList(&chain);
        if (!ok) failure = "the certificate chain of PSE " + pseName + " cannot be used";
      }
    } else if (rc != ZYR_RC_NO_PRIVATE_KEY) {
      // An own certificate without a private key is accepted and simply not presented. Other
      // export errors end the call.
      ok = false;
      failure = "the own key of PSE " + pseName + " cannot be read (" + std::to_string(rc) + ")";
    }
    // The buffer held the private key as text, so it is overwritten before the vector gives its
    // memory back.
    OPENSSL_cleanse(pem.data(), pem.size());
    aux_free_Certificate(&own);
  }
  // Every other certificate of the PSE is trusted.
  ZyrCertificateList* list = nullptr;
  if (ok && KvwGetCertificateList(pse, &list) == 0) {
    X509_STORE* store = l->SSL_CTX_get_cert_store(ctx->ctx);
    ZyrCertificate* c = nullptr;
    while (ok && KvwEnumCertificateList(list, &c) == 0) {
      ok = X509_STORE_add_cert(store, c->x509) == 1 &&
           (ctx->blindCa || l->SSL_CTX_add_client_CA(ctx->ctx, c->x509) == 1);
      aux_free_Certificate(&c);
    }
    KvwFreeCertificateList(&list);
    if (!ok) failure = "the certificates of PSE " + pseName + " cannot be trusted";
  }
  KvwCloseProfile(&pse);
  if (!ok) return tlsFailOpenSsl(ZYR_TLS_ERR_PSE, failure);
  return 1;
}

// Applies to SSL objects created afterwards; existing ones took over the mode when they were made.
// The copy in verifyMode is what selectVhost later applies.
int ctxSetVerifyMode(ZyrSslCtx* ctx, int mode) {
  if (ctx == nullptr || verifyFlags(mode) < 0)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "verify mode " + std::to_string(mode) + " is not known");
  LibSsl const* l = loadLibSsl();
  ctx->verifyMode = mode;
  l->SSL_CTX_set_verify(ctx->ctx, verifyFlags(mode), nullptr);
  return 1;
}

int ctxSetCipherSuites(ZyrSslCtx* ctx, char const* suites) {
  if (ctx == nullptr || suites == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no cipher suites");
  LibSsl const* l = loadLibSsl();
  ERR_clear_error();
  std::string const list = openSslCipherList(suites);
  if (l->SSL_CTX_set_cipher_list(ctx->ctx, list.c_str()) != 1)
    return tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, std::string("no cipher suite matches \"") + suites + "\"");
  return 1;
}

int ctxGetCipherSuites(ZyrSslCtx* ctx, ZyrCipherSuite const** suites, int* count) {
  if (ctx == nullptr || suites == nullptr || count == nullptr || *count < 0)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_CTX_get_default_cipher_suites: bad arguments");
  LibSsl const* l = loadLibSsl();
  STACK_OF(SSL_CIPHER)* ciphers = l->SSL_CTX_get_ciphers(ctx->ctx);
  int const n = ciphers != nullptr ? sk_SSL_CIPHER_num(ciphers) : 0;
  // On input count is the room in the array, on return the number filled in. With 30 suites and
  // room for 10 it becomes 10 and the rest are left out without an error.
  int const taken = std::min(n, *count);
  for (int i = 0; i < taken; ++i) suites[i] = reinterpret_cast<ZyrCipherSuite const*>(sk_SSL_CIPHER_value(ciphers, i));
  *count = taken;
  return 1;
}

int ctxSetVersionFlags(ZyrSslCtx* ctx, unsigned int flags) {
  if (ctx == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL_CTX");
  LibSsl const* l = loadLibSsl();
  static constexpr struct {
    unsigned int flag;
    int version;
  } kVersions[] = {{ZYR_TLS_VERSION_SSL30, SSL3_VERSION},
                   {ZYR_TLS_VERSION_TLS10, TLS1_VERSION},
                   {ZYR_TLS_VERSION_TLS11, TLS1_1_VERSION},
                   {ZYR_TLS_VERSION_TLS12, TLS1_2_VERSION}};
  int minimum = 0;
  int maximum = 0;
  // The table runs from old to new, so the first hit is the minimum and the last one the maximum.
  // Gaps are not kept: TLS 1.0 with TLS 1.2 gives the range 1.0 to 1.2, which the floor below
  // narrows to 1.2 alone.
  for (auto const& v : kVersions) {
    if ((flags & v.flag) == 0) continue;
    if (minimum == 0) minimum = v.version;
    maximum = v.version;
  }
  // Without any version flag the range is TLS 1.2 to 1.3. TLS 1.1 together with the MAX flag ends
  // the same way, because the minimum is raised to 1.2.
  if ((flags & ZYR_TLS_VERSION_MAX) != 0 || maximum == 0) maximum = TLS1_3_VERSION;
  if (maximum < TLS1_2_VERSION) return tlsFail(ZYR_TLS_ERR_SETTING, "protocol versions below TLS 1.2 are not offered");
  minimum = std::max(minimum, TLS1_2_VERSION);  // the floor holds whatever is asked for
  ctx->blindCa = (flags & ZYR_TLS_BLIND_CA) != 0;
  if (l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, minimum, nullptr) != 1 ||
      l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, maximum, nullptr) != 1)
    return tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, "protocol versions cannot be set");
  return 1;
}

int ctxAddServerName(ZyrSslCtx* ctx, int type, char const* name, std::size_t length) {
  // Type 0 is the host name, the one kind of name TLS defines here. A zero byte inside the name is
  // refused because libssl handles server names as zero-terminated strings.
  if (ctx == nullptr || type != 0 || name == nullptr || length == 0 || length > 255 ||
      std::memchr(name, 0, length) != nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "server name not usable");
  ctx->serverNames.emplace_back(name, length);
  return 1;
}

int ctxSetVhosts(ZyrSslCtx* ctx, ZyrVhostsCallback callback, void* argument) {
  if (ctx == nullptr || callback == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no virtual-host callback");
  LibSsl const* l = lib();
  if (l == nullptr) return 0;
  ctx->vhostsCallback = callback;
  // Kept as a plain pointer, so whatever it points to must live as long as connections of this
  // context can start a handshake.
  ctx->vhostsArgument = argument;
  l->SSL_CTX_callback_ctrl(ctx->ctx, SSL_CTRL_SET_TLSEXT_SERVERNAME_CB,
                           reinterpret_cast<void (*)(void)>(&serverNameCallback));
  l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_SET_TLSEXT_SERVERNAME_ARG, 0, ctx);
  return 1;
}

int ctxSetSessionCacheMode(ZyrSslCtx* ctx, int mode) {
  if (ctx == nullptr || mode < 0 || mode > 3)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "session cache mode " + std::to_string(mode) + " is not known");
  LibSsl const* l = loadLibSsl();
  ctx->cacheMode = mode;
  // SSL_SESS_CACHE_OFF is 0, so flags can be added to it. Mode 0 stays off, 1 is client without
  // the internal store, 2 is server, and 3 is both with the internal store in use.
  long openSslMode = SSL_SESS_CACHE_OFF;
  if ((mode & 1) != 0) openSslMode |= SSL_SESS_CACHE_CLIENT;
  // Client sessions live in our own cache; the internal one serves the server side only.
  if (mode == 1) openSslMode |= SSL_SESS_CACHE_NO_INTERNAL_STORE;
  if ((mode & 2) != 0) openSslMode |= SSL_SESS_CACHE_SERVER;
  l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_SET_SESS_CACHE_MODE, openSslMode, nullptr);
  l->SSL_CTX_sess_set_new_cb(ctx->ctx, (mode & 1) != 0 ? &newSession : nullptr);
  // With client caching off no connection would look up the stored sessions again, so their
  // references are dropped now.
  if ((mode & 1) == 0) {
    std::lock_guard<std::mutex> lock(ctx->sessionsMutex);
    freeSessions(ctx);
  }
  return 1;
}

int ctxSetSessionCacheMaxItems(ZyrSslCtx* ctx, int items) {
  if (ctx == nullptr || items < 0) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "session cache size not usable");
  LibSsl const* l = loadLibSsl();
  // A smaller limit takes effect with the next new session and does not trim the cache here.
  ctx->cacheMaxItems = static_cast<std::size_t>(items);
  l->SSL_CTX_ctrl(ctx->ctx, SSL_CTRL_SET_SESS_CACHE_SIZE, items, nullptr);
  return 1;
}

int vhostsNew(ZyrVhosts** vhosts) {
  if (vhosts == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "TLS_VHOSTS_new: no target");
  *vhosts = new (std::nothrow) ZyrVhosts;
  return *vhosts != nullptr ? 1 : tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
}

// The contexts stay alive, as the list does not own them. A context that got this list as callback
// argument must not start another handshake afterwards.
int vhostsFree(ZyrVhosts* vhosts) {
  delete vhosts;
  return 1;
}

int vhostsAdd(ZyrVhosts* vhosts, ZyrSslCtx* ctx) {
  if (vhosts == nullptr || ctx == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "TLS_VHOSTS_add_SSL_CTX: bad arguments");
  // The name is checked at this point, so ctxAddServerName has to come before this call.
  if (ctx->serverNames.empty()) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "a virtual host needs a server name");
  vhosts->contexts.push_back(ctx);
  return 1;
}

int vhostsGetCallback(ZyrVhosts* vhosts, ZyrVhostsCallback* callback, void** argument) {
  if (vhosts == nullptr || callback == nullptr || argument == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "TLS_VHOSTS_get_callback: bad arguments");
  *callback = &selectVhost;
  *argument = vhosts;
  return 1;
}

// A null context is allowed and removes the default.
int vhostsSetDefault(ZyrVhosts* vhosts, ZyrSslCtx* ctx) {
  if (vhosts == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no VHOSTS object");
  vhosts->fallback = ctx;
  return 1;
}

int apiCleanup() { return 1; }

int apiLastError(int* code) {
  if (code != nullptr) *code = t_tls.code;
  return 1;
}

// Writes the text of the calling thread's latest failure, without a line end, and fails only when
// there is no BIO or the write fails.
int apiPrintError(ZyrBio* bio, int) {
  if (bio == nullptr) return 0;
  std::string const text = t_tls.code == 0 ? std::string("no TLS error") : t_tls.text;
  std::size_t written = 0;
  return BIO_write_ex(bioOf(bio), text.data(), text.size(), &written) == 1 ? 1 : 0;
}

int sslNew(ZyrSsl** ssl, ZyrSslCtx* ctx) {
  if (ssl == nullptr || ctx == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_new: bad arguments");
  *ssl = nullptr;
  LibSsl const* l = lib();
  if (l == nullptr) return 0;
  auto* z = new (std::nothrow) ZyrSsl;
  if (z == nullptr) return tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
  ERR_clear_error();
  z->ssl = l->SSL_new(ctx->ctx);
  // The back pointer must be in place before the first handshake, since the callbacks rely on it.
  // On failure nothing is handed out and the target stays null.
  if (z->ssl == nullptr || l->SSL_set_ex_data(z->ssl, 0, z) != 1) {
    if (z->ssl != nullptr) l->SSL_free(z->ssl);
    delete z;
    return tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, "SSL_new");
  }
  z->ctx = ctx;
  z->sniKind = ctx->vhostsCallback != nullptr ? ZYR_SNI_NO_NAME : ZYR_SNI_OFF;
  *ssl = z;
  return 1;
}

// The SSL object goes first, while the wrapper its ex data points to still exists. Lists from
// sslGetPeerCertificates die with it.
int sslFree(ZyrSsl* ssl) {
  if (ssl == nullptr) return 1;
  loadLibSsl()->SSL_free(ssl->ssl);  // with its BIOs
  delete ssl->peer;
  delete ssl;
  return 1;
}

// The type also steers our own code: sslDoHandshake, the storing of client sessions and the answer
// of sslGetSniMatch all depend on it.
int sslSetType(ZyrSsl* ssl, int type) {
  if (ssl == nullptr || (type != ZYR_SSL_CLIENT && type != ZYR_SSL_SERVER))
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL type " + std::to_string(type) + " is not known");
  LibSsl const* l = loadLibSsl();
  ssl->type = type;
  if (type == ZYR_SSL_CLIENT)
    l->SSL_set_connect_state(ssl->ssl);
  else
    l->SSL_set_accept_state(ssl->ssl);
  return 1;
}

// The SSL object takes over both BIOs and frees them with itself, so the caller must not free them
// after this call.
int sslSetBio(ZyrSsl* ssl, ZyrBio* readBio, ZyrBio* writeBio) {
  if (ssl == nullptr || readBio == nullptr || writeBio == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_set_bio: bad arguments");
  loadLibSsl()->SSL_set_bio(ssl->ssl, bioOf(readBio), bioOf(writeBio));
  return 1;
}

int sslSetFd(ZyrSsl* ssl, int fd) {
  if (ssl == nullptr || fd < 0) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_set_fd: bad arguments");
  return loadLibSsl()->SSL_set_fd(ssl->ssl, fd) == 1 ? 1 : tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, "SSL_set_fd");
}

int sslSetVerifyMode(ZyrSsl* ssl, int mode) {
  if (ssl == nullptr || verifyFlags(mode) < 0)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "verify mode " + std::to_string(mode) + " is not known");
  loadLibSsl()->SSL_set_verify(ssl->ssl, verifyFlags(mode), nullptr);
  return 1;
}

// Turns the verdict stored by the last unfinished step into the library's own codes. It reads the
// stored value because OpenSSL's queue is already empty by then. A positive rc means success and
// skips the lookup.
int sslCheckLastIo(ZyrSsl* ssl, int rc, int* io) {
  if (ssl == nullptr || io == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_check_last_io: bad arguments");
  if (rc > 0) {
    *io = ZYR_IO_NONE;
    return 1;
  }
  switch (ssl->lastError) {
    case SSL_ERROR_NONE:
      *io = ZYR_IO_NONE;
      break;
    case SSL_ERROR_ZERO_RETURN:
      *io = ZYR_IO_CLOSE_NOTIFY;
      break;
    case SSL_ERROR_WANT_READ:
      *io = ZYR_IO_WANT_READ;
      break;
    case SSL_ERROR_WANT_WRITE:
      *io = ZYR_IO_WANT_WRITE;
      break;
    case SSL_ERROR_SSL:
      *io = ZYR_IO_PROTOCOL_ERROR;
      break;
    case SSL_ERROR_SYSCALL:
      *io = ssl->errorQueued ? ZYR_IO_SYSTEM_ERROR : ZYR_IO_CONNECTION_LOST;
      break;
    default:
      *io = ZYR_IO_OTHER;
      break;
  }
  return 1;
}

int sslGetState(ZyrSsl* ssl, int* state) {
  if (ssl == nullptr || state == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_state: bad arguments");
  *state = static_cast<int>(loadLibSsl()->SSL_get_state(ssl->ssl));
  return 1;
}

int sslGetNbioState(ZyrSsl* ssl, int* state) {
  if (ssl == nullptr || state == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_nbio_state: bad arguments");
  return sslCheckLastIo(ssl, 0, state);
}

int sslAccept(ZyrSsl* ssl) { return handshakeStep(ssl, false); }
int sslConnect(ZyrSsl* ssl) { return handshakeStep(ssl, true); }
// Any type but client, including one that was not set, runs the accept side.
int sslDoHandshake(ZyrSsl* ssl) {
  if (ssl == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL object") - 1;
  return handshakeStep(ssl, ssl->type == ZYR_SSL_CLIENT);
}

// 0 from libssl means that our close notice went out but the peer's has not arrived, 1 that both
// have. Either counts as success, and state lets the caller tell them apart and call again.
int sslShutdown(ZyrSsl* ssl, int* state) {
  if (ssl == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL object");
  ERR_clear_error();
  int const rc = loadLibSsl()->SSL_shutdown(ssl->ssl);
  if (state != nullptr) *state = rc;
  if (rc >= 0) return 1;
  noteResult(ssl, rc, "SSL_shutdown");
  return 0;
}

// Returns the number of bytes read, which may be less than asked for. A value of 0 or less says
// that nothing was read, and sslCheckLastIo tells why.
int sslRead(ZyrSsl* ssl, void* buffer, int length) {
  if (ssl == nullptr || buffer == nullptr || length <= 0)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_read: bad arguments") - 1;
  ERR_clear_error();
  int const rc = loadLibSsl()->SSL_read(ssl->ssl, buffer, length);
  if (rc <= 0) noteResult(ssl, rc, "SSL_read");
  return rc;
}

int sslWrite(ZyrSsl* ssl, void const* data, int length) {
  if (ssl == nullptr || data == nullptr || length <= 0)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_write: bad arguments") - 1;
  ERR_clear_error();
  int const rc = loadLibSsl()->SSL_write(ssl->ssl, data, length);
  if (rc <= 0) noteResult(ssl, rc, "SSL_write");
  return rc;
}

int sslPending(ZyrSsl* ssl) { return ssl == nullptr ? 0 : loadLibSsl()->SSL_pending(ssl->ssl); }

int sslGetPeerCertificates(ZyrSsl* ssl, ZyrCertificates** list) {
  if (ssl == nullptr || list == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_peer_certificates: bad arguments");
  *list = nullptr;
  LibSsl const* l = loadLibSsl();
  X509* leaf = l->SSL_get0_peer_certificate(ssl->ssl);
  if (leaf == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "the peer sent no certificate");
  auto* out = new (std::nothrow) ZyrCertificates;
  if (out == nullptr) return tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
  // On a client libssl's chain includes the leaf, on a server it does not. Putting the leaf first
  // and skipping equal entries gives the same order for both: a chain of leaf, A, B and one of A,
  // B both end as leaf, A, B.
  std::vector<X509*> all{leaf};
  STACK_OF(X509)* chain = l->SSL_get_peer_cert_chain(ssl->ssl);
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    X509* x = sk_X509_value(chain, i);
    if (X509_cmp(x, leaf) != 0) all.push_back(x);
  }
  for (X509* x : all) {
    // The count starts at 1 for the list. libssl keeps its own references to these certificates,
    // so the wrapper takes another one below and stays usable without them.
    auto* c = new (std::nothrow) ZyrCertificate{x, {1}};
    if (c == nullptr) {
      delete out;
      return tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
    }
    X509_up_ref(x);
    out->items.push_back(c);
  }
  delete ssl->peer;  // the list lives as long as the SSL object or the next call
  ssl->peer = out;
  *list = out;
  return 1;
}

// Counts from 1, so 1 is the peer's own certificate. With three items, 3 gives the last, while 0
// and 4 give null. The pointer is borrowed from the list.
ZyrCertificate* certificateN(ZyrCertificates* list, int n) {
  if (list == nullptr || n < 1 || static_cast<std::size_t>(n) > list->items.size()) return nullptr;
  return list->items[static_cast<std::size_t>(n) - 1];
}

int sslGetCipherSuite(ZyrSsl* ssl, ZyrCipherSuite const** suite) {
  if (ssl == nullptr || suite == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_cipher_suite_used: bad arguments");
  SSL_CIPHER const* c = loadLibSsl()->SSL_get_current_cipher(ssl->ssl);
  if (c == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no cipher suite in use yet");
  *suite = reinterpret_cast<ZyrCipherSuite const*>(c);
  return 1;
}

int cipherSuiteName(ZyrCipherSuite const* suite, char const** name) {
  if (suite == nullptr || name == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no cipher suite");
  // This call takes no context or SSL object that would prove the library is loaded, hence the
  // full check.
  LibSsl const* l = lib();
  if (l == nullptr) return 0;
  *name = l->SSL_CIPHER_standard_name(reinterpret_cast<SSL_CIPHER const*>(suite));
  return *name != nullptr ? 1 : tlsFail(ZYR_TLS_ERR_ARGUMENT, "cipher suite without a name");
}

int sslCtrl(ZyrSsl* ssl, int command, unsigned long long* length, void* data) {
  if (ssl == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no SSL object");
  if (command != ZYR_SSL_CTRL_SET_SNI)
    return tlsFail(ZYR_ERR_UNSUPPORTED, "SSL_ctrl command " + std::to_string(command) + " is not supported");
  if (length == nullptr || data == nullptr || *length == 0 || *length > 255 ||
      std::memchr(data, 0, static_cast<std::size_t>(*length)) != nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "server name not usable");
  // libssl wants a zero-terminated string and the caller's data comes with a length, so a
  // terminated copy is made first.
  std::string const name(static_cast<char const*>(data), static_cast<std::size_t>(*length));
  // A server name is a host name; an address literal is never sent.
  if (isIpLiteral(name)) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "an IP address is not a server name: " + name);
  ERR_clear_error();
  if (loadLibSsl()->SSL_ctrl(ssl->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                             const_cast<char*>(name.c_str())) != 1)
    return tlsFailOpenSsl(ZYR_TLS_ERR_SETTING, "server name " + name + " cannot be set");
  // Also serves as the key of the session cache, so the name must be set before the handshake for
  // a stored session to be found.
  ssl->sniName = name;
  return 1;
}

int sslGetSniMatch(ZyrSsl* ssl, int* kind, ZyrSniInfo const** info) {
  if (ssl == nullptr || kind == nullptr || info == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_sni_match_info: bad arguments");
  *kind = ssl->type == ZYR_SSL_SERVER ? ssl->sniKind : ZYR_SNI_OFF;
  // The result points into the SSL object. It holds until the name changes or the object is freed,
  // and is null when there is no name.
  ssl->sniInfo.name = ssl->sniName.c_str();
  ssl->sniInfo.length = ssl->sniName.size();
  *info = ssl->sniName.empty() ? nullptr : &ssl->sniInfo;
  return 1;
}

int sslGetVersions(ZyrSsl* ssl, int* used, int* client) {
  if (ssl == nullptr || used == nullptr || client == nullptr)
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "SSL_get_protocol_version_numbers: bad arguments");
  // The version in use counts as settled only after the handshake; until then it is reported as 0.
  LibSsl const* l = loadLibSsl();
  *used = l->SSL_is_init_finished(ssl->ssl) == 1 ? l->SSL_version(ssl->ssl) : 0;
  *client = l->SSL_client_version(ssl->ssl);
  return 1;
}

int bioNew(ZyrBio** bio, int type) {
  if (bio == nullptr || (type != ZYR_BIO_MEMORY && type != ZYR_BIO_MEMORY_SSL))
    return tlsFail(ZYR_TLS_ERR_ARGUMENT, "BIO type " + std::to_string(type) + " is not known");
  // Both types give the same memory BIO. BIO_new_ex ties it to the library's own OpenSSL context.
  BIO* b = BIO_new_ex(libctx(), BIO_s_mem());
  if (b == nullptr) return tlsFail(ZYR_TLS_ERR_NO_MEMORY, "out of memory");
  *bio = reinterpret_cast<ZyrBio*>(b);
  return 1;
}

int bioFree(ZyrBio* bio) {
  BIO_vfree(bioOf(bio));
  return 1;
}

int bioFreeAll(ZyrBio* bio) {
  BIO* b = bioOf(bio);
  while (b != nullptr) {
    // The next link has to be read before the BIO that holds it is released.
    BIO* next = BIO_next(b);
    BIO_vfree(b);
    b = next;
  }
  return 1;
}

int bioSetCloseMode(ZyrBio* bio, int mode) {
  if (bio == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "no BIO");
  BIO_set_close(bioOf(bio), mode != 0 ? BIO_CLOSE : BIO_NOCLOSE);
  return 1;
}

// Gives the bytes read, 0 when nothing could be read, such as from an empty memory BIO, and -1 for
// bad arguments. The thread's TLS error is not set.
int bioRead(ZyrBio* bio, void* buffer, int length) {
  if (bio == nullptr || buffer == nullptr || length <= 0) return -1;
  std::size_t done = 0;
  if (BIO_read_ex(bioOf(bio), buffer, static_cast<std::size_t>(length), &done) != 1) return 0;
  return static_cast<int>(done);
}

int bioWrite(ZyrBio* bio, void const* data, int length) {
  if (bio == nullptr || data == nullptr || length < 0) return -1;
  // Writing nothing succeeds without asking the BIO.
  if (length == 0) return 0;
  std::size_t done = 0;
  if (BIO_write_ex(bioOf(bio), data, static_cast<std::size_t>(length), &done) != 1) return -1;
  return static_cast<int>(done);
}

int bioPendingRead(ZyrBio* bio, std::size_t* pending) {
  if (bio == nullptr || pending == nullptr) return tlsFail(ZYR_TLS_ERR_ARGUMENT, "BIO_pending_read: bad arguments");
  *pending = BIO_ctrl_pending(bioOf(bio));
  return 1;
}

}  // namespace tls
}  // namespace zyr
