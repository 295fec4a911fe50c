#pragma once

namespace Crypto {
namespace SSL {

enum ContextType : int { EXTERNAL = 0, INTERNAL = 1, SYSTEMPKI = 2, DATABASE_REPLICATION = 3, HTTPS = 4 };
enum ProtocolVersion : int { SSL30 = 0, TLS10 = 1, TLS11 = 2, TLS12 = 3, MAX = 4 };
enum SessionCacheMode : int {
  SESSION_CACHE_OFF = 0,
  SESSION_CACHE_CLIENT = 1,
  SESSION_CACHE_SERVER = 2,
  SESSION_CACHE_BOTH = 3
};

// Values the engines report and the filter acts on.
enum HandshakeStatus : int {
  STATUS_OK = 0,
  STATUS_CONSTRUCTED = 1,
  STATUS_CLOSED = 2,
  STATUS_FAILED = 5,
  STATUS_FINISHED = 6,
  STATUS_NEED_INPUT = 7,
  STATUS_IN_PROGRESS = 8
};

// "INVALID" for a value out of range.
char const* convertContextTypeToString(int type);
char const* protocolversion_tostring(int version);
// The version of a name above (any case); TLS12 for any other text.
ProtocolVersion protocolversion_fromstring(char const* text);
char const* sessioncachemode_tostring(int mode);

}  // namespace SSL
}  // namespace Crypto
