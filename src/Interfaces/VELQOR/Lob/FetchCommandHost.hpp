// What a fetch command needs of its statement and the statement's logical
// connection: a request buffer, the physical connection's place in the
// current transaction, the request settings, and the request cycle that
// sends a request and collects its reply. The statement implements it once
// the connection's request cycle exists.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"

namespace VELQOR {

class Error;
class ReplyPacket;
class RequestConnection;
class RequestPacket;

class FetchCommandHost {
 public:
  virtual ~FetchCommandHost() = default;

  [[nodiscard]] virtual RuntimeItem getRuntimeItem() const = 0;
  [[nodiscard]] virtual RequestConnection& getRequestConnection() = 0;
  // Gives the packet its buffer; failures go into error.
  virtual VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error& error) = 0;
  // Client connection id of the physical connection joined to the current
  // transaction; 0 on failure (error set), also when that session is gone.
  virtual int joinToCurrentTransaction(int physicalConnectionID, Error& error) = 0;
  [[nodiscard]] virtual bool isAutoCommit() const = 0;
  // The statement's query timeout, 0 when the server does not support one.
  [[nodiscard]] virtual unsigned getQueryTimeout() const = 0;
  // The statement's FETCHCOUNT profile counter.
  virtual void countFetch() = 0;
  // Sends and waits for the reply.
  virtual VELQOR_Retcode sqlaexecute(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                                     Error& error) = 0;
  // Sends without waiting; the reply is collected later.
  virtual VELQOR_Retcode sqlasend(int connectionID, RequestPacket& packet, std::uint32_t flags, Error& error) = 0;
};

}  // namespace VELQOR
