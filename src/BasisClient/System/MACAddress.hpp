// The machine's hardware (Ethernet) address, looked up once per process.
#pragma once

#include <cstdint>

namespace System {

// part32 = bytes A2..A5 (A2 lowest), part16 = A0, A1 (A0 lowest). True when an
// address was found; otherwise both parts are 0.
bool getMACAddress(std::uint32_t& part32, std::uint16_t& part16);

namespace impl {
// Packs six address bytes the way getMACAddress reports them.
void packMACAddress(const unsigned char bytes[6], std::uint32_t& part32, std::uint16_t& part16) noexcept;
}  // namespace impl

}  // namespace System
