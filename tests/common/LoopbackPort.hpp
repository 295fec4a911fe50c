#pragma once
// Loopback ports for network tests that need a peer which is not there.

#include <cstdint>
#include <vector>

namespace qesa::test {

// A loopback port nobody listens on (bound once to learn a free one, then closed).
std::uint16_t closedPort();

// This process's IPv4 sockets connected to the loopback port.
std::vector<int> socketsTo(std::uint16_t port);

// Shuts the sending side of this process's IPv4 sockets to the loopback port:
// the next send on them fails in the kernel, before the server sees anything.
// Returns how many sockets were shut.
int shutDownSendSide(std::uint16_t port);

}  // namespace qesa::test
