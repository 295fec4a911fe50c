#pragma once
// What a physical connection needs of its logical connection, beyond what the
// request packets need: the connect properties it opens with, the client info
// it logs on with, whether secondary sessions take the session context, and a
// request packet for the logon. The logical connection implements it.

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"

namespace VELQOR {

class ClientInfo;
class ConnectProperties;
class Error;
class RequestPacket;

class PhysicalConnectionOwner : public RequestConnection {
 public:
  [[nodiscard]] virtual const ConnectProperties& getConnectProperties() const = 0;
  [[nodiscard]] virtual const ClientInfo& getConnectionClientInfo() const = 0;
  // The server takes the primary session's context on secondary sessions.
  [[nodiscard]] virtual bool isSessionContextOnSecondary() const = 0;
  // Lends the connection's packet buffer (size 0: the standard size) to packet.
  virtual VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error& error, std::uint32_t size) = 0;
};

}  // namespace VELQOR
