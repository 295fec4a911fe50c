#pragma once
// The logon on a freshly opened communication: one or more AUTHENTICATE
// requests carrying the logon driver's messages, then one CONNECT request with
// the final message, the connect options and the client id. Never raises a
// mion::exception: a failure comes back as false with the error filled.
//
// The server's proof in the CONNECT reply is verified; a reply that fails the
// check fails the logon, so an impostor that never knew the verifier cannot
// complete it.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace Authentication::Client {
class Configuration;
}
namespace Communication::Protocol {
class ReplySegment;
}

namespace VELQOR {

class ClientCommunication;
class ClientRuntime;
class Tracer;

struct LogonArguments {
  const char* user = nullptr;
  unsigned long userLength = 0;
  VELQOR_StringEncodingType::Encoding userEncoding = VELQOR_StringEncodingType::Ascii;
  const char* password = nullptr;
  unsigned long passwordLength = 0;
  VELQOR_StringEncodingType::Encoding passwordEncoding = VELQOR_StringEncodingType::Ascii;
  // In: the cookie to log on with when cookieLength is not 0; out: a new
  // 32-byte cookie (no terminator). At least 32 bytes.
  char* sessionCookie = nullptr;
  unsigned long cookieLength = 0;
  // An empty request packet (header set up, no segment); its capacity is the
  // header's variable-part size plus 32.
  void* packetBuffer = nullptr;
  // 0 and 0xFFFFFFFF: no limit.
  unsigned int timeout = 0;
  const char* workloadReplayText = nullptr;
  const Authentication::Client::Configuration* configuration = nullptr;
  // Receives an AUTHENTICATE reply whose error part holds warnings only; the
  // logon goes on, so the warnings must be taken before the next request.
  void (*onWarnings)(void* context, const Communication::Protocol::ReplySegment& segment) = nullptr;
  void* warningsContext = nullptr;
};

// True when a logon reply's error part holds an entry above warning level.
bool logonRefused(const Communication::Protocol::ReplySegment& segment);

// True when the exchange reached a reply the caller must read (the CONNECT
// reply, or an AUTHENTICATE reply with a redirection or an error); *reply then
// points at it (the caller's buffer or one receive allocated from allocator).
bool runLogonHandshake(ClientRuntime& runtime, const mion::shared_ptr<ClientCommunication>& communication,
                       const LogonArguments& arguments, void** reply, mion::basic_string<char>& application,
                       mion::basic_string<char>& applicationUser, mion::allocator& allocator, Tracer* tracer,
                       Runtime::Error& error);

}  // namespace VELQOR
