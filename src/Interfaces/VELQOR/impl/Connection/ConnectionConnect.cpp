// Steps of the connection's connect pass that need no session: the logon
// data of the call, encryption for port 443 and the per-candidate budget.

#include <algorithm>
#include <cstring>

#include "Interfaces/VELQOR/impl/Connection/Connection.hpp"
#include "Interfaces/VELQOR/impl/Runtime/Runtime.hpp"
#include "Interfaces/VELQOR/impl/trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/impl/trace/Tracer.hpp"

namespace VELQOR {

namespace {

constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;

}  // namespace

// The trace options are refreshed before anything is recorded, so changed settings already apply
// to this call. The refresh is skipped when the runtime has no trace manager.
VELQOR_Retcode Connection::connect(const char*, std::int64_t, const char*, std::int64_t,
                                   VELQOR_StringEncodingType::Encoding, const ConnectProperties&) {
  if (GlobalTraceManager* manager = runtime->getTraceManager()) {
    manager->refreshRuntimeTraceOptions();
  }
  m_error.addMemoryAllocationFailed(1);
  return VELQOR_NOT_OK;
}

VELQOR_Retcode Connection::release(bool, bool keepSessionCookie) {
  // Closing every session of the set joins here with the session set.
  if (!keepSessionCookie) {
    // The sizeof covers the whole cookie only while the member is an array; as a pointer it would
    // clear just the pointer's own size.
    std::memset(m_sessionCookie, 0, sizeof m_sessionCookie);
  }
  return VELQOR_OK;
}

// Each of the three values is taken on its own: a null pointer leaves the value from an earlier
// call in place. An empty user name is also ignored, while an empty password is stored.
void Connection::setLogonData(const char* host, std::int64_t hostLength, const char* user, std::int64_t userLength,
                              const char* password, std::int64_t passwordLength,
                              VELQOR_StringEncodingType::Encoding encoding) {
  if (user != nullptr) {
    // A given length counts as it is; a terminated text by its characters
    // (none for the UCS-4 forms, which are not taken as user names).
    std::int64_t count = userLength;
    if (userLength == EncodedString::NullTerminated) {
      if (encoding == VELQOR_StringEncodingType::UCS4 || encoding == VELQOR_StringEncodingType::UCS4Swapped) {
        count = 0;
      } else {
        // A scratch string does the counting, so m_userName stays untouched until the name is
        // known to hold at least one character.
        EncodedString given(m_userName.getAllocator(), false);
        given.set(user, userLength, encoding);
        count = static_cast<std::int64_t>(given.strlen());
      }
    }
    if (count > 0) {
      m_userName.set(user, userLength, encoding);
      // Must follow the set above, because the property is filled from m_userName and not from the
      // raw argument.
      m_connectProperties.setProperty("CURRENTUSER", m_userName, false);
    }
  }
  if (password != nullptr) {
    m_password.set(password, passwordLength, encoding);
  }
  if (host != nullptr) {
    // The host is read as ASCII whatever encoding the caller gave for user and password.
    m_host.set(host, hostLength, kAscii);
  }
}

void Connection::applyPort443Encryption() {
  const char* host = m_host.buffer();
  const std::size_t length = m_host.length();
  // The port counts only at the end of the text or before a comma or blank: "a:443,b:30015"
  // matches, "a:4430" does not. One match in a host list is enough. The length test keeps the
  // pointer from starting before the buffer.
  const bool port443 = (length >= 4 && std::strcmp(host + length - 4, ":443") == 0) ||
                       std::strstr(host, ":443,") != nullptr || std::strstr(host, ":443 ") != nullptr;
  // An explicit false from the caller wins over the port.
  if (port443 && !m_connectProperties.isPropertySetExplicitlyFalse("ENCRYPT")) {
    traceLine_("LOCATION IS USING PORT 443, AUTOMATICALLY ENABLING ENCRYPTION");
    m_connectProperties.put("ENCRYPT", "1");
  }
}

void Connection::traceLine_(const char* text) const {
  if (tracer == nullptr || tracer->getTraceLevelWord() == 0) return;
  if (auto* os = tracer->getStream()) {
    *os << text;
    os->put('\n');
    os->flush();
  }
}

// The budget is the smaller of the timeouts that are set: a node timeout of 5000 with 3000 left
// overall gives 3000. With neither set it stays 0 and the result is still true.
bool Connection::getNodeConnectBudget(const StopWatch& overall, std::uint32_t& budget) {
  budget = 0;
  const bool overallSet = m_connectTimeout != 0 && overall.hasDuration();
  // Tested before the node timeout, so an expired overall limit ends the pass even if a node
  // timeout is set.
  if (overallSet && overall.remaining() == 0) {
    m_error.setRuntimeError(*this, ERR_CONNECT_TIMEOUT);
    return false;
  }
  if (m_nodeConnectTimeout != 0) {
    budget = overallSet ? std::min(m_nodeConnectTimeout, overall.remaining()) : m_nodeConnectTimeout;
  } else if (overallSet) {
    budget = overall.remaining();
  }
  return true;
}

}  // namespace VELQOR
