#pragma once
// Raising the network errors with their named arguments. The system error
// number is taken by the caller right after the failing call.

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "mio/base/impl/exception.hpp"

namespace Network {

// ERR_NETWORK_SYSTEM_CALL_FAILED with `call`, `sysrc` and `sysmsg`; `host` is added by the socket.
[[noreturn]] void raiseSystemCallFailed(const char* file, int line, const char* call, int systemError);
// ERR_NETWORK_CONNECT_TIMEOUT with `timeout` in ms.
[[noreturn]] void raiseTimeout(const char* file, int line, unsigned int timeout);
// A definition without arguments.
[[noreturn]] void raise(const char* file, int line, const mion::error_code& definition);

}  // namespace Network
