#pragma once
// Loopback ports for network tests that need a peer which is not there.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace qesa::test {

// A loopback port nobody listens on, for as long as this process runs: the
// number stays bound to a socket that never listens, so no other test can take
// it and a connect to it is refused.
std::uint16_t closedPort();

// A loopback port free at the moment of the call, for a peer to listen on. A
// parallel test may take it first: the peer's start must check that it is the
// one listening, and try another port if not.
std::uint16_t freePort();

// Whether process pid itself listens on the loopback port: a parallel test may
// have taken the port, and a connect alone would not tell whose listener answered.
bool listensOn(pid_t pid, std::uint16_t port);

// This process's IPv4 sockets connected to the loopback port.
std::vector<int> socketsTo(std::uint16_t port);

// Waits until the peer's close or reset of this process's IPv4 sockets to the
// loopback port has arrived here (a reset socket has no peer any more, one
// still waiting for it hangs up when it comes; bytes that arrive before it,
// as a TLS peer's close_notify, are not the end). No time limit: on a
// loaded machine the end comes late, and the test's own time-out bounds the wait.
bool awaitPeerEnd(std::uint16_t port);

// Shuts the sending side of this process's IPv4 sockets to the loopback port:
// the next send on them fails in the kernel, before the server sees anything.
// Returns how many sockets were shut.
int shutDownSendSide(std::uint16_t port);

}  // namespace qesa::test
