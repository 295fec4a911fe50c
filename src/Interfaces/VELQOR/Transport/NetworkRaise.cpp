/*
 * Builds a runtime error that carries the caller's file and line and throws it, adding the failed
 * call with its system error, or the timeout, as message arguments.
 */
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"

#include <cerrno>
#include <cstdint>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

void raiseSystemCallFailed(const char* file, int line, const char* call, int systemError) {
  mion::runtime_error e(file, line, Network__ERR_NETWORK_SYSTEM_CALL_FAILED());
  e << mion::msgarg_text("call", call) << mion::msgarg_sysrc(systemError);
  // Set after the message is built, since that work may change errno, so a handler finds the
  // failed call's code.
  errno = systemError;
  mion::tThrow(e);
}

void raiseTimeout(const char* file, int line, unsigned int timeout) {
  mion::runtime_error e(file, line, Network__ERR_NETWORK_CONNECT_TIMEOUT());
  e << mion::message_argument<std::uint32_t>("timeout", timeout);
  mion::tThrow(e);
}

void raise(const char* file, int line, const mion::error_code& definition) {
  mion::runtime_error e(file, line, definition);
  mion::tThrow(e);
}

}  // namespace Network
