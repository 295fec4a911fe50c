#pragma once

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"

// The authentication layer's trace topics. The client trace switches
// "Authentication" together with its own tracing; "AuthenticationCodec" keeps
// the level it was given through the topic registry.
extern Diagnose::TraceTopic TRACE_AUTHENTICATION;
extern Diagnose::TraceTopic TRACE_AUTHENTICATION_CODEC;

// Writes one record when the topic admits the level; the text is built only then:
//   AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "set logon name=" << name);
#define AUTH_TRACE(topic, level, ...)                                                 \
  do {                                                                                \
    if ((topic).isActive(level)) {                                                    \
      ::Diagnose::TraceStream authTraceRecord_((topic), (level), __FILE__, __LINE__); \
      authTraceRecord_ << __VA_ARGS__;                                                \
    }                                                                                 \
  } while (0)
