#pragma once

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Diagnose/TraceTopic.hpp"

// The crypto layer's trace topics. The client trace switches "Crypto" and
// "VarbenCrypto" together with its own tracing; the other two keep the level
// they were given.
extern Diagnose::TraceTopic TRACE_CRYPTO;
extern Diagnose::TraceTopic TRACE_CRYPTO_VKST;
extern Diagnose::TraceTopic TRACE_CRYPTO_SSL_PACKET;
extern Diagnose::TraceTopic TRACE_AKL;

// Writes one record when the topic admits the level; the text is built only then:
//   CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Using crypto lib " << version);
#define CRYPTO_TRACE(topic, level, text)                                                \
  do {                                                                                  \
    if ((topic).isActive(level)) {                                                      \
      ::Diagnose::TraceStream cryptoTraceRecord_((topic), (level), __FILE__, __LINE__); \
      cryptoTraceRecord_ << text;                                                       \
    }                                                                                   \
  } while (0)
