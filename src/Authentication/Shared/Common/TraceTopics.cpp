#include "Authentication/Shared/Common/TraceTopics.hpp"

// Constant-initialised, so records written by other load-time code find a key
// and a level even before the registrar below has run.
Diagnose::TraceTopic TRACE_AUTHENTICATION = {{Diagnose::Fatal,
                                              "Authentication",
                                              "Detailed information about authentication processes",
                                              Diagnose::DiagTopic::TraceKind,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              {}}};
Diagnose::TraceTopic TRACE_AUTHENTICATION_CODEC = {{Diagnose::Fatal,
                                                    "AuthenticationCodec",
                                                    "Detailed information about authentication SQL codec",
                                                    Diagnose::DiagTopic::TraceKind,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    {}}};

namespace {

// Registers the topics at load time and takes them out of the registry at exit.
struct AuthenticationTopicRegistrar {
  AuthenticationTopicRegistrar() {
    TRACE_AUTHENTICATION.init();
    TRACE_AUTHENTICATION_CODEC.init();
  }
  ~AuthenticationTopicRegistrar() {
    TRACE_AUTHENTICATION_CODEC.destroy();
    TRACE_AUTHENTICATION.destroy();
  }
} const s_authenticationTopicRegistrar;

}  // namespace
