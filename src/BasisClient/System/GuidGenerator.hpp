// Time-based identifiers: a high half fixed per process (time of first use,
// hardware address, process id) and a low half counting up from the time of
// first use. Predictable by design: never use them as secrets, salts, nonces
// or keys.
#pragma once

#include <cstdint>

namespace BasisClient {

// Writes a new identifier's halves; never fails.
void generateGuid(std::uint64_t& low, std::uint64_t& high);

namespace impl {
// The fixed high half for these inputs.
std::uint64_t guidHighHalf(std::uint32_t part32, std::uint16_t part16, std::uint32_t processID,
                           std::uint64_t timeMillis) noexcept;
}  // namespace impl

}  // namespace BasisClient
