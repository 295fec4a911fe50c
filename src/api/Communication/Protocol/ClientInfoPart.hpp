#pragma once
// Key-value pairs of variable-length fields, one pair per argument.

#include "api/Communication/Protocol/Part.hpp"

namespace Communication::Protocol {

class ClientInfoPart : public Part {
 public:
  explicit ClientInfoPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ClientInfoPart(const Part& part) : Part(part.getRawPart()) {}
};

class SessionVariablePart : public ClientInfoPart {
 public:
  using ClientInfoPart::ClientInfoPart;
};

}  // namespace Communication::Protocol
