/*
 * Runs one getaddrinfo lookup and holds its chain until the destructor frees it. A failed lookup
 * leaves init by an exception, so the constructor does not finish and no object exists without a
 * lookup behind it.
 */
#include "Interfaces/VELQOR/Transport/AddrInfoList.hpp"

#include <cerrno>
#include <cstdint>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

AddrInfoList::~AddrInfoList() {
  if (m_head != nullptr) {
    freeaddrinfo(m_head);
  }
}

void AddrInfoList::swap(mion::vector<addrinfo>& out) {
  out.clear();
  for (const addrinfo* entry = m_head; entry != nullptr; entry = entry->ai_next) {
    // The copied ai_next still points into the chain, so callers should walk the vector and not
    // the links.
    out.push_back(*entry);
  }
}

addrinfo* AddrInfoList::init(const char* host, const char* service, const addrinfo* hints) {
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host, service, hints, &result);
  if (rc == 0) {
    return result;
  }
  // Saved at once, since building the exception may change errno. It describes the failure only
  // when rc is EAI_SYSTEM.
  const int systemError = errno;
  // The resolver ran out of memory: nothing is wrong with the name.
  if (rc == EAI_MEMORY || (rc == EAI_SYSTEM && systemError == ENOMEM))
    mion::tThrow(mion::bad_alloc(__FILE__, __LINE__, "in getaddrinfo", false));
  const bool system = rc == EAI_SYSTEM;
  mion::runtime_error e(
      __FILE__, __LINE__,
      system ? Network__ERR_NETWORK_HOSTNAME_LOOKUP_SYSTEM_ERROR() : Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR());
  e << mion::msgarg_text("host", host != nullptr ? host : "") << mion::message_argument<std::int32_t>("gairc", rc)
    << mion::msgarg_text("gaimsg", gai_strerror(rc));
  if (system) {
    char text[256];
    Diagnose::getSystemErrorMessage(systemError, text, sizeof text);
    e << mion::message_argument<std::int32_t>("errno", systemError) << mion::msgarg_text("errnomsg", text);
  }
  // Restored for whoever catches the exception, as the calls above may have overwritten it.
  errno = systemError;
  mion::tThrow(e);
}

}  // namespace Network
