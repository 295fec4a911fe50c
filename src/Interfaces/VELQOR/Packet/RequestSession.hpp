#pragma once
// What a request reads and writes of one physical connection (session).

#include "Interfaces/VELQOR/Packet/SessionVariableCacheDelta.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace VELQOR {

struct RequestSession {
  using StatementID = std::array<unsigned char, 8>;

  int clientConnectionId = 0;
  int serverConnectionId = -1;
  long long sessionId = 0;
  std::string host;
  unsigned short port = 0;
  bool primarySessionChanged = false;
  bool clientInfoChanged = true;  // set when the session is opened
  std::deque<StatementID> lazyDropQueue;
  SessionVariableCacheDelta variableDelta;
  // A delta shared with other holders (the physical connection's); when set it
  // takes the place of variableDelta.
  SessionVariableCacheDelta* sharedDelta = nullptr;
  unsigned packetSize = 1048576;
  unsigned packetSizeLimit = 2147483647;

  SessionVariableCacheDelta& getVariableCacheDelta() noexcept {
    return sharedDelta != nullptr ? *sharedDelta : variableDelta;
  }
};

}  // namespace VELQOR
