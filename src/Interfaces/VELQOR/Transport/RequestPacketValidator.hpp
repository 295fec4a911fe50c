#pragma once
// Compares a request built during a replay with the recorded one: segment
// count, packet count, message types and the statement texts.

#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace VELQOR {

class RequestPacketValidator {
 public:
  RequestPacketValidator(Communication::Protocol::RawPacket* generated, Communication::Protocol::RawPacket* recorded,
                         const RuntimeItem& item)
      : m_item(item), m_generated(generated), m_recorded(recorded) {}

  bool validPacket() const;
  bool validateCommand(const Communication::Protocol::RequestSegment& first,
                       const Communication::Protocol::RequestSegment& second) const;

 private:
  RuntimeItem m_item;
  Communication::Protocol::RequestPacket m_generated;
  Communication::Protocol::RequestPacket m_recorded;
};

}  // namespace VELQOR
