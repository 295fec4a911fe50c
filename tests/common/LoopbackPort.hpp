#pragma once
// Loopback ports for network tests that need a peer which is not there.

#include <cstdint>

namespace qesa::test {

// A loopback port nobody listens on (bound once to learn a free one, then closed).
std::uint16_t closedPort();

}  // namespace qesa::test
