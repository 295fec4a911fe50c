#pragma once
// The CONNECTOPTIONS part of the logon's CONNECT request: what the client
// supports and wants for the new session, from the communication URI's
// arguments, the runtime and fixed values. Absent or unreadable arguments
// take their defaults; nothing here raises.

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class ConnectionURI;

// The client version text sent in the logon; the build's own version text
// takes its place once the library has one.
inline constexpr const char* kClientVersion = "1.0.0.0";

struct ConnectOptionsContext {
  // The caller's application user; the OS user stands in when it is empty.
  const char* applicationUser = nullptr;
  const char* osUser = nullptr;
  // The client version text (digits and dots).
  const char* versionText = nullptr;
  // The result types the client reads as row-slot images.
  const Communication::Protocol::TypeCodeSet* rowSlotImageResultTypes = nullptr;
  // The numeric host of the connection's local end; may be empty.
  const char* localAddress = nullptr;
};

void setConnectOptions(const ConnectionURI& uri, const ConnectOptionsContext& context,
                       Communication::Protocol::ConnectOptionsPart& part);

}  // namespace VELQOR
