#pragma once
// Process-wide form of the packet trace: 0 the short form, negative full
// dumps, positive dumps cut after that many bytes. The client trace sets it
// from the packet trace size option; the last tracer that sets options wins.

#include <atomic>
#include <cstdint>

namespace Communication::Protocol {

inline std::atomic<std::int32_t> MaxPacketTraceSize{-1};

}  // namespace Communication::Protocol
