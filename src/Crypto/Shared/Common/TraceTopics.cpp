/*
 * Defines the four crypto trace topics and ties their registration to the lifetime of one static
 * object. The topics come first in this file and need no constructor run, so the registrar can
 * rely on them being filled in. Trace macros elsewhere use the topics directly and do not go
 * through the registrar.
 */
#include "Crypto/Shared/Common/TraceTopics.hpp"

// Constant-initialised, so records written by other load-time code find a key
// and a level even before the registrar below has run.
Diagnose::TraceTopic TRACE_CRYPTO = {{Diagnose::Fatal,
                                      "Crypto",
                                      "Detailed information about cryptographic processes",
                                      Diagnose::DiagTopic::TraceKind,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      {}}};
// Has its own key, so its level can differ from that of the general crypto topic.
Diagnose::TraceTopic TRACE_CRYPTO_VKST = {{Diagnose::Fatal,
                                           "CryptoVKST",
                                           "Detailed information about the secure user store (VKST)",
                                           Diagnose::DiagTopic::TraceKind,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           {}}};
// Starts at Fatal like its neighbours; packet details appear once the topic's level is raised.
Diagnose::TraceTopic TRACE_CRYPTO_SSL_PACKET = {{Diagnose::Fatal,
                                                 "CryptoSSLPacket",
                                                 "Detailed information about SSL packets",
                                                 Diagnose::DiagTopic::TraceKind,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 {}}};
// The key text differs from the variable's name: whoever selects this topic by key must use
// VarbenCrypto.
Diagnose::TraceTopic TRACE_AKL = {{Diagnose::Fatal,
                                   "VarbenCrypto",
                                   "Detailed information about the VarbenCrypto library",
                                   Diagnose::DiagTopic::TraceKind,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   {}}};

namespace {

// Registers the topics at load time and takes them out of the registry at exit.
struct CryptoTopicRegistrar {
  // A topic added above also needs an init call here and a matching destroy call below.
  CryptoTopicRegistrar() {
    TRACE_CRYPTO.init();
    TRACE_CRYPTO_VKST.init();
    TRACE_CRYPTO_SSL_PACKET.init();
    TRACE_AKL.init();
  }
  // Runs in reverse order of init, so the topic registered first is the last one taken out.
  ~CryptoTopicRegistrar() {
    TRACE_AKL.destroy();
    TRACE_CRYPTO_SSL_PACKET.destroy();
    TRACE_CRYPTO_VKST.destroy();
    TRACE_CRYPTO.destroy();
  }
} const s_cryptoTopicRegistrar;

}  // namespace
