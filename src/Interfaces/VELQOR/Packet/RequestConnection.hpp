#pragma once
// What the request and reply packets need of their logical connection.

#include "Interfaces/VELQOR/Packet/RequestSession.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"

#include <string>
#include <vector>

namespace VELQOR {

class EncodedString;
class Tracer;

class RequestConnection {
 public:
  struct ClientInfoEntry {
    std::string name;
    const EncodedString* value;  // a NULL value reports isNull()
  };

  virtual ~RequestConnection() = default;

  // Sessions by client connection id; null when absent.
  virtual RequestSession* findPhysicalConnection(int clientConnectionId) = 0;
  // The session with the lowest client connection id; null without sessions.
  virtual RequestSession* firstPhysicalConnection() = 0;
  virtual int getAnchorConnectionId() const = 0;
  virtual int getPrimaryConnection() const = 0;
  virtual bool isSessionContextHandlingNecessary() const = 0;
  virtual bool isSessionContextSent() const = 0;
  virtual void setSessionContextSent() = 0;

  // Capabilities the server announced in its CONNECT reply.
  virtual bool isQueryTimeoutSupported() const = 0;
  virtual bool ignoresUnknownParts() const = 0;
  virtual bool isClientInfoNullValueSupported() const = 0;

  // Client info in key order, and whether storing a property failed.
  virtual std::vector<ClientInfoEntry> getClientInfo() const = 0;
  virtual bool hasClientInfoFailure() const = 0;

  virtual StatementContextInfo& getStatementSequenceInfo() = 0;
  // Takes back a buffer the connection lent to a request packet.
  virtual void releasePacket(void* buffer, std::uint64_t size) = 0;
  // A buffer of at least `bytes` and at most `limit` for a request that
  // outgrows its own, lent like the standard ones (it comes back through
  // releasePacket) with its size in `capacity`; null when the connection
  // lends none, and the packet takes one of its own.
  virtual void* lendLargePacket(std::uint64_t bytes, std::uint64_t limit, std::uint64_t& capacity) noexcept {
    (void)bytes;
    (void)limit;
    capacity = 0;
    return nullptr;
  }
  virtual Tracer* getTracer() const = 0;

  // Warnings the connection was told to ignore (a listed 0 ignores all).
  virtual bool isIgnoredServerWarning(int code) const = 0;
  // The CESU8SQL connect property: server texts arrive in CESU-8, else UTF-8.
  virtual bool isCesu8Sql() const = 0;
};

}  // namespace VELQOR
